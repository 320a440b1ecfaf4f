// The server under load as a user would run it: the engine in a process of
// its own (so its memory is its own), passive transfers from a port range,
// and the load generator in this process. Each figure can be taken from
// another FTP server too, for a side-by-side ratio.
//
//   engine_load [--run all|small|limit|big|memory]
//               [--files 10000] [--file-kib 4] [--parallel 16]
//               [--pasv-start 20000] [--pasv-ports 2000]
//               [--limit-kib 1024] [--limit-mib-sizes 2,4,16]
//               [--big-mib 1024] [--sessions 300] [--rounds 3] [--hashed 0] [--dir DIR]
//               [--host 127.0.0.1 --port PORT --user NAME --password TEXT
//                [--limit-user NAME --limit-password TEXT] [--pid PID]]
//
// small:  --files downloads of --file-kib files over --parallel sessions:
//         files per second and how many were refused.
// limit:  downloads and uploads of 2, 4 and 16 MiB by an account limited to
//         --limit-kib KB/s: the measured rate against the limit.
// big:    one --big-mib upload and one --big-mib download.
// memory: the server's resident size with --sessions idle sessions, then after
//         each of --rounds rounds of --sessions logins, each with one transfer
//         (half of them downloads, half uploads).
//
// --hashed 1 keeps the accounts' passwords as salted slow hashes, as saved
// accounts are; by default they are checked in the clear, so the logins
// measure the engine, not the hash.
//
// The other server must serve DIR to --user (the files are made there:
// big.bin, limit/*.bin and small/f00000.bin ...), and --limit-user must be
// limited to --limit-kib KB/s there; --pid names its process for the memory.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchFtpClient.h"
#include "engine/FtpEngine.h"
#include "store/Snapshot.h"

namespace {

using namespace bv;
using namespace benchsupport;

// 1 << 20 = 1,048,576 bytes, computed as an int and widened to long long.
constexpr long long kMiB = 1 << 20;

using Client = CBenchFtpClient;

// Describes one server under test. An empty LimitUser skips the limit part, and a Pid of 0 or less
// skips the memory part.
struct Target {
    std::string Name;
    std::string Host = "127.0.0.1";
    int Port = 0;
    std::string User;
    std::string Password;
    std::string LimitUser;
    std::string LimitPassword;
    pid_t Pid = 0;
};

// Zero-pads the index to five digits, so 42 gives "small/f00042.bin". Past 99999 the names grow a
// digit but stay unique.
std::string SmallName(long i) {
    char name[64];
    std::snprintf(name, sizeof name, "small/f%05ld.bin", i);
    return name;
}

bool MakeFiles(const std::string& dir, long files, long fileSize, long long bigSize,
               const std::vector<long>& limitSizes) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(dir + "/small", error);
    fs::create_directories(dir + "/limit", error);
    fs::create_directories(dir + "/up", error);
    if (!MakeWarmSparseFile(dir + "/big.bin", bigSize))
        return false;
    for (const long mib : limitSizes) {
        // Each limit file is rewritten on every run as `mib` blocks of 1 MiB each.
        std::ofstream file(dir + "/limit/" + std::to_string(mib) + ".bin", std::ios::binary);
        const std::string block(kMiB, 'l');
        for (long i = 0; i < mib; ++i)
            file << block;
    }
    const std::string bytes(static_cast<std::size_t>(fileSize), 'x');
    for (long i = 0; i < files; ++i) {
        const std::string path = dir + "/" + SmallName(i);
        // A small file that already exists with the right size is kept, so a reused --dir is
        // filled faster.
        if (fs::exists(path) && fs::file_size(path) == static_cast<std::uintmax_t>(fileSize))
            continue;
        std::ofstream(path, std::ios::binary) << bytes;
    }
    return true;
}

