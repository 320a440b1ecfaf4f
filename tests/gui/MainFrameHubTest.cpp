#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "AppTestSupport.h"
#include "FrameHostFake.h"
#include "guibase/GuiEvents.h"
#include "shell/BVSMainFrame.h"
#include "store/SecureEvents.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "store/SystemUtil.h"

using namespace bv;

namespace {

class FakeHost : public FrameHostFake {
public:
    int OnlineCount() const override { return online; }
    bool IsListening() const override { return true; }
    bool IsServiceStopped() const override { return false; }
    std::string BoundHomeIP() const override { return bound; }
    int BoundPort() const override { return 2121; }
    void ExitCommand(bool ask) override { exits.push_back(ask); }
    std::vector<std::string> RefreshLocalIPs() override {
        ++checks;
        return local;
    }
    void RestartListening() override { ++restarts; }
    void CheckIdleSessions() override {}
    int online = 0;
    std::vector<bool> exits;
    int checks = 0;
    int restarts = 0;
    std::string bound;
    std::vector<std::string> local{"10.0.0.3"};
};

// What a window took from the hub.
struct Recording {
    void AddLogRecord(std::unique_ptr<CLogItem> item) { lines.push_back(item->m_strText); }
    void CloseView() { ++closed; }
    std::vector<std::string> lines;
    int closed = 0;
};

using RecordingServerView = Recording;
// Plug-ins still see the group log windows through their interface.
class RecordingGroupView : public IGroupLogView, public Recording {
public:
    void AddLogRecord(std::unique_ptr<CLogItem> item) override {
        Recording::AddLogRecord(std::move(item));
    }
    void CloseView() override { Recording::CloseView(); }
};
struct RecordingSessionView : Recording {
    void UpdateSessionInfo(int part) { refreshes.push_back(part); }
    std::vector<int> refreshes;
};

class RecordingEvents : public IAlertPopup {
public:
    void AddSecurityEvent(std::unique_ptr<CSecureEventNotify> notice) {
        events.push_back(notice->SecureEventID);
    }
    void ShowAlert(const CSecureEvent& definition) override {
        alerts.push_back(definition.EventName);
    }
    std::vector<WORD> events;
    std::vector<std::string> alerts;
};

std::unique_ptr<CLogItem> Line(DWORD flags, const std::string& group, DWORD session,
                               const std::string& text) {
    auto item = std::make_unique<CLogItem>();
    item->m_dwFlags = flags;
    item->m_strGroup = group;
    item->m_dwObjectID = session;
    item->m_strText = text;
    return item;
}

std::unique_ptr<CLogItem> Copy(const CLogItem& item) {
    return std::make_unique<CLogItem>(item);
}

void Deliver(QObject* target, QEvent* event) {
    QCoreApplication::postEvent(target, event);
    QCoreApplication::sendPostedEvents(target);
}

} // namespace

