// PASV, PORT and the two ways a prepared data connection becomes a connected
// one, with or without a SOCKS proxy.
#include "engine/DataChannel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>

#include "engine/EngineSink.h"
#include "engine/FtpEngine.h"
#include "engine/OnLineClient.h"
#include "engine/SocksClient.h"
#include "engine/TextFormat.h"
#include "platform/LocalAddresses.h"
#include "platform/Ports.h"
#include "platform/TextCompare.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "store/Snapshot.h"

namespace bv {
namespace {

constexpr const char* kSocksPrefix = "SOCKS::";

constexpr int FTP_PASSIVE = 227;
constexpr int kPortPieces = 6;
constexpr int kReservedPorts = 1024;

// The name of the socket call a failure report gives.
constexpr const char* kCallSetSockOpt = "setsockopt";

constexpr int kPassiveBacklog = 1;

void ReportSocketCall(COnLineClient& client, const char* call, int error) {
    client.Engine().ReportOSCallError(ECODE_SOCKET, error, call);
}

// Switches one socket option on; a refusal is reported, and the connection
// goes on without it.
void SetDataOption(COnLineClient& client, int fd, int level, int option) {
    const int on = 1;
    if (::setsockopt(fd, level, option, &on, sizeof on) != 0)
        ReportSocketCall(client, kCallSetSockOpt, errno);
}

void SetDataOptions(COnLineClient& client, int fd, int second) {
    SetDataOption(client, fd, IPPROTO_TCP, TCP_NODELAY);
    SetDataOption(client, fd, SOL_SOCKET, second);
}

// Where the next search of the passive port range starts: after the port the
// last search took, for every session of the process. Each search claims its
// own start, so sessions searching at once do not all race for one port.
class CPassivePortCursor {
public:
    // The offset into [first, end) of the first port to try.
    int StartOffset(int first, int end) {
        const int next = m_nNext.fetch_add(1);
        if (next >= first && next < end)
            return next - first;
        m_nNext.store(first + 1);
        return 0;
    }
    // A search that had to skip ports moves the cursor past the one it took.
    void Took(int port) {
        int next = m_nNext.load();
        while (next <= port && !m_nNext.compare_exchange_weak(next, port + 1)) {
        }
    }

private:
    std::atomic<int> m_nNext{0};
};
CPassivePortCursor g_passivePorts;

// Every wait of a data connection also ends when the session does.
SocketWait SessionWait(COnLineClient& client) {
    return [&client](int fd, short events, int timeoutMs) {
        switch (client.Thread().WaitSocket(fd, events, timeoutMs)) {
        case COnLineClientThread::WaitResult::Ready:
            return kSocketReady;
        case COnLineClientThread::WaitResult::TimedOut:
            return kSocketTimedOut;
        default:
            return kSocketGivenUp;
        }
    };
}

// A run of decimal digits, as a number; nothing for anything else.
std::optional<long> ParseDecimal(const std::string& text) {
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// A leading decimal number of a trimmed piece; 0 when there is none.
long LeadingNumber(const std::string& piece) {
    const std::string text = TrimBlanks(piece);
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || value > 100000)
            break;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The bytes of the announced address; missing or unreadable pieces are 0.
void AddressBytes(const std::string& text, int bytes[4]) {
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        bytes[i] = 0;
        if (start > text.size())
            continue;
        const auto end = text.find('.', start);
        bytes[i] = static_cast<int>(
            LeadingNumber(
                text.substr(start, end == std::string::npos ? std::string::npos : end - start)) &
            0xFF);
        start = end == std::string::npos ? text.size() + 1 : end + 1;
    }
}

} // namespace

void CDataChannel::Set(UniqueFd socket) {
    std::lock_guard lock(m_lock);
    m_socket = std::move(socket);
    m_bShutDown = false;
}

UniqueFd CDataChannel::Take() {
    std::lock_guard lock(m_lock);
    m_bShutDown = false;
    return std::move(m_socket);
}

void CDataChannel::Reset() {
    std::lock_guard lock(m_lock);
    m_socket.reset();
    m_bShutDown = false;
    ViaSocks = false;
}

void CDataChannel::Close() {
    if (!m_socket.valid())
        return;
    ::shutdown(m_socket.get(), SHUT_WR);
    // Unread input would turn the close into a reset that drops queued data.
    char unread[512];
    while (::recv(m_socket.get(), unread, sizeof unread, MSG_DONTWAIT) > 0) {
    }
    Reset();
}

void CDataChannel::Abort() {
    if (!m_socket.valid())
        return;
    linger now{1, 0};
    ::setsockopt(m_socket.get(), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    Reset();
}

int CDataChannel::ShutDown() {
    std::lock_guard lock(m_lock);
    if (!m_socket.valid() || m_bShutDown)
        return -1;
    m_bShutDown = true;
    int listening = 0;
    socklen_t length = sizeof listening;
    ::getsockopt(m_socket.get(), SOL_SOCKET, SO_ACCEPTCONN, &listening, &length);
    // Towards the peer only: a shut reading side would look, to an upload
    // loop, like the client's own end of the file.
    ::shutdown(m_socket.get(), listening ? SHUT_RDWR : SHUT_WR);
    return m_socket.get();
}

bool CDataChannel::IsShutDown() const {
    std::lock_guard lock(m_lock);
    return m_bShutDown;
}

CSocksUse CSocksUse::From(const CServerConfig& server) {
    CSocksUse use;
    use.InUse = server.IsServerFlag(SF_SOCKS) && !server.SOCKS.ProxyIP.empty() &&
                server.SOCKS.ProxyPort > 0;
    use.Mode = server.IsServerFlag(SF_SOCKS5) ? SOCKS_V5 : SOCKS_V4;
    use.Auth = server.IsServerFlag(SF_SOCKS_AUTH) && server.IsServerFlag(SF_SOCKS5) &&
               !server.SOCKS.UserName.empty() && !server.SOCKS.UserPasswd.empty();
    return use;
}

std::optional<std::uint32_t> ParseDottedIPv4(const std::string& text) {
    std::uint32_t hostOrder = 0;
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const auto end = text.find('.', start);
        if ((i < 3) != (end != std::string::npos))
            return std::nullopt;
        const auto value = ParseDecimal(
            text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!value || *value > 255)
            return std::nullopt;
        hostOrder = (hostOrder << 8) | static_cast<std::uint32_t>(*value);
        start = end + 1;
    }
    return htonl(hostOrder);
}

namespace {

// 0.0.0.0/8, "this network": a connect there reaches this host itself.
bool IsThisNetworkIP(std::uint32_t address) {
    return (ntohl(address) >> 24) == 0;
}

} // namespace

bool IsSingleHostIP(std::uint32_t address) {
    const std::uint32_t host = ntohl(address);
    const bool multicast = (host >> 28) == 0xE;
    return !IsThisNetworkIP(address) && !multicast && host != INADDR_BROADCAST;
}

bool IsServerEndpoint(std::uint32_t address, int port, int listeningPort,
                      const std::vector<std::string>& serverAddresses) {
    if (port != listeningPort)
        return false;
    // A connect to 0.0.0.0/8 or to any loopback address reaches this host,
    // and the listener answers there whenever it listens on every address;
    // where it is bound to one, refusing the others costs a client nothing.
    if (IsThisNetworkIP(address) || IsLoopbackIP(FormatIPv4(address)))
        return true;
    return std::any_of(
        serverAddresses.begin(), serverAddresses.end(),
        [address](const std::string& own) { return ParseDottedIPv4(own) == address; });
}

std::string FormatIPv4(std::uint32_t networkOrder) {
    const std::uint32_t host = ntohl(networkOrder);
    return std::to_string(host >> 24) + "." + std::to_string((host >> 16) & 0xFF) + "." +
           std::to_string((host >> 8) & 0xFF) + "." + std::to_string(host & 0xFF);
}

bool IsPrivateIP(const std::string& text) {
    const auto dot = text.find('.');
    const long first = LeadingNumber(text.substr(0, dot));
    long second = 0;
    if (dot != std::string::npos) {
        const auto next = text.find('.', dot + 1);
        second = LeadingNumber(
            text.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1));
    }
    return first == 10 || (first == 172 && second >= 16 && second <= 31) ||
           (first == 192 && second == 168);
}

