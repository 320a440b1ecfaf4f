/*
 * Edits the user accounts of a CUserManager in place, with a group-filtered list on the left and
 * four pages on the right that load the shown account and save into a fresh record. Each list row
 * carries its account's index in the manager as its data. m_shown is the index the pages were
 * loaded from, or -1 when they are empty. Apply, add, OK, delete and the switch-off command change
 * the manager directly, while groups are edited on a copy. Selection handling rests on three
 * flags: m_quiet mutes signals from selections the code makes, m_lastSelection drops repeats, and
 * m_refused swallows the click after a refused switch.
 */
#include "dialogs/UserAccountDlg.h"

#include <algorithm>

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "dialogs/GroupListDlg.h"
#include "dialogs/HomeFolder.h"
#include "dialogs/UserAccountPage.h"
#include "dialogs/UserEtcPage.h"
#include "dialogs/UserLimitPage.h"
#include "dialogs/UserManagePage.h"
#include "guibase/AlertPopup.h"
#include "guibase/GuiEvents.h"
#include "guibase/HelpContext.h"
#include "guibase/HelpContexts.h"
#include "guibase/MainWindowPoster.h"
#include "guibase/Prompter.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "resources/module/ResourceModule.h"
#include "toolkit/FullRowList.h"
#include "toolkit/MenuBuilder.h"
#include "toolkit/OwnerDrawnMenu.h"
#include "toolkit/RoundButton.h"
#include "toolkit/TabSheet.h"

namespace bv::dlg {

namespace {

constexpr int kTabImages = 139;
constexpr int kListMenu = 137;
constexpr int kMenuImages = 136;
constexpr unsigned long kNoticeBackground = 0x3CFFFF;
constexpr const char* kAnonymous = "anonymous";

// The right-click menu's commands.
constexpr int kMenuSwitchOff = 32799;
constexpr int kMenuDelete = 32800;
constexpr int kMenuAccountTab = 32801;
constexpr int kMenuManageTab = 32802;
constexpr int kMenuLimitTab = 32803;

// Shows a warning with only an OK button; the answer is not looked at.
void TellText(const QString& text) {
    Prompter().Ask(text, EPromptButtons::Ok, EPromptKind::Warning);
}

} // namespace

CUserAccountDlg::CUserAccountDlg(CUserManager& users, const CGroupManager& groups, QWidget* parent)
    : SettingsDialog(parent, help::kUserAccounts, LiveServerFlag(SF_EASY_DIALOG_MOVE)),
      m_users(users) {
    // The groups are copied, so the group dialog's changes stay in this dialog. Accounts are
    // worked on in the manager passed in.
    m_groups.Copy(groups);
    m_baseCaption = res::LoadString(ids::kUserAccounts);

    // The left panel: the group filter, the accounts and their buttons.
    QFrame* panel = MakeRaisedPanel();
    auto* left = new QVBoxLayout(panel);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(Text(ids::kGroupLabel)));
    m_filter = new QComboBox;
    filterRow->addWidget(m_filter, 1);
    left->addLayout(filterRow);
    // The viewport's mouse presses and releases come to eventFilter, which drives the click
    // handling.
    m_list = MakeNameList({{Text(ids::kColAccountId), 100}, {Text(ids::kGroup), 70}}, this);
    m_list->viewport()->installEventFilter(this);
    left->addWidget(m_list, 1);
    auto* groupsButton = new tk::CRoundRectButton(Text(ids::kManageGroups));
    auto* addButton = new tk::CRoundRectButton(Text(ids::kAddAccount));
    auto* deleteButton = new tk::CRoundRectButton(Text(ids::kDeleteAccount));
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(groupsButton);
    listButtons->addWidget(addButton);
    listButtons->addWidget(deleteButton);
    left->addLayout(listButtons);

