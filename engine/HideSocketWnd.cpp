#include "engine/HideSocketWnd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <system_error>

#include "engine/FtpEngine.h"
#include "engine/OnLineClient.h"
#include "engine/TextFormat.h"
#include "platform/Text.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "store/Snapshot.h"

namespace bv {
namespace {

// Waiting connections the system keeps while the acceptor works: as many
// as it allows, so a burst of clients that connect at once is not dropped.
constexpr int kListenBacklog = SOMAXCONN;
// After an accept failure that would repeat at once (no descriptors left),
// the acceptor waits this long before it tries again.
constexpr int kAcceptRetryMs = 100;
// The listen thread looks at its stop flag at least this often.
constexpr long kListenPollSeconds = 1;
constexpr long kListenPollMicroseconds = 75000;
// How long StopListenThread looks for the loop's end: this many looks, this far apart.
constexpr int kLoopEndLooks = 10;
constexpr auto kLoopEndLookGap = std::chrono::milliseconds(10);

std::string Text(unsigned id) {
    return res::LoadString(id);
}

std::string AddressText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

} // namespace

CHideSocketWnd::CHideSocketWnd(CFtpEngine& engine)
    : m_engine(engine), m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CHideSocketWnd::~CHideSocketWnd() {
    StopListen();
}

int CHideSocketWnd::ListeningPort() const {
    const int fd = m_listenFd.load();
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

void CHideSocketWnd::WakeAcceptor() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_wake.get(), &one, sizeof one);
}

