#pragma once
// What tests that run other programs share: a shell line's exit code and
// output, argument and environment arrays for posix_spawn, and a loopback
// port that is free when asked.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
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

// A free loopback port below the range the system hands out to sockets bound
// to port 0: the program started by a test binds it only later, and in
// between no test beside this one is given it by the system. -1 when none is
// found.
inline int FreeLoopbackPort() {
    int ephemeralLow = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeralLow;
    std::random_device random;
    std::uniform_int_distribution<int> pick(10000, std::max(10001, ephemeralLow - 1));
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(pick(random)));
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (bound)
            return ntohs(address.sin_port);
    }
    return -1;
}