// This server in a child process: the passive port range, an unlimited
// account and one held to the speed limit, both at home in `dir`. The port
// it listens on, or 0; it ends when `stop` closes.
int StartServer(const std::string& dir, int pasvStart, int pasvPorts, int limitKiB, bool hashed,
                pid_t* pid, int* stop) {
    // portPipe carries one int from the child to the parent. stopPipe is never written to: the
    // child waits on it until the parent closes its end.
    int portPipe[2];
    int stopPipe[2];
    if (::pipe(portPipe) != 0 || ::pipe(stopPipe) != 0)
        return 0;
    *pid = ::fork();
    if (*pid < 0)
        return 0;
    // The child closes the ends it does not use. Closing stopPipe[1] matters: while the child held
    // that write end, its read would never see end-of-file.
    if (*pid == 0) {
        ::close(portPipe[0]);
        ::close(stopPipe[1]);
        // The engine lives in this child, so the descriptor limit is raised here as well.
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        auto settings = std::make_shared<CSettingsSnapshot>();
        settings->Server.Port = 0;
        settings->Server.ServerHomeIP = "127.0.0.1";
        settings->Server.SetServerFlag(1, SF_PASSIVE);
        // The passive ports run from pasvStart to pasvStart + pasvPorts - 1; the defaults give
        // 20000 to 21999, which is 2000 ports.
        settings->Server.SetServerFlag(1, SF_PASV_PORT_RANGE);
        settings->Server.PasvPortRange.IP = "127.0.0.1";
        settings->Server.PasvPortRange.Start = pasvStart;
        settings->Server.PasvPortRange.End = pasvStart + pasvPorts - 1;
        settings->Server.Log.IsWrite = 0;
        // The passwords are the id plus "-password", matching the credentials main gives its own
        // Target. Only "slow" gets a MaxSpeed.
        for (const char* id : {"bench", "slow"}) {
            auto user = std::make_unique<CUser>();
            user->ID = id;
            user->HomePath = dir;
            user->SetPassword(std::string(id) + "-password");
            // If the hash cannot be made, the account keeps its clear-text password and the run
            // goes on.
            if (hashed && !user->PrepareStoredPassword())
                std::fprintf(stderr, "password hash unavailable; checking the clear text\n");
            if (std::string(id) == "slow")
                user->MaxSpeed = limitKiB;
            settings->Users.AddUser(std::move(user));
        }
        benchsupport::DiscardLog log;
        EngineContext context;
        context.Log = &log;
        context.Settings = [settings] {
            return std::shared_ptr<const CSettingsSnapshot>(settings);
        };
        context.LocalIPs = {"127.0.0.1"};
        int port = 0;
        {
            // The engine lives in this inner scope, so its destructor runs once the stop pipe
            // closes and before _exit.
            CFtpEngine engine(std::move(context));
            if (engine.Listener().StartListen())
                port = engine.Listener().ListeningPort();
            // The port is written even when it is 0. The parent's read therefore returns, and the
            // parent sees the failure.
            [[maybe_unused]] auto w = ::write(portPipe[1], &port, sizeof port);
            ::close(portPipe[1]);
            char byte = 0;
            // The read returns 0 when the parent closes its end, which ends the loop. A failed
            // listen skips the wait altogether.
            while (port > 0 && ::read(stopPipe[0], &byte, 1) > 0) {
            }
        }
        // _exit does not flush stdio, so stdout is flushed first.
        std::fflush(stdout);
        ::_exit(0);
    }
    ::close(portPipe[1]);
    ::close(stopPipe[0]);
    int port = 0;
    // A short read, such as from a child that died before writing, counts as no port.
    if (::read(portPipe[0], &port, sizeof port) != sizeof port)
        port = 0;
    ::close(portPipe[0]);
    *stop = stopPipe[1];
    return port;
}