TEST(MainFrameHub, FansLogLinesOutToEachWindowThatWantsThem) {
    FakeHost host;
    CBVSMainFrame frame(host, host);
    RecordingServerView server;
    RecordingGroupView group;
    RecordingSessionView session;
    // The windows listen as the real ones do: each keeps only its own notices.
    CMainFrameHub& hub = frame.Hub();
    QObject listening;
    QObject::connect(&hub, &CMainFrameHub::ServerLogRecord, &listening,
                     [&](const CLogItem& item) { server.AddLogRecord(Copy(item)); });
    // A group's window is listed by its group and reached through the list.
    hub.GroupLogViews().AddView("staff", &group);
    EXPECT_EQ(hub.GroupLogViews().FindView("staff"), &group);
    EXPECT_EQ(hub.GroupLogViews().FindView("Staff"), nullptr);
    QObject::connect(&hub, &CMainFrameHub::SessionLogRecord, &listening,
                     [&](DWORD id, const CLogItem& item) {
                         if (id == 7)
                             session.AddLogRecord(Copy(item));
                     });
    QObject::connect(&hub, &CMainFrameHub::SessionRefresh, &listening, [&](DWORD id, int part) {
        if (id == 7)
            session.UpdateSessionInfo(part);
    });
    QObject::connect(&hub, &CMainFrameHub::SessionClosed, &listening, [&](DWORD id) {
        if (id == 7)
            session.CloseView();
    });

    Deliver(&frame, new CLogRecordEvent(Line(LIF_ALL, "staff", 7, "all")));
    Deliver(&frame, new CLogRecordEvent(Line(LIF_SERVER | LIF_USER, "staff", 7, "session")));
    Deliver(&frame, new CLogRecordEvent(Line(LIF_GROUP, "other", 7, "closed group")));
    Deliver(&frame, new CLogRecordEvent(Line(LIF_USER, "", 0, "server's own")));

    EXPECT_EQ(server.lines, (std::vector<std::string>{"all", "session"}));
    EXPECT_EQ(group.lines, (std::vector<std::string>{"all"}));
    EXPECT_EQ(session.lines, (std::vector<std::string>{"all", "session"}));

    Deliver(&frame, new CSessionWindowEvent(CSessionWindowEvent::Refresh, 7, 1));
    Deliver(&frame, new CSessionWindowEvent(CSessionWindowEvent::Close, 7));
    Deliver(&frame, new CGroupLogCloseEvent("staff"));
    EXPECT_EQ(session.refreshes, std::vector<int>{1});
    EXPECT_EQ(session.closed, 1);
    EXPECT_EQ(group.closed, 1);
    // Closed for its group, the window has left the list: a line for the
    // group stays the caller's, and a second close finds nothing.
    EXPECT_EQ(hub.GroupLogViews().FindView("staff"), nullptr);
    auto line = Line(LIF_GROUP, "staff", 7, "late");
    EXPECT_FALSE(hub.GroupLogViews().PostLogRecord("staff", line));
    EXPECT_NE(line, nullptr);
    Deliver(&frame, new CGroupLogCloseEvent("staff"));
    EXPECT_EQ(group.closed, 1);
}

TEST(MainFrameHub, SecurityEventsFollowTheirDefinition) {
    FakeHost host;
    CBVSMainFrame frame(host, host);
    RecordingEvents events;
    RecordingSound sound;
    QObject listening;
    QObject::connect(&frame.Hub(), &CMainFrameHub::SecurityEvent, &listening,
                     [&](const CSecureEventNotify& notice) {
                         events.AddSecurityEvent(std::make_unique<CSecureEventNotify>(notice));
                     });
    QObject::connect(&frame.Hub(), &CMainFrameHub::AlertRequested, &listening,
                     [&](const CSecureEvent& definition) { events.ShowAlert(definition); });
    CSecureManager saved;
    saved.Copy(g_SecureManager);
    g_SecureManager.SetDefaultServerEvents();
    CSecureEvent* blacklist = g_SecureManager.FindEvent(SEID_SERVER_BLACKLIST);
    ASSERT_NE(blacklist, nullptr);
    blacklist->nFlags = SEF_SERVER | SEF_SOUND | SEF_POPUP | SEF_DEF_SOUND;
    blacklist->SndDefValue = 158;

    auto post = [&](WORD id) {
        auto notice = std::make_unique<CSecureEventNotify>();
        notice->SecureEventID = id;
        Deliver(&frame, new CSecurityEventEvent(std::move(notice)));
    };
    // Sounds off: the pop-up only, and the event window still lists it.
    g_SecureManager.SelCustomEvent = SCE_POPUP;
    post(SEID_SERVER_BLACKLIST);
    EXPECT_EQ(events.alerts.size(), 1u);
    EXPECT_TRUE(sound.played.empty());
    EXPECT_EQ(events.events, std::vector<WORD>{SEID_SERVER_BLACKLIST});

    g_SecureManager.SelCustomEvent = SCE_POPUP | SCE_SOUND;
    post(SEID_SERVER_BLACKLIST);
    EXPECT_EQ(sound.played, std::vector<std::string>{"158"});
    EXPECT_EQ(events.alerts.size(), 2u);

    // An id without a definition, or not an event id at all, is dropped.
    post(0x10A);
    post(0x0000);
    EXPECT_EQ(events.events.size(), 2u);

    // A failed login with a sound file of its own plays that file; without
    // its sound bit it plays nothing.
    CSecureEvent* badPassword = g_SecureManager.FindEvent(SEID_SERVER_BAD_PASSWORD);
    ASSERT_NE(badPassword, nullptr);
    badPassword->nFlags = SEF_SERVER | SEF_SOUND;
    badPassword->SndFileName = "/srv/sounds/wrong.wav";
    post(SEID_SERVER_BAD_PASSWORD);
    badPassword->SetFlag(0, SEF_SOUND);
    post(SEID_SERVER_BAD_PASSWORD);
    EXPECT_EQ(sound.played, (std::vector<std::string>{"158", "/srv/sounds/wrong.wav"}));

    g_SecureManager.Copy(saved);
}

