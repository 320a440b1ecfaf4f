// The program on a virtual X server, driven by keys and clicks as a user
// drives it: the accounts dialog, opened with its key, makes an account that
// then logs in with curl; the session window key and the black list's menus
// act on a live session and on the account. Pictures of the screen go to the
// artifacts folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DesktopHarness.h"
#include "store/Records.h"
#include "store/ServerConfig.h"
#include "store/Users.h"

using namespace desktop;

TEST_F(Desktop, AccountMadeWithTheKeysLogsInWithCurl) {
    const std::string ftpHome = scratch.file("carol");
    std::filesystem::create_directories(ftpHome);
    bv::CServerConfig config;
    config.Port = port;
    config.SetServerFlag(1, bv::SF_PASSIVE);
    config.Log.PathName = scratch.file("logs");
    std::filesystem::create_directories(config.Log.PathName);
    ASSERT_TRUE(config.Save2File(dataDir));
    StartProgram();

    // The main window, then the accounts dialog ("사용자 계정 - []") from its
    // key, pressed again while the window is still starting.
    const std::string main = WaitForWindow("^Brevaned FTP Server");
    ASSERT_FALSE(main.empty()) << Log();
    std::string accounts;
    const auto opened = Clock::now() + kWaitLimit;
    while (accounts.empty() && Clock::now() < opened) {
        ASSERT_TRUE(Keys(main, {"ctrl+a"}));
        accounts = WaitForWindow(" - \\[\\]$", std::chrono::seconds(3));
    }
    ASSERT_FALSE(accounts.empty()) << Log();

    // From the group filter: six tabs to the ID, one to the password, three
    // to the home folder; then OK, and Enter answers the question whether to
    // add the account with its default, Yes.
    ASSERT_TRUE(Keys(accounts, {"Tab", "Tab", "Tab", "Tab", "Tab", "Tab"}));
    ASSERT_TRUE(Type(accounts, "carol"));
    ASSERT_TRUE(Keys(accounts, {"Tab"}));
    ASSERT_TRUE(Type(accounts, "s3cret-pass"));
    ASSERT_TRUE(Keys(accounts, {"Tab", "Tab", "Tab"}));
    ASSERT_TRUE(Type(accounts, ftpHome));
    SaveScreen("desktop-accounts-dialog.png");
    // The pages keep Enter to themselves: back round the focus chain past
    // the group filter to OK (the last but one), and press it.
    std::vector<std::string> back(12, "shift+Tab");
    back.push_back("space");
    ASSERT_TRUE(Keys(accounts, back));
    const std::string question = WaitForWindow("^Brevaned$");
    ASSERT_FALSE(question.empty()) << Log();
    SaveScreen("desktop-add-account-question.png");
    ASSERT_TRUE(Keys(question, {"Return"}));

    // Saved as soon as the dialog closed with OK.
    const auto deadline = Clock::now() + kWaitLimit;
    bool saved = false;
    while (!saved && Clock::now() < deadline) {
        bv::CUserManager users;
        saved = users.Load2File(dataDir) && users.FindUser("carol");
        if (!saved)
            std::this_thread::sleep_for(kPollStep);
    }
    ASSERT_TRUE(saved) << Log();

    auto [status, output] =
        RunProgram({"curl", "-sv", "--max-time", "30", "-u", "carol:s3cret-pass",
                    "ftp://127.0.0.1:" + std::to_string(port) + "/"});
    EXPECT_NE(output.find("< 230"), std::string::npos) << output;
    EXPECT_EQ(status, 0) << output;
    SaveScreen("desktop-main-window.png");

    EXPECT_EQ(program->Stop(SIGTERM), 0) << Log();
}