bool CDataCommands::IsLocalIP(const std::string& text) const {
    for (const auto& address : m_session.Engine().LocalIPs())
        if (address != kLoopbackIP && EqualsNoCase(address, text))
            return true;
    return false;
}

std::string CDataCommands::GetPublicLocalIP() const {
    const auto addresses = m_session.Engine().LocalIPs();
    for (const auto& address : addresses)
        if (address != kLoopbackIP && !COnLineClient::IsPrivateIP(address))
            return address;
    return addresses.empty() ? std::string() : addresses.back();
}

void CDataCommands::LogDataLine(const std::string& text) {
    LogSessionLine(m_session.SessionLogFlags(), LOG_SERVER, text);
}

void CDataCommands::LogSocksError(int code) {
    LogSessionLine(LIF_SERVER | LIF_RAWTEXT | LIF_ERROR, LOG_SERVER, GetSocksErrorText(code));
}

bool CDataCommands::CloseDataSocket(bool abort) {
    if (!m_data.IsOpen())
        return false;
    const long handle = m_data.Fd();
    // A connection the session's close has ended was logged then.
    const bool logged = m_data.IsShutDown();
    if (!logged)
        LogDataLine(FormatText(res::LoadString(ids::kSetSockOptCall).c_str(), handle));
    if (abort)
        m_data.Abort();
    else
        m_data.Close();
    if (!logged)
        LogDataLine(FormatText(res::LoadString(ids::kShutdown).c_str(), handle));
    return true;
}

