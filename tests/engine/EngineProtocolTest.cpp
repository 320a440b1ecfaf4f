// The session protocol against clients that misbehave, each shown with the
// smallest raw client: the passive port range under churn, PORT to system
// ports, pipelined waits of a client that goes silent or away, over-long
// lines, the cost of PASS for an unknown account, listing names that could
// forge lines and quotes in 257 replies.
#include <crypt.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>

#include "UploadFixture.h"

namespace {

// Every password check of the process runs through crypt_r; the test counts
// the checks of one password text to see whether a refusal hashed it.
constexpr const char* kCountedPassword = "guess-123";
std::atomic<int> g_countedChecks{0};

} // namespace

extern "C" char* crypt_r(const char* phrase, const char* setting, struct crypt_data* data) {
    using Real = char* (*)(const char*, const char*, struct crypt_data*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "crypt_r"));
    if (phrase && std::strcmp(phrase, kCountedPassword) == 0)
        ++g_countedChecks;
    return real ? real(phrase, setting, data) : nullptr;
}

namespace bv::test {
namespace {

namespace fs = std::filesystem;

// TRUE when nothing holds that loopback port.
bool PortIsFree(int port) {
    DataSocket probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(probe.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// A run of `count` free ports below the range the system hands out to
// sockets bound to port 0, so that no test running beside this one is given
// one of them while this test counts on their being free; 0 when none is
// found.
int FreePortRun(int count) {
    int ephemeralLow = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeralLow;
    const int low = 10000;
    const int high = std::max(low + count, ephemeralLow) - count;
    std::random_device random;
    std::uniform_int_distribution<int> pick(low, high);
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int first = pick(random);
        bool free = true;
        for (int port = first; port < first + count && free; ++port)
            free = PortIsFree(port);
        if (free)
            return first;
    }
    return 0;
}

class ProtocolTest : public UploadTest {
protected:
    void SetUp() override {
        UploadTest::SetUp();
        WriteFile(Home("victim.txt"), "victim");
        AddUser("bob", "secret",
                [this](CUser& user) { user.DirItems = {Rule(Home(), kAllFileRights)}; });
    }
    void UseRange(int start, int end) {
        ChangeSettings([&](CSettingsSnapshot& settings) {
            settings.Server.SetServerFlag(1, SF_PASV_PORT_RANGE);
            settings.Server.PasvPortRange.Start = start;
            settings.Server.PasvPortRange.End = end;
            settings.Server.PasvPortRange.IP.clear();
        });
    }
    int CountLogLines(const std::string& text) const {
        int count = 0;
        for (const auto& line : m_log.Lines.Items())
            count += line.Text == text;
        return count;
    }
};

// The port of a data connection the server closed sits in TIME_WAIT; with a
// range of one port the next PASV must still get it.
TEST_F(ProtocolTest, PassivePortIsListenedOnAgainRightAfterItsConnection) {
    const int port = FreePortRun(1);
    ASSERT_GT(port, 0);
    UseRange(port, port + 1);
    StartEngine();
    auto client = LoggedIn();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const Transcript listing = RunPassive(*client, "NLST");
        EXPECT_EQ(listing.Opening, "150 Opening ASCII mode data connection for /bin/ls");
        EXPECT_EQ(listing.Final, "226 Data transfer successfully.");
    }
    EXPECT_EQ(PassivePort(Ask(*client, "PASV")), port);
}

// Each search starts after the port the last one took and tries every port
// of the range once before it gives up.
TEST_F(ProtocolTest, PassiveSearchGoesRoundTheRange) {
    const int first = FreePortRun(3);
    ASSERT_GT(first, 0);
    UseRange(first, first + 3);
    StartEngine();
    auto client = LoggedIn();
    auto next = [first](int port) { return first + (port - first + 1) % 3; };
    const int taken = PassivePort(Ask(*client, "PASV"));
    ASSERT_GE(taken, first);
    ASSERT_LT(taken, first + 3);
    // The listener is closed by the next PASV, yet the search moves on.
    const int second = PassivePort(Ask(*client, "PASV"));
    EXPECT_EQ(second, next(taken));
    // The two ports after it are busy: the search wraps round to the only
    // free one (the session's listener holds it until the next PASV).
    auto hold = [](int port) {
        DataSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(socket.fd(), 1) != 0)
            socket.Close();
        return socket;
    };
    const DataSocket busyA = hold(next(second));
    const DataSocket busyB = hold(next(next(second)));
    ASSERT_TRUE(busyA.valid());
    ASSERT_TRUE(busyB.valid());
    EXPECT_EQ(PassivePort(Ask(*client, "PASV")), second);
    // A range of busy ports only, or none at all: 425 alone. A full range is
    // an ordinary state a few sessions cause, no failed system call.
    UseRange(next(second), next(second) + 1);
    EXPECT_EQ(Ask(*client, "PASV"), "425 Cannot open passive connection.");
    UseRange(first, first);
    EXPECT_EQ(Ask(*client, "PASV"), "425 Cannot open passive connection.");
    ExpectInStep(*client);
    for (const auto& record : m_sink.Records.Items())
        EXPECT_NE(record.What, SinkRecord::Kind::OSError) << record.Text;
}

TEST_F(ProtocolTest, PortRefusesSystemPortsOnEveryAddress) {
    StartEngine();
    auto client = LoggedIn();
    const CommandReply rows[] = {
        {"ssh", "PORT 127,0,0,1,0,22", "425 Warning !! Service not available."},
        {"highest_system_port", "PORT 127,0,0,1,3,255", "425 Warning !! Service not available."},
        {"large_low_byte_below_1024", "PORT 127,0,0,1,1,300",
         "425 Warning !! Service not available."},
        {"first_user_port", "PORT 127,0,0,1,4,0", "200 PORT command OK."},
    };
    for (const bool thirdParties : {false, true}) {
        ChangeSettings([thirdParties](CSettingsSnapshot& settings) {
            settings.Server.SetServerFlag(thirdParties ? 1 : 0, SF_FXP);
        });
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (thirdParties ? " fxp" : ""));
            EXPECT_EQ(Ask(*client, row.command), row.reply);
        }
    }
    // The client's own address is no third party.
    EXPECT_EQ(CountEvents(SEID_SERVER_FXP), 0);
}

