#pragma once
// What the tests of the program on a virtual X server share: Xvfb, the
// program and other tools as child processes, xdotool keys and clicks, looks
// at windows, menus and the screen, and the fixture that starts them.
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
#include <QRect>
#include <QSize>

extern char** environ;

namespace desktop {

using Clock = std::chrono::steady_clock;
// A guard against a hang, not a measure: a sanitizer build of the program
// starting beside others on a loaded machine takes far longer than alone.
inline constexpr auto kWaitLimit = std::chrono::seconds(120);
// Between two looks at a condition that another process makes true.
inline constexpr auto kPollStep = std::chrono::milliseconds(100);
// Where the main window (850 x 600, its windows tiled as at every start)
// shows the first row of the navigation pane's session list and the second
// row of the black list window's list.
inline constexpr QPoint kSessionRow(45, 294);
inline constexpr QPoint kSecondBlackListRow(330, 460);

inline bool OnPath(const std::string& program) {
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
inline std::string FirstMissing(std::initializer_list<const char*> tools) {
    for (const char* tool : tools)
        if (!OnPath(tool))
            return tool;
    return {};
}

// A program with its arguments (none holds a quote); its exit code and output.
inline std::pair<int, std::string> RunProgram(const std::vector<std::string>& arguments) {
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
inline std::unique_ptr<Child> StartXvfb(const std::string& log, std::string* display) {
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
inline std::string WaitForWindow(const std::string& title, Clock::duration limit = kWaitLimit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        auto [status, output] = RunProgram({"xdotool", "search", "--onlyvisible", "--name", title});
        if (status == 0 && !output.empty())
            return output.substr(0, output.find('\n'));
        std::this_thread::sleep_for(kPollStep);
    }
    return {};
}

inline bool Keys(const std::string& window, const std::vector<std::string>& keys) {
    std::vector<std::string> command = {"xdotool", "windowfocus", "--sync",
                                        window,    "key",         "--clearmodifiers"};
    command.insert(command.end(), keys.begin(), keys.end());
    return RunProgram(command).first == 0;
}

inline bool Type(const std::string& window, const std::string& text) {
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

template <typename Pred> inline bool WaitFor(Pred done) {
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
inline std::vector<unsigned long> Stacking() {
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
inline bool InFront(const std::string& front, const std::string& behind) {
    const std::vector<unsigned long> ids = Stacking();
    const auto place = [&](const std::string& id) {
        return std::find(ids.begin(), ids.end(), std::stoul(id)) - ids.begin();
    };
    return place(front) < place(behind);
}

// The program's visible top-level windows (its menus among them).
inline int VisibleWindows() {
    const std::string list =
        RunProgram({"xdotool", "search", "--onlyvisible", "--class", "Brevaned"}).second;
    return int(std::count(list.begin(), list.end(), '\n'));
}

// Where the window's top-left corner is on the screen.
inline QPoint WindowPosition(const std::string& window) {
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
inline bool DrawnAt(const std::string& window, QPoint at) {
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

inline bool Visible(const std::string& window) {
    const std::string visible =
        RunProgram({"xdotool", "search", "--onlyvisible", "--name", "."}).second;
    return ("\n" + visible).find("\n" + window + "\n") != std::string::npos;
}

// A left click at `at` inside the window.
inline bool Click(const std::string& window, QPoint at) {
    return RunProgram({"xdotool", "mousemove", "--window", window, std::to_string(at.x()),
                       std::to_string(at.y()), "click", "1"})
               .first == 0;
}

inline void SaveScreen(const char* name) {
    std::filesystem::create_directories(BV_ARTIFACT_DIR);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QString path = QStringLiteral(BV_ARTIFACT_DIR "/") + QString::fromLatin1(name);
    EXPECT_TRUE(screen->grabWindow(0).save(path)) << name;
}

// A window's rectangle on the screen, from xwininfo; empty when the window
// is not viewable (unmapped, or its parent is).
inline QRect ViewableRect(const std::string& window) {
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
inline std::vector<unsigned long> PropertyNumbers(const std::string& window, const char* property) {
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
inline QRect FrameRect(const std::string& window) {
    const QRect client = ViewableRect(window);
    const std::vector<unsigned long> edges = PropertyNumbers(window, "_NET_FRAME_EXTENTS");
    if (client.isEmpty() || edges.size() != 4)
        return {};
    return client.adjusted(-int(edges[0]), -int(edges[2]), int(edges[1]), int(edges[3]));
}

// How far down from the top of the main window its menu bar and the menus
// the tests open reach: below it the status bar's clock and a session
// window's times change every second.
inline constexpr int kMenuBand = 110;

// What the window shows (its top `height` pixels when given), taken from the
// screen.
inline QImage WindowPicture(const std::string& window, int height = 0) {
    const QRect shown = ViewableRect(window);
    if (shown.isEmpty())
        return {};
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, shown.x(), shown.y(), shown.width(), height > 0 ? height : shown.height())
        .toImage();
}

// Waits until what the window shows (its top `height` pixels when given)
// holds still: two looks a poll step apart see the same picture, so what the
// last keys or clicks changed has been drawn.
inline bool WaitForStill(const std::string& window, int height = 0) {
    QImage last;
    return WaitFor([&] {
        QImage now = WindowPicture(window, height);
        const bool same = !last.isNull() && now == last;
        last = std::move(now);
        return same;
    });
}

// The strip at the top of the window where its menu bar is drawn.
inline QImage MenuBarPicture(const std::string& window) {
    return WindowPicture(window, 24);
}

// Waits until the window's menu bar differs from `before` (a window with
// menus of its own has become the active one) and then holds still.
inline bool WaitForMenuBarChange(const std::string& window, const QImage& before) {
    return WaitFor([&] { return MenuBarPicture(window) != before; }) &&
           WaitForStill(window, kMenuBand);
}

// Waits until an open menu of the window has gone: no more of the program's
// windows are shown than `before`, and the window's menu band holds still.
inline bool WaitForMenuClosed(const std::string& window, int before) {
    return WaitFor([&] { return VisibleWindows() <= before; }) && WaitForStill(window, kMenuBand);
}

// Waits until keys have opened a menu (the program shows more top-level
// windows than `before`) and the screen no longer changes (the keys'
// highlight is drawn).
inline bool WaitForMenu(const std::string& window, int before) {
    return WaitFor([&] { return VisibleWindows() > before; }) && WaitForStill(window, kMenuBand);
}

// The ids of the program's visible top-level windows, one a line.
inline std::string ProgramWindows() {
    return RunProgram({"xdotool", "search", "--onlyvisible", "--class", "Brevaned"}).second;
}

// Waits for a visible window of the program that `before` (as
// ProgramWindows gave it) did not list; its id or "". For windows whose
// titles a pattern cannot name in the test's locale.
inline std::string WaitForNewWindow(const std::string& before) {
    std::string found;
    WaitFor([&] {
        const std::string now = ProgramWindows();
        std::size_t start = 0;
        for (std::size_t end; (end = now.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string window = now.substr(start, end - start);
            if (("\n" + before).find("\n" + window + "\n") == std::string::npos) {
                found = window;
                return true;
            }
        }
        return false;
    });
    return found;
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

} // namespace desktop