void CDataCommands::ShutDataSocket() {
    const long handle = m_data.ShutDown();
    if (handle < 0)
        return;
    LogDataLine(FormatText(res::LoadString(ids::kSetSockOptCall).c_str(), handle));
    LogDataLine(FormatText(res::LoadString(ids::kShutdown).c_str(), handle));
}

void CDataCommands::OnPASV(const std::string&) {
    if (m_session.Transfers().IsBusy())
        m_session.Transfers().CancelTransfer();
    const CServerConfig& server = Settings().Server;
    if (!server.IsServerFlag(SF_PASSIVE)) {
        Reply(FTP_CANT_OPEN_DATA, ids::kPasvOff);
        PostSecureEvent(SEID_SERVER_PASSIVE);
        return;
    }
    CloseDataSocket();
    const CSocksUse socks = CSocksUse::From(server);
    if (socks.InUse) {
        PassiveThroughSocks(socks);
        return;
    }
    UniqueFd listener;
    // The client learns that no passive connection could be opened, and
    // nothing more is reported: a passive range with every port taken is an
    // ordinary state that a few sessions cause, no failed system call.
    auto fail = [this, &listener] {
        listener.reset();
        CloseDataSocket();
        Reply(FTP_CANT_OPEN_DATA, ids::kPasvFailed);
    };
    auto openListener = [this, &listener] {
        listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!listener.valid())
            return false;
        LogDataLine(FormatText(res::LoadString(ids::kSocketCall).c_str(),
                               static_cast<long>(listener.get())));
        SetDataOption(m_session, listener.get(), IPPROTO_TCP, TCP_NODELAY);
        SetDataOption(m_session, listener.get(), SOL_SOCKET, SO_KEEPALIVE);
        // Ports of recent data connections sit in TIME_WAIT; they are free to
        // listen on again at once.
        SetDataOption(m_session, listener.get(), SOL_SOCKET, SO_REUSEADDR);
        return true;
    };
    if (!openListener()) {
        fail();
        return;
    }

    const std::string& rangeIP = server.PasvPortRange.IP;
    const bool announceConfigured = !rangeIP.empty() && !m_session.IsLocalIP(rangeIP);
    std::string bindIP;
    if (rangeIP.empty()) {
        const std::string bound = Engine().BoundHomeIP();
        bindIP = bound.empty() ? Status().LocalIP() : bound;
    } else if (!announceConfigured) {
        bindIP = rangeIP;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!bindIP.empty()) {
        const auto parsed = ParseDottedIPv4(bindIP);
        if (!parsed) {
            fail();
            return;
        }
        address.sin_addr.s_addr = *parsed;
    }
    // Binds and listens on one port; the errno of the failing call otherwise.
    bool bound = false; // the last try's bind succeeded, whatever its listen did
    auto tryPort = [&](int port) {
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        bound = false;
        if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return errno;
        bound = true;
        LogDataLine(
            FormatText(res::LoadString(ids::kBindCall).c_str(), static_cast<long>(listener.get())));
        if (::listen(listener.get(), kPassiveBacklog) != 0)
            return errno;
        return 0;
    };
    int error = 0;
    if (server.IsServerFlag(SF_PASV_PORT_RANGE)) {
        const int first = std::max(server.PasvPortRange.Start, 1);
        const int end = std::min(server.PasvPortRange.End, kMaxPort + 1);
        error = EADDRNOTAVAIL;
        if (end > first) {
            // Every port of the range once, starting after the one the last
            // search took, so recently used ports come last.
            const int count = end - first;
            const int offset = g_passivePorts.StartOffset(first, end);
            for (int i = 0; i < count; ++i) {
                const int port = first + (offset + i) % count;
                error = tryPort(port);
                if (error == 0) {
                    g_passivePorts.Took(port);
                    break;
                }
                // Another session took the port between its bind and listen,
                // or it is a system port: go on with the next one. Anything
                // else is not the port's fault.
                if (error != EADDRINUSE && error != EACCES)
                    break;
                // A socket that is bound cannot take another port.
                if (bound && !openListener()) {
                    fail();
                    return;
                }
            }
        }
    } else {
        error = tryPort(0);
    }
    if (error != 0) {
        fail();
        return;
    }
    LogDataLine(
        FormatText(res::LoadString(ids::kListenCall).c_str(), static_cast<long>(listener.get())));
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        fail();
        return;
    }
    LogDataLine(
        FormatText(res::LoadString(ids::kGetSockName).c_str(), static_cast<long>(listener.get())));

    int bytes[4];
    AddressBytes(announceConfigured ? rangeIP : FormatIPv4(local.sin_addr.s_addr), bytes);
    const int port = ntohs(local.sin_port);
    m_data.Set(std::move(listener));
    ReplyText(FTP_PASSIVE, FormatText(res::LoadString(ids::kPassive).c_str(), bytes[0], bytes[1],
                                      bytes[2], bytes[3], port >> 8, port & 0xFF));
    m_data.Passive = true;
}