// Ten passive listings in one write, nobody connecting: each would wait for
// its data connection in turn.
std::string PipelinedListings() {
    std::string lines;
    for (int i = 0; i < 10; ++i)
        lines += "PASV\r\nLIST\r\n";
    return lines;
}

TEST_F(ProtocolTest, PipelinedWaitsEndWhenTheClientGoes) {
    StartEngine();
    auto client = LoggedIn();
    ASSERT_TRUE(client->Send(PipelinedListings()));
    EXPECT_GT(PassivePort(client->ReadLine().value_or("<none>")), 0);
    client->Disconnect();
    EXPECT_TRUE(WaitRemoved(1));
}

TEST_F(ProtocolTest, EngineStopsWhilePipelinedWaitsRun) {
    StartEngine();
    auto client = LoggedIn();
    ASSERT_TRUE(client->Send(PipelinedListings()));
    EXPECT_GT(PassivePort(client->ReadLine().value_or("<none>")), 0);
    // The client stays connected and silent; stopping the engine joins every
    // session thread.
    auto stopped = std::async(std::launch::async, [this] { m_engine.reset(); });
    EXPECT_EQ(stopped.wait_for(kWait), std::future_status::ready);
}

// A proxy that takes the connection and never answers: every SOCKS exchange
// waits for it.
TEST_F(ProtocolTest, SilentProxyWaitsEndWhenTheClientGoes) {
    int proxyPort = 0;
    const DataSocket silentProxy = DataSocket::Listen(&proxyPort);
    ASSERT_TRUE(silentProxy.valid());
    ChangeSettings([proxyPort](CSettingsSnapshot& settings) {
        settings.Server.SetServerFlag(1, SF_SOCKS | SF_SOCKS5);
        settings.Server.SOCKS.ProxyIP = "127.0.0.1";
        settings.Server.SOCKS.ProxyPort = proxyPort;
    });
    StartEngine();
    auto client = LoggedIn();
    std::string lines;
    for (int i = 0; i < 10; ++i)
        lines += "PASV\r\nPORT 127,0,0,1,4,1\r\nLIST\r\n";
    ASSERT_TRUE(client->Send(lines));
    client->Disconnect();
    EXPECT_TRUE(WaitRemoved(1));
}

