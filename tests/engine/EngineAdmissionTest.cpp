// Admission at the accept and at the login, the limits, the black list, the
// idle sweep, kicks and the service switch.
#include <dirent.h>

#include <condition_variable>
#include <thread>
#include <vector>

#include "EngineFixture.h"

namespace bv::test {
namespace {

// The process's socket that listens on `port`; -1 when there is none.
int ListeningSocketOn(int port) {
    // Walks the descriptors listed under /proc/self/fd; if that folder cannot be opened, the
    // function gives -1 as if no listener existed.
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return -1;
    int found = -1;
    while (const dirent* entry = ::readdir(folder)) {
        // The entries "." and ".." parse to 0 with atoi, so this check skips them along with
        // descriptors 0 to 2; the folder's own descriptor is skipped as well.
        const int fd = std::atoi(entry->d_name);
        if (fd <= 2 || fd == ::dirfd(folder))
            continue;
        int accepting = 0;
        socklen_t length = sizeof accepting;
        sockaddr_in address{};
        socklen_t addressLength = sizeof address;
        // A descriptor counts only if it is a listening socket bound to IPv4 on `port`. getsockopt
        // fails on descriptors that are not sockets, so files and pipes drop out at the first
        // test. getsockname gives the port in network order, hence the ntohs before the
        // comparison.
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) == 0 && accepting &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == port) {
            found = fd;
            // The search stops at the first match, so a second listener on the same port would not
            // be reported.
            break;
        }
    }
    ::closedir(folder);
    return found;
}

// Builds one IP rule from a pattern and a verdict: allow maps to 1 and deny to 0.
CIPItem Rule(const char* address, bool allow) {
    CIPItem item;
    item.Address = address;
    item.SetAllow(allow ? 1 : 0);
    return item;
}

// The tests below rely on EngineTest's state and helpers: m_port, m_log, m_sink, m_engine,
// Connect, Login, ChangeSettings, WaitRemoved and the event counters.
class AdmissionTest : public EngineTest {};

TEST_F(AdmissionTest, ConnectionRefusalsAnswerAndNeverReadTheClient) {
    struct Row {
        const char* name;
        std::function<void(CSettingsSnapshot&)> configure;
        int holders; // connections kept open first
        const char* reply;
        const char* logText;
        WORD event;
    };
    // Each row gives the setting that causes the refusal, the number of sessions opened first so
    // that the limit is reached, and the reply, log line and security event the refusal must
    // produce. For example, with MaxConnectUser 1 and one holder open, the refused client is the
    // second connection.
    const Row rows[] = {
        {"server_limit", [](CSettingsSnapshot& s) { s.Server.MaxConnectUser = 1; }, 1,
         "421 Too many users - please try again later.",
         "Allowed the number of maximum connections exceeded.", SEID_SERVER_CONNECT_LIMIT},
        {"server_ip_rule",
         [](CSettingsSnapshot& s) { s.Server.IPItems = {Rule("127.0.0.*", false)}; }, 0,
         "421 Sorry. The IP address entered is denied for login - Please try again later.",
         "Denied IP access = 127.0.0.1", SEID_SERVER_IP_DENIED},
    };
    AddUser("bob", "secret");
    StartEngine();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both limits are lifted before the holders connect, so the holders are admitted. Without
        // this, the previous row's deny rule would refuse the holders too. The row's own setting
        // is applied only once they are in.
        ChangeSettings([](CSettingsSnapshot& s) {
            s.Server.MaxConnectUser = 0;
            s.Server.IPItems.clear();
        });
        std::vector<std::unique_ptr<RawClient>> holders;
        for (int i = 0; i < row.holders; ++i)
            holders.push_back(Connect());
        ChangeSettings(row.configure);
        // Log and sink are emptied so that the counts below see only this refusal and no earlier
        // traffic.
        m_log.Lines.Clear();
        m_sink.Records.Clear();

        // A bare client, so the test reads the greeting line itself.
        RawClient refused(m_port);
        // Sent before any reply is read: must never run.
        ASSERT_TRUE(refused.Send("USER bob\r\nPASS secret\r\n"));
        EXPECT_EQ(refused.ReadLine().value_or("<none>"), "220 Brevaned FTP Server v1.0.3");
        EXPECT_EQ(refused.ReadLine().value_or("<none>"), row.reply);
        EXPECT_EQ(refused.ReadLine().value_or("<none>"), "221 Connection Closed. Bye.");
        EXPECT_TRUE(refused.WaitClosed());
        // An empty Pending shows that nothing followed the goodbye, in particular no 331 for the
        // USER that was sent early.
        EXPECT_EQ(refused.Pending(), "");
        // The sink was cleared above, so 1 means only the refused session has been removed. After
        // the holders are closed, the total becomes 1 + holders.
        ASSERT_TRUE(WaitRemoved(1));
        EXPECT_TRUE(HasLogText(row.logText));
        EXPECT_EQ(CountEvents(row.event), 1);
        // The early USER never shows in the log, so the engine never read it.
        EXPECT_FALSE(HasLogText("USER bob"));
        EXPECT_EQ(CountEvents(SEID_USER_LOGIN), 0);
        // Closing the holders frees their places before the next row lifts the limits again.
        holders.clear();
        ASSERT_TRUE(WaitRemoved(1 + row.holders));
    }
}