void CDataCommands::PassiveThroughSocks(const CSocksUse& socks) {
    const CServerConfig& server = Settings().Server;
    CSocksSocket proxy;
    proxy.SetProxy(socks.Mode, server.SOCKS.ProxyIP, server.SOCKS.ProxyPort, server.SOCKS.UserName,
                   server.SOCKS.UserPasswd, socks.Auth);
    proxy.SetWait(SessionWait(m_session));
    const bool external =
        server.IsServerFlag(SF_PASV_EXTERNAL_IP) && !server.SOCKS.ExternalIP.empty();
    std::uint32_t expected = 0;
    if (external)
        expected = ParseDottedIPv4(server.SOCKS.ExternalIP).value_or(0);
    std::uint32_t boundAddress = 0;
    std::uint16_t boundPort = 0;
    if (!proxy.BindProxy(expected, &boundAddress, &boundPort)) {
        LogSocksError(proxy.GetLastSocksError());
        Reply(FTP_CANT_OPEN_DATA, ids::kPasvFailed);
        return;
    }
    std::string announced;
    const std::string bound = Engine().BoundHomeIP();
    if (external)
        announced = server.SOCKS.ExternalIP;
    else if (boundAddress != 0)
        announced = FormatIPv4(boundAddress);
    else if (!COnLineClient::IsPrivateIP(server.SOCKS.ProxyIP))
        announced = server.SOCKS.ProxyIP;
    else if (!bound.empty() && !COnLineClient::IsPrivateIP(bound))
        announced = bound;
    else
        announced = m_session.GetPublicLocalIP();
    int bytes[4];
    AddressBytes(announced, bytes);
    const int port = ntohs(boundPort);
    // A proxy that names the server's own control port would send the
    // client, and whatever it uploads, to the server itself.
    std::uint32_t announcedAddress = 0;
    for (const int byte : bytes)
        announcedAddress = announcedAddress << 8 | static_cast<std::uint32_t>(byte);
    announcedAddress = htonl(announcedAddress);
    if (IsOwnEndpoint(announcedAddress, port)) {
        LogSocksError(SOCKS_ERR_REQUEST);
        Reply(FTP_CANT_OPEN_DATA, ids::kPasvFailed);
        return;
    }
    m_data.Set(proxy.TakeHandle());
    if (!m_data.IsOpen()) {
        Reply(FTP_CANT_OPEN_DATA, ids::kPasvFailed);
        return;
    }
    m_data.ViaSocks = true;
    const long handle = m_data.Fd();
    LogDataLine(kSocksPrefix + FormatText(res::LoadString(ids::kListenCall).c_str(), handle));
    LogDataLine(kSocksPrefix + FormatText(res::LoadString(ids::kGetSockName).c_str(), handle));

    ReplyText(FTP_PASSIVE, FormatText(res::LoadString(ids::kPassive).c_str(), bytes[0], bytes[1],
                                      bytes[2], bytes[3], port >> 8, port & 0xFF));
    m_data.Passive = true;
}

