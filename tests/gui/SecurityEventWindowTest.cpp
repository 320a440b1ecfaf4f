// The security event window: each event goes to the list of its category
// with its own row text; a failed login through a real client adds its row.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <filesystem>

#include "AppTestSupport.h"
#include "FrameHostFake.h"
#include "ListPixels.h"
#include "LiveAppFixture.h"
#include "guibase/EditorHooks.h"
#include "guibase/HelpContext.h"
#include "guibase/HelpContexts.h"
#include "shell/BVSMainFrame.h"
#include "shell/CommandIds.h"
#include "shell/SecureEventLogWnd.h"
#include "shell/SessionInfo.h"
#include "shell/SessionMenu.h"
#include "shell/SessionTableModel.h"
#include "store/SecureEvents.h"
#include "store/Snapshot.h"
#include "toolkit/FullRowList.h"

using namespace bv;

namespace {

// The server's default event definitions, when the store has none yet.
void EnsureServerEvents() {
    {
        auto lock = LockSettingsForWrite();
        if (!g_SecureManager.FindEvent(SEID_SERVER_BAD_PASSWORD))
            g_SecureManager.SetDefaultServerEvents();
    }
    PublishSettings();
}

class SecurityEventWindow : public LiveAppTest {
protected:
    SecurityEventWindow() : LiveAppTest("brevaned-secevents") {}
};

} // namespace

TEST_F(SecurityEventWindow, FailedLoginAddsItsRowToTheServerList) {
    {
        auto lock = LockSettingsForWrite();
        if (!g_SecureManager.FindEvent(SEID_SERVER_BAD_PASSWORD))
            g_SecureManager.SetDefaultServerEvents();
        ASSERT_NE(g_SecureManager.FindEvent(SEID_SERVER_BAD_PASSWORD), nullptr);
    }
    PublishSettings();
    auto* window = frame->findChild<CSecureEventLogWnd*>();
    ASSERT_NE(window, nullptr);
    tk::FullRowListModel* server = window->List(0)->ListModel();
    const int before = server->rowCount();

    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-sS"), QStringLiteral("-u"), QStringLiteral("ann:wrong"),
                QStringLiteral("ftp://127.0.0.1:%1/").arg(Port())});
    ASSERT_TRUE(curl.waitForStarted());
    ASSERT_TRUE(ProcessUntil([&] { return server->rowCount() > before; }));
    const int row = server->rowCount() - 1;
    const CSecureEventNotify* record = window->Record(0, row);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->SecureEventID, SEID_SERVER_BAD_PASSWORD);
    const QString text = server->Row(row).cells.at(0);
    EXPECT_EQ(text, SecureEventRowText(*record));
    EXPECT_TRUE(text.contains(QStringLiteral("ann, 127.0.0.1["))) << text.toStdString();
    EXPECT_EQ(server->Row(row).image, 6);
    EXPECT_EQ(window->List(1)->ListModel()->rowCount(), 0);

    frame->Commands().Dispatch(cmd::kEventLog);
    ProcessUntil([&] { return window->isVisible(); });

    // A click sets the window's help context; the main window's keys run its
    // commands from here, and Tab moves the focus nowhere.
    SetHelpContext(help::kNone);
    QTest::mouseClick(window->List(0)->viewport(), Qt::RightButton);
    EXPECT_EQ(HelpContext(), help::kSecurityEvents);
    std::vector<int> ran;
    frame->Commands().SetHandler(32771, [&](int id) { ran.push_back(id); });
    window->List(0)->setFocus();
    QTest::keyClick(window->List(0), Qt::Key_I, Qt::ControlModifier);
    QTest::keyClick(window->List(0), Qt::Key_Tab);
    EXPECT_EQ(ran, std::vector<int>{32771});
    EXPECT_TRUE(window->List(0)->hasFocus() || QApplication::focusWidget() == window->List(0));
    window->resize(760, 160);
    std::filesystem::create_directories(BV_ARTIFACT_DIR);
    EXPECT_TRUE(window->grab().save(QStringLiteral(BV_ARTIFACT_DIR "/security-event-window.png")));
    ProcessUntil([&] { return curl.state() == QProcess::NotRunning; });
}

