#include "engine/IcmpNameLookup.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace bv {
namespace {

std::mutex g_openerLock;
CIcmpNameLookup::SocketOpener g_opener;

int OpenSocket(int type) {
    {
        std::scoped_lock lock(g_openerLock);
        if (g_opener)
            return g_opener(type);
    }
    return ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
}

// The Internet checksum (RFC 1071) of an ICMP message.
unsigned short Checksum(const unsigned char* data, std::size_t size) {
    unsigned long sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<unsigned long>(data[i] << 8 | data[i + 1]);
    if (size % 2)
        sum += static_cast<unsigned long>(data[size - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return htons(static_cast<unsigned short>(~sum & 0xFFFF));
}

// Each raw lookup marks its echoes with its own identifier, since a raw
// socket sees every ICMP message that reaches the host.
std::atomic<unsigned short> g_nextIdent{1};

// A datagram ICMP socket or, where unprivileged ICMP sockets are switched
// off, a raw one for a program with the capability for those. `error` is the
// datagram socket's refusal when neither can be had, else 0.
UniqueFd OpenIcmpSocket(bool* raw, int* error) {
    *raw = false;
    *error = 0;
    UniqueFd socket(OpenSocket(SOCK_DGRAM));
    if (socket.valid())
        return socket;
    const int refusal = errno;
    socket.reset(OpenSocket(SOCK_RAW));
    if (socket.valid())
        *raw = true;
    else
        *error = refusal;
    return socket;
}

// An ICMP socket set up for echoes, as the lookup and the tracer use it: a
// raw one marks its echoes with an identifier of its own; a datagram one
// would drop the error answers to its echo (an unreachable host, a router's
// time-exceeded) and hands them over only through its error queue, which is
// asked for here. `ident` is left alone for a datagram socket.
UniqueFd OpenEchoSocket(bool* raw, int* error, unsigned short* ident) {
    UniqueFd socket = OpenIcmpSocket(raw, error);
    if (!socket.valid())
        return socket;
    if (*raw) {
        *ident = g_nextIdent.fetch_add(1);
    } else {
        int on = 1;
        ::setsockopt(socket.get(), IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    }
    return socket;
}

// The name of an address, "Unknown" without one.
std::string NameOf(const sockaddr_in& address) {
    char host[NI_MAXHOST] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host,
                      sizeof host, nullptr, 0, NI_NAMEREQD) == 0)
        return host;
    return "Unknown";
}

// Reverse lookups running for waits that may give up, and the most of them.
std::atomic<int> g_reverseLookups{0};
constexpr int kReverseLookupsMost = 64;
// A reverse lookup waits no longer than the resolver's own time-outs.
constexpr int kReverseWaitMs = 30000;

// One reverse lookup on a thread of its own, which owns what it shares with
// its waiter: a waiter that gives up (its session told to stop) leaves, and
// the lookup ends by itself whenever the resolver answers.
struct CReverseLookup {
    UniqueFd Done{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
    std::mutex Lock;
    std::string Name; // guarded by Lock
};

// The address's name. The resolver cannot be interrupted and may take
// seconds: with a `wait` the lookup runs apart and the wait ends it for the
// caller; past kReverseLookupsMost lookups at once, no name is looked up.
std::string ReverseName(const sockaddr_in& address, const CIcmpNameLookup::Wait& wait) {
    if (!wait)
        return NameOf(address);
    if (g_reverseLookups.fetch_add(1) >= kReverseLookupsMost) {
        g_reverseLookups.fetch_sub(1);
        return "Unknown";
    }
    auto lookup = std::make_shared<CReverseLookup>();
    if (!lookup->Done.valid()) {
        g_reverseLookups.fetch_sub(1);
        return NameOf(address);
    }
    try {
        std::thread([lookup, address] {
            std::string name = NameOf(address);
            {
                std::lock_guard lock(lookup->Lock);
                lookup->Name = std::move(name);
            }
            const std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(lookup->Done.get(), &one, sizeof one);
            g_reverseLookups.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        g_reverseLookups.fetch_sub(1);
        return "Unknown";
    }
    if (!wait(lookup->Done.get(), kReverseWaitMs))
        return "Unknown";
    std::lock_guard lock(lookup->Lock);
    return lookup->Name;
}

// An echo request with `dataSize` bytes of printable data. The kernel fills
// in the identifier and the checksum of a datagram ICMP socket; a raw one
// sends what it is given.
std::vector<unsigned char> EchoRequest(unsigned short sequence, std::size_t dataSize, bool raw,
                                       unsigned short ident) {
    std::vector<unsigned char> request(sizeof(icmphdr) + dataSize);
    auto* header = reinterpret_cast<icmphdr*>(request.data());
    header->type = ICMP_ECHO;
    header->un.echo.sequence = htons(sequence);
    for (std::size_t i = 0; i < dataSize; ++i)
        request[sizeof(icmphdr) + i] = static_cast<unsigned char>(' ' + i % ('~' - ' ' + 1));
    if (raw) {
        header->un.echo.id = htons(ident);
        header->checksum = Checksum(request.data(), request.size());
    }
    return request;
}

// One ICMP message as a socket hands it over; a raw socket gives the IP
// header in front of the ICMP one. The header points into the message's own
// bytes, so a message is never copied.
class CIcmpMessage {
public:
    CIcmpMessage() = default;
    CIcmpMessage(const CIcmpMessage&) = delete;
    CIcmpMessage& operator=(const CIcmpMessage&) = delete;

    // Receives the next message; false when the receive fails (errno says why).
    bool Receive(int fd, bool raw) {
        m_header = nullptr;
        FromLength = sizeof From;
        Got =
            ::recvfrom(fd, Bytes, sizeof Bytes, 0, reinterpret_cast<sockaddr*>(&From), &FromLength);
        if (Got < 0)
            return false;
        Offset = 0;
        if (raw) {
            if (Got < static_cast<ssize_t>(sizeof(iphdr)))
                return true;
            Offset = static_cast<std::size_t>(Bytes[0] & 0x0F) * 4;
        }
        if (Got >= static_cast<ssize_t>(Offset + sizeof(icmphdr)))
            m_header = reinterpret_cast<const icmphdr*>(Bytes + Offset);
        return true;
    }
    // The ICMP header; null when what came is too short to hold one.
    const icmphdr* Header() const { return m_header; }

    // An IP header, an ICMP message and what a router quotes of ours.
    unsigned char Bytes[8228];
    ssize_t Got = -1;
    std::size_t Offset = 0; // where the ICMP header starts
    sockaddr_in From{};
    socklen_t FromLength = sizeof From;

private:
    const icmphdr* m_header = nullptr;
};

// An error message (destination unreachable, source quench, time exceeded,
// parameter problem) about the echo request `ident` sent to `target`: it
// quotes that request's IP header and the start of its ICMP header.
bool QuotesEcho(const CIcmpMessage& message, unsigned target, unsigned short ident) {
    const icmphdr* answer = message.Header();
    switch (answer->type) {
    case ICMP_DEST_UNREACH:
    case ICMP_SOURCE_QUENCH:
    case ICMP_TIME_EXCEEDED:
    case ICMP_PARAMETERPROB:
        break;
    default:
        return false;
    }
    const std::size_t quoted = message.Offset + sizeof(icmphdr);
    const auto got = static_cast<std::size_t>(message.Got);
    if (got < quoted + sizeof(iphdr))
        return false;
    iphdr sent{};
    std::memcpy(&sent, message.Bytes + quoted, sizeof sent);
    const std::size_t inner = quoted + static_cast<std::size_t>(sent.ihl) * 4;
    if (sent.protocol != IPPROTO_ICMP || sent.daddr != target || sent.ihl < 5 ||
        got < inner + sizeof(icmphdr))
        return false;
    icmphdr echo{};
    std::memcpy(&echo, message.Bytes + inner, sizeof echo);
    return echo.type == ICMP_ECHO && ntohs(echo.un.echo.id) == ident;
}

} // namespace

void CIcmpNameLookup::SetSocketOpener(SocketOpener opener) {
    std::scoped_lock lock(g_openerLock);
    g_opener = std::move(opener);
}

bool CIcmpNameLookup::Load() {
    // The socket that shows which kind the system gives is closed again;
    // each lookup opens its own.
    UniqueFd probe = OpenIcmpSocket(&m_raw, &m_loadError);
    m_bLoaded = probe.valid();
    return m_bLoaded;
}

unsigned CIcmpNameLookup::ResolveAddress(const std::string& address) {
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

bool CIcmpNameLookup::OpenEchoHandle() {
    if (!m_bLoaded)
        return false;
    int error = 0;
    bool raw = false;
    m_socket = OpenEchoSocket(&raw, &error, &m_ident);
    if (!m_socket.valid() || raw != m_raw) {
        m_socket.reset();
        return false;
    }
    return true;
}

bool CIcmpNameLookup::SendEcho(unsigned target) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = target;
    const auto request = EchoRequest(1, kEchoDataSize, m_raw, m_ident);
    return ::sendto(m_socket.get(), request.data(), request.size(), 0,
                    reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0;
}

bool CIcmpNameLookup::ReadReply(unsigned target, std::string& name, const Wait& wait) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kEchoTimeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // No answer in time: the name stays as it is.
        if (left <= 0)
            return false;
        if (wait) {
            if (!wait(m_socket.get(), static_cast<int>(left)))
                return false;
        } else {
            pollfd fd{m_socket.get(), POLLIN, 0};
            const int ready = ::poll(&fd, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
        }
        CIcmpMessage message;
        const bool received = message.Receive(m_socket.get(), m_raw);
        if (!received && (errno == EAGAIN || errno == EINTR))
            continue;
        // A datagram socket reports an error answer to its echo as a failed
        // receive.
        const icmphdr* answer = message.Header();
        if (!answer) {
            if (m_raw)
                continue;
            return false;
        }
        // A raw socket hands over every ICMP message of the host: only the
        // answer to this echo counts, a reply or an error that quotes it.
        if (m_raw) {
            if (answer->type == ICMP_ECHOREPLY) {
                if (ntohs(answer->un.echo.id) != m_ident || message.From.sin_addr.s_addr != target)
                    continue;
            } else if (QuotesEcho(message, target, m_ident)) {
                return false;
            } else {
                continue;
            }
        }
        if (answer->type != ICMP_ECHOREPLY)
            return false;
        name = ReverseName(message.From, wait);
        return true;
    }
}

bool CIcmpNameLookup::Lookup(const std::string& address, std::string& name, const Wait& wait) {
    if (!OpenEchoHandle())
        return false;
    const unsigned target = ResolveAddress(address);
    const bool answered = SendEcho(target) && ReadReply(target, name, wait);
    CloseEchoHandle();
    return answered;
}

bool CIcmpTracer::Open() {
    m_socket = OpenEchoSocket(&m_raw, &m_openError, &m_ident);
    if (!m_socket.valid())
        return false;
    m_sequence = 0;
    return true;
}

CIcmpTracer::EProbe CIcmpTracer::Probe(unsigned target, int ttl, int timeoutMs, int wakeFd,
                                       CProbeResult* result) {
    *result = CProbeResult{};
    if (!m_socket.valid()) {
        result->Error = EBADF;
        return EProbe::Failed;
    }
    ::setsockopt(m_socket.get(), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = target;
    const unsigned short sequence = ++m_sequence;
    const auto request = EchoRequest(sequence, kDataSize, m_raw, m_ident);
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        const long spent = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - start)
                                                 .count());
        return spent < 0 ? 0L : spent;
    };
    const auto ended = [&](EProbe how) {
        result->Ms = elapsed();
        return how;
    };
    // A broadcast address without leave to broadcast, or a network without a
    // route, refuses the echo here: nothing would ever come back.
    if (::sendto(m_socket.get(), request.data(), request.size(), 0,
                 reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
        result->Error = errno;
        return ended(EProbe::Failed);
    }
    for (;;) {
        const long left = timeoutMs - elapsed();
        if (left <= 0)
            return ended(EProbe::TimedOut);
        pollfd fds[2] = {{m_socket.get(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            result->Error = errno;
            return ended(EProbe::Failed);
        }
        if (ready == 0)
            return ended(EProbe::TimedOut);
        if (wakeFd >= 0 && fds[1].revents)
            return ended(EProbe::Woken);
        const pollfd& fd = fds[0];
        if (!m_raw && (fd.revents & POLLERR)) {
            unsigned char data[512];
            unsigned char control[512];
            sockaddr_in peer{};
            iovec io{data, sizeof data};
            msghdr message{};
            message.msg_name = &peer;
            message.msg_namelen = sizeof peer;
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            if (::recvmsg(m_socket.get(), &message, MSG_ERRQUEUE) < 0)
                continue;
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR)
                    continue;
                const auto* error = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
                if (error->ee_origin == SO_EE_ORIGIN_LOCAL) {
                    // The host itself gave up on the echo (no neighbour, no
                    // route after all).
                    result->Error = static_cast<int>(error->ee_errno);
                    return ended(EProbe::Failed);
                }
                if (error->ee_origin != SO_EE_ORIGIN_ICMP)
                    continue;
                const auto* offender = reinterpret_cast<const sockaddr_in*>(SO_EE_OFFENDER(error));
                result->From = offender->sin_addr.s_addr;
                return ended(EProbe::Answered);
            }
            continue;
        }
        CIcmpMessage message;
        if (!message.Receive(m_socket.get(), m_raw) || !message.Header())
            continue;
        const icmphdr* answer = message.Header();
        const unsigned char* reply = message.Bytes;
        const ssize_t got = message.Got;
        if (answer->type == ICMP_ECHOREPLY) {
            if (ntohs(answer->un.echo.sequence) != sequence ||
                (m_raw && ntohs(answer->un.echo.id) != m_ident))
                continue;
            result->From = message.From.sin_addr.s_addr;
            result->Reached = true;
            return ended(EProbe::Answered);
        }
        if (m_raw && (answer->type == ICMP_TIME_EXCEEDED || answer->type == ICMP_DEST_UNREACH)) {
            // The router quotes the start of our echo: match it by its id.
            const std::size_t inner = message.Offset + sizeof(icmphdr);
            if (got < static_cast<ssize_t>(inner + sizeof(iphdr)))
                continue;
            const std::size_t quoted = inner + static_cast<std::size_t>(reply[inner] & 0x0F) * 4;
            if (got < static_cast<ssize_t>(quoted + sizeof(icmphdr)))
                continue;
            const auto* echo = reinterpret_cast<const icmphdr*>(reply + quoted);
            if (echo->type != ICMP_ECHO || ntohs(echo->un.echo.id) != m_ident ||
                ntohs(echo->un.echo.sequence) != sequence)
                continue;
            result->From = message.From.sin_addr.s_addr;
            return ended(EProbe::Answered);
        }
    }
}

} // namespace bv