void CDataCommands::OnPORT(const std::string& argument) {
    if (m_session.Transfers().IsBusy())
        m_session.Transfers().CancelTransfer();
    m_data.Passive = false;
    if (argument.empty()) {
        Reply(FTP_BAD_ARGUMENT, ids::kBadArgument);
        return;
    }
    CloseDataSocket();
    std::vector<std::string> pieces;
    COnLineClient::SplitString(argument, ",", &pieces);
    if (pieces.size() < kPortPieces) {
        Reply(FTP_BAD_ARGUMENT, ids::kParseError);
        return;
    }
    // The address as the client wrote it, read as four decimal numbers,
    // never as a name.
    const std::string given = pieces[0] + "." + pieces[1] + "." + pieces[2] + "." + pieces[3];
    const auto address = ParseDottedIPv4(given);
    const auto high = ParseDecimal(pieces[4]);
    const auto low = ParseDecimal(pieces[5]);
    if (!high || !low) {
        Reply(FTP_BAD_ARGUMENT, ids::kParseError);
        return;
    }
    const std::string text = address ? FormatIPv4(*address) : given;
    if (m_bNoPrivatePortIP && COnLineClient::IsPrivateIP(text)) {
        m_data.ClearPort();
        Reply(FTP_CANT_OPEN_DATA, ids::kPrivateIP);
        return;
    }
    const long port = *high * 256 + *low;
    if (port < 1 || port > kMaxPort) {
        Reply(FTP_BAD_ARGUMENT, ids::kParseError);
        return;
    }
    // Anything but four numbers is never the client's own address, nor one
    // that can be connected to.
    if (!address) {
        if (Settings().Server.IsServerFlag(SF_FXP)) {
            Reply(FTP_BAD_ARGUMENT, ids::kParseError);
        } else {
            Reply(FTP_CANT_OPEN_DATA, ids::kNotAvailable);
            PostSecureEvent(SEID_SERVER_FXP);
        }
        return;
    }
    // Only one host can be sent data: 0.0.0.0 reaches this host itself, and
    // a broadcast or multicast address is no peer at all.
    if (!IsSingleHostIP(*address)) {
        Reply(FTP_CANT_OPEN_DATA, ids::kNotAvailable);
        PostSecureEvent(SEID_SERVER_FXP);
        return;
    }
    // The client's own address is the one it connected from, as written:
    // the same numbers written otherwise are another address.
    const bool foreign = given != Status().IP();
    if (foreign && !Settings().Server.IsServerFlag(SF_FXP)) {
        Reply(FTP_CANT_OPEN_DATA, ids::kNotAvailable);
        PostSecureEvent(SEID_SERVER_FXP);
        return;
    }
    // The server's own control port, whether the client names a third party
    // or itself (a client on the server's host): a file sent there would run
    // as a session of the server's own address, past every rule on the
    // client's.
    if (IsOwnEndpoint(*address, static_cast<int>(port))) {
        Reply(FTP_CANT_OPEN_DATA, ids::kNotAvailable);
        PostSecureEvent(SEID_SERVER_FXP);
        m_session.Close();
        return;
    }
    // Nobody, the client or a third party, is sent data on a system port: a
    // client on a shared host could otherwise make the server send into a
    // service there.
    if (port < kReservedPorts) {
        Reply(FTP_CANT_OPEN_DATA, ids::kNotAvailable);
        if (foreign)
            PostSecureEvent(SEID_SERVER_FXP);
        return;
    }
    m_data.PortIP = text;
    m_data.PortPort = static_cast<int>(port);
    Reply(FTP_OK, ids::kPortOK);
}

