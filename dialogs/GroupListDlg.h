#pragma once
// The group list dialog: the groups of a copy of the group list, added,
// edited and deleted through the group edit dialog, with a summary of the
// selected one. The opener copies the list back after OK.
#include "dialogs/DialogKit.h"
#include "store/Groups.h"

class QLabel;

namespace bv::tk {
class CFullRowListCtrl;
}

namespace bv::dlg {

class CGroupListDlg : public SettingsDialog {
    Q_OBJECT
public:
    CGroupListDlg(CGroupManager& groups, QWidget* parent = nullptr);

    // Opens the edit dialog on the named group as soon as the list shows;
    // page 0 opens it at the log options.
    void OpenForGroup(const std::string& name, int page);
    // Moves the dialog 50 right and 20 down (opened over the accounts dialog).
    void SetOffset(bool on) { m_offset = on; }

    tk::CFullRowListCtrl* List() const { return m_list; }
    QLabel* SummaryLine(int index) const { return m_summary[std::size_t(index)]; }
    QLabel* CommentLabel() const { return m_comment; }

    void AddGroup();
    void EditGroup();
    void DeleteGroup();
    void ShowSummary();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void Fill();

    CGroupManager& m_groups;
    bool m_offset = false;
    bool m_openForGroup = false;
    bool m_openLogOptions = false;
    std::string m_groupName;
    tk::CFullRowListCtrl* m_list = nullptr;
    QLabel* m_icon = nullptr;
    std::vector<QLabel*> m_summary;
    QLabel* m_comment = nullptr;
};

} // namespace bv::dlg
