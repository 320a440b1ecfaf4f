#pragma once
// An engine whose account has a home with files in it, passive mode on, and
// the client side of data connections: PASV parsing, an active listener, and
// reading a data connection to its end.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include "EngineFixture.h"

namespace bv::test {

// Listing dates are local time; the tests read them in UTC.
inline void UseUtc() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

inline void SetModifiedTime(const std::string& path, std::time_t when) {
    timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A numbered pattern that shows a misplaced or missing byte.
inline std::string PatternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

// Runs a program with an argument list (no shell); its exit code and output.
inline std::pair<int, std::string> RunTool(const std::vector<std::string>& arguments) {
    std::string command;
    for (const auto& argument : arguments)
        command += "'" + argument + "' ";
    command += "2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {-1, {}};
    char chunk[512];
    while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe))
        output.append(chunk, got);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// curl as bob (password "secret") with the given options and URL.
inline std::pair<int, std::string> CurlAsBob(const std::vector<std::string>& extra) {
    std::vector<std::string> command = {"curl", "-sS", "--max-time", "60", "--user", "bob:secret"};
    command.insert(command.end(), extra.begin(), extra.end());
    return RunTool(command);
}

// lftp as bob on a loopback port: the script, then it leaves.
inline std::pair<int, std::string> LftpAsBob(int port, const std::string& script) {
    return RunTool(
        {"lftp", "-u", "bob,secret", "-p", std::to_string(port), "-e",
         "set net:max-retries 1; set net:timeout 20; set cmd:fail-exit yes; " + script + "; bye",
         "127.0.0.1"});
}

// One connected or listening socket of the test's side.
class DataSocket {
public:
    DataSocket() = default;
    explicit DataSocket(int fd) : m_fd(fd) {}
    ~DataSocket() { Close(); }
    DataSocket(DataSocket&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    DataSocket& operator=(DataSocket&& other) noexcept {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
        return *this;
    }
    int fd() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void Close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // A `receiveBuffer` set before the connection keeps the window the
    // server may fill that small; small segments keep its send buffer small
    // too (on loopback it starts at ten segments of 64 KiB, twice over).
    // A `source` (dotted loopback address) is the address the connection comes from.
    static DataSocket ConnectTo(int port, int receiveBuffer = 0, const char* source = nullptr) {
        DataSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (source) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            if (::inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
                ::bind(socket.fd(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
                socket.Close();
                return socket;
            }
        }
        if (receiveBuffer > 0) {
            const int segment = 1024;
            ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
            ::setsockopt(socket.fd(), IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            socket.Close();
        return socket;
    }
    // Listens on a free loopback port; `port` receives it.
    static DataSocket Listen(int* port) {
        DataSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(socket.fd(), 4) != 0 ||
            ::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            socket.Close();
        *port = ntohs(address.sin_port);
        return socket;
    }
    DataSocket Accept(std::chrono::milliseconds wait = kWait) const {
        pollfd fd{m_fd, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(wait.count())) <= 0)
            return {};
        return DataSocket(::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC));
    }
    // Everything until the peer closes (or the wait ends).
    std::string ReadAll(std::chrono::milliseconds wait = kWait) const {
        std::string bytes;
        ReadInto(bytes, wait);
        return bytes;
    }
    // Everything until the peer closes or resets the connection; none when
    // the wait ends first.
    std::optional<std::string> ReadToClose(std::chrono::milliseconds wait = kWait) const {
        std::string bytes;
        if (!ReadInto(bytes, wait))
            return std::nullopt;
        return bytes;
    }
    // At least `count` bytes (fewer when the connection ends first).
    std::string ReadSome(std::size_t count) const {
        std::string bytes;
        while (bytes.size() < count) {
            pollfd fd{m_fd, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(kWait.count())) <= 0)
                break;
            char chunk[4096];
            const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (got <= 0)
                break;
            bytes.append(chunk, static_cast<std::size_t>(got));
        }
        return bytes;
    }
    bool SendAll(const std::string& bytes) const {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    // Appends what arrives; FALSE when the wait ended before the peer closed.
    bool ReadInto(std::string& bytes, std::chrono::milliseconds wait) const {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fd{m_fd, POLLIN, 0};
            if (m_fd < 0 || left.count() <= 0 ||
                ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char chunk[16384];
            const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (got <= 0)
                return true;
            bytes.append(chunk, static_cast<std::size_t>(got));
        }
    }

    int m_fd = -1;
};

// The port a 227 reply announces; 0 when the line is not one.
inline int PassivePort(const std::string& reply, std::string* address = nullptr) {
    static const std::regex form(
        R"(227 Entering Passive mode \((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\))");
    std::smatch match;
    if (!std::regex_match(reply, match, form))
        return 0;
    if (address)
        *address =
            match[1].str() + "." + match[2].str() + "." + match[3].str() + "." + match[4].str();
    return std::stoi(match[5]) * 256 + std::stoi(match[6]);
}

// The PORT command that points the server at a loopback port of the test's.
inline std::string PortCommand(int port) {
    return "PORT 127,0,0,1," + std::to_string(port / 256) + "," + std::to_string(port % 256);
}

class TransferTest : public EngineTest {
protected:
    void SetUp() override {
        UseUtc();
        EngineTest::SetUp();
        ChangeSettings([](CSettingsSnapshot& settings) {
            settings.Server.SetServerFlag(1, SF_PASSIVE | SF_STATISTICS);
        });
    }

    std::string Home(const std::string& relative = {}) const {
        return relative.empty() ? m_home.path() : m_home.path() + "/" + relative;
    }
    std::unique_ptr<RawClient> LoggedIn(const std::string& id = "bob",
                                        const std::string& password = "secret") {
        auto client = Connect();
        Login(*client, id, password);
        return client;
    }
    std::string Ask(RawClient& client, const std::string& command) {
        EXPECT_TRUE(client.Send(command + "\r\n"));
        return client.ReadLine().value_or("<none>");
    }
    // The client's next command gets its own reply: nothing the server sent
    // for an earlier command is still waiting to be read.
    void ExpectInStep(RawClient& client) {
        EXPECT_EQ(Ask(client, "NOOP"), "200 NOOP command successful.");
    }
    // PASV, then connects to the announced port.
    DataSocket Passive(RawClient& client, int receiveBuffer = 0) {
        const std::string reply = Ask(client, "PASV");
        const int port = PassivePort(reply);
        EXPECT_GT(port, 0) << reply;
        return port > 0 ? DataSocket::ConnectTo(port, receiveBuffer) : DataSocket();
    }
    // PASV, the command, its 150, the data and the final reply.
    struct Transcript {
        std::string Opening;
        std::string Data;
        std::string Final;
    };
    Transcript RunPassive(RawClient& client, const std::string& command) {
        Transcript result;
        DataSocket data = Passive(client);
        result.Opening = Ask(client, command);
        if (result.Opening.rfind("150 ", 0) == 0) {
            result.Data = data.ReadAll();
            result.Final = client.ReadLine().value_or("<none>");
        }
        return result;
    }
};

} // namespace bv::test