    // The right side: the pages and the dialog's buttons.
    m_tabs = new tk::CTabSheet;
    m_tabs->SetImageList(res::ResourceModule::ImageList(kTabImages, 16, QColor(0, 0, 255)));
    m_accountPage = new CUserAccountPage;
    m_managePage = new CUserManagePage;
    m_tabs->AddPage(m_accountPage, Text(ids::kTitleAccountTab), 0);
    m_limitPage = new CUserLimitPage;
    m_etcPage = new CUserEtcPage;
    m_tabs->AddPage(m_managePage, Text(ids::kTitleManageTab), 1);
    m_tabs->AddPage(m_limitPage, Text(ids::kTitleLimitTab), 2);
    m_tabs->AddPage(m_etcPage, Text(ids::kTitleOtherTab), 4);
    // m_pages is the order in which the modified checks, the flag clearing and the PageChanged
    // connections walk the pages.
    m_pages = {m_accountPage, m_managePage, m_limitPage, m_etcPage};
    m_apply = new tk::CRoundRectButton(Text(ids::kApply));
    auto* ok = new tk::CRoundRectButton(Text(ids::kOkButton));
    m_ok = ok;
    auto* cancel = new tk::CRoundRectButton(Text(ids::kCancelButton));
    auto* dialogButtons = new QHBoxLayout;
    dialogButtons->addStretch(1);
    dialogButtons->addWidget(m_apply);
    dialogButtons->addWidget(ok);
    dialogButtons->addWidget(cancel);
    auto* right = new QVBoxLayout;
    right->addWidget(m_tabs, 1);
    right->addLayout(dialogButtons);

    auto* top = new QHBoxLayout(this);
    panel->setFixedWidth(250);
    top->addWidget(panel);
    top->addLayout(right, 1);
    resize(800, 540);
    // Enter presses the focused push button, and OK wherever else the focus is.
    // OK is made the default once it is in the dialog: a button without a dialog
    // parent cannot tell it, and at show the dialog would take the first
    // button of its focus chain instead.
    ok->setDefault(true);

    connect(ok, &QPushButton::clicked, this, &CUserAccountDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, &CUserAccountDlg::ApplyAccount);
    // The lambda drops AddAccount's result, which only accept needs.
    connect(addButton, &QPushButton::clicked, this, [this] { AddAccount(); });
    connect(deleteButton, &QPushButton::clicked, this, &CUserAccountDlg::DeleteAccount);
    connect(groupsButton, &QPushButton::clicked, this, &CUserAccountDlg::ManageGroups);
    connect(m_filter, &QComboBox::activated, this, [this] {
        SetHelpContext(help::kUserAccounts);
        FillList();
    });
    // One move by key or click can raise both signals; m_lastSelection makes the second one a
    // no-op.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CUserAccountDlg::OnSelectionChange);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CUserAccountDlg::OnSelectionChange);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        tk::TrackPopupMenu(BuildListMenu(this), m_list->viewport()->mapToGlobal(at));
    });
    for (CUserPage* page : m_pages)
        connect(page, &CUserPage::PageChanged, this, &CUserAccountDlg::OnPageChanged);
    connect(m_accountPage, &CUserAccountPage::HomeRuleRequested, this,
            &CUserAccountDlg::OnHomeRule);

    // ResetPages sets m_shown to -1 before FillList runs, so the list opens with no row selected.
    FillFilter();
    m_accountPage->SetGroupList(&m_groups);
    ResetPages();
    SetCaption({});
    FillList();
    m_apply->hide();
}

CUserAccountDlg::~CUserAccountDlg() = default;

// Only records the request; the first show the program makes acts on it.
void CUserAccountDlg::OpenForAccount(const std::string& id, int page) {
    m_openForAccount = true;
    m_openId = id;
    m_openPage = page;
}

bool CUserAccountDlg::HasPendingEdits() const {
    return std::any_of(m_pages.begin(), m_pages.end(),
                       [](const CUserPage* page) { return page->IsModified(); });
}

// "All groups" always comes first, whatever the group names sort to.
void CUserAccountDlg::FillFilter() {
    m_filter->clear();
    m_filter->addItem(Text(ids::kAllGroups));
    QStringList names;
    for (int i = 0; i < m_groups.GetCount(); ++i)
        names << FromStd(m_groups.GetGroup(i)->GroupName);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    m_filter->addItems(names);
    // The filter restarts at all groups whenever it is refilled.
    m_filter->setCurrentIndex(0);
}

