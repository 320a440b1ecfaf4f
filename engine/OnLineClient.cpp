#include "engine/OnLineClient.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "engine/EngineTexts.h"
#include "engine/FtpEngine.h"
#include "engine/IcmpNameLookup.h"
#include "engine/TextFormat.h"
#include "engine/modes/FolderModes.h"
#include "resources/StringTable.h"
#include "store/Snapshot.h"

namespace bv {
namespace {

constexpr DWORD kLogCommand = LOG_COMMAND;
constexpr DWORD kLogReply = LOG_REPLY;
constexpr DWORD kLogServer = LOG_SERVER;

// A reply to a client that stops reading gives up after this long without progress.
constexpr int kSendTimeoutMs = 60000;
// Receive looks this long for input before it gives up.
constexpr int kReceiveWaitMs = 75;
constexpr int kReadChunk = 1024;
// Log copies kept for an account not yet named; a client that never names one
// cannot make the session hold more than this.
constexpr std::size_t kMaxPendingLog = 256;
constexpr unsigned char kTelnetIAC = 255;
constexpr unsigned char kTelnetIP = 244;
constexpr unsigned char kTelnetDM = 242;

constexpr unsigned kTextShutdown = 61257;
constexpr unsigned kTextConnected = 61258;
constexpr unsigned kTextOutOfBand = 61259;
constexpr unsigned kTextReceive = 61260;
constexpr unsigned kTextRatio = 61280;

} // namespace

COnLineClient::COnLineClient(CFtpEngine& engine, UniqueFd control, DWORD sessionId, std::string ip,
                             std::string localIp)
    : m_engine(engine), m_thread(*this), m_dwSessionID(sessionId), m_strIP(std::move(ip)),
      m_strLocalIP(std::move(localIp)), m_tConnect(std::time(nullptr)),
      m_sockCtrl(std::move(control)), m_tLastCommand(m_tConnect) {
    m_settings = m_engine.Settings();
    m_normalMode = MakeNormalMode();
    InstallFolderModes(*this);
    m_bInit = m_thread.IsReady() && m_settings != nullptr;
}

COnLineClient::~COnLineClient() = default;

std::string COnLineClient::UserID() const {
    std::lock_guard lock(m_identityLock);
    return m_strUserID;
}

std::string COnLineClient::GroupName() const {
    std::lock_guard lock(m_identityLock);
    return m_strGroupName;
}

std::string COnLineClient::MemberID() const {
    std::lock_guard lock(m_identityLock);
    return m_strMemberID;
}

void COnLineClient::SetMemberInfo(const std::string& home, const std::string& memberId) {
    std::lock_guard lock(m_identityLock);
    m_strMemberHome = home;
    m_strMemberID = memberId;
}

std::string COnLineClient::MemberHome() const {
    std::lock_guard lock(m_identityLock);
    return m_strMemberHome;
}

std::string COnLineClient::Host() const {
    std::lock_guard lock(m_identityLock);
    return m_strHost;
}

std::string COnLineClient::HomePath() const {
    std::lock_guard lock(m_identityLock);
    return m_strHome;
}

std::string COnLineClient::GroupDir() const {
    std::lock_guard lock(m_identityLock);
    return m_strGroupDir;
}

void COnLineClient::SetHomeInfo(const std::string& home, const std::string& groupName,
                                const std::string& groupDir, bool withGroup) {
    std::lock_guard lock(m_identityLock);
    m_strHome = home;
    if (withGroup) {
        m_strGroupName = groupName;
        m_strGroupDir = groupDir;
    }
}

void COnLineClient::SetState(int set, DWORD bits) {
    if (set == 1)
        m_dwState.fetch_or(bits);
    else
        m_dwState.fetch_and(~bits);
}

void COnLineClient::SetOption(int set, DWORD bits) {
    if (set == 1)
        m_dwOption.fetch_or(bits);
    else
        m_dwOption.fetch_and(~bits);
}

void COnLineClient::TakeSettingsSnapshot() {
    if (auto snapshot = m_engine.Settings())
        m_settings = std::move(snapshot);
}

DWORD COnLineClient::SessionLogFlags() const {
    return LIF_SERVER | LIF_USER | (IsState(CS_GROUP_MODE) ? LIF_GROUP : 0);
}

EngineLogLine COnLineClient::MakeSessionLine(DWORD flags, DWORD category, std::string text) const {
    EngineLogLine line;
    line.ObjectID = m_dwSessionID;
    line.Flags = flags;
    line.Category = category;
    {
        std::lock_guard lock(m_identityLock);
        line.UserID = m_strUserID;
        line.GroupName = m_strGroupName;
        line.Host = m_strHost;
    }
    line.IP = m_strIP;
    line.Text = std::move(text);
    return line;
}

// Whether the server's, the group's or the account's log takes the line, in
// its file or its window. A line none takes is not made: the default server
// log leaves out the data connection's steps, several lines a transfer.
bool COnLineClient::LogTakes(DWORD flags, DWORD category) const {
    // The settings snapshot is the session thread's own; lines made on other
    // threads go to the log's writer as they are.
    if (!m_thread.IsCurrent())
        return true;
    const CSettingsSnapshot& settings = Settings();
    const bool raw = (flags & LIF_RAWTEXT) != 0;
    const bool all = (flags & LIF_ALL) != 0;
    if ((all || (flags & LIF_SERVER)) && settings.Server.Log.TakesLine(raw, category))
        return true;
    std::lock_guard lock(m_identityLock);
    if ((all || (flags & LIF_GROUP)) && !m_strGroupName.empty())
        if (const CGroup* group = settings.Groups.FindGroup(m_strGroupName))
            if (group->Log.TakesLine(raw, category))
                return true;
    if ((all || (flags & LIF_USER)) && !m_strUserID.empty())
        if (const CUser* user = settings.Users.FindUser(m_strUserID))
            if (user->Log.TakesLine(raw, category))
                return true;
    return false;
}

void COnLineClient::LogSessionLine(DWORD flags, DWORD category, std::string text) {
    if (LogTakes(flags, category))
        m_engine.PostLog(MakeSessionLine(flags, category, std::move(text)));
}

void COnLineClient::LogHeldSessionLine(DWORD flags, DWORD category, std::string text) {
    const bool taken = LogTakes(flags, category);
    EngineLogLine line = MakeSessionLine(flags, category, std::move(text));
    // Before the login the account's log is not known yet: its copy is kept.
    if (line.UserID.empty())
        KeepPendingCopy(line);
    if (taken)
        m_engine.PostLog(std::move(line));
}

void COnLineClient::KeepPendingCopy(const EngineLogLine& line) {
    std::lock_guard lock(m_pendingLock);
    if (m_arrPendingLog.size() < kMaxPendingLog)
        m_arrPendingLog.push_back(line);
}

void COnLineClient::RepostPendingLog(const std::string& userId, const std::string& groupName) {
    std::vector<EngineLogLine> pending;
    {
        std::lock_guard lock(m_pendingLock);
        pending.swap(m_arrPendingLog);
    }
    for (auto& line : pending) {
        line.UserID = userId;
        line.GroupName = groupName;
        // The server log already has these lines; the copy is for the account's log.
        line.Flags &= ~LIF_SERVER;
        m_engine.PostLog(std::move(line));
    }
}

std::string COnLineClient::ModeTag() const {
    return ModeRowOf(State()).Tag;
}

int COnLineClient::SendControl(const char* data, int length) {
    int sent = 0;
    while (sent < length) {
        const ssize_t n =
            ::send(m_sockCtrl.get(), data + sent, static_cast<std::size_t>(length - sent),
                   MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !m_bCtrlShut.load()) {
            // The client reads slowly: wait for room. A shutdown from another
            // thread ends this wait at once.
            pollfd fd{m_sockCtrl.get(), POLLOUT, 0};
            if (::poll(&fd, 1, kSendTimeoutMs) <= 0)
                return -1;
            continue;
        }
        return -1;
    }
    return sent;
}

bool COnLineClient::ReplyText(int code, const std::string& text) {
    return SendReply(code, text, ModeTag(), SessionLogFlags() | m_dwModeReplyFlags);
}

bool COnLineClient::ReplyFromMode(int code, const std::string& text, const std::string& tag) {
    return SendReply(code, text, tag, LIF_SERVER | LIF_GROUP | LIF_USER);
}

bool COnLineClient::SendReply(int code, const std::string& text, const std::string& tag,
                              DWORD flags) {
    if (m_bMuted)
        return true;
    const int upRatio = m_nUpRatio.load();
    const int downRatio = m_nDownRatio.load();
    if (code == FTP_TRANSFER_DONE && upRatio > 0 && downRatio > 0) {
        const std::string ratio = FormatText(res::LoadString(kTextRatio).c_str(), upRatio,
                                             downRatio, std::max(m_nRatioCredit.load(), 0));
        const std::string block = ratio + "\r\n";
        SendControl(block.data(), static_cast<int>(block.size()));
        const auto firstEnd = ratio.find("\r\n");
        const auto lastFeed = ratio.rfind('\n');
        LogHeldSessionLine(flags, kLogReply, tag + ratio.substr(0, firstEnd));
        LogHeldSessionLine(flags, kLogReply,
                           lastFeed == std::string::npos ? ratio : ratio.substr(lastFeed + 1));
    }
    const std::string line =
        text.empty() ? std::to_string(code) : FormatText("%d %s", code, text.c_str());
    const std::string wire = line + "\r\n";
    if (SendControl(wire.data(), static_cast<int>(wire.size())) < static_cast<int>(line.size()))
        return false;
    LogHeldSessionLine(flags, kLogReply, tag + line);
    return true;
}

bool COnLineClient::Reply(int code, unsigned textId) {
    return ReplyText(code, res::LoadString(textId));
}

void COnLineClient::SendWelcome(const std::string& text) {
    const std::string line =
        FormatText(res::LoadString(kTextConnected).c_str(), FormatLogTime(m_tConnect).c_str()) +
        "[IP:" + m_strIP + "]";
    LogHeldSessionLine(LIF_SERVER | LIF_USER | LIF_RAWTEXT | LIF_OWNTEXT, kLogServer, line);
    if (text.empty())
        Reply(FTP_GREETING, kTextGreeting);
    else
        ReplyText(FTP_GREETING, text);
}

bool COnLineClient::SetSocketOptions() {
    const int fd = m_sockCtrl.get();
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
    int size = 0;
    socklen_t length = sizeof size;
    if (::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &length) == 0 && size > 0) {
        // The kernel doubles what it is given, as it already did for the value read.
        const int wanted = size * 4 / 2;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &wanted, sizeof wanted);
    }
    return true;
}