// Many small downloads over parallel sessions.
bool RunSmall(const Target& target, long files, long parallel, long fileSize) {
    std::atomic<long> done{0};
    std::atomic<long> refused{0};
    std::atomic<long> failed{0};
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (long t = 0; t < parallel; ++t) {
        // Worker t takes files t, t+parallel, t+2·parallel and so on. With 10 files over 4
        // workers, worker 1 gets 1, 5 and 9.
        workers.emplace_back([&, t] {
            Client client;
            if (!client.Open(target.Host, target.Port, target.User, target.Password)) {
                // A worker that cannot log in charges its whole share as failed. The share is
                // ceil((files - t) / parallel); for files 10, parallel 4, t 1 that is (10-1+3)/4 =
                // 3, matching files 1, 5 and 9.
                failed += (files - t + parallel - 1) / parallel;
                return;
            }
            for (long i = t; i < files; i += parallel) {
                // A result of -2 is counted as a refusal. Any other result that is not the full
                // file size counts as a failure.
                const long long got = client.Retrieve(SmallName(i));
                if (got == -2)
                    ++refused;
                else if (got != fileSize)
                    ++failed;
                else
                    ++done;
            }
            client.Quit();
        });
    }
    for (auto& worker : workers)
        worker.join();
    // The time covers all the logins as well as the downloads.
    const double seconds = SecondsSince(start);
    std::printf("%-9s small files: %ld of %ld in %.2f s over %ld sessions = %.0f files/s "
                "(%ld refused, %ld failed)\n",
                target.Name.c_str(), done.load(), files, seconds, parallel, done.load() / seconds,
                refused.load(), failed.load());
    return refused.load() == 0 && failed.load() == 0;
}

// One download and one upload of each size by the limited account.
bool RunLimit(const Target& target, long limitKiB, const std::vector<long>& sizes) {
    // With no limited account, this part is skipped and counts as a success.
    if (target.LimitUser.empty()) {
        std::printf("%-9s speed limit: no --limit-user given\n", target.Name.c_str());
        return true;
    }
    bool ok = true;
    // The limit in bytes per second: 1024 KB/s gives 1,048,576.
    const double limit = static_cast<double>(limitKiB) * 1024;
    // All the downloads run first, then all the uploads. Each transfer gets a fresh login.
    for (const bool upload : {false, true}) {
        for (const long mib : sizes) {
            Client client;
            if (!client.Open(target.Host, target.Port, target.LimitUser, target.LimitPassword)) {
                std::fprintf(stderr, "%s: cannot log in as %s\n", target.Name.c_str(),
                             target.LimitUser.c_str());
                return false;
            }
            const long long size = mib * kMiB;
            const std::string name = std::to_string(mib) + ".bin";
            const auto start = Clock::now();
            // A download succeeds only when exactly `size` bytes arrive.
            const bool done = upload ? client.Store("up/" + name, size)
                                     : client.Retrieve("limit/" + name) == size;
            // The time is taken before the DELE and QUIT, so neither counts against the rate.
            const double seconds = SecondsSince(start);
            if (upload)
                client.Command("DELE up/" + name);
            client.Quit();
            const double rate = size / seconds;
            // The percentage off the limit. For example, 2 MiB in 2.1 s is 998,644 B/s, which is
            // 975.2 KB/s, and (998,644 / 1,048,576 - 1) × 100 = -4.76 %.
            const double off = (rate / limit - 1) * 100;
            std::printf("%-9s %-8s %2ld MiB at %ld KB/s: %.3f s = %.1f KB/s, %+.2f %% %s\n",
                        target.Name.c_str(), upload ? "upload" : "download", mib, limitKiB, seconds,
                        rate / 1024, off, done ? "" : "(failed)");
            ok = ok && done;
        }
    }
    return ok;
}

// Uploads first, then downloads big.bin, each timed apart from the login. The upload is deleted
// before its figure is printed.
bool RunBig(const Target& target, long long size) {
    Client client;
    if (!client.Open(target.Host, target.Port, target.User, target.Password))
        return false;
    auto start = Clock::now();
    const bool up = client.Store("up/big-up.bin", size);
    double seconds = SecondsSince(start);
    client.Command("DELE up/big-up.bin");
    std::printf("%-9s upload   %lld MiB: %.2f s = %.0f MiB/s%s\n", target.Name.c_str(), size / kMiB,
                seconds, size / kMiB / seconds, up ? "" : " (failed)");
    start = Clock::now();
    const bool down = client.Retrieve("big.bin") == size;
    seconds = SecondsSince(start);
    std::printf("%-9s download %lld MiB: %.2f s = %.0f MiB/s%s\n", target.Name.c_str(), size / kMiB,
                seconds, size / kMiB / seconds, down ? "" : " (failed)");
    client.Quit();
    return up && down;
}

