// The program on a virtual X server, driven by keys and clicks as a user
// drives it: the accounts dialog, opened with its key, makes an account that
// then logs in with curl; the session window key and the black list's menus
// act on a live session and on the account. Pictures of the screen go to the
// artifacts folder.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ProcessRun.h"
#include "TempDir.h"
#include "store/Records.h"
#include "store/ServerConfig.h"
#include "store/Users.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWaitLimit = std::chrono::seconds(30);
// Between two looks at a condition that another process makes true.
constexpr auto kPollStep = std::chrono::milliseconds(100);
// Where the main window (850 x 600, its windows tiled as at every start)
// shows the first row of the navigation pane's session list and the second
// row of the black list window's list.
constexpr QPoint kSessionRow(45, 294);
constexpr QPoint kSecondBlackListRow(330, 460);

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

// The first of the tools that is not on the PATH, or "".
std::string FirstMissing(std::initializer_list<const char*> tools) {
    for (const char* tool : tools)
        if (!OnPath(tool))
            return tool;
    return {};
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

// The control connection of an FTP client on loopback, one reply at a time.
class FtpControl {
public:
    explicit FtpControl(int port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval limit{10, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~FtpControl() { ::close(m_fd); }
    // The last line of the next reply ("230 ..."); "" once the server has
    // closed the connection or after ten seconds of silence.
    std::string Reply() {
        for (;;) {
            const std::size_t end = m_buffer.find("\r\n");
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 2);
                if (line.size() >= 4 && line[3] == ' ')
                    return line;
                continue;
            }
            char chunk[512];
            const ssize_t got = m_connected ? ::recv(m_fd, chunk, sizeof chunk, 0) : 0;
            if (got <= 0)
                return {};
            m_buffer.append(chunk, std::size_t(got));
        }
    }
    std::string Command(const std::string& line) {
        const std::string data = line + "\r\n";
        if (::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL) < 0)
            return {};
        return Reply();
    }
    // TRUE when the login got its 230.
    bool Login(const std::string& user, const std::string& password) {
        return Reply().rfind("220", 0) == 0 && Command("USER " + user).rfind("331", 0) == 0 &&
               Command("PASS " + password).rfind("230", 0) == 0;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    std::string m_buffer;
};

template <typename Pred> bool WaitFor(Pred done) {
    const auto deadline = Clock::now() + kWaitLimit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(kPollStep);
    }
    return true;
}

// The top-level windows of the screen, the one in front first (as xwininfo
// lists the root's children), each as its decimal id.
std::vector<unsigned long> Stacking() {
    std::vector<unsigned long> ids;
    const std::string tree = RunProgram({"xwininfo", "-root", "-children"}).second;
    std::size_t at = 0;
    while ((at = tree.find("\n     0x", at)) != std::string::npos) {
        at += 6;
        ids.push_back(std::stoul(tree.substr(at, tree.find(' ', at) - at), nullptr, 16));
    }
    return ids;
}

// Whether window `front` is in front of window `behind`.
bool InFront(const std::string& front, const std::string& behind) {
    const std::vector<unsigned long> ids = Stacking();
    const auto place = [&](const std::string& id) {
        return std::find(ids.begin(), ids.end(), std::stoul(id)) - ids.begin();
    };
    return place(front) < place(behind);
}

// The program's visible top-level windows (its menus among them).
int VisibleWindows() {
    const std::string list =
        RunProgram({"xdotool", "search", "--onlyvisible", "--class", "Brevaned"}).second;
    return int(std::count(list.begin(), list.end(), '\n'));
}

// Where the window's top-left corner is on the screen.
QPoint WindowPosition(const std::string& window) {
    const std::string shell =
        RunProgram({"xdotool", "getwindowgeometry", "--shell", window}).second;
    auto value = [&shell](const std::string& name) {
        const std::size_t at = shell.find(name + "=");
        return at == std::string::npos ? 0 : std::atoi(shell.c_str() + at + name.size() + 1);
    };
    return QPoint(value("X"), value("Y"));
}

// Whether the window shows anything but white in the 9 x 9 pixels around
// `at`: a row of a list has been drawn there.
bool DrawnAt(const std::string& window, QPoint at) {
    const QPoint corner = WindowPosition(window) + at - QPoint(4, 4);
    const QImage seen = QGuiApplication::primaryScreen()
                            ->grabWindow(0, corner.x(), corner.y(), 9, 9)
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < seen.height(); ++y)
        for (int x = 0; x < seen.width(); ++x)
            if (seen.pixel(x, y) != qRgb(255, 255, 255))
                return true;
    return false;
}