int COnLineClient::ParseCommand(const std::string& line) {
    m_arrToken.clear();
    std::string text = line;
    const auto end = text.find_first_of("\r\n");
    if (end != std::string::npos)
        text.resize(end);
    const auto blank = text.find(' ');
    if (blank == std::string::npos) {
        m_arrToken.push_back(text);
    } else {
        m_arrToken.push_back(TrimBlanks(std::string_view(text).substr(0, blank)));
        std::string argument = text.substr(blank + 1);
        if (!argument.empty())
            m_arrToken.push_back(std::move(argument));
    }
    return static_cast<int>(m_arrToken.size());
}

bool COnLineClient::Receive(bool waiting) {
    if (m_bClosing.load())
        return false;
    pollfd fd{m_sockCtrl.get(), POLLIN, 0};
    if (!waiting &&
        (::poll(&fd, 1, kReceiveWaitMs) <= 0 || !(fd.revents & (POLLIN | POLLHUP | POLLERR))))
        return false;
    char buffer[kReadChunk];
    const ssize_t got = ::recv(m_sockCtrl.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        if (!waiting)
            Close();
        return true;
    }
    if (got < 0)
        return false;

    // Line ends and the Telnet interrupt pairs come out; the rest is kept.
    std::string cleaned;
    cleaned.reserve(static_cast<std::size_t>(got));
    std::vector<std::size_t> ends;
    std::size_t iacAt = std::string::npos;
    for (ssize_t i = 0; i < got; ++i) {
        const auto byte = static_cast<unsigned char>(buffer[i]);
        if (byte == '\r' || byte == '\n') {
            ends.push_back(cleaned.size());
            continue;
        }
        if (iacAt != std::string::npos) {
            const std::size_t at = iacAt;
            iacAt = std::string::npos;
            if (byte == kTelnetIP || byte == kTelnetDM) {
                cleaned.erase(at, 1);
                for (auto& end : ends)
                    if (end > at)
                        --end;
                m_bOutOfBand = true;
                continue;
            }
        }
        if (byte == kTelnetIAC)
            iacAt = cleaned.size();
        cleaned.push_back(static_cast<char>(byte));
    }

    std::string text = std::move(m_szLine);
    const std::size_t offset = text.size();
    text += cleaned;
    // An over-long line is thrown away whole, through its line end, and
    // answered once: no part of it may run as a command of its own.
    struct Line {
        std::string Text;
        bool Overlong = false;
    };
    std::vector<Line> lines;
    std::size_t start = 0;
    for (const std::size_t end : ends) {
        // A zero byte stays in the line: the dispatcher refuses an argument
        // holding one rather than running a shortened one.
        Line line{text.substr(start, offset + end - start), m_bDiscardingLine};
        if (line.Text.size() > static_cast<std::size_t>(kMaxLineLength))
            line.Overlong = true;
        if (line.Overlong)
            line.Text.clear();
        m_bDiscardingLine = false;
        lines.push_back(std::move(line));
        start = offset + end;
    }
    std::string rest = text.substr(start);
    if (m_bDiscardingLine || rest.size() > static_cast<std::size_t>(kMaxLineLength)) {
        rest.clear();
        m_bDiscardingLine = true;
    }
    m_szLine = std::move(rest);
    if (lines.empty())
        return false;

    LogSessionLine(SessionLogFlags(), kLogServer,
                   res::LoadString(m_bOutOfBand ? kTextOutOfBand : kTextReceive));
    for (const auto& line : lines) {
        // Nothing the client sent after the session ended, or was told to
        // end, runs.
        if (m_bClosing.load() || m_thread.IsEnding())
            break;
        TakeSettingsSnapshot();
        if (line.Overlong)
            AnswerOverlongLine();
        else if (ParseCommand(line.Text) == 0)
            Reply(FTP_BAD_COMMAND, kTextSyntaxError);
        else
            RouteLine();
        RefreshMonitor(kMonitorEverything);
    }
    m_bOutOfBand = false;
    return false;
}

