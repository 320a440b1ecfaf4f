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
// and its resident size. --session-windows 0 leaves the session windows shut.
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

namespace {

using namespace bv;
using namespace benchsupport;

constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-password";
constexpr const char* kGroup = "benchers";
constexpr const char* kDownload = "down.bin";
constexpr DWORD kMonitoringWindows = SF_OPEN_SERVER_LOG | SF_OPEN_TRANSFER_STATUS |
                                     SF_OPEN_BLACKLIST | SF_OPEN_CONNECTION_BOARD |
                                     SF_OPEN_EVENT_LOG;

// ---- the server side: the program in its own process ----------------------

// Questions a run without anyone at the screen must not wait on: shown on
// stderr and answered with the default button.
class CQuietPrompter final : public IPrompter {
public:
    using IPrompter::Ask;
    EPromptAnswer Ask(const QString& text, EPromptButtons buttons, EPromptKind) override {
        std::fprintf(stderr, "gui_monitoring: the program says: %s\n", qPrintable(text));
        return buttons == EPromptButtons::Ok ? EPromptAnswer::Ok : EPromptAnswer::Yes;
    }
};

// The first settings of a fresh data folder, as the run script writes them,
// with the monitoring windows that open at start-up on or off.
bool WriteFirstSettings(const std::string& dataDir, const std::string& logDir, bool windows,
                        int pasvStart, int pasvPorts) {
    std::filesystem::create_directories(dataDir);
    std::filesystem::permissions(dataDir, std::filesystem::perms::owner_all);
    CServerConfig config;
    config.Port = 0;
    config.ServerHomeIP = "127.0.0.1";
    config.IdleTimeOut = 15;
    config.ServerFlags &= ~kMonitoringWindows;
    config.SetServerFlag(1, SF_PASSIVE | SF_PASV_PORT_RANGE | (windows ? kMonitoringWindows : 0));
    config.PasvPortRange.IP = "127.0.0.1";
    config.PasvPortRange.Start = pasvStart;
    config.PasvPortRange.End = pasvStart + pasvPorts - 1;
    config.Log.PathName = logDir;
    return config.Save2File(dataDir);
}

// One group whose log window can be opened, and its member that the load
// logs in as, at home in `files` with every right there.
void AddBenchAccount(const std::string& files) {
    {
        auto lock = LockSettingsForWrite();
        auto group = std::make_unique<CGroup>();
        group->GroupName = kGroup;
        group->HomePath = files;
        CGroupDirItem groupRule;
        groupRule.Path = files;
        group->DirItems = {groupRule};
        g_GroupManager.AddGroup(std::move(group));
        auto user = std::make_unique<CUser>();
        user->ID = kUser;
        user->GroupName = kGroup;
        user->SetPassword(kPassword);
        user->HomePath = files;
        CUserDirItem rule;
        rule.Path = files;
        rule.State = DIR_READ | DIR_WRITE | DIR_APPEND | DIR_DELETE | DIR_LIST | DIR_MKDIR |
                     DIR_RMDIR | DIR_CHDIR;
        user->DirItems = {rule};
        g_UserManager.AddUser(std::move(user));
    }
    PublishSettings();
}

// Answers the load's requests, one line each on stdin: "count" answers
// "windows N" with the number of monitoring windows open; "open" first opens
// the group's log window and a session window per session online (when
// `sessionWindows`); "quit" or the end of stdin ends the program.
int Serve(int argc, char** argv) {
    const std::string files = TextOption(argc, argv, "--files", "");
    const bool windows = NumberOption(argc, argv, "--windows", 0) != 0;
    const bool sessionWindows = NumberOption(argc, argv, "--session-windows", 1) != 0;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (files.empty() || !config ||
        !WriteFirstSettings(std::string(config) + "/brevaned", std::string(config) + "/logs",
                            windows, static_cast<int>(NumberOption(argc, argv, "--pasv-start", 0)),
                            static_cast<int>(NumberOption(argc, argv, "--pasv-ports", 0)))) {
        std::fprintf(stderr, "gui_monitoring: cannot write the first settings\n");
        return 1;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brevaned"));
    QApplication::setOrganizationName(QStringLiteral("Norvask"));
    QApplication::setQuitOnLastWindowClosed(false);
    CQuietPrompter prompter;
    SetPrompter(&prompter);
    CBVSApp app(CStartupOptions{}, QStringLiteral("brevaned-bench-%1").arg(::getpid()));
    if (app.InitInstance() != EStartResult::Started) {
        app.ExitInstance();
        return 1;
    }
    AddBenchAccount(files);
    // Start-up windows arrive as posted commands.
    QCoreApplication::processEvents();
    std::printf("port %d\n", app.Engine()->Listener().ListeningPort());
    std::fflush(stdout);

    std::string pending;
    QSocketNotifier requests(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&requests, &QSocketNotifier::activated, [&] {
        char chunk[256];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            requests.setEnabled(false);
            QApplication::quit();
            return;
        }
        pending.append(chunk, static_cast<std::size_t>(got));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string request = pending.substr(0, end);
            pending.erase(0, end + 1);
            CBVSMainFrame* frame = app.MainFrame();
            if (request == "open") {
                frame->OpenGroupLogWindow(kGroup);
                if (sessionWindows)
                    for (const SessionPtr& client : app.Engine()->Clients().GetClients())
                        if (client)
                            frame->ShowSessionWindow(client->SessionID());
            }
            if (request == "open" || request == "count") {
                QCoreApplication::processEvents();
                // Every window but the security events is a child of the frame's area.
                const auto open = frame->MdiArea()->subWindowList().size() +
                                  (frame->Commands().QueryState(cmd::kEventLog).checked ? 1 : 0);
                std::printf("windows %lld\n", static_cast<long long>(open));
                std::fflush(stdout);
            } else if (request == "quit") {
                QApplication::quit();
            }
        }
    });
    const int result = QApplication::exec();
    app.ExitInstance();
    SetPrompter(nullptr);
    return result;
}

