/*
 * Gives engine tests a real FTP engine listening on a loopback port, and a blocking client that
 * speaks the control connection one reply line at a time. EngineTest::SetUp builds the first
 * settings snapshot. AddUser and ChangeSettings replace that snapshot under m_settingsLock.
 * StartEngine must run after them and before Connect, because it hands the engine a callback that
 * reads m_settings, and it sets m_port. The engine reports into the sink, log and stats members;
 * the Count helpers read them back at once, and the Wait helpers poll until a predicate holds or
 * kWait runs out.
 */
#pragma once
// A real engine on a free loopback port with in-memory neighbours, and a raw
// control-connection client that reads exact reply lines.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "TempDir.h"
#include "engine/FtpEngine.h"
#include "engine/MemoryServices.h"
#include "engine/OnLineClient.h"
#include "store/Snapshot.h"

namespace bv::test {

// Every wait in these tests ends by itself; none measures time. A build that
// runs many times slower (ThreadSanitizer) stretches the bound by the factor in
// BREVANED_TEST_WAIT_SCALE.
inline std::chrono::milliseconds ScaledWait(long milliseconds) {
    // An unset variable gives a factor of 1. strtol reads a non-number as 0, and the next line
    // treats any factor below 2 as 1, so only values of 2 or more stretch the wait. For example,
    // "4" turns 15000 ms into 60000 ms.
    const char* scale = std::getenv("BREVANED_TEST_WAIT_SCALE");
    const long factor = scale ? std::strtol(scale, nullptr, 10) : 1;
    return std::chrono::milliseconds(milliseconds * (factor > 1 ? factor : 1));
}
// Evaluated once during static initialisation, so the scale variable has to be in the environment
// before the test process starts.
inline const std::chrono::milliseconds kWait = ScaledWait(15000);

// Owns a single socket descriptor, which Disconnect and the destructor close. Copying is deleted
// so that a copy cannot close the same descriptor a second time.
class RawClient {
public:
    RawClient() = default;
    // `from`: the loopback address the connection comes from (any of 127/8).
    explicit RawClient(int port, const char* from = nullptr) { Connect(port, from); }
    ~RawClient() { Disconnect(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Returns false if socket, bind or connect fails. A descriptor created before a failed bind or
    // connect stays in m_fd, and Disconnect or the destructor closes it.
    bool Connect(int port, const char* from = nullptr) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Binding a chosen 127/8 source before connecting makes the server see that address, which
        // address-rule tests rely on. The zeroed sin_port lets the kernel pick the source port.
        if (from && m_fd >= 0) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
                return false;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return m_fd >= 0 &&
               ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    void Disconnect() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Loops because send may write only part of the buffer. MSG_NOSIGNAL makes writing to a
    // connection the peer has closed return an error instead of raising SIGPIPE and ending the
    // test process.
    bool Send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    // One reply line without its CR LF; nothing at the end of the connection
    // or when no line came within the wait.
    std::optional<std::string> ReadLine(std::chrono::milliseconds wait = kWait) {
        // The deadline is fixed once, so several partial reads share a single wait. A complete
        // line already in m_buffer is returned without touching the socket. Bytes after the CR LF
        // stay buffered: a buffer "250- A\r\n250 B\r\n" yields "250- A" and keeps "250 B\r\n" for
        // the next call.
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            if (const auto end = m_buffer.find("\r\n"); end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 2);
                return line;
            }
            if (!Fill(deadline))
                return std::nullopt;
        }
    }
    // TRUE when the server closes the connection (after any further lines).
    bool WaitClosed(std::chrono::milliseconds wait = kWait) {
        // Keeps appending whatever still arrives until Fill stops. The result is true only if it
        // stopped because recv saw the end of the connection, not because of a timeout. Lines read
        // meanwhile stay in m_buffer, where ReadLine and Pending still find them.
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (Fill(deadline)) {
        }
        return m_closed;
    }
    bool IsClosedByServer() const { return m_closed; }
    std::string Pending() const { return m_buffer; }

private:
    // Performs at most one poll and one recv of up to 4096 bytes, so callers loop. It returns
    // false on an unopened socket, an end already seen, a deadline already past, a poll timeout or
    // a poll error. A recv result of 0 or less sets m_closed, so every later call returns false at
    // once.
    bool Fill(std::chrono::steady_clock::time_point deadline) {
        if (m_closed || m_fd < 0)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // With no time left it returns before polling, so an expired deadline never blocks, not
        // even for a moment.
        if (left.count() <= 0)
            return false;
        pollfd fd{m_fd, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char chunk[4096];
        // The 4096-byte chunk is a per-call limit only; longer replies arrive over several Fill
        // calls.
        const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            m_closed = true;
            return false;
        }
        m_buffer.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    int m_fd = -1;
    std::string m_buffer;
    bool m_closed = false;
};

// One row of a table of commands, each answered by one reply.
struct CommandReply {
    const char* name;
    std::string command;
    std::string reply;
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto settings = std::make_shared<CSettingsSnapshot>();
        // Port 0 lets the listener take any free port; StartEngine reads the chosen one back.
        settings->Server.Port = 0;
        settings->Server.ServerHomeIP = "127.0.0.1";
        // The server's log takes every line, so that the tests see what the
        // sessions say.
        settings->Server.Log.SetFileFlag(1, LOG_CATEGORIES);
        // Stored without the lock because no engine exists yet to read it through the Settings
        // callback.
        m_settings = std::move(settings);
    }
    // Ends the engine while m_sink, m_log, m_stats and m_report, which its context points at, are
    // still alive.
    void TearDown() override { m_engine.reset(); }

