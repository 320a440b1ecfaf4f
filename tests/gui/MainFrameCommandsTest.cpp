// The main window with a real engine on loopback: its command table, window
// registry, status bar, idle sweep, tray tip, about box and saving on command.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRawFont>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "AppTestSupport.h"
#include "FileBytes.h"
#include "engine/EngineServices.h"
#include "engine/FtpEngine.h"
#include "guibase/EditorHooks.h"
#include "guibase/GuiEvents.h"
#include "guibase/HelpContext.h"
#include "guibase/HelpContexts.h"
#include "guibase/HelpWindow.h"
#include "platform/LocalAddresses.h"
#include "resources/StringTable.h"
#include "resources/module/ResourceModule.h"
#include "shell/AboutDlg.h"
#include "shell/BVSApp.h"
#include "shell/CommandIds.h"
#include "shell/OffLineWnd.h"
#include "shell/WindowTabs.h"
#include "store/Groups.h"
#include "store/PasswordHash.h"
#include "store/SecureEvents.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "store/Users.h"
#include "toolkit/DockingDialogBar.h"
#include "toolkit/OwnerDrawnMenu.h"
#include "toolkit/ProgramLook.h"
#include "toolkit/RollingText.h"
#include "toolkit/RoundButton.h"
#include "toolkit/SoundFileDialog.h"

using namespace bv;

namespace {

// Each test gets a fresh application on a private home folder, with messages going to a scripted
// prompter and opened links to a recording opener. The Configure hook lets a derived fixture
// change the server config before start.
class MainFrameCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The prompter and the shared settings are reset before StartApp, so the application
        // starts from defaults and any message it shows at start is recorded rather than shown.
        SetPrompter(&prompter);
        ResetSharedSettings();
        std::filesystem::create_directories(home.DataDir());
        CServerConfig config;
        // Port 0 makes the listener bind a port the system picks, so the tests read the real port
        // back through Port() rather than from the config.
        config.Port = 0;
        config.Log.PathName = home.Dir().file("logs");
        // The hook runs before StartApp, so a subclass's change, such as the idle time-out or the
        // home address, is already in the config when the engine starts.
        Configure(config);
        app = StartApp(home, config, "brevaned-frame");
        ASSERT_TRUE(app);
        frame = app->MainFrame();
        // Links the frame hands to the desktop are collected in opener.opened, which the help test
        // counts.
        frame->SetOpener(&opener);
        // Let the start-up windows open.
        ASSERT_TRUE(ProcessPostedEvents());
    }
    // The app is stopped first. The editor hooks are then emptied, because tests fill them with
    // lambdas that capture locals by reference, and those references dangle once the test body
    // returns.
    void TearDown() override {
        StopApp(app);
        EditorHooks() = CEditorHooks{};
        SetPrompter(nullptr);
    }
    // The default leaves the config as it is; IdleFrame and BoundFrame override it.
    virtual void Configure(CServerConfig&) {}

    tk::CommandRegistry& Commands() { return frame->Commands(); }
    // Reads the command's state as the registry computes it, without touching the action.
    bool Enabled(int id) { return Commands().QueryState(id).enabled; }
    bool Checked(int id) {
        // Runs the update first, so the action's check mark reflects the current state before it
        // is read.
        Commands().UpdateCommand(id);
        return Commands().Action(id)->isChecked();
    }
    // The port the engine is actually listening on; needed because the config asks for port 0.
    int Port() { return app->Engine()->Listener().ListeningPort(); }
    // One entry per open window, as WindowRegistryKeepsOneTabPerWindow checks.
    int Tabs() { return frame->WindowTabs()->count(); }

    // Private folders for data and logs; DataDir() is created in SetUp before the app starts.
    PrivateHome home;
    // Records each message text in asked, in order, so tests can count and read them.
    ScriptedPrompter prompter;
    // Records the targets in opened instead of launching anything.
    RecordingOpener opener;
    // Owns the application; TearDown stops it through StopApp.
    std::unique_ptr<CBVSApp> app;
    // Points into app; it is valid from SetUp until StopApp.
    CBVSMainFrame* frame = nullptr;
};

} // namespace

// Every command of the menus, toolbar, tray and keys reaches a handler; the
// ones that act on something that is not there are disabled.
TEST_F(MainFrameCommands, EveryCommandHasItsHandler) {
    // These ids must report enabled once one fixed window is open. The group-log and plug-in
    // ranges appear by their first and last ids.
    const int handled[] = {cmd::kAbout,
                           cmd::kServerSettings,
                           cmd::kGroups,
                           cmd::kAccounts,
                           cmd::kNewWindow,
                           cmd::ID_SAVE_SETTINGS,
                           cmd::kOnLine,
                           cmd::kServerLog,
                           cmd::kBlackList,
                           cmd::kTransferMonitor,
                           cmd::kConnectionBoard,
                           cmd::kAlertSettings,
                           cmd::ID_SERVER_EXIT,
                           cmd::ID_HIDE_TO_TRAY,
                           cmd::kShowWindow,
                           cmd::kInfoPane,
                           cmd::kEventLog,
                           cmd::kAlertDropDown,
                           cmd::kWindowTabs,
                           cmd::kSetupDropDown,
                           cmd::kWizardDropDown,
                           cmd::kAddUserWizard,
                           cmd::kSetupWizard,
                           cmd::kAddGroupWizard,
                           cmd::kTraceRoute,
                           cmd::kOnlineSupport,
                           cmd::kProgramUpdate,
                           cmd::kStartServerLog,
                           cmd::kStartTransferMonitor,
                           cmd::kStartBlackList,
                           cmd::kStartInfoConnections,
                           cmd::kStartConnectionBoard,
                           cmd::kStartEventLog,
                           cmd::kSounds,
                           cmd::kPopups,
                           cmd::kLogoLink,
                           cmd::kHelpIndex,
                           cmd::kHelp,
                           cmd::kHelpUsing,
                           cmd::kHelpDefault,
                           cmd::kToolBar,
                           cmd::kStatusBar,
                           cmd::kCascade,
                           cmd::kTileHorizontal,
                           cmd::kTileVertical,
                           cmd::kArrangeIcons,
                           cmd::kGroupLogFirst,
                           cmd::kGroupLogLast,
                           cmd::ID_PLUGIN_FIRST,
                           cmd::ID_PLUGIN_LAST};
    // A fixed window is opened first, so the list is checked with at least one child window
    // present.
    frame->OpenFixedWindow(EWindowKind::ServerLog);
    // The id is streamed into the message so a failure names the command.
    for (int id : handled)
        EXPECT_TRUE(Enabled(id)) << id;
    // Without a session window the session commands have nothing to act on,
    // the plug-in placeholder stays gray, and the next-pane key has no split
    // window to move in.
    for (int id : {cmd::kDisconnect, cmd::kDisconnectBlackList, cmd::kPluginNone, cmd::kPrint,
                   cmd::kNextPane})
        EXPECT_FALSE(Enabled(id)) << id;

    // The keys of the accelerator table and F1.
    const std::pair<int, const char*> keys[] = {{cmd::kAccounts, "Ctrl+A"},
                                                {cmd::kDisconnectBlackList, "Ctrl+B"},
                                                {cmd::kGroups, "Ctrl+G"},
                                                {cmd::kServerSettings, "Ctrl+I"},
                                                {cmd::kDisconnect, "Ctrl+K"},
                                                {cmd::kServerLog, "Ctrl+L"},
                                                {cmd::kNewWindow, "Ctrl+N"},
                                                {cmd::kOnLine, "Ctrl+O"},
                                                {cmd::ID_SAVE_SETTINGS, "Ctrl+S"},
                                                {cmd::ID_HIDE_TO_TRAY, "Ctrl+T"},
                                                {cmd::kNextPane, "F6"},
                                                {cmd::kHelp, "F1"}};
    // Each shortcut is compared with a QKeySequence parsed from portable text, so the check does
    // not depend on the platform's key names.
    for (auto [id, key] : keys)
        EXPECT_EQ(Commands().Action(id)->shortcut(), QKeySequence(QString::fromLatin1(key))) << id;
}

