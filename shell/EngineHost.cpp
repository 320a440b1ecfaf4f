/*
 * Wraps the FTP engine for the window side. Create builds it from an EngineContext that points at
 * this host's bridges, sink and opener and at the plugin manager, and most other methods forward
 * to the engine or its client list, answering with an empty, zero or false value while no engine
 * exists (before Create, after Release). Stop and then Release are the shutdown order: end
 * listening and every session thread, then cut the bridges off before the engine is destroyed. The
 * session queries copy a session's published state into plain records the window models keep, and
 * black-list additions made through a session raise blackListChanged.
 */
#include "shell/EngineHost.h"

#include <algorithm>

#include "engine/FtpEngine.h"
#include "engine/OnLineClient.h"
#include "engine/TextFormat.h"
#include "guibase/GuiEvents.h"
#include "platform/LocalAddresses.h"
#include "shell/PluginHost.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "store/Users.h"

namespace bv {

CEngineHost::CEngineHost() = default;

CEngineHost::~CEngineHost() = default;

// The context points at members of this host; m_engine is declared after them, so it is destroyed
// before the objects it was given. The bridges learn the engine only once it is built, and a
// restart request coming through them is not acted on here but posted to the main window as a
// CCheckLocalIPEvent.
void CEngineHost::Create(bool listenThread) {
    EngineContext context;
    context.Sink = &m_sink;
    context.Log = &m_bridges;
    context.Stats = &m_bridges;
    context.Report = &m_bridges;
    context.Opener = &m_opener;
    context.Plugins = &g_PluginManager;
    // The local addresses are read once here; RefreshLocalIPs has the engine read them again
    // later.
    GetLocalIPList(context.LocalIPs);
    m_engine = std::make_unique<CFtpEngine>(std::move(context));
    m_bridges.SetEngine(m_engine.get());
    m_bridges.SetRestartListening([] { MainWindowPoster().Post(new CCheckLocalIPEvent()); });
    m_engine->Listener().SetUseListenThread(listenThread);
}

// The start time is kept for ServerCounters and handed to the bridges as well.
void CEngineHost::SetServerStart(std::time_t start) {
    m_timeServerStart = start;
    m_bridges.SetServerStart(start);
}

bool CEngineHost::StartListen() {
    return m_engine && m_engine->Listener().StartListen();
}

void CEngineHost::StopListen() {
    if (m_engine)
        m_engine->Listener().StopListen();
}

void CEngineHost::SetServiceStopped(bool stopped) {
    if (m_engine)
        m_engine->SetServiceStopped(stopped);
}

void CEngineHost::SelfCheck() {
    if (m_engine)
        m_engine->Listener().SelfCheck();
}

std::vector<std::string> CEngineHost::LocalIPs() const {
    return m_engine ? m_engine->LocalIPs() : std::vector<std::string>{};
}

void CEngineHost::Stop() {
    if (!m_engine)
        return;
    // The listen thread and the socket close first, so no new session is accepted while the
    // existing ones are being ended.
    m_engine->Listener().StopListenThread();
    m_engine->Listener().StopListen();
    // Each session ends as a disconnected one does, writing the close line
    // an administrator reads to see who was on and what moved.
    m_engine->Clients().DisconnectAll();
    // Every session thread has ended before a service it reports to
    // stops: none of them can then reach a stopped or deleted service.
    m_engine->JoinWorkers();
    // CloseAll comes only after JoinWorkers, once no session thread is running any more.
    m_engine->Clients().CloseAll();
}

// The bridges stop pointing at the engine before it is freed, so a service calling through them
// afterwards finds no engine rather than a destroyed one.
void CEngineHost::Release() {
    m_bridges.SetEngine(nullptr);
    m_engine.reset();
}

int CEngineHost::OnlineCount() const {
    return m_engine ? m_engine->Clients().GetCount() : 0;
}

bool CEngineHost::IsListening() const {
    return m_engine && m_engine->Listener().IsListening();
}

bool CEngineHost::IsServiceStopped() const {
    return m_engine && m_engine->IsServiceStopped();
}

std::string CEngineHost::BoundHomeIP() const {
    return m_engine ? m_engine->BoundHomeIP() : "";
}

int CEngineHost::BoundPort() const {
    return m_engine ? m_engine->BoundPort() : 0;
}

// Idle time is measured against the clock set by SetClock when there is one, otherwise against the
// wall clock.
void CEngineHost::CheckIdleSessions() {
    if (m_engine)
        m_engine->Clients().CheckIdleSessions(m_clock ? m_clock() : std::time(nullptr));
}

std::vector<std::string> CEngineHost::RefreshLocalIPs() {
    if (!m_engine)
        return {};
    m_engine->RefreshLocalIPs();
    return m_engine->LocalIPs();
}

// A restart is a stop followed by a start; the start's result is dropped, so a failed reopen is
// not reported here.
void CEngineHost::RestartListening() {
    if (!m_engine)
        return;
    m_engine->Listener().StopListen();
    m_engine->Listener().StartListen();
}

std::string CEngineHost::SessionTitle(DWORD sessionId) const {
    // The window is titled with the session's account; until USER has named
    // it (or once the session is gone) the session's number stands in.
    SessionPtr client = m_engine ? m_engine->Clients().FindClientByID(sessionId) : nullptr;
    std::string user = client ? client->Status().UserID() : std::string();
    // Worked example: session 42 before USER has named an account gets the title "[42]"; once the
    // account is known the title is the account name alone.
    return user.empty() ? FormatText("[%lu]", static_cast<unsigned long>(sessionId)) : user;
}

// blackListChanged is emitted only when the disconnect succeeded and asked for the black list; a
// plain disconnect leaves the list and its listeners alone.
bool CEngineHost::DisconnectSession(DWORD sessionId, bool blackList) {
    const bool done = m_engine && m_engine->Clients().DisconnectSession(sessionId, blackList);
    if (done && blackList)
        emit blackListChanged();
    return done;
}

int CEngineHost::SessionCount() const {
    return m_engine ? m_engine->Clients().GetCount() : 0;
}

bool CEngineHost::GetTransferInfo(int index, CTransferInfo* info) const {
    return m_engine && m_engine->Clients().GetTransferInfo(index, info);
}

// Puts the session's current account and IP on the temporary black list without disconnecting it;
// a session that is gone adds nothing and emits nothing.
bool CEngineHost::BlackListSession(DWORD sessionId) {
    SessionPtr client = m_engine ? m_engine->Clients().FindClientByID(sessionId) : nullptr;
    const bool done = client && m_engine->Clients().AddBlackList(client->Status().UserID(),
                                                                 client->Status().IP());
    if (done)
        emit blackListChanged();
    return done;
}

// False with no engine, no such session or no output record. Otherwise the record is reset first,
// so when the account no longer exists in the settings the account fields keep their defaults and
// AccountExists stays false.
bool CEngineHost::GetSessionWindowInfo(DWORD sessionId, CSessionWindowInfo* info) const {
    SessionPtr client = m_engine ? m_engine->Clients().FindClientByID(sessionId) : nullptr;
    if (!client || !info)
        return false;
    CSessionWindowInfo& out = *info;
    out = CSessionWindowInfo{};
    out.SessionID = sessionId;
    // Every session field below is read from this one snapshot rather than from separate reads of
    // the live session.
    const CSessionSnapshot session = client->Snapshot();
    out.UserID = session.UserID;
    out.IP = session.IP;
    out.Host = session.Host;
    out.ConnectTime = session.ConnectTime;
    out.LastCommandTime = session.LastCommandTime;
    out.FilesUp = session.FilesUp;
    out.FilesDown = session.FilesDown;
    // Negative credit or upload counts are shown as 0; a credit of -3, for example, becomes 0.
    out.RatioCredit = std::max(session.RatioCredit, 0);
    out.UploadsNeeded = std::max(session.UpRatio, 0);
    out.UsedMB = session.UsedMB;
    out.State = CSessionState::From(session.State);
    out.CurDir = session.CurDir;
    out.Mode = session.Mode;
    out.Transfer = session.Transfer;
    out.TransferBytes = session.Timing.Bytes;
    out.TransferStartClock = session.Timing.StartClock;
    out.TransferLastClock = session.Timing.LastClock;
    // The shared pointer keeps this settings snapshot alive while the user record found in it is
    // copied.
    std::shared_ptr<const CSettingsSnapshot> settings = CurrentSettings();
    if (const CUser* user = settings->Users.FindUser(out.UserID)) {
        out.AccountExists = true;
        out.UpRatios = user->UpRatios;
        out.DownRatios = user->DownRatios;
        out.MaxQuota = user->MaxQuota;
        out.HomePath = user->HomePath;
        // The speed limit depends on whether the session is in a group right now, taken from the
        // state just read.
        out.SpeedLimit =
            m_engine->Clients().GetMaxSpeed(*settings, out.UserID, out.State.InGroup());
    }
    return true;
}

// Does nothing when there is no engine or the session is gone.
void CEngineHost::SetSessionMonitored(DWORD sessionId, bool monitored) {
    if (SessionPtr client = m_engine ? m_engine->Clients().FindClientByID(sessionId) : nullptr)
        client->SetMonitorWnd(monitored);
}

namespace {

CSessionListEntry MakeListEntry(COnLineClient& client) {
    CSessionListEntry entry;
    entry.SessionID = client.Status().SessionID();
    entry.UserID = client.Status().UserID();
    entry.IP = client.Status().IP();
    entry.GroupName = client.Status().GroupName();
    entry.ConnectTime = client.Status().ConnectTime();
    entry.FilesUp = client.Status().FilesUp();
    entry.FilesDown = client.Status().FilesDown();
    // The mode bits and the mode's owner are published apart: read the bits
    // again after the owner, so a mode change in between is not mixed in.
    constexpr int kTries = 3;
    // Each attempt reads the bits, then the owner, then the bits again; up to three attempts are
    // made before falling back.
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const DWORD bits = client.Status().State();
        entry.State = CSessionState::From(bits);
        CFolderModeView view = client.ModeView();
        // A different second read means the owner may belong to another mode than entry.State, so
        // this attempt is thrown away.
        if (client.Status().State() != bits)
            continue;
        entry.ModeOwner = entry.State.InGroup() ? view.Owner : std::string();
        return entry;
    }
    // Still changing: the session's next mode notice shows it again.
    entry.ModeOwner = entry.State.Mode == SessionModeKind::OtherHome ? client.Status().MemberID()
                      : entry.State.InGroup()                        ? entry.GroupName
                                                                     : std::string();
    return entry;
}

} // namespace