void CUserAccountDlg::FillList() {
    // A group is looked up only for entries past the first. Should the name not be found, group
    // stays null and every account is listed.
    const CGroup* group = m_filter->currentIndex() > 0
                              ? m_groups.FindGroup(m_filter->currentText().toStdString())
                              : nullptr;
    std::vector<tk::ListRow> rows;
    rows.reserve(std::size_t(m_users.GetCount()));
    for (int i = 0; i < m_users.GetCount(); ++i) {
        const CUser* user = m_users.GetUser(i);
        if (group && user->GroupName != group->GroupName)
            continue;
        // The row's data is the account's index in the manager, which RowOfAccount and
        // AccountAtRow turn back into an account. These indices hold only until an account is
        // removed, which is why a removal refills the list.
        rows.push_back({{FromStd(user->ID), FromStd(user->GroupName)}, -1, 0, quint64(i)});
    }
    // Clearing and refilling moves the selection; m_quiet keeps OnSelectionChange from treating
    // that as the user's choice.
    m_quiet = true;
    m_list->ListModel()->Clear();
    m_list->ListModel()->AppendRows(std::move(rows));
    // Both columns fit their header and their names, the table view taking
    // the header into the fit.
    for (int column = 0; column < int(m_list->ListModel()->Columns().size()); ++column)
        m_list->resizeColumnToContents(column);
    m_quiet = false;
    // The shown account stays selected where the list still holds it.
    SelectRowQuietly(RowOfAccount(m_shown));
}

// Searches the rows one by one for the one carrying the index. Returns -1 for a negative index or
// one the filter hides.
int CUserAccountDlg::RowOfAccount(int index) const {
    if (index < 0)
        return -1;
    const tk::FullRowListModel* rows = m_list->ListModel();
    for (int row = 0; row < rows->rowCount(); ++row)
        if (rows->Row(row).data == quint64(index))
            return row;
    return -1;
}

// Returns -1 for a row outside the list or one whose index the manager no longer holds.
int CUserAccountDlg::AccountAtRow(int row) const {
    if (row < 0 || row >= m_list->ListModel()->rowCount())
        return -1;
    const int index = int(m_list->ListModel()->Row(row).data);
    return m_users.GetUser(index) ? index : -1;
}

void CUserAccountDlg::WriteRow(int row, const CUser& user) {
    // Only the cells change. The row keeps its data, so it still points at the same account.
    tk::ListRow value = m_list->ListModel()->Row(row);
    value.cells = QStringList{FromStd(user.ID), FromStd(user.GroupName)};
    m_list->ListModel()->SetRow(row, value);
}

void CUserAccountDlg::SetCaption(const std::string& id) {
    // The caption reads base - [id], with empty brackets when nothing is shown.
    setWindowTitle(QStringLiteral("%1 - [%2]").arg(FromStd(m_baseCaption), FromStd(id)));
}

// m_lastSelection takes what the list reports after the change, so a later signal for this row
// counts as no change.
void CUserAccountDlg::SelectRowQuietly(int row) {
    m_quiet = true;
    m_list->SetCurSel(row);
    m_quiet = false;
    m_lastSelection = m_list->GetCurSel();
}

// A null account leaves everything as it was. Otherwise all four pages load, Apply hides and the
// account becomes m_shown.
void CUserAccountDlg::ShowAccount(int index) {
    const CUser* user = m_users.GetUser(index);
    if (!user)
        return;
    SetCaption(user->ID);
    m_accountPage->LoadFromUser(*user);
    m_managePage->LoadFromUser(*user);
    m_limitPage->LoadFromUser(user->HomePath, user->IPItems, user->DirItems);
    m_etcPage->LoadFromUser(*user);
    m_apply->hide();
    m_shown = index;
}

// Leaves the caption and Apply alone; ClearPages also handles those.
void CUserAccountDlg::ResetPages() {
    m_accountPage->Reset();
    m_managePage->Reset();
    m_limitPage->Reset();
    m_etcPage->Reset();
    m_shown = -1;
}

void CUserAccountDlg::ClearPages() {
    SetCaption({});
    ResetPages();
    m_apply->hide();
}

void CUserAccountDlg::ClearModifiedFlags() {
    for (CUserPage* page : m_pages)
        page->ClearModified();
}

// The pages keep what the administrator typed until they are told to drop it:
// another account is shown only when nothing is pending or the question says
// so. Typing a new account into the empty pages is pending too.
void CUserAccountDlg::OnSelectionChange() {
    if (m_quiet)
        return;
    const int row = m_list->GetCurSel();
    if (row == m_lastSelection)
        return;
    m_lastSelection = row;
    SetHelpContext(help::kUserAccounts);
    const int account = AccountAtRow(row);
    if (account < 0) {
        // With pending edits the click decides.
        if (!HasPendingEdits())
            ClearPages();
        return;
    }
    // A refused switch marks the press, so the release that ends it does not ask a second time.
    if (!SwitchToAccount(account))
        m_refused = true;
}

