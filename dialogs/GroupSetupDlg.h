#pragma once
// The group edit dialog: one group's name, home, limits, log, comment, login
// message, icon, address rules and folder rules. It works on its own copy of
// the group; the opener takes the copy back after OK.
#include "dialogs/DialogKit.h"
#include "store/Groups.h"

class QCheckBox;
class QPlainTextEdit;

namespace bv::dlg {

class CGroupSetupDlg : public SettingsDialog {
    Q_OBJECT
public:
    // `groups` answers whether a new group's name is taken.
    explicit CGroupSetupDlg(const CGroupManager& groups, QWidget* parent = nullptr);

    // Before exec(): the group, and whether it is an existing one.
    void SetGroup(const CGroup& group, bool existing);
    // Switches the log on and opens the log options once the dialog shows.
    void SetOpenLogOptions(bool on) { m_openLogOptions = on; }
    // After Accepted: the edited group.
    const CGroup& Group() const { return m_group; }

    QLineEdit* NameEdit() const { return m_name; }
    QLineEdit* HomeEdit() const { return m_home; }
    NumberEdit* ConnectionsEdit() const { return m_connections; }
    NumberEdit* SpeedEdit() const { return m_speed; }
    QCheckBox* LogBox() const { return m_log; }
    RuleListEditor* AddressRules() const { return m_ipRules; }
    RuleListEditor* FolderRules() const { return m_dirRules; }
    QPushButton* ExpandButton() const { return m_expand; }
    bool Expanded() const { return m_expander->Expanded(); }

    // The home folder button after the folder was chosen: asks whether to
    // give it the default rights.
    void OfferHomeRule();
    void OpenLogOptions();
    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void Load();
    void ShowIcon();
    void EnableLog();
    void Expand();

    const CGroupManager& m_groups;
    CGroup m_group;
    bool m_existing = false;
    std::string m_originalName;
    bool m_openLogOptions = false;
    bool m_presetHomeRule = false;
    QString m_iconFile;
    int m_iconIndex = -1;

    QLineEdit* m_name = nullptr;
    QLineEdit* m_home = nullptr;
    NumberEdit* m_connections = nullptr;
    NumberEdit* m_speed = nullptr;
    QCheckBox* m_showMembers = nullptr;
    QCheckBox* m_log = nullptr;
    QLineEdit* m_logFolder = nullptr;
    QPushButton* m_logBrowse = nullptr;
    QPushButton* m_logOptions = nullptr;
    QPlainTextEdit* m_comment = nullptr;
    QPushButton* m_icon = nullptr;
    QPlainTextEdit* m_messageText = nullptr;
    QLineEdit* m_messageFile = nullptr;
    QPushButton* m_expand = nullptr;
    ExpandHelper* m_expander = nullptr;
    RuleListEditor* m_ipRules = nullptr;
    RuleListEditor* m_dirRules = nullptr;
};

} // namespace bv::dlg