// A double-click on a row opens the window of the session that caused the
// event, while that session is still online.
TEST_F(SecurityEventWindow, DoubleClickedRowOpensItsSessionsWindow) {
    EnsureServerEvents();
    auto* window = frame->findChild<CSecureEventLogWnd*>();
    ASSERT_NE(window, nullptr);
    frame->Commands().Dispatch(cmd::kEventLog);
    ASSERT_TRUE(ProcessUntil([&] { return window->isVisible(); }));
    tk::CFullRowListCtrl* list = window->List(0);
    const int before = list->ListModel()->rowCount();

    auto client = Login("ann");
    ASSERT_NE(client, nullptr);
    DWORD session = 0;
    ASSERT_TRUE(ProcessUntil([&] {
        for (const CSessionListEntry& entry : frame->Sessions().Entries())
            if (entry.UserID == "ann")
                session = entry.SessionID;
        return session != 0;
    }));
    // An event of the live session, as the engine posts one.
    auto notice = std::make_unique<CSecureEventNotify>();
    notice->SecureEventID = SEID_SERVER_BAD_PASSWORD;
    notice->SessionID = session;
    notice->UserID = "ann";
    notice->IPAddress = "127.0.0.1";
    ASSERT_TRUE(window->AddEvent(std::move(notice)));
    const int row = list->ListModel()->rowCount() - 1;
    ASSERT_GE(row, before);
    EXPECT_EQ(frame->Host().FindSessionWindow(session), nullptr);

    list->scrollTo(list->ListModel()->index(row, 0));
    const QPoint at = list->visualRect(list->ListModel()->index(row, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(ProcessUntil([&] { return frame->Host().FindSessionWindow(session) != nullptr; }));
    SaveShot(frame, "security-event-window-session-opened.png");
}

// A long row is shown whole: the column widens to it and the list scrolls
// sideways; the row's image sits on the list's own background.
TEST_F(SecurityEventWindow, LongRowsScrollSidewaysAndImagesShowTheBackground) {
    {
        auto lock = LockSettingsForWrite();
        if (!g_SecureManager.FindEvent(SEID_SERVER_SYSTEM_ERROR))
            g_SecureManager.SetDefaultServerEvents();
    }
    PublishSettings();
    auto* window = frame->findChild<CSecureEventLogWnd*>();
    ASSERT_NE(window, nullptr);
    frame->Commands().Dispatch(cmd::kEventLog);
    ProcessUntil([&] { return window->isVisible(); });
    window->resize(500, 160);
    ProcessPostedEvents();
    tk::CFullRowListCtrl* list = window->List(0);
    auto notice = std::make_unique<CSecureEventNotify>();
    notice->SecureEventID = SEID_SERVER_SYSTEM_ERROR;
    notice->UserID = "A system call failed: " + std::string(30, 'x') + " at the end of the line";
    notice->Time = 0;
    ASSERT_TRUE(window->AddEvent(std::move(notice)));
    ProcessPostedEvents();
    const int row = list->ListModel()->rowCount() - 1;
    const QString text = list->ListModel()->Row(row).cells.at(0);
    const int textWidth = QFontMetrics(list->font()).horizontalAdvance(text);
    EXPECT_GT(list->columnWidth(0), textWidth + 16);
    EXPECT_GT(textWidth, list->viewport()->width());
    EXPECT_GT(list->horizontalScrollBar()->maximum(), 0);
    list->SetCurSel(-1);
    EXPECT_EQ(RowImageCorner(list, row), ListBackground(list));
    std::filesystem::create_directories(BV_ARTIFACT_DIR);
    EXPECT_TRUE(
        window->grab().save(QStringLiteral(BV_ARTIFACT_DIR "/security-event-window-long-row.png")));
}

namespace {

// One session online, whose account and address are not the ones its older
// event records name; the account and trace route openers are noted.
class OneSessionHost : public FrameHostFake {
public:
    bool GetSessionListEntry(DWORD id, CSessionListEntry* entry) const override {
        if (id != kSession)
            return false;
        entry->SessionID = id;
        entry->UserID = "bob";
        entry->IP = "10.1.2.3";
        return true;
    }
    std::vector<CSessionListEntry> ListSessions() const override {
        CSessionListEntry entry;
        GetSessionListEntry(kSession, &entry);
        return {entry};
    }
    int OnlineCount() const override { return 1; }
    bool GetSessionWindowInfo(DWORD id, CSessionWindowInfo* info) const override {
        if (id != kSession)
            return false;
        info->SessionID = id;
        info->UserID = "bob";
        info->IP = "10.1.2.3";
        return true;
    }
    bool OpenUserSetupAt(const std::string& userId, int page) override {
        opened.push_back("account " + userId + " " + std::to_string(page));
        return true;
    }

    static constexpr DWORD kSession = 9;
    std::vector<std::string> opened;
};

} // namespace

// The account and trace route commands of a row act on its session as it is
// now: an event noted before the login names another account and address.
TEST(SecurityEventCommands, AccountAndTraceRouteUseTheSessionsOwnAccountAndAddress) {
    EnsureServerEvents();
    OneSessionHost host;
    CBVSMainFrame frame(host, host);
    emit frame.Hub().ServerNotice(NOTIFY_SESSION_ADDED, OneSessionHost::kSession);
    auto* window = frame.findChild<CSecureEventLogWnd*>();
    ASSERT_NE(window, nullptr);
    auto notice = std::make_unique<CSecureEventNotify>();
    notice->SecureEventID = SEID_SERVER_BAD_PASSWORD;
    notice->SessionID = OneSessionHost::kSession;
    notice->UserID = "ann";
    notice->IPAddress = "10.9.9.9";
    ASSERT_TRUE(window->AddEvent(std::move(notice)));
    window->setCurrentIndex(0);
    window->List(0)->SetCurSel(window->List(0)->ListModel()->rowCount() - 1);
    const auto savedTraceRoute = EditorHooks().TraceRoute;
    EditorHooks().TraceRoute = [&](QWidget* parent, const std::string& address) {
        EXPECT_EQ(parent, &frame);
        host.opened.push_back("trace " + address);
    };
    window->RunCommand(ID_USER_SETUP);
    window->RunCommand(ID_TRACE_ROUTE);
    EditorHooks().TraceRoute = savedTraceRoute;
    EXPECT_EQ(host.opened, (std::vector<std::string>{"account bob 1", "trace 10.1.2.3"}));
}

// A typed account name with a right-to-left override would read reversed in
// the row ("adm" U+202E "nigol.exe" as "admexe.login"): it is escaped as the
// log lines escape it, as are a C1 control and an isolate in the host name.
TEST(SecurityEventRow, ReorderingAndC1CharactersInTheClientsTextsAreEscaped) {
    EnsureServerEvents();
    CSecureEventNotify notice;
    notice.SecureEventID = SEID_SERVER_NO_ACCOUNT;
    notice.UserID = "adm\u202Enigol.exe";
    notice.IPAddress = "127.0.0.1";
    notice.HostName = "h\u2066ost\u0085";
    const std::string text = SecureEventRowText(notice).toStdString();
    EXPECT_NE(text.find("(adm\\xE2\\x80\\xAEnigol.exe, 127.0.0.1[h\\xE2\\x81\\xA6ost\\xC2\\x85], "),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("\u202E"), std::string::npos);
}
