// The editors opened from the main window's commands, with a real engine and
// the real settings files: Finish saves through the store, Cancel leaves the
// files as they were.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QWizard>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/wait.h>

#include "AppTestSupport.h"
#include "FileBytes.h"
#include "ProcessRun.h"
#include "dialogs/AddGroupWizard.h"
#include "dialogs/AddUserWizard.h"
#include "dialogs/DialogKit.h"
#include "dialogs/EditorInstall.h"
#include "dialogs/GroupListDlg.h"
#include "dialogs/GroupSetupDlg.h"
#include "dialogs/LogOptionDlg.h"
#include "dialogs/SetupWizard.h"
#include "dialogs/UserAccountDlg.h"
#include "dialogs/UserAccountPage.h"
#include "engine/FtpEngine.h"
#include "guibase/EditorHooks.h"
#include "guibase/HelpWindow.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "shell/BVSApp.h"
#include "shell/BVSMainFrame.h"
#include "shell/CommandIds.h"
#include "shell/InfoPane.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "toolkit/FullRowList.h"

using namespace bv;

namespace {

class EditorCommands : public ::testing::Test {
protected:
    void SetUp() override {
        SetPrompter(&prompter);
        std::filesystem::create_directories(home.DataDir());
        // The accounts and groups an earlier test left in the live lists.
        {
            auto lock = LockSettingsForWrite();
            g_UserManager.Copy(CUserManager{});
            g_GroupManager.Copy(CGroupManager{});
        }
        PublishSettings();
        CServerConfig config;
        config.Port = 0;
        config.SetServerFlag(1, SF_PASSIVE);
        config.Log.PathName = home.Dir().file("logs");
        app = StartApp(home, config, "brevaned-editors");
        ASSERT_TRUE(app);
        dlg::InstallEditorHooks();
        ASSERT_TRUE(ProcessPostedEvents());
    }
    void TearDown() override {
        StopApp(app);
        EditorHooks() = CEditorHooks{};
        SetPrompter(nullptr);
    }

    // Runs `command`; `drive` works the wizard once it is open.
    template <class Wizard> bool Run(int command, std::function<void(Wizard*)> drive) {
        bool driven = false;
        QTimer::singleShot(0, [&] {
            auto* wizard = qobject_cast<Wizard*>(QApplication::activeModalWidget());
            if (!wizard) {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* found = qobject_cast<Wizard*>(w); found && found->isVisible())
                        wizard = found;
            }
            if (wizard) {
                driven = true;
                drive(wizard);
            }
        });
        app->MainFrame()->Commands().Dispatch(command);
        return driven;
    }

    // The add-group wizard from its command, finished with these answers.
    bool MakeGroupInWizard(const std::string& name, const std::string& folder) {
        return Run<dlg::CAddGroupWizardSheet>(
            cmd::kAddGroupWizard, [&](dlg::CAddGroupWizardSheet* wizard) {
                wizard->next();
                wizard->NameEdit()->setText(QString::fromStdString(name));
                wizard->HomeEdit()->setText(QString::fromStdString(folder));
                wizard->next();
                wizard->next();
                wizard->accept();
            });
    }
    // The add-user wizard from its command, cancelled on its limits page or
    // finished.
    bool MakeAccountInWizard(const std::string& id, const std::string& password,
                             const std::string& folder, bool finish = true) {
        return Run<dlg::CAddUserWizardSheet>(cmd::kAddUserWizard, [&](auto* wizard) {
            wizard->next();
            wizard->IdEdit()->setText(QString::fromStdString(id));
            wizard->PasswordEdit()->setText(QString::fromStdString(password));
            wizard->HomeEdit()->setText(QString::fromStdString(folder));
            wizard->next();
            if (!finish) {
                wizard->reject();
                return;
            }
            wizard->next();
            wizard->accept();
        });
    }
    // An account with one rule for its home, straight into the live list.
    void AddLiveAccount(const std::string& id, const std::string& password,
                        const std::string& folder) {
        {
            auto lock = LockSettingsForWrite();
            auto user = std::make_unique<CUser>();
            user->ID = id;
            user->SetPassword(password);
            user->HomePath = folder;
            CUserDirItem rule;
            rule.Path = folder;
            user->DirItems.push_back(rule);
            g_UserManager.AddUser(std::move(user));
        }
        PublishSettings();
    }
    std::string Url() const {
        return "ftp://127.0.0.1:" + std::to_string(app->Engine()->Listener().ListeningPort()) + "/";
    }

    PrivateHome home;
    ScriptedPrompter prompter;
    std::unique_ptr<CBVSApp> app;
};

TEST_F(EditorCommands, AddGroupWizardSavesOnFinishAndNothingOnCancel) {
    const std::string groupsConf = home.DataDir() + "/Groups.conf";
    const std::string folder = home.Dir().file("team");
    std::filesystem::create_directories(folder);
    app->OnSaveSettings();
    const std::string before = ReadBytes(groupsConf);

    ASSERT_TRUE(Run<dlg::CAddGroupWizardSheet>(
        cmd::kAddGroupWizard, [&](dlg::CAddGroupWizardSheet* wizard) {
            wizard->next();
            wizard->NameEdit()->setText("team");
            wizard->HomeEdit()->setText(QString::fromStdString(folder));
            wizard->next();
            wizard->reject();
        }));
    EXPECT_EQ(ReadBytes(groupsConf), before);
    EXPECT_EQ(CurrentSettings()->Groups.FindGroup("team"), nullptr);

    ASSERT_TRUE(MakeGroupInWizard("team", folder));
    const CGroup* live = CurrentSettings()->Groups.FindGroup("team");
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->HomePath, folder);
    EXPECT_NE(ReadBytes(groupsConf), before);

    // What was saved reads back as the same group.
    CGroupManager reread;
    ASSERT_TRUE(reread.Load2File(home.DataDir()));
    const CGroup* saved = reread.FindGroup("team");
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(saved->DirItems.size(), 1u);
    EXPECT_EQ(saved->DirItems[0].Path, folder);
    EXPECT_EQ(saved->DirItems[0].State, 0x123u);
}

// The first page of each wizard sends the user to its help button: the
// button is there and shows the help page of the page shown in the help
// window.
TEST_F(EditorCommands, WizardsHelpButtonOpensThePagesHelp) {
    std::vector<std::string> shown;
    auto showHelp = [&](QAbstractButton* help) {
        help->click();
        shown.push_back(HelpWindow() ? HelpWindow()->PagePath().toStdString() : "");
    };
    app->MainFrame()->SetProgramDir(QString::fromStdString(home.Dir().path()));
    std::filesystem::create_directories(home.Dir().file("help"));
    for (int context : {70, 71, 80, 90})
        std::ofstream(home.Dir().file("help/context-" + std::to_string(context) + ".html"))
            << "<html></html>";
    const struct {
        int command;
        const char* shot;
        std::vector<std::string> pages;
    } wizards[] = {
        {cmd::kSetupWizard, "setup-wizard-help.png", {"context-70.html", "context-71.html"}},
        {cmd::kAddGroupWizard, "add-group-wizard-help.png", {"context-80.html"}},
        {cmd::kAddUserWizard, "add-user-wizard-help.png", {"context-90.html"}},
    };
    for (const auto& wizard : wizards) {
        SCOPED_TRACE(wizard.shot);
        shown.clear();
        ASSERT_TRUE(Run<QWizard>(wizard.command, [&](QWizard* sheet) {
            QAbstractButton* help = sheet->button(QWizard::HelpButton);
            ASSERT_NE(help, nullptr);
            EXPECT_TRUE(help->isVisible());
            EXPECT_EQ(help->text(), QStringLiteral("도움말"));
            std::filesystem::create_directories(BV_ARTIFACT_DIR);
            EXPECT_TRUE(sheet->grab().save(QStringLiteral(BV_ARTIFACT_DIR "/") +
                                           QString::fromLatin1(wizard.shot)));
            showHelp(help);
            if (wizard.pages.size() > 1) {
                sheet->next();
                showHelp(help);
                // The speed page: digits after Hangul in one face.
                sheet->next();
                EXPECT_TRUE(sheet->grab().save(
                    QStringLiteral(BV_ARTIFACT_DIR "/setup-wizard-speed-page.png")));
            }
            sheet->reject();
        }));
        ASSERT_EQ(shown.size(), wizard.pages.size());
        for (std::size_t i = 0; i < wizard.pages.size(); ++i)
            EXPECT_EQ(shown[i], home.Dir().file("help/" + wizard.pages[i]));
    }
}

