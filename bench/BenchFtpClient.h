#pragma once
// What the transfer benchmarks share: command-line options, the server under
// test and a minimal FTP client (one control connection, passive binary
// transfers) that works against this server or any other.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/FtpEngine.h"
#include "store/Snapshot.h"

namespace benchsupport {

class DiscardLog final : public bv::IEngineLog {
public:
    void PostLog(bv::EngineLogLine) override {}
};

inline std::string TextOption(int argc, char** argv, const char* name,
                              const std::string& fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return fallback;
}

inline long NumberOption(int argc, char** argv, const char* name, long fallback) {
    const std::string text = TextOption(argc, argv, name, "");
    return text.empty() ? fallback : std::strtol(text.c_str(), nullptr, 10);
}

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The resident size of process `pid` in KB; -1 when it cannot be read.
inline long ResidentKB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// A fresh folder under the temporary folder; empty when none can be made.
inline std::string MakeTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bvbench.XXXXXX").string();
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

// A sparse file of `size` bytes, read once: no disk is spent, and later reads
// come from the page cache, so runs measure the servers, not the first read.
inline bool MakeWarmSparseFile(const std::string& path, long long size) {
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0 || ::ftruncate(file, size) != 0) {
        if (file >= 0)
            ::close(file);
        return false;
    }
    ::close(file);
    std::vector<char> chunk(1 << 20);
    const int warm = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (warm >= 0 && ::read(warm, chunk.data(), chunk.size()) > 0) {
    }
    if (warm >= 0)
        ::close(warm);
    return true;
}

