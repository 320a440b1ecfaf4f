#pragma once
// The program itself as a benchmark's server: started from the benchmark's
// own file in a process of its own, drawn off screen with a scratch home and
// its first settings, with one group and its member account at home in the
// files folder. It answers requests on stdin ("count", "open", "quit") and
// prints its port on stdout.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMdiArea>
#include <QSocketNotifier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
#include "shell/SessionTableModel.h"
#include "store/Groups.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "store/Users.h"

namespace benchprogram {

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
        std::fprintf(stderr, "bench: the program says: %s\n", qPrintable(text));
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
// logs in as (`id`), at home in `files` with every right there. A `storedPassword`
// (a crypt(3) hash) replaces the clear password, as a saved account keeps it.
void AddBenchAccount(const std::string& files, const std::string& id,
                     const std::string& storedPassword) {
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
        user->ID = id;
        user->GroupName = kGroup;
        if (storedPassword.empty())
            user->SetPassword(kPassword);
        else
            user->SetStoredPassword(storedPassword);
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
// "windows N" with the number of monitoring windows open, after a line
// "tick-us N" with the microseconds one tick of the sessions model takes with
// those windows; "open" first opens the group's log window and a session
// window per session online (when `sessionWindows`); "quit" or the end of
// stdin ends the program.
int Serve(int argc, char** argv) {
    const std::string files = TextOption(argc, argv, "--files", "");
    const bool windows = NumberOption(argc, argv, "--windows", 0) != 0;
    const bool sessionWindows = NumberOption(argc, argv, "--session-windows", 1) != 0;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (files.empty() || !config ||
        !WriteFirstSettings(std::string(config) + "/brevaned", std::string(config) + "/logs",
                            windows, static_cast<int>(NumberOption(argc, argv, "--pasv-start", 0)),
                            static_cast<int>(NumberOption(argc, argv, "--pasv-ports", 0)))) {
        std::fprintf(stderr, "bench: cannot write the first settings\n");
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
    AddBenchAccount(files, TextOption(argc, argv, "--account", kUser),
                    TextOption(argc, argv, "--stored-password", ""));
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
                app.OpenGroupLogWindow(kGroup);
                if (sessionWindows)
                    for (const SessionPtr& client : app.Engine()->Clients().GetClients())
                        if (client)
                            app.ShowSessionWindow(client->Status().SessionID());
            }
            if (request == "open" || request == "count") {
                QCoreApplication::processEvents();
                constexpr int kTicks = 20;
                const auto start = Clock::now();
                for (int tick = 0; tick < kTicks; ++tick)
                    frame->Sessions().TransferTick();
                std::printf("tick-us %.0f\n", SecondsSince(start) * 1e6 / kTicks);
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
            std::fprintf(stderr, "bench: the program did not end; killing it\n");
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, &status, 0);
        }
        ::close(Answers);
    }
};

// The program with `extra` arguments, on the CPUs of `cpus` when given, from
// `binary` (a benchmark built from another version) or this file.
bool StartServer(const std::string& scratch, const std::string& files, bool windows,
                 bool sessionWindows, int pasvStart, int pasvPorts, ServerProcess* server,
                 const std::vector<std::string>& extra = {}, const cpu_set_t* cpus = nullptr,
                 const std::string& binary = "/proc/self/exe") {
    int requests[2];
    int answers[2];
    if (::pipe2(requests, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0)
        return false;
    std::vector<std::string> arguments = {"bench",
                                          "--serve",
                                          "--files",
                                          files,
                                          "--windows",
                                          windows ? "1" : "0",
                                          "--session-windows",
                                          sessionWindows ? "1" : "0",
                                          "--pasv-start",
                                          std::to_string(pasvStart),
                                          "--pasv-ports",
                                          std::to_string(pasvPorts)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    server->Pid = ::fork();
    if (server->Pid < 0)
        return false;
    if (server->Pid == 0) {
        ::dup2(requests[0], STDIN_FILENO);
        ::dup2(answers[1], STDOUT_FILENO);
        if (cpus)
            ::sched_setaffinity(0, sizeof *cpus, cpus);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("HOME", scratch.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", scratch.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(requests[0]);
    ::close(answers[1]);
    server->Requests = requests[1];
    server->Answers = answers[0];
    return true;
}

} // namespace benchprogram