TEST_F(EditorCommands, SetupWizardSavesOnFinishAndTellsOfTheNewPort) {
    const std::string serverConf = home.DataDir() + "/Server.conf";
    app->OnSaveSettings();
    const std::string before = ReadBytes(serverConf);
    const int idleBefore = CurrentSettings()->Server.IdleTimeOut;
    prompter.asked.clear();

    ASSERT_TRUE(Run<dlg::CSetupWizardSheet>(cmd::kSetupWizard, [](auto* wizard) {
        wizard->next();
        wizard->next();
        wizard->reject();
    }));
    EXPECT_EQ(ReadBytes(serverConf), before);
    EXPECT_TRUE(prompter.asked.empty());

    const int bound = app->Engine()->Listener().ListeningPort();
    ASSERT_TRUE(Run<dlg::CSetupWizardSheet>(cmd::kSetupWizard, [](auto* wizard) {
        wizard->next();
        wizard->PortEdit()->setText("2121");
        while (wizard->currentId() != dlg::CSetupWizardSheet::Closing)
            wizard->next();
        wizard->accept();
    }));
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0], res::LoadString(57608));
    EXPECT_EQ(CurrentSettings()->Server.Port, 2121);
    EXPECT_EQ(CurrentSettings()->Server.IsServerFlag(SF_PASSIVE), 1);
    // The new port waits for the next listening start.
    EXPECT_EQ(app->Engine()->Listener().ListeningPort(), bound);
    CServerConfig saved;
    ASSERT_TRUE(saved.Load2File(home.DataDir()));
    EXPECT_EQ(saved.Port, 2121);
    EXPECT_EQ(saved.IdleTimeOut, idleBefore);
}

// A session of a member stays served while its group is renamed and then
// deleted under it: it keeps reading the settings it started with.
TEST_F(EditorCommands, RenameAndDeleteAGroupWithAMemberOnline) {
    const std::string folder = home.Dir().file("team");
    std::filesystem::create_directories(folder);
    {
        auto lock = LockSettingsForWrite();
        auto group = std::make_unique<CGroup>();
        group->GroupName = "team";
        group->HomePath = folder;
        CGroupDirItem rule;
        rule.Path = folder;
        group->DirItems.push_back(rule);
        g_GroupManager.AddGroup(std::move(group));
        auto user = std::make_unique<CUser>();
        user->ID = "carol";
        user->SetPassword("s3cret");
        user->GroupName = "team";
        g_UserManager.AddUser(std::move(user));
    }
    PublishSettings();

    LineClient session(app->Engine()->Listener().ListeningPort());
    ASSERT_NO_FATAL_FAILURE(LogIn(session, "carol", "s3cret"));

    ASSERT_TRUE(Run<dlg::CGroupListDlg>(cmd::kGroups, [](dlg::CGroupListDlg* list) {
        list->List()->SetCurSel(0);
        QTimer::singleShot(50, [] {
            auto* edit = qobject_cast<dlg::CGroupSetupDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(edit, nullptr);
            edit->NameEdit()->setText("crew");
            edit->accept();
        });
        list->EditGroup();
        list->accept();
    }));
    EXPECT_EQ(CurrentSettings()->Groups.FindGroup("team"), nullptr);
    ASSERT_NE(CurrentSettings()->Groups.FindGroup("crew"), nullptr);
    session.Send("PWD");
    EXPECT_EQ(session.ReadReply().substr(0, 3), "257");

    ASSERT_TRUE(Run<dlg::CGroupListDlg>(cmd::kGroups, [](dlg::CGroupListDlg* list) {
        list->List()->SetCurSel(0);
        list->DeleteGroup();
        list->accept();
    }));
    EXPECT_EQ(CurrentSettings()->Groups.GetCount(), 0);
    // The account keeps the name of its missing group.
    EXPECT_EQ(CurrentSettings()->Users.FindUser("carol")->GroupName, "team");
    session.Send("PWD");
    EXPECT_EQ(session.ReadReply().substr(0, 3), "257");
    session.Send("NOOP");
    EXPECT_EQ(session.ReadReply().substr(0, 3), "200");
    CGroupManager saved;
    ASSERT_TRUE(saved.Load2File(home.DataDir()));
    EXPECT_EQ(saved.GetCount(), 0);
}

// curl as `user` against the running engine: its exit code and output.
std::pair<int, std::string> Curl(const std::string& user, std::vector<std::string> extra) {
    std::string command = "curl -sS --max-time 30 --user '" + user + "'";
    for (const auto& argument : extra)
        command += " '" + argument + "'";
    return RunShellLine(command);
}

// One FTP operation by curl and whether the server lets it through.
struct RightsCase {
    const char* what;
    std::string user;
    std::vector<std::string> arguments;
    bool allowed;
};

void ExpectRights(const std::vector<RightsCase>& cases) {
    for (const RightsCase& c : cases) {
        const auto [code, output] = Curl(c.user, c.arguments);
        EXPECT_EQ(code == 0, c.allowed) << c.what << ": " << code << " " << output;
    }
}

// Every file in the settings folder, by name.
std::map<std::string, std::string> SettingsFiles(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = ReadBytes(entry.path().string());
    return files;
}

