// F1 in every dialog, property sheet and wizard the main window opens: the
// help page of its help context, for a sheet or a wizard the page of the
// page the user is on, as a wizard's 도움말 button opens it. The main
// window's F1 is held back while a dialog runs; the dialogs take the key.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QWizard>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "dialogs/AddGroupWizard.h"
#include "dialogs/AddUserWizard.h"
#include "dialogs/DialogHooks.h"
#include "dialogs/DialogKit.h"
#include "dialogs/EditorInstall.h"
#include "dialogs/GroupListDlg.h"
#include "dialogs/GroupSetupDlg.h"
#include "dialogs/ServerSetupDlg.h"
#include "dialogs/UserAccountDlg.h"
#include "dialogs/UserAccountPage.h"
#include "dialogs/UserLimitPage.h"
#include "dialogs/UserManagePage.h"
#include "guibase/EditorHooks.h"
#include "guibase/HelpContext.h"
#include "guibase/HelpContexts.h"
#include "guibase/HelpWindow.h"
#include "shell/BVSApp.h"
#include "shell/BVSMainFrame.h"
#include "shell/CommandIds.h"
#include "store/Groups.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "store/Users.h"
#include "toolkit/FullRowList.h"
#include "toolkit/TabSheet.h"

using namespace bv;

namespace {

// What the user does in the dialog that is up: opens the next dialog from
// it, or moves to the part of it that F1 is pressed in.
using Step = std::function<void(QWidget* dialog)>;

struct F1Case {
    const char* where;
    int command;                // the main window's command that opens the first dialog
    std::vector<Step> openers;  // each opens the next dialog from the one up
    Step prepare;               // in the last dialog, before F1; may be empty
    int context;                // typed from the help numbers each window is given
    const char* shot = nullptr; // the help window F1 opened, kept under this name
};

// Runs `open`, which shows a modal dialog and returns once it has closed;
// `act` works on the dialog while it is up, and the dialog, unless `act`
// closed it, is cancelled after. FALSE when no dialog came up.
bool WhileModal(const std::function<void()>& open, const std::function<void(QWidget*)>& act) {
    QWidget* outer = QApplication::activeModalWidget();
    bool acted = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == outer || !modal->isVisible())
            return;
        poll.stop();
        acted = true;
        modal->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(modal));
        act(modal);
        if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible())
            dialog->reject();
    });
    poll.start();
    open();
    return acted;
}

QString ShownPage() {
    return HelpWindow() ? QFileInfo(HelpWindow()->PagePath()).fileName() : QString();
}

// F1 as the user presses it: on the control with the focus, or on the
// dialog when none of its controls has it. The page it opened; empty for
// none.
QString PressF1(QWidget* dialog) {
    CloseHelpWindow();
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != dialog)
        target = dialog;
    QTest::keyClick(target, Qt::Key_F1);
    return ShownPage();
}

QString PageOf(int context) {
    return QStringLiteral("context-%1.html").arg(context);
}

// The focus a click on the first control of `page` gives it.
void FocusFirstControl(QWidget* page) {
    for (QWidget* control : page->findChildren<QWidget*>())
        if (control->isVisible() && control->isEnabled() &&
            (control->focusPolicy() & Qt::ClickFocus)) {
            control->setFocus(Qt::MouseFocusReason);
            return;
        }
    ADD_FAILURE() << "no control to click on the page";
}

// Chooses tab `n` of the dialog's tab sheet with a click, then clicks a
// control of its page.
Step Page(int n) {
    return [n](QWidget* dialog) {
        auto* sheet = dialog->findChild<tk::CTabSheet*>();
        ASSERT_NE(sheet, nullptr);
        QTest::mouseClick(sheet->tabBar(), Qt::LeftButton, {},
                          sheet->tabBar()->tabRect(n).center());
        ASSERT_EQ(sheet->currentIndex(), n);
        FocusFirstControl(sheet->widget(n));
    };
}

CServerSetupDlg* Server(QWidget* dialog) {
    return static_cast<CServerSetupDlg*>(dialog);
}
dlg::CUserAccountDlg* Accounts(QWidget* dialog) {
    return static_cast<dlg::CUserAccountDlg*>(dialog);
}
dlg::CGroupSetupDlg* Group(QWidget* dialog) {
    return static_cast<dlg::CGroupSetupDlg*>(dialog);
}

