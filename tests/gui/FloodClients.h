#pragma once
// Clients that flood the running program with lines, and the memory they make
// it hold.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>

namespace bv {

// Resident memory of this process, in KB.
inline long ResidentKB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

inline int ConnectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `burst` over and over as fast as the server takes it and throws the
// replies away, until `stop`; a connection the server closes is made again.
// `prologue` goes first on each connection.
inline void Flood(int port, const std::string& prologue, const std::string& burst,
                  const std::atomic<bool>& stop) {
    while (!stop.load()) {
        const int fd = ConnectTo(port);
        if (fd < 0)
            return;
        ::send(fd, prologue.data(), prologue.size(), MSG_NOSIGNAL);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        std::size_t sent = 0;
        char sink[65536];
        bool open = true;
        while (open && !stop.load()) {
            const ssize_t n =
                ::send(fd, burst.data() + sent, burst.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                sent = (sent + static_cast<std::size_t>(n)) % burst.size();
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                open = false;
            for (;;) {
                const ssize_t got = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
                if (got == 0)
                    open = false;
                if (got <= 0)
                    break;
            }
            if (open && n <= 0) {
                pollfd wait{fd, POLLIN | POLLOUT, 0};
                ::poll(&wait, 1, 10);
            }
        }
        ::close(fd);
    }
}

} // namespace bv
