// Upload throughput through the real engine on loopback: one large file
// (1 GiB by default) sent with STOR in binary mode, timed from the request to
// the final reply. With --port the same upload also runs against another FTP
// server, and the two are printed side by side.
//
//   engine_uploads [--size-mib 1024] [--runs 3] [--dir DIR]
//                  [--host 127.0.0.1 --port PORT --user NAME --password TEXT]
//
// The engine's account writes into DIR (a new temporary folder by default);
// the file "upload.bin" is removed after each run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "FtpEngine.h"
#include "Snapshot.h"

namespace {

using namespace bv;
using Clock = std::chrono::steady_clock;

constexpr int kReplyWaitMs = 60000;
constexpr std::size_t kSendChunk = 1 << 20;

class DiscardLog final : public IEngineLog {
public:
    void PostLog(EngineLogLine) override {}
};

std::string TextOption(int argc, char** argv, const char* name, const std::string& fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return fallback;
}

long NumberOption(int argc, char** argv, const char* name, long fallback) {
    const std::string text = TextOption(argc, argv, name, "");
    return text.empty() ? fallback : std::strtol(text.c_str(), nullptr, 10);
}

int ConnectTo(const std::string& host, int port) {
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

// A minimal FTP client: one control connection, passive binary uploads.
class BenchClient {
public:
    ~BenchClient() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Open(const std::string& host, int port, const std::string& user,
              const std::string& password) {
        m_host = host;
        m_fd = ConnectTo(host, port);
        return m_fd >= 0 && Reply().rfind("220", 0) == 0 && Command("USER " + user).size() >= 3 &&
               Command("PASS " + password).rfind("230", 0) == 0 &&
               Command("TYPE I").rfind("200", 0) == 0;
    }
    // Sends `size` bytes as the file `name`; FALSE unless the server confirms.
    bool Store(const std::string& name, long long size) {
        static const std::regex form(R"(\((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\))");
        const std::string pasv = Command("PASV");
        std::smatch match;
        if (pasv.rfind("227", 0) != 0 || !std::regex_search(pasv, match, form))
            return false;
        const int port = std::stoi(match[5]) * 256 + std::stoi(match[6]);
        const int data = ConnectTo(m_host, port);
        if (data < 0)
            return false;
        const std::string opening = Command("STOR " + name);
        bool sent = opening.rfind("150", 0) == 0 || opening.rfind("125", 0) == 0;
        static const std::vector<char> chunk(kSendChunk, 'u');
        long long left = size;
        while (sent && left > 0) {
            const ssize_t n = ::send(data, chunk.data(),
                                     static_cast<std::size_t>(std::min<long long>(
                                         left, static_cast<long long>(chunk.size()))),
                                     MSG_NOSIGNAL);
            if (n <= 0)
                sent = false;
            else
                left -= n;
        }
        ::close(data);
        return sent && Reply().rfind("226", 0) == 0;
    }
    void Delete(const std::string& name) { Command("DELE " + name); }
    void Quit() { Command("QUIT"); }

private:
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
            if (::poll(&wait, 1, kReplyWaitMs) <= 0)
                return {};
            char chunk[1024];
            const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (got <= 0)
                return {};
            m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }
    int m_fd = -1;
    std::string m_host;
    std::string m_buffer;
};

struct Target {
    std::string Name;
    std::string Host;
    int Port = 0;
    std::string User;
    std::string Password;
};

// The best of `runs` uploads in MiB/s; 0 when one failed.
double RunUploads(const Target& target, long long size, long runs) {
    double best = 0;
    for (long run = 0; run < runs; ++run) {
        BenchClient client;
        if (!client.Open(target.Host, target.Port, target.User, target.Password)) {
            std::fprintf(stderr, "%s: cannot log in\n", target.Name.c_str());
            return 0;
        }
        const auto start = Clock::now();
        const bool ok = client.Store("upload.bin", size);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        client.Delete("upload.bin");
        client.Quit();
        if (!ok) {
            std::fprintf(stderr, "%s: the upload failed\n", target.Name.c_str());
            return 0;
        }
        const double rate = static_cast<double>(size) / 1048576.0 / seconds;
        std::printf("%-10s run %ld: 1 file of %lld MiB: %.2f s = %.1f MiB/s\n", target.Name.c_str(),
                    run + 1, size >> 20, seconds, rate);
        best = std::max(best, rate);
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const long long size = NumberOption(argc, argv, "--size-mib", 1024) << 20;
    const long runs = std::max(1L, NumberOption(argc, argv, "--runs", 3));
    std::string dir = TextOption(argc, argv, "--dir", "");
    const bool ownDir = dir.empty();
    if (ownDir) {
        std::string pattern = (std::filesystem::temp_directory_path() / "bvbench.XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            std::fprintf(stderr, "cannot make a temporary folder\n");
            return 1;
        }
        dir = pattern;
    }
    std::printf("uploads into %s\n", dir.c_str());

    auto settings = std::make_shared<CSettingsSnapshot>();
    settings->Server.Port = 0;
    settings->Server.ServerHomeIP = "127.0.0.1";
    settings->Server.SetServerFlag(1, SF_PASSIVE);
    auto user = std::make_unique<CUser>();
    user->ID = "bench";
    user->HomePath = dir;
    user->SetPassword("bench-password");
    settings->Users.AddUser(std::move(user));
    DiscardLog log;
    EngineContext context;
    context.Log = &log;
    context.Settings = [settings] { return std::shared_ptr<const CSettingsSnapshot>(settings); };
    context.LocalIPs = {"127.0.0.1"};
    CFtpEngine engine(std::move(context));
    if (!engine.Listener().StartListen()) {
        std::fprintf(stderr, "cannot listen on loopback\n");
        return 1;
    }
    const Target own{"Brevaned", "127.0.0.1", engine.Listener().ListeningPort(), "bench",
                     "bench-password"};
    const double ours = RunUploads(own, size, runs);
    bool ok = ours > 0;
    std::printf("%-10s best: %.1f MiB/s\n", own.Name.c_str(), ours);

    const long otherPort = NumberOption(argc, argv, "--port", 0);
    if (otherPort > 0) {
        const Target other{"other", TextOption(argc, argv, "--host", "127.0.0.1"),
                           static_cast<int>(otherPort),
                           TextOption(argc, argv, "--user", "anonymous"),
                           TextOption(argc, argv, "--password", "bench@")};
        const double theirs = RunUploads(other, size, runs);
        ok = ok && theirs > 0;
        std::printf("%-10s best: %.1f MiB/s\n", other.Name.c_str(), theirs);
        if (theirs > 0)
            std::printf("ratio Brevaned/other: %.2f\n", ours / theirs);
    }
    if (ownDir)
        std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
