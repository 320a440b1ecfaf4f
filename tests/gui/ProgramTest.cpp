#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <QAction>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QSignalSpy>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "AppTestSupport.h"
#include "FileBytes.h"
#include "ProcessRun.h"
#include "ScrambledAccounts.h"
#include "engine/FtpEngine.h"
#include "engine/TextFormat.h"
#include "platform/UniqueFd.h"
#include "resources/StringTable.h"
#include "resources/module/ResourceModule.h"
#include "services/WriteLogManager.h"
#include "shell/BVSApp.h"
#include "shell/OffLineWnd.h"
#include "shell/SingleInstance.h"
#include "statsdb/MDBManager.h"
#include "store/PasswordHash.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "store/Users.h"

extern char** environ;

using namespace bv;

namespace {

std::string Text(unsigned id) {
    return res::LoadString(id);
}

// Settings of a server that listens on a port of the system's choosing and
// logs into `logs`.
void WriteServerConf(const std::string& dataDir, int port, const std::string& logs) {
    std::filesystem::create_directories(dataDir);
    CServerConfig config;
    config.Port = port;
    config.Log.PathName = logs;
    // Server operation lines ("On Line", "Off Line") reach the file too.
    config.Log.SetFileFlag(1, LOG_SERVER);
    ASSERT_TRUE(config.Save2File(dataDir));
}

std::string ServerLogText(const std::string& logs) {
    if (CWriteLogManager* writer = g_pWriteLogManager.load())
        writer->FlushLogs();
    std::string all;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(logs, ignored))
        all += ReadBytes(entry.path().string());
    return all;
}

// Where `what` starts in `text`, each time it occurs.
std::vector<std::size_t> Occurrences(const std::string& text, const std::string& what) {
    std::vector<std::size_t> found;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        found.push_back(at);
    return found;
}

std::string StripFormat(std::string text) {
    // The part of a log text before its first placeholder.
    return text.substr(0, text.find('%'));
}

// A port some other socket listens on, for as long as this lives.
struct BusyPort {
    BusyPort() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd, 1) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    ~BusyPort() { ::close(fd); }
    BusyPort(const BusyPort&) = delete;
    BusyPort& operator=(const BusyPort&) = delete;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
};

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        SetPrompter(&prompter);
        logs = home.Dir().file("logs");
        std::filesystem::create_directories(logs);
        WriteServerConf(home.DataDir(), 0, logs);
    }
    void TearDown() override { SetPrompter(nullptr); }

    QString Key(const char* name) {
        return QStringLiteral("brevaned-test-%1-%2")
            .arg(QCoreApplication::applicationPid())
            .arg(QString::fromLatin1(name));
    }
    int Port(CBVSApp& app) { return app.Engine()->Listener().ListeningPort(); }

    PrivateHome home;
    ScriptedPrompter prompter;
    std::string logs;
};

} // namespace

TEST_F(Program, SecondInstanceLeavesTheFirstRunningAndSavesNothing) {
    CBVSApp first(CStartupOptions{}, Key("second"));
    ASSERT_EQ(first.InitInstance(), EStartResult::Started);
    ::unlink((home.DataDir() + "/Users.conf").c_str());

    CBVSApp second(CStartupOptions{}, Key("second"));
    EXPECT_EQ(second.InitInstance(), EStartResult::OtherInstance);
    second.ExitInstance();
    EXPECT_FALSE(std::filesystem::exists(home.DataDir() + "/Users.conf"));
    EXPECT_TRUE(first.MainFrame()->isVisible());

    first.ExitInstance();
    EXPECT_TRUE(std::filesystem::exists(home.DataDir() + "/Users.conf"));
}

TEST_F(Program, SwitchesForIniModeAndShownPasswords) {
    CStartupOptions options;
    options.iniDefault = true;
    options.showPasswords = true;
    options.listenThread = true;
    // The INI file's server listens where the system says, never on port 21.
    WriteBytes(home.DataDir() + "/Brevaned.ini",
               "[Server.conf]\nPort=0\nLog.PathName=" + logs + "\n");
    CBVSApp app(options, Key("switches"));
    ASSERT_EQ(app.InitInstance(), EStartResult::Started);
    EXPECT_EQ(g_bIniMode, 1);
    EXPECT_EQ(g_strIniPath, home.DataDir() + "/Brevaned.ini");
    EXPECT_EQ(CurrentSettings()->Server.IsRuntimeFlag(RF_SHOW_PASSWORDS), 1);
    app.ExitInstance();
    std::string ini = ReadBytes(home.DataDir() + "/Brevaned.ini");
    EXPECT_NE(ini.find("[Server.conf]"), std::string::npos);
    EXPECT_NE(ini.find("[Users.conf]"), std::string::npos);
    g_bIniMode = 0;
    g_strIniPath.clear();
}

TEST_F(Program, AnUnusualSettingIsKeptAsStored) {
    CServerConfig config;
    config.Port = 0;
    config.Log.PathName = logs;
    config.SendSpeed = 999999999;
    ASSERT_TRUE(config.Save2File(home.DataDir()));
    CBVSApp app(CStartupOptions{}, Key("ranges"));
    ASSERT_EQ(app.InitInstance(), EStartResult::Started);
    EXPECT_EQ(CurrentSettings()->Server.SendSpeed, 999999999);
    app.ExitInstance();
    CServerConfig saved;
    ASSERT_TRUE(saved.Load2File(home.DataDir()));
    EXPECT_EQ(saved.SendSpeed, 999999999);
}

