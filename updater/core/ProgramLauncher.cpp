/*
 * Parses command lines of the form "[cd FOLDER;] PROGRAM ARGS" and starts programs with
 * posix_spawnp, never through a shell. A document is opened with its desktop handler instead:
 * xdg-mime gives the file's MIME type and then its default desktop file. That file's Exec line is
 * split, and its field codes are expanded into whole arguments. Execute resolves links and the
 * working folder, chooses between running the file and opening it, then either waits for the exit
 * status or reaps the child on a detached thread. Failures are printed to standard error by
 * ReportError.
 */
#include "updater/core/ProgramLauncher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/Text.h"
#include "platform/ThreadPriority.h"

// Passed to posix_spawnp, so every started program inherits this process's environment.
extern char** environ;

namespace kestrin {

namespace {

// Cd stands for an unquoted word equal to "cd" in any case; a quoted "cd" stays a Word.
struct SToken {
    enum EKind { Word, Cd, Separator } kind;
    std::string text;
};

// A double-quoted run is one word with no escapes, and an open quote runs to the end. Unquoted
// words end at a blank or ';', and a quote inside them stays literal. `cd "/a b"; run x` gives Cd,
// Word "/a b", Separator, Word "run", Word "x".
bool Tokenize(const std::string& text, std::vector<SToken>& tokens) {
    std::size_t at = 0;
    while (at < text.size()) {
        char c = text[at];
        if (c == ' ' || c == '\t') {
            ++at;
            continue;
        }
        if (c == '"') {
            std::size_t close = text.find('"', at + 1);
            std::size_t end = close == std::string::npos ? text.size() : close;
            tokens.push_back({SToken::Word, text.substr(at + 1, end - at - 1)});
            at = close == std::string::npos ? text.size() : close + 1;
            continue;
        }
        if (c == ';') {
            tokens.push_back({SToken::Separator, ";"});
            ++at;
            continue;
        }
        std::size_t end = text.find_first_of(" \t;", at);
        if (end == std::string::npos)
            end = text.size();
        std::string word = text.substr(at, end - at);
        std::string lower = bv::ToLower(word);
        tokens.push_back({lower == "cd" ? SToken::Cd : SToken::Word, word});
        at = end;
    }
    return true;
}

// Waiting on a detached thread keeps the child from staying a zombie. Once it is reaped, the pid
// handed to the caller may name another process.
void ReapLater(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// What a helper program may print: a MIME type or a desktop file's name.
constexpr std::size_t kMaxHelperOutput = 64 * 1024;

// Runs `argv` (never through a shell) and gives its standard output; FALSE
// when it cannot start or does not exit with 0.
bool RunForOutput(const std::vector<std::string>& argv, std::string& output) {
    // dup2 clears close-on-exec on the child's standard output only, so the other pipe ends do not
    // reach the child. The parent closes its write end before reading, so the read sees end of
    // file when the child exits. Reading continues past the cap so the child never blocks on a
    // full pipe. The cap is checked before each append, so output can reach kMaxHelperOutput +
    // 4095 bytes.
    output.clear();
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    std::vector<char*> pointers;
    // posix_spawnp takes non-const char pointers, so it gets a copy of the arguments.
    std::vector<std::string> copy = argv;
    for (std::string& argument : copy)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error =
        ::posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (error != 0) {
        ::close(pipeFds[0]);
        return false;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        if (output.size() < kMaxHelperOutput)
            output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    return CProgramLauncher::WaitForExit(pid) == 0;
}

// The text before the first newline, trimmed of blanks, tabs and CR: "text/plain\r\n" gives
// "text/plain", and a blank line gives "".
std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    const std::size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos)
        return {};
    return line.substr(start, line.find_last_not_of(" \t\r") - start + 1);
}

// The folders of the desktop's data, the user's first.
std::vector<std::string> DataFolders() {
    std::vector<std::string> folders;
    const char* home = std::getenv("XDG_DATA_HOME");
    const char* user = std::getenv("HOME");
    // XDG_DATA_HOME counts only when absolute; otherwise HOME/.local/share is used.
    if (home && *home == '/')
        folders.push_back(home);
    else if (user && *user)
        folders.push_back(std::string(user) + "/.local/share");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    // Going up to list.size() includes the segment after the last colon. Empty and relative
    // entries are dropped, so "/a::b:/c" gives "/a" and "/c".
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t colon = list.find(':', at);
        if (colon == std::string::npos)
            colon = list.size();
        std::string folder = list.substr(at, colon - at);
        if (!folder.empty() && folder[0] == '/')
            folders.push_back(folder);
        at = colon + 1;
    }
    return folders;
}

// The file of a desktop file's name: "applications/NAME", where a "-" of the
// name may stand for a subfolder ("kde-viewer.desktop" in "kde/").
std::string FindDesktopFile(const std::string& name) {
    // The name must be longer than ".desktop", hold no slash and not start with a dot, which keeps
    // the lookup inside an applications folder.
    if (name.size() <= 8 || name.compare(name.size() - 8, 8, ".desktop") != 0 ||
        name.find('/') != std::string::npos || name[0] == '.')
        return {};
    std::vector<std::string> relatives = {name};
    // Each dash gives its own variant: "kde-a-b.desktop" also tries "kde/a-b.desktop" and
    // "kde-a/b.desktop". The plain name comes first in each folder.
    for (std::size_t dash = name.find('-'); dash != std::string::npos;
         dash = name.find('-', dash + 1))
        relatives.push_back(name.substr(0, dash) + "/" + name.substr(dash + 1));
    for (const std::string& folder : DataFolders())
        for (const std::string& relative : relatives) {
            const std::string path = folder + "/applications/" + relative;
            struct stat info {};
            // stat follows links, so a link to a regular file also counts.
            if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
                return path;
        }
    return {};
}

// A desktop file's value with its escapes (\s \n \t \r \\) undone.
std::string DesktopValue(const std::string& raw) {
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A lone backslash at the end stays. An unknown escape gives the character after it, so
        // "\;" gives ";" and "a\sb" gives "a b".
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            value += raw[i];
            continue;
        }
        const char next = raw[++i];
        value += next == 's'   ? ' '
                 : next == 'n' ? '\n'
                 : next == 't' ? '\t'
                 : next == 'r' ? '\r'
                               : next;
    }
    return value;
}

