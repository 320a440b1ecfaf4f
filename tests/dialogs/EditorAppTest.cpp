// The editors opened from the main window's commands, with a real engine and
// the real settings files: Finish saves through the store, Cancel leaves the
// files as they were.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <filesystem>

#include "AddGroupWizard.h"
#include "AppTestSupport.h"
#include "BVSApp.h"
#include "CommandIds.h"
#include "EditorHooks.h"
#include "EditorInstall.h"
#include "FileBytes.h"
#include "ServerConfig.h"
#include "Snapshot.h"
#include "StoreGlobals.h"

using namespace bv;

namespace {

class EditorCommands : public ::testing::Test {
protected:
    void SetUp() override {
        SetPrompter(&prompter);
        std::filesystem::create_directories(home.DataDir());
        CServerConfig config;
        config.Port = 0;
        config.Log.PathName = home.Dir().file("logs");
        ASSERT_TRUE(config.Save2File(home.DataDir()));
        app = std::make_unique<CBVSApp>(CStartupOptions{},
                                        QStringLiteral("brevaned-editors-%1").arg(::getpid()));
        ASSERT_EQ(app->InitInstance(), EStartResult::Started);
        dlg::InstallEditorHooks();
        ProcessUntil([] { return false; }, 200);
    }
    void TearDown() override {
        if (app)
            app->ExitInstance();
        app.reset();
        EditorHooks() = CEditorHooks{};
        SetPrompter(nullptr);
    }

    // Runs `command`; `drive` works the wizard once it is open.
    bool Run(int command, std::function<void(dlg::CAddGroupWizardSheet*)> drive) {
        bool driven = false;
        QTimer::singleShot(0, [&] {
            auto* wizard =
                qobject_cast<dlg::CAddGroupWizardSheet*>(QApplication::activeModalWidget());
            if (!wizard) {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* found = qobject_cast<dlg::CAddGroupWizardSheet*>(w);
                        found && found->isVisible())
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

    ASSERT_TRUE(Run(cmd::kAddGroupWizard, [&](dlg::CAddGroupWizardSheet* wizard) {
        wizard->next();
        wizard->NameEdit()->setText("team");
        wizard->HomeEdit()->setText(QString::fromStdString(folder));
        wizard->next();
        wizard->reject();
    }));
    EXPECT_EQ(ReadBytes(groupsConf), before);
    EXPECT_EQ(CurrentSettings()->Groups.FindGroup("team"), nullptr);

    ASSERT_TRUE(Run(cmd::kAddGroupWizard, [&](dlg::CAddGroupWizardSheet* wizard) {
        wizard->next();
        wizard->NameEdit()->setText("team");
        wizard->HomeEdit()->setText(QString::fromStdString(folder));
        wizard->next();
        wizard->next();
        wizard->accept();
    }));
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

} // namespace
