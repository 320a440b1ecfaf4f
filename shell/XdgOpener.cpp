#include "shell/XdgOpener.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

extern char** environ;

namespace bv {
namespace {

void ReapLater(pid_t pid) {
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

// Waits up to `limit` for the child's end; FALSE (child left running) when it
// has not ended by then.
bool WaitForExit(pid_t pid, std::chrono::milliseconds limit, int* status) {
    const int handle = int(::syscall(SYS_pidfd_open, pid, 0));
    if (handle < 0)
        return false;
    pollfd watch{handle, POLLIN, 0};
    int ready;
    do
        ready = ::poll(&watch, 1, int(limit.count()));
    while (ready < 0 && errno == EINTR);
    ::close(handle);
    return ready > 0 && ::waitpid(pid, status, 0) == pid;
}

} // namespace

int CXdgOpener::ErrorOfExitStatus(int status) {
    if (!WIFEXITED(status))
        return EINTR;
    switch (WEXITSTATUS(status)) {
    case 1: // its command line was refused
        return EINVAL;
    case 2: // the file named does not exist
        return ENOENT;
    case 3: // no program or method for the target's type
        return ENOTSUP;
    default: // 4: the program the desktop names for the type failed
        return EIO;
    }
}

bool CXdgOpener::Open(const std::string& path, int* error) {
    std::string program = "xdg-open";
    std::string argument = path;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    int result = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (result != 0) {
        if (error)
            *error = result;
        return false;
    }
    int status = 0;
    if (m_answerLimit.count() <= 0 || !WaitForExit(pid, m_answerLimit, &status)) {
        // xdg-open returns once it has handed the file on; reap it without
        // making the caller wait.
        ReapLater(pid);
        return true;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    if (error)
        *error = ErrorOfExitStatus(status);
    return false;
}

} // namespace bv
