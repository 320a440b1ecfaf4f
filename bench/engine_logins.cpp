// Logins per second through the real engine on loopback, and the memory that
// N idle logged-in sessions take.
//
//   engine_logins [--logins M] [--threads T] [--sessions N] [--clear 1]
//
// Logins check a salted slow hash of the password, as saved accounts do;
// --clear 1 checks a password not yet hashed, to see the engine's own cost.
// The idle sessions use such an account, so they are set up quickly.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/FtpEngine.h"
#include "store/Snapshot.h"

namespace {

using namespace bv;

// Engine log sink that only counts the lines it is given; the counter is atomic so concurrent
// PostLog calls need no lock.
class DiscardLog final : public IEngineLog {
public:
    void PostLog(EngineLogLine) override { ++lines; }
    std::atomic<long> lines{0};
};

// Returns the resident set size in kB by finding the line that starts with "VmRSS:" and parsing
// the number after it (strtol skips the padding spaces), or -1 when the file cannot be read or has
// no such line.
long ResidentKB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Opens a blocking TCP connection to the loopback address and returns its descriptor. On a failed
// connect it closes the socket and returns -1, so callers never have to clean up a failure.
int ConnectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Reads until `count` reply lines have come (or 10 s pass); the last line.
std::string ReadReplies(int fd, int count) {
    // Replies can split across recv chunks, so the buffer keeps any partial line until its CRLF
    // arrives. Lines that arrive after the count is reached are dropped. An empty return (timeout
    // or closed peer) never equals an expected reply, so callers count it as a failure.
    std::string buffer;
    std::string last;
    while (count > 0) {
        pollfd p{fd, POLLIN, 0};
        // The 10 s limit restarts on every wait for data, so a reply that trickles in can take
        // longer overall.
        if (::poll(&p, 1, 10000) <= 0)
            return {};
        char chunk[1024];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return {};
        buffer.append(chunk, static_cast<std::size_t>(got));
        for (auto end = buffer.find("\r\n"); end != std::string::npos && count > 0;
             end = buffer.find("\r\n")) {
            last = buffer.substr(0, end);
            buffer.erase(0, end + 2);
            --count;
        }
    }
    return last;
}

bool SendText(int fd, const std::string& text) {
    // A short send counts as failure; MSG_NOSIGNAL turns a peer that already closed into an error
    // return instead of SIGPIPE.
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// The flag must be followed by a value, so a trailing flag is ignored and the first match wins;
// atoi gives 0 for text that is not a number.
int Option(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    const int logins = Option(argc, argv, "--logins", 2000);
    // At least one thread, since the stride loop below steps by this count.
    const int threads = std::max(1, Option(argc, argv, "--threads", 8));
    const int sessions = Option(argc, argv, "--sessions", 1000);
    const bool clear = Option(argc, argv, "--clear", 0) != 0;

    // Each idle session holds a descriptor on both ends and a wake-up descriptor.
    rlimit limit{};
    // Raises the soft limit to the hard one; if either call fails the run goes on with the current
    // limit.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }

    auto settings = std::make_shared<CSettingsSnapshot>();
    settings->Server.Port = 0;
    settings->Server.ServerHomeIP = "127.0.0.1";
    auto user = std::make_unique<CUser>();
    user->ID = "bench";
    user->HomePath = "/tmp";
    user->SetPassword("bench-password");
    if (!clear && !user->PrepareStoredPassword())
        std::fprintf(stderr, "password hash unavailable; checking the clear text\n");
    settings->Users.AddUser(std::move(user));
    auto idleUser = std::make_unique<CUser>();
    idleUser->ID = "idle";
    idleUser->HomePath = "/tmp";
    idleUser->SetPassword("idle-password");
    settings->Users.AddUser(std::move(idleUser));

    DiscardLog log;
    EngineContext context;
    context.Log = &log;
    // The lambda holds the shared_ptr, so the snapshot outlives this scope for as long as the
    // engine keeps the callback.
    context.Settings = [settings] { return std::shared_ptr<const CSettingsSnapshot>(settings); };
    context.LocalIPs = {"127.0.0.1"};
    CFtpEngine engine(std::move(context));
    if (!engine.Listener().StartListen()) {
        std::fprintf(stderr, "cannot listen on loopback\n");
        return 1;
    }
    const int port = engine.Listener().ListeningPort();
    // Sent in one write; four replies are expected (the greeting, then USER, PASS and QUIT), and
    // only QUIT's exact 221 text counts as success.
    const std::string script = "USER bench\r\nPASS bench-password\r\nQUIT\r\n";

    std::atomic<int> done{0};
    std::atomic<int> failed{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Thread t takes logins t, t+T, t+2T…; for example, 10 logins on 4 threads split 3, 3,
            // 2, 2.
            for (int i = t; i < logins; i += threads) {
                const int fd = ConnectTo(port);
                const bool ok = fd >= 0 && SendText(fd, script) &&
                                ReadReplies(fd, 4) == "221 Connection Closed. Bye.";
                ++(ok ? done : failed);
                if (fd >= 0)
                    ::close(fd);
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "logins (%s password): %d in %.2f s with %d client threads = %.0f logins/s (%d failed)\n",
        clear ? "clear" : "hashed", done.load(), seconds, threads, done.load() / seconds,
        failed.load());

    // Idle sessions: connect, log in, stay.
    while (engine.Clients().GetCount() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Measured only after the login phase's clients have left the engine, so the growth counts
    // just the idle sessions.
    const long before = ResidentKB();
    std::vector<int> idle;
    for (int i = 0; i < sessions; ++i) {
        const int fd = ConnectTo(port);
        // Three replies: the greeting, the reply to USER and the 230 login reply.
        if (fd < 0 || !SendText(fd, "USER idle\r\nPASS idle-password\r\n") ||
            ReadReplies(fd, 3) != "230 User logged in, proceed.") {
            std::fprintf(stderr, "session %d could not log in\n", i);
            if (fd >= 0)
                ::close(fd);
            // Stops at the first failure and still reports on the sessions that did get in.
            break;
        }
        idle.push_back(fd);
    }
    const long after = ResidentKB();
    const int online = engine.Clients().GetCount();
    std::printf("idle sessions: %d online, RSS %ld KB before, %ld KB after, %.1f KB per session\n",
                online, before, after, online > 0 ? double(after - before) / online : 0.0);
    for (const int fd : idle)
        ::close(fd);
    // Only failures in the login phase set the exit status; idle-session failures do not.
    return failed.load() == 0 ? 0 : 1;
}