    // Changes a copy of the settings and makes it the one sessions take.
    void ChangeSettings(const std::function<void(CSettingsSnapshot&)>& change) {
        // The published snapshot is never edited in place. A fresh copy is changed and then
        // swapped in, so a session holding the old pointer keeps a consistent view. The lock keeps
        // the swap from racing the Settings callback.
        std::lock_guard lock(m_settingsLock);
        auto copy = std::make_shared<CSettingsSnapshot>();
        // Server is copied through its Copy method while Groups and Users are assigned. The change
        // lambda edits only this new copy.
        copy->Server.Copy(m_settings->Server);
        copy->Groups = m_settings->Groups;
        copy->Users = m_settings->Users;
        change(*copy);
        m_settings = std::move(copy);
    }
    void AddUser(const std::string& id, const std::string& password,
                 const std::function<void(CUser&)>& configure = {}) {
        // An ASSERT inside the lambda returns from the lambda only. A refused AddUser fails the
        // test, yet ChangeSettings still publishes the copy.
        ChangeSettings([&](CSettingsSnapshot& settings) {
            auto user = std::make_unique<CUser>();
            user->ID = id;
            user->SetPassword(password);
            // Every user starts with the shared fixture home; `configure` runs afterwards and may
            // replace it.
            user->HomePath = m_home.path();
            if (configure)
                configure(*user);
            ASSERT_TRUE(settings.Users.AddUser(std::move(user)));
        });
    }
    // `change` adjusts the context before the engine is made.
    void StartEngine(bool listen = true, const std::function<void(EngineContext&)>& change = {}) {
        EngineContext context;
        context.Sink = &m_sink;
        context.Log = &m_log;
        context.Stats = &m_stats;
        context.Report = &m_report;
        // The engine calls this whenever it needs settings. Each call copies the shared_ptr under
        // the lock, so the caller keeps its snapshot alive even after a later swap.
        context.Settings = [this] {
            std::lock_guard lock(m_settingsLock);
            return std::shared_ptr<const CSettingsSnapshot>(m_settings);
        };
        context.LocalIPs = {"127.0.0.1"};
        // `change` sees the fully filled context and can replace any part of it before the engine
        // takes it by move.
        if (change)
            change(context);
        m_engine = std::make_unique<CFtpEngine>(std::move(context));
        // With listen false, m_port stays 0, so Connect and Login have no port to reach.
        if (listen) {
            ASSERT_TRUE(m_engine->Listener().StartListen());
            // The port the kernel actually chose for the port-0 listen.
            m_port = m_engine->Listener().ListeningPort();
            ASSERT_GT(m_port, 0);
        }
    }

