#pragma once
// Running copies of the program that an update replaces, found through
// /proc, and their closing: the server through its own Exit command, any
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
    // Lists this user's processes (those the user may ask to end; another
    // user's are never listed), each with its executable and command name.
    // FALSE when /proc cannot be read.
    bool Build();
    const std::vector<SRunningProgram>& Programs() const { return m_programs; }

private:
    std::vector<SRunningProgram> m_programs;
};

// The running copies of the program `checkFilePath` names: this user's
// processes whose executable has the same file name, compared without
// regard to case, wherever they were started from. A title is cut at its
// first " -" after its first character; a process without one is left out.
std::vector<SRunningProgram> FindRunningCopies(const std::string& checkFilePath);

// TRUE when the process has ended (gone, or a zombie).
bool ProcessEnded(pid_t pid);
// Waits up to `milliseconds` for the end, or until `stopped` answers TRUE;
// TRUE when it ended.
bool WaitForProcessEnd(pid_t pid, int milliseconds, const std::function<bool()>& stopped = {});

// The local socket on which the user's server takes its requests, in the
// runtime folder this updater shares with the server that started it.
std::string ServerSocketPath();

// What became of the server's Exit command.
enum class EServerExit {
    NotReached, // no server answers there (or another process than `pid`)
    Exiting,    // the server is on its way out
    Running,    // its user kept it running
};
// Sends the server its Exit command and waits, with no limit but `stopped`,
// until it has run, including any question the server asks its own user.
// With `pid` above 0 only that process is asked.
EServerExit SendServerExit(pid_t pid = 0, const std::function<bool()>& stopped = {});

// Closes one running program, after the user has agreed. A server gets its
// Exit command; one its user keeps running is left alone. Any other program
// (and a server that its Exit command cannot reach) is asked to end with
// SIGTERM, and once more when it is still there after the wait. TRUE when
// it has ended. `stopped` breaks the waits.
bool CloseProgram(const SRunningProgram& program, int waitMilliseconds = 10000,
                  const std::function<bool()>& stopped = {});

} // namespace kestrin