void COnLineClient::SetFolderMode(SessionModeKind kind,
                                  std::unique_ptr<CFolderModeHandler> handler) {
    m_folderModes[static_cast<std::size_t>(kind)] = std::move(handler);
}

ISessionMode& COnLineClient::CurrentMode() {
    if (CFolderModeHandler* handler = FolderMode(ModeRowOf(State()).Kind))
        return *handler;
    return *m_normalMode;
}

void COnLineClient::RouteLine() {
    const CModeRow& row = ModeRowOf(State());
    if (m_arrToken.empty() || !row.NamedFolder) {
        CurrentMode().DispatchCommand(*this);
        return;
    }
    const std::string& word = m_arrToken[0];
    const std::string argument = m_arrToken.size() > 1 ? m_arrToken[1] : std::string();
    const bool changesFolder = EqualsNoCase(word, "CWD") || EqualsNoCase(word, "XCWD");
    const bool namesFolder = changesFolder || EqualsNoCase(word, "MKD") ||
                             EqualsNoCase(word, "XMKD") || EqualsNoCase(word, "RMD") ||
                             EqualsNoCase(word, "XRMD");
    CFolderModeHandler* namedMode = FolderMode(row.Kind);
    const auto mark = argument.find(kVirtualMark);
    const std::size_t nameAt = mark + kVirtualMark.size();
    if (namesFolder && namedMode && mark != std::string::npos && nameAt < argument.size()) {
        // Another of the account's virtual folders: the mode moves to that
        // folder's root without a word, then the line runs there.
        const std::string name = VirtualFolderName(argument.substr(nameAt));
        const std::string folder = FindVirtualFolder(*this, name);
        // Named exactly as the folder the session is in: the line runs there.
        if (!folder.empty() && FolderLastPart(folder) != namedMode->Name()) {
            namedMode->Prime(folder, UserID(), name, true);
            SetRepliesMuted(true);
            namedMode->OnCWD(*this, "/");
            SetRepliesMuted(false);
            if (changesFolder)
                DispatchCommand();
            else
                namedMode->DispatchCommand(*this);
            return;
        }
    }
    if (EqualsNoCase(word, "CWD") && argument == "/") {
        SetState(kClearBits, row.OwnBit);
        PostUpdated();
        PostModeChanged();
        DispatchCommand();
        return;
    }
    CurrentMode().DispatchCommand(*this);
}

