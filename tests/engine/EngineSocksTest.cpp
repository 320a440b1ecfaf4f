// Data connections through a SOCKS 4 and a SOCKS 5 proxy: a small proxy on
// loopback records the handshake bytes the server sends and relays the data.
#include <array>
#include <cstring>
#include <thread>

#include "TransferFixture.h"
#include "engine/SocksClient.h"

namespace bv::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Stands on loopback as the server's SOCKS proxy. A thread takes each connection, reads a version
// 4 or 5 request exactly, records the bytes the server sent and answers. It then either connects
// to the requested port (CONNECT) or listens on a fresh port and waits for the peer (BIND), and
// relays data both ways until both sides close. With refuse set, it answers every request with a
// failure.
class RecordingSocksProxy {
public:
    // `peerByName`: the second BIND reply of SOCKS 5 names the peer as a
    // four-character name made of its address bytes.
    explicit RecordingSocksProxy(bool refuse = false, bool peerByName = false)
        : m_refuse(refuse), m_peerByName(peerByName) {
        // The listener exists before the thread starts, so Port is valid as soon as the
        // constructor returns.
        m_listener = DataSocket::Listen(&m_port);
        m_thread = std::thread([this] { Serve(); });
    }
    // Serve accepts with a 200 ms timeout, so it sees m_stop within that time once no connection
    // is being handled, and the join then returns.
    ~RecordingSocksProxy() {
        m_stop = true;
        m_thread.join();
    }
    int Port() const { return m_port; }
    // The handshake bytes the server sent, once the relay has ended.
    Bytes Received() {
        std::unique_lock lock(m_lock);
        m_done.wait_for(lock, kWait, [this] { return m_finished; });
        return m_received;
    }

private:
    // Uses one recv per byte, each after its own kWait poll, so no byte past the handshake is
    // taken from the socket and the relay still gets all the data. Returns false on timeout,
    // closure or error.
    bool Read(int fd, std::size_t count, Bytes* into) {
        std::uint8_t byte = 0;
        for (std::size_t i = 0; i < count; ++i) {
            pollfd wait{fd, POLLIN, 0};
            if (::poll(&wait, 1, static_cast<int>(kWait.count())) <= 0 ||
                ::recv(fd, &byte, 1, 0) != 1)
                return false;
            into->push_back(byte);
        }
        return true;
    }
    // True only when a single send takes every byte. MSG_NOSIGNAL turns a closed peer into an
    // error instead of SIGPIPE.
    static bool Write(int fd, const Bytes& bytes) {
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // Copies whichever side is readable to the other. When one side ends, the other's write side
    // is shut down, so its reader sees end of file while the reverse direction keeps flowing. Ends
    // when both sides are closed, when poll times out or fails, or on a short send.
    static void Relay(int a, int b) {
        bool aOpen = true;
        bool bOpen = true;
        while (aOpen || bOpen) {
            pollfd fds[2] = {{a, static_cast<short>(aOpen ? POLLIN : 0), 0},
                             {b, static_cast<short>(bOpen ? POLLIN : 0), 0}};
            if (::poll(fds, 2, static_cast<int>(kWait.count())) <= 0)
                return;
            for (int i = 0; i < 2; ++i) {
                // POLLHUP and POLLERR also lead to a recv, which then returns 0 or less and closes
                // that direction.
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char chunk[16384];
                const int from = i == 0 ? a : b;
                const int to = i == 0 ? b : a;
                const ssize_t got = ::recv(from, chunk, sizeof chunk, 0);
                if (got <= 0) {
                    ::shutdown(to, SHUT_WR);
                    (i == 0 ? aOpen : bOpen) = false;
                    continue;
                }
                if (::send(to, chunk, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got)
                    return;
            }
        }
    }
    // Connections are handled one at a time. m_finished is set after the first one and never
    // cleared.
    void Serve() {
        for (;;) {
            DataSocket server = m_listener.Accept(std::chrono::milliseconds(200));
            if (!server.valid()) {
                if (m_stop)
                    return;
                continue;
            }
            Handle(server.fd());
            std::lock_guard lock(m_lock);
            m_finished = true;
            m_done.notify_all();
        }
    }
    void Handle(int fd) {
        Bytes bytes;
        // Moves the pending bytes into m_received and empties the buffer. Indexes into bytes
        // therefore restart at 0 for each stage, and m_received holds exactly what the server
        // sent, in order.
        auto record = [this, &bytes] {
            std::lock_guard lock(m_lock);
            m_received.insert(m_received.end(), bytes.begin(), bytes.end());
            bytes.clear();
        };
        if (!Read(fd, 1, &bytes))
            return;
        // Any first byte other than 5 is treated as SOCKS 4.
        const bool v5 = bytes[0] == 5;
        std::uint8_t command = 0;
        std::uint8_t address[4] = {};
        std::uint8_t port[2] = {};
        if (v5) {
            // bytes[1] is the method count the greeting just gave.
            if (!Read(fd, 1, &bytes) || !Read(fd, bytes[1], &bytes))
                return;
            // Method 2 is username and password. The proxy picks it whenever it is offered, and
            // method 0 otherwise.
            const bool offersLogin = std::find(bytes.begin() + 2, bytes.end(), 2) != bytes.end();
            record();
            Write(fd, {5, static_cast<std::uint8_t>(offersLogin ? 2 : 0)});
            if (offersLogin) {
                // The subnegotiation is read as version and user length, the user, the password
                // length (the last byte read), then the password. Any credentials are accepted.
                if (!Read(fd, 2, &bytes) || !Read(fd, bytes[1], &bytes) || !Read(fd, 1, &bytes) ||
                    !Read(fd, bytes.back(), &bytes))
                    return;
                record();
                Write(fd, {1, 0});
            }
            // Reads a fixed 10 bytes: version, command, reserved, address type, four address bytes
            // and the port. Only IPv4 destinations are read.
            if (!Read(fd, 10, &bytes))
                return;
            command = bytes[1];
            std::copy(bytes.begin() + 4, bytes.begin() + 8, address);
            std::copy(bytes.begin() + 8, bytes.begin() + 10, port);
        } else {
            // After the version byte come the command, port, address and the terminator of an
            // empty user id, 8 bytes in all. A longer user id would be left unread.
            if (!Read(fd, 8, &bytes))
                return;
            command = bytes[1];
            std::copy(bytes.begin() + 2, bytes.begin() + 4, port);
            std::copy(bytes.begin() + 4, bytes.begin() + 8, address);
        }
        record();
        // Names the proxy's own address, or in the second BIND reply the peer that came.
        auto reply = [&](std::uint8_t code, int replyPort,
                         std::array<std::uint8_t, 4> at = {127, 0, 0, 1}, bool byName = false) {
            const auto high = static_cast<std::uint8_t>(replyPort >> 8);
            const auto low = static_cast<std::uint8_t>(replyPort & 0xFF);
            if (v5 && byName)
                return Write(fd, {5, code, 0, 3, 4, at[0], at[1], at[2], at[3], high, low});
            if (v5)
                return Write(fd, {5, code, 0, 1, at[0], at[1], at[2], at[3], high, low});
            return Write(fd, {0, static_cast<std::uint8_t>(code == 0 ? 90 : 91), high, low, at[0],
                              at[1], at[2], at[3]});
        };
        if (m_refuse) {
            // For SOCKS 4, code 1 becomes 91.
            reply(1, 0);
            return;
        }
        if (command == 1) {
            // The requested address is ignored and the proxy connects on loopback. The port
            // arrives high byte first, so bytes 4 and 1 give 1025.
            DataSocket peer = DataSocket::ConnectTo(port[0] * 256 + port[1]);
            // The reply goes out only after the connection succeeded, and it carries port 0.
            if (!peer.valid() || !reply(0, 0))
                return;
            Relay(fd, peer.fd());
            return;
        }
        int bindPort = 0;
        // The first BIND reply gives the proxy's loopback address and the port it now listens on,
        // which the server announces to its client.
        DataSocket bound = DataSocket::Listen(&bindPort);
        if (!reply(0, bindPort))
            return;
        DataSocket peer = bound.Accept();
        sockaddr_in from{};
        socklen_t length = sizeof from;
        if (!peer.valid() ||
            ::getpeername(peer.fd(), reinterpret_cast<sockaddr*>(&from), &length) != 0)
            return;
        std::array<std::uint8_t, 4> at{};
        // s_addr is in network order, so its bytes come out in dotted order, for example
        // 127.0.0.2.
        std::memcpy(at.data(), &from.sin_addr.s_addr, 4);
        // The second BIND reply names the peer's own address and port, which the server checks
        // against its client.
        if (!reply(0, ntohs(from.sin_port), at, m_peerByName))
            return;
        Relay(fd, peer.fd());
    }

    bool m_refuse;
    bool m_peerByName;
    int m_port = 0;
    DataSocket m_listener;
    // Atomic because the destructor writes it while Serve reads it on the proxy thread.
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_done;
    Bytes m_received;
    // Guarded by m_lock and waited on through m_done.
    bool m_finished = false;
    std::thread m_thread;
};

class SocksTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        // The 3000-byte pattern in data.bin is what each transfer must deliver unchanged.
        m_bytes = PatternBytes(3000);
        WriteFile(Home("data.bin"), m_bytes);
        AddUser("bob", "secret");
    }
    // By default no credentials are sent and the proxy is reached at 127.0.0.1. Tests pass
    // "localhost" to make the server resolve the proxy's name.
    void UseProxy(int port, DWORD flags, const std::string& user = {},
                  const std::string& password = {}, const std::string& host = "127.0.0.1") {
        ChangeSettings([&](CSettingsSnapshot& settings) {
            // The flags of an earlier use do not carry over.
            settings.Server.SetServerFlag(0, SF_SOCKS5 | SF_SOCKS_AUTH | SF_FXP);
            settings.Server.SetServerFlag(1, SF_SOCKS | flags);
            settings.Server.SOCKS.ProxyIP = host;
            settings.Server.SOCKS.ProxyPort = port;
            settings.Server.SOCKS.UserName = user;
            settings.Server.SOCKS.UserPasswd = password;
        });
    }
    std::string m_bytes;
};

