// The server with its window under many sessions that transfer at once, run
// twice: once with no monitoring window open and once with every one of them
// open (the server log, the group's log, the transfer monitor, the black
// list, the security events, the connection board and one session window per
// session). The program runs in a process of its own, drawn off screen with a
// scratch home and its first settings, so its CPU time is its own; the load
// comes from this process.
//
//   gui_monitoring [--sessions 300] [--seconds 15] [--file-kib 512]
//                  [--session-windows 1] [--pasv-start 24000] [--pasv-ports 2000]
//
// Half the sessions download a --file-kib file over and over, the other half
// upload one, for --seconds after every session has logged in (and, in the
// second run, every window is open). Printed for both runs: MiB/s, files/s,
// the server process's CPU time (all its threads, and its GUI thread alone)
// and its resident size; and the time one tick of the sessions model takes
// before the transfers start (it reads the window snapshot of each session
// that a session window follows). --session-windows 0 leaves the session
// windows shut.
// The two runs take their passive ports from two ranges of --pasv-ports ports
// from --pasv-start on (below the local port range 32768-60999).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMdiArea>
#include <QSocketNotifier>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchFtpClient.h"
#include "engine/FtpEngine.h"
#include "engine/OnLineClient.h"
#include "guibase/Prompter.h"
#include "shell/BVSApp.h"
#include "shell/BVSMainFrame.h"
#include "shell/CommandIds.h"
#include "store/Groups.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "store/Users.h"

#include "BenchProgram.h"

