#pragma once
// The folder-rights dialog of a group rule and of an account rule. Both forms
// are one dialog driven by a table of check boxes and the rights bits they
// carry; the account form has a second column for the members of its group
// (the same bits shifted by DIR_GROUP_SHIFT) and the SITE CHMOD box.
#include <QString>
#include <vector>

#include "dialogs/DialogKit.h"
#include "store/Records.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QWidget;

namespace bv::dlg {

// One check box of the rights part.
struct RightBox {
    int Id;          // the control's number, for tests and help
    unsigned TextId; // the string id of its label
    DWORD Bit;       // the bit it sets in the rule's State
    bool Member;     // the account form's column for group members
    bool FolderPart; // " 폴더 속성 " rather than " 파일 속성 "
};

class CDirAccessDlg : public SettingsDialog {
    Q_OBJECT
public:
    enum class Form { Group, User };

    static const std::vector<RightBox>& Boxes(Form form);

    explicit CDirAccessDlg(Form form, QWidget* parent = nullptr);

    // Before exec(): the rule, and for a new rule the folder the picker starts
    // at; `openExpanded` shows the rights part at once.
    void SetRule(const CDirItem& rule);
    void SetHomeFolder(const QString& folder) { m_home = folder; }
    void SetOpenExpanded(bool on);
    // After Accepted: path, rights word and quota.
    const CDirItem& Rule() const { return m_rule; }

    bool Expanded() const { return m_expander->Expanded(); }
    void ToggleExpanded() { m_expander->Toggle(); }

    // For tests and the openers.
    QCheckBox* Box(int id) const;
    QLineEdit* PathEdit() const { return m_path; }
    NumberEdit* QuotaEdit() const { return m_quota; }
    QPushButton* ExpandButton() const { return m_expand; }
    QWidget* RightsPart() const { return m_rights; }
    // Reads the quota edit as the focus leaving it does.
    void TakeQuota();

    void accept() override;

private:
    void BrowseFolder();
    void Load();

    Form m_form;
    CDirItem m_rule;
    QString m_home;
    int m_quotaValue = 0;

    QLineEdit* m_path = nullptr;
    NumberEdit* m_quota = nullptr;
    QCheckBox* m_off = nullptr;
    QCheckBox* m_chmod = nullptr;
    QPushButton* m_expand = nullptr;
    QWidget* m_rights = nullptr;
    ExpandHelper* m_expander = nullptr;
    std::vector<std::pair<RightBox, QCheckBox*>> m_boxes;
};

// The forms by the names the group and account editors use.
class CGroupDirAccessDlg : public CDirAccessDlg {
public:
    explicit CGroupDirAccessDlg(QWidget* parent = nullptr) : CDirAccessDlg(Form::Group, parent) {}
};

class CUserDirAccessDlg : public CDirAccessDlg {
public:
    explicit CUserDirAccessDlg(QWidget* parent = nullptr) : CDirAccessDlg(Form::User, parent) {}
};

} // namespace bv::dlg