bool Visible(const std::string& window) {
    const std::string visible =
        RunProgram({"xdotool", "search", "--onlyvisible", "--name", "."}).second;
    return ("\n" + visible).find("\n" + window + "\n") != std::string::npos;
}

// A left click at `at` inside the window.
bool Click(const std::string& window, QPoint at) {
    return RunProgram({"xdotool", "mousemove", "--window", window, std::to_string(at.x()),
                       std::to_string(at.y()), "click", "1"})
               .first == 0;
}

// Waits until keys have opened a menu (the program shows more top-level
// windows than `before`) and the screen no longer changes (the keys'
// highlight is drawn): two looks a poll step apart see the same picture.
bool WaitForMenu(int before) {
    if (!WaitFor([&] { return VisibleWindows() > before; }))
        return false;
    QImage last;
    return WaitFor([&] {
        QImage now = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const bool same = !last.isNull() && now == last;
        last = std::move(now);
        return same;
    });
}

void SaveScreen(const char* name) {
    std::filesystem::create_directories(BV_ARTIFACT_DIR);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QString path = QStringLiteral(BV_ARTIFACT_DIR "/") + QString::fromLatin1(name);
    EXPECT_TRUE(screen->grabWindow(0).save(path)) << name;
}

// Xvfb on a display of its own, read by the test through a Qt connection of
// its own; a private home for the program's settings.
class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string tool = FirstMissing({"Xvfb", "xdotool", "curl"}); !tool.empty())
            GTEST_SKIP() << tool << " is not installed (scripts/packages.txt lists it)";
        log = scratch.file("desktop.log");
        xvfb = StartXvfb(log, &display);
        ASSERT_TRUE(xvfb && xvfb->Started()) << Log();
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        screenReader = std::make_unique<QGuiApplication>(m_argc, m_argv);
        home = scratch.file("home");
        dataDir = home + "/.config/brevaned";
        for (const std::string& folder : {dataDir, scratch.file("run")})
            std::filesystem::create_directories(folder);
        std::filesystem::permissions(scratch.file("run"), std::filesystem::perms::owner_all);
        port = FreeLoopbackPort();
        ASSERT_GT(port, 0);
    }
    void TearDown() override {
        program.reset();
        screenReader.reset();
        if (xvfb)
            xvfb->Stop(SIGTERM);
    }
    // The program, started with the settings in dataDir.
    // The program's environment: the private home on this display, and no
    // session bus (the tray icon then goes to an X tray host).
    std::vector<std::string> Environment() const {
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
        return environment;
    }
    void StartProgram() {
        const std::vector<std::string> environment = Environment();
        program =
            std::make_unique<Child>(std::vector<std::string>{BREVANED_PATH}, environment, log);
        ASSERT_TRUE(program->Started());
    }
    // Settings that name only the server's port.
    bool SavePortOnly() const {
        bv::CServerConfig config;
        config.Port = port;
        return config.Save2File(dataDir);
    }
    std::string Log() { return RunProgram({"cat", log}).second; }

    TempDir scratch;
    std::string log;
    std::string display;
    std::string home;
    std::string dataDir;
    int port = 0;
    std::unique_ptr<Child> xvfb;
    std::unique_ptr<QGuiApplication> screenReader;
    std::unique_ptr<Child> program;

private:
    int m_argc = 1;
    char m_name[16] = "desktop_tests";
    char* m_argv[2] = {m_name, nullptr};
};

} // namespace