// Toggling kOnLine starts and stops the listener. The check mark, the state the status bar reads,
// and the off-line indicator all follow it; a live session keeps the state online even with
// listening off.
TEST_F(MainFrameCommands, OnLineFollowsTheListenerAndTheStatusBarFollowsIt) {
    EXPECT_TRUE(app->EngineHost().IsListening());
    EXPECT_TRUE(Checked(cmd::kOnLine));
    // The state is recomputed from the engine here; with no session and the listener up it is
    // idle.
    frame->RefreshStatus();
    EXPECT_EQ(frame->ServerState(), kStateIdle);

    ASSERT_TRUE(Commands().Dispatch(cmd::kOnLine));
    EXPECT_FALSE(app->EngineHost().IsListening());
    EXPECT_FALSE(Checked(cmd::kOnLine));
    EXPECT_EQ(frame->ServerState(), kStateOffLine);
    // The indicator is shown through the event loop, so the test waits for it instead of reading
    // it right after the dispatch.
    EXPECT_TRUE(ProcessUntil([&] { return app->OffLineWnd()->isVisible(); }));
    // The indicator shows the off-line picture, one pixel inside its edge.
    {
        COffLineWnd* offLine = app->OffLineWnd();
        // The window should be the resource picture plus a one-pixel border on each side: a 100 x
        // 50 picture gives a 102 x 52 window.
        const QImage picture = res::ResourceModule::Bitmap(COffLineWnd::kPictureBitmap).toImage();
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(offLine->size(), picture.size() + QSize(2, 2));
        const QImage shown = offLine->grab().toImage();
        // Down the middle column: the picture's background and its mark.
        int marked = 0;
        // Samples the middle column over the central half of the picture. Each shown pixel is read
        // one pixel down and right, because the picture is drawn one pixel inside the window's
        // edge.
        for (int y = picture.height() / 4; y < picture.height() * 3 / 4; ++y) {
            const QPoint at(picture.width() / 2, y);
            const QColor colour = picture.pixelColor(at);
            // Counts pixels with strong red and weak green. At least one is required, so the
            // sampled column is not just the background.
            marked += colour.red() > 150 && colour.green() < 100;
            ASSERT_EQ(shown.pixelColor(at + QPoint(1, 1)), colour) << y;
        }
        EXPECT_GT(marked, 0);
        // The round edge: an ellipse from (1, 1) to two pixels past the
        // right and bottom edges, so those edges stay open at their middle.
        const QRegion edge = offLine->mask();
        // Points against the mask: the corner (0, 0) and the left edge's middle lie outside the
        // ellipse, which starts at x = 1. The right and bottom edges lie inside near their
        // middles, because the ellipse reaches two pixels past them. The bottom-right corner is
        // outside.
        const QPoint middle(offLine->width() / 2, offLine->height() / 2);
        EXPECT_FALSE(edge.contains(QPoint(0, 0)));
        EXPECT_FALSE(edge.contains(QPoint(0, middle.y())));
        EXPECT_TRUE(edge.contains(QPoint(2, middle.y() + 1)));
        EXPECT_TRUE(edge.contains(QPoint(offLine->width() - 1, middle.y() + 1)));
        EXPECT_TRUE(edge.contains(QPoint(middle.x() + 1, offLine->height() - 1)));
        EXPECT_FALSE(edge.contains(QPoint(offLine->width() - 1, offLine->height() - 1)));
        SaveShot(offLine, "off-line-window.png");
        // As the desktop shows it: what the shape cuts away shows the main
        // window's grey behind it.
        QImage cut = offLine->grab().toImage();
        // Fills what the mask cuts away with grey, so the saved image shows the shape as it looks
        // over the main window.
        QPainter painter(&cut);
        painter.setClipRegion(QRegion(cut.rect()).subtracted(edge));
        painter.fillRect(cut.rect(), QColor(160, 160, 160));
        painter.end();
        EXPECT_TRUE(cut.save(QStringLiteral(BV_ARTIFACT_DIR "/off-line-window-shape.png")));

        // Its centre lies on the centre of the main window's rectangle, whose
        // right and bottom edges lie just past its last pixels, and follows
        // the main window's moves and sizes.
        auto centred = [&] {
            const QRect main = frame->frameGeometry();
            // right and bottom are one past the last pixel, so the centre is (left + right) / 2.
            // For example, left 100 and width 801 give right 901 and centre 500; a 102-wide
            // indicator then sits at x 449.
            const int right = main.left() + main.width();
            const int bottom = main.top() + main.height();
            return offLine->pos() == QPoint((main.left() + right) / 2 - offLine->width() / 2,
                                            (main.top() + bottom) / 2 - offLine->height() / 2);
        };
        EXPECT_TRUE(ProcessUntil(centred)) << offLine->x() << "," << offLine->y();
        // Resizing and moving the main window must re-centre the indicator. Both happen through
        // events, hence the second ProcessUntil.
        frame->resize(800, 600);
        frame->move(frame->pos() + QPoint(37, 21));
        EXPECT_TRUE(ProcessUntil(centred)) << offLine->x() << "," << offLine->y();

        // The main window's own window: minimised or hidden, the main window
        // takes the picture along; shown again, it is back over its middle.
        EXPECT_EQ(offLine->parentWidget(), frame);
        EXPECT_TRUE(offLine->isWindow());
        frame->showMinimized();
        EXPECT_TRUE(ProcessUntil([&] { return !offLine->isVisible(); }));
        frame->showNormal();
        EXPECT_TRUE(ProcessUntil([&] { return offLine->isVisible() && centred(); }));
        frame->hide();
        EXPECT_TRUE(ProcessUntil([&] { return !offLine->isVisible(); }));
        frame->show();
        EXPECT_TRUE(ProcessUntil([&] { return offLine->isVisible() && centred(); }));
    }

    // The second dispatch restores listening, and the indicator must go away again.
    ASSERT_TRUE(Commands().Dispatch(cmd::kOnLine));
    EXPECT_TRUE(app->EngineHost().IsListening());
    EXPECT_TRUE(Checked(cmd::kOnLine));
    EXPECT_EQ(frame->ServerState(), kStateIdle);
    EXPECT_TRUE(ProcessUntil([&] { return !app->OffLineWnd()->isVisible(); }));

    // A session online: the notice moves the state to 1; its end back to 0.
    {
        // The 220 greeting proves the engine has accepted the session before the test waits for
        // the frame to see it.
        LineClient client(Port());
        ASSERT_EQ(client.ReadLine().substr(0, 3), "220");
        EXPECT_TRUE(ProcessUntil([&] { return frame->ServerState() == kStateOnline; }));
        // TrayTip appends " - " and the count to the plain tip text when online, so one session
        // gives the text followed by " - 1".
        EXPECT_EQ(frame->TrayTip(frame->ServerState(), 1),
                  frame->TrayTipText() + QStringLiteral(" - 1"));
        // Listening off with the session still online: the icon stays
        // online, the indicator says no new connection is taken.
        ASSERT_TRUE(Commands().Dispatch(cmd::kOnLine));
        EXPECT_FALSE(app->EngineHost().IsListening());
        EXPECT_TRUE(ProcessUntil([&] { return app->OffLineWnd()->isVisible(); }));
        // With listening off but a session still on line, the state stays online; the indicator
        // alone shows that no new connection is taken.
        EXPECT_EQ(frame->ServerState(), kStateOnline);
        // Listening is switched back on before the session ends, so the closing checks start from
        // a listening server.
        ASSERT_TRUE(Commands().Dispatch(cmd::kOnLine));
        EXPECT_TRUE(ProcessUntil([&] { return !app->OffLineWnd()->isVisible(); }));
        // Reading the reply to QUIT makes sure the server has handled it before the test waits for
        // the count to drop.
        client.Send("QUIT");
        client.ReadLine();
    }
    EXPECT_TRUE(ProcessUntil([&] {
        // The status is refreshed on each poll, so the wait does not depend on a notice arriving
        // to update it.
        frame->RefreshStatus();
        return app->EngineHost().OnlineCount() == 0 && frame->ServerState() == kStateIdle;
    }));
    // The idle tip carries no count suffix at all, while BoundFrame's test shows that the off-line
    // state with 0 sessions does add " - 0".
    EXPECT_EQ(frame->TrayTip(kStateIdle, 0), frame->TrayTipText());
}

// The tray's right click opens the tray menu to the cursor's left, its
// right edge at the cursor.
TEST_F(MainFrameCommands, TrayMenuOpensRightAlignedAtTheCursor) {
    const QPoint cursor(600, 80);
    // The menu is placed so its right edge sits at the cursor: a 180-pixel-wide menu at cursor x
    // 600 starts at x 420, with its top at the cursor's y.
    frame->ShowTrayMenu(cursor);
    QMenu* tray = frame->TrayMenu();
    ASSERT_TRUE(ProcessUntil([&] { return tray->isVisible(); }));
    EXPECT_EQ(tray->x() + tray->width(), cursor.x());
    EXPECT_EQ(tray->y(), cursor.y());
    // Hidden so the open menu does not hold on into later tests.
    tray->hide();
}