// The account "ann" shown in the pages, as a click on its row shows it.
void SelectAccount(QWidget* dialog) {
    tk::CFullRowListCtrl* list = Accounts(dialog)->List();
    ASSERT_GT(list->model()->rowCount(), 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 0)).center());
    ASSERT_EQ(list->GetCurSel(), 0);
}

Step AccountPage(int n) {
    return [n](QWidget* dialog) {
        SelectAccount(dialog);
        Page(n)(dialog);
    };
}

// Goes to `where` in the dialog (nowhere when empty), then clicks `button`,
// which opens the next dialog.
Step Click(Step where, std::function<QAbstractButton*(QWidget* dialog)> button) {
    return [where, button](QWidget* dialog) {
        if (where)
            where(dialog);
        button(dialog)->click();
    };
}

// Next, `pages` times, on a wizard that needs nothing typed.
Step Forward(int pages) {
    return [pages](QWidget* dialog) {
        auto* wizard = static_cast<QWizard*>(dialog);
        for (int i = 0; i < pages; ++i)
            wizard->next();
        ASSERT_EQ(wizard->visitedIds().size(), pages + 1);
    };
}

// `step`, then Next.
Step AndNext(Step step) {
    return [step](QWidget* dialog) {
        step(dialog);
        static_cast<QWizard*>(dialog)->next();
    };
}

class HelpKey : public ::testing::Test {
protected:
    void SetUp() override {
        SetPrompter(&prompter);
        std::filesystem::create_directories(home.DataDir());
        std::filesystem::create_directories(home.Dir().file("ann"));
        {
            auto lock = LockSettingsForWrite();
            g_UserManager.Copy(CUserManager{});
            g_GroupManager.Copy(CGroupManager{});
            auto ann = std::make_unique<CUser>();
            ann->ID = "ann";
            ann->SetPassword("secret");
            ann->HomePath = home.Dir().file("ann");
            ann->Log.IsWrite = 1;
            ann->Log.PathName = home.Dir().file("logs");
            g_UserManager.AddUser(std::move(ann));
        }
        PublishSettings();
        CServerConfig config;
        config.Port = 0;
        config.SetServerFlag(1, SF_PASSIVE);
        config.Log.IsWrite = 1;
        config.Log.PathName = home.Dir().file("logs");
        app = StartApp(home, config, "brevaned-help-key");
        ASSERT_TRUE(app);
        // The editors the program itself installs.
        InstallDialogHooks();
        dlg::InstallEditorHooks();
        ASSERT_TRUE(ProcessPostedEvents());
        m_savedHelpFolder = HelpFolder();
        SetHelpFolder(QStringLiteral(BV_HELP_PAGES_DIR));
    }
    void TearDown() override {
        CloseHelpWindow();
        SetHelpFolder(m_savedHelpFolder);
        StopApp(app);
        EditorHooks() = CEditorHooks{};
        SetPrompter(nullptr);
    }

    // Opens the case's dialogs one from the other, presses F1 in the last
    // and checks the page; in a wizard its 도움말 button opens the same.
    void Run(const F1Case& c) {
        SCOPED_TRACE(c.where);
        std::function<void(QWidget*, std::size_t)> walk = [&](QWidget* dialog, std::size_t next) {
            if (next < c.openers.size()) {
                EXPECT_TRUE(WhileModal([&] { c.openers[next](dialog); },
                                       [&](QWidget* inner) { walk(inner, next + 1); }))
                    << "opener " << next << " opened no dialog";
                return;
            }
            if (c.prepare)
                c.prepare(dialog);
            EXPECT_EQ(PressF1(dialog), PageOf(c.context));
            EXPECT_EQ(HelpContext(), c.context);
            if (c.shot && HelpWindow())
                SaveShot(HelpWindow(), c.shot);
            if (auto* wizard = qobject_cast<QWizard*>(dialog)) {
                CloseHelpWindow();
                wizard->button(QWizard::HelpButton)->click();
                EXPECT_EQ(ShownPage(), PageOf(c.context));
            }
        };
        EXPECT_TRUE(WhileModal([&] { app->MainFrame()->Commands().Dispatch(c.command); },
                               [&](QWidget* dialog) { walk(dialog, 0); }))
            << "the command opened no dialog";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    void RunAll(const std::vector<F1Case>& cases) {
        for (const F1Case& c : cases)
            Run(c);
    }

    PrivateHome home;
    ScriptedPrompter prompter;
    std::unique_ptr<CBVSApp> app;

private:
    QString m_savedHelpFolder;
};

} // namespace

