#pragma once
// The data connection of a session: prepared by PASV (the server listens,
// directly or through a SOCKS BIND) or by PORT (the server will connect,
// directly or through a SOCKS CONNECT), then connected when a transfer or
// listing starts, and closed when it ends.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/UniqueFd.h"

namespace bv {

class CServerConfig;

// A passive connection is awaited, and an active one made, for this long.
inline constexpr int kDataConnectWaitMs = 20000;

class CDataChannel {
public:
    bool Passive = false;
    bool ViaSocks = false; // the passive socket is a proxy connection awaiting its client
    std::string PortIP;    // dotted address of the last accepted PORT; empty = none
    int PortPort = -1;

    // The listening socket after PASV, the proxy connection after a SOCKS
    // PASV, the connected data socket once a transfer or listing has begun.
    // The session's thread owns it; only ShutDown comes from other threads.
    int Fd() const { return m_socket.get(); }
    bool IsOpen() const { return m_socket.valid(); }
    void Set(UniqueFd socket);
    UniqueFd Take();
    void ClearPort() {
        PortIP.clear();
        PortPort = -1;
    }
    // Ends the connection gracefully: what was sent still reaches the client
    // after the close, so a file answered as complete arrives whole.
    void Close();
    // Ends it at once, dropping whatever is still queued (a failed transfer).
    void Abort();
    // From any thread: the peer sees the connection end at once, and a
    // listening socket takes no one more. The descriptor stays open, since
    // the session's thread may be waiting on it, until that thread closes it.
    // The handle, or -1 when there is none or it was shut down already.
    int ShutDown();
    // ShutDown has ended the connection that is still open.
    bool IsShutDown() const;

private:
    void Reset();

    mutable std::mutex m_lock; // guards the handle's change against ShutDown
    UniqueFd m_socket;
    bool m_bShutDown = false;
};

// The proxy settings the data connections use, worked out from the server settings.
struct CSocksUse {
    bool InUse = false;
    int Mode = 0; // SOCKS_V4 or SOCKS_V5
    bool Auth = false;
    static CSocksUse From(const CServerConfig& server);
};

// "a.b.c.d" with four decimal numbers 0 to 255 (no octal, no names), in
// network order.
std::optional<std::uint32_t> ParseDottedIPv4(const std::string& text);
std::string FormatIPv4(std::uint32_t networkOrder);
// Whether `address` (network order) names one host: not 0.0.0.0/8, not a
// multicast address (224.0.0.0/4), not the broadcast address.
bool IsSingleHostIP(std::uint32_t address);
// Whether a connect to `address` (network order) and `port` may reach the
// server's own listening socket on `listeningPort`: on 0.0.0.0/8, on any
// loopback address or on one of `serverAddresses` (the host's, the bound
// one, the one the client reached).
bool IsServerEndpoint(std::uint32_t address, int port, int listeningPort,
                      const std::vector<std::string>& serverAddresses);
// 10.x, 172.16-31.x and 192.168.x (127.0.0.1 is not private).
bool IsPrivateIP(const std::string& text);

} // namespace bv