TEST_F(AdmissionTest, LoginRefusalsAnswerPostAndClose) {
    struct Row {
        const char* name;
        const char* id;
        const char* password;
        std::function<void(CUser&)> configure;
        const char* reply;
        WORD event;
    };
    const Row rows[] = {
        {"unknown_account", "nobody", "x", {}, "530 Not logged in.", SEID_SERVER_NO_ACCOUNT},
        {"wrong_password", "bob", "wrong", {}, "530 Not logged in.", SEID_SERVER_BAD_PASSWORD},
        {"disabled", "bob", "secret", [](CUser& u) { u.SetDisabled(1); },
         "421 Too many users - please try again later.", SEID_USER_CONNECT_LIMIT},
        {"account_ip_rule", "bob", "secret",
         [](CUser& u) { u.IPItems = {Rule("127.*.*.*", false)}; },
         "530 Sorry. The IP address entered is denied for login - Please try again later.",
         SEID_USER_IP_DENIED},
        {"account_ip_rule_allow_first", "bob", "secret",
         [](CUser& u) {
             u.IPItems = {Rule("127.0.0.1", true), Rule("*.*.*.*", false)};
         },
         "230 User logged in, proceed.", SEID_USER_LOGIN},
    };
    StartEngine();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row replaces bob with a fresh account, so one row's setting never carries into the
        // next. AddUser applies the row's configure, which is empty for the first two rows.
        ChangeSettings([](CSettingsSnapshot& s) { s.Users.RemoveUser("bob"); });
        AddUser("bob", "secret", row.configure);
        m_sink.Records.Clear();
        auto client = Connect();
        ASSERT_TRUE(client->Send(std::string("USER ") + row.id + "\r\n"));
        EXPECT_EQ(client->ReadLine().value_or("<none>"), "331 Need password.");
        // PASS and NOOP go in one write, so a refusal must discard input that is already buffered.
        ASSERT_TRUE(client->Send(std::string("PASS ") + row.password + "\r\nNOOP\r\n"));
        EXPECT_EQ(client->ReadLine().value_or("<none>"), row.reply);
        EXPECT_TRUE(WaitEvent(row.event));
        // Only the admitted row may answer the NOOP. It disconnects itself, so WaitRemoved(1)
        // holds in both branches.
        if (row.event == SEID_USER_LOGIN) {
            EXPECT_EQ(client->ReadLine().value_or("<none>"), "200 NOOP command successful.");
            client->Disconnect();
        } else {
            // The NOOP sent behind the refused PASS never runs.
            EXPECT_TRUE(client->WaitClosed());
            EXPECT_EQ(client->Pending(), "");
        }
        ASSERT_TRUE(WaitRemoved(1));
    }
}

TEST_F(AdmissionTest, AStoredIdThatNewAccountsMayNotTakeCannotLogIn) {
    StartEngine();
    // As loaded from a file written before such IDs were refused.
    AddUser("ab", "secret");
    // The ID is renamed after the account is added, so the account exists under an ID that login
    // refuses. The refusal uses the connection-limit reply plus a log line that names the
    // forbidden characters.
    ChangeSettings([](CSettingsSnapshot& s) { s.Users.FindUser("ab")->ID = "a/b"; });
    auto client = Connect();
    ASSERT_TRUE(client->Send("USER a/b\r\n"));
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "331 Need password.");
    ASSERT_TRUE(client->Send("PASS secret\r\n"));
    EXPECT_EQ(client->ReadLine().value_or("<none>"),
              "421 Too many users - please try again later.");
    EXPECT_TRUE(WaitLogText("Account ID 'a/b' holds a character that is not allowed ('/', '\\', "
                            "'[', ']' or a control character); it cannot log in"));
    EXPECT_TRUE(client->WaitClosed());
    EXPECT_EQ(CountEvents(SEID_USER_LOGIN), 0);
}

TEST_F(AdmissionTest, BlackListRefusesTheLoginOfThatPairOnly) {
    AddUser("bob", "secret");
    AddUser("ann", "pw");
    StartEngine();
    auto& clients = m_engine->Clients();
    EXPECT_TRUE(clients.AddBlackList("bob", "127.0.0.1"));
    // Adding the same pair twice still returns true, but the list keeps it once: three adds, two
    // entries.
    EXPECT_TRUE(clients.AddBlackList("bob", "127.0.0.1"));
    EXPECT_TRUE(clients.AddBlackList("bob", "10.0.0.1"));
    EXPECT_EQ(clients.GetBlackList().size(), 2u);
    // A differently cased ID finds nothing to remove here, so the pair stays listed.
    EXPECT_FALSE(clients.RemoveBlackList("BOB", "127.0.0.1"));

    auto refused = Connect();
    // Both lines go in one write. The black list acts at the login: USER is still answered with
    // 331 before the 421.
    ASSERT_TRUE(refused->Send("USER bob\r\nPASS secret\r\n"));
    EXPECT_EQ(refused->ReadLine().value_or("<none>"), "331 Need password.");
    EXPECT_EQ(refused->ReadLine().value_or("<none>"),
              "421 Sorry. The IP address entered is on the blacklist - Please try again later.");
    EXPECT_TRUE(refused->WaitClosed());
    EXPECT_TRUE(WaitEvent(SEID_SERVER_BLACKLIST));

    // ann logs in from the same address, because the list blocks the account and address pair, not
    // the address alone.
    auto other = Connect();
    Login(*other, "ann", "pw");
    // Once the pair is removed, bob logs in from the same address again.
    EXPECT_TRUE(clients.RemoveBlackList("bob", "127.0.0.1"));
    auto admitted = Connect();
    Login(*admitted, "bob", "secret");
}

