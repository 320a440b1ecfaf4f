#pragma once
// Running copies of the program that an update replaces, found through
// /proc, and their closing: the server through its own EXIT request, any
// other program with SIGTERM.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace kestrin {

struct SRunningProgram {
    pid_t pid = 0;
    std::string path;  // the process's executable
    std::string title; // its command name, standing in for a window title
};

class CRunningProgramList {
public:
    // Lists this user's processes that run exactly `programPath` (the copy in
    // the program folder being updated; copies elsewhere are not replaced and
    // so do not matter). FALSE when /proc cannot be read.
    bool Build(const std::string& programPath);
    const std::vector<SRunningProgram>& Programs() const { return m_programs; }

private:
    std::vector<SRunningProgram> m_programs;
};

// TRUE when the process has ended (gone, or a zombie).
bool ProcessEnded(pid_t pid);
// Waits up to `milliseconds` for the end, or until `stopped` answers TRUE;
// TRUE when it ended.
bool WaitForProcessEnd(pid_t pid, int milliseconds, const std::function<bool()>& stopped = {});

// The local socket on which the user's server takes its requests, in the
// runtime folder this updater shares with the server that started it.
std::string ServerSocketPath();
// Sends the server its "EXIT" request; FALSE when nothing answers there.
bool SendServerExit();

// Closes one running program, after the user has agreed: a server gets its
// EXIT request and then, while it still runs after a wait, SIGTERM; any other
// program gets SIGTERM. TRUE when it has ended. `stopped` breaks the waits.
bool CloseProgram(const SRunningProgram& program, int waitMilliseconds = 10000,
                  const std::function<bool()>& stopped = {});

} // namespace kestrin
