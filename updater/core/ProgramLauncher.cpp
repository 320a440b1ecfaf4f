#include "updater/core/ProgramLauncher.h"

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
#include <thread>

#include "platform/Text.h"

extern char** environ;

namespace kestrin {

namespace {

struct SToken {
    enum EKind { Word, Cd, Separator } kind;
    std::string text;
};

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

void ReapLater(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace

bool CProgramLauncher::Parse(const std::string& text, std::string& program,
                             std::vector<std::string>& arguments, std::string& folder) {
    program.clear();
    arguments.clear();
    folder.clear();
    std::vector<SToken> tokens;
    Tokenize(text, tokens);
    std::size_t i = 0;
    if (i < tokens.size() && tokens[i].kind == SToken::Cd) {
        if (i + 2 >= tokens.size() || tokens[i + 1].kind != SToken::Word ||
            tokens[i + 2].kind != SToken::Separator)
            return false;
        folder = tokens[i + 1].text;
        i += 3;
    }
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
    if (target.find('/') == std::string::npos && !folder.empty() &&
        ::access((folder + "/" + target).c_str(), F_OK) == 0)
        target = folder + "/" + target;

    std::vector<std::string> argv;
    if (target.find('/') != std::string::npos && !IsRunnableFile(target)) {
        if (::access(target.c_str(), R_OK) != 0) {
            ReportError(errno, program);
            return -1;
        }
        // A document: the desktop's opener for its type.
        argv = {"xdg-open", target};
    } else {
        argv.push_back(target);
    }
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
    int error = ::posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        ReportError(error, program);
        return -1;
    }
    if (wait)
        return WaitForExit(pid);
    ReapLater(pid);
    return pid;
}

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

void CProgramLauncher::ReportError(int error, const std::string& command) {
    std::fprintf(stderr, "%s\r\n%s\n", command.c_str(),
                 error ? std::strerror(error) : "Unknown error.");
}

} // namespace kestrin