// A server listening on the port its settings give, with passive mode on:
// the setup wizard shows both, and finished without a change it keeps them,
// so that a client in passive mode still gets in. Only what was changed on
// its pages reaches the files.
TEST_F(EditorCommands, SetupWizardKeepsThePortAndPassiveModeItWasNotAskedToChange) {
    const int bound = app->Engine()->Listener().ListeningPort();
    ASSERT_GT(bound, 0);
    const std::string folder = home.Dir().file("carol");
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/hello.txt") << "hello\n";
    {
        auto lock = LockSettingsForWrite();
        g_ServerConfig.Port = bound;
        g_ServerConfig.MaxConnectUser = 40;
        g_ServerConfig.SendSpeed = 5000;
        g_ServerConfig.IdleTimeOut = 0;
        g_ServerConfig.SetServerFlag(1, SF_PASSIVE | SF_CHECK_ANON_EMAIL);
        g_ServerConfig.SetServerFlag(0, SF_FXP | SF_PASV_PORT_RANGE);
    }
    PublishSettings();
    AddLiveAccount("carol", "s3cret", folder);
    // Off Line and On Line again: the server listens on the port its
    // settings give.
    app->OnOnLine();
    app->OnOnLine();
    ASSERT_EQ(app->Engine()->Listener().ListeningPort(), bound);
    ASSERT_EQ(app->EngineHost().BoundPort(), bound);
    app->OnSaveSettings();
    const auto before = SettingsFiles(home.DataDir());
    ASSERT_TRUE(before.count("Server.conf"));
    prompter.asked.clear();

    // Cancel on the last page, after changes: nothing is written.
    ASSERT_TRUE(Run<dlg::CSetupWizardSheet>(cmd::kSetupWizard, [](auto* wizard) {
        wizard->next();
        wizard->PortEdit()->setText("21");
        while (wizard->currentId() != dlg::CSetupWizardSheet::Closing) {
            if (wizard->currentId() == dlg::CSetupWizardSheet::Functions)
                wizard->PassiveBox()->setChecked(false);
            wizard->next();
        }
        wizard->reject();
    }));
    EXPECT_EQ(SettingsFiles(home.DataDir()), before);

    ASSERT_TRUE(Run<dlg::CSetupWizardSheet>(cmd::kSetupWizard, [&](auto* wizard) {
        wizard->next();
        EXPECT_EQ(wizard->PortEdit()->text(), QString::number(bound));
        EXPECT_EQ(wizard->ConnectionsEdit()->text(), "40");
        wizard->next();
        EXPECT_EQ(wizard->SpeedEdit()->text(), "5000");
        wizard->next();
        EXPECT_TRUE(wizard->PassiveBox()->isChecked());
        EXPECT_TRUE(wizard->AnonymousMailBox()->isChecked());
        EXPECT_FALSE(wizard->ServerToServerBox()->isChecked());
        wizard->next();
        wizard->accept();
    }));
    EXPECT_TRUE(prompter.asked.empty()) << prompter.asked.front();
    EXPECT_EQ(CurrentSettings()->Server.Port, bound);
    EXPECT_EQ(CurrentSettings()->Server.IsServerFlag(SF_PASSIVE), 1);
    const auto kept = SettingsFiles(home.DataDir());
    for (const auto& [name, bytes] : before)
        EXPECT_EQ(kept.at(name), bytes) << name;
    EXPECT_EQ(kept, before);
    const auto [code, output] = Curl("carol:s3cret", {"--list-only", Url()});
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("hello.txt"), std::string::npos) << output;

    // One change: only the server settings file differs, by that change.
    ASSERT_TRUE(Run<dlg::CSetupWizardSheet>(cmd::kSetupWizard, [](auto* wizard) {
        while (wizard->currentId() != dlg::CSetupWizardSheet::Closing) {
            if (wizard->currentId() == dlg::CSetupWizardSheet::Functions)
                wizard->ServerToServerBox()->setChecked(true);
            wizard->next();
        }
        wizard->accept();
    }));
    auto after = SettingsFiles(home.DataDir());
    CServerConfig expected;
    ASSERT_TRUE(expected.Load2File(home.DataDir()));
    EXPECT_EQ(expected.IsServerFlag(SF_FXP), 1);
    expected.SetServerFlag(0, SF_FXP);
    TempDir unchanged;
    ASSERT_TRUE(expected.Save2File(unchanged.path()));
    EXPECT_EQ(ReadBytes(unchanged.path() + "/Server.conf"), before.at("Server.conf"));
    after.erase("Server.conf");
    auto others = before;
    others.erase("Server.conf");
    EXPECT_EQ(after, others);
}

TEST_F(EditorCommands, AccountMadeInTheAddUserWizardLogsInWithItsRights) {
    const std::string usersConf = home.DataDir() + "/Users.conf";
    const std::string folder = home.Dir().file("carol");
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/hello.txt") << "hello\n";
    const std::string upload = home.Dir().file("upload.txt");
    std::ofstream(upload) << "up\n";
    app->OnSaveSettings();
    const std::string before = ReadBytes(usersConf);

    ASSERT_TRUE(MakeAccountInWizard("carol", "s3cret", folder, false));
    EXPECT_EQ(ReadBytes(usersConf), before);
    EXPECT_EQ(CurrentSettings()->Users.FindUser("carol"), nullptr);

    ASSERT_TRUE(MakeAccountInWizard("carol", "s3cret", folder));
    ASSERT_NE(CurrentSettings()->Users.FindUser("carol"), nullptr);
    EXPECT_NE(ReadBytes(usersConf), before);
    // The password is saved as a hash, never as typed.
    EXPECT_EQ(ReadBytes(usersConf).find("s3cret"), std::string::npos);

    ASSERT_GT(app->Engine()->Listener().ListeningPort(), 0);
    const std::string url = Url();
    const std::string got = home.Dir().file("got.txt");
    ExpectRights({
        {"list", "carol:s3cret", {"--list-only", url}, true},
        {"download", "carol:s3cret", {url + "hello.txt", "-o", got}, true},
        {"upload", "carol:s3cret", {"-T", upload, url + "up.txt"}, true},
        {"delete", "carol:s3cret", {"-Q", "DELE hello.txt", url}, false},
        {"make folder", "carol:s3cret", {"-Q", "MKD sub", url}, false},
        {"wrong password", "carol:wrong", {"--list-only", url}, false},
    });
    EXPECT_EQ(ReadBytes(got), "hello\n");
    EXPECT_EQ(ReadBytes(folder + "/up.txt"), "up\n");
    EXPECT_TRUE(std::filesystem::exists(folder + "/hello.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/sub"));
}

// The windows that list accounts hear of an account the add-user wizard
// made, once; a cancelled wizard tells them nothing.
TEST_F(EditorCommands, AddUserWizardFinishTellsTheWindowsOnce) {
    const std::string folder = home.Dir().file("dave");
    std::filesystem::create_directories(folder);
    NoticeCounter notices(app->MainFrame());
    ASSERT_TRUE(MakeAccountInWizard("dave", "s3cret", folder, false));
    ASSERT_TRUE(ProcessPostedEvents());
    EXPECT_EQ(notices.Total(), 0);

    ASSERT_TRUE(MakeAccountInWizard("dave", "s3cret", folder));
    ASSERT_TRUE(ProcessPostedEvents());
    ASSERT_NE(CurrentSettings()->Users.FindUser("dave"), nullptr);
    EXPECT_EQ(notices.Count(NOTIFY_ACCOUNTS_CHANGED), 1);
    EXPECT_EQ(notices.Total(), 1);
}

// The group list opened inside the accounts dialog edits the dialog's own
// copy: nothing is published until the dialog's OK. The windows hear of the
// group list's OK at once, and of the dialog's OK once more.
TEST_F(EditorCommands, GroupsEditedInsideTheAccountsDialogAreAnnouncedOnlyByItsOk) {
    {
        auto lock = LockSettingsForWrite();
        auto group = std::make_unique<CGroup>();
        group->GroupName = "team";
        g_GroupManager.AddGroup(std::move(group));
    }
    PublishSettings();
    NoticeCounter notices(app->MainFrame());
    for (bool ok : {false, true}) {
        notices.Clear();
        ASSERT_TRUE(Run<dlg::CUserAccountDlg>(cmd::kAccounts, [&](dlg::CUserAccountDlg* dlg) {
            QTimer::singleShot(50, [] {
                if (auto* list =
                        qobject_cast<dlg::CGroupListDlg*>(QApplication::activeModalWidget())) {
                    list->List()->SetCurSel(0);
                    list->DeleteGroup();
                    list->accept();
                }
            });
            dlg->ManageGroups();
            EXPECT_EQ(dlg->Groups().GetCount(), 0);
            ASSERT_TRUE(ProcessPostedEvents());
            EXPECT_EQ(notices.Total(), 1) << "while the dialog is open";
            if (ok)
                dlg->accept();
            else
                dlg->reject();
        }));
        ASSERT_TRUE(ProcessPostedEvents());
        EXPECT_EQ(notices.Total(), ok ? 2 : 1) << ok;
        EXPECT_EQ(CurrentSettings()->Groups.FindGroup("team") != nullptr, !ok) << ok;
    }
}