// A bar opens at its dialog's size with the splitter edge and border
// added, and keeps the thickness its splitter edge was dragged to when
// either bar is shown or hidden again.
TEST_F(MainFrameCommands, BarsKeepTheThicknessTheSplitterEdgeGaveThem) {
    // A frame large enough for both docked bars and the drags below.
    frame->resize(900, 700);
    ASSERT_TRUE(ProcessUntil([&] { return frame->isVisible() && frame->InfoBar()->isVisible(); }));
    auto* info = static_cast<tk::CDialogHostBar*>(frame->InfoBar());
    auto* events = static_cast<tk::CDialogHostBar*>(frame->EventBar());
    // The opened width is the hosted dialog's floating width plus 9 for the splitter edge and
    // border: a 200-wide dialog opens a 209-wide bar. The event bar is measured the same way in
    // height.
    const int opened = info->CalcFixedLayout(false, false).width();
    EXPECT_EQ(info->width(), opened);
    EXPECT_EQ(opened, info->FloatingSize().width() + 9);
    // The event bar may start hidden. It is shown to measure its opening height, then hidden again
    // at the end of this block, so the first drag moves the info bar alone.
    if (!events->isVisible())
        Commands().Dispatch(cmd::kEventLog);
    ASSERT_TRUE(ProcessUntil([&] { return events->isVisible(); }));
    const int eventsOpened = events->CalcFixedLayout(false, true).height();
    EXPECT_EQ(events->height(), eventsOpened);
    EXPECT_EQ(eventsOpened, events->FloatingSize().height() + 9);
    Commands().Dispatch(cmd::kEventLog);

    // The frame's edge beside a bar dragged by the mouse.
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button,
                    Qt::MouseButtons buttons) {
        // Events go to the frame itself, because the splitter edge belongs to the frame and not to
        // the bar; the global position is mapped from the frame's own coordinates.
        QMouseEvent e(type, QPointF(at), frame->mapToGlobal(QPointF(at)), button, buttons, {});
        QApplication::sendEvent(frame, &e);
    };
    auto drag = [&](QPoint from, QPoint by) {
        // Press, four moves in quarter steps (for (60, 0): +15, +30, +45, +60), a pass of the loop
        // to apply the move, then release.
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int step = 1; step <= 4; ++step)
            send(QEvent::MouseMove, from + by * step / 4, Qt::NoButton, Qt::LeftButton);
        // The frame applies a separator's move at its next turn of the loop.
        QApplication::processEvents();
        send(QEvent::MouseButtonRelease, from + by, Qt::LeftButton, Qt::NoButton);
        QApplication::processEvents();
    };
    const QRect infoAt = info->geometry();
    // Two pixels right of the info bar's right edge, on its middle row, is the frame's splitter
    // edge; dragging it 60 to the right must widen the bar by exactly 60.
    drag(QPoint(infoAt.right() + 2, infoAt.center().y()), QPoint(60, 0));
    const int dragged = info->width();
    ASSERT_EQ(dragged, opened + 60);

    struct Step {
        const char* name;
        int command;
    };
    // The event bar is shown, then the info bar is hidden and shown again. Each time the info bar
    // is visible it must keep the dragged width, not fall back to its opened width.
    const Step steps[] = {{"event bar shown", cmd::kEventLog},
                          {"info bar hidden", cmd::kInfoPane},
                          {"info bar shown", cmd::kInfoPane}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        Commands().Dispatch(step.command);
        QApplication::processEvents();
        if (info->isVisible()) {
            EXPECT_EQ(info->width(), dragged);
        }
    }

    // The event bar's edge, dragged 40 pixels up, stays after hiding it and
    // showing it again.
    ASSERT_TRUE(events->isVisible());
    const QRect eventsAt = events->geometry();
    // Two pixels above the event bar's top is its edge; dragging it 40 up makes the bar 40 taller.
    drag(QPoint(eventsAt.center().x(), eventsAt.top() - 2), QPoint(0, -40));
    const int draggedEvents = events->height();
    ASSERT_EQ(draggedEvents, eventsOpened + 40);
    // Hide and show again; both bars must keep their dragged sizes.
    Commands().Dispatch(cmd::kEventLog);
    Commands().Dispatch(cmd::kEventLog);
    QApplication::processEvents();
    EXPECT_EQ(events->height(), draggedEvents);
    EXPECT_EQ(info->width(), dragged);
}

// Bar commands toggle visibility and their check mark together; option-bit commands toggle a
// start-up flag or an alert event bit, and check marks follow those bits.
TEST_F(MainFrameCommands, BarsAndOptionBitsToggleAndShowTheirCheck) {
    const std::pair<int, QWidget*> bars[] = {{cmd::kInfoPane, frame->InfoBar()},
                                             {cmd::kEventLog, frame->EventBar()},
                                             {cmd::kWindowTabs, frame->WindowTabBar()},
                                             {cmd::kToolBar, frame->ToolBar()},
                                             {cmd::kStatusBar, frame->statusBar()}};
    for (auto [id, bar] : bars) {
        // isVisibleTo(frame) asks about the bar within the frame, whatever the frame itself shows.
        bool before = bar->isVisibleTo(frame);
        EXPECT_EQ(Checked(id), before) << id;
        Commands().Dispatch(id);
        EXPECT_EQ(bar->isVisibleTo(frame), !before) << id;
        EXPECT_EQ(Checked(id), !before) << id;
        // The toolbar's alert drop-down button is never shown pressed.
        EXPECT_FALSE(Checked(cmd::kAlertDropDown)) << id;
        // The second dispatch restores the bar, so each bar is tested from the same starting
        // layout.
        Commands().Dispatch(id);
        EXPECT_EQ(bar->isVisibleTo(frame), before) << id;
    }

    // Each command flips one server start-up flag. IsServerFlag is compared with 1, so only that
    // value counts as set.
    const std::pair<int, DWORD> bits[] = {{cmd::kStartServerLog, SF_OPEN_SERVER_LOG},
                                          {cmd::kStartTransferMonitor, SF_OPEN_TRANSFER_STATUS},
                                          {cmd::kStartBlackList, SF_OPEN_BLACKLIST},
                                          {cmd::kStartInfoConnections, SF_INFO_BAR_CONNECTIONS},
                                          {cmd::kStartConnectionBoard, SF_OPEN_CONNECTION_BOARD},
                                          {cmd::kStartEventLog, SF_OPEN_EVENT_LOG}};
    // The tab count is taken before the toggles to prove that none of them opens a window now.
    int windows = Tabs();
    for (auto [id, bit] : bits) {
        bool before = CurrentSettings()->Server.IsServerFlag(bit) == 1;
        EXPECT_EQ(Checked(id), before) << id;
        Commands().Dispatch(id);
        EXPECT_EQ(CurrentSettings()->Server.IsServerFlag(bit) == 1, !before) << id;
        EXPECT_EQ(Checked(id), !before) << id;
    }
    // They choose what opens at the next start, not now.
    EXPECT_EQ(Tabs(), windows);

    // Sounds and pop-ups flip their bits in g_SecureManager's selected custom events, and the
    // check marks follow.
    for (auto [id, bit] :
         {std::pair<int, DWORD>{cmd::kSounds, SCE_SOUND}, {cmd::kPopups, SCE_POPUP}}) {
        bool before = g_SecureManager.IsSelCustomEvent(bit);
        Commands().Dispatch(id);
        EXPECT_EQ(g_SecureManager.IsSelCustomEvent(bit), !before);
        EXPECT_EQ(Checked(id), !before);
    }
}

TEST_F(MainFrameCommands, DockedDialogControlsTakeTheFramesCommandState) {
    // A control of a docked dialog that carries a command id follows the
    // frame's command-update pass: checked with the command, disabled when
    // the command has no handler.
    auto* online = new QPushButton(static_cast<tk::CDialogHostBar*>(frame->InfoBar())->Dialog());
    online->setCheckable(true);
    online->setProperty(tk::CDialogHostBar::kCommandProperty, cmd::kOnLine);
    auto* orphan = new QPushButton(static_cast<tk::CDialogHostBar*>(frame->EventBar())->Dialog());
    // This id has no handler in the frame, so the update pass disables the button.
    orphan->setProperty(tk::CDialogHostBar::kCommandProperty, 0xE7FF);
    const bool listening = Checked(cmd::kOnLine);
    // Toggling a bar off and on runs the frame's command-update pass over docked dialogs, and
    // leaves the bar as it was.
    Commands().Dispatch(cmd::kInfoPane);
    Commands().Dispatch(cmd::kInfoPane);
    EXPECT_EQ(online->isChecked(), listening);
    EXPECT_TRUE(online->isEnabled());
    EXPECT_FALSE(orphan->isEnabled());
    // Listening is flipped, the pass is run again through the event bar, and the docked button
    // must now show the new state.
    Commands().Dispatch(cmd::kOnLine);
    EXPECT_NE(Checked(cmd::kOnLine), listening);
    Commands().Dispatch(cmd::kEventLog);
    Commands().Dispatch(cmd::kEventLog);
    EXPECT_EQ(online->isChecked(), !listening);
    // Restores the listening state the test started with. Deleting the buttons removes them from
    // their dialogs before the app is stopped.
    Commands().Dispatch(cmd::kOnLine);
    delete online;
    delete orphan;
}