TEST_F(Program, ALoadFailureNamesTheFileAndTheCopyKept) {
    {
        // The first start writes every settings file.
        CBVSApp first(CStartupOptions{}, Key("load-first"));
        ASSERT_EQ(first.InitInstance(), EStartResult::Started);
        first.ExitInstance();
    }
    const std::string users = home.DataDir() + "/Users.conf";
    WriteBytes(users, ReadBytes(users).substr(0, 22));
    prompter.asked.clear();
    CBVSApp app(CStartupOptions{}, Key("load-damaged"));
    ASSERT_EQ(app.InitInstance(), EStartResult::Started);
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0], Text(1300) + "\n'" + users +
                                     "' could not be read (An unexpected end of file was "
                                     "encountered.); it is kept as '" +
                                     users + ".damaged'");
    app.ExitInstance();
}

TEST_F(Program, BusyPortAsksToGoOffLineAndShowsTheIndicator) {
    BusyPort busy;
    ASSERT_GT(busy.port, 0);
    WriteServerConf(home.DataDir(), busy.port, logs);

    {
        prompter.answers = {EPromptAnswer::Yes};
        CBVSApp app(CStartupOptions{}, Key("busy-yes"));
        ASSERT_EQ(app.InitInstance(), EStartResult::Started);
        ASSERT_EQ(prompter.asked.size(), 1u);
        EXPECT_EQ(prompter.asked[0], Text(57612));
        EXPECT_FALSE(app.EngineHost().IsListening());
        EXPECT_TRUE(ProcessUntil([&] { return app.OffLineWnd()->isVisible(); }));
        EXPECT_NE(ServerLogText(logs).find("Off Line"), std::string::npos);
        app.ExitInstance();
    }
    {
        prompter.asked.clear();
        prompter.answers = {EPromptAnswer::No};
        CBVSApp app(CStartupOptions{}, Key("busy-no"));
        EXPECT_EQ(app.InitInstance(), EStartResult::Failed);
        EXPECT_TRUE(app.StartAborted());
        app.ExitInstance();
    }
}

// How many rows a table of the SQLite statistics database holds; -1 when it
// cannot be read.
int CountRows(const std::string& database, const std::string& table) {
    const std::string command = "sqlite3 '" + database + "' 'SELECT count(*) FROM " + table + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    return read ? std::atoi(line) : -1;
}

// With statistics on, a run that went on off line leaves its closing
// records; one whose start the user refused leaves none.
TEST_F(Program, RefusedStartLeavesNoClosingStatisticsRecords) {
    const std::string database = home.Dir().file("runs.db");
    const std::string odbcIni = home.Dir().file("odbc.ini");
    std::ofstream(odbcIni) << "[BrevanedRuns]\nDriver=SQLite3\nDatabase=" << database << "\n";
    ::setenv("ODBCINI", odbcIni.c_str(), 1);
    ASSERT_EQ(CMDBManager::InitDatabase("BrevanedRuns"), 1);
    ASSERT_EQ(CountRows(database, "FTPService"), 0);

    BusyPort busy;
    ASSERT_GT(busy.port, 0);
    {
        CServerConfig config;
        config.Port = busy.port;
        config.Log.PathName = logs;
        config.SetServerFlag(1, SF_STATISTICS);
        config.ReportODBCID = "BrevanedRuns";
        ASSERT_TRUE(config.Save2File(home.DataDir()));
    }
    const struct {
        const char* name;
        EPromptAnswer answer;
        EStartResult start;
        int serviceRows; // after the run
    } runs[] = {
        {"off line", EPromptAnswer::Yes, EStartResult::Started, 1},
        {"refused", EPromptAnswer::No, EStartResult::Failed, 1},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        prompter.asked.clear();
        prompter.answers = {run.answer};
        CBVSApp app(CStartupOptions{}, Key(run.name));
        EXPECT_EQ(app.InitInstance(), run.start);
        ASSERT_EQ(prompter.asked.size(), 1u);
        EXPECT_EQ(prompter.asked[0], Text(57612));
        app.ExitInstance();
        EXPECT_EQ(CountRows(database, "FTPService"), run.serviceRows);
    }
    ::unsetenv("ODBCINI");
}