// A member of a group made in the add-group wizard works in the group folder
// (entered by CDUP from its home) with exactly the rights the wizard gives
// the group's home: read, write, list and change folder.
TEST_F(EditorCommands, GroupMadeInTheAddGroupWizardGivesItsMemberItsRights) {
    const std::string teamFolder = home.Dir().file("makers");
    const std::string ownFolder = home.Dir().file("dave");
    std::filesystem::create_directories(teamFolder);
    std::filesystem::create_directories(ownFolder);
    std::ofstream(teamFolder + "/shared.txt") << "shared\n";
    const std::string upload = home.Dir().file("upload.txt");
    std::ofstream(upload) << "up\n";

    ASSERT_TRUE(MakeGroupInWizard("makers", teamFolder));
    ASSERT_TRUE(MakeAccountInWizard("dave", "s3cret", ownFolder));
    ASSERT_NE(CurrentSettings()->Groups.FindGroup("makers"), nullptr);
    ASSERT_NE(CurrentSettings()->Users.FindUser("dave"), nullptr);
    // The add-user wizard asks for no group; the membership is set the way
    // the account editor saves it.
    {
        auto lock = LockSettingsForWrite();
        CUser member = *g_UserManager.FindUser("dave");
        member.GroupName = "makers";
        ASSERT_TRUE(g_UserManager.UpdateUser("dave", member));
    }
    PublishSettings();

    const std::string url = Url();
    const std::string got = home.Dir().file("got.txt");
    const std::string dave = "dave:s3cret";
    ExpectRights({
        {"list", dave, {"-Q", "CDUP", "--list-only", url}, true},
        {"download", dave, {"-Q", "CDUP", url + "shared.txt", "-o", got}, true},
        {"upload", dave, {"-Q", "CDUP", "-T", upload, url + "up.txt"}, true},
        {"delete", dave, {"-Q", "CDUP", "-Q", "DELE shared.txt", url}, false},
        {"make folder", dave, {"-Q", "CDUP", "-Q", "MKD sub", url}, false},
    });
    EXPECT_EQ(ReadBytes(got), "shared\n");
    EXPECT_EQ(ReadBytes(teamFolder + "/up.txt"), "up\n");
    EXPECT_FALSE(std::filesystem::exists(ownFolder + "/up.txt"));
    EXPECT_TRUE(std::filesystem::exists(teamFolder + "/shared.txt"));
    EXPECT_FALSE(std::filesystem::exists(teamFolder + "/sub"));
}

// An account made in the accounts dialog logs in at once; Cancel after
// changes to accounts and groups leaves the settings files as they were.
TEST_F(EditorCommands, AccountsDialogMakesAnAccountAndCancelKeepsTheFiles) {
    const std::string usersConf = home.DataDir() + "/Users.conf";
    const std::string groupsConf = home.DataDir() + "/Groups.conf";
    const std::string folder = home.Dir().file("carol");
    std::filesystem::create_directories(folder);
    {
        auto lock = LockSettingsForWrite();
        auto group = std::make_unique<CGroup>();
        group->GroupName = "team";
        group->HomePath = folder;
        g_GroupManager.AddGroup(std::move(group));
        auto user = std::make_unique<CUser>();
        user->ID = "bob";
        user->HomePath = folder;
        user->GroupName = "team";
        g_UserManager.AddUser(std::move(user));
    }
    PublishSettings();
    app->OnSaveSettings();
    const std::string usersBefore = ReadBytes(usersConf);
    const std::string groupsBefore = ReadBytes(groupsConf);

    ASSERT_TRUE(Run<dlg::CUserAccountDlg>(cmd::kAccounts, [&](dlg::CUserAccountDlg* dlg) {
        dlg->List()->SetCurSel(0);
        dlg->AccountPage()->NoteEdit()->setPlainText("changed");
        dlg->ApplyAccount();
        prompter.answers = {EPromptAnswer::Yes};
        dlg->DeleteAccount();
        // The group list on the dialog's own copy: the team group goes.
        QTimer::singleShot(50, [] {
            if (auto* list = qobject_cast<dlg::CGroupListDlg*>(QApplication::activeModalWidget())) {
                list->List()->SetCurSel(0);
                list->DeleteGroup();
                list->accept();
            }
        });
        dlg->ManageGroups();
        EXPECT_EQ(dlg->Groups().GetCount(), 0);
        dlg->reject();
    }));
    EXPECT_EQ(ReadBytes(usersConf), usersBefore);
    EXPECT_EQ(ReadBytes(groupsConf), groupsBefore);
    EXPECT_NE(CurrentSettings()->Users.FindUser("bob"), nullptr);
    EXPECT_NE(CurrentSettings()->Groups.FindGroup("team"), nullptr);

    ASSERT_TRUE(Run<dlg::CUserAccountDlg>(cmd::kAccounts, [&](dlg::CUserAccountDlg* dlg) {
        dlg->AccountPage()->IdEdit()->setText("carol");
        dlg->AccountPage()->PasswordEdit()->setText("s3cret");
        dlg->AccountPage()->HomeEdit()->setText(QString::fromStdString(folder));
        prompter.answers = {EPromptAnswer::Yes};
        dlg->accept();
        if (dlg->isVisible()) {
            ADD_FAILURE() << "the accounts dialog stayed open";
            dlg->reject();
        }
    }));
    ASSERT_NE(CurrentSettings()->Users.FindUser("carol"), nullptr);
    EXPECT_NE(ReadBytes(usersConf), usersBefore);
    EXPECT_EQ(ReadBytes(usersConf).find("s3cret"), std::string::npos);
    CUserManager saved;
    ASSERT_TRUE(saved.Load2File(home.DataDir()));
    ASSERT_NE(saved.FindUser("carol"), nullptr);
    EXPECT_EQ(saved.FindUser("carol")->HomePath, folder);

    const int port = app->Engine()->Listener().ListeningPort();
    const std::string url = "ftp://127.0.0.1:" + std::to_string(port) + "/";
    std::ofstream(folder + "/hello.txt") << "hello\n";
    const auto [code, listing] = Curl("carol:s3cret", {"--list-only", url});
    EXPECT_EQ(code, 0) << listing;
    EXPECT_NE(listing.find("hello.txt"), std::string::npos) << listing;
    EXPECT_NE(Curl("carol:wrong", {"--list-only", url}).first, 0);
}

