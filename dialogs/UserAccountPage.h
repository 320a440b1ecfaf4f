#pragma once
// The account page of the user accounts dialog: ID, password, switched-off
// flag, icon, home folder, group, note and login message.
#include "dialogs/UserPage.h"
#include "store/Groups.h"
#include "store/Users.h"

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace bv::dlg {

class CUserAccountPage : public CUserPage {
    Q_OBJECT
public:
    explicit CUserAccountPage(QWidget* parent = nullptr);

    // The groups the group box offers; nullptr leaves the box as it is.
    void SetGroupList(const CGroupManager* groups);
    void Reset();
    void LoadFromUser(const CUser& user);
    // Writes the page's fields. The password only when one was typed: the
    // store keeps a hash, so there is nothing to show or write back otherwise.
    void SaveToUser(CUser& user);

    // The home folder as typed, tidied.
    QString HomeFolder() const;
    // Asks whether the chosen home folder gets the default rule.
    void OfferHomeRule();

    QLineEdit* IdEdit() const { return m_id; }
    QLineEdit* PasswordEdit() const { return m_password; }
    QLineEdit* HomeEdit() const { return m_home; }
    QCheckBox* DisabledBox() const { return m_disabled; }
    QComboBox* GroupBox() const { return m_group; }
    QPlainTextEdit* NoteEdit() const { return m_note; }
    QPushButton* IconButton() const { return m_icon; }
    QPushButton* HomeButton() const { return m_homeBrowse; }
    QPushButton* MessageFileButton() const { return m_messageBrowse; }
    QLineEdit* MessageFileEdit() const { return m_messageFile; }

signals:
    // Yes to the home folder question: add the default rule for it (true);
    // No: open the folder rights dialog on it (false).
    void HomeRuleRequested(bool addDefault);

private:
    void FillGroups();
    void SelectGroup(const std::string& name);
    // True when the button took a face.
    bool ShowIcon();
    void Changed();

    const CGroupManager* m_groups = nullptr;
    // Set while the page fills its controls, so that is no change of the
    // administrator's.
    bool m_loading = false;
    QString m_iconFile;
    int m_iconIndex = -1;

    QLineEdit* m_id = nullptr;
    QLineEdit* m_password = nullptr;
    QCheckBox* m_disabled = nullptr;
    QPushButton* m_icon = nullptr;
    QLineEdit* m_home = nullptr;
    QPushButton* m_homeBrowse = nullptr;
    QPushButton* m_messageBrowse = nullptr;
    QComboBox* m_group = nullptr;
    QPlainTextEdit* m_note = nullptr;
    QPlainTextEdit* m_messageText = nullptr;
    QLineEdit* m_messageFile = nullptr;
};

} // namespace bv::dlg