TEST_F(AdmissionTest, AccountLimitsCountLoggedInSessionsAndTheOneAsking) {
    struct Row {
        const char* name;
        std::function<void(CUser&)> configure;
        const char* refusal;
    };
    // Both rows allow two places and refuse the third. Every client comes from loopback, so the
    // per-address count sees all of them.
    const Row rows[] = {
        {"max_connect", [](CUser& u) { u.MaxConnect = 2; },
         "421 Too many users - please try again later."},
        {"per_address", [](CUser& u) { u.AllowIPCount = 2; },
         "421 Sorry. There are too many users."},
    };
    StartEngine();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChangeSettings([](CSettingsSnapshot& s) { s.Users.RemoveUser("bob"); });
        AddUser("bob", "secret", row.configure);
        // A session that only named the account holds no place.
        auto named = Connect();
        ASSERT_TRUE(named->Send("USER bob\r\n"));
        EXPECT_EQ(named->ReadLine().value_or("<none>"), "331 Need password.");
        // first and second take the two places. named has only sent USER; if it held a place, the
        // second login would already be refused.
        auto first = Connect();
        Login(*first, "bob", "secret");
        auto second = Connect();
        Login(*second, "bob", "secret");
        auto third = Connect();
        ASSERT_TRUE(third->Send("USER bob\r\nPASS secret\r\n"));
        EXPECT_EQ(third->ReadLine().value_or("<none>"), "331 Need password.");
        EXPECT_EQ(third->ReadLine().value_or("<none>"), row.refusal);
        EXPECT_TRUE(third->WaitClosed());
        // A place that frees up can be taken again.
        second->Disconnect();
        // Two removals at this point: the refused third and second. named's PASS can now take the
        // freed place.
        ASSERT_TRUE(WaitRemoved(2));
        ASSERT_TRUE(named->Send("PASS secret\r\n"));
        EXPECT_EQ(named->ReadLine().value_or("<none>"), "230 User logged in, proceed.");
        named.reset();
        first.reset();
        // Four removals in all: third, second, named and first. The sink is then cleared, so the
        // next row counts from zero.
        ASSERT_TRUE(WaitRemoved(4));
        m_sink.Records.Clear();
    }
}

TEST_F(AdmissionTest, IdleSweepEndsOnlyIdleSessions) {
    AddUser("bob", "secret");
    ChangeSettings([](CSettingsSnapshot& s) { s.Server.IdleTimeOut = 1; });
    StartEngine();
    auto client = Connect();
    Login(*client, "bob", "secret");
    auto& clients = m_engine->Clients();
    // CheckIdleSessions takes the current time as an argument, so the test moves the clock forward
    // instead of sleeping. At now nothing is idle; 61 seconds on, the one session is past a
    // time-out of 1 and is ended.
    const std::time_t now = std::time(nullptr);
    EXPECT_EQ(clients.CheckIdleSessions(now), 0);
    EXPECT_EQ(clients.CheckIdleSessions(now + 61), 1);
    EXPECT_TRUE(client->WaitClosed());
    ASSERT_TRUE(WaitRemoved(1));
    EXPECT_EQ(CountEvents(SEID_USER_LOGOUT), 1);
    EXPECT_EQ(clients.GetCount(), 0);
    // With a time-out of 0 the sweep ends nothing, even 100000 seconds on and even for a
    // connection that never logged in.
    ChangeSettings([](CSettingsSnapshot& s) { s.Server.IdleTimeOut = 0; });
    auto kept = Connect();
    EXPECT_EQ(clients.CheckIdleSessions(now + 100000), 0);
}

TEST_F(AdmissionTest, KickClosesTheSessionAndCanBlackListIt) {
    AddUser("bob", "secret");
    StartEngine();
    auto client = Connect();
    Login(*client, "bob", "secret");
    auto& clients = m_engine->Clients();
    ASSERT_EQ(clients.GetCount(), 1);
    // GetClient takes an index. With one session, index 0 finds it and index 1 gives nullptr.
    const auto session = clients.GetClient(0);
    ASSERT_TRUE(session);
    EXPECT_EQ(clients.GetClient(1), nullptr);
    EXPECT_EQ(clients.FindClientByID(session->Status().SessionID()), session);
    // CountUserClients fills three totals. Only the first is checked: it is 1 for the single
    // session.
    int totals[3] = {0, 0, 0};
    EXPECT_EQ(clients.CountUserClients("bob", totals), 1);
    EXPECT_EQ(totals[0], 1);

    EXPECT_TRUE(clients.DisconnectSession(session->Status().SessionID(), true));
    EXPECT_TRUE(client->WaitClosed());
    ASSERT_TRUE(WaitRemoved(1));
    // A second disconnect of the same session ID fails once the session has been removed.
    EXPECT_FALSE(clients.DisconnectSession(session->Status().SessionID(), false));
    EXPECT_TRUE(clients.IsBlackListed("bob", "127.0.0.1"));
    // The session is still readable through the pointer held here.
    EXPECT_EQ(session->Status().UserID(), "bob");
    EXPECT_TRUE(session->IsClosing());
    // RemoveClient refuses a session that is already gone, though the shared pointer still keeps
    // it readable.
    EXPECT_FALSE(clients.RemoveClient(session.get()));
}