TEST_F(Program, ExitWithSessionsOnlineStopsCancelsAndExitsAfterTheLastSession) {
    CBVSApp app(CStartupOptions{}, Key("exit"));
    ASSERT_EQ(app.InitInstance(), EStartResult::Started);
    QSignalSpy exits(&app, &CBVSApp::exitRequested);
    int port = Port(app);
    ASSERT_GT(port, 0);

    LineClient client(port);
    ASSERT_EQ(client.ReadLine().substr(0, 3), "220");
    ASSERT_TRUE(ProcessUntil([&] { return app.EngineHost().OnlineCount() == 1; }));

    // No: the service stops and the program waits for the last session.
    prompter.answers = {EPromptAnswer::No};
    app.ExitCommand(true);
    EXPECT_EQ(prompter.asked.back(), Text(57366));
    EXPECT_TRUE(app.EngineHost().IsServiceStopped());
    EXPECT_EQ(app.MainFrame()->ServerState(), kStateOffLine);
    EXPECT_EQ(exits.count(), 0);

    // Cancel: the service runs again.
    prompter.answers = {EPromptAnswer::Cancel};
    app.ExitCommand(true);
    EXPECT_FALSE(app.EngineHost().IsServiceStopped());

    prompter.answers = {EPromptAnswer::No};
    app.ExitCommand(true);
    ASSERT_TRUE(app.EngineHost().IsServiceStopped());
    LineClient refused(port);
    std::string refusedReply = refused.ReadLine(3000);
    EXPECT_NE(refusedReply.substr(0, 3), "220");

    client.Send("QUIT");
    EXPECT_EQ(client.ReadLine().substr(0, 3), "221");
    EXPECT_TRUE(ProcessUntil([&] { return exits.count() == 1; }));

    std::string log = ServerLogText(logs);
    EXPECT_NE(log.find(StripFormat(Text(61220)).substr(2)), std::string::npos);
    EXPECT_NE(log.find(StripFormat(Text(61227))), std::string::npos);
    // The server's own texts keep their line breaks in the file.
    EXPECT_NE(log.find("\r\n\r\nStarted Server  Winsocket="), std::string::npos) << log;
    EXPECT_NE(log.find("\r\n\r\nNew user's  connected time "), std::string::npos) << log;
    EXPECT_NE(log.find("\r\n\r\nStopped FTP Service "), std::string::npos) << log;
    EXPECT_EQ(log.find("\\x0D\\x0A"), std::string::npos) << log;
    app.ExitInstance();
}

// The updater's EXIT request is the Exit command, with its question about
// the sessions online; the answer comes once the command has run: RUNNING
// after Cancel, so the updater finds the program again, EXITING after Yes.
TEST_F(Program, TheUpdatersExitRequestAsksAndIsAnsweredAfterTheQuestion) {
    CBVSApp app(CStartupOptions{}, Key("exit-request"));
    ASSERT_EQ(app.InitInstance(), EStartResult::Started);
    QSignalSpy exits(&app, &CBVSApp::exitRequested);
    LineClient client(Port(app));
    ASSERT_EQ(client.ReadLine().substr(0, 3), "220");
    ASSERT_TRUE(ProcessUntil([&] { return app.EngineHost().OnlineCount() == 1; }));
    const std::string socketPath = CSingleInstance::SocketPath(Key("exit-request")).toStdString();
    // One request as the updater sends it, on a thread of its own while the
    // program's loop runs here; the answer line, or "" when it closed.
    auto request = [&] {
        std::string answer;
        std::atomic<bool> done{false};
        std::thread updater([&] {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
            UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::send(fd.get(), "EXIT\n", 5, MSG_NOSIGNAL) == 5) {
                char c = 0;
                while (::recv(fd.get(), &c, 1, 0) == 1 && c != '\n')
                    answer += c;
            }
            done = true;
        });
        ProcessUntil([&] { return done.load(); });
        updater.join();
        return answer;
    };
    prompter.answers = {EPromptAnswer::Cancel};
    EXPECT_EQ(request(), "RUNNING");
    ASSERT_FALSE(prompter.asked.empty());
    EXPECT_EQ(prompter.asked.back(), Text(57366));
    EXPECT_EQ(exits.count(), 0);
    EXPECT_EQ(app.EngineHost().OnlineCount(), 1);

    prompter.answers = {EPromptAnswer::Yes};
    EXPECT_EQ(request(), "EXITING");
    EXPECT_EQ(exits.count(), 1);
    app.ExitInstance();
}

TEST_F(Program, ExitWithYesOrWithNobodyOnlineExitsAtOnce) {
    CBVSApp app(CStartupOptions{}, Key("exit-yes"));
    ASSERT_EQ(app.InitInstance(), EStartResult::Started);
    QSignalSpy exits(&app, &CBVSApp::exitRequested);
    app.ExitCommand(true);
    EXPECT_EQ(exits.count(), 1);
    EXPECT_TRUE(prompter.asked.empty());
    app.ExitInstance();
    // The run closes with the stopped service's line, its line break kept.
    const std::string log = ServerLogText(logs);
    EXPECT_NE(log.find("\r\n\r\nStopped FTP Service "), std::string::npos) << log;
    EXPECT_EQ(log.find("\\x0D\\x0A"), std::string::npos) << log;
}

// Exit with Yes disconnects everyone: each session writes its close line, and
// all of them come before the run's closing line.
TEST_F(Program, ExitWithYesLogsEverySessionsCloseLineFirst) {
    CBVSApp app(CStartupOptions{}, Key("exit-yes-online"));
    ASSERT_EQ(app.InitInstance(), EStartResult::Started);
    LineClient first(Port(app));
    LineClient second(Port(app));
    ASSERT_EQ(first.ReadLine().substr(0, 3), "220");
    ASSERT_EQ(second.ReadLine().substr(0, 3), "220");
    ASSERT_TRUE(ProcessUntil([&] { return app.EngineHost().OnlineCount() == 2; }));
    prompter.answers = {EPromptAnswer::Yes};
    app.ExitCommand(true);
    EXPECT_EQ(prompter.asked.back(), Text(57366));
    EXPECT_EQ(app.EngineHost().OnlineCount(), 0);
    app.ExitInstance();
    const std::string log = ServerLogText(logs);
    const std::size_t closing = log.rfind("Stopped FTP Service ");
    ASSERT_NE(closing, std::string::npos) << log;
    const auto closeLines = Occurrences(log, "Close connection ID=");
    EXPECT_EQ(closeLines.size(), 2u) << log;
    for (const std::size_t at : closeLines)
        EXPECT_LT(at, closing) << log;
}