void COnLineClient::CloseControlSocket() {
    if (!m_bCtrlShut.exchange(true))
        ::shutdown(m_sockCtrl.get(), SHUT_RDWR);
    m_thread.Wake();
}

void COnLineClient::Close() {
    if (m_bClosing.exchange(true))
        return;
    PostSecureEvent(SEID_USER_LOGOUT);
    if (!m_bCtrlShut.load()) {
        const int handle = m_sockCtrl.get();
        CloseControlSocket();
        LogSessionLine(
            LIF_SERVER | LIF_USER, kLogServer,
            FormatText(res::LoadString(kTextShutdown).c_str(), static_cast<long>(handle)));
    }
    EndFolderModeStays(*this);
    if (IStatsSink* stats = m_engine.Stats()) {
        const std::time_t now = std::time(nullptr);
        SessionTimeRecord record;
        record.Kind = SessionTimeKind::Account;
        record.UserID = UserID();
        record.Start = m_tConnect;
        record.End = now;
        record.Seconds = static_cast<int>(now - m_tConnect);
        stats->AddSessionTime(record);
    }
}

void COnLineClient::SetMonitorWnd(bool attached) {
    std::lock_guard lock(m_monitorLock);
    m_bMonitorAttached = attached;
}

bool COnLineClient::HasMonitorWnd() const {
    std::lock_guard lock(m_monitorLock);
    return m_bMonitorAttached;
}