TEST_F(AdmissionTest, StoppedServiceQueuesConnectionsAndExitsAfterTheLast) {
    AddUser("bob", "secret");
    StartEngine();
    auto client = Connect();
    Login(*client, "bob", "secret");
    // With the service stopped, the new connection below is not greeted while the logged-in
    // session ends.
    m_engine->SetServiceStopped(true);
    RawClient waiting(m_port);
    ASSERT_TRUE(client->Send("QUIT\r\n"));
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "221 Connection Closed. Bye.");
    ASSERT_TRUE(WaitRemoved(1));
    // The sink's Exit record must arrive once the last session has left the stopped service.
    EXPECT_TRUE(m_sink.Records.WaitFor(
        [](const std::vector<SinkRecord>& records) {
            for (const auto& record : records)
                if (record.What == SinkRecord::Kind::Exit)
                    return true;
            return false;
        },
        kWait));
    // The queued connection is greeted once the service runs again.
    m_engine->SetServiceStopped(false);
    EXPECT_EQ(waiting.ReadLine().value_or("<none>"), "220 Brevaned FTP Server v1.0.3");
}

// A listening socket ended from outside is found by the self-check, which
// says so and listens again on the same port and address; the acceptor goes
// on as before.
TEST_F(AdmissionTest, SelfCheckListensAgainWhenTheSocketHasGone) {
    AddUser("bob", "secret");
    // Runs once with notification-based watching (false) and once with a listen thread (true).
    for (const bool thread : {false, true}) {
        SCOPED_TRACE(thread ? "listen thread" : "notification");
        // Port 0 lets the system pick a free port. StartEngine(false) leaves listening to the
        // test, which calls StartListen itself.
        m_port = 0;
        ChangeSettings([](CSettingsSnapshot& s) { s.Server.Port = 0; });
        StartEngine(false);
        auto& listener = m_engine->Listener();
        listener.SetUseListenThread(thread);
        ASSERT_TRUE(listener.StartListen());
        // The same port again, as the settings name it.
        const int port = listener.ListeningPort();
        // Listening stops and restarts on the fixed number from the settings, so the self-check
        // must reopen that exact port rather than take a fresh free one.
        listener.StopListen();
        ChangeSettings([port](CSettingsSnapshot& s) { s.Server.Port = port; });
        ASSERT_TRUE(listener.StartListen());
        // With the socket intact, the self-check logs nothing.
        listener.SelfCheck();
        EXPECT_FALSE(HasLogText("Oops! Selfchecking......"));

        const int socket = ListeningSocketOn(port);
        ASSERT_GE(socket, 0);
        // shutdown, not close, so the listener still holds a valid descriptor that no longer
        // accepts connections.
        ASSERT_EQ(::shutdown(socket, SHUT_RDWR), 0);
        listener.SelfCheck();
        EXPECT_TRUE(HasLogText("Oops! Selfchecking......"));
        EXPECT_TRUE(listener.IsListening());
        EXPECT_EQ(listener.ListeningPort(), port);
        // Connect uses m_port, so it is pointed at the port the self-check listens on again.
        m_port = port;
        auto client = Connect();
        Login(*client, "bob", "secret");
        ASSERT_TRUE(client->Send("QUIT\r\n"));
        EXPECT_EQ(client->ReadLine().value_or("<none>"), "221 Connection Closed. Bye.");
        ASSERT_TRUE(WaitRemoved(1));
        // Destroying the engine ends this pass. The next pass starts a new engine with an empty
        // sink and log.
        m_engine.reset();
        m_sink.Records.Clear();
        m_log.Lines.Clear();
    }
}