// Runs on the left button's release, after the selection has moved. A click that leaves no account
// selected drops pending edits with a notice, where the selection signal kept them.
void CUserAccountDlg::OnListClick() {
    SetHelpContext(help::kUserAccounts);
    if (m_refused) {
        // The press that made this click was refused already.
        m_refused = false;
        return;
    }
    const int account = AccountAtRow(m_list->GetCurSel());
    if (account < 0) {
        if (HasPendingEdits())
            ShowDroppedNotice();
        ClearPages();
        return;
    }
    SwitchToAccount(account);
}

bool CUserAccountDlg::SwitchToAccount(int account) {
    if (HasPendingEdits()) {
        // Returning to the shown account keeps the edits without a question.
        if (account == m_shown)
            return true;
        if (Prompter().Ask(Text(ids::kMsgPendingEdits), EPromptButtons::YesNo,
                           EPromptKind::Question) == EPromptAnswer::No) {
            // Where the filter hides the shown account, RowOfAccount gives -1 and the selection is
            // cleared instead.
            SelectRowQuietly(RowOfAccount(m_shown));
            // A key selects its new row after the signal that asked, so the
            // shown row is selected again once the list is done.
            QTimer::singleShot(0, this, [this] { SelectRowQuietly(RowOfAccount(m_shown)); });
            return false;
        }
    }
    ShowAccount(account);
    return true;
}

bool CUserAccountDlg::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_list->viewport()) {
        // Every press resets m_refused, and each event still goes on to the base filter.
        if (e->type() == QEvent::MouseButtonPress) {
            m_refused = false;
            auto* mouse = static_cast<QMouseEvent*>(e);
            // A press below the rows drops the selection.
            if (!m_list->indexAt(mouse->position().toPoint()).isValid())
                m_list->SetCurSel(-1);
        } else if (e->type() == QEvent::MouseButtonRelease &&
                   static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            OnListClick();
        }
    }
    return SettingsDialog::eventFilter(watched, e);
}

void CUserAccountDlg::ShowDroppedNotice() {
    // Only one notice shows at a time: the previous one is deleted once control returns to the
    // event loop.
    if (m_notice)
        m_notice->deleteLater();
    m_notice =
        ShowTransientNotice(this, ColorFromRef(kNoticeBackground), Text(ids::kMsgEditsDropped));
}

void CUserAccountDlg::OnPageChanged() {
    // Apply appears only while a row is selected, so edits to the empty pages never show it.
    if (m_list->GetCurSel() >= 0)
        m_apply->show();
}

// The folder rules live on the limits page.
void CUserAccountDlg::OnHomeRule(bool addDefault) {
    const std::string home = m_accountPage->HomeFolder().toStdString();
    // With addDefault, the rule goes to the top of the limits page's list without changing the
    // tab.
    if (addDefault) {
        m_limitPage->AddHomeRuleAtTop(home);
        return;
    }
    m_tabs->SetCurSel(LimitTab);
    // After the question has gone, as the folder rights dialog opens over it.
    QTimer::singleShot(0, m_limitPage, [this, home] { m_limitPage->OpenHomeRule(home); });
}

// Returns false after moving the focus to the faulty field. Probe's ID may come back normalised,
// and callers use it from then on.
bool CUserAccountDlg::CheckAccount(CUser& probe, const std::string* renamedFrom, int self) {
    // Before the comparisons, so that ANONYMOUS meets an anonymous already there.
    if (QString::fromStdString(probe.ID).compare(U(kAnonymous), Qt::CaseInsensitive) == 0)
        probe.ID = kAnonymous;
    // In INI mode an ID another account holds in other letter case is taken
    // too: the file would keep only one of the two.
    const bool taken = (renamedFrom && probe.ID != *renamedFrom && m_users.IsExistUser(probe.ID)) ||
                       m_users.FindIniCaseTwin(probe.ID, self) >= 0;
    // Only Apply passes renamedFrom, so keeping an ID is never a clash. Self keeps the edited
    // account out of the case-twin search and is -1 for a new one. The lambda passed in selects
    // the account tab.
    switch (CheckNameAndHome(RecordKind::Account, probe.ID, taken, FromStd(probe.HomePath),
                             [this] { m_tabs->SetCurSel(AccountTab); })) {
    case RecordFault::Name:
        m_accountPage->IdEdit()->setFocus();
        return false;
    case RecordFault::Home:
        m_accountPage->HomeEdit()->setFocus();
        return false;
    case RecordFault::None:
        break;
    }
    return true;
}