// Sessions keep being served while their account is renamed and then deleted
// under them: each command reads the settings it started with.
TEST_F(EditorCommands, RenameAndDeleteAnAccountWithASessionOnline) {
    const std::string folder = home.Dir().file("carol");
    std::filesystem::create_directories(folder);
    AddLiveAccount("carol", "s3cret", folder);

    LineClient session(app->Engine()->Listener().ListeningPort());
    ASSERT_NO_FATAL_FAILURE(LogIn(session, "carol", "s3cret"));

    ASSERT_TRUE(Run<dlg::CUserAccountDlg>(cmd::kAccounts, [](dlg::CUserAccountDlg* dlg) {
        dlg->List()->SetCurSel(0);
        dlg->AccountPage()->IdEdit()->setText("dave");
        dlg->ApplyAccount();
        dlg->accept();
    }));
    EXPECT_EQ(CurrentSettings()->Users.FindUser("carol"), nullptr);
    ASSERT_NE(CurrentSettings()->Users.FindUser("dave"), nullptr);
    EXPECT_TRUE(CurrentSettings()->Users.FindUser("dave")->CheckPassword("s3cret"));
    session.Send("PWD");
    EXPECT_EQ(session.ReadReply().substr(0, 3), "257");

    ASSERT_TRUE(Run<dlg::CUserAccountDlg>(cmd::kAccounts, [&](dlg::CUserAccountDlg* dlg) {
        dlg->List()->SetCurSel(0);
        prompter.answers = {EPromptAnswer::Yes};
        dlg->DeleteAccount();
        dlg->accept();
        if (dlg->isVisible()) {
            ADD_FAILURE() << "the accounts dialog stayed open";
            dlg->reject();
        }
    }));
    EXPECT_EQ(CurrentSettings()->Users.GetCount(), 0);
    session.Send("PWD");
    EXPECT_EQ(session.ReadReply().substr(0, 3), "257");
    session.Send("NOOP");
    EXPECT_EQ(session.ReadReply().substr(0, 3), "200");
    CUserManager saved;
    ASSERT_TRUE(saved.Load2File(home.DataDir()));
    EXPECT_EQ(saved.GetCount(), 0);
}

// Cancel in the log options opened from the group edit dialog drops the
// radio choices made there; OK takes them.
TEST_F(EditorCommands, CancelInTheGroupLogOptionsKeepsTheGroupsLog) {
    const std::string folder = home.Dir().file("team");
    std::filesystem::create_directories(folder);
    constexpr DWORD kStored = 0x01033033; // one file, no automatic deletion
    {
        auto lock = LockSettingsForWrite();
        auto group = std::make_unique<CGroup>();
        group->GroupName = "team";
        group->HomePath = folder;
        group->Log.IsWrite = 1;
        group->Log.PathName = folder;
        group->Log.Flags = kStored;
        g_GroupManager.AddGroup(std::move(group));
    }
    PublishSettings();
    app->OnSaveSettings();

    const struct {
        const char* name;
        bool confirm;
        DWORD flags;
    } rows[] = {
        {"cancel", false, kStored},
        {"ok", true, (kStored & ~LOG_SINGLE_FILE) | LOG_DAILY_FILE | LOG_DELETE_AFTER_DAY},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(Run<dlg::CGroupListDlg>(cmd::kGroups, [&](dlg::CGroupListDlg* list) {
            list->List()->SetCurSel(0);
            OnModal<dlg::CGroupSetupDlg>([&](dlg::CGroupSetupDlg* edit) {
                OnModal<CLogOptionDlg>([&](CLogOptionDlg* log) {
                    log->Radio(1)->click(); // one file a day
                    log->Radio(4)->click(); // delete those older than a day
                    if (!row.confirm)
                        SaveShot(log, "group-log-options.png");
                    row.confirm ? log->accept() : log->reject();
                });
                edit->OpenLogOptions();
                edit->accept();
            });
            list->EditGroup();
            list->accept();
        }));
        EXPECT_EQ(CurrentSettings()->Groups.FindGroup("team")->Log.Flags, row.flags);
        CGroupManager saved;
        ASSERT_TRUE(saved.Load2File(home.DataDir()));
        ASSERT_NE(saved.FindGroup("team"), nullptr);
        EXPECT_EQ(saved.FindGroup("team")->Log.Flags, row.flags);
    }
}

// A live account with a session logged in; the folder "docs" in its home.
void AddChmodAccount(const std::string& id, const std::string& folder) {
    std::filesystem::create_directories(folder + "/docs");
    {
        auto lock = LockSettingsForWrite();
        auto user = std::make_unique<CUser>();
        user->ID = id;
        user->SetPassword("s3cret");
        user->HomePath = folder;
        g_UserManager.AddUser(std::move(user));
    }
    PublishSettings();
}

bool HasDocsRule(const CUserManager& users, const std::string& id, const std::string& folder) {
    const CUser* user = users.FindUser(id);
    return user && FindDirItem(&user->DirItems, folder + "/docs") != nullptr;
}

// A SITE CHMOD that a session makes while the add-user wizard is open stays
// through Finish, the save and the next load.
TEST_F(EditorCommands, SiteChmodDuringTheAddUserWizardSurvivesFinish) {
    const std::string carolHome = home.Dir().file("carol");
    const std::string daveHome = home.Dir().file("dave");
    std::filesystem::create_directories(daveHome);
    AddChmodAccount("carol", carolHome);
    LineClient session(app->Engine()->Listener().ListeningPort());
    ASSERT_NO_FATAL_FAILURE(LogIn(session, "carol", "s3cret"));

    ASSERT_TRUE(Run<dlg::CAddUserWizardSheet>(cmd::kAddUserWizard, [&](auto* wizard) {
        wizard->next();
        wizard->IdEdit()->setText("dave");
        wizard->PasswordEdit()->setText("pw");
        wizard->HomeEdit()->setText(QString::fromStdString(daveHome));
        wizard->next();
        session.Send("SITE CHMOD 755 docs");
        EXPECT_EQ(session.ReadReply(), "200 SITE CHMOD command successful.");
        wizard->next();
        wizard->accept();
    }));
    EXPECT_TRUE(HasDocsRule(CurrentSettings()->Users, "carol", carolHome));
    EXPECT_NE(CurrentSettings()->Users.FindUser("dave"), nullptr);
    CUserManager saved;
    ASSERT_TRUE(saved.Load2File(home.DataDir()));
    EXPECT_TRUE(HasDocsRule(saved, "carol", carolHome));
    EXPECT_NE(saved.FindUser("dave"), nullptr);
}

// The accounts dialog writes back what it changed (bob's note) and leaves
// the account it never touched (carol) as a session changed it meanwhile.
TEST_F(EditorCommands, AccountsDialogKeepsASessionsChangeToAnAccountItDidNotTouch) {
    const std::string carolHome = home.Dir().file("carol");
    {
        auto lock = LockSettingsForWrite();
        auto user = std::make_unique<CUser>();
        user->ID = "bob";
        user->HomePath = carolHome;
        g_UserManager.AddUser(std::move(user));
    }
    AddChmodAccount("carol", carolHome);
    LineClient session(app->Engine()->Listener().ListeningPort());
    ASSERT_NO_FATAL_FAILURE(LogIn(session, "carol", "s3cret"));

    ASSERT_TRUE(Run<dlg::CUserAccountDlg>(cmd::kAccounts, [&](dlg::CUserAccountDlg* dlg) {
        dlg->List()->SetCurSel(0);
        dlg->AccountPage()->NoteEdit()->setPlainText("changed");
        dlg->ApplyAccount();
        session.Send("SITE CHMOD 755 docs");
        EXPECT_EQ(session.ReadReply(), "200 SITE CHMOD command successful.");
        dlg->accept();
        if (dlg->isVisible()) {
            ADD_FAILURE() << "the accounts dialog stayed open";
            dlg->reject();
        }
    }));
    EXPECT_EQ(CurrentSettings()->Users.FindUser("bob")->Note, "changed");
    EXPECT_TRUE(HasDocsRule(CurrentSettings()->Users, "carol", carolHome));
    CUserManager saved;
    ASSERT_TRUE(saved.Load2File(home.DataDir()));
    EXPECT_EQ(saved.FindUser("bob")->Note, "changed");
    EXPECT_TRUE(HasDocsRule(saved, "carol", carolHome));
}