bool CHideSocketWnd::StartListen() {
    std::lock_guard control(m_controlLock);
    if (IsListening())
        return true;
    const auto settings = m_engine.Settings();
    const int port = settings->Server.Port;
    const std::string homeIp = settings->Server.ServerHomeIP;
    m_engine.SetBound(port, homeIp);

    const std::string now = FormatLogTime(std::time(nullptr));
    const std::string startText =
        homeIp.empty() ? FormatText("%s, Home IP = Any address,  Port = %ld\r\n", now.c_str(),
                                    static_cast<long>(port))
                       : FormatText("%s,  Home IP = %s,  Port = %ld\r\n", now.c_str(),
                                    homeIp.c_str(), static_cast<long>(port));
    // Texts of the server's own settings: their line breaks stay.
    const DWORD raw = LIF_SERVER | LIF_RAWTEXT | LIF_OWNTEXT;
    const DWORD error = LIF_SERVER | LIF_ERROR;
    m_engine.ServerLog(raw, FormatText(Text(ids::kServiceStarting).c_str(), startText.c_str()));
    std::string addresses = "Home IP Numbers = ";
    const auto local = m_engine.LocalIPs();
    for (auto it = local.rbegin(); it != local.rend(); ++it)
        addresses += (it == local.rbegin() ? "" : ", ") + *it;
    m_engine.ServerLog(raw, addresses);
    if (settings->Server.IsServerFlag(SF_PASSIVE) &&
        settings->Server.IsServerFlag(SF_PASV_PORT_RANGE)) {
        const auto& range = settings->Server.PasvPortRange;
        m_engine.ServerLog(raw, FormatText("Passive IP: %s, Port range: %ld - %ld",
                                           range.IP.empty() ? "(none)" : range.IP.c_str(),
                                           static_cast<long>(range.Start),
                                           static_cast<long>(range.End)));
    }

    auto fail = [&](unsigned text, int code) {
        m_engine.ServerLog(error, FormatText(Text(text).c_str(), code));
        m_engine.ReportOSCallError(ECODE_SOCKET, code, {});
        CloseListenSocket();
        return false;
    };

    UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!sock.valid())
        return fail(ids::kSocketFailed, errno);
    m_engine.ServerLog(LIF_SERVER,
                       FormatText(Text(ids::kSocketCall).c_str(), static_cast<long>(sock.get())));
    const int on = 1;
    ::setsockopt(sock.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (homeIp.empty()) {
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        m_engine.ServerLog(LIF_SERVER, FormatText(Text(ids::kSelectAny).c_str(), port));
    } else {
        // A text that is no address binds nothing and fails below.
        if (::inet_pton(AF_INET, homeIp.c_str(), &address.sin_addr) != 1)
            address.sin_addr.s_addr = htonl(INADDR_NONE);
        m_engine.ServerLog(LIF_SERVER,
                           FormatText(Text(ids::kSelectIP).c_str(), homeIp.c_str(), port));
    }
    m_sockListen = std::move(sock);
    // The settings keep what they were given; a number no TCP port can be is
    // refused like a port that cannot be bound, never cut to another port.
    if (port < 0 || port > kMaxPort)
        return fail(ids::kBindFailed, EINVAL);
    if (::bind(m_sockListen.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return fail(ids::kBindFailed, errno);
    m_engine.ServerLog(LIF_SERVER, FormatText(Text(ids::kBindCall).c_str(),
                                              static_cast<long>(m_sockListen.get())));

    // The listen thread is ready before the socket listens; it watches the
    // socket from the moment it does.
    if (!m_listenThread.Start(this)) {
        m_engine.ServerLog(error, Text(ids::kThreadFailed));
        CloseListenSocket();
        return false;
    }
    if (m_bUseListenThread) {
        m_engine.ServerLog(LIF_SERVER,
                           Text(m_bThreadCreated ? ids::kThreadResumed : ids::kThreadCreated));
        m_bThreadCreated = true;
    } else {
        m_engine.ServerLog(LIF_SERVER, FormatText(Text(ids::kNotifyCall).c_str(),
                                                  static_cast<long>(m_sockListen.get())));
    }

    if (::listen(m_sockListen.get(), kListenBacklog) != 0) {
        const int code = errno;
        EndListenThread();
        return fail(ids::kListenFailed, code);
    }
    m_engine.ServerLog(LIF_SERVER, FormatText(Text(ids::kListenCall).c_str(),
                                              static_cast<long>(m_sockListen.get())));
    m_listenFd.store(m_sockListen.get());
    WakeAcceptor();
    m_dwState.fetch_or(LISTEN_SOCKET_OPEN | LISTEN_ACTIVE);
    return true;
}

CListenThread::~CListenThread() {
    if (m_thread.joinable()) {
        m_bStop.store(true);
        m_thread.join();
    }
}

bool CListenThread::Start(CHideSocketWnd* wnd) {
    m_pWnd = wnd;
    m_bStop.store(false);
    m_bLoopEnded.store(false);
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CListenThread::Join() {
    if (m_thread.joinable())
        m_thread.join();
}

void CListenThread::Run() {
    while (m_pWnd && !m_bStop.load()) {
        // While the service is stopped the waiting connections stay queued;
        // only the wake-up is watched.
        const bool refusing = m_pWnd->m_engine.IsServiceStopped() || m_pWnd->IsPaused();
        const bool readable = m_pWnd->SelectReadable(refusing ? -1 : CHideSocketWnd::kListenSocket,
                                                     kListenPollSeconds, kListenPollMicroseconds);
        if (m_bStop.load())
            break;
        if (readable)
            m_pWnd->OnFD_ACCEPT();
    }
    m_bLoopEnded.store(true);
}

bool CHideSocketWnd::SelectReadable(int sock, long seconds, long microseconds) {
    // Before the socket listens its place holds -1, which the poll passes
    // over. poll rather than select: a descriptor above select's limit is
    // watched all the same.
    const int fd = sock == kListenSocket ? m_listenFd.load() : sock;
    const long long ms = std::clamp<long long>(
        static_cast<long long>(seconds) * 1000 + (microseconds + 999) / 1000, 0, 0x7FFFFFFF);
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
    int ready = ::poll(fds, 2, static_cast<int>(ms));
    if (ready > 0 && fds[1].revents == 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) &&
        !(fds[0].revents & POLLIN)) {
        // A listening socket ended from outside reports its hang-up at once,
        // every time: the time is waited on the wake-up alone, so the loop
        // keeps its pace until the self-check listens again.
        fds[0].revents = 0;
        ready = ::poll(&fds[1], 1, static_cast<int>(ms));
    }
    if (ready <= 0)
        return false;
    if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto got = ::read(m_wake.get(), &count, sizeof count);
    }
    return fd >= 0 && (fds[0].revents & POLLIN) != 0;
}

void CHideSocketWnd::StopListenThread() {
    if (!m_listenThread.IsRunning())
        return;
    m_listenThread.m_bStop.store(true);
    WakeAcceptor();
    for (int look = 0; look < kLoopEndLooks && !m_listenThread.m_bLoopEnded.load(); ++look)
        std::this_thread::sleep_for(kLoopEndLookGap);
}

void CHideSocketWnd::EndListenThread() {
    StopListenThread();
    // An accept still running goes on to its end first.
    m_listenThread.Join();
}

void CHideSocketWnd::CloseListenSocket() {
    m_listenFd.store(-1);
    m_sockListen.reset();
}

bool CHideSocketWnd::StopListen() {
    std::lock_guard control(m_controlLock);
    EndListenThread();
    if (m_sockListen.valid()) {
        ::shutdown(m_sockListen.get(), SHUT_RDWR);
        CloseListenSocket();
        m_dwState.fetch_and(~LISTEN_ACTIVE);
        if (m_bUseListenThread && m_bThreadCreated)
            m_engine.ServerLog(LIF_SERVER, Text(ids::kThreadSuspended));
    }
    return true;
}

void CHideSocketWnd::SelfCheck() {
    if (!IsSocketOpen() || !IsListening())
        return;
    int accepting = 0;
    socklen_t length = sizeof accepting;
    const int fd = m_listenFd.load();
    const bool gone = fd < 0 ||
                      ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) != 0 ||
                      accepting == 0;
    if (gone) {
        m_engine.ServerLog(LIF_SERVER, Text(ids::kListenSelfCheck));
        StopListen();
        StartListen();
    }
}

