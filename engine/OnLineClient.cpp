#include "engine/OnLineClient.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "engine/FtpEngine.h"
#include "engine/IcmpNameLookup.h"
#include "engine/TextFormat.h"
#include "engine/modes/FolderModes.h"
#include "platform/TextCompare.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "store/Snapshot.h"

namespace bv {
namespace {

constexpr DWORD kLogServer = LOG_SERVER;

// Log copies kept for an account not yet named; a client that never names one
// cannot make the session hold more than this many lines, nor more than this
// many bytes of their texts (a line may be a whole 4 KB command).
constexpr std::size_t kMaxPendingLog = 256;
constexpr std::size_t kMaxPendingLogBytes = 16 << 10;

// Replies from this code on refuse what the line asked.
constexpr int kFirstRefusalCode = 400;

// A line that moves the session between folders and is refused leaves it
// where it was: the mode's state bits and the handler the line moved. The
// move holds only when the line's first reply is not a refusal.
template <typename Run>
void KeepModeUnlessAnswered(COnLineClient& client, CFolderModeHandler& mode, Run run) {
    constexpr DWORD kModeBits = CS_GROUP_MODE | CS_OTHER_HOME | CS_VIRTUAL_MODE;
    CSessionStatus& status = client.Status();
    const CFolderModeHandler::CSavedFields kept = mode.SavedFields();
    const DWORD before = status.State() & kModeBits;
    run();
    const int answer = client.Control().FirstReplyCode();
    if (answer > 0 && answer < kFirstRefusalCode)
        return;
    mode.RestoreFields(kept);
    if ((status.State() & kModeBits) != before) {
        client.SetState(kClearBits, kModeBits & ~before);
        client.SetState(kSetBits, before);
        client.PostModeChanged();
    }
    client.PostUpdated();
}

} // namespace

COnLineClient::COnLineClient(CFtpEngine& engine, UniqueFd control, DWORD sessionId, std::string ip,
                             std::string localIp)
    : m_engine(engine), m_status(sessionId, std::move(ip), std::move(localIp)),
      m_window(engine, sessionId), m_thread(*this), m_control(*this, std::move(control)) {
    Reset();
}

void COnLineClient::Reset() {
    m_settings = m_engine.Settings();
    m_normalMode = MakeNormalMode();
    InstallFolderModes(*this);
    m_bInit = m_thread.IsReady() && m_settings != nullptr;
}

COnLineClient::~COnLineClient() = default;

CSessionSnapshot COnLineClient::Snapshot() {
    CSessionSnapshot snapshot;
    m_status.CopyTo(snapshot);
    snapshot.Mode = ModeView();
    snapshot.Transfer = m_transfers.Snapshot();
    snapshot.Timing = m_transfers.Timing();
    return snapshot;
}

const CSettingsSnapshot& COnLineClient::Settings() const {
    if (!m_settings)
        m_settings = m_engine.Settings();
    return *m_settings;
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
    m_status.CopyLogIdentity(line);
    line.Flags = flags;
    line.Category = category;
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
    const std::string groupName = m_status.GroupName();
    if ((all || (flags & LIF_GROUP)) && !groupName.empty())
        if (const CGroup* group = settings.Groups.FindGroup(groupName))
            if (group->Log.TakesLine(raw, category))
                return true;
    const std::string userId = m_status.UserID();
    if ((all || (flags & LIF_USER)) && !userId.empty())
        if (const CUser* user = settings.Users.FindUser(userId))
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
    if (m_arrPendingLog.size() >= kMaxPendingLog ||
        m_nPendingLogBytes + line.Text.size() > kMaxPendingLogBytes)
        return;
    m_nPendingLogBytes += line.Text.size();
    m_arrPendingLog.push_back(line);
}

void COnLineClient::RepostPendingLog(const std::string& userId, const std::string& groupName) {
    std::vector<EngineLogLine> pending;
    {
        std::lock_guard lock(m_pendingLock);
        pending.swap(m_arrPendingLog);
        m_nPendingLogBytes = 0;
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
    return ModeRowOf(m_status.State()).Tag;
}

bool COnLineClient::Receive(bool waiting) {
    if (m_bClosing.load())
        return false;
    const CControlInput input = m_control.Read(waiting);
    if (input.Closed) {
        if (!waiting)
            Close();
        return true;
    }
    if (input.Lines.empty())
        return false;
    LogSessionLine(SessionLogFlags(), kLogServer,
                   res::LoadString(input.OutOfBand ? ids::kOutOfBand : ids::kReceiveCall));
    for (const auto& line : input.Lines) {
        // Nothing the client sent after the session ended, or was told to
        // end, runs.
        if (m_bClosing.load() || m_thread.IsEnding())
            break;
        TakeSettingsSnapshot();
        if (line.Overlong)
            m_commands.AnswerOverlongLine();
        else if (ParseCommand(line.Text) == 0)
            Reply(FTP_BAD_COMMAND, ids::kSyntaxError);
        else
            RouteLine();
        m_window.Refresh(kMonitorEverything);
    }
    return false;
}

void COnLineClient::SetFolderMode(SessionModeKind kind,
                                  std::unique_ptr<CFolderModeHandler> handler) {
    m_folderModes[static_cast<std::size_t>(kind)] = std::move(handler);
}

CFolderModeHandler* COnLineClient::CurrentFolderMode() {
    return FolderMode(ModeRowOf(m_status.State()).Kind);
}

ISessionMode& COnLineClient::CurrentMode() {
    if (CFolderModeHandler* handler = CurrentFolderMode())
        return *handler;
    return *m_normalMode;
}

void COnLineClient::DispatchCommand() {
    bv::DispatchCommand(*this, *m_normalMode);
}

void COnLineClient::RouteLine() {
    const CModeRow& row = ModeRowOf(m_status.State());
    ISessionMode& mode = CurrentMode();
    // The lines of a folder mode go to that mode's own dispatcher.
    CFolderModeHandler* const handler = CurrentFolderMode();
    auto dispatchInMode = [&] {
        if (handler)
            handler->DispatchCommand();
        else
            DispatchCommand();
    };
    const std::vector<std::string>& tokens = m_control.Tokens();
    if (tokens.empty() || !row.NamedFolder) {
        dispatchInMode();
        return;
    }
    const CCommandRow* command = FindCommand(mode.Commands(), tokens[0]);
    const EFolderArgument folder = command ? command->Folder : EFolderArgument::None;
    const std::string argument = tokens.size() > 1 ? tokens[1] : std::string();
    CFolderModeHandler* namedMode = FolderMode(row.Kind);
    const auto mark = argument.find(kVirtualMark);
    const std::size_t nameAt = mark + kVirtualMark.size();
    if (folder != EFolderArgument::None && namedMode && mark != std::string::npos &&
        nameAt < argument.size()) {
        // Another of the account's virtual folders, named by its last part
        // otherwise than the session named the folder it is in: the mode
        // moves to that folder's root without a word, then the line runs there.
        const std::string name = VirtualFolderName(argument.substr(nameAt));
        const std::string path = FindVirtualFolder(*this, name);
        if (!path.empty() && EqualsNoCase(FolderLastPart(path), name) &&
            name != namedMode->Name()) {
            KeepModeUnlessAnswered(*this, *namedMode, [&] {
                namedMode->Prime(path, m_status.UserID(), name, true);
                m_control.SetRepliesMuted(true);
                namedMode->OnCWD("/");
                m_control.SetRepliesMuted(false);
                m_control.StartAnswer();
                // The normal mode runs the line: CWD enters the folder named,
                // MKD and RMD take the marked name as a name of the home.
                DispatchCommand();
            });
            return;
        }
    }
    if (folder == EFolderArgument::EntersOrLeaves && argument == "/" && namedMode) {
        KeepModeUnlessAnswered(*this, *namedMode, [&] {
            SetState(kClearBits, row.OwnBit);
            PostUpdated();
            PostModeChanged();
            m_control.StartAnswer();
            DispatchCommand();
        });
        return;
    }
    dispatchInMode();
}

void COnLineClient::CloseControlSocket() {
    m_control.Shut();
    m_thread.Wake();
}

void COnLineClient::Close(int /*reason*/) {
    if (m_bClosing.exchange(true))
        return;
    m_dataCommands.ShutDataSocket();
    PostSecureEvent(SEID_USER_LOGOUT);
    if (!m_control.IsShut()) {
        const int handle = m_control.Fd();
        CloseControlSocket();
        LogSessionLine(
            LIF_SERVER | LIF_USER, kLogServer,
            FormatText(res::LoadString(ids::kShutdown).c_str(), static_cast<long>(handle)));
    }
    EndFolderModeStays(*this);
    if (IStatsSink* stats = m_engine.Stats()) {
        const std::time_t now = std::time(nullptr);
        SessionTimeRecord record;
        record.Kind = SessionTimeKind::Account;
        record.UserID = m_status.UserID();
        record.Start = m_status.ConnectTime();
        record.End = now;
        record.Seconds = static_cast<int>(now - m_status.ConnectTime());
        stats->AddSessionTime(record);
    }
}

void COnLineClient::PostSecureEvent(WORD secureEventId) {
    IEngineSink* sink = m_engine.Sink();
    if (!sink)
        return;
    auto notice = std::make_unique<CSecureEventNotify>();
    notice->SecureEventID = secureEventId;
    m_status.CopyNoticeIdentity(*notice);
    sink->SecurityEvent(std::move(notice));
}

void COnLineClient::PostUpdated() {
    if (IEngineSink* sink = m_engine.Sink())
        sink->SessionNotify(NOTIFY_SESSION_UPDATED, m_status.SessionID());
}

void COnLineClient::PostModeChanged() {
    if (IEngineSink* sink = m_engine.Sink())
        sink->SessionNotify(NOTIFY_SESSION_MODE, m_status.SessionID());
}

bool CSessionPart::Reply(int code, unsigned textId) {
    return m_session.Reply(code, textId);
}

bool CSessionPart::ReplyText(int code, const std::string& text) {
    return m_session.ReplyText(code, text);
}

const CSettingsSnapshot& CSessionPart::Settings() const {
    return m_session.Settings();
}

CSessionStatus& CSessionPart::Status() {
    return m_session.Status();
}

const CSessionStatus& CSessionPart::Status() const {
    return m_session.Status();
}

CFtpEngine& CSessionPart::Engine() {
    return m_session.Engine();
}

void CSessionPart::PostSecureEvent(WORD secureEventId) {
    m_session.PostSecureEvent(secureEventId);
}

void CSessionPart::PostUpdated() {
    m_session.PostUpdated();
}

void CSessionPart::LogSessionLine(DWORD flags, DWORD category, std::string text) {
    m_session.LogSessionLine(flags, category, std::move(text));
}

bool CSessionPart::IsState(DWORD bits) const {
    return m_session.IsState(bits);
}

void CSessionPart::SetState(int set, DWORD bits) {
    m_session.SetState(set, bits);
}

bool CSessionPart::IsOption(DWORD bits) const {
    return m_session.IsOption(bits);
}

void CSessionPart::SetOption(int set, DWORD bits) {
    m_session.SetOption(set, bits);
}

bool CSessionPart::IsBinary() const {
    return m_session.Commands().TransferType() == TYPE_IMAGE;
}

} // namespace bv