// While an editor is modal the tray icon opens no menu; should the menu's
// editor and exit commands reach the window anyway, they bring the open
// dialog forward instead of starting a second editor over it or ending the
// program under it.
TEST_F(EditorCommands, TrayMenuWhileAnEditorIsModalBringsItForward) {
    QMenu* tray = app->MainFrame()->TrayMenu();
    ASSERT_NE(tray, nullptr);
    auto action = [tray](int id) -> QAction* {
        for (QAction* a : tray->actions())
            if (a->data().toInt() == id)
                return a;
        return nullptr;
    };
    QSignalSpy exits(app.get(), &CBVSApp::exitRequested);
    QStringList others;
    ASSERT_TRUE(Run<dlg::CUserAccountDlg>(cmd::kAccounts, [&](dlg::CUserAccountDlg* dlg) {
        // Any other modal dialog that opens now is noted and closed.
        QTimer guard;
        QObject::connect(&guard, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal != dlg) {
                others << QString::fromLatin1(modal->metaObject()->className());
                modal->close();
            }
        });
        guard.start(20);
        dlg->AccountPage()->NoteEdit()->setPlainText("pending");
        for (int id : {cmd::kServerSettings, cmd::kGroups, cmd::kAccounts, cmd::ID_SERVER_EXIT}) {
            SCOPED_TRACE(id);
            emit tray->aboutToShow();
            QAction* item = action(id);
            ASSERT_NE(item, nullptr);
            item->trigger();
            // What the command posted has run; a dialog it opened was noted.
            ProcessPostedEvents();
            EXPECT_EQ(QApplication::activeModalWidget(), dlg);
        }
        guard.stop();
        EXPECT_TRUE(dlg->isVisible());
        dlg->reject();
    }));
    EXPECT_TRUE(others.isEmpty()) << others.join(' ').toStdString();
    EXPECT_EQ(exits.count(), 0);
    EXPECT_TRUE(prompter.asked.empty()) << (prompter.asked.empty() ? "" : prompter.asked[0]);
    EXPECT_TRUE(app->MainFrame()->isVisible());
}

} // namespace

// The editors in INI mode: the program started with an INI file.
class IniEditorCommands : public EditorCommands {
protected:
    void SetUp() override {
        SetPrompter(&prompter);
        {
            auto lock = LockSettingsForWrite();
            g_UserManager.Copy(CUserManager{});
            g_GroupManager.Copy(CGroupManager{});
        }
        PublishSettings();
        iniPath = home.Dir().file("brevaned.ini");
        std::ofstream(iniPath) << "[Server.conf]\nPort=0\nServerFlags=00000102\n";
        CStartupOptions options;
        options.iniFile = iniPath;
        app = std::make_unique<CBVSApp>(options,
                                        QStringLiteral("brevaned-ini-editors-%1").arg(::getpid()));
        ASSERT_EQ(app->InitInstance(), EStartResult::Started);
        ASSERT_EQ(g_bIniMode, 1);
        dlg::InstallEditorHooks();
        ASSERT_TRUE(ProcessPostedEvents());
    }
    void TearDown() override {
        EditorCommands::TearDown();
        g_bIniMode = 0;
        g_strIniPath.clear();
        ResetAppProfile();
    }
    // The text box of `dialog` that shows `text`.
    static QPlainTextEdit* TextBoxShowing(QWidget* dialog, const QString& text) {
        for (QPlainTextEdit* box : dialog->findChildren<QPlainTextEdit*>())
            if (box->toPlainText() == text)
                return box;
        return nullptr;
    }

    std::string iniPath;
};

// Two-line texts typed into the group and account editors are saved by the
// editors' OK (the window hands over bare LFs), stored one line each, and
// come back as two lines after a reload.
TEST_F(IniEditorCommands, TwoLineTextsTypedInTheEditorsSurviveTheSaveAndAReload) {
    const std::string folder = home.Dir().file("team");
    std::filesystem::create_directories(folder);
    {
        auto lock = LockSettingsForWrite();
        auto group = std::make_unique<CGroup>();
        group->GroupName = "team";
        group->HomePath = folder;
        group->Comment = "C";
        group->LoginMsgText = "M";
        g_GroupManager.AddGroup(std::move(group));
        auto user = std::make_unique<CUser>();
        user->ID = "kim";
        user->HomePath = folder;
        user->Note = "N";
        user->LoginMsgText = "L";
        g_UserManager.AddUser(std::move(user));
    }
    PublishSettings();
    ASSERT_TRUE(app->OnSaveSettings());

    const QString comment = QStringLiteral("first line\nsecond line");
    const QString groupMessage = QStringLiteral("welcome\nto the team");
    const QString note = QStringLiteral("note one\nnote two");
    const QString userMessage = QStringLiteral("hello\nkim");
    auto editGroup = [&](std::function<void(dlg::CGroupSetupDlg*)> act) {
        return Run<dlg::CGroupListDlg>(cmd::kGroups, [&](dlg::CGroupListDlg* list) {
            list->List()->SetCurSel(0);
            OnModal<dlg::CGroupSetupDlg>(act);
            list->EditGroup();
            list->accept();
        });
    };
    ASSERT_TRUE(editGroup([&](dlg::CGroupSetupDlg* edit) {
        QPlainTextEdit* commentBox = TextBoxShowing(edit, "C");
        QPlainTextEdit* messageBox = TextBoxShowing(edit, "M");
        ASSERT_NE(commentBox, nullptr);
        ASSERT_NE(messageBox, nullptr);
        commentBox->setPlainText(comment);
        messageBox->setPlainText(groupMessage);
        edit->accept();
    }));
    ASSERT_TRUE(Run<dlg::CUserAccountDlg>(cmd::kAccounts, [&](dlg::CUserAccountDlg* dlg) {
        dlg->List()->SetCurSel(0);
        dlg->AccountPage()->NoteEdit()->setPlainText(note);
        QPlainTextEdit* messageBox = TextBoxShowing(dlg->AccountPage(), "L");
        ASSERT_NE(messageBox, nullptr);
        messageBox->setPlainText(userMessage);
        prompter.answers = {EPromptAnswer::Yes}; // apply the changes to the shown account
        dlg->accept();
        if (dlg->isVisible()) {
            ADD_FAILURE() << "the accounts dialog stayed open";
            dlg->reject();
        }
    }));
    // No save failed.
    for (const std::string& asked : prompter.asked)
        EXPECT_NE(asked, res::LoadString(1302));

    // The file holds each text on one line, and a reload of it gives the two lines.
    const std::string ini = ReadBytes(iniPath);
    EXPECT_NE(ini.find("Comment=first line\tsecond line\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Note=note one\tnote two\n"), std::string::npos) << ini;
    ResetAppProfile();
    CGroupManager groups;
    CUserManager users;
    ASSERT_TRUE(groups.Load2Registry()) << groups.LastError;
    ASSERT_TRUE(users.Load2Registry()) << users.LastError;
    ASSERT_NE(groups.FindGroup("team"), nullptr);
    ASSERT_NE(users.FindUser("kim"), nullptr);
    EXPECT_EQ(groups.FindGroup("team")->Comment, "first line\r\nsecond line");
    EXPECT_EQ(groups.FindGroup("team")->LoginMsgText, "welcome\r\nto the team");
    EXPECT_EQ(users.FindUser("kim")->Note, "note one\r\nnote two");
    EXPECT_EQ(users.FindUser("kim")->LoginMsgText, "hello\r\nkim");

    // What a reload gives back shows as the two lines typed.
    {
        auto lock = LockSettingsForWrite();
        g_GroupManager.Copy(groups);
        g_UserManager.Copy(users);
    }
    PublishSettings();
    ASSERT_TRUE(editGroup([&](dlg::CGroupSetupDlg* edit) {
        EXPECT_NE(TextBoxShowing(edit, comment), nullptr);
        EXPECT_NE(TextBoxShowing(edit, groupMessage), nullptr);
        SaveShot(edit, "group-setup-two-line-texts.png");
        edit->reject();
    }));
    ASSERT_TRUE(Run<dlg::CUserAccountDlg>(cmd::kAccounts, [&](dlg::CUserAccountDlg* dlg) {
        dlg->List()->SetCurSel(0);
        EXPECT_EQ(dlg->AccountPage()->NoteEdit()->toPlainText(), note);
        EXPECT_NE(TextBoxShowing(dlg->AccountPage(), userMessage), nullptr);
        SaveShot(dlg, "user-account-two-line-texts.png");
        dlg->reject();
    }));
}