TEST_F(SocksTest, ActiveAndPassiveThroughBothVersions) {
    struct Row {
        const char* name;
        DWORD flags;
        bool passive;
        const char* proxyHost;
        Bytes handshake; // with the data port filled in for CONNECT
    };
    const Row rows[] = {
        {"v4_connect", 0, false, "127.0.0.1", {4, 1, 0, 0, 127, 0, 0, 1, 0}},
        {"v4_bind_proxy_by_name", 0, true, "localhost", {4, 2, 0, 0, 0, 0, 0, 0, 0}},
        {"v5_connect_proxy_by_name",
         SF_SOCKS5,
         false,
         "localhost",
         {5, 1, 0, 5, 1, 0, 1, 127, 0, 0, 1, 0, 0}},
        {"v5_bind_with_login", SF_SOCKS5 | SF_SOCKS_AUTH, true, "127.0.0.1", {5, 2,   2,   0,   1,
                                                                              4, 'u', 's', 'e', 'r',
                                                                              4, 'p', 'a', 's', 's',
                                                                              5, 2,   0,   1,   0,
                                                                              0, 0,   0,   0,   0}},
    };
    // One engine serves every row; each row gets a fresh proxy, settings and session.
    StartEngine();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingSocksProxy proxy;
        // Credentials are set for every row, but they only reach the proxy where SF_SOCKS_AUTH is
        // set.
        UseProxy(proxy.Port(), row.flags, "user", "pass", row.proxyHost);
        auto client = LoggedIn();
        EXPECT_EQ(Ask(*client, "TYPE I"), "200 Type set to I.");
        Bytes expected = row.handshake;
        std::string data;
        if (row.passive) {
            const std::string reply = Ask(*client, "PASV");
            std::string address;
            // PASV announces the port the proxy bound, with the proxy's loopback address rather
            // than the server's.
            const int port = PassivePort(reply, &address);
            ASSERT_GT(port, 0) << reply;
            EXPECT_EQ(address, "127.0.0.1");
            // Connecting to the proxy's bound port is what triggers the second BIND reply.
            DataSocket socket = DataSocket::ConnectTo(port);
            EXPECT_EQ(Ask(*client, "RETR data.bin"),
                      "150 Opening BINARY mode data connection for data.bin (3000 bytes).");
            data = socket.ReadAll();
        } else {
            int port = 0;
            DataSocket listener = DataSocket::Listen(&port);
            EXPECT_EQ(Ask(*client, PortCommand(port)), "200 PORT command OK.");
            EXPECT_EQ(Ask(*client, "RETR data.bin"),
                      "150 Opening BINARY mode data connection for data.bin (3000 bytes).");
            // For PORT, the server asks the proxy to CONNECT to this listener.
            data = listener.Accept().ReadAll();
            // The data port sits in the last two bytes of the SOCKS 5 request and at bytes 2 and 3
            // of the SOCKS 4 one. Port 40000, for example, fills in 0x9C then 0x40.
            const std::size_t portAt = row.flags & SF_SOCKS5 ? expected.size() - 2 : 2;
            expected[portAt] = static_cast<std::uint8_t>(port >> 8);
            expected[portAt + 1] = static_cast<std::uint8_t>(port & 0xFF);
        }
        EXPECT_EQ(data, m_bytes);
        EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Data transfer successfully.");
        // Received waits until the relay has ended, so the comparison sees the whole handshake.
        EXPECT_EQ(proxy.Received(), expected);
    }
}