std::vector<CSessionListEntry> CEngineHost::ListSessions() const {
    std::vector<CSessionListEntry> entries;
    if (!m_engine)
        return entries;
    // Null entries in the client list are skipped.
    for (const SessionPtr& client : m_engine->Clients().GetClients())
        if (client)
            entries.push_back(MakeListEntry(*client));
    return entries;
}

bool CEngineHost::GetSessionListEntry(DWORD sessionId, CSessionListEntry* entry) const {
    SessionPtr client = m_engine ? m_engine->Clients().FindClientByID(sessionId) : nullptr;
    if (!client || !entry)
        return false;
    *entry = MakeListEntry(*client);
    return true;
}

CServerCounters CEngineHost::ServerCounters() const {
    CServerCounters counters;
    counters.StartTime = m_timeServerStart;
    if (m_engine) {
        counters.TotalConnections = m_engine->TotalConnections();
        counters.TotalUploads = m_engine->TotalUploads();
        counters.TotalDownloads = m_engine->TotalDownloads();
    }
    // The count is clamped at 0 so a negative value cannot wrap to a huge unsigned number.
    counters.Online = static_cast<unsigned>(std::max(OnlineCount(), 0));
    return counters;
}

std::vector<CBlackListEntry> CEngineHost::BlackList() const {
    return m_engine ? m_engine->Clients().GetBlackList() : std::vector<CBlackListEntry>{};
}

bool CEngineHost::AddBlackList(const std::string& userId, const std::string& ip) {
    return m_engine && m_engine->Clients().AddBlackList(userId, ip);
}

bool CEngineHost::RemoveBlackList(const std::string& userId, const std::string& ip) {
    return m_engine && m_engine->Clients().RemoveBlackList(userId, ip);
}

bool CEngineHost::ChangeBlackList(int index, const std::string& userId, const std::string& ip) {
    // A negative index is refused before the cast, where -1 would otherwise become the largest
    // size_t.
    return m_engine && index >= 0 &&
           m_engine->Clients().ChangeBlackList(static_cast<std::size_t>(index), userId, ip);
}

} // namespace bv