TEST_F(Desktop, AccountMadeWithTheKeysLogsInWithCurl) {
    const std::string ftpHome = scratch.file("carol");
    std::filesystem::create_directories(ftpHome);
    bv::CServerConfig config;
    config.Port = port;
    config.SetServerFlag(1, bv::SF_PASSIVE);
    config.Log.PathName = scratch.file("logs");
    std::filesystem::create_directories(config.Log.PathName);
    ASSERT_TRUE(config.Save2File(dataDir));
    StartProgram();

    // The main window, then the accounts dialog ("사용자 계정 - []") from its
    // key, pressed again while the window is still starting.
    const std::string main = WaitForWindow("^Brevaned FTP Server");
    ASSERT_FALSE(main.empty()) << Log();
    std::string accounts;
    const auto opened = Clock::now() + kWaitLimit;
    while (accounts.empty() && Clock::now() < opened) {
        ASSERT_TRUE(Keys(main, {"ctrl+a"}));
        accounts = WaitForWindow(" - \\[\\]$", std::chrono::seconds(3));
    }
    ASSERT_FALSE(accounts.empty()) << Log();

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
    ASSERT_FALSE(question.empty()) << Log();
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
    ASSERT_TRUE(saved) << Log();

    auto [status, output] =
        RunProgram({"curl", "-sv", "--max-time", "30", "-u", "carol:s3cret-pass",
                    "ftp://127.0.0.1:" + std::to_string(port) + "/"});
    EXPECT_NE(output.find("< 230"), std::string::npos) << output;
    EXPECT_EQ(status, 0) << output;
    SaveScreen("desktop-main-window.png");

    EXPECT_EQ(program->Stop(SIGTERM), 0) << Log();
}

