#include "updater/core/ProgramFinder.h"

#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/RuntimeFolder.h"

namespace kestrin {

namespace {

std::string ReadLink(const std::string& path) {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string Canonical(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer))
        return buffer;
    return path;
}

std::string ExecutableOf(pid_t pid) {
    std::string exe = ReadLink("/proc/" + std::to_string(pid) + "/exe");
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() &&
        exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
        exe.erase(exe.size() - deleted.size());
    return exe;
}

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

bool CRunningProgramList::Build(const std::string& programPath) {
    m_programs.clear();
    std::string wanted = Canonical(programPath);
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    uid_t self = ::getuid();
    while (dirent* entry = ::readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0])))
            continue;
        pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid == ::getpid())
            continue;
        struct stat info {};
        std::string folder = std::string("/proc/") + entry->d_name;
        if (::stat(folder.c_str(), &info) != 0 || info.st_uid != self)
            continue;
        std::string exe = ExecutableOf(pid);
        if (exe.empty() || exe != wanted || StateOf(pid) == 'Z')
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

bool ProcessEnded(pid_t pid) {
    char state = StateOf(pid);
    return state == 0 || state == 'Z' || state == 'X';
}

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

bool SendServerExit() {
    std::string path = ServerSocketPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::send(fd, "EXIT\n", 5, MSG_NOSIGNAL) == 5;
    if (sent) {
        // Give the server the time to read the request before the close.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::close(fd);
    return sent;
}

bool CloseProgram(const SRunningProgram& program, int waitMilliseconds,
                  const std::function<bool()>& stopped) {
    std::string upper = program.path.substr(program.path.rfind('/') + 1);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.find("BREVANED") != std::string::npos && SendServerExit() &&
        WaitForProcessEnd(program.pid, waitMilliseconds, stopped))
        return true;
    if (stopped && stopped())
        return ProcessEnded(program.pid);
    // The pid must still name the same program before it gets a signal.
    if (ProcessEnded(program.pid) || ExecutableOf(program.pid) != program.path)
        return true;
    ::kill(program.pid, SIGTERM);
    return WaitForProcessEnd(program.pid, waitMilliseconds, stopped);
}

} // namespace kestrin