void COnLineClient::RefreshMonitor(int part) {
    std::lock_guard lock(m_monitorLock);
    if (m_bMonitorAttached)
        if (IEngineSink* sink = m_engine.Sink())
            sink->SessionWindowRefresh(m_dwSessionID, part);
}

bool COnLineClient::PostToMonitor(const EngineLogLine& line) {
    std::lock_guard lock(m_monitorLock);
    IEngineSink* sink = m_engine.Sink();
    if (!m_bMonitorAttached || !sink)
        return false;
    sink->SessionWindowLog(m_dwSessionID, line);
    return true;
}

void COnLineClient::CloseMonitorWnd() {
    std::lock_guard lock(m_monitorLock);
    if (m_bMonitorAttached)
        if (IEngineSink* sink = m_engine.Sink())
            sink->SessionWindowClose(m_dwSessionID);
    m_bMonitorAttached = false;
}

void COnLineClient::PostSecureEvent(WORD secureEventId) {
    IEngineSink* sink = m_engine.Sink();
    if (!sink)
        return;
    auto notice = std::make_unique<CSecureEventNotify>();
    notice->SecureEventID = secureEventId;
    notice->SessionID = m_dwSessionID;
    {
        std::lock_guard lock(m_identityLock);
        notice->UserID = m_strUserID;
        notice->GroupName = m_strGroupName;
        notice->MemberID = m_strMemberID;
        notice->HostName = m_strHost;
    }
    notice->IPAddress = m_strIP;
    sink->SecurityEvent(std::move(notice));
}

void COnLineClient::PostUpdated() {
    if (IEngineSink* sink = m_engine.Sink())
        sink->SessionNotify(NOTIFY_SESSION_UPDATED, m_dwSessionID);
}

void COnLineClient::PostModeChanged() {
    if (IEngineSink* sink = m_engine.Sink())
        sink->SessionNotify(NOTIFY_SESSION_MODE, m_dwSessionID);
}

void COnLineClient::ResolveHostName() {
    {
        std::lock_guard lock(m_identityLock);
        m_strHost = "Unknown";
    }
    CIcmpNameLookup lookup;
    if (!lookup.Load()) {
        if (m_engine.FirstIcmpRefusal())
            m_engine.ReportOSCallError(ECODE_LOADLIBRARY, lookup.LoadError(),
                                       CIcmpNameLookup::kName);
        return;
    }
    std::string host = "Unknown";
    if (lookup.Lookup(m_strIP, host)) {
        std::lock_guard lock(m_identityLock);
        m_strHost = host;
    }
    lookup.Unload();
}

void COnLineClient::CalcUsedSpace(bool other) {
    namespace fs = std::filesystem;
    std::string folder;
    {
        std::lock_guard lock(m_identityLock);
        folder = other ? m_strMemberHome : m_strHome;
    }
    std::uintmax_t total = 0;
    std::error_code error;
    if (!folder.empty()) {
        // Links are not followed, so the scan stays inside the home.
        for (fs::recursive_directory_iterator
                 it(folder, fs::directory_options::skip_permission_denied, error),
             end;
             !error && it != end; it.increment(error)) {
            std::error_code statError;
            const auto status = it->symlink_status(statError);
            if (!statError && fs::is_regular_file(status)) {
                const auto size = it->file_size(statError);
                if (!statError)
                    total += size;
            }
        }
    }
    const int megabytes = static_cast<int>(total / 1024 / 1024);
    if (other)
        m_nOtherUsedMB.store(megabytes);
    else
        m_nUsedMB.store(megabytes);
}

} // namespace bv