struct SDesktopEntry {
    std::string exec;
    std::string icon;
    std::string name;
    std::string terminal;
};

// What runs a program that asks for a terminal: the desktop's own terminal.
const char* const kTerminalCommand[] = {"x-terminal-emulator", "-e"};

// The Exec, Icon, Name and Terminal keys of the file's "Desktop Entry" group.
bool ReadDesktopEntry(const std::string& path, SDesktopEntry& entry) {
    std::ifstream in(path);
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A group header switches reading on or off, so keys of other groups are ignored.
        if (!line.empty() && line[0] == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inEntry || equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        std::string value = line.substr(equals + 1);
        value.erase(0, value.find_first_not_of(' '));
        // Localized keys such as "Name[fr]" do not match, so only the plain keys are read. A field
        // that is already filled, even from the caller's entry, is kept.
        std::string* field = key == "Exec"       ? &entry.exec
                             : key == "Icon"     ? &entry.icon
                             : key == "Name"     ? &entry.name
                             : key == "Terminal" ? &entry.terminal
                                                 : nullptr;
        // The first of a key counts.
        if (field && field->empty())
            *field = DesktopValue(value);
    }
    // Succeeds only with an Exec value; the other keys may stay empty.
    return !entry.exec.empty();
}

// The Exec line's words: blanks separate them, a word in double quotes keeps
// its blanks and takes \" \` \$ \\ as escapes. FALSE for an open quote.
bool SplitExec(const std::string& exec, std::vector<std::string>& words) {
    // Outside quotes a backslash is literal. A quote inside a word starts quoting within that same
    // word, so a"b c"d gives "ab cd", and "" gives one empty word. `app "a \"b\""` gives "app" and
    // `a "b"`.
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size() &&
                       std::strchr("\"`$\\", exec[i + 1]) != nullptr) {
                word += exec[++i];
            } else {
                word += c;
            }
        } else if (c == ' ' || c == '\t') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            inWord = true;
            if (c == '"')
                quoted = true;
            else
                word += c;
        }
    }
    if (quoted)
        return false;
    if (inWord)
        words.push_back(word);
    return true;
}