TEST_F(AdmissionTest, ListeningLogsAndRestarts) {
    StartEngine(false);
    auto& listener = m_engine->Listener();
    // The line about what watches the socket comes before the one about listening.
    auto watchedBeforeListening = [this](const std::string& watcher) {
        std::vector<std::string> texts;
        for (const auto& line : m_log.Lines.Items())
            texts.push_back(line.Text);
        auto first = [&texts](const std::string& start) {
            return std::find_if(texts.begin(), texts.end(), [&start](const std::string& text) {
                return text.starts_with(start);
            });
        };
        const auto watched = first(watcher);
        // The listen log line starts with "listen([". Its position is compared with that of the
        // watcher's line.
        const auto listening = first("listen([");
        return watched != texts.end() && listening != texts.end() && watched < listening;
    };
    ASSERT_TRUE(listener.StartListen());
    // In notification mode the watcher line is the WSAAsyncSelect one.
    EXPECT_TRUE(watchedBeforeListening("WSAAsyncSelect(["));
    listener.StopListen();
    m_log.Lines.Clear();

    listener.SetUseListenThread(true);
    ASSERT_TRUE(listener.StartListen());
    EXPECT_TRUE(listener.IsListening());
    EXPECT_TRUE(WaitLogText("CreateThread:Listen"));
    EXPECT_TRUE(watchedBeforeListening("CreateThread:Listen"));
    EXPECT_TRUE(HasLogText("Home IP Numbers = 127.0.0.1"));
    // Port=[0] is logged because the settings ask for any port.
    EXPECT_TRUE(HasLogText("Select IP Address=[127.0.0.1], Port=[0]"));
    listener.StopListen();
    EXPECT_FALSE(listener.IsListening());
    // In thread mode, StopListen suspends the thread and keeps the socket open; the next
    // StartListen resumes it.
    EXPECT_TRUE(listener.IsSocketOpen());
    EXPECT_TRUE(HasLogText("SuspendThread:Listen"));
    ASSERT_TRUE(listener.StartListen());
    EXPECT_TRUE(HasLogText("ResumeThread:Listen"));
    // The port actually bound, read from the listener, so Connect can reach it.
    m_port = listener.ListeningPort();
    auto client = Connect();
    EXPECT_TRUE(client->Send("QUIT\r\n"));
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "221 Connection Closed. Bye.");
    ASSERT_TRUE(WaitRemoved(1));

    // A port that is taken cannot be bound.
    listener.StopListen();
    ChangeSettings([this](CSettingsSnapshot& s) { s.Server.Port = m_port; });
    // A socket outside the engine binds and listens on the same loopback port first. The
    // listener's bind must then fail, even though this socket set SO_REUSEADDR.
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(taken, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(m_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    m_sink.Records.Clear();
    EXPECT_FALSE(listener.StartListen());
    EXPECT_FALSE(listener.IsListening());
    ::close(taken);
    // The failed bind must be reported through the sink exactly once as a socket OS error. The log
    // line carries the bind's error code.
    int socketErrors = 0;
    for (const auto& record : m_sink.Records.Items())
        socketErrors += record.What == SinkRecord::Kind::OSError &&
                        record.Code == static_cast<DWORD>(ECODE_SOCKET);
    EXPECT_EQ(socketErrors, 1);
    EXPECT_TRUE(HasLogText("Failed to bind: ECODE=[98]"));

    // A stored number beyond the highest port is refused, not cut to the
    // free port it would wrap to.
    ChangeSettings([this](CSettingsSnapshot& s) { s.Server.Port = 65536 + m_port; });
    // 65536 + m_port equals m_port when cut to 16 bits. Since `taken` is closed, that port is now
    // free, so a cut value would bind; the listener must refuse it instead.
    EXPECT_FALSE(listener.StartListen());
    EXPECT_FALSE(listener.IsListening());
    EXPECT_TRUE(HasLogText("Failed to bind: ECODE=[22]"));
}

TEST(MatchIPTest, PatternsMatchPartByPart) {
    struct Row {
        const char* pattern;
        const char* address;
        bool match;
    };
    const Row rows[] = {
        {"192.168.1.*", "192.168.1.7", true},
        {"192.168.1.*", "10.0.0.1", false},
        {"1?2.0.0.1", "152.0.0.1", true},
        {"1?2.0.0.1", "15.0.0.1", false},
        {"1?2.0.0.1", "1520.0.0.1", false},
        {"??.0.0.1", "15.0.0.1", true},
        {"??.0.0.1", "5.0.0.1", false},
        {"*.*.*.*", "255.255.255.255", true},
        {"1*.0.0.1", "10.0.0.1", false},
        {"192.168.1", "192.168.1.5", false},
        {"192 .168. 1. *", "192.168.1.5", true},
        {"010.0.0.1", "10.0.0.1", false},
        {"10..1.2.3", "10.1.2.3", true},
        {"", "10.1.2.3", false},
        {"?.0.0.1", "5.0.0.1", true},
        {"?5.0.0.1", "15.0.0.1", true},
        {"1?.0.0.1", "15.0.0.1", true},
        {"1?.0.0.1", "25.0.0.1", false},
        {"1 .2.3.4", "1.2.3.4", true},
        {"1. .3.4", "1.2.3.4", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.pattern) + " ~ " + row.address);
        EXPECT_EQ(COnLineClientManager::MatchIP(row.pattern, row.address), row.match);
    }
}