// With its hook empty, each editor command still counts as handled but only shows one message and
// changes nothing. Filled hooks edit copies, and only an accepted copy reaches the live settings
// and the file.
TEST_F(MainFrameCommands, EditorsWorkOnCopiesAndUnbuiltOnesSaySo) {
    // The trace route is the program's own dialog.
    EXPECT_TRUE(EditorHooks().TraceRoute);
    // No editor is filled in: each command says so and changes nothing.
    for (int id : {cmd::kServerSettings, cmd::kGroups, cmd::kAccounts, cmd::kAlertSettings,
                   cmd::kSetupWizard, cmd::kAddGroupWizard, cmd::kAddUserWizard,
                   cmd::kSetupDropDown, cmd::kWizardDropDown}) {
        prompter.asked.clear();
        ASSERT_TRUE(Commands().Dispatch(id)) << id;
        ASSERT_EQ(prompter.asked.size(), 1u) << id;
        // The message must contain this marker text; the full message is printed on failure.
        EXPECT_NE(prompter.asked[0].find("아직"), std::string::npos) << prompter.asked[0];
    }

    // The file's bytes before the edits, compared after cancel (same) and after OK (changed).
    std::string serverConf = home.DataDir() + "/Server.conf";
    std::string before = ReadBytes(serverConf);
    int seenHelp = -1;
    // Records the help context while the editor runs and changes the copy, then cancels.
    // Afterwards the context must be back to none and both the live value and the file unchanged.
    EditorHooks().ServerSetup = [&](QWidget*, CServerConfig& copy, bool) {
        seenHelp = HelpContext();
        copy.MaxConnectUser = 77;
        return false; // Cancel
    };
    EXPECT_FALSE(app->Editors().OnServerSetup());
    EXPECT_EQ(seenHelp, help::kServerSettings);
    EXPECT_EQ(HelpContext(), help::kNone);
    EXPECT_EQ(CurrentSettings()->Server.MaxConnectUser, 0);
    EXPECT_EQ(ReadBytes(serverConf), before);

    // Accepting copies the edited value into the live settings and writes Server.conf.
    EditorHooks().ServerSetup = [](QWidget*, CServerConfig& copy, bool) {
        copy.MaxConnectUser = 77;
        return true;
    };
    EXPECT_TRUE(app->Editors().OnServerSetup());
    EXPECT_EQ(CurrentSettings()->Server.MaxConnectUser, 77);
    EXPECT_NE(ReadBytes(serverConf), before);

    // The accounts editor also hands back its groups.
    EditorHooks().UserSetup = [](QWidget*, CUserManager&, CGroupManager& groups,
                                 const CEditorPreset&) {
        auto group = std::make_unique<CGroup>();
        group->GroupName = "staff";
        groups.AddGroup(std::move(group));
        return true;
    };
    ASSERT_TRUE(Commands().Dispatch(cmd::kAccounts));
    EXPECT_NE(CurrentSettings()->Groups.FindGroup("staff"), nullptr);

    // The monitoring windows open the group editor on one group and page.
    std::vector<CEditorPreset> presets;
    // OpenGroupSetup hands the editor a preset with the group's name and the page. An empty name
    // returns false without calling the hook, so one preset is recorded from two calls.
    EditorHooks().GroupSetup = [&](QWidget*, CGroupManager&, const CEditorPreset& preset) {
        presets.push_back(preset);
        return true;
    };
    EXPECT_TRUE(frame->OpenGroupSetup("staff", 2));
    EXPECT_FALSE(frame->OpenGroupSetup("", 1));
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_TRUE(presets[0].Preset);
    EXPECT_EQ(presets[0].Page, 2);
    EXPECT_EQ(presets[0].Name, "staff");
}

// Every editor's and wizard's OK reaches the windows as exactly one notice
// of its kind (none for the alert settings); Cancel posts none.
TEST_F(MainFrameCommands, EachCommittedEditorPostsOneNotice) {
    // One flag drives every hook, so a single loop can run each case once accepted and once
    // cancelled.
    bool confirm = true;
    EditorHooks().ServerSetup = [&](QWidget*, CServerConfig& copy, bool) {
        copy.MaxConnectUser = 9;
        return confirm;
    };
    EditorHooks().SetupWizard = [&](QWidget*, CServerConfig& copy) {
        copy.MaxConnectUser = 8;
        return confirm;
    };
    EditorHooks().GroupSetup = [&](QWidget*, CGroupManager&, const CEditorPreset&) {
        return confirm;
    };
    EditorHooks().UserSetup = [&](QWidget*, CUserManager&, CGroupManager&, const CEditorPreset&) {
        return confirm;
    };
    EditorHooks().AddGroupWizard = [&](QWidget*, CGroupManager&) { return confirm; };
    EditorHooks().AddUserWizard = [&](QWidget*, CUserManager&) { return confirm; };
    EditorHooks().AlertSetup = [&](QWidget*, CSecureManager&) { return confirm; };

    // notice 0 means no notice is expected; times defaults to 1. The log options and the setup
    // wizard each post two settings notices on OK.
    const struct {
        const char* name;
        std::function<bool()> run;
        DWORD notice; // 0: none
        int times = 1;
    } cases[] = {
        {"server settings", [&] { return app->Editors().OnServerSetup(); },
         NOTIFY_SETTINGS_CHANGED},
        {"log options", [&] { return app->Editors().OnServerSetup(true); }, NOTIFY_SETTINGS_CHANGED,
         2},
        {"setup wizard", [&] { return app->Editors().OnSetupWizard(); }, NOTIFY_SETTINGS_CHANGED,
         2},
        {"groups", [&] { return app->Editors().OnGroupSetup(); }, NOTIFY_ACCOUNTS_CHANGED},
        {"accounts", [&] { return app->Editors().OnUserSetup(); }, NOTIFY_ACCOUNTS_CHANGED},
        {"add-group wizard", [&] { return app->Editors().OnAddGroupWizard(); },
         NOTIFY_ACCOUNTS_CHANGED},
        {"add-user wizard", [&] { return app->Editors().OnAddUserWizard(); },
         NOTIFY_ACCOUNTS_CHANGED},
        {"alert settings", [&] { return app->Editors().OnAlertSetup(); }, 0},
    };
    // Counts, by kind, the notices the frame receives.
    NoticeCounter notices(frame);
    for (const auto& c : cases) {
        confirm = true;
        notices.Clear();
        EXPECT_TRUE(c.run()) << c.name;
        // Notices are posted events, so they are counted only after the posted events are
        // processed.
        ASSERT_TRUE(ProcessPostedEvents());
        // For log options, for example, this expects a total of 2, both of them
        // NOTIFY_SETTINGS_CHANGED; for alert settings it expects 0.
        EXPECT_EQ(notices.Total(), c.notice ? c.times : 0) << c.name;
        if (c.notice) {
            EXPECT_EQ(notices.Count(c.notice), c.times) << c.name;
        }

        confirm = false;
        notices.Clear();
        EXPECT_FALSE(c.run()) << c.name;
        ASSERT_TRUE(ProcessPostedEvents());
        EXPECT_EQ(notices.Total(), 0) << c.name;
    }
    // Every hook is filled, so no command may fall back to the message for an unbuilt editor.
    EXPECT_TRUE(prompter.asked.empty()) << (prompter.asked.empty() ? "" : prompter.asked[0]);

    // The start-up and alert toggles change the live stores in memory only:
    // a new snapshot, no notice.
    notices.Clear();
    // The two toggles change the live stores and publish a new snapshot, but post no notice.
    const bool open = CurrentSettings()->Server.IsServerFlag(SF_OPEN_BLACKLIST) == 1;
    const bool sounds = g_SecureManager.IsSelCustomEvent(SCE_SOUND);
    ASSERT_TRUE(Commands().Dispatch(cmd::kStartBlackList));
    ASSERT_TRUE(Commands().Dispatch(cmd::kSounds));
    ASSERT_TRUE(ProcessPostedEvents());
    EXPECT_NE(CurrentSettings()->Server.IsServerFlag(SF_OPEN_BLACKLIST) == 1, open);
    EXPECT_NE(g_SecureManager.IsSelCustomEvent(SCE_SOUND), sounds);
    EXPECT_EQ(notices.Total(), 0);
}