    // Connects (from `from`, a loopback address) and reads the greeting.
    std::unique_ptr<RawClient> Connect(const char* from = nullptr) {
        auto client = std::make_unique<RawClient>(m_port, from);
        EXPECT_EQ(client->ReadLine().value_or("<none>"), "220 Brevaned FTP Server v1.0.3");
        return client;
    }
    // Uses ASSERTs, so a wrong reply ends only this helper; the calling test goes on unless it
    // checks for fatal failures.
    void Login(RawClient& client, const std::string& id, const std::string& password) {
        ASSERT_TRUE(client.Send("USER " + id + "\r\n"));
        ASSERT_EQ(client.ReadLine().value_or("<none>"), "331 Need password.");
        ASSERT_TRUE(client.Send("PASS " + password + "\r\n"));
        ASSERT_EQ(client.ReadLine().value_or("<none>"), "230 User logged in, proceed.");
    }

    // Counts the records present at the moment of the call, without waiting; pair it with a Wait
    // helper when the notice is posted asynchronously.
    int CountNotices(DWORD code) const {
        int count = 0;
        for (const auto& record : m_sink.Records.Items())
            if (record.What == SinkRecord::Kind::Notify && record.Code == code)
                ++count;
        return count;
    }
    int CountEvents(WORD id) const {
        int count = 0;
        for (const auto& record : m_sink.Records.Items())
            if (record.What == SinkRecord::Kind::Event && record.Code == id)
                ++count;
        return count;
    }
    // Waits until `count` sessions have been removed.
    bool WaitRemoved(int count) {
        // Recounts removal notices over the whole record list on every check, so `count` is
        // cumulative since the engine started. A second session's end therefore needs
        // WaitRemoved(2).
        return m_sink.Records.WaitFor(
            [count](const std::vector<SinkRecord>& records) {
                int removed = 0;
                for (const auto& record : records)
                    if (record.What == SinkRecord::Kind::Notify &&
                        record.Code == NOTIFY_SESSION_REMOVED)
                        ++removed;
                return removed >= count;
            },
            kWait);
    }
    bool WaitEvent(WORD id) {
        // Succeeds as soon as any matching event exists, including one recorded before the call.
        return m_sink.Records.WaitFor(
            [id](const std::vector<SinkRecord>& records) {
                for (const auto& record : records)
                    if (record.What == SinkRecord::Kind::Event && record.Code == id)
                        return true;
                return false;
            },
            kWait);
    }
    bool HasLogText(const std::string& text) const {
        // An exact whole-line comparison, read once without waiting.
        for (const auto& line : m_log.Lines.Items())
            if (line.Text == text)
                return true;
        return false;
    }
    bool WaitLogText(const std::string& text) {
        // The same exact match as HasLogText, but repeated until a line appears or kWait runs out.
        return m_log.Lines.WaitFor(
            [&text](const std::vector<EngineLogLine>& lines) {
                for (const auto& line : lines)
                    if (line.Text == text)
                        return true;
                return false;
            },
            kWait);
    }

    // The folder used as the home of every user AddUser creates, unless `configure` replaces it.
    TempDir m_home;
    std::mutex m_settingsLock;
    // Guarded by m_settingsLock once the engine runs. Readers copy the pointer rather than hold
    // the lock while they use it.
    std::shared_ptr<const CSettingsSnapshot> m_settings;
    CRecordingSink m_sink;
    CMemoryLog m_log;
    CMemoryStats m_stats;
    CMemoryReport m_report;
    // Declared after every member its context points at, so it is also destroyed before them.
    std::unique_ptr<CFtpEngine> m_engine;
    int m_port = 0;
};

} // namespace bv::test