TEST_F(HelpKey, EveryDialogOpensItsPage) {
    const Step addGroup = [](QWidget* list) { static_cast<dlg::CGroupListDlg*>(list)->AddGroup(); };
    RunAll({
        {"about box", cmd::kAbout, {}, {}, 1},
        {"trace route", cmd::kTraceRoute, {}, {}, 95},
        {"alert settings", cmd::kAlertSettings, {}, {}, 100},
        {"group list", cmd::kGroups, {}, {}, 14},
        {"group edit dialog", cmd::kGroups, {addGroup}, {}, 10},
        {"group folder rule",
         cmd::kGroups,
         {addGroup, Click({}, [](QWidget* d) { return Group(d)->FolderRules()->AddButton(); })},
         {},
         11},
        {"group IP rule",
         cmd::kGroups,
         {addGroup, Click({}, [](QWidget* d) { return Group(d)->AddressRules()->AddButton(); })},
         {},
         12},
        {"group log options",
         cmd::kGroups,
         {addGroup, [](QWidget* d) { Group(d)->OpenLogOptions(); }},
         {},
         13},
        {"server log options",
         cmd::kServerSettings,
         {Click({}, [](QWidget* d) { return Server(d)->managePage->logOptionsButton; })},
         {},
         40},
        {"server IP rule",
         cmd::kServerSettings,
         {Click(Page(1), [](QWidget* d) { return Server(d)->limitPage->rules->AddButton(); })},
         {},
         45},
        {"passive range",
         cmd::kServerSettings,
         {Click(Page(1), [](QWidget* d) { return Server(d)->limitPage->passiveRangeButton; })},
         {},
         47},
        {"icon picker",
         cmd::kAccounts,
         {Click(AccountPage(0),
                [](QWidget* d) { return Accounts(d)->AccountPage()->IconButton(); })},
         {},
         98},
        {"account folder rule",
         cmd::kAccounts,
         {Click(AccountPage(2),
                [](QWidget* d) { return Accounts(d)->LimitPage()->FolderRules()->AddButton(); })},
         {},
         54},
        {"account IP rule",
         cmd::kAccounts,
         {Click(AccountPage(2),
                [](QWidget* d) { return Accounts(d)->LimitPage()->AddressRules()->AddButton(); })},
         {},
         55},
        {"account log options",
         cmd::kAccounts,
         {Click(AccountPage(1),
                [](QWidget* d) { return Accounts(d)->ManagePage()->LogOptionsButton(); })},
         {},
         56},
    });
}

namespace {

// In the group list: the group edit dialog opened on the first group and
// closed with OK or with Cancel.
Step EditGroupAndClose(bool ok) {
    return [ok](QWidget* dialog) {
        auto* list = static_cast<dlg::CGroupListDlg*>(dialog);
        list->List()->SetCurSel(0);
        ASSERT_EQ(list->List()->GetCurSel(), 0);
        EXPECT_TRUE(WhileModal([list] { list->EditGroup(); },
                               [ok](QWidget* edit) {
                                   ASSERT_NE(qobject_cast<dlg::CGroupSetupDlg*>(edit), nullptr);
                                   EXPECT_EQ(HelpContext(), 10);
                                   if (!ok)
                                       return;
                                   static_cast<QDialog*>(edit)->accept();
                                   EXPECT_EQ(static_cast<QDialog*>(edit)->result(),
                                             QDialog::Accepted);
                               }))
            << "the edit dialog did not open";
        EXPECT_EQ(QApplication::activeModalWidget(), dialog);
    };
}

} // namespace

