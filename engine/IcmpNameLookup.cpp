#include "IcmpNameLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace bv {
namespace {

// 0 when the text names no address.
in_addr_t ResolveAddress(const std::string& address) {
    if (address.empty())
        return 0;
    in_addr parsed{};
    if (::inet_pton(AF_INET, address.c_str(), &parsed) == 1)
        return parsed.s_addr;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address.c_str(), nullptr, &hints, &found) != 0 || !found)
        return 0;
    const in_addr_t result = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return result;
}

} // namespace

bool CIcmpNameLookup::Load() {
    m_socket.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP));
    m_loadError = m_socket.valid() ? 0 : errno;
    return m_socket.valid();
}

bool CIcmpNameLookup::Lookup(const std::string& address, std::string& name) {
    if (!m_socket.valid())
        return false;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = ResolveAddress(address);

    // An echo request with 64 bytes of printable data; the kernel fills in
    // the identifier and the checksum of a datagram ICMP socket.
    unsigned char request[sizeof(icmphdr) + kEchoDataSize] = {};
    auto* header = reinterpret_cast<icmphdr*>(request);
    header->type = ICMP_ECHO;
    header->un.echo.sequence = htons(1);
    for (int i = 0; i < kEchoDataSize; ++i)
        request[sizeof(icmphdr) + i] = static_cast<unsigned char>(' ' + i % ('~' - ' ' + 1));
    if (::sendto(m_socket.get(), request, sizeof request, 0, reinterpret_cast<sockaddr*>(&target),
                 sizeof target) < 0)
        return false;

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kEchoTimeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return true; // timed out: the name stays as it is
        pollfd fd{m_socket.get(), POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return ready == 0;
        unsigned char reply[8228];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = ::recvfrom(m_socket.get(), reply, sizeof reply, 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < static_cast<ssize_t>(sizeof(icmphdr)))
            return false;
        const auto* answer = reinterpret_cast<const icmphdr*>(reply);
        if (answer->type != ICMP_ECHOREPLY)
            return false;
        char host[NI_MAXHOST] = {};
        if (::getnameinfo(reinterpret_cast<sockaddr*>(&from), fromLength, host, sizeof host,
                          nullptr, 0, NI_NAMEREQD) == 0)
            name = host;
        else
            name = "Unknown";
        return true;
    }
}

} // namespace bv
