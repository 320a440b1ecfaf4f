/*
 * Runs SOCKS 4 and SOCKS 5 CONNECT and BIND handshakes over TCP sockets, and connects IPv4 sockets
 * within a deadline. SetProxy (and SetWait) must come before Connect, ConnectProxy or BindProxy.
 * Those reach the proxy through ConnectToProxy, run Negotiate for SOCKS 5, then send the request
 * and read the reply. WaitForPeer follows BindProxy, or Listen when there is no proxy. Every byte
 * passes through SendAll or RecvExact, which wait through WaitBefore and WaitForSocket, using the
 * caller's SocketWait or else a plain poll. Failures store a code through Fail, and
 * GetSocksErrorText turns that code into text.
 */
#include "engine/SocksClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/Ports.h"

namespace bv {
namespace {

// A proxy that stops answering does not hold the session's thread for ever.
constexpr int kProxyWaitMs = 20000;
// Version bytes and command codes of the SOCKS wire format; a SOCKS 4 reply byte of 90 means the
// request was granted.
constexpr std::uint8_t kV4 = 4;
constexpr std::uint8_t kV5 = 5;
constexpr std::uint8_t kCmdConnect = 1;
constexpr std::uint8_t kCmdBind = 2;
constexpr std::uint8_t kV4Granted = 90;
// SOCKS 5 method codes; a chosen method of 0xFF means the proxy accepted none of those offered.
constexpr std::uint8_t kMethodNone = 0;
constexpr std::uint8_t kMethodUserPass = 2;
constexpr std::uint8_t kMethodRefused = 0xFF;
constexpr std::uint8_t kUserPassVersion = 1;
// SOCKS 5 address types, the ATYP byte of requests and replies.
constexpr std::uint8_t kAddrIPv4 = 1;
constexpr std::uint8_t kAddrName = 3;
constexpr std::uint8_t kAddrIPv6 = 4;
constexpr std::size_t kMaxLoginPart = 255;

// Clients waiting on a socket of this class while it listens.
constexpr int kListenBacklog = 5;

// A dotted address as it stands, else the first IPv4 address of a name lookup.
bool LookUpIPv4(const std::string& host, std::uint32_t* address) {
    // inet_pton returns 1 only for a valid dotted quad, and the result stays in network order as
    // s_addr.
    in_addr dotted{};
    if (::inet_pton(AF_INET, host.c_str(), &dotted) == 1) {
        *address = dotted.s_addr;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // An empty host is refused before any lookup; when the lookup gives several results, only the
    // first is used.
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return true;
}

// Clamps to 0 once the deadline has passed, and WaitBefore treats 0 as a failure; for example,
// 1500 ms left gives 1500.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

const char* GetSocksErrorText(int code) {
    switch (code) {
    case SOCKS_ERR_CONNECT:
        return "SOCKS::connect fail proxy server";
    case SOCKS_ERR_REQUEST:
        return "SOCKS::request fail proxy server";
    case SOCKS_ERR_NEED_AUTH:
        return "SOCKS::not accepted need Authentication code";
    case SOCKS_ERR_UNKNOWN_AUTH:
        return "SOCKS::unknown Authentication type";
    case SOCKS_ERR_LOGIN:
        return "SOCKS::login fail to proxy server";
    case SOCKS_ERR_NO_LOGIN:
        return "SOCKS::no login";
    default:
        return "SOCKS::unknown error";
    }
}

// Maps poll to kSocketReady, kSocketTimedOut or kSocketGivenUp; after EINTR the poll restarts with
// the full timeoutMs, and any other poll error reads as given up.
int WaitForSocket(const SocketWait& wait, int fd, short events, int timeoutMs) {
    if (wait)
        return wait(fd, events, timeoutMs);
    for (;;) {
        pollfd one{fd, events, 0};
        const int ready = ::poll(&one, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0 ? kSocketReady : ready == 0 ? kSocketTimedOut : kSocketGivenUp;
    }
}

bool ConnectSocketWithDeadline(int fd, std::uint32_t address, std::uint16_t port, int timeoutMs,
                               const SocketWait& wait) {
    // Non-blocking so connect returns EINPROGRESS instead of blocking, letting the wait apply the
    // deadline.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = address;
    // The port is stored as given, so callers pass it in network order.
    peer.sin_port = port;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        if (errno != EINPROGRESS)
            return false;
        if (WaitForSocket(wait, fd, POLLOUT, timeoutMs) != kSocketReady) {
            // A timeout and a caller who gave up both surface as ETIMEDOUT.
            errno = ETIMEDOUT;
            return false;
        }
        int error = 0;
        socklen_t length = sizeof error;
        // Once the socket is writable, SO_ERROR holds the connect outcome; a nonzero value, such
        // as ECONNREFUSED, is copied into errno.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            errno = error != 0 ? error : errno;
            return false;
        }
    }
    // The data connections are used with blocking sends bounded by poll.
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return true;
}

UniqueFd ConnectWithDeadline(std::uint32_t address, std::uint16_t port, int timeoutMs,
                             const SocketWait& wait) {
    // Returns an invalid handle when socket creation or the connect fails.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid() || !ConnectSocketWithDeadline(fd.get(), address, port, timeoutMs, wait))
        return {};
    return fd;
}

void CSocksSocket::SetProxy(int mode, const std::string& host, int port,
                            const std::string& userName, const std::string& password,
                            bool useAuth) {
    // The mode is stored even for SOCKS_NONE, and the other fields then keep their earlier values.
    m_nMode = mode;
    if (mode == SOCKS_NONE)
        return;
    m_strHost = host;
    m_nPort = port;
    m_strUserName = userName;
    m_strPassword = password;
    m_bUseAuth = useAuth;
}

bool CSocksSocket::WaitBefore(short events, std::chrono::steady_clock::time_point deadline) {
    // A passed deadline ends the exchange even while the proxy keeps
    // sending; the wait itself reads the session's stop.
    const int left = RemainingMs(deadline);
    // With no time left this fails at once without waiting.
    return left > 0 && WaitForSocket(m_wait, m_socket.get(), events, left) == kSocketReady;
}

bool CSocksSocket::SendAll(const std::uint8_t* data, std::size_t length) {
    // One 20-second deadline covers the whole buffer, not each partial send.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kProxyWaitMs);
    std::size_t sent = 0;
    while (sent < length) {
        if (!WaitBefore(POLLOUT, deadline))
            return false;
        const ssize_t n =
            ::send(m_socket.get(), data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool CSocksSocket::RecvExact(std::uint8_t* data, std::size_t length) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kProxyWaitMs);
    std::size_t got = 0;
    while (got < length) {
        if (!WaitBefore(POLLIN, deadline))
            return false;
        // A return of 0 means the proxy closed the connection, which fails the read.
        const ssize_t n = ::recv(m_socket.get(), data + got, length - got, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool CSocksSocket::ConnectToProxy() {
    std::uint32_t address = 0;
    // A port outside 1..kMaxPort or a failed lookup is reported as SOCKS_ERR_CONNECT.
    if (m_nPort <= 0 || m_nPort > kMaxPort || !LookUpIPv4(m_strHost, &address))
        return Fail(SOCKS_ERR_CONNECT);
    m_socket = ConnectWithDeadline(address, htons(static_cast<std::uint16_t>(m_nPort)),
                                   kProxyWaitMs, m_wait);
    return m_socket.valid() ? true : Fail(SOCKS_ERR_CONNECT);
}

bool CSocksSocket::Negotiate() {
    // Version, method count, then methods; with authentication the greeting is {5, 2, 2, 0},
    // offering user name and password as well as no authentication.
    std::vector<std::uint8_t> greeting = {kV5, 1, kMethodNone};
    if (m_bUseAuth)
        greeting = {kV5, 2, kMethodUserPass, kMethodNone};
    std::uint8_t reply[2] = {};
    // The reply's version byte is not looked at: only the chosen method counts.
    if (!SendAll(greeting.data(), greeting.size()) || !RecvExact(reply, sizeof reply))
        return Fail(SOCKS_ERR_REQUEST);
    if (reply[1] == kMethodRefused)
        return Fail(SOCKS_ERR_NEED_AUTH);
    if (reply[1] == kMethodNone)
        return true;
    if (reply[1] != kMethodUserPass)
        return Fail(SOCKS_ERR_UNKNOWN_AUTH);
    // The proxy chose user name and password although they were not offered.
    if (!m_bUseAuth)
        return Fail(SOCKS_ERR_NO_LOGIN);
    // One length byte each: longer names cannot be said and are refused.
    if (m_strUserName.size() > kMaxLoginPart || m_strPassword.size() > kMaxLoginPart)
        return Fail(SOCKS_ERR_LOGIN);
    // Version 1, user name length, user name, password length, password; for example, user "ab"
    // and password "x" give {1, 2, 'a', 'b', 1, 'x'}.
    std::vector<std::uint8_t> login;
    login.push_back(kUserPassVersion);
    login.push_back(static_cast<std::uint8_t>(m_strUserName.size()));
    login.insert(login.end(), m_strUserName.begin(), m_strUserName.end());
    login.push_back(static_cast<std::uint8_t>(m_strPassword.size()));
    login.insert(login.end(), m_strPassword.begin(), m_strPassword.end());
    // Proxies answer with version 1 or 5 here; only the status counts.
    std::uint8_t status[2] = {};
    // A status byte of 0 means the login was accepted.
    if (!SendAll(login.data(), login.size()) || !RecvExact(status, sizeof status) || status[1] != 0)
        return Fail(SOCKS_ERR_LOGIN);
    return true;
}

bool CSocksSocket::ReadV5Reply(std::uint32_t* address, std::uint16_t* port) {
    // Only REP is judged; the version and the reserved byte are not.
    std::uint8_t head[4] = {};
    // The head is version, reply code, reserved byte and address type; a reply code of 0 means
    // success.
    if (!RecvExact(head, sizeof head) || head[1] != 0)
        return false;
    // The address is read by its type, so no part of a longer one is left to
    // be taken for data; a type that names no known form is no reply.
    std::size_t addressLength = 4;
    switch (head[3]) {
    case kAddrIPv4:
        break;
    case kAddrIPv6:
        addressLength = 16;
        break;
    // A name comes as one length byte followed by that many bytes.
    case kAddrName: {
        std::uint8_t length = 0;
        if (!RecvExact(&length, 1))
            return false;
        addressLength = length;
        break;
    }
    default:
        return false;
    }
    // Two extra bytes hold the port: an IPv4 reply reads 6 more bytes, and a name of length 11
    // reads 13.
    std::vector<std::uint8_t> rest(addressLength + 2);
    if (!RecvExact(rest.data(), rest.size()))
        return false;
    // A name is no address, whatever its length.
    std::uint32_t ipv4 = 0;
    if (head[3] == kAddrIPv4)
        std::memcpy(&ipv4, rest.data(), 4);
    if (address)
        *address = ipv4;
    if (port)
        std::memcpy(port, rest.data() + addressLength, 2);
    return true;
}

bool CSocksSocket::Connect(const std::string& host, int port) {
    std::uint32_t address = 0;
    // A bad destination sets only errno; no SOCKS error code is stored.
    if (port <= 0 || port > kMaxPort || !LookUpIPv4(host, &address)) {
        errno = EINVAL;
        return false;
    }
    return ConnectProxy(address, htons(static_cast<std::uint16_t>(port)));
}

bool CSocksSocket::ConnectProxy(std::uint32_t address, std::uint16_t port) {
    if (m_nMode == SOCKS_NONE) {
        m_socket = ConnectWithDeadline(address, port, kProxyWaitMs, m_wait);
        return m_socket.valid();
    }
    if (!ConnectToProxy())
        return false;
    // Ten bytes hold both the 9-byte SOCKS 4 request and the SOCKS 5 IPv4 request.
    std::uint8_t request[10] = {};
    if (m_nMode == SOCKS_V4) {
        request[0] = kV4;
        request[1] = kCmdConnect;
        // SOCKS 4 layout: version, command, port, address, then a NUL-ended user ID.
        std::memcpy(request + 2, &port, 2);
        std::memcpy(request + 4, &address, 4);
        request[8] = 0; // empty user ID
        std::uint8_t reply[8] = {};
        // A SOCKS 4 reply is always 8 bytes, and only the granted code at byte 1 succeeds.
        if (!SendAll(request, 9) || !RecvExact(reply, sizeof reply) || reply[1] != kV4Granted)
            return Fail(SOCKS_ERR_REQUEST);
        return true;
    }
    if (!Negotiate())
        return false;
    // SOCKS 5 layout: version, command, reserved, address type, 4 address bytes, 2 port bytes.
    request[0] = kV5;
    request[1] = kCmdConnect;
    request[2] = 0;
    request[3] = kAddrIPv4;
    std::memcpy(request + 4, &address, 4);
    std::memcpy(request + 8, &port, 2);
    if (!SendAll(request, sizeof request) || !ReadV5Reply(nullptr, nullptr))
        return Fail(SOCKS_ERR_REQUEST);
    return true;
}

bool CSocksSocket::BindProxy(std::uint32_t expected, std::uint32_t* boundAddress,
                             std::uint16_t* boundPort) {
    if (boundPort)
        *boundPort = 0;
    // Without a proxy this fails with SOCKS_ERR_CONNECT; a ConnectToProxy failure has already
    // stored its own code.
    if (m_nMode == SOCKS_NONE || !ConnectToProxy())
        return m_nMode == SOCKS_NONE ? Fail(SOCKS_ERR_CONNECT) : false;
    std::uint8_t request[10] = {};
    if (m_nMode == SOCKS_V4) {
        request[0] = kV4;
        request[1] = kCmdBind;
        // The port field stays zero; only the expected peer address is sent, and the user ID is
        // the zeroed byte 8.
        std::memcpy(request + 4, &expected, 4);
        std::uint8_t reply[8] = {};
        if (!SendAll(request, 9) || !RecvExact(reply, sizeof reply) || reply[1] != kV4Granted)
            return Fail(SOCKS_ERR_REQUEST);
        if (boundAddress)
            std::memcpy(boundAddress, reply + 4, 4);
        if (boundPort)
            std::memcpy(boundPort, reply + 2, 2);
        return true;
    }
    if (!Negotiate())
        return false;
    request[0] = kV5;
    request[1] = kCmdBind;
    request[3] = kAddrIPv4;
    std::memcpy(request + 4, &expected, 4);
    if (!SendAll(request, sizeof request) || !ReadV5Reply(boundAddress, boundPort))
        return Fail(SOCKS_ERR_REQUEST);
    return true;
}

bool CSocksSocket::WaitForPeer() {
    // Reset first, so any failure leaves PeerAddress at 0.
    m_peer = 0;
    if (m_nMode == SOCKS_V4) {
        // Only "granted" lets the client in.
        std::uint8_t reply[8] = {};
        if (!RecvExact(reply, sizeof reply) || reply[1] != kV4Granted)
            return false;
        // The second SOCKS 4 reply names the address of the client that connected.
        std::memcpy(&m_peer, reply + 4, 4);
        return true;
    }
    if (m_nMode == SOCKS_V5)
        return ReadV5Reply(&m_peer, nullptr);
    // Without a proxy, the accepted connection replaces the listening handle in m_socket.
    UniqueFd peer = Accept();
    if (!peer.valid())
        return false;
    sockaddr_in from{};
    socklen_t length = sizeof from;
    // A peer that is not IPv4 leaves m_peer at 0, but the call still succeeds.
    if (::getpeername(peer.get(), reinterpret_cast<sockaddr*>(&from), &length) == 0 &&
        from.sin_family == AF_INET)
        m_peer = from.sin_addr.s_addr;
    m_socket = std::move(peer);
    return true;
}

bool CSocksSocket::Listen() {
    return ::listen(m_socket.get(), kListenBacklog) == 0;
}

UniqueFd CSocksSocket::Accept() {
    // Waits up to 20 seconds for an incoming connection and returns an invalid handle on timeout
    // or when the caller gives up.
    if (WaitForSocket(m_wait, m_socket.get(), POLLIN, kProxyWaitMs) != kSocketReady)
        return {};
    return UniqueFd(::accept4(m_socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
}

} // namespace bv
