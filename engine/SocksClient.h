#pragma once
// The program's own SOCKS client for data connections: CONNECT for active
// mode, BIND for passive mode, SOCKS 4 and SOCKS 5 (with user name and
// password authentication). After a handshake the caller takes the handle and
// uses the proxy connection as the plain data connection.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/UniqueFd.h"

namespace bv {

// Proxy modes.
inline constexpr int SOCKS_NONE = 0;
inline constexpr int SOCKS_V4 = 1;
inline constexpr int SOCKS_V5 = 2;

// Error codes (GetLastSocksError).
inline constexpr int SOCKS_ERR_CONNECT = 1;
inline constexpr int SOCKS_ERR_REQUEST = 2;
inline constexpr int SOCKS_ERR_NEED_AUTH = 3;
inline constexpr int SOCKS_ERR_UNKNOWN_AUTH = 4;
inline constexpr int SOCKS_ERR_LOGIN = 5;
inline constexpr int SOCKS_ERR_NO_LOGIN = 6;

const char* GetSocksErrorText(int code);

// How a caller waits for a socket: up to `timeoutMs` for `events` on `fd`;
// 1 ready, 0 timed out, -1 given up (the caller has stopped waiting for good,
// say because its session is ending). Empty: a plain poll.
using SocketWait = std::function<int(int fd, short events, int timeoutMs)>;
inline constexpr int kSocketReady = 1;
inline constexpr int kSocketTimedOut = 0;
inline constexpr int kSocketGivenUp = -1;

class CSocksSocket {
public:
    CSocksSocket() = default;
    // Takes a connection to the proxy made by an earlier object (the second BIND reply).
    explicit CSocksSocket(UniqueFd connected) : m_socket(std::move(connected)) {}

    void SetProxy(int mode, const std::string& host, int port, const std::string& userName,
                  const std::string& password, bool useAuth);
    // Every wait of the handshake goes through `wait`.
    void SetWait(SocketWait wait) { m_wait = std::move(wait); }
    // CONNECT to the destination (a dotted address or a host name) through the proxy.
    bool Connect(const std::string& host, int port);
    // CONNECT to an IPv4 address and port, both in network order.
    bool ConnectProxy(std::uint32_t address, std::uint16_t port);
    // BIND: the proxy listens for `expected` (network order, 0 = any) and
    // says where; the port comes back in network order.
    bool BindProxy(std::uint32_t expected, std::uint32_t* boundAddress, std::uint16_t* boundPort);
    // Reads the second BIND reply: the client has connected to the proxy.
    // Without a proxy: takes the first connection to this listening socket.
    bool WaitForPeer();
    // The IPv4 address (network order) of the peer WaitForPeer let in, as the
    // proxy named it; 0 when it named none.
    std::uint32_t PeerAddress() const { return m_peer; }
    // Without a proxy: the socket handed in listens for one peer.
    bool Listen();
    // One connection to this listening socket, within the handshake's bound.
    UniqueFd Accept();

    int GetLastSocksError() const { return m_nLastError; }
    int Handle() const { return m_socket.get(); }
    UniqueFd TakeHandle() { return std::move(m_socket); }

private:
    bool ConnectToProxy();
    bool Negotiate(); // SOCKS 5 methods and authentication
    bool Fail(int code) {
        m_nLastError = code;
        return false;
    }
    // Before each send or receive: TRUE when the socket is ready for
    // `events` before `deadline` and the caller has not given up.
    bool WaitBefore(short events, std::chrono::steady_clock::time_point deadline);
    bool SendAll(const std::uint8_t* data, std::size_t length);
    bool RecvExact(std::uint8_t* data, std::size_t length);
    // A SOCKS 5 reply read by its address type; the IPv4 address and port
    // when it names one (else 0).
    bool ReadV5Reply(std::uint32_t* address, std::uint16_t* port);

    UniqueFd m_socket;
    int m_nLastError = 0;
    int m_nMode = SOCKS_NONE;
    std::string m_strHost;
    int m_nPort = 0;
    std::string m_strUserName;
    std::string m_strPassword;
    bool m_bUseAuth = false;
    SocketWait m_wait;
    std::uint32_t m_peer = 0;
};

// Connects a TCP socket to an IPv4 address within `timeoutMs`; invalid on failure.
UniqueFd ConnectWithDeadline(std::uint32_t address, std::uint16_t port, int timeoutMs,
                             const SocketWait& wait = {});
// The same for a socket the caller created; it is left blocking on success.
bool ConnectSocketWithDeadline(int fd, std::uint32_t address, std::uint16_t port, int timeoutMs,
                               const SocketWait& wait = {});
// One wait through `wait`, or a plain poll when it is empty.
int WaitForSocket(const SocketWait& wait, int fd, short events, int timeoutMs);

} // namespace bv