// The edit dialog sets its own context while it is up; once it has gone,
// by OK or by Cancel, F1 in the group list opens the list's page again,
// not the edit dialog's.
TEST_F(HelpKey, TheGroupListOpensItsOwnPageAfterTheEditDialog) {
    {
        auto lock = LockSettingsForWrite();
        auto team = std::make_unique<CGroup>();
        team->GroupName = "team";
        team->HomePath = home.Dir().file("ann");
        g_GroupManager.AddGroup(std::move(team));
    }
    PublishSettings();
    RunAll({
        {"group list, after OK in the edit dialog", cmd::kGroups, {}, EditGroupAndClose(true), 14},
        {"group list, after Cancel in the edit dialog",
         cmd::kGroups,
         {},
         EditGroupAndClose(false),
         14,
         "help-from-f1-in-group-list-after-edit.png"},
    });
}

// The server settings and the user accounts: the dialog's own controls give
// the dialog's page, each tab the page of its own.
TEST_F(HelpKey, EveryPageOfTheSettingsSheetsOpensItsPage) {
    const Step port = [](QWidget* d) { Server(d)->portEdit->setFocus(Qt::MouseFocusReason); };
    RunAll({
        {"server settings", cmd::kServerSettings, {}, port, 41},
        {"server settings, management", cmd::kServerSettings, {}, Page(0), 42},
        {"server settings, limits",
         cmd::kServerSettings,
         {},
         Page(1),
         43,
         "help-from-f1-in-server-limits.png"},
        {"server settings, mail", cmd::kServerSettings, {}, Page(2), 44},
        {"server settings, firewall", cmd::kServerSettings, {}, Page(3), 46},
        {"user accounts", cmd::kAccounts, {}, SelectAccount, 50},
        {"user accounts, account", cmd::kAccounts, {}, AccountPage(0), 51},
        {"user accounts, management", cmd::kAccounts, {}, AccountPage(1), 52},
        {"user accounts, limits", cmd::kAccounts, {}, AccountPage(2), 53},
        {"user accounts, other", cmd::kAccounts, {}, AccountPage(3), 57},
    });
}

TEST_F(HelpKey, EveryPageOfTheWizardsOpensItsPage) {
    const std::string folder = home.Dir().file("ann");
    const Step groupLimits = [folder](QWidget* d) {
        auto* wizard = static_cast<dlg::CAddGroupWizardSheet*>(d);
        wizard->next();
        wizard->NameEdit()->setText(QStringLiteral("Team"));
        wizard->HomeEdit()->setText(QString::fromStdString(folder));
        wizard->next();
        ASSERT_EQ(wizard->currentPage(), wizard->LimitsPage());
    };
    const Step userLimits = [folder](QWidget* d) {
        auto* wizard = static_cast<dlg::CAddUserWizardSheet*>(d);
        wizard->next();
        wizard->IdEdit()->setText(QStringLiteral("bob"));
        wizard->PasswordEdit()->setText(QStringLiteral("secret"));
        wizard->HomeEdit()->setText(QString::fromStdString(folder));
        wizard->next();
        ASSERT_EQ(wizard->currentPage(), wizard->LimitsPage());
    };
    RunAll({
        {"setup wizard", cmd::kSetupWizard, {}, {}, 70, "help-from-f1-in-setup-wizard.png"},
        {"setup wizard, basics", cmd::kSetupWizard, {}, Forward(1), 71},
        {"setup wizard, speed", cmd::kSetupWizard, {}, Forward(2), 72},
        {"setup wizard, functions", cmd::kSetupWizard, {}, Forward(3), 73},
        {"setup wizard, closing", cmd::kSetupWizard, {}, Forward(4), 70},
        {"add-group wizard", cmd::kAddGroupWizard, {}, {}, 80},
        {"add-group wizard, basics", cmd::kAddGroupWizard, {}, Forward(1), 81},
        {"add-group wizard, limits", cmd::kAddGroupWizard, {}, groupLimits, 82},
        {"add-group wizard, closing", cmd::kAddGroupWizard, {}, AndNext(groupLimits), 80},
        {"add-user wizard", cmd::kAddUserWizard, {}, {}, 90},
        {"add-user wizard, basics", cmd::kAddUserWizard, {}, Forward(1), 91},
        {"add-user wizard, limits", cmd::kAddUserWizard, {}, userLimits, 92},
        {"add-user wizard, closing", cmd::kAddUserWizard, {}, AndNext(userLimits), 90},
    });
}