std::unique_ptr<CUser> CUserAccountDlg::MakeRecord(const CUser* base, const CUser& probe) {
    // Copying the base first keeps every field the pages do not hold. With no base, the record
    // starts from CUser's defaults.
    auto record = std::make_unique<CUser>();
    if (base)
        record->Copy(*base);
    m_accountPage->SaveToUser(*record);
    // The ID and home come from probe, where CheckAccount may have normalised the ID.
    record->ID = probe.ID;
    record->HomePath = probe.HomePath;
    m_managePage->SaveToUser(*record);
    // The rule pages append their lists.
    record->IPItems.clear();
    record->DirItems.clear();
    record->VirtualDir.clear();
    m_limitPage->SaveToUser(record->IPItems, record->DirItems);
    m_etcPage->SaveToUser(*record);
    return record;
}

// StayOpen means nothing was stored and the pages should stay: the check failed or the store
// refused the overwrite. Done covers a stored record, a declined overwrite and a failed AddUser.
CUserAccountDlg::AddResult CUserAccountDlg::AddAccount() {
    SetHelpContext(help::kUserAccounts);
    CUser probe;
    m_accountPage->SaveToUser(probe);
    if (!CheckAccount(probe, nullptr, -1))
        return AddResult::StayOpen;
    const int existing = m_users.FindUserIndex(probe.ID);
    // The typed ID names an existing account, so the pages may overwrite it, using its record as
    // the base for the other fields.
    if (existing >= 0) {
        m_tabs->SetCurSel(AccountTab);
        if (Prompter().Ask(Text(ids::kMsgIdExistsApply), EPromptButtons::YesNo,
                           EPromptKind::Question) == EPromptAnswer::No)
            return AddResult::Done;
        auto record = MakeRecord(m_users.GetUser(existing), probe);
        if (!m_users.SetUser(existing, *record)) {
            TellText(Text(ids::kMsgIdTaken));
            return AddResult::StayOpen;
        }
        ClearModifiedFlags();
        m_apply->hide();
        // The filter may hide the overwritten account, leaving no row to update.
        if (const int row = RowOfAccount(existing); row >= 0)
            WriteRow(row, *m_users.GetUser(existing));
        if (existing == m_shown)
            SetCaption(probe.ID);
        return AddResult::Done;
    }
    // The pages hold the shown account's other fields and its password.
    auto record = MakeRecord(m_users.GetUser(m_shown), probe);
    if (!m_users.AddUser(std::move(record))) {
        TellText(Text(ids::kMsgAddFailed));
        return AddResult::Done;
    }
    // The new account gets its row by refilling the list, and the pages empty for the next one.
    ResetPages();
    FillList();
    SetCaption({});
    m_apply->hide();
    return AddResult::Done;
}

void CUserAccountDlg::ApplyAccount() {
    SetHelpContext(help::kUserAccounts);
    // Apply works on the selected row's account; with no account there it only hides itself.
    const int row = m_list->GetCurSel();
    const int account = AccountAtRow(row);
    if (account < 0) {
        m_apply->hide();
        return;
    }
    CUser probe;
    m_accountPage->SaveToUser(probe);
    // The old ID lets CheckAccount treat a rename onto another account's ID as taken.
    const std::string oldId = m_users.GetUser(account)->ID;
    if (!CheckAccount(probe, &oldId, account))
        return;
    auto record = MakeRecord(m_users.GetUser(account), probe);
    // The checks leave the store nothing to refuse; should it still refuse,
    // the account stays as it was and the pages keep what was typed.
    if (!m_users.SetUser(account, *record)) {
        TellText(Text(ids::kMsgIdTaken));
        return;
    }
    // The row is updated in place, so an account moved out of the filtered group stays listed
    // until the list is next filled.
    WriteRow(row, *m_users.GetUser(account));
    if (account == m_shown)
        SetCaption(probe.ID);
    m_apply->hide();
    ClearModifiedFlags();
}