TEST(MainFrameHub, CommandsAndCaptionClose) {
    FakeHost host;
    CBVSMainFrame frame(host, host);
    Deliver(&frame, new CCommandEvent(ID_SERVER_EXIT, false));
    Deliver(&frame, new CCheckLocalIPEvent());
    EXPECT_EQ(host.exits, std::vector<bool>{false});
    EXPECT_EQ(host.checks, 1);

    frame.show();
    frame.close();
    if (frame.HasTrayIcon()) {
        EXPECT_FALSE(frame.isVisible());
        EXPECT_TRUE(host.exits.size() == 1);
    } else {
        // Without a tray icon the caption's close box asks as Exit does.
        EXPECT_EQ(host.exits, (std::vector<bool>{false, true}));
        EXPECT_TRUE(frame.isVisible());
    }
    frame.PrepareExit();
    frame.close();
    EXPECT_FALSE(frame.isVisible());
    EXPECT_EQ(frame.TrayTipText().toStdString(), "Brevaned FTP Server v1.0.3[2121]");
}

// A click on the tray icon: a left or double click shows the window, a
// right click opens the tray menu, and while a modal dialog is open (an
// editor on its copy) none of them does anything.
TEST(MainFrameHub, TrayClicksDoNothingWhileADialogIsModal) {
    FakeHost host;
    CBVSMainFrame frame(host, host);
    frame.show();
    using A = CBVSMainFrame::ETrayAction;
    const std::pair<QSystemTrayIcon::ActivationReason, A> free[] = {
        {QSystemTrayIcon::Trigger, A::RaiseWindow},
        {QSystemTrayIcon::DoubleClick, A::RaiseWindow},
        {QSystemTrayIcon::Context, A::ShowMenu},
        {QSystemTrayIcon::MiddleClick, A::None},
        {QSystemTrayIcon::Unknown, A::None}};
    for (auto [reason, action] : free)
        EXPECT_EQ(frame.TrayActionFor(reason), action) << reason;

    QDialog editor(&frame);
    editor.setModal(true);
    editor.show();
    ASSERT_TRUE(ProcessUntil([] { return QGuiApplication::modalWindow() != nullptr; }));
    for (auto [reason, action] : free)
        EXPECT_EQ(frame.TrayActionFor(reason), A::None) << reason;
    editor.close();
    ASSERT_TRUE(ProcessUntil([] { return QGuiApplication::modalWindow() == nullptr; }));
    EXPECT_EQ(frame.TrayActionFor(QSystemTrayIcon::Context), A::ShowMenu);
    frame.setEnabled(false);
    EXPECT_EQ(frame.TrayActionFor(QSystemTrayIcon::Context), A::None);
}

// The address check: only a bound address that is no longer the host's own
// opens the server to every address; loopback stays bound, as does any
// address still listed.
TEST(MainFrameHub, CheckLocalIPRestartsOnlyWhenTheBoundAddressIsGone) {
    struct Case {
        const char* bound;
        bool restarts;
    };
    const Case cases[] = {
        {"", false}, {"10.0.0.3", false}, {"127.0.0.1", false}, {"192.0.2.9", true}};
    std::string saved;
    {
        auto lock = LockSettingsForWrite();
        saved = g_ServerConfig.ServerHomeIP;
    }
    for (const Case& c : cases) {
        {
            auto lock = LockSettingsForWrite();
            g_ServerConfig.ServerHomeIP = c.bound;
        }
        PublishSettings();
        FakeHost host;
        host.bound = c.bound;
        CBVSMainFrame frame(host, host);
        Deliver(&frame, new CCheckLocalIPEvent());
        EXPECT_EQ(host.checks, 1) << c.bound;
        EXPECT_EQ(host.restarts, c.restarts ? 1 : 0) << c.bound;
        EXPECT_EQ(CurrentSettings()->Server.ServerHomeIP, c.restarts ? "" : c.bound) << c.bound;
    }
    {
        auto lock = LockSettingsForWrite();
        g_ServerConfig.ServerHomeIP = saved;
    }
    PublishSettings();
}