// This server on a free loopback port, passive transfers on, with one account
// "bench" (password "bench-password") whose home is `home`.
class CBenchServer {
public:
    explicit CBenchServer(const std::string& home) {
        auto settings = std::make_shared<bv::CSettingsSnapshot>();
        settings->Server.Port = 0;
        settings->Server.ServerHomeIP = "127.0.0.1";
        settings->Server.SetServerFlag(1, bv::SF_PASSIVE);
        auto user = std::make_unique<bv::CUser>();
        user->ID = "bench";
        user->HomePath = home;
        user->SetPassword("bench-password");
        settings->Users.AddUser(std::move(user));
        bv::EngineContext context;
        context.Log = &m_log;
        context.Settings = [settings] {
            return std::shared_ptr<const bv::CSettingsSnapshot>(settings);
        };
        context.LocalIPs = {"127.0.0.1"};
        m_engine = std::make_unique<bv::CFtpEngine>(std::move(context));
        m_bListening = m_engine->Listener().StartListen();
    }
    bool Listening() const { return m_bListening; }
    int Port() const { return m_engine->Listener().ListeningPort(); }
    bv::CFtpEngine& Engine() { return *m_engine; }
    // Ends the server as the program does on SIGTERM: stops listening,
    // disconnects every session and waits for their threads.
    void Stop() {
        const auto start = std::chrono::steady_clock::now();
        auto mark = [&start](const char* step) {
            std::fprintf(
                stderr, "  %-28s %.3f s\n", step,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        };
        m_engine->Listener().StopListenThread();
        m_engine->Listener().StopListen();
        mark("listening stopped");
        m_engine->Clients().DisconnectAll();
        mark("sessions disconnected");
        m_engine->JoinWorkers();
        mark("session threads ended");
        m_engine->Clients().CloseAll();
        m_engine.reset();
        mark("engine gone");
    }

private:
    DiscardLog m_log;
    std::unique_ptr<bv::CFtpEngine> m_engine;
    bool m_bListening = false;
};

inline int ConnectTo(const std::string& host, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd < 0 || ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

class CBenchFtpClient {
public:
    // A minute for a reply: long enough for a server under heavy load.
    explicit CBenchFtpClient(int replyWaitMs = 60000) : m_replyWaitMs(replyWaitMs) {}
    ~CBenchFtpClient() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CBenchFtpClient(const CBenchFtpClient&) = delete;
    CBenchFtpClient& operator=(const CBenchFtpClient&) = delete;

    bool Open(const std::string& host, int port, const std::string& user,
              const std::string& password) {
        m_host = host;
        m_fd = ConnectTo(host, port);
        return m_fd >= 0 && Reply().rfind("220", 0) == 0 && Command("USER " + user).size() >= 3 &&
               Command("PASS " + password).rfind("230", 0) == 0 &&
               Command("TYPE I").rfind("200", 0) == 0;
    }
    // PASV and a connection to the port it announces; -1 when either fails.
    int OpenPassiveData() {
        static const std::regex form(R"(\((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\))");
        const std::string pasv = Command("PASV");
        std::smatch match;
        if (pasv.rfind("227", 0) != 0 || !std::regex_search(pasv, match, form))
            return -1;
        return ConnectTo(m_host, std::stoi(match[5]) * 256 + std::stoi(match[6]));
    }
    static bool IsOpening(const std::string& reply) {
        return reply.rfind("150", 0) == 0 || reply.rfind("125", 0) == 0;
    }
    std::string Command(const std::string& line) {
        const std::string wire = line + "\r\n";
        if (::send(m_fd, wire.data(), wire.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(wire.size()))
            return {};
        return Reply();
    }
    // The last line of one reply (continuation lines "123-" are skipped).
    std::string Reply() {
        for (;;) {
            const auto end = m_buffer.find("\r\n");
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 2);
                if (line.size() >= 4 && line[3] == ' ')
                    return line;
                continue;
            }
            pollfd wait{m_fd, POLLIN, 0};
            if (::poll(&wait, 1, m_replyWaitMs) <= 0)
                return {};
            char chunk[1024];
            const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (got <= 0)
                return {};
            m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }
    void Quit() { Command("QUIT"); }
    // Downloads one file; its size, or -1 (-2 when PASV was refused).
    // `discard`: the kernel drops the bytes (MSG_TRUNC) instead of copying
    // them into the client, as a receiver behind a fast network costs the
    // server no more than that.
    long long Retrieve(const std::string& name, bool discard = false) {
        return Receive("RETR " + name, discard);
    }
    // Lists a folder with LIST; the listing's size, as Retrieve gives it.
    long long List(const std::string& folder) { return Receive("LIST " + folder, false); }
    // Runs a command that sends on a passive data connection and takes what
    // it sends: the bytes, or -1 (-2 when PASV was refused).
    long long Receive(const std::string& command, bool discard) {
        const int data = OpenPassiveData();
        if (data < 0)
            return -2;
        long long total = -1;
        if (IsOpening(Command(command))) {
            total = 0;
            static thread_local std::vector<char> buffer(1 << 20);
            for (;;) {
                const ssize_t got =
                    ::recv(data, buffer.data(), buffer.size(), discard ? MSG_TRUNC : 0);
                if (got <= 0)
                    break;
                total += got;
            }
        }
        ::close(data);
        if (total >= 0 && Reply().rfind("226", 0) != 0)
            total = -1;
        return total;
    }
    // Uploads `size` bytes; FALSE when the upload failed.
    bool Store(const std::string& name, long long size) {
        const int data = OpenPassiveData();
        if (data < 0)
            return false;
        if (!IsOpening(Command("STOR " + name))) {
            ::close(data);
            return false;
        }
        static thread_local std::vector<char> buffer(1 << 20, 'u');
        long long left = size;
        bool sent = true;
        while (left > 0 && sent) {
            const ssize_t n = ::send(
                data, buffer.data(),
                static_cast<std::size_t>(std::min<long long>(left, buffer.size())), MSG_NOSIGNAL);
            if (n <= 0)
                sent = false;
            else
                left -= n;
        }
        ::close(data);
        return sent && Reply().rfind("226", 0) == 0;
    }

private:
    int m_replyWaitMs;
    int m_fd = -1;
    std::string m_host;
    std::string m_buffer;
};

// `count` sessions logged in at once (opened by 16 threads); a null entry
// for each one that did not open.
inline std::vector<std::unique_ptr<CBenchFtpClient>> OpenSessions(const std::string& host, int port,
                                                                  const std::string& user,
                                                                  const std::string& password,
                                                                  long count) {
    std::vector<std::unique_ptr<CBenchFtpClient>> clients(static_cast<std::size_t>(count));
    std::vector<std::thread> workers;
    constexpr long kOpeners = 16;
    for (long t = 0; t < kOpeners; ++t)
        workers.emplace_back([&, t] {
            for (long i = t; i < count; i += kOpeners) {
                auto client = std::make_unique<CBenchFtpClient>();
                if (client->Open(host, port, user, password))
                    clients[static_cast<std::size_t>(i)] = std::move(client);
            }
        });
    for (auto& worker : workers)
        worker.join();
    return clients;
}

} // namespace benchsupport