// The proxy names the peer that reached the port it bound: anyone else than
// the client is turned away, as a direct passive connection would be, unless
// third parties are allowed.
TEST_F(SocksTest, PassiveDataComesOnlyFromTheClientUnlessFxp) {
    struct Row {
        const char* name;
        DWORD flags;
        const char* source;
        bool sent;
        bool peerByName = false;
    };
    const Row rows[] = {
        {"v5_client", SF_SOCKS5, "127.0.0.1", true},
        // A name is no address that can be the client's.
        {"v5_client_named_by_name", SF_SOCKS5, "127.0.0.1", false, true},
        {"v5_client_named_by_name_fxp", SF_SOCKS5 | SF_FXP, "127.0.0.1", true, true},
        {"v5_other_address", SF_SOCKS5, "127.0.0.2", false},
        {"v5_other_address_fxp", SF_SOCKS5 | SF_FXP, "127.0.0.2", true},
        {"v4_client", 0, "127.0.0.1", true},
        {"v4_other_address", 0, "127.0.0.2", false},
        {"v4_other_address_fxp", SF_FXP, "127.0.0.2", true},
    };
    StartEngine();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingSocksProxy proxy(false, row.peerByName);
        UseProxy(proxy.Port(), row.flags);
        auto client = LoggedIn();
        const int port = PassivePort(Ask(*client, "PASV"));
        ASSERT_GT(port, 0);
        DataSocket socket = DataSocket::ConnectTo(port, 0, row.source);
        ASSERT_TRUE(socket.valid());
        const std::string opening = Ask(*client, "RETR data.bin");
        if (row.sent) {
            EXPECT_EQ(opening, "150 Opening ASCII mode data connection for data.bin (3000 bytes).");
            EXPECT_EQ(socket.ReadAll(), m_bytes);
            EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Data transfer successfully.");
        } else {
            // A rejected peer gets 530, and its socket closes without data.
            EXPECT_EQ(opening, "530 Data connection unavailable.");
            EXPECT_EQ(socket.ReadAll(), "");
        }
        // The session keeps working after a refused data connection.
        EXPECT_EQ(Ask(*client, "NOOP"), "200 NOOP command successful.");
    }
}