// The status bar's last pane is the Caps Lock indicator: it reads the
// keyboard lights the kernel lists, and only the Caps Lock one counts.
TEST(MainFrameStatus, CapsLockIndicatorFollowsTheKeyboardLight) {
    QTemporaryDir leds;
    ASSERT_TRUE(leds.isValid());
    const std::string dir = leds.path().toStdString();
    auto light = [&](const std::string& name, int brightness) {
        std::filesystem::create_directories(dir + "/" + name);
        std::ofstream(dir + "/" + name + "/brightness") << brightness << "\n";
    };
    EXPECT_FALSE(CBVSMainFrame::CapsLockOn(dir + "/missing"));
    light("input3::numlock", 1);
    light("input3::capslock", 0);
    EXPECT_FALSE(CBVSMainFrame::CapsLockOn(dir));
    light("input7::capslock", 1);
    EXPECT_TRUE(CBVSMainFrame::CapsLockOn(dir));

    FakeHost host;
    CBVSMainFrame frame(host, host);
    QLabel* caps = frame.CapsLockPane();
    ASSERT_NE(caps, nullptr);
    EXPECT_EQ(caps->parentWidget(), frame.statusBar());
    frame.RefreshStatus();
    EXPECT_EQ(caps->text(), CBVSMainFrame::CapsLockOn() ? QStringLiteral("CAP") : QString());
    // After the state icon, the last pane of the bar.
    frame.resize(900, 600);
    frame.show();
    QCoreApplication::processEvents();
    EXPECT_GT(caps->x(), frame.StatePane()->x());
}

// The window opens at 850 x 600; its status bar holds, after the stretching
// message area, the clock (200 px), the online count (115 px), the state
// icon (16 px) and the Caps Lock indicator, in that order.
TEST(MainFrameStatus, PanesInOrderWithTheirWidths) {
    FakeHost host;
    CBVSMainFrame frame(host, host);
    EXPECT_EQ(frame.size(), QSize(850, 600));
    frame.show();
    ASSERT_TRUE(ProcessUntil([&] { return frame.statusBar()->isVisible(); }));
    frame.RefreshStatus();
    QCoreApplication::processEvents();
    QList<QLabel*> panes;
    for (QLabel* label : frame.statusBar()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (label->isVisible())
            panes.append(label);
    std::sort(panes.begin(), panes.end(), [](QLabel* a, QLabel* b) { return a->x() < b->x(); });
    ASSERT_EQ(panes.size(), 4);
    EXPECT_GE(panes[0]->width(), 200);
    EXPECT_TRUE(panes[0]->text().contains(QStringLiteral("년"))) << panes[0]->text().toStdString();
    EXPECT_GE(panes[1]->width(), 115);
    EXPECT_EQ(panes[1]->text(), QStringLiteral("총 접속인원 0"));
    EXPECT_EQ(panes[2], frame.StatePane());
    EXPECT_EQ(panes[2]->width(), 16);
    EXPECT_EQ(panes[3], frame.CapsLockPane());
    // What is left of the bar is the message area the menu prompts show in.
    EXPECT_GE(panes[0]->x(), 350);
    SaveShot(&frame, "main-frame-status-bar.png");
}

// The toolbar's buttons are 42 x 41 around their 35 x 35 pictures; the
// three with a drop-down arrow are as high.
TEST(MainFrameStatus, ToolBarButtonsAreFortyTwoByFortyOne) {
    FakeHost host;
    CBVSMainFrame frame(host, host);
    frame.show();
    ASSERT_TRUE(ProcessUntil([&] { return frame.ToolBar()->isVisible(); }));
    EXPECT_EQ(frame.ToolBar()->iconSize(), QSize(35, 35));
    int plain = 0;
    int arrows = 0;
    for (QToolButton* button : frame.ToolBar()->findChildren<QToolButton*>()) {
        if (!button->isVisible() || !button->defaultAction())
            continue;
        if (button->menu()) {
            ++arrows;
            EXPECT_EQ(button->height(), 41);
            EXPECT_GT(button->width(), 42);
        } else {
            ++plain;
            EXPECT_EQ(button->size(), QSize(42, 41)) << button->toolTip().toStdString();
        }
    }
    EXPECT_EQ(arrows, 3);
    EXPECT_GT(plain, 0);
    SaveShot(frame.ToolBar(), "main-frame-toolbar.png");
}