TEST_F(ProtocolTest, OverlongLineRunsNoneOfItsTail) {
    StartEngine();
    auto client = LoggedIn();
    const std::string overlong = std::string(5120, 'X') + "DELE victim.txt";
    struct Row {
        const char* name;
        std::vector<std::string> writes;
    };
    const Row rows[] = {
        {"one_write", {overlong + "\r\nNOOP\r\n"}},
        {"line_end_apart", {overlong, "\r\nNOOP\r\n"}},
        {"tail_apart", {std::string(5120, 'X'), "DELE victim.txt\r\nNOOP\r\n"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const auto& bytes : row.writes)
            ASSERT_TRUE(client->Send(bytes));
        EXPECT_EQ(client->ReadLine().value_or("<none>"), "500 Syntax error, command unrecognized.");
        EXPECT_EQ(client->ReadLine().value_or("<none>"), "200 NOOP command successful.");
        EXPECT_TRUE(fs::exists(Home("victim.txt")));
    }
    // A line of the longest length that fits still runs.
    ASSERT_TRUE(client->Send("NOOP " + std::string(kMaxLineLength - 5, 'y') + "\r\n"));
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "200 NOOP command successful.");
}

// An unknown account's password is hashed as a wrong one is, and both are
// answered alike.
TEST_F(ProtocolTest, PassForUnknownAccountCostsWhatAWrongPasswordCosts) {
    // As saved accounts are: the password kept as its hash.
    AddUser("carol", "secret", [](CUser& user) { ASSERT_TRUE(user.PrepareStoredPassword()); });
    StartEngine();
    for (const char* id : {"nobody", "carol"}) {
        SCOPED_TRACE(id);
        auto client = Connect();
        ASSERT_TRUE(client->Send(std::string("USER ") + id + "\r\n"));
        EXPECT_EQ(client->ReadLine().value_or("<none>"), "331 Need password.");
        const int before = g_countedChecks.load();
        ASSERT_TRUE(client->Send(std::string("PASS ") + kCountedPassword + "\r\n"));
        EXPECT_EQ(client->ReadLine().value_or("<none>"), "530 Not logged in.");
        EXPECT_TRUE(client->WaitClosed());
        EXPECT_EQ(g_countedChecks.load() - before, 1);
    }
}

TEST_F(ProtocolTest, ListingsLeaveOutNamesThatCouldForgeLines) {
    const std::string forged =
        "evil\r\n-rw-r--r--   1 root     root            0 Jan  1  2020 forged";
    WriteFile(Home(forged), "x");
    WriteFile(Home(std::string("tab\tname")), "x");
    WriteFile(Home("fine.txt"), "x");
    StartEngine();
    auto client = LoggedIn();
    const std::string logged =
        "Listing left out a name holding control characters: "
        "evil\\x0D\\x0A-rw-r--r--   1 root     root            0 Jan  1  2020 forged";
    for (const char* command : {"LIST", "NLST"}) {
        SCOPED_TRACE(command);
        const int before = CountLogLines(logged);
        const Transcript listing = RunPassive(*client, command);
        EXPECT_EQ(listing.Final, "226 Data transfer successfully.");
        EXPECT_NE(listing.Data.find("fine.txt"), std::string::npos) << listing.Data;
        EXPECT_EQ(listing.Data.find("forged"), std::string::npos) << listing.Data;
        EXPECT_EQ(listing.Data.find("evil"), std::string::npos) << listing.Data;
        EXPECT_EQ(listing.Data.find("tab"), std::string::npos) << listing.Data;
        EXPECT_EQ(CountLogLines(logged) - before, 1);
    }
}

TEST_F(ProtocolTest, CurrentFolderReplyDoublesQuotes) {
    StartEngine();
    auto client = LoggedIn();
    EXPECT_EQ(Ask(*client, "MKD say\"hi\""), "257 MKD command successful.");
    EXPECT_EQ(Ask(*client, "CWD say\"hi\"").rfind("250 ", 0), 0u);
    EXPECT_EQ(Ask(*client, "PWD"), "257 \"/say\"\"hi\"\"\" is current directory.");
}

} // namespace
} // namespace bv::test