TEST(MatchIPTest, FirstEnabledMatchingRuleDecides) {
    CIPItem disabled = Rule("10.*.*.*", false);
    disabled.SetDisabled(1);
    struct Row {
        const char* name;
        std::vector<CIPItem> rules;
        const char* address;
        bool admitted;
    };
    // The rules are read in order and the first enabled rule whose pattern matches decides. A
    // disabled rule is skipped. With no rule left, or no rules at all, the address is admitted.
    const Row rows[] = {
        {"allow_then_deny_inside",
         {Rule("192.168.1.*", true), Rule("*.*.*.*", false)},
         "192.168.1.7",
         true},
        {"allow_then_deny_outside",
         {Rule("192.168.1.*", true), Rule("*.*.*.*", false)},
         "10.0.0.1",
         false},
        {"deny_first", {Rule("*.*.*.*", false), Rule("192.168.1.*", true)}, "192.168.1.7", false},
        {"disabled_skipped", {disabled}, "10.0.0.1", true},
        {"no_rules", {}, "10.0.0.1", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(COnLineClientManager::CheckIPRules(row.rules, row.address), row.admitted);
    }
}

TEST(MaxSpeedTest, SmallestPositiveLimitApplies) {
    CSettingsSnapshot settings;
    auto group = std::make_unique<CGroup>();
    group->GroupName = "staff";
    group->MaxSpeed = 50;
    ASSERT_TRUE(settings.Groups.AddGroup(std::move(group)));
    auto user = std::make_unique<CUser>();
    user->ID = "bob";
    user->GroupName = "staff";
    ASSERT_TRUE(settings.Users.AddUser(std::move(user)));
    // An engine with a default context, made only to reach its client manager.
    CFtpEngine engine(EngineContext{});
    auto& clients = engine.Clients();
    // Traced: with the flag true, the account's 0 gives way to the group's 50. With the flag false
    // the result is SendSpeed's 100. An unknown account gives 0. The account's 30 then beats the
    // group's 50, and with every value at 0 the result is 0.
    settings.Server.SendSpeed = 100;
    EXPECT_EQ(clients.GetMaxSpeed(settings, "bob", true), 50);
    EXPECT_EQ(clients.GetMaxSpeed(settings, "bob", false), 100);
    EXPECT_EQ(clients.GetMaxSpeed(settings, "nobody", false), 0);
    settings.Users.FindUser("bob")->MaxSpeed = 30;
    EXPECT_EQ(clients.GetMaxSpeed(settings, "bob", true), 30);
    settings.Server.SendSpeed = 0;
    settings.Users.FindUser("bob")->MaxSpeed = 0;
    settings.Groups.FindGroup("staff")->MaxSpeed = 0;
    EXPECT_EQ(clients.GetMaxSpeed(settings, "bob", true), 0);
}

} // namespace
} // namespace bv::test

namespace bv::test {
namespace {

TEST_F(AdmissionTest, KickEndsAReplyToAClientThatDoesNotRead) {
    // A login message far larger than the socket buffers: the reply waits
    // for room while the client reads nothing.
    std::string message;
    // 200000 lines of about forty bytes each, some megabytes, far more than the socket buffers
    // hold.
    for (int i = 0; i < 200000; ++i)
        message += "line " + std::to_string(i) + " of a very long login message\r\n";
    AddUser("bob", "secret", [&message](CUser& user) { user.LoginMsgText = message; });
    StartEngine();
    RawClient client(m_port);
    ASSERT_TRUE(client.Send("USER bob\r\nPASS secret\r\n"));
    // Once the engine logs that it is sending the message, the send is stalled, because the client
    // reads nothing.
    ASSERT_TRUE(WaitLogText("SendLoginMsg()"));
    const auto session = m_engine->Clients().GetClient(0);
    ASSERT_TRUE(session);
    // A kick without black-listing must still end the session while its reply is stuck, and the
    // removal must follow.
    EXPECT_TRUE(m_engine->Clients().DisconnectSession(session->Status().SessionID(), false));
    EXPECT_TRUE(WaitRemoved(1));
}

} // namespace
} // namespace bv::test