int CHideSocketWnd::OnFD_ACCEPT() {
    if (m_engine.IsServiceStopped() || IsPaused())
        return 0;
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    UniqueFd accepted(::accept4(m_listenFd.load(), reinterpret_cast<sockaddr*>(&peer), &peerLength,
                                SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!accepted.valid()) {
        const int code = errno;
        if (code == EAGAIN || code == EWOULDBLOCK || code == EINTR)
            return 0;
        m_engine.ServerLog(LIF_SERVER | LIF_ERROR,
                           FormatText(Text(ids::kAcceptFailed).c_str(), static_cast<long>(code)));
        if (code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM) {
            pollfd fd{m_wake.get(), POLLIN, 0};
            ::poll(&fd, 1, kAcceptRetryMs);
        }
        return 0;
    }
    sockaddr_in local{};
    socklen_t localLength = sizeof local;
    ::getsockname(accepted.get(), reinterpret_cast<sockaddr*>(&local), &localLength);
    const std::string clientIp = AddressText(peer);
    const std::string localIp = AddressText(local);
    m_engine.CountConnection();
    CPreLoginPlaces::Taken place = m_engine.PreLoginPlaces().Take(clientIp);
    if (!place.Granted) {
        RefuseOverPreLoginCap(accepted, clientIp, place.Report);
        return 0;
    }
    m_engine.ServerLog(LIF_SERVER,
                       FormatText(Text(ids::kAccepted).c_str(), static_cast<long>(accepted.get()),
                                  static_cast<long>(m_listenFd.load())),
                       clientIp);

    auto session = COnLineClientThread::CreateClient(m_engine, std::move(accepted),
                                                     m_engine.NextSessionID(), clientIp, localIp);
    if (!session) {
        m_engine.ServerLog(LIF_SERVER | LIF_ERROR, Text(ids::kObjectFailed), clientIp);
        return 0;
    }
    m_engine.ServerLog(LIF_SERVER,
                       FormatText(Text(ids::kObjectCreated).c_str(), session->Status().SessionID()),
                       clientIp);
    if (!session->IsInitialized()) {
        m_engine.ServerLog(LIF_SERVER | LIF_ERROR, Text(ids::kInitFailed), clientIp);
        return 0;
    }
    session->HoldPreLoginPlace(std::move(place.Place));
    session->Thread().RequestHostName();
    session->SetSocketOptions();

    if (!m_engine.Clients().AddClient(session)) {
        session->ShutdownControl(SHUT_WR);
        session->CloseControlSocket();
        m_engine.ServerLog(LIF_SERVER | LIF_ERROR, Text(ids::kManagementFailed), clientIp);
        return 0;
    }
    if (IEngineSink* sink = m_engine.Sink())
        sink->SessionNotify(NOTIFY_SESSION_ADDED, session->Status().SessionID());
    // Greeted and admitted before anything the client sent is read, so a
    // refused client's commands never run.
    session->SendWelcome(ids::kProductName);
    session->CheckAdmission();

    if (!session->Thread().Start(session)) {
        m_engine.ServerLog(LIF_SERVER | LIF_ERROR, Text(ids::kObjectFailed), clientIp);
        session->CloseControlSocket();
        m_engine.Clients().RemoveClient(session.get());
        if (IEngineSink* sink = m_engine.Sink())
            sink->SessionNotify(NOTIFY_SESSION_REMOVED, session->Status().SessionID());
        return 0;
    }
    return 1;
}

void CHideSocketWnd::RefuseOverPreLoginCap(const UniqueFd& accepted, const std::string& clientIp,
                                           bool report) {
    // Answered as the server's connection limit answers (greeting, refusal,
    // the QUIT handling's goodbye), without a session: the refusal costs no
    // thread, and the log and the windows hear of an address once a minute
    // however often it comes.
    const std::string reply =
        FormatText("%d %s\r\n", FTP_GREETING, Text(ids::kProductName).c_str()) +
        FormatText("%d %s\r\n", FTP_UNAVAILABLE, Text(ids::kTooManyUsers).c_str()) +
        FormatText("%d %s\r\n", FTP_GOODBYE, Text(ids::kGoodbye).c_str());
    [[maybe_unused]] const auto sent =
        ::send(accepted.get(), reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (!report)
        return;
    m_engine.ServerLog(LIF_SERVER | LIF_ERROR, Text(ids::kConnectLimitLog), clientIp);
    if (IEngineSink* sink = m_engine.Sink()) {
        auto notice = std::make_unique<CSecureEventNotify>();
        notice->SecureEventID = SEID_SERVER_CONNECT_LIMIT;
        notice->IPAddress = clientIp;
        sink->SecurityEvent(std::move(notice));
    }
}

int CHideSocketWnd::OnClientClosed(COnLineClient* client, int reason) {
    if (!client)
        return 0;
    if (reason != kClosedReason && reason != kOtherClosedReason)
        return 1;
    const auto settings = m_engine.Settings();
    // The closing is the session's doing, whichever thread reports it; the
    // account name in its lines is what the client typed, cut.
    const CLineCauseScope cause(client->Status().SessionID());
    const std::string userId(CutUtf8(client->Status().UserID(), kClientTextInServerLine));
    const std::string groupName = client->Status().GroupName();
    const std::string host = client->Status().Host();
    const std::string connected = FormatLogTime(client->Status().ConnectTime());
    const std::string now = FormatLogTime(std::time(nullptr));
    const std::string line =
        host.empty() ? FormatText(Text(ids::kClosed).c_str(), userId.c_str(), connected.c_str(),
                                  now.c_str(), static_cast<long>(client->Status().FilesUp()),
                                  static_cast<long>(client->Status().FilesDown()),
                                  client->Status().IP().c_str())
                     : FormatText(Text(ids::kClosedHost).c_str(), userId.c_str(), connected.c_str(),
                                  now.c_str(), static_cast<long>(client->Status().FilesUp()),
                                  static_cast<long>(client->Status().FilesDown()),
                                  client->Status().IP().c_str(), host.c_str());
    // Only accounts that logged in are reported: a client that merely typed
    // a name would otherwise fill the report with its text.
    if (settings->Server.Mail.IsUse == 1 && !userId.empty() &&
        client->Status().IsOption(OPT_LOGGED_IN))
        if (IReportSink* report = m_engine.Report())
            report->AddReportLine(line);
    m_engine.ServerLog(LIF_SERVER | LIF_RAWTEXT, line);
    if (IEngineSink* sink = m_engine.Sink())
        sink->GroupLogWindowClose(groupName);
    client->CloseMonitorWnd();
    m_engine.AddLog(0, LIF_SERVER, LOG_SERVER, userId, groupName, client->Status().IP(), host,
                    FormatText(Text(ids::kRemoved).c_str(), client->Status().SessionID()));
    const DWORD sessionId = client->Status().SessionID();
    m_engine.Clients().RemoveClient(client);
    if (IEngineSink* sink = m_engine.Sink())
        sink->SessionNotify(NOTIFY_SESSION_REMOVED, sessionId);
    if (m_engine.IsServiceStopped() && m_engine.Clients().GetCount() <= 0) {
        if (IEngineSink* sink = m_engine.Sink())
            sink->ExitCommand();
        return 0;
    }
    return 1;
}

} // namespace bv
