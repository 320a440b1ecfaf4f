// Enter in the program's dialogs under a real window manager (openbox), by
// real keys: it presses the focused push button, and the dialog's default
// button wherever else the focus is.
#include <gtest/gtest.h>
#include <signal.h>

#include <QPoint>
#include <QRect>
#include <memory>
#include <string>
#include <vector>

#include "DesktopHarness.h"
#include "store/Groups.h"
#include "store/ServerConfig.h"

using namespace desktop;

namespace {

class EnterKeyDesktop : public Desktop {
protected:
    void SetUp() override {
        Desktop::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (const std::string tool = FirstMissing({"openbox", "xprop", "xwininfo"}); !tool.empty())
            GTEST_SKIP() << tool << " is not installed (scripts/packages.txt lists it)";
        manager = std::make_unique<Child>(std::vector<std::string>{"openbox", "--sm-disable"},
                                          Environment(), log);
        ASSERT_TRUE(manager->Started());
        ASSERT_TRUE(WaitFor([] {
            return !PropertyNumbers("", "_NET_SUPPORTING_WM_CHECK").empty();
        })) << Log();
    }
    void TearDown() override {
        program.reset();
        if (manager)
            manager->Stop(SIGTERM);
        Desktop::TearDown();
    }
    // The program started, its main window shown and framed by openbox.
    std::string StartMain() {
        StartProgram();
        const std::string main = WaitForWindow("^Brevaned FTP Server");
        if (!main.empty())
            WaitFor([&] { return !FrameRect(main).isEmpty(); });
        return main;
    }
    std::unique_ptr<Child> manager;
};

} // namespace

// The group list (Ctrl+G) with a group in it: Enter on the list closes the
// dialog through OK, and opens no group editor (both are "Group 설정", a
// title the test's C locale matches by its first word).
TEST_F(EnterKeyDesktop, GroupListEnterOnTheListPressesOk) {
    ASSERT_TRUE(SavePortOnly());
    {
        bv::CGroupManager groups;
        auto staff = std::make_unique<bv::CGroup>();
        staff->GroupName = "staff";
        staff->HomePath = scratch.path();
        groups.AddGroup(std::move(staff));
        ASSERT_TRUE(groups.Save2File(dataDir));
    }
    const std::string main = StartMain();
    ASSERT_FALSE(main.empty()) << Log();
    ASSERT_TRUE(Keys(main, {"ctrl+g"}));
    const std::string list = WaitForWindow("^Group ");
    ASSERT_FALSE(list.empty()) << Log();
    ASSERT_TRUE(WaitForStill(list));
    SaveScreen("desktop-enter-group-list.png");
    ASSERT_TRUE(Keys(list, {"Return"}));
    EXPECT_TRUE(WaitFor([&] { return WaitForWindow("^Group ", kPollStep).empty(); }))
        << "Enter opened a group editor instead of pressing OK";
    SaveScreen("desktop-enter-group-list-after.png");
    EXPECT_EQ(program->Stop(SIGTERM), 0) << Log();
}

// The trace route dialog: Enter in the address starts a trace; once it is
// done, Enter again starts the next one (the focus went to the start button)
// instead of clearing the list; while a trace runs the focused stop button
// is the one Enter presses.
TEST_F(EnterKeyDesktop, TraceRouteEnterStartsAgainAndNeverClears) {
    ASSERT_TRUE(SavePortOnly());
    const std::string main = StartMain();
    ASSERT_FALSE(main.empty()) << Log();
    const int windows = VisibleWindows();
    ASSERT_TRUE(Keys(main, {"alt+a"}));
    ASSERT_TRUE(WaitForMenu(main, windows));
    ASSERT_TRUE(Keys(main, {"Down"}));
    ASSERT_TRUE(WaitForStill(main, kMenuBand));
    const std::string before = ProgramWindows();
    ASSERT_TRUE(Keys(main, {"Return"}));
    const std::string trace = WaitForNewWindow(before);
    ASSERT_FALSE(trace.empty()) << Log();
    ASSERT_TRUE(WaitForStill(trace));
    ASSERT_TRUE(Type(trace, "127.0.0.1"));
    ASSERT_TRUE(Keys(trace, {"Return"}));
    // The list's first line ("Tracing: ...") drawn at its top left.
    const QPoint firstLine(30, 86);
    ASSERT_TRUE(WaitFor([&] { return DrawnAt(trace, firstLine); })) << Log();
    ASSERT_TRUE(WaitForStill(trace));
    SaveScreen("desktop-enter-trace-done.png");
    ASSERT_TRUE(Keys(trace, {"Return"}));
    ASSERT_TRUE(WaitForStill(trace));
    SaveScreen("desktop-enter-trace-again.png");
    EXPECT_TRUE(DrawnAt(trace, firstLine)) << "Enter cleared the list";
    ASSERT_TRUE(Keys(trace, {"Escape"}));
    EXPECT_TRUE(WaitFor([&] { return !Visible(trace); }));
    EXPECT_EQ(program->Stop(SIGTERM), 0) << Log();
}