TEST_F(SocksTest, RefusedRequestsFailTheDataConnection) {
    StartEngine();
    auto client = LoggedIn();
    {
        // Each refusing proxy lives only in its block, so its thread is joined before the next
        // setting is applied.
        RecordingSocksProxy refusing(true);
        UseProxy(refusing.Port(), 0);
        EXPECT_EQ(Ask(*client, "PORT 127,0,0,1,4,1"), "200 PORT command OK.");
        EXPECT_EQ(Ask(*client, "RETR data.bin"), "425 Cannot create data connection.");
        EXPECT_TRUE(WaitLogText("SOCKS::request fail proxy server"));
    }
    {
        RecordingSocksProxy refusing(true);
        UseProxy(refusing.Port(), SF_SOCKS5);
        // A refused SOCKS 5 BIND makes PASV itself fail.
        EXPECT_EQ(Ask(*client, "PASV"), "425 Cannot open passive connection.");
    }
    // Nobody listens on the proxy's port any more.
    int unused = 0;
    // The temporary listener closes at once, leaving a port nobody listens on. The connection to
    // the proxy itself therefore fails, which logs a different line from the refusal above.
    DataSocket::Listen(&unused);
    UseProxy(unused, SF_SOCKS5);
    EXPECT_EQ(Ask(*client, "PASV"), "425 Cannot open passive connection.");
    EXPECT_TRUE(WaitLogText("SOCKS::connect fail proxy server"));
}