TEST_F(MainFrameCommands, UpdaterGetsAnArgumentListAndFallsBackToTheCheck) {
    std::vector<QStringList> runs;
    bool starts = true;
    // The launcher is replaced: it records each argument list and returns starts, so the test
    // controls whether the updater starts.
    app->SetLauncher([&](const QString& program, const QStringList& arguments, const QString&) {
        EXPECT_TRUE(program.endsWith(QStringLiteral("/Kestrin")));
        runs.push_back(arguments);
        return starts;
    });
    // The inner block holds the write lock while the proxy fields change; it is released before
    // PublishSettings publishes them.
    auto setProxy = [](bool on, const std::string& ip) {
        {
            auto lock = LockSettingsForWrite();
            g_ServerConfig.SetServerFlag(on ? 1 : 0, SF_HTTP_PROXY);
            g_ServerConfig.HTTPProxy.IP = ip;
            g_ServerConfig.HTTPProxy.Port = 3128;
        }
        PublishSettings();
    };
    // Proxy off gives one argument. Proxy on adds its address and port. Proxy on with an empty
    // address gives the same single argument as off.
    setProxy(false, "10.0.0.1");
    Commands().Dispatch(cmd::kProgramUpdate);
    setProxy(true, "10.0.0.1");
    Commands().Dispatch(cmd::kProgramUpdate);
    setProxy(true, "");
    Commands().Dispatch(cmd::kProgramUpdate);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0], QStringList{QStringLiteral("Brevaned_Enterprise")});
    EXPECT_EQ(runs[1], (QStringList{QStringLiteral("Brevaned_Enterprise"),
                                    QStringLiteral("10.0.0.1"), QStringLiteral("3128")}));
    EXPECT_EQ(runs[2], QStringList{QStringLiteral("Brevaned_Enterprise")});

    // When the launcher fails to start the updater, the command falls back to the update-check
    // hook, which runs once.
    starts = false;
    int checks = 0;
    EditorHooks().ShowUpdateCheck = [&](QWidget*) { ++checks; };
    Commands().Dispatch(cmd::kProgramUpdate);
    EXPECT_EQ(checks, 1);
}

TEST_F(MainFrameCommands, HelpShowsItsPagesItselfAndLinksGoToTheDesktopOpener) {
    // Help pages are looked up under help/ in the program folder: context-N.html for context N, or
    // index.html when there is none.
    frame->SetProgramDir(QString::fromStdString(home.Dir().path()));
    std::filesystem::create_directories(home.Dir().file("help"));
    std::ofstream(home.Dir().file("help/index.html")) << "<html></html>";
    std::ofstream(home.Dir().file("help/context-41.html")) << "<html></html>";
    // Returns the shown page's path, or an empty string when no help window exists.
    auto shown = [] { return HelpWindow() ? HelpWindow()->PagePath().toStdString() : ""; };

    SetHelpContext(41);
    Commands().Dispatch(cmd::kHelp);
    EXPECT_EQ(shown(), home.Dir().file("help/context-41.html"));
    // Context 62 has no page file, so the start page is shown instead.
    SetHelpContext(62); // no page of its own: the start page
    Commands().Dispatch(cmd::kHelp);
    EXPECT_EQ(shown(), home.Dir().file("help/index.html"));
    SetHelpContext(41);
    // The index command shows the start page even though context 41 has a page of its own.
    Commands().Dispatch(cmd::kHelpIndex);
    EXPECT_EQ(shown(), home.Dir().file("help/index.html"));
    SetHelpContext(0);
    // Online support opens string 113 through the desktop opener; the help pages never go there,
    // so exactly one link is recorded.
    Commands().Dispatch(cmd::kOnlineSupport);
    // Only the link went to the desktop.
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], res::LoadString(113));

    // Without help pages F1 does nothing.
    CloseHelpWindow();
    // The window is closed first and the program folder has no help folder, so a null window
    // afterwards proves that F1 opened nothing.
    frame->SetProgramDir(QString::fromStdString(home.Dir().file("nowhere")));
    Commands().Dispatch(cmd::kHelp);
    EXPECT_EQ(HelpWindow(), nullptr);
    EXPECT_EQ(opener.opened.size(), 1u);
}

TEST_F(MainFrameCommands, WindowRegistryKeepsOneTabPerWindow) {
    // The server log opened at start (its option is on by default).
    CBVSDoc* log = frame->Host().FindDocumentByTitle(QString::fromStdString(res::LoadString(108)));
    ASSERT_NE(log, nullptr);
    int tabs = Tabs();
    // Reopening a window that is already open adds no tab; each of the three monitoring commands
    // is sent twice but adds one tab.
    Commands().Dispatch(cmd::kServerLog);
    EXPECT_EQ(Tabs(), tabs);
    for (int id : {cmd::kBlackList, cmd::kTransferMonitor, cmd::kConnectionBoard}) {
        Commands().Dispatch(id);
        Commands().Dispatch(id);
    }
    EXPECT_EQ(Tabs(), tabs + 3);
    // Every fixed window is an MDI child with its own tab.
    EXPECT_EQ(frame->MdiArea()->subWindowList().size(), tabs + 3);

    // Sessions by their key: an MDI child and a top-level frame.
    CBVSView* first = frame->Host().ShowSessionWindow(101);
    CBVSView* second = frame->Host().ShowSessionFrame(102);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(frame->Host().ShowSessionWindow(101), nullptr); // only activated
    EXPECT_EQ(frame->Host().ShowSessionFrame(102), nullptr);
    // Both sessions have tabs, including the one in a top-level frame, whose title is its
    // document's title.
    EXPECT_EQ(Tabs(), tabs + 5);
    EXPECT_EQ(frame->Host().FindSessionWindow(101), &first->Document());
    EXPECT_EQ(frame->Host().FindSessionWindow(102), &second->Document());
    EXPECT_TRUE(second->Document().Frame()->isWindow());
    EXPECT_EQ(second->Document().Frame()->windowTitle(), second->Document().Title());
    EXPECT_EQ(frame->Host().FindSessionWindow(103), nullptr);

    // The session window of the active child enables the session commands.
    frame->ActivateDocument(&first->Document());
    EXPECT_TRUE(Enabled(cmd::kDisconnect));
    EXPECT_FALSE(frame->Menus()->actions().isEmpty());

    // Selecting a tab brings its window to the front.
    frame->WindowTabs()->setCurrentIndex(frame->WindowTabs()->Find(log));
    EXPECT_EQ(frame->ActiveDocument(), log);

    // The session's end closes its window; closing a frame removes its tab.
    QCoreApplication::postEvent(frame, new CSessionWindowEvent(CSessionWindowEvent::Close, 102));
    EXPECT_TRUE(ProcessUntil([&] { return frame->Host().FindSessionWindow(102) == nullptr; }));
    log->Frame()->close();
    EXPECT_TRUE(ProcessUntil([&] { return Tabs() == tabs + 3; }));
    EXPECT_EQ(frame->Host().FindDocumentByTitle(QString::fromStdString(res::LoadString(108))),
              nullptr);

    // New window opens one more tab.
    Commands().Dispatch(cmd::kNewWindow);
    EXPECT_EQ(Tabs(), tabs + 4);

    // What remains are MDI children, so closing them all leaves no tab.
    frame->MdiArea()->closeAllSubWindows();
    EXPECT_TRUE(ProcessUntil([&] { return Tabs() == 0; }));
}