// The Exec line as an argument list for `document`. A field code becomes
// whole arguments and is never split again, so no name can become an option
// or a command; without a file code the document comes last, as xdg-open
// gives it.
bool ExpandExec(const SDesktopEntry& entry, const std::string& desktopFile,
                const std::string& document, std::vector<std::string>& command) {
    // "%i" stands alone, as "--icon" and the icon, or as nothing without an icon.
    std::vector<std::string> words;
    if (!SplitExec(entry.exec, words))
        return false;
    command.clear();
    bool fileGiven = false;
    for (const std::string& word : words) {
        if (word == "%i") {
            if (!entry.icon.empty()) {
                command.push_back("--icon");
                command.push_back(entry.icon);
            }
            continue;
        }
        std::string expanded;
        bool onlyCodes = true;
        // A word made only of dropped codes, such as "%d", is left out. A code that expands, even
        // to an empty name, keeps the word. A '%' at the end of a word stays literal.
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (word[i] != '%' || i + 1 == word.size()) {
                expanded += word[i];
                onlyCodes = false;
                continue;
            }
            switch (word[++i]) {
            case 'f':
            case 'F':
            case 'u':
            case 'U':
                expanded += document;
                fileGiven = true;
                onlyCodes = false;
                break;
            case 'c':
                expanded += entry.name;
                onlyCodes = false;
                break;
            case 'k':
                expanded += desktopFile;
                onlyCodes = false;
                break;
            case '%':
                expanded += '%';
                onlyCodes = false;
                break;
            default:
                // Codes no longer used, and unknown ones, stand for nothing.
                break;
            }
        }
        if (!onlyCodes)
            command.push_back(expanded);
    }
    // No words, or an empty first word, leaves nothing to run.
    if (command.empty() || command[0].empty())
        return false;
    // "app --x %U" with "/tmp/a" gives app, --x and /tmp/a, while "app" alone gives app and
    // /tmp/a.
    if (!fileGiven)
        command.push_back(document);
    // A program that talks through a terminal, started without one, would
    // run unseen.
    if (entry.terminal == "true")
        command.insert(command.begin(), std::begin(kTerminalCommand), std::end(kTerminalCommand));
    return true;
}

} // namespace

bool CProgramLauncher::FindExecutable(const std::string& document,
                                      std::vector<std::string>& command) {
    // The command is cleared first, so a failure leaves it empty.
    command.clear();
    if (document.empty())
        return false;
    // A name that starts with "-" would read as an option.
    const std::string path = document[0] == '/' ? document : "./" + document;
    std::string output;
    if (!RunForOutput({"xdg-mime", "query", "filetype", path}, output))
        return false;
    const std::string type = FirstLine(output);
    // A type that starts with '-' would reach xdg-mime as an option.
    if (type.empty() || type[0] == '-' ||
        !RunForOutput({"xdg-mime", "query", "default", type}, output))
        return false;
    // The second query overwrote output with the handler's desktop file name.
    const std::string desktopFile = FindDesktopFile(FirstLine(output));
    SDesktopEntry entry;
    return !desktopFile.empty() && ReadDesktopEntry(desktopFile, entry) &&
           ExpandExec(entry, desktopFile, path, command);
}