// Ctrl+W on the navigation pane's list opens the session's window, whose
// menu puts the session on the black list while it stays online; the black
// list window's own menu adds an entry and makes one a rule of the account.
// All of it as a user clicks and types it.
TEST_F(Desktop, SessionWindowKeyAndBlackListMenus) {
    const std::string ftpHome = scratch.file("dave");
    std::filesystem::create_directories(ftpHome);
    bv::CServerConfig config;
    config.Port = port;
    config.SetServerFlag(1, bv::SF_PASSIVE | bv::SF_OPEN_BLACKLIST | bv::SF_INFO_BAR_CONNECTIONS |
                                bv::SF_EASY_DIALOG_MOVE);
    ASSERT_TRUE(config.Save2File(dataDir));
    {
        bv::CUserManager users;
        auto dave = std::make_unique<bv::CUser>();
        dave->ID = "dave";
        dave->SetPassword("d4ve-pass");
        dave->HomePath = ftpHome;
        bv::CUserDirItem rule;
        rule.Path = ftpHome;
        rule.State = bv::DIR_READ | bv::DIR_LIST | bv::DIR_CHDIR;
        dave->DirItems = {rule};
        users.AddUser(std::move(dave));
        ASSERT_TRUE(users.Save2File(dataDir));
    }
    StartProgram();
    const std::string main = WaitForWindow("^Brevaned FTP Server");
    ASSERT_FALSE(main.empty()) << Log();
    FtpControl session(port);
    ASSERT_TRUE(session.Login("dave", "d4ve-pass")) << Log();

    // Its row in the navigation pane's list, clicked once it is drawn; then
    // Ctrl+W, and the session window's menu "접속자 관리(&M)": its third item
    // black-lists the session, which stays online while a new login is
    // refused.
    ASSERT_TRUE(WaitFor([&] { return DrawnAt(main, kSessionRow - QPoint(24, 0)); })) << Log();
    ASSERT_TRUE(Click(main, kSessionRow));
    // Each key once the window or menu it needs is shown: the session
    // window's menus replace the main window's in the menu bar.
    QImage bar = MenuBarPicture(main);
    ASSERT_TRUE(Keys(main, {"ctrl+w"}));
    ASSERT_TRUE(WaitForMenuBarChange(main, bar)) << Log();
    int windows = VisibleWindows();
    ASSERT_TRUE(Keys(main, {"alt+m"}));
    ASSERT_TRUE(WaitForMenu(main, windows));
    ASSERT_TRUE(Keys(main, {"Down", "Down"}));
    ASSERT_TRUE(WaitForStill(main, kMenuBand));
    SaveScreen("desktop-session-menu.png");
    ASSERT_TRUE(Keys(main, {"Return"}));
    ASSERT_TRUE(WaitForMenuClosed(main, windows));
    EXPECT_TRUE(WaitFor([&] { return !FtpControl(port).Login("dave", "d4ve-pass"); })) << Log();
    EXPECT_EQ(session.Command("NOOP").substr(0, 3), "200");

    // The black list window ("보안기능(&A)", its third item), whose menus
    // then stand in the menu bar; its own menu, three to the right: "항목
    // 추가..." opens the entry dialog.
    bar = MenuBarPicture(main);
    ASSERT_TRUE(Keys(main, {"alt+a"}));
    ASSERT_TRUE(WaitForMenu(main, windows));
    ASSERT_TRUE(Keys(main, {"Down", "Down"}));
    ASSERT_TRUE(WaitForStill(main, kMenuBand));
    ASSERT_TRUE(Keys(main, {"Return"}));
    ASSERT_TRUE(WaitForMenuClosed(main, windows));
    ASSERT_TRUE(WaitForMenuBarChange(main, bar)) << Log();
    ASSERT_TRUE(Keys(main, {"alt+a"}));
    ASSERT_TRUE(WaitForMenu(main, windows));
    ASSERT_TRUE(Keys(main, {"Right", "Right", "Right"}));
    ASSERT_TRUE(WaitForStill(main, kMenuBand));
    SaveScreen("desktop-black-list-menu.png");
    ASSERT_TRUE(Keys(main, {"Return"}));
    const std::string entry = WaitForWindow("^BlackList ");
    ASSERT_FALSE(entry.empty()) << Log();
    ASSERT_TRUE(Type(entry, "d"));
    ASSERT_TRUE(Keys(entry, {"Tab"}));
    ASSERT_TRUE(Type(entry, "10.1.2.3"));
    // Easy moving is on: a drag on the dialog's body, beside its fields,
    // takes the dialog along.
    const QPoint placed = WindowPosition(entry);
    ASSERT_EQ(RunProgram({"xdotool", "mousemove", "--window", entry, "4", "4", "mousedown", "1",
                          "mousemove_relative", "--sync", "40", "30", "mouseup", "1"})
                  .first,
              0);
    EXPECT_TRUE(WaitFor([&] { return WindowPosition(entry) == placed + QPoint(40, 30); }))
        << WindowPosition(entry).x() << "," << WindowPosition(entry).y() << " from " << placed.x()
        << "," << placed.y();
    SaveScreen("desktop-black-list-entry.png");
    ASSERT_TRUE(Keys(entry, {"Return"}));
    ASSERT_TRUE(WaitFor([&] { return !Visible(entry); })) << Log();

    // Its row clicked, "사용자 계정에 영구 등록" (past the separator) makes it a
    // rule of the account, which Ctrl+S saves.
    ASSERT_TRUE(Click(main, kSecondBlackListRow));
    ASSERT_TRUE(WaitForStill(main, kMenuBand));
    windows = VisibleWindows();
    ASSERT_TRUE(Keys(main, {"alt+a"}));
    ASSERT_TRUE(WaitForMenu(main, windows));
    ASSERT_TRUE(Keys(main, {"Right", "Right", "Right"}));
    ASSERT_TRUE(WaitForStill(main, kMenuBand));
    ASSERT_TRUE(Keys(main, {"Down", "Down", "Down"}));
    ASSERT_TRUE(WaitForStill(main, kMenuBand));
    SaveScreen("desktop-black-list-permanent.png");
    ASSERT_TRUE(Keys(main, {"Return"}));
    ASSERT_TRUE(WaitForMenuClosed(main, windows));
    ASSERT_TRUE(Keys(main, {"ctrl+s"}));
    std::string denied;
    EXPECT_TRUE(WaitFor([&] {
        bv::CUserManager users;
        if (users.Load2File(dataDir))
            if (const bv::CUser* dave = users.FindUser("dave"))
                for (const bv::CIPItem& rule : dave->IPItems)
                    if (!rule.IsAllow())
                        denied = rule.Address;
        return !denied.empty();
    })) << Log();
    EXPECT_EQ(denied, "10.1.2.3");
    SaveScreen("desktop-black-list-after.png");
    EXPECT_EQ(session.Command("NOOP").substr(0, 3), "200");
    EXPECT_EQ(program->Stop(SIGTERM), 0) << Log();
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The tray icon on a real X server with a tray host (trayer): while the
// accounts dialog is modal, neither a left nor a right click on the icon
// does anything (the dialog stays behind the main window it was pushed
// behind, and no tray menu opens); without a dialog a left click shows the
// hidden main window.
TEST_F(Desktop, TrayIconIsQuietWhileTheAccountsDialogIsModal) {
    if (const std::string tool = FirstMissing({"Xvfb", "xdotool", "trayer", "xwininfo"});
        !tool.empty())
        GTEST_SKIP() << tool << " is not installed (scripts/packages.txt lists it)";
    ASSERT_TRUE(SavePortOnly());
    const std::vector<std::string> environment = Environment();

    Child tray({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                "32", "--transparent", "false"},
               environment, log);
    ASSERT_TRUE(tray.Started());
    const std::string panel = WaitForWindow("^panel$");
    ASSERT_FALSE(panel.empty()) << Log();

    StartProgram();
    const std::string main = WaitForWindow("^Brevaned FTP Server");
    ASSERT_FALSE(main.empty()) << Log();
    // The icon docks in the panel, which then grows to hold it.
    int iconX = 0;
    int iconY = 0;
    ASSERT_TRUE(WaitFor([&] {
        const std::string shape =
            RunProgram({"xdotool", "getwindowgeometry", "--shell", panel}).second;
        const auto value = [&](const char* key) {
            const std::size_t at = shape.find(std::string(key) + "=");
            return at == std::string::npos ? 0
                                           : std::atoi(shape.c_str() + at + std::strlen(key) + 1);
        };
        iconX = value("X") + value("WIDTH") / 2;
        iconY = value("Y") + value("HEIGHT") / 2;
        return value("WIDTH") >= 16;
    })) << Log();
    auto click = [&](const char* button) {
        return RunProgram({"xdotool", "mousemove", "--sync", std::to_string(iconX),
                           std::to_string(iconY), "click", button})
                   .first == 0;
    };

    // The accounts dialog, modal, then pushed behind the main window.
    std::string accounts;
    ASSERT_TRUE(WaitFor([&] {
        Keys(main, {"ctrl+a"});
        accounts = WaitForWindow(" - \\[\\]$", std::chrono::seconds(3));
        return !accounts.empty();
    })) << Log();
    ASSERT_EQ(RunProgram({"xdotool", "windowraise", main}).first, 0);
    ASSERT_TRUE(WaitFor([&] { return InFront(main, accounts); }));
    const int windows = VisibleWindows();

    // Left, then right: nothing comes forward and no menu opens. The clicks
    // are handled before the dialog's Escape below, which a tray menu would
    // have taken instead, leaving the dialog open.
    ASSERT_TRUE(click("1"));
    ASSERT_TRUE(click("3"));
    SaveScreen("desktop-tray-quiet-under-dialog.png");
    EXPECT_TRUE(InFront(main, accounts)) << "a click on the icon raised the dialog";
    EXPECT_EQ(VisibleWindows(), windows) << "a tray menu opened over the dialog";

    // Closed, the dialog lets the main window go to the tray and come back.
    ASSERT_TRUE(Keys(accounts, {"Escape"}));
    ASSERT_TRUE(WaitFor([&] { return WaitForWindow(" - \\[\\]$", kPollStep).empty(); }));
    ASSERT_TRUE(Keys(main, {"ctrl+t"}));
    ASSERT_TRUE(WaitFor([&] { return WaitForWindow("^Brevaned FTP Server", kPollStep).empty(); }));
    ASSERT_TRUE(click("1"));
    EXPECT_FALSE(WaitForWindow("^Brevaned FTP Server").empty());
    SaveScreen("desktop-tray-main-window-back.png");

    EXPECT_EQ(program->Stop(SIGTERM), 0) << Log();
    tray.Stop(SIGTERM);
}

namespace {

// The window's ancestor that is a child of the root, as decimal: under a
// window manager the frame round it, which is what the root stacks.
std::string TopLevelOf(const std::string& window) {
    std::string id = window;
    for (int depth = 0; depth < 8; ++depth) {
        const std::string tree = RunProgram({"xwininfo", "-id", id, "-tree"}).second;
        auto number = [&tree](const char* name) {
            const std::size_t at = tree.find(name);
            return at == std::string::npos
                       ? 0UL
                       : std::stoul(tree.substr(at + std::strlen(name)), nullptr, 16);
        };
        const unsigned long root = number("Root window id: ");
        const unsigned long parent = number("Parent window id: ");
        if (parent == 0 || parent == root)
            break;
        id = std::to_string(parent);
    }
    return id;
}

// Where a window of `size` goes to have its centre on the frame's centre,
// the frame's right and bottom edges taken just past its last pixels.
QPoint CentredOn(const QRect& frame, QSize size) {
    return QPoint((frame.left() + frame.left() + frame.width()) / 2 - size.width() / 2,
                  (frame.top() + frame.top() + frame.height()) / 2 - size.height() / 2);
}

} // namespace

// Off line under a real window manager (openbox), the round picture is the
// main window's own: it shows centred on the main window's frame, stays in
// front when the main window is clicked and comes to the front, follows the
// window when it is moved, and goes away with the window when it is
// minimised (to the tray).
TEST_F(Desktop, OffLinePictureStaysOnTheMainWindowUnderOpenbox) {
    if (const std::string tool = FirstMissing({"Xvfb", "xdotool", "openbox", "xwininfo", "xprop"});
        !tool.empty())
        GTEST_SKIP() << tool << " is not installed (scripts/packages.txt lists it)";
    ASSERT_TRUE(SavePortOnly());
    const std::vector<std::string> environment = Environment();
    Child manager({"openbox", "--sm-disable"}, environment, log);
    ASSERT_TRUE(manager.Started());
    ASSERT_TRUE(WaitFor([] { return !PropertyNumbers("", "_NET_SUPPORTING_WM_CHECK").empty(); }))
        << Log();

    StartProgram();
    const std::string main = WaitForWindow("^Brevaned FTP Server");
    ASSERT_FALSE(main.empty()) << Log();
    ASSERT_TRUE(WaitFor([&] { return !FrameRect(main).isEmpty(); })) << Log();

    // On Line (Ctrl+O) stops listening; the picture appears, a window that
    // the main window owns.
    ASSERT_TRUE(Keys(main, {"ctrl+o"}));
    std::string picture;
    ASSERT_TRUE(WaitFor([&] {
        const std::string list =
            RunProgram({"xdotool", "search", "--onlyvisible", "--class", "Brevaned"}).second;
        std::size_t start = 0;
        for (std::size_t end; (end = list.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const std::string window = list.substr(start, end - start);
            if (window != main && ViewableRect(window).size() == QSize(160, 160)) {
                picture = window;
                return true;
            }
        }
        return false;
    })) << Log();
    EXPECT_EQ(PropertyNumbers(picture, "WM_TRANSIENT_FOR"),
              std::vector<unsigned long>{std::stoul(main)});
    const auto centred = [&] {
        const QRect shown = ViewableRect(picture);
        const QRect frame = FrameRect(main);
        return !shown.isEmpty() && !frame.isEmpty() &&
               shown.topLeft() == CentredOn(frame, shown.size());
    };
    const auto report = [&] {
        const QRect shown = ViewableRect(picture);
        const QRect frame = FrameRect(main);
        return "picture at " + std::to_string(shown.x()) + "," + std::to_string(shown.y()) +
               ", frame " + std::to_string(frame.x()) + "," + std::to_string(frame.y()) + " " +
               std::to_string(frame.width()) + "x" + std::to_string(frame.height());
    };
    EXPECT_TRUE(WaitFor(centred)) << report();
    EXPECT_TRUE(WaitFor([&] { return InFront(TopLevelOf(picture), TopLevelOf(main)); }));

    // A click on the main window's status bar makes it the active window;
    // the picture stays in front of it.
    const QRect client = ViewableRect(main);
    ASSERT_TRUE(Click(main, QPoint(60, client.height() - 8)));
    ASSERT_TRUE(WaitFor([&] {
        return RunProgram({"xdotool", "getactivewindow"}).second == main + "\n";
    }));
    EXPECT_TRUE(InFront(TopLevelOf(picture), TopLevelOf(main)))
        << "the click on the main window hid the picture behind it";
    EXPECT_TRUE(centred()) << report();
    SaveScreen("desktop-off-line-picture.png");

    // Moved, the main window takes the picture along.
    const QRect before = FrameRect(main);
    ASSERT_EQ(RunProgram({"xdotool", "windowmove", main, "300", "150"}).first, 0);
    ASSERT_TRUE(WaitFor([&] { return FrameRect(main).topLeft() != before.topLeft(); }));
    EXPECT_TRUE(WaitFor(centred)) << report();
    EXPECT_TRUE(InFront(TopLevelOf(picture), TopLevelOf(main)));
    SaveScreen("desktop-off-line-picture-moved.png");

    // Minimised, the main window goes to the tray and the picture with it.
    ASSERT_EQ(RunProgram({"xdotool", "windowminimize", main}).first, 0);
    EXPECT_TRUE(WaitFor([&] { return ViewableRect(main).isEmpty(); })) << Log();
    EXPECT_TRUE(WaitFor([&] { return ViewableRect(picture).isEmpty(); }))
        << "the picture stayed at " << report();

    EXPECT_EQ(program->Stop(SIGTERM), 0) << Log();
    manager.Stop(SIGTERM);
}