namespace bv::test {
namespace {

// Passes every call on to `inner`, except that the notice of `held` waits
// until it is let go (or a bound passes), as a reply to a client that does
// not read waits for room.
class HoldingSink final : public IEngineSink {
public:
    HoldingSink(IEngineSink& inner, WORD held) : m_inner(inner), m_held(held) {}
    void SessionNotify(DWORD code, DWORD sessionId) override {
        m_inner.SessionNotify(code, sessionId);
    }
    void SecurityEvent(std::unique_ptr<CSecureEventNotify> notice) override {
        // Only notices with the held event ID are delayed, and the engine thread that posts one is
        // blocked here. m_holding is set and announced before the wait, so WaitHolding sees the
        // thread parked. The scaled 20 second bound keeps an unreleased hold from hanging the
        // test. m_released is never reset, so after one Release all later notices pass straight
        // through.
        if (notice && notice->SecureEventID == m_held) {
            std::unique_lock lock(m_lock);
            m_holding = true;
            m_changed.notify_all();
            m_changed.wait_for(lock, ScaledWait(20000), [this] { return m_released; });
            m_holding = false;
        }
        // Held or not, every notice reaches the inner sink, so the fixture's event counts still
        // see it.
        m_inner.SecurityEvent(std::move(notice));
    }
    void SessionWindowRefresh(DWORD sessionId, int part) override {
        m_inner.SessionWindowRefresh(sessionId, part);
    }
    void SessionWindowLog(DWORD sessionId, const EngineLogLine& line) override {
        m_inner.SessionWindowLog(sessionId, line);
    }
    void SessionWindowClose(DWORD sessionId) override { m_inner.SessionWindowClose(sessionId); }
    void GroupLogWindowClose(const std::string& groupName) override {
        m_inner.GroupLogWindowClose(groupName);
    }
    void ExitCommand() override { m_inner.ExitCommand(); }
    void ReportOSCallError(int kind, int code, const std::string& detail) override {
        m_inner.ReportOSCallError(kind, code, detail);
    }
    // Gives false if no held notice arrives within kWait.
    bool WaitHolding() {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, kWait, [this] { return m_holding; });
    }
    void Release() {
        std::lock_guard lock(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

private:
    IEngineSink& m_inner;
    const WORD m_held;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_released = false;
};

TEST_F(AdmissionTest, ARefusalThatWaitsHoldsNoOtherLogin) {
    struct Row {
        const char* name;
        std::function<void(CUser&)> configure;
        const char* reply;
        WORD event;
    };
    const Row rows[] = {
        {"account_limit", [](CUser& u) { u.MaxConnect = 1; },
         "421 Too many users - please try again later.", SEID_USER_CONNECT_LIMIT},
        {"address_limit", [](CUser& u) { u.AllowIPCount = 1; },
         "421 Sorry. There are too many users.", SEID_USER_IP_CONNECT_LIMIT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChangeSettings([](CSettingsSnapshot& s) {
            s.Users.RemoveUser("bob");
            s.Users.RemoveUser("ann");
        });
        AddUser("bob", "secret", row.configure);
        AddUser("ann", "pw");
        // A fresh HoldingSink wraps the fixture's sink in each row, and the context hook hands it
        // to the engine in place of the default sink.
        HoldingSink holding(m_sink, row.event);
        StartEngine(true, [&holding](EngineContext& context) { context.Sink = &holding; });
        auto first = Connect();
        Login(*first, "bob", "secret");
        // The refused login's notice waits, as its reply does for a client
        // that does not read.
        auto refused = Connect();
        ASSERT_TRUE(refused->Send("USER bob\r\nPASS secret\r\n"));
        // From here on, the thread refusing bob is stuck in the sink's SecurityEvent.
        ASSERT_TRUE(holding.WaitHolding());
        // Meanwhile another account logs in at once.
        auto other = Connect();
        ASSERT_TRUE(other->Send("USER ann\r\nPASS pw\r\n"));
        // ann must be answered within a scaled three seconds while bob's refusal is stuck. A
        // refusal that blocked other logins would fail here.
        EXPECT_EQ(other->ReadLine(ScaledWait(3000)).value_or("<none>"), "331 Need password.");
        EXPECT_EQ(other->ReadLine(ScaledWait(3000)).value_or("<none>"),
                  "230 User logged in, proceed.");
        // The refusal itself is the limit's, as before.
        EXPECT_EQ(refused->ReadLine().value_or("<none>"), "331 Need password.");
        // The refusal reply arrives before the release, so the reply goes out before the held
        // notice is posted.
        EXPECT_EQ(refused->ReadLine().value_or("<none>"), row.reply);
        holding.Release();
        EXPECT_TRUE(refused->WaitClosed());
        // The event reaches the fixture's sink only after the release.
        EXPECT_TRUE(WaitEvent(row.event));
        // The engine is destroyed before `holding` goes out of scope at the end of the iteration,
        // so the engine never keeps a pointer to a sink that no longer exists.
        m_engine.reset();
        m_sink.Records.Clear();
    }
}

// Connections that never send a line, many of them from one address: past
// the places of that address each is answered as the connection limit
// answers and closed at once, logged and announced once; a client from
// another address still logs in, and its login gives its place back. Past
// the places of all addresses, any address is refused alike.
TEST_F(AdmissionTest, SessionsNotLoggedInAreCappedPerAddressAndInAll) {
    AddUser("bob", "secret");
    // The total cap is four places above the per-address cap.
    constexpr int kTotal = kPreLoginPerAddress + 4;
    StartEngine(true, [](EngineContext& context) { context.PreLoginTotal = kTotal; });
    const std::string refusal = "421 Too many users - please try again later.";
    // As the server's connection limit answers: greeted, refused, goodbye.
    auto expectRefused = [&](const char* from) {
        auto refused = Connect(from);
        EXPECT_EQ(refused->ReadLine().value_or("<none>"), refusal);
        EXPECT_EQ(refused->ReadLine().value_or("<none>"), "221 Connection Closed. Bye.");
        EXPECT_TRUE(refused->WaitClosed());
    };
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < kPreLoginPerAddress; ++i)
        idle.push_back(Connect("127.0.0.1"));
    for (int i = 0; i < 200; ++i) {
        expectRefused("127.0.0.1");
        if (HasFailure())
            return;
    }
    auto other = Connect("127.0.0.2");
    Login(*other, "bob", "secret");
    EXPECT_EQ(m_engine->PreLoginPlaces().Held(), kPreLoginPerAddress);
    // The session count includes the idle clients as well as bob's session.
    EXPECT_EQ(m_engine->Clients().GetCount(), kPreLoginPerAddress + 1);
    int logged = 0;
    for (const auto& line : m_log.Lines.Items())
        if (line.Text == "Allowed the number of maximum connections exceeded." &&
            line.IP == "127.0.0.1")
            ++logged;
    EXPECT_EQ(logged, 1);
    EXPECT_EQ(CountEvents(SEID_SERVER_CONNECT_LIMIT), 1);

    // Connections from a third address raise the places held to kTotal, the cap for all addresses.
    for (int i = kPreLoginPerAddress; i < kTotal; ++i)
        idle.push_back(Connect("127.0.0.3"));
    expectRefused("127.0.0.4");
    // A session that ends gives its place back.
    idle.pop_back();
    ASSERT_TRUE(WaitRemoved(1));
    auto last = Connect("127.0.0.4");
    // The new connection took the freed place, bringing the count back to kTotal.
    EXPECT_EQ(m_engine->PreLoginPlaces().Held(), kTotal);
}

// A session that has not logged in ends at its own deadline, made short
// here, whatever the idle time-out says (0: none); a logged-in session of
// the same age stays.
TEST_F(AdmissionTest, ASessionNotLoggedInEndsAtItsDeadline) {
    AddUser("bob", "secret");
    StartEngine(true, [](EngineContext& context) {
        // The deadline is shortened to a scaled 1.5 seconds. Nothing else in the settings is
        // changed for this test.
        context.LoginDeadlineMs = static_cast<int>(ScaledWait(1500).count());
    });
    auto loggedIn = Connect();
    Login(*loggedIn, "bob", "secret");
    auto idle = Connect();
    // The idle connection closes on its own within the wait, without sending anything.
    EXPECT_TRUE(idle->WaitClosed());
    ASSERT_TRUE(WaitRemoved(1));
    EXPECT_TRUE(loggedIn->Send("NOOP\r\n"));
    EXPECT_EQ(loggedIn->ReadLine().value_or("<none>"), "200 NOOP command successful.");
    // Neither session holds a pre-login place now: the login gave one back and the deadline ended
    // the other.
    EXPECT_EQ(m_engine->PreLoginPlaces().Held(), 0);
}

// Refused commands before the login: the twentieth in a row closes the
// session, logged once; so does the twentieth USER that keeps the first ID
// (answered as ever). A USER that names the account breaks the run, so a
// client that probes a little still logs in.
TEST_F(AdmissionTest, ARunOfRefusedCommandsBeforeLoginClosesTheSession) {
    AddUser("bob", "secret");
    StartEngine();
    const std::string closedLog = "Closed after 20 refused commands before login";
    auto repeat = [](const std::string& line, int times) {
        std::string lines;
        for (int i = 0; i < times; ++i)
            lines += line;
        return lines;
    };
    struct Row {
        const char* name;
        const char* line;
        int answered; // before the close
        const char* reply;
    };
    // 25 copies are sent in each row. For NOOP, the first 20 are answered with 530 and the
    // connection then closes, leaving 5 unanswered. For USER, 21 are answered: the first sets the
    // ID, and the twentieth repeat closes the session.
    const Row rows[] = {
        {"refused", "NOOP\r\n", 20, "530 Not logged in."},
        // The first names the session, the twentieth repeat closes it.
        {"user_repeated", "USER bob\r\n", 21, "331 Need password."},
    };
    int closed = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_log.Lines.Clear();
        auto flood = Connect();
        ASSERT_TRUE(flood->Send(repeat(row.line, 25)));
        for (int i = 0; i < row.answered; ++i)
            ASSERT_EQ(flood->ReadLine().value_or("<none>"), row.reply) << i;
        EXPECT_TRUE(flood->WaitClosed());
        EXPECT_EQ(flood->Pending(), "");
        // The sink is not cleared between rows, so the expected removals add up: 1, then 2.
        ASSERT_TRUE(WaitRemoved(++closed));
        int logged = 0;
        for (const auto& line : m_log.Lines.Items())
            logged += line.Text == closedLog ? 1 : 0;
        EXPECT_EQ(logged, 1);
    }

    auto prober = Connect();
    // 19 refused commands are one short of the limit. USER bob restarts the run, so 19 more still
    // fit before PASS.
    ASSERT_TRUE(prober->Send(repeat("AUTH TLS\r\n", 19)));
    for (int i = 0; i < 19; ++i)
        ASSERT_EQ(prober->ReadLine().value_or("<none>"), "500 Syntax error, command unrecognized.");
    ASSERT_TRUE(prober->Send("USER bob\r\n"));
    ASSERT_EQ(prober->ReadLine().value_or("<none>"), "331 Need password.");
    ASSERT_TRUE(prober->Send(repeat("FEAT\r\n", 19)));
    for (int i = 0; i < 19; ++i)
        ASSERT_EQ(prober->ReadLine().value_or("<none>"), "500 Syntax error, command unrecognized.");
    ASSERT_TRUE(prober->Send("PASS secret\r\n"));
    EXPECT_EQ(prober->ReadLine().value_or("<none>"), "230 User logged in, proceed.");
}

// An idle session keeps no settings alive once its line is done: settings
// replaced meanwhile are freed, not pinned by every idle session.
TEST_F(AdmissionTest, AnIdleSessionHoldsNoReplacedSettings) {
    StartEngine();
    auto client = Connect();
    ASSERT_TRUE(client->Send("NOOP\r\n"));
    ASSERT_EQ(client->ReadLine().value_or("<none>"), "530 Not logged in.");
    // A weak pointer tracks the current settings without keeping them alive.
    std::weak_ptr<const CSettingsSnapshot> replaced;
    {
        std::lock_guard lock(m_settingsLock);
        replaced = m_settings;
    }
    // Replacing the settings must free the old copy. The loop polls for up to kWait until the weak
    // pointer expires.
    ChangeSettings([](CSettingsSnapshot& s) { s.Server.IdleTimeOut = 5; });
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!replaced.expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(replaced.expired());
    // The session still works after the change, now under the new settings.
    ASSERT_TRUE(client->Send("NOOP\r\n"));
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "530 Not logged in.");
}

} // namespace
} // namespace bv::test