namespace {

QPushButton* ButtonShowing(QWidget* dialog, unsigned textId) {
    const QString text = QString::fromStdString(res::LoadString(textId));
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Replaces what an edit holds by `text`, typed.
void TypeOver(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

} // namespace

// In INI mode a group name another group holds in other letter case is
// taken: the group editor says so over the name, keeps what was typed and
// stays open, for a rename and for a new group alike; the groups then still
// save.
TEST_F(IniEditorCommands, AGroupNameTakenInOtherLetterCaseIsRefusedInTheEditor) {
    const std::string folder = home.Dir().file("team");
    std::filesystem::create_directories(folder);
    for (const char* name : {"sales", "other"}) {
        auto lock = LockSettingsForWrite();
        auto group = std::make_unique<CGroup>();
        group->GroupName = name;
        group->HomePath = folder;
        g_GroupManager.AddGroup(std::move(group));
    }
    PublishSettings();
    const std::string taken = res::LoadString(ids::kMsgGroupNameTaken);
    struct Case {
        const char* name;
        unsigned button; // the group list's button that opens the editor
        int row;         // clicked first; -1: none
    };
    for (const Case& c :
         {Case{"rename", ids::kEditGroup, 1}, Case{"new group", ids::kAddGroup, -1}}) {
        SCOPED_TRACE(c.name);
        prompter.asked.clear();
        bool refused = false;
        ASSERT_TRUE(Run<dlg::CGroupListDlg>(cmd::kGroups, [&](dlg::CGroupListDlg* list) {
            if (c.row >= 0) {
                tk::CFullRowListCtrl* rows = list->List();
                QTest::mouseClick(rows->viewport(), Qt::LeftButton, {},
                                  rows->visualRect(rows->model()->index(c.row, 0)).center());
            }
            OnModal<dlg::CGroupSetupDlg>([&](dlg::CGroupSetupDlg* edit) {
                TypeOver(edit->NameEdit(), QStringLiteral("SALES"));
                TypeOver(edit->HomeEdit(), QString::fromStdString(folder));
                QTest::mouseClick(ButtonShowing(edit, ids::kOkButton), Qt::LeftButton);
                refused = edit->isVisible() && edit->focusWidget() == edit->NameEdit() &&
                          edit->NameEdit()->text() == QStringLiteral("SALES") &&
                          edit->HomeEdit()->text() == QString::fromStdString(folder);
                if (refused && c.row >= 0)
                    SaveShot(edit, "group-setup-case-twin-refused.png");
                edit->reject();
            });
            QTest::mouseClick(ButtonShowing(list, c.button), Qt::LeftButton);
            list->accept();
        }));
        EXPECT_TRUE(refused);
        EXPECT_EQ(prompter.asked, std::vector<std::string>{taken});
    }
    // Nothing reached the groups, and they still save.
    auto settings = CurrentSettings();
    ASSERT_EQ(settings->Groups.GetCount(), 2);
    EXPECT_EQ(settings->Groups.GetGroup(1)->GroupName, "other");
    prompter.asked.clear();
    EXPECT_TRUE(app->OnSaveSettings());
    EXPECT_TRUE(prompter.asked.empty()) << prompter.asked[0];
}

// In INI mode an account ID another account holds in other letter case is
// taken: OK adding a new account (after Yes to "add and finish"), Apply
// renaming one, and both wizards' name check say so over the ID, keep what
// was typed and stay open.
TEST_F(IniEditorCommands, AnIdTakenInOtherLetterCaseIsRefusedInTheEditors) {
    const std::string folder = home.Dir().file("team");
    std::filesystem::create_directories(folder);
    AddLiveAccount("bob", "secret", folder);
    AddLiveAccount("alice", "secret", folder);
    {
        auto lock = LockSettingsForWrite();
        auto group = std::make_unique<CGroup>();
        group->GroupName = "sales";
        group->HomePath = folder;
        g_GroupManager.AddGroup(std::move(group));
    }
    PublishSettings();
    const std::string idTaken = res::LoadString(ids::kMsgIdTaken);
    const QString home = QString::fromStdString(folder);

    ASSERT_TRUE(Run<dlg::CUserAccountDlg>(cmd::kAccounts, [&](dlg::CUserAccountDlg* dlg) {
        // OK with no row selected and a new account typed, Yes to adding it.
        TypeOver(dlg->AccountPage()->IdEdit(), QStringLiteral("BOB"));
        TypeOver(dlg->AccountPage()->HomeEdit(), home);
        prompter.answers = {EPromptAnswer::Yes};
        QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
        EXPECT_EQ(prompter.asked,
                  (std::vector<std::string>{res::LoadString(ids::kMsgAddAndFinish), idTaken}));
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(dlg->focusWidget(), dlg->AccountPage()->IdEdit());
        EXPECT_EQ(dlg->AccountPage()->IdEdit()->text(), QStringLiteral("BOB"));
        SaveShot(dlg, "user-accounts-case-twin-refused.png");

        // Apply renaming alice onto BOB.
        tk::CFullRowListCtrl* rows = dlg->List();
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {},
                          rows->visualRect(rows->model()->index(1, 0)).center());
        ASSERT_EQ(dlg->AccountPage()->IdEdit()->text(), QStringLiteral("alice"));
        prompter.asked.clear();
        prompter.answers.clear();
        TypeOver(dlg->AccountPage()->IdEdit(), QStringLiteral("BOB"));
        ASSERT_TRUE(dlg->ApplyButton()->isVisible());
        QTest::mouseClick(dlg->ApplyButton(), Qt::LeftButton);
        EXPECT_EQ(prompter.asked, std::vector<std::string>{idTaken});
        EXPECT_EQ(dlg->focusWidget(), dlg->AccountPage()->IdEdit());
        EXPECT_EQ(dlg->AccountPage()->IdEdit()->text(), QStringLiteral("BOB"));
        EXPECT_EQ(rows->model()->index(1, 0).data().toString(), QStringLiteral("alice"));
        dlg->reject();
    }));

    // The wizards at their name check.
    auto nextRefused = [&](QWizard* wizard, QLineEdit* name, QLineEdit* homeEdit,
                           const QString& twin) {
        QTest::mouseClick(wizard->button(QWizard::NextButton), Qt::LeftButton);
        const int namePage = wizard->currentId();
        TypeOver(name, twin);
        TypeOver(homeEdit, home);
        prompter.asked.clear();
        QTest::mouseClick(wizard->button(QWizard::NextButton), Qt::LeftButton);
        EXPECT_EQ(wizard->currentId(), namePage);
        EXPECT_EQ(wizard->focusWidget(), name);
        EXPECT_EQ(name->text(), twin);
        wizard->reject();
    };
    ASSERT_TRUE(Run<dlg::CAddUserWizardSheet>(cmd::kAddUserWizard, [&](auto* wizard) {
        nextRefused(wizard, wizard->IdEdit(), wizard->HomeEdit(), QStringLiteral("Bob"));
    }));
    EXPECT_EQ(prompter.asked, std::vector<std::string>{idTaken});
    ASSERT_TRUE(Run<dlg::CAddGroupWizardSheet>(cmd::kAddGroupWizard, [&](auto* wizard) {
        nextRefused(wizard, wizard->NameEdit(), wizard->HomeEdit(), QStringLiteral("Sales"));
    }));
    EXPECT_EQ(prompter.asked, std::vector<std::string>{res::LoadString(ids::kMsgGroupNameTaken)});

    auto settings = CurrentSettings();
    EXPECT_EQ(settings->Users.GetCount(), 2);
    EXPECT_EQ(settings->Groups.GetCount(), 1);
}

// "사용자 계정 관리..." on the navigation pane's row of a session that has
// not sent USER opens the accounts dialog with no account matched: the ID it
// passes is empty, which is still an ID.
TEST_F(EditorCommands, AccountsCommandOnASessionBeforeLoginOpensTheAccountsWithNoneMatched) {
    const std::string folder = home.Dir().file("files");
    std::filesystem::create_directories(folder);
    AddLiveAccount("bob", "secret", folder);
    CBVSMainFrame* frame = app->MainFrame();
    frame->resize(900, 640);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    CInfoPaneDlg* pane = frame->InfoPane();
    pane->SelectPage(CInfoPaneDlg::kConnectPage);
    CInfoConnectPage* page = pane->ConnectPage();

    LineClient session(app->Engine()->Listener().ListeningPort());
    ASSERT_TRUE(session.Connected());
    EXPECT_EQ(session.ReadLine().substr(0, 3), "220");
    tk::CFullRowListCtrl* rows = page->SessionList();
    ASSERT_TRUE(ProcessUntil([&] { return rows->model()->rowCount() == 1; }));

    // A left click chooses the row, a right click opens its menu.
    const QPoint at = rows->visualRect(rows->model()->index(0, 0)).center();
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(rows->GetCurSel(), 0);
    QWindow* window = frame->windowHandle();
    QTest::mouseClick(window, Qt::RightButton, {}, rows->viewport()->mapTo(frame, at));
    QMenu* menu = nullptr;
    ASSERT_TRUE(ProcessUntil([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr;
    }));
    QAction* accounts = nullptr;
    for (QAction* action : menu->actions())
        if (action->text().startsWith(QStringLiteral("사용자 계정 관리")))
            accounts = action;
    ASSERT_NE(accounts, nullptr);

    bool opened = false;
    int selected = 0;
    int shown = 0;
    int listed = 0;
    OnModal<dlg::CUserAccountDlg>([&](dlg::CUserAccountDlg* dlg) {
        opened = true;
        selected = dlg->List()->GetCurSel();
        shown = dlg->ShownAccount();
        listed = dlg->List()->model()->rowCount();
        dlg->reject();
    });
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(accounts).center());
    ASSERT_TRUE(ProcessUntil([&] { return opened; }, 5000));
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(selected, -1);
    EXPECT_EQ(shown, -1);
    session.Send("QUIT");
}

