// What connections that never send a line cost the server, in a process of
// its own: the descriptors, threads and memory they make it hold, whether a
// login from another address still answers beside them, and how long the
// server then takes to end on SIGTERM.
//
//   engine_idle_connections [--one-address N] [--spread N] [--per-address K]
//
// N connections come from 127.0.0.1, then --spread more from addresses of
// 127.0.1.0/24 upwards, K from each; none of them sends anything.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchFtpClient.h"

namespace {

using namespace bv;
using namespace benchsupport;

struct Figures {
    int Descriptors = 0;
    long Threads = 0;
    long ResidentKB = 0;
};

Figures Measure(pid_t pid) {
    Figures figures;
    const std::string base = "/proc/" + std::to_string(pid);
    if (DIR* folder = ::opendir((base + "/fd").c_str())) {
        while (const dirent* entry = ::readdir(folder))
            figures.Descriptors += entry->d_name[0] != '.' ? 1 : 0;
        ::closedir(folder);
    }
    std::ifstream status(base + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0)
            figures.Threads = std::strtol(line.c_str() + 8, nullptr, 10);
        if (line.rfind("VmRSS:", 0) == 0)
            figures.ResidentKB = std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return figures;
}

void Print(const char* what, const Figures& figures) {
    std::printf("%-44s descriptors %6d  threads %6ld  RSS %8.1f MB\n", what, figures.Descriptors,
                figures.Threads, figures.ResidentKB / 1024.0);
}

// A connection from `from` that is left alone; -1 when none could be made.
int ConnectFrom(const std::string& from, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (fd < 0 || ::inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// Reads one reply line; empty when none came within `ms`.
std::string ReadLine(int fd, int ms) {
    std::string line;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (line.find("\r\n") == std::string::npos) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
            return {};
        char c = 0;
        if (::recv(fd, &c, 1, 0) != 1)
            return {};
        line.push_back(c);
    }
    return line.substr(0, line.size() - 2);
}

// The server: an engine on a free port, told by `portPipe`; it ends as the
// program does on SIGTERM (stop listening, disconnect everyone, wait for
// the sessions' threads).
[[noreturn]] void RunServer(int portPipe) {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &term, nullptr);
    CBenchServer server("/tmp");
    int port = server.Listening() ? server.Port() : 0;
    [[maybe_unused]] auto written = ::write(portPipe, &port, sizeof port);
    int signal = 0;
    ::sigwait(&term, &signal);
    server.Stop();
    ::_exit(0);
}

} // namespace

int main(int argc, char** argv) {
    const int oneAddress = static_cast<int>(NumberOption(argc, argv, "--one-address", 9000));
    const int spread = static_cast<int>(NumberOption(argc, argv, "--spread", 2000));
    const int perAddress = static_cast<int>(NumberOption(argc, argv, "--per-address", 8));

    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return 1;
    const pid_t server = ::fork();
    if (server == 0) {
        ::close(pipeEnds[0]);
        RunServer(pipeEnds[1]);
    }
    ::close(pipeEnds[1]);
    int port = 0;
    if (::read(pipeEnds[0], &port, sizeof port) != sizeof port || port <= 0) {
        ::kill(server, SIGKILL);
        return 1;
    }
    std::printf("descriptor limit %llu\n", static_cast<unsigned long long>(limit.rlim_cur));
    Print("idle server", Measure(server));

    std::vector<int> held;
    auto openFrom = [&](const std::string& from, int count) {
        int made = 0;
        for (int i = 0; i < count; ++i) {
            const int fd = ConnectFrom(from, port);
            if (fd < 0)
                break;
            held.push_back(fd);
            ++made;
        }
        return made;
    };
    const int made = openFrom("127.0.0.1", oneAddress);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    int greeted = 0;
    int refused = 0;
    for (const int fd : held) {
        // A refused connection is greeted as well, then refused.
        const bool welcomed = ReadLine(fd, 1).rfind("220 ", 0) == 0;
        const bool closed = welcomed && ReadLine(fd, 1).rfind("421 ", 0) == 0;
        greeted += welcomed && !closed ? 1 : 0;
        refused += closed ? 1 : 0;
    }
    std::printf("%d connections from 127.0.0.1: %d greeted, %d refused (421)\n", made, greeted,
                refused);
    Print("beside them", Measure(server));

    const auto start = Clock::now();
    const int other = ConnectFrom("127.0.0.2", port);
    std::string answer = other >= 0 ? ReadLine(other, 60000) : std::string();
    if (answer.rfind("220 ", 0) == 0) {
        const std::string login = "USER bench\r\nPASS bench-password\r\n";
        ::send(other, login.data(), login.size(), MSG_NOSIGNAL);
        ReadLine(other, 60000);
        answer = ReadLine(other, 60000);
    }
    std::printf("login from 127.0.0.2: \"%s\" after %.3f s\n", answer.c_str(), SecondsSince(start));

    int spreadMade = 0;
    for (int address = 0; spreadMade < spread; ++address) {
        const std::string from =
            "127.0." + std::to_string(1 + address / 250) + "." + std::to_string(1 + address % 250);
        const int got = openFrom(from, std::min(perAddress, spread - spreadMade));
        if (got <= 0)
            break;
        spreadMade += got;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::printf("%d more connections, %d from each address\n", spreadMade, perAddress);
    Print("beside all of them", Measure(server));

    const auto termStart = Clock::now();
    ::kill(server, SIGTERM);
    int status = 0;
    ::waitpid(server, &status, 0);
    std::printf("SIGTERM to exit: %.3f s\n", SecondsSince(termStart));
    for (const int fd : held)
        ::close(fd);
    if (other >= 0)
        ::close(other);
    return 0;
}
