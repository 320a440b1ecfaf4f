// Many clients at once, and a real FTP client.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <thread>

#include "EngineFixture.h"

namespace bv::test {
namespace {

// The 48 clients share 8 accounts, so client i logs in as user(i % 8), and several sessions run on
// each account at once.
constexpr int kAccounts = 8;
constexpr int kClients = 48;

class ConcurrencyTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        for (int i = 0; i < kAccounts; ++i)
            AddUser("user" + std::to_string(i), "pass" + std::to_string(i));
        StartEngine();
    }
};

// Each client runs its own pipelined script whose replies tell the clients
// apart (its own number of NOOPs, its own TYPE), so a reply that reached the
// wrong connection shows up as a wrong transcript.
TEST_F(ConcurrencyTest, ManyClientsGetOnlyTheirOwnReplies) {
    // Each thread writes only its own slot, so no lock is needed. Every slot is read only after
    // all joins, and an empty string means that client passed.
    std::array<std::string, kClients> failures;
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([this, i, &failures] {
            RawClient client(m_port);
            // Clients 3, 7, 11 and so on, 12 of the 48, close without sending anything. The engine
            // still counts them as connections and sessions.
            if (i % 4 == 3) {
                // Some connect and leave at once.
                client.Disconnect();
                return;
            }
            // For example, client 6 uses account 6, sends 1 + 6 % 5 = 2 NOOPs and TYPE I.
            const int account = i % kAccounts;
            const int noops = 1 + i % 5;
            const bool image = i % 2 == 0;
            // The whole script goes out in one Send, before any reply is read, so the engine must
            // answer pipelined commands in order on the right connection.
            std::string script = "USER user" + std::to_string(account) + "\r\nPASS pass" +
                                 std::to_string(account) + "\r\n";
            for (int n = 0; n < noops; ++n)
                script += "NOOP\r\n";
            script += image ? "TYPE I\r\n" : "TYPE A\r\n";
            script += "QUIT\r\n";
            // The transcript this client must read back line by line, starting with the greeting
            // sent on connect.
            std::vector<std::string> expected = {"220 Brevaned FTP Server v1.0.3",
                                                 "331 Need password.",
                                                 "230 User logged in, proceed."};
            for (int n = 0; n < noops; ++n)
                expected.emplace_back("200 NOOP command successful.");
            expected.emplace_back(image ? "200 Type set to I." : "200 Type set to A.");
            expected.emplace_back("221 Connection Closed. Bye.");
            if (!client.Send(script)) {
                failures[static_cast<std::size_t>(i)] = "send failed";
                return;
            }
            for (const auto& line : expected) {
                const auto got = client.ReadLine();
                if (got != line) {
                    failures[static_cast<std::size_t>(i)] =
                        "expected '" + line + "', got '" + got.value_or("<none>") + "'";
                    return;
                }
            }
            // After QUIT the engine must close the connection and leave no unread bytes behind the
            // 221 line.
            if (!client.WaitClosed() || !client.Pending().empty())
                failures[static_cast<std::size_t>(i)] = "extra bytes: " + client.Pending();
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int i = 0; i < kClients; ++i) {
        SCOPED_TRACE("client " + std::to_string(i));
        EXPECT_EQ(failures[static_cast<std::size_t>(i)], "");
    }
    // Waits for all 48 removals, including the clients that left at once, before checking the
    // totals.
    ASSERT_TRUE(WaitRemoved(kClients));
    EXPECT_EQ(m_engine->Clients().GetCount(), 0);
    EXPECT_EQ(m_engine->TotalConnections(), static_cast<std::uint64_t>(kClients));
    EXPECT_EQ(CountNotices(NOTIFY_SESSION_ADDED), kClients);
    EXPECT_EQ(CountNotices(NOTIFY_SESSION_REMOVED), kClients);
}

TEST_F(ConcurrencyTest, EngineEndsWithSessionsStillOnline) {
    // Ten sessions log in on the same account, and all stay open while the engine is destroyed.
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 10; ++i) {
        clients.push_back(Connect());
        Login(*clients.back(), "user1", "pass1");
    }
    EXPECT_EQ(m_engine->Clients().GetCount(), 10);
    m_engine.reset(); // stops listening, ends every session, joins every thread
    for (auto& client : clients)
        EXPECT_TRUE(client->WaitClosed());
}

// Runs a program with an argument list; its exit code and what it printed.
std::pair<int, std::string> RunProgram(const std::vector<std::string>& arguments) {
    std::string command;
    for (const auto& argument : arguments)
        command += "'" + argument + "' ";
    command += "2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {-1, {}};
    char chunk[512];
    // fread returns 0 at end of stream, which ends the loop.
    while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe))
        output.append(chunk, got);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST_F(ConcurrencyTest, CurlLogsInAndRunsSessionCommands) {
    const std::string url = "ftp://127.0.0.1:" + std::to_string(m_port) + "/";
    // -I with --ftp-method nocwd: log in, run the quoted commands, ask for
    // nothing else.
    const auto [code, output] =
        RunProgram({"curl", "-sv", "--max-time", "20", "--user", "user3:pass3", "--ftp-method",
                    "nocwd", "-Q", "SYST", "-Q", "NOOP", "-Q", "TYPE I", "-I", url});
    SCOPED_TRACE(output);
    EXPECT_NE(output.find("< 220 Brevaned FTP Server v1.0.3"), std::string::npos);
    EXPECT_NE(output.find("< 230 User logged in, proceed."), std::string::npos);
    EXPECT_NE(output.find("< 215 UNIX Type: L8"), std::string::npos);
    EXPECT_NE(output.find("< 200 NOOP command successful."), std::string::npos);
    EXPECT_NE(output.find("< 200 Type set to I."), std::string::npos);
    // The successful login must also raise the login event, not just produce the 230 reply.
    EXPECT_TRUE(WaitEvent(SEID_USER_LOGIN));

    const auto [badCode, badOutput] =
        RunProgram({"curl", "-s", "--max-time", "20", "--user", "user3:wrong", "-I", url});
    EXPECT_EQ(badCode, 67) << badOutput; // curl: the login was refused
    (void)code;
}

} // namespace
} // namespace bv::test