// The accounts dialog's other ways to a taken ID in INI mode: OK after the
// shown account's ID was changed to another's in other letter case, and
// "계정 추가..." with it, both refuse it over the ID and keep it; the account's
// own ID changed only in letter case is no twin: Apply renames it, and the
// accounts still save.
TEST_F(IniEditorCommands, TheAccountsDialogsOtherPathsMeetATakenIdAndAllowACaseOnlyRename) {
    const std::string folder = home.Dir().file("team");
    std::filesystem::create_directories(folder);
    AddLiveAccount("bob", "secret", folder);
    AddLiveAccount("alice", "secret", folder);
    PublishSettings();
    const std::string idTaken = res::LoadString(ids::kMsgIdTaken);

    ASSERT_TRUE(Run<dlg::CUserAccountDlg>(cmd::kAccounts, [&](dlg::CUserAccountDlg* dlg) {
        tk::CFullRowListCtrl* rows = dlg->List();
        auto clickRow = [&](int row) {
            QTest::mouseClick(rows->viewport(), Qt::LeftButton, {},
                              rows->visualRect(rows->model()->index(row, 0)).center());
        };
        clickRow(1);
        ASSERT_EQ(dlg->AccountPage()->IdEdit()->text(), QStringLiteral("alice"));
        TypeOver(dlg->AccountPage()->IdEdit(), QStringLiteral("BOB"));
        struct Case {
            const char* name;
            QPushButton* button;
        };
        for (const Case& c :
             {Case{"OK", dlg->OkButton()}, Case{"add", ButtonShowing(dlg, ids::kAddAccount)}}) {
            SCOPED_TRACE(c.name);
            ASSERT_NE(c.button, nullptr);
            prompter.asked.clear();
            prompter.answers.clear();
            QTest::mouseClick(c.button, Qt::LeftButton);
            EXPECT_EQ(prompter.asked, std::vector<std::string>{idTaken});
            EXPECT_TRUE(dlg->isVisible());
            EXPECT_EQ(dlg->focusWidget(), dlg->AccountPage()->IdEdit());
            EXPECT_EQ(dlg->AccountPage()->IdEdit()->text(), QStringLiteral("BOB"));
            EXPECT_EQ(rows->model()->rowCount(), 2);
        }

        // bob, chosen after Yes to dropping the typed change, renamed Bob.
        prompter.asked.clear();
        prompter.answers = {EPromptAnswer::Yes};
        clickRow(0);
        ASSERT_EQ(dlg->AccountPage()->IdEdit()->text(), QStringLiteral("bob"));
        prompter.answers.clear();
        prompter.asked.clear();
        TypeOver(dlg->AccountPage()->IdEdit(), QStringLiteral("Bob"));
        ASSERT_TRUE(dlg->ApplyButton()->isVisible());
        QTest::mouseClick(dlg->ApplyButton(), Qt::LeftButton);
        EXPECT_TRUE(prompter.asked.empty()) << prompter.asked[0];
        EXPECT_EQ(rows->model()->index(0, 0).data().toString(), QStringLiteral("Bob"));
        QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
        EXPECT_FALSE(dlg->isVisible());
    }));

    auto settings = CurrentSettings();
    ASSERT_EQ(settings->Users.GetCount(), 2);
    EXPECT_EQ(settings->Users.GetUser(0)->ID, "Bob");
    EXPECT_EQ(settings->Users.GetUser(1)->ID, "alice");
    prompter.asked.clear();
    EXPECT_TRUE(app->OnSaveSettings());
    EXPECT_TRUE(prompter.asked.empty()) << prompter.asked[0];
}