// Going off line writes the stopped service's line with its line break, not
// as escaped text.
TEST_F(Program, OffLineWritesTheStoppedServiceLineWithItsLineBreak) {
    CBVSApp app(CStartupOptions{}, Key("off-line"));
    ASSERT_EQ(app.InitInstance(), EStartResult::Started);
    app.MainFrame()->Commands().Dispatch(32772);
    ASSERT_FALSE(app.EngineHost().IsListening());
    const std::string log = ServerLogText(logs);
    EXPECT_NE(log.find("Changed to OffLine\r\n\r\nStopped FTP Service "), std::string::npos) << log;
    EXPECT_EQ(log.find("\\x0D\\x0A"), std::string::npos) << log;
    app.ExitInstance();
}

// Every transfer start and end and every status tick sets the state icon: the
// pane must show one kept picture per state, not a new one each time (each
// new one stayed in the pixmap cache, and the program grew with every round
// of sessions).
TEST_F(Program, StateIconIsOnePictureForEachState) {
    CBVSApp app(CStartupOptions{}, Key("state-icons"));
    ASSERT_EQ(app.InitInstance(), EStartResult::Started);
    CBVSMainFrame* frame = app.MainFrame();
    std::map<int, qint64> keys;
    for (int round = 0; round < 3; ++round)
        for (int state : {kStateIdle, kStateOnline, kStateTransfers, kStateOffLine}) {
            frame->ShowServerState(state);
            const QPixmap shown = frame->StatePane()->pixmap();
            ASSERT_FALSE(shown.isNull());
            if (round == 0) {
                keys[state] = shown.cacheKey();
                const QImage builtIn =
                    QIcon(QStringLiteral(":/brevaned/icons/%1.png").arg(141 + state))
                        .pixmap(16, 16)
                        .toImage();
                EXPECT_EQ(shown.toImage().convertToFormat(QImage::Format_ARGB32),
                          builtIn.convertToFormat(QImage::Format_ARGB32))
                    << "state " << state;
            }
            EXPECT_EQ(shown.cacheKey(), keys[state]) << "state " << state << ", round " << round;
        }
    std::set<qint64> distinct;
    for (const auto& [state, key] : keys)
        distinct.insert(key);
    EXPECT_EQ(distinct.size(), 4u);
    app.ExitInstance();
}

TEST_F(Program, MainWindowScreenshotIsKept) {
    CBVSApp app(CStartupOptions{}, Key("shot"));
    ASSERT_EQ(app.InitInstance(), EStartResult::Started);
    ProcessPostedEvents();
    std::filesystem::create_directories(BV_ARTIFACT_DIR);
    QString path = QStringLiteral(BV_ARTIFACT_DIR "/main-window.png");
    EXPECT_TRUE(app.MainFrame()->grab().save(path));
    EXPECT_GT(QFileInfo(path).size(), 0);
    app.ExitInstance();
}