TEST_F(MainFrameCommands, GroupLogSubmenuListsEachOnlineGroupOnce) {
    {
        // The group and a user in it are added under the write lock. The group points to a 32 x 32
        // green picture saved in the home folder.
        auto lock = LockSettingsForWrite();
        auto group = std::make_unique<CGroup>();
        group->GroupName = "staff";
        // The group's own picture, as its editor picks it.
        QImage picture(32, 32, QImage::Format_ARGB32);
        picture.fill(QColor(0, 160, 0));
        group->ICLFileName = home.Dir().file("staff.png");
        group->ICLIndex = 0;
        EXPECT_TRUE(picture.save(QString::fromStdString(group->ICLFileName)));
        g_GroupManager.AddGroup(std::move(group));
        auto user = std::make_unique<CUser>();
        user->ID = "ann";
        user->GroupName = "staff";
        user->SetPassword("secret");
        user->HomePath = home.Dir().path();
        g_UserManager.AddUser(std::move(user));
    }
    // Published and rebuilt with nobody on line, so the submenu lists no group.
    PublishSettings();
    frame->RebuildGroupLogMenu();
    EXPECT_TRUE(frame->GroupLogNames().empty());

    // Two sessions log in as the same user of the same group; the submenu must still list that
    // group once.
    LineClient a(Port());
    LineClient b(Port());
    for (LineClient* client : {&a, &b}) {
        ASSERT_EQ(client->ReadLine().substr(0, 3), "220");
        client->Send("USER ann");
        ASSERT_EQ(client->ReadLine().substr(0, 3), "331");
        client->Send("PASS secret");
        ASSERT_EQ(client->ReadLine().substr(0, 3), "230");
    }
    frame->RebuildGroupLogMenu();
    ASSERT_EQ(frame->GroupLogNames(), std::vector<std::string>{"staff"});
    // The item shows the group's picture in its image box.
    QMenu* view = frame->Menus()->actions()[1]->menu();
    ASSERT_NE(view, nullptr);
    QMenu* groups = nullptr;
    for (QAction* action : view->actions())
        if (action->menu() && !action->menu()->actions().isEmpty() &&
            action->menu()->actions()[0]->data().toInt() == cmd::kGroupLogFirst)
            groups = action->menu();
    ASSERT_NE(groups, nullptr);
    ASSERT_EQ(groups->actions().size(), 1);
    // The centre of the 16 x 16 icon must be the picture's green.
    const QImage icon = groups->actions()[0]->icon().pixmap(16, 16).toImage();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixelColor(8, 8), QColor(0, 160, 0));
    groups->popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(groups));
    const QImage shown = groups->grab().toImage();
    SaveShot(groups, "group-log-menu.png");
    const QRect item = groups->actionGeometry(groups->actions()[0]);
    // The middle of the item's image box, half of kBoxSize from the item's left edge, must show
    // the green picture in the drawn menu.
    EXPECT_EQ(shown.pixelColor(item.left() + tk::CCoolMenuManager::kBoxSize.width() / 2,
                               item.center().y()),
              QColor(0, 160, 0));
    groups->close();
    // The first listed group opens its log window, titled with "[G]" before the group's name.
    ASSERT_TRUE(Commands().Dispatch(cmd::kGroupLogFirst));
    EXPECT_NE(frame->Host().FindDocumentByTitle(QStringLiteral("[G]staff")), nullptr);
    // An index past the listed groups does nothing.
    int tabs = Tabs();
    // With one group listed, first + 1 has no group to open, so no tab is added.
    Commands().Dispatch(cmd::kGroupLogFirst + 1);
    EXPECT_EQ(Tabs(), tabs);
}

class IdleFrame : public MainFrameCommands {
    // The test treats this value as one minute: it moves the clock 61 seconds ahead to pass the
    // limit.
    void Configure(CServerConfig& config) override { config.IdleTimeOut = 1; }
};

TEST_F(IdleFrame, SweepEndsASessionSilentForTheTimeOut) {
    LineClient client(Port());
    ASSERT_EQ(client.ReadLine().substr(0, 3), "220");
    ASSERT_TRUE(ProcessUntil([&] { return app->EngineHost().OnlineCount() == 1; }));

    // Not yet silent for a minute: it stays.
    frame->SweepIdleSessions();
    EXPECT_EQ(app->EngineHost().OnlineCount(), 1);

    std::time_t later = std::time(nullptr) + 61;
    // The engine's clock is replaced so the sweep sees 61 seconds of silence without waiting. It
    // is reset to the real clock afterwards.
    app->EngineHost().SetClock([later] { return later; });
    frame->SweepIdleSessions();
    EXPECT_TRUE(ProcessUntil([&] { return app->EngineHost().OnlineCount() == 0; }));
    app->EngineHost().SetClock(nullptr);
}

class BoundFrame : public MainFrameCommands {
    // The server is bound to loopback, so the tip shows that address.
    void Configure(CServerConfig& config) override { config.ServerHomeIP = "127.0.0.1"; }
};

TEST_F(BoundFrame, TrayTipNamesTheBoundAddressAndPort) {
    // The port the listening socket was bound with (0 here: the system's choice).
    EXPECT_EQ(frame->TrayTipText(),
              QStringLiteral("Brevaned[127.0.0.1:%1]").arg(app->EngineHost().BoundPort()));
    // Even with 0 sessions, the off-line tip carries the " - 0" suffix.
    EXPECT_EQ(frame->TrayTip(kStateOffLine, 0),
              QStringLiteral("Brevaned[127.0.0.1:%1] - 0").arg(app->EngineHost().BoundPort()));
}

TEST_F(MainFrameCommands, AboutSummaryDescribesTheRunningServer) {
    LineClient client(Port());
    ASSERT_EQ(client.ReadLine().substr(0, 3), "220");
    ASSERT_TRUE(ProcessUntil([&] { return app->EngineHost().OnlineCount() == 1; }));

    CAboutFacts facts = app->AboutFacts();
    std::string summary = BuildAboutSummary(facts);
    // rfind with position 0 checks that the summary starts with a CRLF and the socket line.
    EXPECT_EQ(summary.rfind("\r\n  Server Start Winsocket = 2.2, Max sockets = ", 0), 0u);
    // Unbound, the home address reads "Any address". The zero limits print as "*", and the one
    // session counts both as total and as on line. With no passive range there is no Passive IP
    // line.
    EXPECT_NE(summary.find("  Home IP = Any address,  Port = " +
                           std::to_string(app->EngineHost().BoundPort()) + "\r\n"),
              std::string::npos);
    EXPECT_NE(summary.find("  Max connect = *,  Max speed = * KB\r\n"), std::string::npos);
    EXPECT_NE(summary.find("  Total access user count = 1,  Now on line user = 1\r\n"),
              std::string::npos);
    EXPECT_NE(summary.find("  Home IP Numbers = "), std::string::npos);
    EXPECT_EQ(summary.find("Passive IP"), std::string::npos);

    CAboutDlg dialog(frame, QString::fromStdString(summary), false);
    dialog.adjustSize();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    SaveShot(&dialog, "about-box.png");
    // Bitmap 162 stands still, centred on the information control over the
    // summary's lines; the OK button is the round button.
    auto* information = dialog.findChild<tk::CRollingTextStatic*>(QStringLiteral("Information"));
    ASSERT_NE(information, nullptr);
    // The information control's direction value and its stopped state keep the bitmap standing
    // still.
    EXPECT_EQ(information->Direction(), 2);
    EXPECT_FALSE(information->Rolling());
    EXPECT_EQ(information->BitmapSize(), res::ResourceModule::Bitmap(162).size());
    const QImage shot = information->grab().toImage();
    const QRect picture = information->PictureRect();
    const QPoint middle = picture.center();
    EXPECT_EQ(middle.x(), information->rect().center().x());
    // A pixel two in from the bottom-left is the control's face; the picture's centre pixel must
    // differ from it, so the picture is drawn.
    const QRgb face = shot.pixel(2, shot.height() - 2);
    EXPECT_NE(shot.pixel(middle.x() + 1, middle.y() + 1), face);
    const QSize bitmap = information->BitmapSize();
    // Centred: for a 300 x 200 control and a 100 x 60 bitmap the top-left is (100, 70).
    EXPECT_EQ(picture.topLeft(), QPoint(information->width() / 2 - bitmap.width() / 2,
                                        information->height() / 2 - bitmap.height() / 2));
    // Centred, it covers none of the summary's lines.
    QString lines = QString::fromStdString(summary);
    // CRLF becomes LF so the font metrics lay out the lines as the control draws them.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QRect drawn = information->fontMetrics().boundingRect(
        information->rect(), Qt::AlignLeft | Qt::AlignTop, lines);
    EXPECT_FALSE(drawn.intersects(picture)) << drawn.bottom() << " " << picture.top();
    // The program's own icon stands at the top left.
    auto* icon = dialog.findChild<QLabel*>(QStringLiteral("ProgramIcon"));
    ASSERT_NE(icon, nullptr);
    // The icon must match resource icon 128 rendered at 32 x 32.
    EXPECT_EQ(icon->pixmap().toImage(), res::ResourceModule::Icon(128).pixmap(32, 32).toImage());
    bool roundOk = false;
    // The OK button is found among the round buttons by its label.
    for (auto* button : dialog.findChildren<tk::CRoundRectButton*>())
        roundOk |= button->text() == QStringLiteral("확인");
    EXPECT_TRUE(roundOk);
    dialog.close();
}