// ---- the load side ---------------------------------------------------------

using Client = CBenchFtpClient;

// The program started from this file with a scratch home; its pid, and pipes
// to its stdin and from its stdout.
struct ServerProcess {
    pid_t Pid = -1;
    int Requests = -1;
    int Answers = -1;
    std::string Buffer;

    // The rest of the first answer line that starts with `prefix` (other
    // lines are passed on to stderr); empty when none came within `waitMs`.
    std::string ReadAnswer(const std::string& prefix, int waitMs) {
        const auto start = Clock::now();
        for (;;) {
            for (auto end = Buffer.find('\n'); end != std::string::npos; end = Buffer.find('\n')) {
                std::string line = Buffer.substr(0, end);
                Buffer.erase(0, end + 1);
                if (line.rfind(prefix, 0) == 0)
                    return line.substr(prefix.size());
                std::fprintf(stderr, "%s\n", line.c_str());
            }
            const int left = waitMs - static_cast<int>(SecondsSince(start) * 1000);
            pollfd wait{Answers, POLLIN, 0};
            if (left <= 0 || ::poll(&wait, 1, left) <= 0)
                return {};
            char chunk[256];
            const ssize_t got = ::read(Answers, chunk, sizeof chunk);
            if (got <= 0)
                return {};
            Buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }
    void Send(const std::string& line) {
        const std::string text = line + "\n";
        [[maybe_unused]] auto written = ::write(Requests, text.data(), text.size());
    }
    // Asks it to end, and ends it when it does not within half a minute.
    void Stop() {
        Send("quit");
        ::close(Requests);
        int status = 0;
        for (int i = 0; i < 300 && ::waitpid(Pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (::waitpid(Pid, &status, WNOHANG) == 0) {
            std::fprintf(stderr, "gui_monitoring: the program did not end; killing it\n");
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, &status, 0);
        }
        ::close(Answers);
    }
};

bool StartServer(const std::string& scratch, const std::string& files, bool windows,
                 bool sessionWindows, int pasvStart, int pasvPorts, ServerProcess* server) {
    int requests[2];
    int answers[2];
    if (::pipe2(requests, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0)
        return false;
    const std::vector<std::string> arguments = {"gui_monitoring",    "--serve",
                                                "--files",           files,
                                                "--windows",         windows ? "1" : "0",
                                                "--session-windows", sessionWindows ? "1" : "0",
                                                "--pasv-start",      std::to_string(pasvStart),
                                                "--pasv-ports",      std::to_string(pasvPorts)};
    server->Pid = ::fork();
    if (server->Pid < 0)
        return false;
    if (server->Pid == 0) {
        ::dup2(requests[0], STDIN_FILENO);
        ::dup2(answers[1], STDOUT_FILENO);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("HOME", scratch.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", scratch.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv("/proc/self/exe", argv.data());
        ::_exit(127);
    }
    ::close(requests[0]);
    ::close(answers[1]);
    server->Requests = requests[1];
    server->Answers = answers[0];
    return true;
}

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