// Ctrl+W on the navigation pane's list opens the session's window, whose
// menu puts the session on the black list while it stays online; the black
// list window's own menu adds an entry and makes one a rule of the account.
// All of it as a user clicks and types it.
TEST_F(Desktop, SessionWindowKeyAndBlackListMenus) {
    const std::string ftpHome = scratch.file("dave");
    std::filesystem::create_directories(ftpHome);
    bv::CServerConfig config;
    config.Port = port;
    config.SetServerFlag(1, bv::SF_PASSIVE | bv::SF_OPEN_BLACKLIST | bv::SF_INFO_BAR_CONNECTIONS |
                                bv::SF_EASY_DIALOG_MOVE);
    ASSERT_TRUE(config.Save2File(dataDir));
    {
        bv::CUserManager users;
        auto dave = std::make_unique<bv::CUser>();
        dave->ID = "dave";
        dave->SetPassword("d4ve-pass");
        dave->HomePath = ftpHome;
        bv::CUserDirItem rule;
        rule.Path = ftpHome;
        rule.State = bv::DIR_READ | bv::DIR_LIST | bv::DIR_CHDIR;
        dave->DirItems = {rule};
        users.AddUser(std::move(dave));
        ASSERT_TRUE(users.Save2File(dataDir));
    }
    StartProgram();
    const std::string main = WaitForWindow("^Brevaned FTP Server");
    ASSERT_FALSE(main.empty()) << Log();
    FtpControl session(port);
    ASSERT_TRUE(session.Login("dave", "d4ve-pass")) << Log();

    // Its row in the navigation pane's list, clicked once it is drawn; then
    // Ctrl+W, and the session window's menu "접속자 관리(&M)": its third item
    // black-lists the session, which stays online while a new login is
    // refused.
    ASSERT_TRUE(WaitFor([&] { return DrawnAt(main, kSessionRow - QPoint(24, 0)); })) << Log();
    ASSERT_TRUE(Click(main, kSessionRow));
    int windows = VisibleWindows();
    ASSERT_TRUE(Keys(main, {"ctrl+w", "alt+m", "Down", "Down"}));
    ASSERT_TRUE(WaitForMenu(windows));
    SaveScreen("desktop-session-menu.png");
    ASSERT_TRUE(Keys(main, {"Return"}));
    EXPECT_TRUE(WaitFor([&] { return !FtpControl(port).Login("dave", "d4ve-pass"); })) << Log();
    EXPECT_EQ(session.Command("NOOP").substr(0, 3), "200");

    // The black list window ("보안기능(&A)", its third item), then its own
    // menu, three to the right: "항목 추가..." opens the entry dialog.
    windows = VisibleWindows();
    ASSERT_TRUE(
        Keys(main, {"alt+a", "Down", "Down", "Return", "alt+a", "Right", "Right", "Right"}));
    ASSERT_TRUE(WaitForMenu(windows));
    SaveScreen("desktop-black-list-menu.png");
    ASSERT_TRUE(Keys(main, {"Return"}));
    const std::string entry = WaitForWindow("^BlackList ");
    ASSERT_FALSE(entry.empty()) << Log();
    ASSERT_TRUE(Type(entry, "d"));
    ASSERT_TRUE(Keys(entry, {"Tab"}));
    ASSERT_TRUE(Type(entry, "10.1.2.3"));
    // Easy moving is on: a drag on the dialog's body, beside its fields,
    // takes the dialog along.
    const QPoint placed = WindowPosition(entry);
    ASSERT_EQ(RunProgram({"xdotool", "mousemove", "--window", entry, "4", "4", "mousedown", "1",
                          "mousemove_relative", "--sync", "40", "30", "mouseup", "1"})
                  .first,
              0);
    EXPECT_TRUE(WaitFor([&] { return WindowPosition(entry) == placed + QPoint(40, 30); }))
        << WindowPosition(entry).x() << "," << WindowPosition(entry).y() << " from " << placed.x()
        << "," << placed.y();
    SaveScreen("desktop-black-list-entry.png");
    ASSERT_TRUE(Keys(entry, {"Return"}));
    ASSERT_TRUE(WaitFor([&] { return !Visible(entry); })) << Log();

    // Its row clicked, "사용자 계정에 영구 등록" (past the separator) makes it a
    // rule of the account, which Ctrl+S saves.
    ASSERT_TRUE(Click(main, kSecondBlackListRow));
    windows = VisibleWindows();
    ASSERT_TRUE(Keys(main, {"alt+a", "Right", "Right", "Right", "Down", "Down", "Down"}));
    ASSERT_TRUE(WaitForMenu(windows));
    SaveScreen("desktop-black-list-permanent.png");
    ASSERT_TRUE(Keys(main, {"Return", "ctrl+s"}));
    std::string denied;
    EXPECT_TRUE(WaitFor([&] {
        bv::CUserManager users;
        if (users.Load2File(dataDir))
            if (const bv::CUser* dave = users.FindUser("dave"))
                for (const bv::CIPItem& rule : dave->IPItems)
                    if (!rule.IsAllow())
                        denied = rule.Address;
        return !denied.empty();
    })) << Log();
    EXPECT_EQ(denied, "10.1.2.3");
    SaveScreen("desktop-black-list-after.png");
    EXPECT_EQ(session.Command("NOOP").substr(0, 3), "200");
    EXPECT_EQ(program->Stop(SIGTERM), 0) << Log();
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The tray icon on a real X server with a tray host (trayer): while the
// accounts dialog is modal, neither a left nor a right click on the icon
// does anything (the dialog stays behind the main window it was pushed
// behind, and no tray menu opens); without a dialog a left click shows the
// hidden main window.
TEST_F(Desktop, TrayIconIsQuietWhileTheAccountsDialogIsModal) {
    if (const std::string tool = FirstMissing({"Xvfb", "xdotool", "trayer", "xwininfo"});
        !tool.empty())
        GTEST_SKIP() << tool << " is not installed (scripts/packages.txt lists it)";
    ASSERT_TRUE(SavePortOnly());
    const std::vector<std::string> environment = Environment();

    Child tray({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                "32", "--transparent", "false"},
               environment, log);
    ASSERT_TRUE(tray.Started());
    const std::string panel = WaitForWindow("^panel$");
    ASSERT_FALSE(panel.empty()) << Log();

    StartProgram();
    const std::string main = WaitForWindow("^Brevaned FTP Server");
    ASSERT_FALSE(main.empty()) << Log();
    // The icon docks in the panel, which then grows to hold it.
    int iconX = 0;
    int iconY = 0;
    ASSERT_TRUE(WaitFor([&] {
        const std::string shape =
            RunProgram({"xdotool", "getwindowgeometry", "--shell", panel}).second;
        const auto value = [&](const char* key) {
            const std::size_t at = shape.find(std::string(key) + "=");
            return at == std::string::npos ? 0
                                           : std::atoi(shape.c_str() + at + std::strlen(key) + 1);
        };
        iconX = value("X") + value("WIDTH") / 2;
        iconY = value("Y") + value("HEIGHT") / 2;
        return value("WIDTH") >= 16;
    })) << Log();
    auto click = [&](const char* button) {
        return RunProgram({"xdotool", "mousemove", "--sync", std::to_string(iconX),
                           std::to_string(iconY), "click", button})
                   .first == 0;
    };

    // The accounts dialog, modal, then pushed behind the main window.
    std::string accounts;
    ASSERT_TRUE(WaitFor([&] {
        Keys(main, {"ctrl+a"});
        accounts = WaitForWindow(" - \\[\\]$", std::chrono::seconds(3));
        return !accounts.empty();
    })) << Log();
    ASSERT_EQ(RunProgram({"xdotool", "windowraise", main}).first, 0);
    ASSERT_TRUE(WaitFor([&] { return InFront(main, accounts); }));
    const int windows = VisibleWindows();

    // Left, then right: nothing comes forward and no menu opens. The clicks
    // are handled before the dialog's Escape below, which a tray menu would
    // have taken instead, leaving the dialog open.
    ASSERT_TRUE(click("1"));
    ASSERT_TRUE(click("3"));
    SaveScreen("desktop-tray-quiet-under-dialog.png");
    EXPECT_TRUE(InFront(main, accounts)) << "a click on the icon raised the dialog";
    EXPECT_EQ(VisibleWindows(), windows) << "a tray menu opened over the dialog";

    // Closed, the dialog lets the main window go to the tray and come back.
    ASSERT_TRUE(Keys(accounts, {"Escape"}));
    ASSERT_TRUE(WaitFor([&] { return WaitForWindow(" - \\[\\]$", kPollStep).empty(); }));
    ASSERT_TRUE(Keys(main, {"ctrl+t"}));
    ASSERT_TRUE(WaitFor([&] { return WaitForWindow("^Brevaned FTP Server", kPollStep).empty(); }));
    ASSERT_TRUE(click("1"));
    EXPECT_FALSE(WaitForWindow("^Brevaned FTP Server").empty());
    SaveScreen("desktop-tray-main-window-back.png");

    EXPECT_EQ(program->Stop(SIGTERM), 0) << Log();
    tray.Stop(SIGTERM);
}

namespace {

// A window's rectangle on the screen, from xwininfo; empty when the window
// is not viewable (unmapped, or its parent is).
QRect ViewableRect(const std::string& window) {
    const std::string info = RunProgram({"xwininfo", "-id", window}).second;
    if (info.find("Map State: IsViewable") == std::string::npos)
        return {};
    auto value = [&info](const char* name) {
        const std::size_t at = info.find(name);
        return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + std::strlen(name));
    };
    return QRect(value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"),
                 value("Height:"));
}

// The numbers of a cardinal or window list property, in their order: of the
// root window when `window` is empty.
std::vector<unsigned long> PropertyNumbers(const std::string& window, const char* property) {
    std::vector<std::string> command = {"xprop"};
    if (window.empty())
        command.push_back("-root");
    else
        command.insert(command.end(), {"-id", window});
    command.push_back(property);
    const std::string text = RunProgram(command).second;
    std::vector<unsigned long> numbers;
    std::size_t at = text.find_first_of("=#");
    while (at != std::string::npos) {
        at = text.find_first_of("0123456789", at);
        if (at == std::string::npos)
            break;
        std::size_t used = 0;
        numbers.push_back(std::stoul(text.substr(at), &used, 0));
        at += used;
    }
    return numbers;
}

// The main window's rectangle with the window manager's frame round it.
QRect FrameRect(const std::string& window) {
    const QRect client = ViewableRect(window);
    const std::vector<unsigned long> edges = PropertyNumbers(window, "_NET_FRAME_EXTENTS");
    if (client.isEmpty() || edges.size() != 4)
        return {};
    return client.adjusted(-int(edges[0]), -int(edges[2]), int(edges[1]), int(edges[3]));
}

// The window's ancestor that is a child of the root, as decimal: under a
// window manager the frame round it, which is what the root stacks.
std::string TopLevelOf(const std::string& window) {
    std::string id = window;
    for (int depth = 0; depth < 8; ++depth) {
        const std::string tree = RunProgram({"xwininfo", "-id", id, "-tree"}).second;
        auto number = [&tree](const char* name) {
            const std::size_t at = tree.find(name);
            return at == std::string::npos
                       ? 0UL
                       : std::stoul(tree.substr(at + std::strlen(name)), nullptr, 16);
        };
        const unsigned long root = number("Root window id: ");
        const unsigned long parent = number("Parent window id: ");
        if (parent == 0 || parent == root)
            break;
        id = std::to_string(parent);
    }
    return id;
}

// Where a window of `size` goes to have its centre on the frame's centre,
// the frame's right and bottom edges taken just past its last pixels.
QPoint CentredOn(const QRect& frame, QSize size) {
    return QPoint((frame.left() + frame.left() + frame.width()) / 2 - size.width() / 2,
                  (frame.top() + frame.top() + frame.height()) / 2 - size.height() / 2);
}

} // namespace