// A proxy that answers every read with the next canned reply and records
// what it was sent.
class ScriptedProxy {
public:
    // Each round waits for one read of up to 512 bytes and answers with the next reply, so each
    // client message is expected to arrive in one recv. After the last reply it keeps reading, for
    // up to 2 s, until the client closes.
    explicit ScriptedProxy(std::vector<Bytes> replies) : m_replies(std::move(replies)) {
        m_listener = DataSocket::Listen(&m_port);
        m_thread = std::thread([this] {
            DataSocket peer = m_listener.Accept();
            for (const auto& reply : m_replies) {
                pollfd wait{peer.fd(), POLLIN, 0};
                // A client that stops sending ends the script, and any later replies stay unsent.
                if (::poll(&wait, 1, static_cast<int>(kWait.count())) <= 0)
                    return;
                std::uint8_t chunk[512];
                const ssize_t got = ::recv(peer.fd(), chunk, sizeof chunk, 0);
                if (got <= 0)
                    return;
                m_received.insert(m_received.end(), chunk, chunk + got);
                ::send(peer.fd(), reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            // Keep the connection until the client is done with it.
            peer.ReadAll(std::chrono::milliseconds(2000));
        });
    }
    ~ScriptedProxy() {
        if (m_thread.joinable())
            m_thread.join();
    }
    int Port() const { return m_port; }
    // Joining first means m_received is complete and no longer written by the thread when it is
    // copied.
    Bytes Received() {
        if (m_thread.joinable())
            m_thread.join();
        return m_received;
    }

private:
    std::vector<Bytes> m_replies;
    int m_port = 0;
    DataSocket m_listener;
    Bytes m_received;
    std::thread m_thread;
};

// A proxy whose BIND reply names the server's own control port, or leaves
// the address to the proxy's own on that port, is never announced: the
// client would connect, and upload, to the server itself.
TEST_F(SocksTest, ABindReplyNamingTheServersOwnPortIsNotAnnounced) {
    StartEngine();
    // m_port is the engine's control port, split into the high and low bytes a BIND reply carries.
    const auto high = static_cast<std::uint8_t>(m_port >> 8);
    const auto low = static_cast<std::uint8_t>(m_port & 0xFF);
    struct Row {
        const char* name;
        DWORD flags;
        std::vector<Bytes> replies;
    };
    const Row rows[] = {
        {"v4_loopback", 0, {{0, 90, high, low, 127, 0, 0, 1}}},
        {"v4_any_address", 0, {{0, 90, high, low, 0, 0, 0, 0}}},
        {"v5_loopback", SF_SOCKS5, {{5, 0}, {5, 0, 0, 1, 127, 0, 0, 1, high, low}}},
    };
    auto client = LoggedIn();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedProxy proxy(row.replies);
        UseProxy(proxy.Port(), row.flags);
        // Announcing such a port would send the client to the server itself, so PASV fails with
        // 425 and the session stays usable.
        EXPECT_EQ(Ask(*client, "PASV"), "425 Cannot open passive connection.");
        EXPECT_TRUE(WaitLogText("SOCKS::request fail proxy server"));
        EXPECT_EQ(Ask(*client, "NOOP"), "200 NOOP command successful.");
    }
}

// Drives CSocksSocket alone against a scripted proxy, checking the result, the error code on
// failure and every byte sent.
TEST(SocksClientTest, EveryReplyIsCheckedInFull) {
    struct Row {
        const char* name;
        int mode;
        bool auth;
        bool bind;
        std::vector<Bytes> replies;
        bool ok;
        int error;
        Bytes sent;
    };
    const Bytes v4Connect = {4, 1, 0x07, 0xD0, 192, 168, 1, 10, 0};
    const Bytes v5Connect = {5, 1, 0, 1, 192, 168, 1, 10, 0x07, 0xD0};
    // Without login only method 0 is offered (5, 1, 0); with login, 2 is offered before 0 (5, 2,
    // 2, 0) and the login is 1, 1, 'u', 1, 'p'. The first byte of each reply and the reserved byte
    // go unchecked. The method, status, reply code and address type are checked.
    const std::vector<Row> rows = {
        {"v4_granted", SOCKS_V4, false, false, {{0, 90, 0, 0, 0, 0, 0, 0}}, true, 0, v4Connect},
        {"v4_refused", SOCKS_V4, false, false, {{0, 91, 0, 0, 0, 0, 0, 0}}, false, 2, v4Connect},
        {"v4_short", SOCKS_V4, false, false, {{0, 90, 0}}, false, 2, v4Connect},
        {"v4_first_byte_ignored",
         SOCKS_V4,
         false,
         false,
         {{4, 90, 0, 0, 0, 0, 0, 0}},
         true,
         0,
         v4Connect},
        {"v5_no_login_offered", SOCKS_V5, false, false, {{5, 2}}, false, 6, {5, 1, 0}},
        {"v5_no_method", SOCKS_V5, true, false, {{5, 0xFF}}, false, 3, {5, 2, 2, 0}},
        {"v5_gssapi", SOCKS_V5, true, false, {{5, 1}}, false, 4, {5, 2, 2, 0}},
        {"v5_login_refused",
         SOCKS_V5,
         true,
         false,
         {{5, 2}, {1, 1}},
         false,
         5,
         {5, 2, 2, 0, 1, 1, 'u', 1, 'p'}},
        {"v5_version_bytes_ignored",
         SOCKS_V5,
         true,
         false,
         {{0, 2}, {5, 0}, {0, 0, 9, 1, 0, 0, 0, 0, 0, 0}},
         true,
         0,
         [&] {
             Bytes bytes = {5, 2, 2, 0, 1, 1, 'u', 1, 'p'};
             bytes.insert(bytes.end(), v5Connect.begin(), v5Connect.end());
             return bytes;
         }()},
        {"v5_login_skipped",
         SOCKS_V5,
         true,
         false,
         {{5, 0}, {5, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
         true,
         0,
         [&] {
             Bytes bytes = {5, 2, 2, 0};
             bytes.insert(bytes.end(), v5Connect.begin(), v5Connect.end());
             return bytes;
         }()},
        {"v5_refused",
         SOCKS_V5,
         false,
         false,
         {{5, 0}, {5, 5, 0, 1, 0, 0, 0, 0, 0, 0}},
         false,
         2,
         [&] {
             Bytes bytes = {5, 1, 0};
             bytes.insert(bytes.end(), v5Connect.begin(), v5Connect.end());
             return bytes;
         }()},
        {"v5_bind_by_name_type",
         SOCKS_V5,
         false,
         true,
         {{5, 0}, {5, 0, 0, 3, 4, 'h', 'o', 's', 't', 0x1C, 0xF1}},
         true,
         0,
         {5, 1, 0, 5, 2, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"v5_bind_unknown_address_type",
         SOCKS_V5,
         false,
         true,
         {{5, 0}, {5, 0, 0, 9, 192, 168, 1, 1, 0x1C, 0xF1}},
         false,
         2,
         {5, 1, 0, 5, 2, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"v5_connect_unknown_address_type",
         SOCKS_V5,
         false,
         false,
         {{5, 0}, {5, 0, 0, 2, 0, 0, 0, 0, 0, 0}},
         false,
         2,
         [&] {
             Bytes bytes = {5, 1, 0};
             bytes.insert(bytes.end(), v5Connect.begin(), v5Connect.end());
             return bytes;
         }()},
        {"v5_bind_ipv4",
         SOCKS_V5,
         false,
         true,
         {{5, 0}, {5, 0, 0, 1, 192, 168, 1, 1, 0x1C, 0xF1}},
         true,
         0,
         {5, 1, 0, 5, 2, 0, 1, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedProxy proxy(row.replies);
        CSocksSocket socket;
        // The proxy is reached on loopback; "u" and "p" are sent only when the last argument asks
        // for login.
        socket.SetProxy(row.mode, "127.0.0.1", proxy.Port(), "u", "p", row.auth);
        std::uint32_t address = 0;
        std::uint16_t port = 0;
        const bool ok =
            row.bind ? socket.BindProxy(0, &address, &port) : socket.Connect("192.168.1.10", 2000);
        EXPECT_EQ(ok, row.ok);
        if (!row.ok) {
            EXPECT_EQ(socket.GetLastSocksError(), row.error);
        }
        // Closing the client's socket ends the proxy's trailing read, so Received does not wait
        // the full 2 s.
        socket.TakeHandle().reset();
        EXPECT_EQ(proxy.Received(), row.sent);
        if (std::string(row.name) == "v5_bind_ipv4") {
            EXPECT_EQ(ntohl(address), 0xC0A80101u);
            EXPECT_EQ(ntohs(port), 7409);
        }
    }
    CSocksSocket unreachable;
    int closed = 0;
    // The temporary listener closes at once, so the port refuses connections.
    DataSocket::Listen(&closed);
    unreachable.SetProxy(SOCKS_V5, "127.0.0.1", closed, "", "", false);
    EXPECT_FALSE(unreachable.Connect("192.168.1.10", 2000));
    EXPECT_EQ(unreachable.GetLastSocksError(), SOCKS_ERR_CONNECT);
    EXPECT_STREQ(GetSocksErrorText(SOCKS_ERR_NO_LOGIN), "SOCKS::no login");
    // Codes outside the known set get a generic text.
    EXPECT_STREQ(GetSocksErrorText(42), "SOCKS::unknown error");
}

TEST(SocksClientTest, DestinationsByName) {
    ScriptedProxy proxy({{0, 90, 0, 0, 0, 0, 0, 0}});
    CSocksSocket socket;
    socket.SetProxy(SOCKS_V4, "localhost", proxy.Port(), "", "", false);
    // SOCKS 4 carries only an address, so the client resolves localhost itself and sends
    // 127.0.0.1.
    EXPECT_TRUE(socket.Connect("localhost", 2000));
    socket.TakeHandle().reset();
    EXPECT_EQ(proxy.Received(), (Bytes{4, 1, 0x07, 0xD0, 127, 0, 0, 1, 0}));

    // An unknown name never reaches the proxy.
    CSocksSocket unknown;
    unknown.SetProxy(SOCKS_V4, "127.0.0.1", proxy.Port(), "", "", false);
    errno = 0;
    // The .invalid domain never resolves, so the call fails before connecting. errno is EINVAL, no
    // handle is open and no SOCKS error is recorded.
    EXPECT_FALSE(unknown.Connect("no-such-host.invalid", 2000));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(unknown.Handle(), -1);
    EXPECT_EQ(unknown.GetLastSocksError(), 0);
}

TEST(SocksClientTest, SecondBindReply) {
    struct Row {
        const char* name;
        int mode;
        Bytes reply;
        bool ok;
    };
    // Only a SOCKS 4 code of 90 succeeds, whatever the first byte is. SOCKS 5 needs code 0 and a
    // known address type, while its version and reserved bytes go unchecked.
    const Row rows[] = {
        {"v4_granted", SOCKS_V4, {0, 90, 0, 0, 0, 0, 0, 0}, true},
        {"v4_code_0", SOCKS_V4, {4, 0, 0, 0, 0, 0, 0, 0}, false},
        {"v4_below_granted", SOCKS_V4, {4, 89, 0, 0, 0, 0, 0, 0}, false},
        {"v4_refused", SOCKS_V4, {0, 91, 0, 0, 0, 0, 0, 0}, false},
        {"v4_short", SOCKS_V4, {0, 90, 0}, false},
        {"v5_succeeded", SOCKS_V5, {5, 0, 0, 1, 192, 168, 1, 1, 0x1C, 0xF1}, true},
        {"v5_version_and_reserved_ignored", SOCKS_V5, {0, 0, 7, 1, 0, 0, 0, 0, 0, 0}, true},
        {"v5_failed", SOCKS_V5, {5, 1, 0, 1, 0, 0, 0, 0, 0, 0}, false},
        {"v5_unknown_address_type", SOCKS_V5, {5, 0, 0, 7, 127, 0, 0, 1, 0x1C, 0xF1}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int ends[2] = {-1, -1};
        // The reply is written into the other end of a socket pair, whose write side is then shut,
        // so a short reply meets end of file instead of a wait.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        UniqueFd proxySide(ends[1]);
        CSocksSocket socket{UniqueFd(ends[0])};
        // The socket is already connected, so the proxy port here is never dialled. The mode
        // chooses which reply format WaitForPeer expects.
        socket.SetProxy(row.mode, "127.0.0.1", 1080, "", "", false);
        ASSERT_EQ(::send(proxySide.get(), row.reply.data(), row.reply.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(row.reply.size()));
        ::shutdown(proxySide.get(), SHUT_WR);
        EXPECT_EQ(socket.WaitForPeer(), row.ok);
        // Failures in the second reply leave the SOCKS error code at 0.
        EXPECT_EQ(socket.GetLastSocksError(), 0);
    }

    // Without a proxy the socket listens itself and takes the first peer.
    UniqueFd own(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof bound;
    // Binding to port 0 on loopback lets the system pick the port, which getsockname then reads
    // back.
    ASSERT_EQ(::bind(own.get(), reinterpret_cast<sockaddr*>(&bound), length), 0);
    ASSERT_EQ(::getsockname(own.get(), reinterpret_cast<sockaddr*>(&bound), &length), 0);
    CSocksSocket listener(std::move(own));
    ASSERT_TRUE(listener.Listen());
    DataSocket peer = DataSocket::ConnectTo(ntohs(bound.sin_port));
    ASSERT_TRUE(peer.valid());
    const int listening = listener.Handle();
    // WaitForPeer accepts the peer and replaces the listening handle with the accepted connection.
    ASSERT_TRUE(listener.WaitForPeer());
    EXPECT_NE(listener.Handle(), listening);
    UniqueFd connected = listener.TakeHandle();
    ASSERT_EQ(::send(connected.get(), "peer", 4, MSG_NOSIGNAL), 4);
    // Closing the connection lets ReadAll see end of file.
    connected.reset();
    EXPECT_EQ(peer.ReadAll(), "peer");
}

} // namespace
} // namespace bv::test
