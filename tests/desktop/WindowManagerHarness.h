#pragma once
// What the window-manager tests need: the program and its helpers as child
// processes, a virtual X server, and looks at the screen through xdotool,
// xwininfo and xprop.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QRect>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ProcessRun.h"

namespace wm_desktop {

using Clock = std::chrono::steady_clock;
inline constexpr auto kWaitLimit = std::chrono::seconds(30);
// Between two looks at a condition that another process makes true.
inline constexpr auto kPollStep = std::chrono::milliseconds(100);

// The first of the tools that is not on the PATH, or "".
inline std::string FirstMissing(std::initializer_list<const char*> tools) {
    for (const char* tool : tools)
        if (RunShellLine(std::string("command -v '") + tool + "'").first != 0)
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

template <typename Pred> bool WaitFor(Pred done, Clock::duration limit = kWaitLimit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(kPollStep);
    }
    return true;
}

// A child process with its output appended to a file; killed and reaped when
// the object goes.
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
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool Started() const { return m_started; }
    // Sends `signal` and waits for the end; the exit code, or -1 (also for
    // an end by a signal).
    int Stop(int signal) {
        if (m_started && !m_reaped) {
            ::kill(m_pid, signal);
            if (!WaitFor([this] { return ::waitpid(m_pid, &m_status, WNOHANG) == m_pid; })) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &m_status, 0);
            }
            m_reaped = true;
        }
        return m_reaped && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }
    // Waits for the end without a signal; the exit code, or -1.
    int Wait() {
        if (m_started && !m_reaped &&
            WaitFor([this] { return ::waitpid(m_pid, &m_status, WNOHANG) == m_pid; }))
            m_reaped = true;
        return m_reaped && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }

private:
    pid_t m_pid = 0;
    int m_status = 0;
    bool m_started = false;
    bool m_reaped = false;
};

// Xvfb on the first free display, which it reports through -displayfd.
inline std::unique_ptr<Child> StartXvfb(const std::vector<std::string>& environment,
                                        const std::string& log, std::string* display) {
    int pipe[2];
    if (::pipe(pipe) != 0)
        return nullptr;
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
    *display = ":" + number.substr(0, number.find('\n'));
    return server;
}

// The ids of the visible windows that match an xdotool search, in its order.
inline std::vector<std::string> SearchVisible(const std::string& how, const std::string& what) {
    const std::string list = RunProgram({"xdotool", "search", "--onlyvisible", how, what}).second;
    std::vector<std::string> ids;
    std::size_t start = 0;
    for (std::size_t end; (end = list.find('\n', start)) != std::string::npos; start = end + 1)
        if (end > start)
            ids.push_back(list.substr(start, end - start));
    return ids;
}

// Waits for a visible window whose title matches `title`; its id or "".
inline std::string WaitForWindow(const std::string& title, Clock::duration limit = kWaitLimit) {
    std::string found;
    WaitFor(
        [&] {
            const std::vector<std::string> ids = SearchVisible("--name", title);
            found = ids.empty() ? std::string() : ids.front();
            return !found.empty();
        },
        limit);
    return found;
}

// Waits for a visible window of the program titled exactly `title` (which
// may be outside what xdotool's patterns match); its id or "".
inline std::string WaitForTitled(const std::string& title, Clock::duration limit = kWaitLimit) {
    std::string found;
    WaitFor(
        [&] {
            for (const std::string& window : SearchVisible("--class", "Brevaned"))
                if (RunProgram({"xdotool", "getwindowname", window}).second == title + "\n")
                    found = window;
            return !found.empty();
        },
        limit);
    return found;
}

// Keys sent to whichever window has the keyboard, as a user types them.
inline bool KeysToFocus(const std::vector<std::string>& keys) {
    std::vector<std::string> command = {"xdotool", "key", "--clearmodifiers"};
    command.insert(command.end(), keys.begin(), keys.end());
    return RunProgram(command).first == 0;
}

// The numbers of a cardinal, atom-free or window list property, in their
// order: of the root window when `window` is empty.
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

// A property's text as xprop prints it (atoms by name).
inline std::string PropertyText(const std::string& window, const char* property) {
    return RunProgram({"xprop", "-id", window, property}).second;
}

// A window's rectangle on the screen; empty when it is not viewable
// (unmapped, iconic, or its parent is unmapped).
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

// The window's rectangle with the window manager's frame round it.
inline QRect FrameRect(const std::string& window) {
    const QRect client = ViewableRect(window);
    const std::vector<unsigned long> edges = PropertyNumbers(window, "_NET_FRAME_EXTENTS");
    if (client.isEmpty() || edges.size() != 4)
        return {};
    return client.adjusted(-int(edges[0]), -int(edges[2]), int(edges[1]), int(edges[3]));
}

// The window that has the keyboard, as decimal.
inline std::string FocusedWindow() {
    std::string id = RunProgram({"xdotool", "getwindowfocus"}).second;
    return id.substr(0, id.find('\n'));
}

} // namespace wm_desktop
