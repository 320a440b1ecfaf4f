#pragma once
// Starts programs with argument lists (never through a shell), opens
// documents with the desktop's opener, waits for exit codes.
#include <sys/types.h>

#include <string>
#include <vector>

namespace kestrin {

class CProgramLauncher {
public:
    virtual ~CProgramLauncher() = default;

    // Splits [cd FOLDER ;] PROGRAM [ARG...]; a token in double quotes keeps
    // its blanks. FALSE when malformed.
    static bool Parse(const std::string& text, std::string& program,
                      std::vector<std::string>& arguments, std::string& folder);

    // A symbolic link is this platform's shortcut: TRUE with its final target.
    static bool ResolveShortcut(const std::string& path, std::string& target);

    // The program that opens `document`, as the desktop finds it (the
    // default application of its MIME type, by xdg-mime), as an argument list
    // that holds the document, run in the desktop's terminal
    // (x-terminal-emulator -e) when its entry asks for one; FALSE when no
    // program is associated with it.
    static bool FindExecutable(const std::string& document, std::vector<std::string>& command);

    // Runs `program` (an executable, or a document with the program
    // associated with it) with `arguments`, in `folder` when one is given.
    // With `wait`: its exit code; without: its process id. -1 on failure,
    // after ReportError.
    long Execute(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& folder, bool wait);

    // The exit code of a started process, -1 when it cannot be waited for.
    static int WaitForExit(pid_t pid);

    // Shows the failure; the default writes it to the standard error.
    virtual void ReportError(int error, const std::string& command);
};

// TRUE for a file the system runs itself (an ELF image or a "#!" script).
bool IsRunnableFile(const std::string& path);

} // namespace kestrin