void CUserAccountDlg::DeleteAccount() {
    SetHelpContext(help::kUserAccounts);
    const int account = AccountAtRow(m_list->GetCurSel());
    if (account < 0)
        return;
    // The prompt text's %s is replaced by the account's ID.
    const QString question =
        Text(ids::kMsgDeleteUser)
            .replace(QStringLiteral("%s"), FromStd(m_users.GetUser(account)->ID));
    if (Prompter().Ask(question, EPromptButtons::YesNo, EPromptKind::Question) == EPromptAnswer::No)
        return;
    // Removing shifts the indices after it, so the rows are rebuilt instead of one being deleted.
    // The pages empty first, so no stale index is reselected.
    m_users.RemoveUserAt(account);
    ResetPages();
    SetCaption({});
    FillList();
    m_apply->hide();
}

void CUserAccountDlg::ManageGroups() {
    SetHelpContext(help::kUserAccounts);
    // Yes only hides Apply here. The edits are dropped when the group dialog is accepted and the
    // pages are reset.
    if (HasPendingEdits()) {
        if (Prompter().Ask(Text(ids::kMsgPendingEdits), EPromptButtons::YesNo,
                           EPromptKind::Plain) == EPromptAnswer::No)
            return;
        m_apply->hide();
    }
    // The group dialog works on its own copy, so cancelling leaves m_groups untouched.
    CGroupManager copy;
    copy.Copy(m_groups);
    CGroupListDlg dlg(copy, this);
    dlg.SetOffset(true);
    const bool accepted = dlg.exec() == QDialog::Accepted;
    SetHelpContext(help::kUserAccounts);
    if (!accepted)
        return;
    // Accounts keep the names of groups deleted here; the filter no longer
    // offers them.
    m_groups.Copy(copy);
    // The filter is back at all groups and nothing is selected, so the refilled list shows every
    // account beside empty pages.
    FillFilter();
    SelectRowQuietly(-1);
    m_accountPage->SetGroupList(&m_groups);
    ResetPages();
    FillList();
    SetCaption({});
    // The live groups change only when this dialog's OK is committed; the
    // windows read them again now and once more then.
    MainWindowPoster().Post(new CServerNotifyEvent(NOTIFY_ACCOUNTS_CHANGED, 0));
}

QMenu* CUserAccountDlg::BuildListMenu(QWidget* parent) {
    // The menu is built from the first popup of a menu template; with no template or no popup the
    // result is nullptr.
    auto menuTemplate = res::ResourceModule::Menu(kListMenu);
    const res::MenuEntry* popup = menuTemplate ? menuTemplate->Popup(0) : nullptr;
    if (!popup)
        return nullptr;
    const CUser* user = m_users.GetUser(AccountAtRow(m_list->GetCurSel()));
    auto* menu = tk::NewContextMenu(parent);
    for (const res::MenuEntry& entry : popup->children) {
        QAction* action = tk::AddTemplateEntry(menu, entry, kMenuImages);
        if (!action)
            continue;
        const int id = entry.id;
        // Switch-off and delete need an account under the selection. Switch-off shows a tick while
        // the account is disabled.
        if (id == kMenuSwitchOff || id == kMenuDelete)
            action->setEnabled(user != nullptr);
        if (id == kMenuSwitchOff) {
            action->setCheckable(true);
            action->setChecked(user && user->IsDisabled() == 1);
        }
        // Each action carries its template id to RunMenuCommand, where ids it does not know do
        // nothing.
        connect(action, &QAction::triggered, this, [this, id] { RunMenuCommand(id); });
    }
    return menu;
}

void CUserAccountDlg::RunMenuCommand(int id) {
    switch (id) {
    case kMenuSwitchOff: {
        const int account = AccountAtRow(m_list->GetCurSel());
        CUser* user = m_users.GetUser(account);
        if (!user)
            return;
        // The toggle goes straight into the manager without Apply. The account page reloads only
        // when it shows this account.
        user->SetDisabled(user->IsDisabled() == 1 ? 0 : 1);
        if (account == m_shown)
            m_accountPage->LoadFromUser(*user);
        return;
    }
    case kMenuDelete:
        DeleteAccount();
        return;
    case kMenuAccountTab:
        m_tabs->SetCurSel(AccountTab);
        return;
    case kMenuManageTab:
        m_tabs->SetCurSel(ManageTab);
        return;
    case kMenuLimitTab:
        m_tabs->SetCurSel(LimitTab);
        return;
    default:
        return;
    }
}