// `count` sessions of the target's account logged in at once; the open clients.
std::vector<std::unique_ptr<Client>> OpenSessions(const Target& target, long count) {
    return benchsupport::OpenSessions(target.Host, target.Port, target.User, target.Password,
                                      count);
}

// Failed sessions are left as null entries, so only the non-null ones are counted.
long OpenCount(const std::vector<std::unique_ptr<Client>>& clients) {
    long open = 0;
    for (const auto& client : clients)
        open += client ? 1 : 0;
    return open;
}

// A fixed pause before each reading of the server's resident size, and after the idle sessions
// quit.
void Settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
}

bool RunMemory(const Target& target, long sessions, long rounds, long fileSize) {
    if (target.Pid <= 0) {
        std::printf("%-9s memory: no --pid given\n", target.Name.c_str());
        return true;
    }
    // The resident size is read from the server's process, named by Pid, not from this one.
    const long start = ResidentKB(target.Pid);
    bool ok = true;
    {
        auto idle = OpenSessions(target, sessions);
        Settle();
        const long open = OpenCount(idle);
        const long held = ResidentKB(target.Pid);
        std::printf("%-9s memory: %ld KB at the start, %ld KB with %ld idle sessions "
                    "(%.1f KB each)\n",
                    target.Name.c_str(), start, held, open,
                    open > 0 ? double(held - start) / open : 0.0);
        // The idle phase passes only if every session opened.
        ok = open == sessions;
        for (auto& client : idle)
            if (client)
                client->Quit();
    }
    Settle();
    std::vector<long> after;
    for (long round = 0; round < rounds; ++round) {
        auto clients = OpenSessions(target, sessions);
        std::atomic<long> failed{0};
        std::vector<std::thread> workers;
        constexpr long kTransferThreads = 16;
        // Sixteen threads share the sessions: thread t handles t, t+16 and so on. Each client is
        // used by exactly one thread.
        for (long t = 0; t < kTransferThreads; ++t)
            workers.emplace_back([&, t] {
                for (long i = t; i < sessions; i += kTransferThreads) {
                    // Half the sessions download a file, the other half upload one.
                    auto& client = clients[static_cast<std::size_t>(i)];
                    const std::string upload = "up/m" + std::to_string(i) + ".bin";
                    const bool done =
                        client && (i % 2 == 0 ? client->Retrieve(SmallName(i)) == fileSize
                                              : client->Store(upload, fileSize));
                    if (!done)
                        ++failed;
                    if (client && i % 2 == 1)
                        client->Command("DELE " + upload);
                    if (client)
                        client->Quit();
                }
            });
        for (auto& worker : workers)
            worker.join();
        // The client objects are destroyed only after every thread has joined.
        clients.clear();
        Settle();
        after.push_back(ResidentKB(target.Pid));
        std::printf("%-9s memory: %ld KB after round %ld (%ld logins and transfers, %ld failed)\n",
                    target.Name.c_str(), after.back(), round + 1, sessions, failed.load());
        ok = ok && failed.load() == 0;
    }
    // The growth is the last reading minus the first, so round 1 serves as the baseline.
    if (after.size() > 1)
        std::printf("%-9s memory: growth after round 1: %+ld KB\n", target.Name.c_str(),
                    after.back() - after.front());
    return ok;
}

// Splits on commas and keeps only positive numbers. "2,x,16" gives {2, 16}, and an empty text
// gives none.
std::vector<long> SizeList(const std::string& text) {
    std::vector<long> sizes;
    std::stringstream stream(text);
    std::string piece;
    while (std::getline(stream, piece, ','))
        if (const long mib = std::strtol(piece.c_str(), nullptr, 10); mib > 0)
            sizes.push_back(mib);
    return sizes;
}

