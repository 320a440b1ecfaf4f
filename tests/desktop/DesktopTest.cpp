// The program on a virtual X server, driven by keys as a user drives it: the
// accounts dialog, opened with its key, makes an account that then logs in
// with curl; pictures of the screen go to the artifacts folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ProcessRun.h"
#include "TempDir.h"
#include "store/ServerConfig.h"
#include "store/Users.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWaitLimit = std::chrono::seconds(30);
// Between two looks at a condition that another process makes true.
constexpr auto kPollStep = std::chrono::milliseconds(100);

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        if (::access((folders.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// A program with its arguments (none holds a quote); its exit code and output.
std::pair<int, std::string> RunProgram(const std::vector<std::string>& arguments) {
    std::string line;
    for (const auto& argument : arguments)
        line += "'" + argument + "' ";
    return RunShellLine(line);
}

// A child process that is killed and reaped when the test ends.
class Child {
public:
    Child(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
          const std::string& output) {
        std::vector<std::string> args = arguments;
        std::vector<char*> argv = SpawnArray(args);
        std::vector<std::string> env = environment;
        std::vector<char*> envp = SpawnArray(env);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        m_started =
            ::posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { Stop(SIGKILL); }
    bool Started() const { return m_started; }
    bool Running() { return m_started && !m_reaped && ::waitpid(m_pid, &m_status, WNOHANG) == 0; }
    pid_t Pid() const { return m_pid; }
    // Sends `signal` and waits for the end; the exit code, or -1.
    int Stop(int signal) {
        if (!m_started || m_reaped)
            return m_reaped && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
        ::kill(m_pid, signal);
        const auto deadline = Clock::now() + kWaitLimit;
        while (Clock::now() < deadline) {
            if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
                m_reaped = true;
                return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
            }
            std::this_thread::sleep_for(kPollStep);
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &m_status, 0);
        m_reaped = true;
        return -1;
    }

private:
    pid_t m_pid = 0;
    int m_status = 0;
    bool m_started = false;
    bool m_reaped = false;
};

// Xvfb on the first free display, which it reports through -displayfd.
std::unique_ptr<Child> StartXvfb(const std::string& log, std::string* display) {
    int pipe[2];
    if (::pipe(pipe) != 0)
        return nullptr;
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    auto server = std::make_unique<Child>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(pipe[1]), "-screen", "0",
                                 "1280x800x24", "-nolisten", "tcp"},
        environment, log);
    ::close(pipe[1]);
    std::string number;
    pollfd wait{pipe[0], POLLIN, 0};
    const auto deadline = Clock::now() + kWaitLimit;
    while (Clock::now() < deadline && number.find('\n') == std::string::npos &&
           ::poll(&wait, 1, 1000) >= 0) {
        char chunk[16];
        const ssize_t got = ::read(pipe[0], chunk, sizeof chunk);
        if (got <= 0 && (wait.revents & (POLLHUP | POLLERR)))
            break;
        if (got > 0)
            number.append(chunk, std::size_t(got));
    }
    ::close(pipe[0]);
    if (number.find('\n') == std::string::npos)
        return nullptr;
    *display = ":";
    display->append(number, 0, number.find('\n'));
    return server;
}

// Waits for a visible window whose title matches `title`; its id or "".
std::string WaitForWindow(const std::string& title, Clock::duration limit = kWaitLimit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        auto [status, output] = RunProgram({"xdotool", "search", "--onlyvisible", "--name", title});
        if (status == 0 && !output.empty())
            return output.substr(0, output.find('\n'));
        std::this_thread::sleep_for(kPollStep);
    }
    return {};
}

bool Keys(const std::string& window, const std::vector<std::string>& keys) {
    std::vector<std::string> command = {"xdotool", "windowfocus", "--sync",
                                        window,    "key",         "--clearmodifiers"};
    command.insert(command.end(), keys.begin(), keys.end());
    return RunProgram(command).first == 0;
}

bool Type(const std::string& window, const std::string& text) {
    return RunProgram({"xdotool", "windowfocus", "--sync", window, "type", "--delay", "20", text})
               .first == 0;
}

void SaveScreen(const char* name) {
    std::filesystem::create_directories(BV_ARTIFACT_DIR);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QString path = QStringLiteral(BV_ARTIFACT_DIR "/") + QString::fromLatin1(name);
    EXPECT_TRUE(screen->grabWindow(0).save(path)) << name;
}

} // namespace

