// The help window in the running program, with the help pages the build
// ships and no xdg-open anywhere on the PATH: F1 shows the page of the active
// help context in the program's own window, its links and its back and
// forward work, a modal dialog does not block it, and a link to outside that
// cannot be opened is reported as a failed shell call.
#include <gtest/gtest.h>

#include <QDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "AppTestSupport.h"
#include "guibase/HelpContext.h"
#include "guibase/HelpWindow.h"
#include "shell/BVSApp.h"
#include "shell/BVSMainFrame.h"
#include "shell/MainFrameHub.h"
#include "store/ServerConfig.h"

using namespace bv;

namespace {

// Runs the test with a PATH that holds no program at all.
class ScopedEmptyPath {
public:
    explicit ScopedEmptyPath(const std::string& folder) {
        if (const char* path = std::getenv("PATH"))
            m_saved = path;
        ::setenv("PATH", folder.c_str(), 1);
    }
    ~ScopedEmptyPath() { ::setenv("PATH", m_saved.c_str(), 1); }

private:
    std::string m_saved;
};

QString Shown() {
    return HelpWindow() ? QFileInfo(HelpWindow()->PagePath()).fileName() : QString();
}

// A click through the window system, which a modal dialog may hold back.
void ClickThroughTheWindow(QWidget* button) {
    QWidget* window = button->window();
    const QPoint at = button->mapTo(window, button->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
}

class HelpWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetPrompter(&prompter);
        CServerConfig config;
        config.Port = 0;
        config.Log.PathName = home.Dir().file("logs");
        std::filesystem::create_directories(config.Log.PathName);
        app = StartApp(home, config, "brevaned-help");
        ASSERT_TRUE(app);
        frame = app->MainFrame();
        ASSERT_TRUE(ProcessPostedEvents());
        // The pages the build ships beside the program.
        frame->SetProgramDir(
            QString::fromStdString(std::filesystem::path(BREVANED_PATH).parent_path().string()));
        std::filesystem::create_directories(home.Dir().file("empty"));
    }
    void TearDown() override {
        SetHelpContext(0);
        StopApp(app);
        SetPrompter(nullptr);
    }

    PrivateHome home;
    ScriptedPrompter prompter;
    std::unique_ptr<CBVSApp> app;
    CBVSMainFrame* frame = nullptr;
};

} // namespace

TEST_F(HelpWindowFixture, F1ShowsTheActiveContextsPageWithoutADesktopOpener) {
    ScopedEmptyPath noPrograms(home.Dir().file("empty"));
    ASSERT_TRUE(QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty());

    SetHelpContext(95);
    frame->show();
    frame->activateWindow();
    QTest::keyClick(frame, Qt::Key_F1);
    ASSERT_NE(HelpWindow(), nullptr);
    EXPECT_TRUE(HelpWindow()->isVisible());
    EXPECT_EQ(Shown(), QStringLiteral("context-95.html"));
    EXPECT_TRUE(HelpWindow()->Browser()->toPlainText().contains(QStringLiteral("Trace route")));
    EXPECT_FALSE(HelpWindow()->BackButton()->isEnabled());
    SaveShot(HelpWindow(), "help-window.png");

    // The pages' own links stay in the window; back and forward follow them.
    HelpWindow()->FollowLink(QUrl(QStringLiteral("index.html")));
    EXPECT_EQ(Shown(), QStringLiteral("index.html"));
    ASSERT_TRUE(HelpWindow()->BackButton()->isEnabled());
    HelpWindow()->BackButton()->click();
    EXPECT_EQ(Shown(), QStringLiteral("context-95.html"));
    ASSERT_TRUE(HelpWindow()->ForwardButton()->isEnabled());
    HelpWindow()->ForwardButton()->click();
    EXPECT_EQ(Shown(), QStringLiteral("index.html"));
    SaveShot(HelpWindow(), "help-window-contents.png");

    // Another context: F1 goes to its page in the same window.
    SetHelpContext(41);
    QTest::keyClick(frame, Qt::Key_F1);
    EXPECT_EQ(Shown(), QStringLiteral("context-41.html"));

    // A link to outside goes to the desktop's opener; without one that can
    // start, the failed shell call is reported in the server log.
    QStringList lines;
    QObject::connect(
        &frame->Hub(), &CMainFrameHub::ServerLogRecord, HelpWindow(),
        [&](const CLogItem& item) { lines << QString::fromStdString(item.m_strText); });
    HelpWindow()->FollowLink(QUrl(QStringLiteral("https://brevaned.example.org/help")));
    EXPECT_TRUE(ProcessUntil([&] {
        return lines.filter(QStringLiteral("ECODE_SHELL_EXEC")).size() == 1 &&
               lines.contains(QStringLiteral("https://brevaned.example.org/help"));
    })) << lines.join(QLatin1Char('\n')).toStdString();
    // The help window stays on its page.
    EXPECT_EQ(Shown(), QStringLiteral("context-41.html"));
}

// Opened from a modal dialog (a wizard's help button), the window is the
// dialog's: the dialog does not hold back its clicks, also when the window
// was already open before the dialog.
TEST_F(HelpWindowFixture, AModalDialogDoesNotBlockTheHelpWindow) {
    SetHelpContext(0);
    ASSERT_TRUE(OpenHelpWindow(0));
    QDialog dialog(frame);
    bool clicked = false;
    QTimer::singleShot(0, &dialog, [&] {
        ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
        SetHelpContext(70);
        ShowHelp(HelpContext());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(HelpWindow()));
        EXPECT_EQ(Shown(), QStringLiteral("context-70.html"));
        HelpWindow()->FollowLink(QUrl(QStringLiteral("index.html")));
        ASSERT_EQ(Shown(), QStringLiteral("index.html"));
        ClickThroughTheWindow(HelpWindow()->BackButton());
        clicked = Shown() == QStringLiteral("context-70.html");
        SaveShot(HelpWindow(), "help-window-over-dialog.png");
        dialog.reject();
    });
    dialog.exec();
    EXPECT_TRUE(clicked);
    // Once the dialog has gone the window still works.
    ClickThroughTheWindow(HelpWindow()->ForwardButton());
    EXPECT_EQ(Shown(), QStringLiteral("index.html"));
}