TEST(AboutSummary, AddressesLastToFirstAndThePassiveLine) {
    CAboutFacts facts;
    // The facts are built by hand, so BuildAboutSummary can be checked without a running server.
    facts.SocketVersion = 2.2;
    facts.BoundHomeIP = "10.0.0.2";
    facts.BoundPort = 2121;
    facts.MaxConnect = 50;
    facts.MaxSpeed = 300;
    struct Case {
        std::vector<std::string> ips;
        std::string expected;
    };
    // No addresses give no line. Several addresses are listed from the last to the first: 1, 2, 3
    // become 3, 2, 1.
    const Case cases[] = {
        {{}, ""},
        {{"10.0.0.1"}, "  Home IP Numbers = 10.0.0.1"},
        {{"10.0.0.1", "10.0.0.2", "10.0.0.3"}, "  Home IP Numbers = 10.0.0.3, 10.0.0.2, 10.0.0.1"},
    };
    for (const Case& c : cases) {
        facts.LocalIPs = c.ips;
        std::string summary = BuildAboutSummary(facts);
        // The address line is the last part of the summary here, so the text from it to the end is
        // compared whole.
        std::size_t at = summary.find("  Home IP Numbers");
        EXPECT_EQ(at == std::string::npos ? std::string() : summary.substr(at), c.expected);
    }
    std::string summary = BuildAboutSummary(facts);
    EXPECT_NE(summary.find("  Home IP = 10.0.0.2,  Port = 2121\r\n"), std::string::npos);
    EXPECT_NE(summary.find("  Max connect = 50,  Max speed = 300 KB\r\n"), std::string::npos);

    // A passive range without a passive address prints "(none)" and the range on its own line.
    facts.PassiveRange = true;
    facts.PassiveStart = 7400;
    facts.PassiveEnd = 7500;
    summary = BuildAboutSummary(facts);
    EXPECT_NE(summary.find("\n  Passive IP: (none), Port range: 7400 - 7500"), std::string::npos);
}

TEST_F(MainFrameCommands, SaveOnCommandWritesTheFilesAndAReloadMatches) {
    std::string serverConf = home.DataDir() + "/Server.conf";
    std::string before = ReadBytes(serverConf);
    // A start-up flag and a limit are changed before saving; the reload must see both.
    Commands().Dispatch(cmd::kStartBlackList);
    {
        auto lock = LockSettingsForWrite();
        g_ServerConfig.MaxConnectUser = 12;
    }
    PublishSettings();
    // A successful save shows no message.
    ASSERT_TRUE(Commands().Dispatch(cmd::ID_SAVE_SETTINGS));
    EXPECT_TRUE(prompter.asked.empty()) << prompter.asked.front();
    for (const char* name : {"Server.conf", "Groups.conf", "Users.conf", "SecureManager.conf"})
        EXPECT_TRUE(std::filesystem::exists(home.DataDir() + "/" + name)) << name;
    EXPECT_NE(ReadBytes(serverConf), before);

    // Every stored field of the live config must survive a write and a read.
    CServerConfig saved;
    saved.Copy(g_ServerConfig);
    CServerConfig reloaded;
    ASSERT_TRUE(reloaded.Load2File(home.DataDir()));
    EXPECT_TRUE(reloaded.StoredFieldsEqual(saved));
    EXPECT_EQ(reloaded.MaxConnectUser, 12);
    EXPECT_EQ(reloaded.IsServerFlag(SF_OPEN_BLACKLIST), 1);

    // A folder that cannot be written: one message.
    if (::geteuid() != 0) {
        ::chmod(home.DataDir().c_str(), 0500);
        // The folder is made read-only, so the save fails. This part is skipped when running as
        // root, whose writes ignore the mode bits.
        EXPECT_FALSE(app->OnSaveSettings());
        ::chmod(home.DataDir().c_str(), 0700);
        // The mode was put back before this assertion, so a failing ASSERT does not leave the
        // folder unwritable.
        ASSERT_EQ(prompter.asked.size(), 1u);
        EXPECT_EQ(prompter.asked[0], res::LoadString(1302));
    }
}

// A save that has new passwords to hash shows how far it has come in the
// status bar, and clears it when done.
TEST_F(MainFrameCommands, ASaveThatHashesPasswordsShowsItsProgress) {
    // Four users per core, each with a new plain password that the save has to hash.
    const int count = static_cast<int>(4 * CoreCount());
    {
        auto lock = LockSettingsForWrite();
        for (int i = 0; i < count; ++i) {
            auto user = std::make_unique<CUser>();
            user->ID = "user" + std::to_string(i);
            user->SetPassword("pw-" + std::to_string(i));
            ASSERT_TRUE(g_UserManager.AddUser(std::move(user)));
        }
    }
    PublishSettings();
    QStatusBar* bar = frame->statusBar();
    // The progress prefix is the part of string 64005 before its first '%'; the final message must
    // be the prefix followed by "count / count", for example "32 / 32" with eight cores.
    const QString prefix = QString::fromStdString(res::LoadString(64005)).section('%', 0, 0);
    QStringList messages;
    bool shot = false;
    // Every message is collected, and the frame is saved as an image at the first progress
    // message, while the status bar shows it.
    QObject::connect(bar, &QStatusBar::messageChanged, [&](const QString& message) {
        messages << message;
        if (!shot && message.startsWith(prefix)) {
            SaveShot(frame, "main-window-saving-passwords.png");
            shot = true;
        }
    });
    ASSERT_TRUE(Commands().Dispatch(cmd::ID_SAVE_SETTINGS));
    ASSERT_TRUE(shot) << messages.join('|').toStdString();
    EXPECT_TRUE(messages.contains(prefix + QStringLiteral("%1 / %1").arg(count)))
        << messages.join('|').toStdString();
    // The status bar is cleared once the save is done.
    EXPECT_TRUE(bar->currentMessage().isEmpty());
    CUserManager saved;
    ASSERT_TRUE(saved.Load2File(home.DataDir()));
    ASSERT_EQ(saved.GetCount(), count);
    // The reloaded users hold hashes, and the last user's password still checks against its hash.
    EXPECT_TRUE(IsPasswordHash(saved.GetUser(0)->StoredPassword()));
    EXPECT_TRUE(saved.GetUser(count - 1)->CheckPassword("pw-" + std::to_string(count - 1)));
}

TEST_F(MainFrameCommands, ScreenshotsOfTheFrameItsBarsAndMenus) {
    frame->resize(900, 640);
    // A session window and a monitoring window fill the MDI area for the first image.
    frame->Host().ShowSessionWindow(7);
    Commands().Dispatch(cmd::kTransferMonitor);
    ProcessPostedEvents();
    SaveShot(frame, "main-window-mdi.png");

    Commands().Dispatch(cmd::kEventLog);
    // A posted security event gives the shown event bar an entry.
    auto notice = std::make_unique<CSecureEventNotify>();
    notice->SecureEventID = SEID_SERVER_BLACKLIST;
    QCoreApplication::postEvent(frame, new CSecurityEventEvent(std::move(notice)));
    ProcessPostedEvents();
    SaveShot(frame, "docked-bars.png");

    frame->MdiArea()->closeAllSubWindows();
    ProcessUntil([&] { return frame->MdiArea()->subWindowList().isEmpty(); });
    // Names for the six top-level menus, in menu-bar order.
    const char* names[] = {"menu-file.png",     "menu-view.png",    "menu-security.png",
                           "menu-settings.png", "menu-plugins.png", "menu-help.png"};
    QList<QAction*> tops = frame->Menus()->actions();
    ASSERT_EQ(tops.size(), 6);
    for (int i = 0; i < 6; ++i) {
        QMenu* menu = tops[i]->menu();
        menu->popup(frame->mapToGlobal(QPoint(10, 30)));
        ProcessUntil([&] { return menu->isVisible(); });
        SaveShot(menu, names[i]);
        menu->hide();
    }
    // A session window is opened again after the area was emptied, so the session menu is in the
    // menu bar; it is found by its label's start.
    frame->Host().ShowSessionWindow(8);
    ProcessPostedEvents();
    tops = frame->Menus()->actions();
    for (QAction* top : tops)
        if (top->text().startsWith(QStringLiteral("접속자"))) {
            top->menu()->popup(frame->mapToGlobal(QPoint(10, 30)));
            ProcessUntil([&] { return top->menu()->isVisible(); });
            SaveShot(top->menu(), "menu-session.png");
            top->menu()->hide();
        }
    QMenu* tray = frame->TrayMenu();
    tray->popup(QPoint(100, 100));
    ProcessUntil([&] { return tray->isVisible(); });
    SaveShot(tray, "menu-tray.png");
    tray->hide();
    for (int i = 0; i < 3; ++i) {
        // The drop-down menus by index: 0 setup, 1 wizards, 2 alerts.
        QMenu* drop = frame->DropDownMenu(i);
        drop->popup(QPoint(100, 100));
        ProcessUntil([&] { return drop->isVisible(); });
        SaveShot(drop, i == 0   ? "menu-setup-drop-down.png"
                       : i == 1 ? "menu-wizard-drop-down.png"
                                : "menu-alert-drop-down.png");
        drop->hide();
    }
}