bool CDataCommands::IsOwnEndpoint(std::uint32_t address, int port) {
    std::vector<std::string> serverAddresses = Engine().LocalIPs();
    serverAddresses.push_back(Engine().BoundHomeIP());
    serverAddresses.push_back(Status().LocalIP());
    // The port the listener really holds (the configured one may be 0).
    const int listening = Engine().Listener().ListeningPort();
    return IsServerEndpoint(address, port, listening > 0 ? listening : Engine().BoundPort(),
                            serverAddresses);
}

bool CDataCommands::AcceptDataPasv() {
    m_data.Passive = false;
    // A refused command or a failed PASV already closed the listener: there is
    // nothing to wait for.
    if (!m_data.IsOpen()) {
        m_data.ViaSocks = false;
        return false;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kDataConnectWaitMs);
    auto remaining = [&deadline] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    };
    // The wait also ends when the session is told to stop or its client goes.
    auto waitReadable = [&] {
        return m_session.Thread().WaitSocket(m_data.Fd(), POLLIN, remaining()) ==
               COnLineClientThread::WaitResult::Ready;
    };
    // Only the client itself may take its data, unless third parties are allowed.
    const bool anyPeer = Settings().Server.IsServerFlag(SF_FXP) != 0;
    const auto client = ParseDottedIPv4(Status().IP());
    auto mayConnect = [&](std::uint32_t peer) { return anyPeer || (client && peer == *client); };
    if (m_data.ViaSocks) {
        const CSocksUse socks = CSocksUse::From(Settings().Server);
        m_data.ViaSocks = false;
        if (!waitReadable()) {
            CloseDataSocket();
            return false;
        }
        const CServerConfig& server = Settings().Server;
        CSocksSocket proxy(m_data.Take());
        proxy.SetProxy(socks.Mode, server.SOCKS.ProxyIP, server.SOCKS.ProxyPort,
                       server.SOCKS.UserName, server.SOCKS.UserPasswd, socks.Auth);
        proxy.SetWait(SessionWait(m_session));
        const bool ok = proxy.WaitForPeer();
        const int error = proxy.GetLastSocksError();
        m_data.Set(proxy.TakeHandle());
        if (!ok) {
            CloseDataSocket();
            LogSocksError(error);
            return false;
        }
        // The proxy lets in one peer only: another than the client ends the
        // wait as if nobody had come.
        if (!mayConnect(proxy.PeerAddress())) {
            CloseDataSocket();
            return false;
        }
        const long handle = m_data.Fd();
        LogDataLine(kSocksPrefix +
                    FormatText(res::LoadString(ids::kAccepted).c_str(), handle, handle));
        SetDataOptions(m_session, m_data.Fd(), SO_KEEPALIVE);
        return true;
    }
    for (;;) {
        if (!waitReadable()) {
            CloseDataSocket();
            return false;
        }
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        UniqueFd accepted(
            ::accept4(m_data.Fd(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
        if (!accepted.valid()) {
            CloseDataSocket();
            return false;
        }
        if (!mayConnect(peer.sin_addr.s_addr))
            continue;
        LogDataLine(FormatText(res::LoadString(ids::kAccepted).c_str(),
                               static_cast<long>(accepted.get()), static_cast<long>(m_data.Fd())));
        // The listener's options (no delay, keep-alive) come with the accepted socket.
        m_data.Set(std::move(accepted));
        return true;
    }
}

bool CDataCommands::ConnectDataPort() {
    CloseDataSocket();
    if (m_data.PortIP.empty()) {
        m_data.PortPort = -1;
        return false;
    }
    if (m_data.PortPort < 1 || m_data.PortPort > kMaxPort) {
        m_data.ClearPort();
        return false;
    }
    const std::string ip = m_data.PortIP;
    const int port = m_data.PortPort;
    // The prepared address serves exactly one attempt.
    m_data.ClearPort();
    const CSocksUse socks = CSocksUse::From(Settings().Server);
    if (socks.InUse) {
        const CServerConfig& server = Settings().Server;
        CSocksSocket proxy;
        proxy.SetProxy(socks.Mode, server.SOCKS.ProxyIP, server.SOCKS.ProxyPort,
                       server.SOCKS.UserName, server.SOCKS.UserPasswd, socks.Auth);
        proxy.SetWait(SessionWait(m_session));
        if (!proxy.Connect(ip, port)) {
            LogSocksError(proxy.GetLastSocksError());
            return false;
        }
        m_data.Set(proxy.TakeHandle());
        SetDataOptions(m_session, m_data.Fd(), SO_KEEPALIVE);
        LogDataLine(kSocksPrefix +
                    FormatText(res::LoadString(ids::kConnectCall).c_str(), ip.c_str()));
        return true;
    }
    const auto address = ParseDottedIPv4(ip);
    if (!address)
        return false;
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid())
        return false;
    // The socket line comes before the attempt, so a failed connect shows it too.
    LogDataLine(
        FormatText(res::LoadString(ids::kSocketCall).c_str(), static_cast<long>(socket.get())));
    if (!ConnectSocketWithDeadline(socket.get(), *address, htons(static_cast<std::uint16_t>(port)),
                                   kDataConnectWaitMs, SessionWait(m_session)))
        return false;
    SetDataOptions(m_session, socket.get(), SO_KEEPALIVE);
    m_data.Set(std::move(socket));
    LogDataLine(FormatText(res::LoadString(ids::kConnectCall).c_str(), ip.c_str()));
    return true;
}

bool CDataCommands::OpenDataConnection() {
    if (m_data.Passive) {
        if (m_session.AcceptDataPasv())
            return true;
        Reply(FTP_NOT_LOGGED_IN, ids::kDataUnavailable);
        return false;
    }
    if (m_session.ConnectDataPort())
        return true;
    Reply(FTP_CANT_OPEN_DATA, ids::kCannotConnect);
    return false;
}

void CDataCommands::RefuseWithDataClose(int code, unsigned textId) {
    // The refusal is the command's one reply: a client reads one final reply
    // per command, so a second one for the data connection would answer the
    // client's next command in its place.
    Reply(code, textId);
    m_session.CloseDataSocket();
}

} // namespace bv