bool CProgramLauncher::Parse(const std::string& text, std::string& program,
                             std::vector<std::string>& arguments, std::string& folder) {
    // The outputs are cleared first, so nothing from an earlier call remains.
    program.clear();
    arguments.clear();
    folder.clear();
    std::vector<SToken> tokens;
    Tokenize(text, tokens);
    std::size_t i = 0;
    // A leading cd needs exactly a word and then ';' after it, else the whole line is refused.
    if (i < tokens.size() && tokens[i].kind == SToken::Cd) {
        if (i + 2 >= tokens.size() || tokens[i + 1].kind != SToken::Word ||
            tokens[i + 2].kind != SToken::Separator)
            return false;
        folder = tokens[i + 1].text;
        i += 3;
    }
    // Any later cd refuses the line. Other separators are skipped, so "a; b" gives program "a"
    // with argument "b", and "cd /opt; tool -v" gives folder "/opt", program "tool" and "-v".
    for (; i < tokens.size(); ++i) {
        if (tokens[i].kind == SToken::Cd)
            return false;
        if (tokens[i].kind == SToken::Separator)
            continue;
        if (program.empty())
            program = tokens[i].text;
        else
            arguments.push_back(tokens[i].text);
    }
    return !program.empty();
}

// Only a symbolic link counts. realpath resolves the whole chain to an absolute path and fails for
// a broken link, leaving target unchanged.
bool CProgramLauncher::ResolveShortcut(const std::string& path, std::string& target) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return false;
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer))
        return false;
    target = buffer;
    return true;
}

// An ELF image or a "#!" script counts as runnable. An unreadable file, or one shorter than its
// magic, does not.
bool IsRunnableFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    if (in.gcount() >= 4 && std::memcmp(magic,
                                        "\x7f"
                                        "ELF",
                                        4) == 0)
        return true;
    return in.gcount() >= 2 && magic[0] == '#' && magic[1] == '!';
}

long CProgramLauncher::Execute(const std::string& program,
                               const std::vector<std::string>& arguments, const std::string& folder,
                               bool wait) {
    std::string target = program;
    std::string resolved;
    if (ResolveShortcut(program, resolved))
        target = resolved;
    // A bare name is tried inside the folder first. Not found there, it stays bare so posix_spawnp
    // searches PATH.
    if (target.find('/') == std::string::npos && !folder.empty() &&
        ::access((folder + "/" + target).c_str(), F_OK) == 0)
        target = folder + "/" + target;

    std::vector<std::string> argv;
    // Only a path with a slash can turn out to be a document; a bare name always runs as a
    // program.
    if (target.find('/') != std::string::npos && !IsRunnableFile(target)) {
        if (::access(target.c_str(), R_OK) != 0) {
            // errno still holds the failure of access.
            ReportError(errno, program);
            return -1;
        }
        // A document: the program of its type runs, and is what is waited for.
        if (!FindExecutable(target, argv)) {
            ReportError(ENOEXEC, program);
            return -1;
        }
    } else {
        argv.push_back(target);
    }
    // The caller's arguments follow the handler's command, after the document.
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    int error = 0;
    // The program keeps the priority the process has, not the lower one of
    // the job's thread.
    bv::RunAtProcessPriority([&] {
        error = ::posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    });
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        ReportError(error, program);
        return -1;
    }
    // With `wait`, the result is the exit status, or -1; without it, the result is the child's
    // pid.
    if (wait)
        return WaitForExit(pid);
    ReapLater(pid);
    return pid;
}

// EINTR only retries. Any other failure, such as a child already reaped, gives -1, and so does a
// child ended by a signal; otherwise the result is the exit code, 0 to 255.
int CProgramLauncher::WaitForExit(pid_t pid) {
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, 0);
        if (done == pid)
            break;
        if (done < 0 && errno == EINTR)
            continue;
        return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return -1;
}

// A zero error prints "Unknown error." after the command.
void CProgramLauncher::ReportError(int error, const std::string& command) {
    std::fprintf(stderr, "%s\r\n%s\n", command.c_str(),
                 error ? std::strerror(error) : "Unknown error.");
}

} // namespace kestrin