TEST(Desktop, AccountMadeWithTheKeysLogsInWithCurl) {
    for (const char* tool : {"Xvfb", "xdotool", "curl"})
        if (!OnPath(tool))
            GTEST_SKIP() << tool << " is not installed (scripts/packages.txt lists it)";
    TempDir scratch;
    const std::string log = scratch.file("desktop.log");
    std::string display;
    std::unique_ptr<Child> xvfb = StartXvfb(log, &display);
    ASSERT_TRUE(xvfb && xvfb->Started()) << RunProgram({"cat", log}).second;

    // The test reads the screen through the same server.
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "desktop_tests";
    char* argv[] = {name, nullptr};
    QGuiApplication screenReader(argc, argv);

    const std::string home = scratch.file("home");
    const std::string dataDir = home + "/.config/brevaned";
    const std::string ftpHome = scratch.file("carol");
    for (const std::string& folder : {dataDir, ftpHome, scratch.file("run")})
        std::filesystem::create_directories(folder);
    std::filesystem::permissions(scratch.file("run"), std::filesystem::perms::owner_all);
    const int port = FreeLoopbackPort();
    ASSERT_GT(port, 0);
    bv::CServerConfig config;
    config.Port = port;
    config.SetServerFlag(1, bv::SF_PASSIVE);
    config.Log.PathName = scratch.file("logs");
    std::filesystem::create_directories(config.Log.PathName);
    ASSERT_TRUE(config.Save2File(dataDir));

    std::vector<std::string> environment = {
        "HOME=" + home,
        "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
        "DISPLAY=" + display,
        "XDG_RUNTIME_DIR=" + scratch.file("run"),
        "LANG=C",
        "LC_ALL=C",
    };
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            environment.push_back(std::string(name) + "=" + value);
    Child program({BREVANED_PATH}, environment, log);
    ASSERT_TRUE(program.Started());

    // The main window, then the accounts dialog ("사용자 계정 - []") from its
    // key, pressed again while the window is still starting.
    const std::string main = WaitForWindow("^Brevaned FTP Server");
    ASSERT_FALSE(main.empty()) << RunProgram({"cat", log}).second;
    std::string accounts;
    const auto opened = Clock::now() + kWaitLimit;
    while (accounts.empty() && Clock::now() < opened) {
        ASSERT_TRUE(Keys(main, {"ctrl+a"}));
        accounts = WaitForWindow(" - \\[\\]$", std::chrono::seconds(3));
    }
    ASSERT_FALSE(accounts.empty()) << RunProgram({"cat", log}).second;

    // From the group filter: six tabs to the ID, one to the password, three
    // to the home folder; then OK, and Enter answers the question whether to
    // add the account with its default, Yes.
    ASSERT_TRUE(Keys(accounts, {"Tab", "Tab", "Tab", "Tab", "Tab", "Tab"}));
    ASSERT_TRUE(Type(accounts, "carol"));
    ASSERT_TRUE(Keys(accounts, {"Tab"}));
    ASSERT_TRUE(Type(accounts, "s3cret-pass"));
    ASSERT_TRUE(Keys(accounts, {"Tab", "Tab", "Tab"}));
    ASSERT_TRUE(Type(accounts, ftpHome));
    SaveScreen("desktop-accounts-dialog.png");
    // The pages keep Enter to themselves: back round the focus chain past
    // the group filter to OK (the last but one), and press it.
    std::vector<std::string> back(12, "shift+Tab");
    back.push_back("space");
    ASSERT_TRUE(Keys(accounts, back));
    const std::string question = WaitForWindow("^Brevaned$");
    ASSERT_FALSE(question.empty()) << RunProgram({"cat", log}).second;
    SaveScreen("desktop-add-account-question.png");
    ASSERT_TRUE(Keys(question, {"Return"}));

    // Saved as soon as the dialog closed with OK.
    const auto deadline = Clock::now() + kWaitLimit;
    bool saved = false;
    while (!saved && Clock::now() < deadline) {
        bv::CUserManager users;
        saved = users.Load2File(dataDir) && users.FindUser("carol");
        if (!saved)
            std::this_thread::sleep_for(kPollStep);
    }
    ASSERT_TRUE(saved) << RunProgram({"cat", log}).second;

    auto [status, output] =
        RunProgram({"curl", "-sv", "--max-time", "30", "-u", "carol:s3cret-pass",
                    "ftp://127.0.0.1:" + std::to_string(port) + "/"});
    EXPECT_NE(output.find("< 230"), std::string::npos) << output;
    EXPECT_EQ(status, 0) << output;
    SaveScreen("desktop-main-window.png");

    EXPECT_EQ(program.Stop(SIGTERM), 0) << RunProgram({"cat", log}).second;
    xvfb->Stop(SIGTERM);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