TEST_F(MainFrameCommands, AWindowReopensAtTheFirstSizeAndTheAreaTakesABackground) {
    CBVSDoc* board = frame->OpenFixedWindow(EWindowKind::ConnectionBoard);
    ASSERT_NE(board, nullptr);
    // The board opens at 590 x 400 and its form takes back what it does not
    // need; the size a user left it at is not kept.
    const QSize first = board->Frame()->size();
    EXPECT_LE(first.width(), 590);
    EXPECT_LE(first.height(), 400);
    board->Frame()->resize(433, 277);
    board->Frame()->close();
    // The window is gone once its title, string 111, is no longer found.
    ASSERT_TRUE(ProcessUntil([&] {
        return frame->Host().FindDocumentByTitle(QString::fromStdString(res::LoadString(111))) ==
               nullptr;
    }));
    board = frame->OpenFixedWindow(EWindowKind::ConnectionBoard);
    EXPECT_EQ(board->Frame()->size(), first);

    // Shift+Ctrl+Alt with the right button picks a tiled background; Cancel
    // removes it, a file that cannot be read leaves it.
    std::string picture = home.Dir().file("tile.png");
    // An 8 x 8 tile saved as a file the picker can answer with.
    QPixmap tile(8, 8);
    tile.fill(Qt::darkCyan);
    ASSERT_TRUE(tile.save(QString::fromStdString(picture)));
    CMDIClientWnd* area = frame->MdiClient();
    QString answer = QString::fromStdString(picture);
    // The file picker is replaced, so each click takes whatever answer holds.
    area->PickFile = [&] { return answer; };
    auto click = [&] {
        // A right-button press with Shift, Ctrl and Alt on the area's viewport opens the picker.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton,
                          Qt::RightButton,
                          Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        QCoreApplication::sendEvent(area->viewport(), &press);
    };
    click();
    EXPECT_TRUE(area->HasBackground());
    // A file that cannot be read leaves the earlier background in place.
    answer = QString::fromStdString(home.Dir().file("missing.bmp"));
    click();
    EXPECT_TRUE(area->HasBackground());
    // An empty answer is what Cancel gives, and it removes the background.
    answer.clear();
    click();
    EXPECT_FALSE(area->HasBackground());
}

// The background picker's filter comes from the string table, so a language
// pack's table renames it.
TEST(MdiBackground, PickerFilterComesFromTheStringTable) {
    // A language table entry for string 40801 replaces the picker's filter text.
    static const res::StringEntry pack[] = {{40801, "Bilder (*.bmp);;Alle (*)"}};
    CMDIClientWnd area(nullptr);
    const auto shownFilters = [&area] {
        QStringList filters;
        // The zero-delay timer fires once the picker's modal loop is running. It reads the
        // dialog's filters and rejects it, so PickFile returns an empty string.
        QTimer::singleShot(0, [&filters] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                filters = dialog->nameFilters();
                dialog->reject();
            }
        });
        EXPECT_TRUE(area.PickFile().isEmpty());
        return filters;
    };
    EXPECT_EQ(shownFilters(), (QStringList{"Bitmap Files (*.bmp)", "All Files (*)"}));
    res::SetLanguageTable(pack, std::size(pack));
    const QStringList renamed = shownFilters();
    // The language table is reset before the assertion, so a failure cannot leave it in place for
    // later tests.
    res::SetLanguageTable(nullptr, 0);
    EXPECT_EQ(renamed, (QStringList{"Bilder (*.bmp)", "Alle (*)"}));
}

// The about box runs as it does for any user; the test closes it itself.
// The address list it shows, rebuilt just before, is the one start-up made:
// the interfaces that are up, without loopback.
TEST_F(MainFrameCommands, AboutCommandRunsTheAboutBox) {
    // The list made at start must equal what GetLocalIPList gives now.
    const std::vector<std::string> atStart = app->EngineHost().LocalIPs();
    std::vector<std::string> byTheRule;
    GetLocalIPList(byTheRule);
    ASSERT_EQ(atStart, byTheRule);
    std::string addresses = "Home IP Numbers = ";
    // Counts down from the last index: for three addresses it visits 2, 1, 0, with a comma after
    // every address except index 0.
    for (std::size_t i = atStart.size(); i-- > 0;)
        addresses += atStart[i] + (i > 0 ? ", " : "");

    bool shown = false;
    int context = -1;
    QString summary;
    QTimer poll;
    poll.setInterval(20);
    // Dispatch blocks in the about box's modal loop, so a 20 ms timer finds the dialog, records
    // what it shows and the help context, then accepts it to let Dispatch return.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget())) {
            poll.stop();
            shown = about->isVisible();
            context = HelpContext();
            summary = about->Summary();
            SaveShot(about, "about-box-from-command.png");
            about->accept();
        }
    });
    poll.start();
    Commands().Dispatch(cmd::kAbout);
    EXPECT_TRUE(shown);
    EXPECT_EQ(context, help::kAbout);
    // Showing the box must not change the engine's address list.
    EXPECT_EQ(app->EngineHost().LocalIPs(), atStart);
    // The addresses end the summary's address line.
    const std::string text = summary.toStdString();
    const std::size_t at = text.find(addresses);
    ASSERT_NE(at, std::string::npos) << text;
    const std::size_t after = at + addresses.size();
    // The addresses end their line: they are followed by a newline or by the end of the text.
    EXPECT_TRUE(after == text.size() || text[after] == '\n') << text;
}

namespace {

// True when the text holds a precomposed Hangul syllable, U+AC00 to U+D7A3.
bool HasHangul(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3)
            return true;
    return false;
}

} // namespace

// With the user's language C the program speaks its built-in Korean, and so
// do the stock file dialogs beside its own buttons; their columns show their
// headers whole.
TEST_F(MainFrameCommands, StockDialogsSpeakTheProgramsLanguage) {
    // A file in the folder, so the detail view has rows to fit its columns to.
    std::ofstream(home.Dir().file("ring.wav")) << "RIFF";
    tk::CFileDialogEx dialog(frame, QString::fromStdString(home.Dir().path()),
                             QStringLiteral("Wave Files (*.wav);;All Files (*)"));
    dialog.setViewMode(QFileDialog::Detail);
    dialog.show();
    ProcessUntil([&] { return dialog.isVisible(); });
    auto* box = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    // The stock buttons must carry Hangul text, like the program's own.
    for (QAbstractButton* button : box->buttons())
        EXPECT_TRUE(HasHangul(button->text())) << button->text().toStdString();
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(tree, nullptr);
    QHeaderView* header = tree->header();
    EXPECT_TRUE(HasHangul(tree->model()->headerData(0, Qt::Horizontal).toString()));
    // The folder is read in the background, so the view is filled only after a few turns of the
    // loop.
    ProcessUntil([&] { return tree->model()->rowCount(tree->rootIndex()) >= 2; });
    // The columns are fitted to the rows once the folder has been read.
    auto fitted = [&] {
        // A visible column counts as fitted when it is at least as wide as its header hint and as
        // each of its rows' hints.
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column))
                continue;
            int widest = header->sectionSizeHint(column);
            for (int row = 0; row < tree->model()->rowCount(tree->rootIndex()); ++row)
                widest = std::max(
                    widest,
                    tree->sizeHintForIndex(tree->model()->index(row, column, tree->rootIndex()))
                        .width());
            if (header->sectionSize(column) < widest)
                return false;
        }
        return true;
    };
    // Fitting follows the folder read, so the test waits for it before asserting.
    ProcessUntil(fitted);
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        const QString title = tree->model()->headerData(column, Qt::Horizontal).toString();
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column))
            << title.toStdString();
        for (int row = 0; row < tree->model()->rowCount(tree->rootIndex()); ++row) {
            const QModelIndex cell = tree->model()->index(row, column, tree->rootIndex());
            EXPECT_GE(header->sectionSize(column), tree->sizeHintForIndex(cell).width())
                << title.toStdString() << " " << cell.data().toString().toStdString();
        }
    }
    SaveShot(&dialog, "sound-file-dialog.png");
}

// One face holds Hangul and Latin, so "KByte/초(0~300000)" is drawn in one
// face and one size.
TEST_F(MainFrameCommands, OneFaceDrawsHangulAndDigits) {
    // The test is skipped when the face is not installed, since it could not be the application
    // font then.
    const QString face = QString::fromLatin1(tk::kHangulFace);
    if (!QFontDatabase::families().contains(face))
        GTEST_SKIP() << "fonts-noto-cjk is not installed";
    EXPECT_EQ(QApplication::font().family(), face);
    EXPECT_EQ(QFontInfo(frame->font()).family(), face);
    // The raw font of the frame's font must have glyphs for every character of the sample, so the
    // whole sample draws in one face.
    const QRawFont raw = QRawFont::fromFont(frame->font());
    for (QChar c : QStringLiteral("KByte/초(0~300000)분(5~300)"))
        EXPECT_TRUE(raw.supportsCharacter(c)) << int(c.unicode());
}