// Off line under a real window manager (openbox), the round picture is the
// main window's own: it shows centred on the main window's frame, stays in
// front when the main window is clicked and comes to the front, follows the
// window when it is moved, and goes away with the window when it is
// minimised (to the tray).
TEST_F(Desktop, OffLinePictureStaysOnTheMainWindowUnderOpenbox) {
    if (const std::string tool = FirstMissing({"Xvfb", "xdotool", "openbox", "xwininfo", "xprop"});
        !tool.empty())
        GTEST_SKIP() << tool << " is not installed (scripts/packages.txt lists it)";
    ASSERT_TRUE(SavePortOnly());
    const std::vector<std::string> environment = Environment();
    Child manager({"openbox", "--sm-disable"}, environment, log);
    ASSERT_TRUE(manager.Started());
    ASSERT_TRUE(WaitFor([] { return !PropertyNumbers("", "_NET_SUPPORTING_WM_CHECK").empty(); }))
        << Log();

    StartProgram();
    const std::string main = WaitForWindow("^Brevaned FTP Server");
    ASSERT_FALSE(main.empty()) << Log();
    ASSERT_TRUE(WaitFor([&] { return !FrameRect(main).isEmpty(); })) << Log();

    // On Line (Ctrl+O) stops listening; the picture appears, a window that
    // the main window owns.
    ASSERT_TRUE(Keys(main, {"ctrl+o"}));
    std::string picture;
    ASSERT_TRUE(WaitFor([&] {
        const std::string list =
            RunProgram({"xdotool", "search", "--onlyvisible", "--class", "Brevaned"}).second;
        std::size_t start = 0;
        for (std::size_t end; (end = list.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const std::string window = list.substr(start, end - start);
            if (window != main && ViewableRect(window).size() == QSize(160, 160)) {
                picture = window;
                return true;
            }
        }
        return false;
    })) << Log();
    EXPECT_EQ(PropertyNumbers(picture, "WM_TRANSIENT_FOR"),
              std::vector<unsigned long>{std::stoul(main)});
    const auto centred = [&] {
        const QRect shown = ViewableRect(picture);
        const QRect frame = FrameRect(main);
        return !shown.isEmpty() && !frame.isEmpty() &&
               shown.topLeft() == CentredOn(frame, shown.size());
    };
    const auto report = [&] {
        const QRect shown = ViewableRect(picture);
        const QRect frame = FrameRect(main);
        return "picture at " + std::to_string(shown.x()) + "," + std::to_string(shown.y()) +
               ", frame " + std::to_string(frame.x()) + "," + std::to_string(frame.y()) + " " +
               std::to_string(frame.width()) + "x" + std::to_string(frame.height());
    };
    EXPECT_TRUE(WaitFor(centred)) << report();
    EXPECT_TRUE(WaitFor([&] { return InFront(TopLevelOf(picture), TopLevelOf(main)); }));

    // A click on the main window's status bar makes it the active window;
    // the picture stays in front of it.
    const QRect client = ViewableRect(main);
    ASSERT_TRUE(Click(main, QPoint(60, client.height() - 8)));
    ASSERT_TRUE(WaitFor([&] {
        return RunProgram({"xdotool", "getactivewindow"}).second == main + "\n";
    }));
    EXPECT_TRUE(InFront(TopLevelOf(picture), TopLevelOf(main)))
        << "the click on the main window hid the picture behind it";
    EXPECT_TRUE(centred()) << report();
    SaveScreen("desktop-off-line-picture.png");

    // Moved, the main window takes the picture along.
    const QRect before = FrameRect(main);
    ASSERT_EQ(RunProgram({"xdotool", "windowmove", main, "300", "150"}).first, 0);
    ASSERT_TRUE(WaitFor([&] { return FrameRect(main).topLeft() != before.topLeft(); }));
    EXPECT_TRUE(WaitFor(centred)) << report();
    EXPECT_TRUE(InFront(TopLevelOf(picture), TopLevelOf(main)));
    SaveScreen("desktop-off-line-picture-moved.png");

    // Minimised, the main window goes to the tray and the picture with it.
    ASSERT_EQ(RunProgram({"xdotool", "windowminimize", main}).first, 0);
    EXPECT_TRUE(WaitFor([&] { return ViewableRect(main).isEmpty(); })) << Log();
    EXPECT_TRUE(WaitFor([&] { return ViewableRect(picture).isEmpty(); }))
        << "the picture stayed at " << report();

    EXPECT_EQ(program->Stop(SIGTERM), 0) << Log();
    manager.Stop(SIGTERM);
}