void CUserAccountDlg::accept() {
    SetHelpContext(help::kUserAccounts);
    // Three cases follow: an empty list, no account selected, and an account selected.
    if (m_list->ListModel()->rowCount() == 0) {
        if (HasPendingEdits()) {
            // Cancel keeps the dialog open. Yes closes only when the add did not ask to stay, and
            // No closes, dropping the edits.
            const EPromptAnswer answer = Prompter().Ask(
                Text(ids::kMsgAddAndFinish), EPromptButtons::YesNoCancel, EPromptKind::Question);
            if (answer == EPromptAnswer::Cancel)
                return;
            if (answer == EPromptAnswer::Yes && AddAccount() == AddResult::StayOpen)
                return;
        }
        SettingsDialog::accept();
        return;
    }
    CUser probe;
    m_accountPage->SaveToUser(probe);
    if (AccountAtRow(m_list->GetCurSel()) < 0) {
        // With no account selected, the add is offered only when an ID was typed. Every other path
        // closes the dialog.
        if (!probe.ID.empty() &&
            Prompter().Ask(Text(ids::kMsgAddAndFinish), EPromptButtons::YesNo,
                           EPromptKind::Question) == EPromptAnswer::Yes &&
            AddAccount() == AddResult::StayOpen)
            return;
        SettingsDialog::accept();
        return;
    }
    // With no renamedFrom and self at -1, only the case-twin test and the name and home checks
    // apply.
    if (!CheckAccount(probe, nullptr, -1))
        return;
    const int existing = m_users.FindUserIndex(probe.ID);
    // An existing match includes the shown account with its ID unchanged; without pending edits
    // nothing needs storing. A No to the question closes without storing.
    if (existing >= 0) {
        if (!HasPendingEdits()) {
            SettingsDialog::accept();
            return;
        }
        m_tabs->SetCurSel(AccountTab);
        if (Prompter().Ask(Text(ids::kMsgIdExistsApply), EPromptButtons::YesNo,
                           EPromptKind::Question) == EPromptAnswer::Yes) {
            auto record = MakeRecord(m_users.GetUser(existing), probe);
            if (!m_users.SetUser(existing, *record)) {
                TellText(Text(ids::kMsgIdTaken));
                return;
            }
            if (const int row = RowOfAccount(existing); row >= 0)
                WriteRow(row, *m_users.GetUser(existing));
        }
        SettingsDialog::accept();
        return;
    }
    // The shown account's ID was changed to a new one: a second account, the
    // shown one keeping its ID.
    if (Prompter().Ask(Text(ids::kMsgAddAndFinish), EPromptButtons::YesNo, EPromptKind::Question) ==
        EPromptAnswer::Yes) {
        auto record = MakeRecord(m_users.GetUser(m_shown), probe);
        if (!m_users.AddUser(std::move(record))) {
            TellText(Text(ids::kMsgAddFailed));
            return;
        }
    }
    // Reached after Yes with the account added, or after No, which closes without adding.
    SettingsDialog::accept();
}

void CUserAccountDlg::showEvent(QShowEvent* e) {
    SettingsDialog::showEvent(e);
    // Only the first show the program makes acts on the request; spontaneous shows sent by the
    // window system are passed by.
    if (!m_openForAccount || e->spontaneous())
        return;
    m_openForAccount = false;
    const int account = m_users.FindUserIndex(m_openId);
    // With no such account nothing is selected, and the log settings still
    // open on the empty pages.
    if (const int row = RowOfAccount(account); row >= 0) {
        SelectRowQuietly(row);
        ShowAccount(account);
    }
    // An m_openPage of 1 stops after selecting the account; any other value goes on to the log
    // settings.
    if (m_openPage == 1)
        return;
    m_tabs->SetCurSel(ManageTab);
    m_managePage->SwitchLogOn();
    // The log options dialog opens after the show has finished, over the visible dialog.
    QTimer::singleShot(0, m_managePage, &CUserManagePage::OpenLogOptions);
}

} // namespace bv::dlg