bool RunAll(const Target& target, const std::string& run, int argc, char** argv,
            const std::vector<long>& sizes) {
    // An unknown --run name selects no part, and RunAll then returns true.
    const auto wants = [&run](const char* part) { return run == "all" || run == part; };
    // The size in KiB shifted left by 10: 4 gives 4096 bytes.
    const long fileSize = NumberOption(argc, argv, "--file-kib", 4) << 10;
    bool ok = true;
    if (wants("small"))
        ok = RunSmall(target, NumberOption(argc, argv, "--files", 10000),
                      std::max(1L, NumberOption(argc, argv, "--parallel", 16)), fileSize) &&
             ok;
    if (wants("limit"))
        ok = RunLimit(target, NumberOption(argc, argv, "--limit-kib", 1024), sizes) && ok;
    if (wants("big"))
        ok = RunBig(target, NumberOption(argc, argv, "--big-mib", 1024) * kMiB) && ok;
    if (wants("memory"))
        ok = RunMemory(target, NumberOption(argc, argv, "--sessions", 300),
                       NumberOption(argc, argv, "--rounds", 3), fileSize) &&
             ok;
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    const std::string run = TextOption(argc, argv, "--run", "all");
    const long files = NumberOption(argc, argv, "--files", 10000);
    const long sessions = NumberOption(argc, argv, "--sessions", 300);
    const long fileSize = NumberOption(argc, argv, "--file-kib", 4) << 10;
    const long long bigSize = NumberOption(argc, argv, "--big-mib", 1024) * kMiB;
    const std::vector<long> sizes = SizeList(TextOption(argc, argv, "--limit-mib-sizes", "2,4,16"));
    const int limitKiB = static_cast<int>(NumberOption(argc, argv, "--limit-kib", 1024));
    std::string dir = TextOption(argc, argv, "--dir", "");
    // The files go into a temporary folder only when no --dir is given, and only that folder is
    // removed at the end.
    const bool ownDir = dir.empty();
    if (ownDir && (dir = MakeTempFolder()).empty()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    // The memory rounds download SmallName(i) for sessions up to --sessions, hence the larger of
    // the two counts.
    if (!MakeFiles(dir, std::max(files, sessions), fileSize, bigSize, sizes)) {
        std::fprintf(stderr, "cannot make the files in %s\n", dir.c_str());
        return 1;
    }
    std::printf("files in %s\n", dir.c_str());
    // Flushed before fork, because the child flushes stdout before _exit and would otherwise print
    // a copied buffer a second time.
    std::fflush(stdout);

    pid_t pid = 0;
    int stop = -1;
    const int port =
        StartServer(dir, static_cast<int>(NumberOption(argc, argv, "--pasv-start", 20000)),
                    static_cast<int>(NumberOption(argc, argv, "--pasv-ports", 2000)), limitKiB,
                    NumberOption(argc, argv, "--hashed", 0) != 0, &pid, &stop);
    if (port <= 0) {
        std::fprintf(stderr, "cannot start the server on loopback\n");
        return 1;
    }
    Target own;
    own.Name = "Brevaned";
    own.Port = port;
    own.User = "bench";
    own.Password = "bench-password";
    own.LimitUser = "slow";
    own.LimitPassword = "slow-password";
    own.Pid = pid;
    // Closing `stop` gives the child end-of-file, which destroys its engine. waitpid then reaps
    // the child before any other server is measured.
    bool ok = RunAll(own, run, argc, argv, sizes);
    ::close(stop);
    int status = 0;
    ::waitpid(pid, &status, 0);

    // The other server is measured only when --port is above 0; the account defaults to
    // "anonymous".
    if (const long otherPort = NumberOption(argc, argv, "--port", 0); otherPort > 0) {
        Target other;
        other.Name = "other";
        other.Host = TextOption(argc, argv, "--host", "127.0.0.1");
        other.Port = static_cast<int>(otherPort);
        other.User = TextOption(argc, argv, "--user", "anonymous");
        other.Password = TextOption(argc, argv, "--password", "bench@");
        other.LimitUser = TextOption(argc, argv, "--limit-user", "");
        other.LimitPassword = TextOption(argc, argv, "--limit-password", "");
        other.Pid = static_cast<pid_t>(NumberOption(argc, argv, "--pid", 0));
        ok = RunAll(other, run, argc, argv, sizes) && ok;
    }
    // A --dir that was given is left in place.
    if (ownDir)
        std::filesystem::remove_all(dir);
    // Exits 1 if any part on either server failed.
    return ok ? 0 : 1;
}
