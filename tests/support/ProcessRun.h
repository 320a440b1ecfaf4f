#pragma once
// What tests that run other programs share: a shell line's exit code and
// output, argument and environment arrays for posix_spawn, and a loopback
// port that is free when asked.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// Runs `line` through the shell with no input; its exit code and output
// (standard error included).
inline std::pair<int, std::string> RunShellLine(const std::string& line) {
    const std::string command = line + " 2>&1 </dev/null";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {-1, {}};
    char chunk[4096];
    while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe))
        output.append(chunk, got);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// The null-terminated array posix_spawn takes, pointing into `strings`.
inline std::vector<char*> SpawnArray(std::vector<std::string>& strings) {
    std::vector<char*> array;
    for (std::string& entry : strings)
        array.push_back(entry.data());
    array.push_back(nullptr);
    return array;
}

// A loopback TCP port nobody used a moment ago; -1 when none was had.
inline int FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    return bound ? ntohs(address.sin_port) : -1;
}