namespace {

using namespace bv;
using namespace benchsupport;
using namespace benchprogram;

// ---- the load side ---------------------------------------------------------

using Client = CBenchFtpClient;

// CPU seconds from a /proc stat line (user + system time).
double CpuSeconds(const std::string& statPath) {
    std::ifstream in(statPath);
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            utime = std::strtoull(field.c_str(), nullptr, 10);
        if (index == 15) {
            stime = std::strtoull(field.c_str(), nullptr, 10);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct RunFigures {
    bool Started = false;
    long Sessions = 0;
    int Windows = 0;
    long Files = 0;
    long Failed = 0;
    long long Bytes = 0;
    double Seconds = 0;
    double ProcessCpu = 0;
    double GuiThreadCpu = 0;
    long ResidentKB = 0;
    double TickMicroseconds = 0;
};

RunFigures RunOnce(const std::string& dir, bool windows, bool sessionWindows, long sessions,
                   double seconds, long long fileSize, int pasvStart, int pasvPorts) {
    RunFigures figures;
    const std::string scratch = dir + (windows ? "/home-windows" : "/home-plain");
    std::filesystem::create_directories(scratch);
    // Also the runtime folder, which Qt wants private.
    std::filesystem::permissions(scratch, std::filesystem::perms::owner_all);
    ServerProcess server;
    if (!StartServer(scratch, dir + "/files", windows, sessionWindows, pasvStart, pasvPorts,
                     &server))
        return figures;
    const int port = std::atoi(server.ReadAnswer("port ", 60000).c_str());
    if (port <= 0) {
        std::fprintf(stderr, "gui_monitoring: the program did not start\n");
        server.Stop();
        return figures;
    }
    figures.Started = true;

    std::vector<std::unique_ptr<Client>> clients =
        OpenSessions("127.0.0.1", port, kUser, kPassword, sessions);
    for (const auto& client : clients)
        figures.Sessions += client ? 1 : 0;
    // Opening 300 windows takes a while; their first paint too.
    server.Send(windows ? "open" : "count");
    figures.TickMicroseconds = std::atof(server.ReadAnswer("tick-us ", 300000).c_str());
    figures.Windows = std::atoi(server.ReadAnswer("windows ", 300000).c_str());
    std::this_thread::sleep_for(std::chrono::seconds(2));

    const std::string proc = "/proc/" + std::to_string(server.Pid);
    const double cpuBefore = CpuSeconds(proc + "/stat");
    const double guiBefore = CpuSeconds(proc + "/task/" + std::to_string(server.Pid) + "/stat");
    std::atomic<long> files{0};
    std::atomic<long> failed{0};
    std::atomic<long long> bytes{0};
    std::latch ready(sessions + 1);
    Clock::time_point start;
    Clock::time_point deadline;
    std::vector<std::thread> workers;
    for (long i = 0; i < sessions; ++i)
        workers.emplace_back([&, i] {
            ready.arrive_and_wait();
            Client* client = clients[static_cast<std::size_t>(i)].get();
            if (!client)
                return;
            const std::string upload = "up/s" + std::to_string(i) + ".bin";
            while (Clock::now() < deadline) {
                const bool done = i % 2 == 0 ? client->Retrieve(kDownload) == fileSize
                                             : client->Store(upload, fileSize);
                if (done) {
                    ++files;
                    bytes += fileSize;
                } else {
                    ++failed;
                }
            }
        });
    start = Clock::now();
    deadline = start + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    ready.arrive_and_wait();
    for (auto& worker : workers)
        worker.join();
    figures.Seconds = SecondsSince(start);
    figures.ProcessCpu = CpuSeconds(proc + "/stat") - cpuBefore;
    figures.GuiThreadCpu =
        CpuSeconds(proc + "/task/" + std::to_string(server.Pid) + "/stat") - guiBefore;
    figures.ResidentKB = ResidentKB(server.Pid);
    figures.Files = files.load();
    figures.Failed = failed.load();
    figures.Bytes = bytes.load();

    for (auto& client : clients)
        if (client)
            client->Quit();
    clients.clear();
    server.Stop();
    return figures;
}

void PrintRow(const char* name, const std::string& plain, const std::string& windows) {
    std::printf("%-34s %20s %20s\n", name, plain.c_str(), windows.c_str());
}

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

int Load(int argc, char** argv) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    const long sessions = std::max(1L, NumberOption(argc, argv, "--sessions", 300));
    const double seconds =
        static_cast<double>(std::max(1L, NumberOption(argc, argv, "--seconds", 15)));
    const long long fileSize = std::max(1L, NumberOption(argc, argv, "--file-kib", 512)) << 10;
    const bool sessionWindows = NumberOption(argc, argv, "--session-windows", 1) != 0;
    const int pasvStart = static_cast<int>(NumberOption(argc, argv, "--pasv-start", 24000));
    const int pasvPorts =
        static_cast<int>(std::max(1L, NumberOption(argc, argv, "--pasv-ports", 2000)));

    const std::string dir = MakeTempFolder();
    if (dir.empty()) {
        std::fprintf(stderr, "gui_monitoring: cannot make a temporary folder\n");
        return 1;
    }
    std::filesystem::create_directories(dir + "/files/up");
    {
        std::ofstream file(dir + "/files/" + kDownload, std::ios::binary);
        const std::string block(static_cast<std::size_t>(fileSize), 'd');
        file << block;
    }
    std::printf("%ld sessions, %.0f s each run, %lld KiB files, scratch folder %s\n", sessions,
                seconds, fileSize >> 10, dir.c_str());
    std::fflush(stdout);

    const RunFigures plain =
        RunOnce(dir, false, sessionWindows, sessions, seconds, fileSize, pasvStart, pasvPorts);
    const RunFigures open = RunOnce(dir, true, sessionWindows, sessions, seconds, fileSize,
                                    pasvStart + pasvPorts, pasvPorts);
    std::filesystem::remove_all(dir);
    if (!plain.Started || !open.Started)
        return 1;

    PrintRow("", "no window open", "every window open");
    auto row = [&](const char* name, auto text) { PrintRow(name, text(plain), text(open)); };
    row("sessions logged in", [](const RunFigures& f) { return std::to_string(f.Sessions); });
    row("monitoring windows open", [](const RunFigures& f) { return std::to_string(f.Windows); });
    row("throughput (MiB/s)", [](const RunFigures& f) {
        return Format("%.1f", static_cast<double>(f.Bytes) / (1 << 20) / f.Seconds);
    });
    row("files/s", [](const RunFigures& f) { return Format("%.0f", f.Files / f.Seconds); });
    row("failed transfers", [](const RunFigures& f) { return std::to_string(f.Failed); });
    row("server process CPU (s)", [](const RunFigures& f) {
        return Format("%.2f", f.ProcessCpu) + Format(" (%.0f %%)", f.ProcessCpu / f.Seconds * 100);
    });
    row("  of it the GUI thread (s)", [](const RunFigures& f) {
        return Format("%.2f", f.GuiThreadCpu) +
               Format(" (%.0f %%)", f.GuiThreadCpu / f.Seconds * 100);
    });
    row("sessions model tick (us)",
        [](const RunFigures& f) { return Format("%.0f", f.TickMicroseconds); });
    row("resident size at the end (KB)",
        [](const RunFigures& f) { return std::to_string(f.ResidentKB); });
    std::printf("(CPU as %% of one core over the %.0f s of transfers)\n", seconds);
    return plain.Failed == 0 && open.Failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    if (argc > 1 && std::string(argv[1]) == "--serve")
        return Serve(argc, argv);
    return Load(argc, argv);
}
