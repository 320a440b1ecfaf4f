/*
 * Finds this user's running copies of a program by walking /proc and closes them. Build fills a
 * list of pid, executable and command name that FindRunningCopies filters by file name.
 * CloseProgram first tries the server's local socket through SendServerExit, then falls back to
 * SIGTERM. Every wait polls the process state read from /proc/PID/stat, so callers pass a
 * `stopped` callback to break it.
 */
#include "updater/core/ProgramFinder.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/RuntimeFolder.h"
#include "platform/TextCompare.h"
#include "platform/UniqueFd.h"

namespace kestrin {

namespace {

// readlink does not add a terminator, so its returned count sets the length; a failure or an empty
// link both give an empty string.
std::string ReadLink(const std::string& path) {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

// With no slash, npos + 1 wraps to 0 and the whole string comes back: "/usr/bin/app" gives "app",
// "app" gives "app", "/dir/" gives "".
std::string FileNameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// The kernel marks the exe link of a replaced or removed file with " (deleted)", so a program
// still running from an overwritten file keeps comparing equal to its path.
std::string ExecutableOf(pid_t pid) {
    std::string exe = ReadLink("/proc/" + std::to_string(pid) + "/exe");
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() &&
        exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
        exe.erase(exe.size() - deleted.size());
    return exe;
}

// The command name in parentheses may itself hold ')' or blanks, so the last ')' is searched; the
// state letter sits two characters after it. In "12 (a) b) S 1", that letter is 'S'. 0 means the
// file was unreadable or malformed.
char StateOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text))
        return 0;
    std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size())
        return 0;
    return text[close + 2];
}

} // namespace

// Cleared first, so a second Build never duplicates entries; processes that vanish during the walk
// are simply skipped.
bool CRunningProgramList::Build() {
    m_programs.clear();
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    uid_t self = ::getuid();
    while (dirent* entry = ::readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0])))
            continue;
        pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        // This process is left out, so no caller can end up closing the updater itself.
        if (pid == ::getpid())
            continue;
        struct stat info {};
        std::string folder = std::string("/proc/") + entry->d_name;
        // The owner of the /proc/PID folder is compared with this process's real uid.
        if (::stat(folder.c_str(), &info) != 0 || info.st_uid != self)
            continue;
        std::string exe = ExecutableOf(pid);
        // An unreadable exe link or a zombie leaves a process out.
        if (exe.empty() || StateOf(pid) == 'Z')
            continue;
        SRunningProgram program;
        program.pid = pid;
        program.path = exe;
        std::ifstream comm(folder + "/comm");
        std::getline(comm, program.title);
        m_programs.push_back(std::move(program));
    }
    ::closedir(proc);
    return true;
}

// An empty name, as for a path ending in '/', matches nothing.
std::vector<SRunningProgram> FindRunningCopies(const std::string& checkFilePath) {
    const std::string name = FileNameOf(checkFilePath);
    std::vector<SRunningProgram> copies;
    if (name.empty())
        return copies;
    CRunningProgramList list;
    list.Build();
    // The program is taken by copy, so cutting its title leaves the list untouched.
    for (SRunningProgram program : list.Programs()) {
        if (!bv::EqualsNoCase(FileNameOf(program.path), name) || program.title.empty())
            continue;
        const std::size_t dash = program.title.find(" -");
        // Requiring dash > 0 keeps a title that starts with " -" whole: "app - doc" becomes "app".
        if (dash != std::string::npos && dash > 0)
            program.title.erase(dash);
        copies.push_back(std::move(program));
    }
    return copies;
}

bool ProcessEnded(pid_t pid) {
    char state = StateOf(pid);
    return state == 0 || state == 'Z' || state == 'X';
}

// The end is checked before the deadline, so an ended process gives TRUE even for 0 ms. Otherwise
// the state is polled every 50 ms.
bool WaitForProcessEnd(pid_t pid, int milliseconds, const std::function<bool()>& stopped) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!ProcessEnded(pid)) {
        if (std::chrono::steady_clock::now() >= deadline || (stopped && stopped()))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string ServerSocketPath() {
    return bv::InstanceSocketPath(bv::ServerInstanceName());
}

EServerExit SendServerExit(pid_t pid, const std::function<bool()>& stopped) {
    std::string path = ServerSocketPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminator, which the copy below includes.
    if (path.size() >= sizeof address.sun_path)
        return EServerExit::NotReached;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    bv::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid() ||
        ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return EServerExit::NotReached;
    // The request goes to the process that was asked about, or to nobody.
    ucred peer{};
    socklen_t length = sizeof peer;
    // SO_PEERCRED gives the pid of the process that accepted the connection, checked only when a
    // pid was asked for.
    if (pid > 0 &&
        (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid != pid))
        return EServerExit::NotReached;
    // MSG_NOSIGNAL turns a peer that already closed into a failed send instead of SIGPIPE.
    if (::send(fd.get(), "EXIT\n", 5, MSG_NOSIGNAL) != 5)
        return EServerExit::NotReached;
    // The answer comes once the command has run, however long the server's
    // user takes to answer its question; a server that ends first says so
    // by closing.
    std::string answer;
    // Polling in 100 ms steps lets `stopped` be checked about ten times a second. A stop reports
    // Running, so the caller does not wait for an exit. A poll or receive failure, or the peer
    // closing, counts as Exiting. Only the text before the first newline is compared, and anything
    // but exactly "RUNNING" means Exiting.
    for (;;) {
        if (stopped && stopped())
            return EServerExit::Running;
        pollfd ready{fd.get(), POLLIN, 0};
        int n = ::poll(&ready, 1, 100);
        if (n < 0 && errno != EINTR)
            return EServerExit::Exiting;
        if (n <= 0)
            continue;
        char buffer[64];
        ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (got <= 0)
            return EServerExit::Exiting;
        answer.append(buffer, static_cast<std::size_t>(got));
        std::size_t end = answer.find('\n');
        if (end != std::string::npos)
            return answer.compare(0, end, "RUNNING") == 0 ? EServerExit::Running
                                                          : EServerExit::Exiting;
    }
}

bool CloseProgram(const SRunningProgram& program, int waitMilliseconds,
                  const std::function<bool()>& stopped) {
    std::string upper = FileNameOf(program.path);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The file name is upper-cased first, so the marker matches in any case.
    if (upper.find("BREVANED") != std::string::npos) {
        switch (SendServerExit(program.pid, stopped)) {
        case EServerExit::Exiting:
            return WaitForProcessEnd(program.pid, waitMilliseconds, stopped);
        case EServerExit::Running:
            // Its user kept it, with its sessions: nothing overrules that
            // answer (SIGTERM would end it without a question).
            return ProcessEnded(program.pid);
        case EServerExit::NotReached:
            break;
        }
    }
    // Asked to end, and asked once more when it is still there after the wait.
    for (int request = 0; request < 2; ++request) {
        if (stopped && stopped())
            return ProcessEnded(program.pid);
        // The pid must still name the same program before it gets a signal.
        if (ProcessEnded(program.pid) || ExecutableOf(program.pid) != program.path)
            return true;
        ::kill(program.pid, SIGTERM);
        if (WaitForProcessEnd(program.pid, waitMilliseconds, stopped))
            return true;
    }
    // Both rounds timed out, after up to twice waitMilliseconds in all.
    return false;
}

} // namespace kestrin
