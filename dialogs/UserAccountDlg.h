#pragma once
// The user accounts dialog: the accounts of a copy of the account list,
// filtered by group, shown and edited in four pages, added, applied (also
// renamed) and deleted; and the group list on a copy of its own. The opener
// copies both back after OK.
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/DialogKit.h"
#include "guibase/AlertPopup.h"
#include "store/Groups.h"
#include "store/Users.h"

class QComboBox;
class QFrame;
class QMenu;

namespace bv::tk {
class CFullRowListCtrl;
class CTabSheet;
} // namespace bv::tk

namespace bv::dlg {

class CUserPage;
class CUserAccountPage;
class CUserManagePage;
class CUserLimitPage;
class CUserEtcPage;

class CUserAccountDlg : public SettingsDialog {
    Q_OBJECT
public:
    // Tabs, in order.
    enum Tab { AccountTab, ManageTab, LimitTab, OtherTab };
    // What Add tells OK.
    enum class AddResult { StayOpen, Done };

    // `users` is the opener's copy, changed in place; `groups` is copied.
    CUserAccountDlg(CUserManager& users, const CGroupManager& groups, QWidget* parent = nullptr);
    ~CUserAccountDlg() override;

    // Shows the account as soon as the dialog shows; unless `page` is 1 the
    // management tab opens with the log switched on and its options open.
    void OpenForAccount(const std::string& id, int page);

    // The dialog's own copy of the groups, for the opener after OK.
    const CGroupManager& Groups() const { return m_groups; }

    tk::CFullRowListCtrl* List() const { return m_list; }
    QComboBox* GroupFilter() const { return m_filter; }
    tk::CTabSheet* Tabs() const { return m_tabs; }
    CUserAccountPage* AccountPage() const { return m_accountPage; }
    CUserManagePage* ManagePage() const { return m_managePage; }
    CUserLimitPage* LimitPage() const { return m_limitPage; }
    QPushButton* ApplyButton() const { return m_apply; }
    QPushButton* OkButton() const { return m_ok; }
    CAlertPopupWnd* Notice() const { return m_notice.data(); }
    // The manager index of the account the pages show; -1 for none.
    int ShownAccount() const { return m_shown; }
    bool HasPendingEdits() const;

    AddResult AddAccount();
    void ApplyAccount();
    void DeleteAccount();
    void ManageGroups();
    // The right-click menu for the current selection; owned by `parent`.
    QMenu* BuildListMenu(QWidget* parent);
    void RunMenuCommand(int id);
    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void FillFilter();
    void FillList();
    int RowOfAccount(int index) const;
    int AccountAtRow(int row) const;
    void WriteRow(int row, const CUser& user);
    void ShowAccount(int index);
    // Shows `account` unless edits are pending on another one and the
    // administrator keeps them: then the shown account's row is selected
    // again and the answer is false.
    bool SwitchToAccount(int account);
    void ClearPages();
    void ResetPages();
    void ClearModifiedFlags();
    void SetCaption(const std::string& id);
    void SelectRowQuietly(int row);
    void OnListClick();
    void OnSelectionChange();
    void OnPageChanged();
    void OnHomeRule(bool addDefault);
    void ShowDroppedNotice();
    // Page 1's fields checked, as a new record; false (told, focus set) when
    // a check fails. `renamedFrom`: the selected account's ID for Apply;
    // `self`: that account's index (-1 for a record to be added).
    bool CheckAccount(CUser& probe, const std::string* renamedFrom, int self);
    // `base` (or a new account) with every page's fields and the checked
    // ID and home folder of `probe`.
    std::unique_ptr<CUser> MakeRecord(const CUser* base, const CUser& probe);

    CUserManager& m_users;
    CGroupManager m_groups;
    std::string m_baseCaption;
    bool m_openForAccount = false;
    int m_openPage = 0;
    std::string m_openId;
    // The manager index of the shown account, -1 when the pages are empty.
    int m_shown = -1;
    // Set while the dialog changes the selection itself, so that it is no
    // change of the administrator's.
    bool m_quiet = false;
    int m_lastSelection = -1;
    // Set when a change of selection was refused, so that the click that made
    // it does not ask again.
    bool m_refused = false;

    QComboBox* m_filter = nullptr;
    tk::CFullRowListCtrl* m_list = nullptr;
    QPushButton* m_ok = nullptr;
    tk::CTabSheet* m_tabs = nullptr;
    CUserAccountPage* m_accountPage = nullptr;
    CUserManagePage* m_managePage = nullptr;
    CUserLimitPage* m_limitPage = nullptr;
    CUserEtcPage* m_etcPage = nullptr;
    std::vector<CUserPage*> m_pages;
    QPushButton* m_apply = nullptr;
    // The last notice; it deletes itself when its time is up.
    QPointer<CAlertPopupWnd> m_notice;
};

} // namespace bv::dlg