namespace {

// The program run as its own process on a private home, with this test's
// environment less `drop` plus `add`, its standard error kept in `errors`;
// killed at the end of the test unless it ended.
class ProgramProcessRun {
public:
    // `prepare` writes what else the run needs into the home before the start.
    ProgramProcessRun(const std::vector<std::string>& drop, const std::vector<std::string>& add,
                      std::vector<std::string> arguments = {},
                      const std::function<void(ProgramProcessRun&)>& prepare = {}) {
        logs = home.Dir().file("logs");
        std::filesystem::create_directories(logs);
        WriteServerConf(home.DataDir(), 0, logs);
        if (prepare)
            prepare(*this);
        errors = home.Dir().file("stderr.txt");
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('='));
            if (std::find(drop.begin(), drop.end(), name) == drop.end())
                environment.push_back(text);
        }
        environment.insert(environment.end(), add.begin(), add.end());
        environment.insert(environment.end(), added.begin(), added.end());
        std::vector<char*> envp = SpawnArray(environment);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        arguments.insert(arguments.begin(), BREVANED_PATH);
        std::vector<char*> argv = SpawnArray(arguments);
        spawned =
            ::posix_spawn(&pid, BREVANED_PATH, &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ProgramProcessRun() {
        if (spawned && !reaped) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // Running once its settings were loaded and the first log lines written.
    bool WaitOnLine() {
        QDeadlineTimer started(kHangGuardMs);
        while (!started.hasExpired() && ServerLogText(logs).find("On Line") == std::string::npos &&
               ::waitpid(pid, nullptr, WNOHANG) == 0)
            ::usleep(50000);
        return ServerLogText(logs).find("On Line") != std::string::npos;
    }
    // SIGTERM (or `signal`), then the exit status; -1 when it did not end.
    int Terminate(int signal = SIGTERM) {
        ::kill(pid, signal);
        int status = 0;
        QDeadlineTimer ended(kHangGuardMs);
        pid_t done = 0;
        while (!ended.hasExpired() && (done = ::waitpid(pid, &status, WNOHANG)) == 0)
            ::usleep(20000);
        if (done == 0)
            return -1;
        reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // One more start of the program beside the running ones, with the test's
    // environment as it is now: its exit status and what it printed on the
    // standard error, kept in `errorsName` in this run's home.
    std::pair<int, std::string> StartAnother(const std::string& errorsName) const {
        const std::string errorsPath = home.Dir().file(errorsName);
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry)
            environment.emplace_back(*entry);
        environment.emplace_back("QT_QPA_PLATFORM=offscreen");
        std::vector<char*> envp = SpawnArray(environment);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errorsPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> arguments{BREVANED_PATH};
        std::vector<char*> argv = SpawnArray(arguments);
        pid_t other = 0;
        const bool started =
            ::posix_spawn(&other, BREVANED_PATH, &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (!started || ::waitpid(other, &status, 0) != other || !WIFEXITED(status))
            return {-1, ReadBytes(errorsPath)};
        return {WEXITSTATUS(status), ReadBytes(errorsPath)};
    }
    // What a later start says when the running program's window answered.
    static constexpr const char* kRaisedNotice =
        "Brevaned: already running for this user; its window was raised\n";

    // A guard against a hang, not a measure: a sanitizer build is slow.
    static constexpr int kHangGuardMs = 60000;
    PrivateHome home;
    std::string logs;
    std::string errors;
    std::vector<std::string> added; // what `prepare` adds to the environment
    pid_t pid = 0;
    bool spawned = false;
    bool reaped = false;
};

// Settings of a server in passive mode on `port` that logs into the run's
// folder, with one account, bob (password "secret"), whose home is `home`.
void WriteServerWithBob(ProgramProcessRun& run, int port, const std::string& home) {
    CServerConfig config;
    config.Port = port;
    config.Log.PathName = run.logs;
    config.Log.SetFileFlag(1, LOG_SERVER);
    config.SetServerFlag(1, SF_PASSIVE);
    ASSERT_TRUE(config.Save2File(run.home.DataDir()));
    CUserManager users;
    auto bob = std::make_unique<CUser>();
    bob->ID = "bob";
    bob->SetPassword("secret");
    bob->HomePath = home;
    ASSERT_TRUE(users.AddUser(std::move(bob)));
    ASSERT_TRUE(users.Save2File(run.home.DataDir()));
}

} // namespace

TEST(ProgramProcess, SigtermEndsTheProgramCleanlyWithTheSettingsSaved) {
    ProgramProcessRun run({}, {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(run.spawned);
    std::string usersConf = run.home.DataDir() + "/Users.conf";
    ASSERT_TRUE(run.WaitOnLine());
    EXPECT_FALSE(std::filesystem::exists(usersConf));
    ASSERT_EQ(run.Terminate(), 0) << "the program did not end cleanly after SIGTERM";
    EXPECT_TRUE(std::filesystem::exists(usersConf));
    EXPECT_TRUE(std::filesystem::exists(run.home.DataDir() + "/SecureManager.conf"));
}

// A switch no letter starts is passed over: the program starts and serves.
TEST(ProgramProcess, AnUnknownSwitchIsPassedOver) {
    ProgramProcessRun run({}, {"QT_QPA_PLATFORM=offscreen"}, {"-x", "-Trace", "--verbose"});
    ASSERT_TRUE(run.spawned);
    ASSERT_TRUE(run.WaitOnLine()) << ReadBytes(run.errors);
    EXPECT_EQ(run.Terminate(), 0) << ReadBytes(run.errors);
}

// SIGTERM and SIGINT end the program as the Exit command does: the log file
// closes with the stopped service's line, written with its line break.
TEST(ProgramProcess, TerminationSignalsCloseTheLogAsExitDoes) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        ProgramProcessRun run({}, {"QT_QPA_PLATFORM=offscreen"});
        ASSERT_TRUE(run.spawned);
        ASSERT_TRUE(run.WaitOnLine());
        ASSERT_EQ(run.Terminate(signal), 0) << ReadBytes(run.errors);
        const std::string log = ServerLogText(run.logs);
        const std::string closing = "\r\n\r\nStopped FTP Service ";
        const std::size_t at = log.rfind(closing);
        ASSERT_NE(at, std::string::npos) << log;
        // The last line of the file, after the service's own lines.
        const std::string last = log.substr(at + closing.size());
        EXPECT_EQ(last.find("\r\n"), last.size() - 2) << log;
        EXPECT_LT(log.find("On Line"), at) << log;
        EXPECT_EQ(log.find("\\x0D\\x0A"), std::string::npos) << log;
    }
}

namespace {

// Connects to a passive port a 227 reply announces; -1 when it cannot.
int ConnectPassive(const std::string& reply) {
    unsigned a = 0, b = 0, c = 0, d = 0, high = 0, low = 0;
    if (std::sscanf(reply.c_str(), "227 Entering Passive mode (%u,%u,%u,%u,%u,%u)", &a, &b, &c, &d,
                    &high, &low) != 6)
        return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(high * 256 + low));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// The server's end by a signal, with downloads running and sessions idle:
// every session it disconnects writes its close line, and all of them come
// before the run's closing line.
TEST(ProgramProcess, TheServersEndLogsEverySessionsCloseLineBeforeItsOwn) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const int port = FreeLoopbackPort();
        ASSERT_GT(port, 0);
        ProgramProcessRun run({}, {"QT_QPA_PLATFORM=offscreen"}, {}, [&](ProgramProcessRun& r) {
            const std::string files = r.home.Dir().file("files");
            std::filesystem::create_directories(files);
            // More than a client that reads nothing lets through.
            std::ofstream(files + "/big.bin").close();
            std::filesystem::resize_file(files + "/big.bin", 64 << 20);
            WriteServerWithBob(r, port, files);
        });
        ASSERT_TRUE(run.spawned);
        ASSERT_TRUE(run.WaitOnLine()) << ReadBytes(run.errors);
        constexpr int kDownloads = 4;
        constexpr int kIdle = 2;
        std::vector<std::unique_ptr<LineClient>> sessions;
        std::vector<UniqueFd> data;
        for (int i = 0; i < kDownloads + kIdle; ++i) {
            sessions.push_back(std::make_unique<LineClient>(port));
            LineClient& session = *sessions.back();
            LogIn(session, "bob", "secret");
            if (i >= kDownloads)
                continue;
            session.Send("TYPE I");
            EXPECT_EQ(session.ReadReply().substr(0, 3), "200");
            session.Send("PASV");
            data.emplace_back(ConnectPassive(session.ReadReply()));
            ASSERT_TRUE(data.back().valid());
            session.Send("RETR big.bin");
            EXPECT_EQ(session.ReadReply().substr(0, 3), "150");
        }
        ASSERT_EQ(run.Terminate(signal), 0) << ReadBytes(run.errors);
        const std::string log = ServerLogText(run.logs);
        const std::size_t closing = log.rfind("Stopped FTP Service ");
        ASSERT_NE(closing, std::string::npos) << log;
        const auto closeLines = Occurrences(log, "Close connection ID=bob,");
        EXPECT_EQ(closeLines.size(), std::size_t{kDownloads + kIdle}) << log;
        for (const std::size_t at : closeLines)
            EXPECT_LT(at, closing) << log;
    }
}

// A second start from a terminal says on the standard error that the running
// program's window was raised, and ends without touching it.
TEST(ProgramProcess, SecondStartSaysTheRunningWindowWasRaised) {
    // The run's private home is its runtime folder too: no other test's
    // program answers in place of this one.
    ProgramProcessRun run({}, {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(run.spawned);
    ASSERT_TRUE(run.WaitOnLine());
    const auto [status, errors] = run.StartAnother("second-stderr.txt");
    EXPECT_EQ(status, 0);
    EXPECT_NE(errors.find(ProgramProcessRun::kRaisedNotice), std::string::npos) << errors;
    // The first goes on.
    EXPECT_EQ(::waitpid(run.pid, nullptr, WNOHANG), 0);
    EXPECT_EQ(run.Terminate(), 0);
}

// A security event's sound file is any path the settings name: set to a FIFO
// that nobody writes, a failed login leaves the window answering (a second
// start is told it was raised) and SIGTERM ends the program cleanly.
TEST(ProgramProcess, ASoundFileThatIsAFifoHoldsNothing) {
    const int port = FreeLoopbackPort();
    ASSERT_GT(port, 0);
    ProgramProcessRun run({}, {"QT_QPA_PLATFORM=offscreen"}, {}, [&](ProgramProcessRun& r) {
        const std::string files = r.home.Dir().file("files");
        std::filesystem::create_directories(files);
        WriteServerWithBob(r, port, files);
        const std::string fifo = r.home.Dir().file("alert.wav");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        CSecureManager events;
        events.SetDefaultServerEvents();
        events.SetDefaultGroupEvents();
        events.SetDefaultUserEvents();
        events.SetDefaultOtherEvents();
        events.SetSelCustomEvent(1, SCE_SOUND);
        CSecureEvent* noAccount = events.FindEvent(SEID_SERVER_NO_ACCOUNT);
        ASSERT_NE(noAccount, nullptr);
        noAccount->SetFlag(1, SEF_SOUND);
        noAccount->SetFlag(0, SEF_DEF_SOUND);
        noAccount->SndFileName = fifo;
        ASSERT_TRUE(events.Save2File(r.home.DataDir()));
    });
    ASSERT_TRUE(run.spawned);
    ASSERT_TRUE(run.WaitOnLine()) << ReadBytes(run.errors);
    for (int attempt = 0; attempt < 2; ++attempt) {
        LineClient session(port);
        ASSERT_EQ(session.ReadReply().substr(0, 3), "220");
        session.Send("USER nobody");
        ASSERT_EQ(session.ReadReply().substr(0, 3), "331");
        session.Send("PASS wrong");
        ASSERT_EQ(session.ReadReply().substr(0, 3), "530");
        // The window's thread has the event by the second start at the latest.
        const auto [status, errors] = run.StartAnother("second-stderr.txt");
        EXPECT_EQ(status, 0);
        EXPECT_NE(errors.find(ProgramProcessRun::kRaisedNotice), std::string::npos) << errors;
    }
    EXPECT_EQ(run.Terminate(), 0) << ReadBytes(run.errors);
}

// A start of the same user with another runtime folder (another login
// session, a service) runs as the first of that folder; its end removes its
// own socket only, so a later start beside the first still reaches the
// first, whose window answers that it was raised.
TEST(ProgramProcess, AnotherRuntimeFoldersInstanceLeavesTheFirstsSocketAlone) {
    const std::string socket = "brevaned-" + std::to_string(::getuid()) + ".socket";
    ProgramProcessRun first({}, {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(first.spawned);
    ASSERT_TRUE(first.WaitOnLine());
    {
        // Its own private home: its own runtime folder.
        ProgramProcessRun second({}, {"QT_QPA_PLATFORM=offscreen"});
        ASSERT_TRUE(second.spawned);
        ASSERT_TRUE(second.WaitOnLine()) << ReadBytes(second.errors);
        EXPECT_TRUE(std::filesystem::exists(second.home.Dir().file(socket)));
        EXPECT_EQ(second.Terminate(), 0) << ReadBytes(second.errors);
        EXPECT_FALSE(std::filesystem::exists(second.home.Dir().file(socket)));
    }
    EXPECT_TRUE(std::filesystem::exists(first.home.Dir().file(socket)));
    const auto [status, errors] = first.StartAnother("third-stderr.txt");
    EXPECT_EQ(status, 0);
    EXPECT_NE(errors.find(ProgramProcessRun::kRaisedNotice), std::string::npos) << errors;
    EXPECT_EQ(::waitpid(first.pid, nullptr, WNOHANG), 0);
    EXPECT_EQ(first.Terminate(), 0) << ReadBytes(first.errors);
}

// Started without a display and without a platform chosen (no run script),
// the program draws off screen by itself and says so.
TEST(ProgramProcess, WithoutADisplayTheWindowIsDrawnOffScreen) {
    ProgramProcessRun run({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, {});
    ASSERT_TRUE(run.spawned);
    EXPECT_TRUE(run.WaitOnLine()) << ReadBytes(run.errors);
    EXPECT_EQ(run.Terminate(), 0) << ReadBytes(run.errors);
    EXPECT_NE(ReadBytes(run.errors).find("no display found: the main window is drawn off screen"),
              std::string::npos)
        << ReadBytes(run.errors);
}

// A start outside a login session (no XDG_RUNTIME_DIR) on a machine without
// a sound server, and a first login whose event sound cannot play: the
// standard error holds the program's own lines only, the sound's said once.
TEST(ProgramProcess, ACleanStartPrintsOnlyItsOwnLines) {
    if (std::filesystem::exists("/run/user/" + std::to_string(::geteuid())))
        GTEST_SKIP() << "this user has a login session's runtime folder, which a start "
                        "without XDG_RUNTIME_DIR would share with the user's own instance";
    if (std::filesystem::exists("/run/pulse/native") || std::getenv("PULSE_SERVER"))
        GTEST_SKIP() << "a sound server runs on this machine";
    const int port = FreeLoopbackPort();
    ASSERT_GT(port, 0);
    std::string temp;
    ProgramProcessRun run(
        {"XDG_RUNTIME_DIR", "PULSE_SERVER", "DISPLAY", "WAYLAND_DISPLAY", "TMPDIR"},
        {"QT_QPA_PLATFORM=offscreen"}, {}, [&](ProgramProcessRun& r) {
            temp = r.home.Dir().file("tmp");
            std::filesystem::create_directories(temp);
            r.added.push_back("TMPDIR=" + temp);
            WriteServerWithBob(r, port, r.home.Dir().path());
        });
    ASSERT_TRUE(run.spawned);
    ASSERT_TRUE(run.WaitOnLine()) << ReadBytes(run.errors);
    const auto [code, listing] = RunShellLine(
        "curl -sS --max-time 30 -u bob:secret ftp://127.0.0.1:" + std::to_string(port) + "/");
    EXPECT_EQ(code, 0) << listing;
    const std::string told =
        "Brevaned: no sound output found (no sound server is running): event sounds are not "
        "played";
    QDeadlineTimer said(ProgramProcessRun::kHangGuardMs);
    while (!said.hasExpired() && ReadBytes(run.errors).find(told) == std::string::npos)
        ::usleep(50000);
    // A second login plays its sound again, without a word.
    EXPECT_EQ(RunShellLine("curl -sS --max-time 30 -u bob:secret ftp://127.0.0.1:" +
                           std::to_string(port) + "/")
                  .first,
              0);
    EXPECT_EQ(run.Terminate(), 0) << ReadBytes(run.errors);
    EXPECT_EQ(ReadBytes(run.errors), told + "\n");
    // The runtime folder Qt would have fallen back to, private.
    int runtimeFolders = 0;
    for (const auto& entry : std::filesystem::directory_iterator(temp)) {
        if (entry.path().filename().string().rfind("runtime-", 0) != 0)
            continue;
        ++runtimeFolders;
        struct stat status {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0700u);
    }
    EXPECT_EQ(runtimeFolders, 1);
}

TEST(ProgramProcess, SigtermWhileOlderPasswordsAreHashedSavesEveryAccountAndEnds) {
    constexpr int kAccounts = 2000;
    std::string ini;
    ProgramProcessRun run({}, {"QT_QPA_PLATFORM=offscreen"}, {"-i"}, [&](ProgramProcessRun& r) {
        CLogConfig log;
        log.SetFileFlag(1, LOG_SERVER);
        ini = r.home.DataDir() + "/Brevaned.ini";
        WriteBytes(ini, ScrambledAccountsIni(
                            kAccounts, "[Server.conf]\nPort=0\nLog.PathName=" + r.logs +
                                           "\nLog.Flags=" + FormatText("%08X", log.Flags) + "\n"));
    });
    ASSERT_TRUE(run.spawned);
    // The hashes of 2,000 older passwords are being made now.
    ASSERT_TRUE(run.WaitOnLine());
    ASSERT_EQ(run.Terminate(), 0) << "the program did not end cleanly after SIGTERM";
    // Every account is saved, each with a hash of its own password or in the
    // older form the upgrade had not reached.
    const std::string text = ReadBytes(ini);
    int hashed = 0;
    for (int i = 0; i < kAccounts; ++i) {
        const std::string section = "[User_" + ScrambledAccountId(i) + "]\n";
        std::size_t at = text.find(section);
        ASSERT_NE(at, std::string::npos) << section;
        std::size_t key = text.find("\nPasswd=", at);
        ASSERT_NE(key, std::string::npos) << section;
        key += 8;
        const std::string stored = text.substr(key, text.find('\n', key) - key);
        if (IsPasswordHash(stored)) {
            if (hashed++ < 4) {
                EXPECT_TRUE(VerifyPasswordHash(ScrambledAccountPassword(i), stored)) << section;
            }
        } else {
            EXPECT_EQ(stored, ScrambleStoredText(ScrambledAccountPassword(i))) << section;
        }
    }
}

namespace {

// Runs the program with the user's language set by LC_ALL, with GLOSSKIT_KOR
// beside the test program: QUIT's reply, the server log's header and the
// main window, shot into `shot`.
struct LanguageRun {
    std::string quitReply;
    std::string log;
    QStringList menus;
    QString statusTip;
    bool builtInStateIcon = false; // the status bar shows the program's own state icon
    QStringList aboutTexts;        // the about box's labels
};

class LanguageProgram : public Program {
protected:
    void TearDown() override {
        res::SetLanguageTable(nullptr, 0);
        res::ResourceModule::InstallLanguageResources(nullptr);
        if (m_saved.empty())
            ::unsetenv("LC_ALL");
        else
            ::setenv("LC_ALL", m_saved.c_str(), 1);
        Program::TearDown();
    }
    LanguageRun Run(const char* locale, const char* shot) {
        const char* saved = std::getenv("LC_ALL");
        m_saved = saved ? saved : "";
        ::setenv("LC_ALL", locale, 1);
        LanguageRun run;
        CBVSApp app(CStartupOptions{}, Key(shot));
        EXPECT_EQ(app.InitInstance(), EStartResult::Started);
        LineClient client(Port(app));
        EXPECT_EQ(client.ReadLine().substr(0, 3), "220");
        client.Send("QUIT");
        run.quitReply = client.ReadLine();
        for (QAction* action : app.MainFrame()->Menus()->actions())
            run.menus << action->text();
        run.statusTip = res::ResourceModule::StatusTip(32815);
        // The session that quit is gone: the server is idle again.
        EXPECT_TRUE(ProcessUntil([&] { return app.MainFrame()->ServerState() == kStateIdle; }));
        // The state icon (141 to 144 by state) against the program's own picture.
        const int state = app.MainFrame()->ServerState();
        const QImage shown = app.MainFrame()->StatePane()->pixmap().toImage();
        const QImage builtIn = QIcon(QStringLiteral(":/brevaned/icons/%1.png").arg(141 + state))
                                   .pixmap(16, 16)
                                   .toImage();
        run.builtInStateIcon = shown.convertToFormat(QImage::Format_ARGB32) ==
                               builtIn.convertToFormat(QImage::Format_ARGB32);
        {
            CAboutDlg about(app.MainFrame(), QStringLiteral("summary"), false);
            for (QLabel* label : about.findChildren<QLabel*>())
                run.aboutTexts << label->text();
            about.adjustSize();
            EXPECT_TRUE(about.grab().save(
                QStringLiteral(BV_ARTIFACT_DIR "/about-box-%1.png").arg(QLatin1String(shot))));
        }
        std::filesystem::create_directories(BV_ARTIFACT_DIR);
        EXPECT_TRUE(
            app.MainFrame()->grab().save(QStringLiteral(BV_ARTIFACT_DIR "/%1.png").arg(shot)));
        run.log = ServerLogText(logs);
        app.ExitInstance();
        return run;
    }
    std::string m_saved;
};

TEST_F(LanguageProgram, KoreanUserGetsThePacksTexts) {
    LanguageRun run = Run("ko_KR.UTF-8", "main-window-korean");
    EXPECT_EQ(run.quitReply, "221 연결 해제됨. 다음에 뵈요 ^ ^;");
    EXPECT_NE(run.log.find("기록형태: [ObjectID]Time, IP, Group, User, Text"), std::string::npos);
    EXPECT_NE(run.log.find("FTP 서버 시작"), std::string::npos);
    ASSERT_FALSE(run.menus.isEmpty());
    EXPECT_EQ(run.menus.front(), QStringLiteral("서버기능(&F)"));
    EXPECT_EQ(run.statusTip, QStringLiteral("임시 접속 제한자 모록보기"));
    // The pack's own pictures and notice.
    EXPECT_FALSE(run.builtInStateIcon);
    EXPECT_TRUE(run.aboutTexts.contains(
        QStringLiteral("Copyright (C) Norvask. 한국어판 - 모든 권리 보유.")));
}

TEST_F(LanguageProgram, OtherUsersGetTheBuiltInTexts) {
    LanguageRun run = Run("en_US.UTF-8", "main-window-english");
    EXPECT_EQ(run.quitReply, "221 " + res::BuiltInString(61344));
    EXPECT_EQ(run.log.find("기록형태"), std::string::npos);
    EXPECT_NE(run.log.find(StripFormat(res::BuiltInString(61224))), std::string::npos);
    ASSERT_FALSE(run.menus.isEmpty());
    EXPECT_EQ(run.menus.front(), QStringLiteral("서버기능(&F)"));
    EXPECT_EQ(run.statusTip.toStdString(),
              res::BuiltInString(32815).substr(0, res::BuiltInString(32815).find('\n')));
    EXPECT_TRUE(run.builtInStateIcon);
    EXPECT_TRUE(
        run.aboutTexts.contains(QStringLiteral("Copyright (C) Norvask. All rights reserved.")));
}

} // namespace
