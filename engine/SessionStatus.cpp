/*
 * Holds what other threads may read of one session, in three layers: identity fixed at
 * construction, state words and counters in atomics read without a lock, and texts behind one
 * mutex that each accessor holds only while it copies one field. CSessionState turns a state word
 * into the login, the folder mode and the running transfer. CopyTo and the identity copies read
 * the fixed and atomic fields first, then take the lock once so that all texts come from one
 * moment. CSessionWindow checks its attached flag under its own lock before each call into the
 * engine's sink.
 */
#include "engine/SessionStatus.h"

#include "engine/EngineSink.h"
#include "engine/FtpEngine.h"
#include "engine/OnLineClient.h"
#include "engine/modes/ModeTable.h"

namespace bv {

CSessionState CSessionState::From(DWORD bits) {
    CSessionState state;
    state.LoggedIn = (bits & CS_LOGGED_IN) != 0;
    state.Mode = ModeRowOf(bits).Kind;
    // Of bits set together, an append counts before a download, and that
    // before an upload.
    state.Transfer = (bits & CS_APPE_RUNNING)   ? Running::Append
                     : (bits & CS_RETR_RUNNING) ? Running::Download
                     : (bits & CS_STOR_RUNNING) ? Running::Upload
                                                : Running::None;
    return state;
}

CSessionStatus::CSessionStatus(DWORD sessionId, std::string ip, std::string localIp)
    : m_dwSessionID(sessionId), m_strIP(std::move(ip)), m_strLocalIP(std::move(localIp)),
      m_tConnect(std::time(nullptr)), m_tLastCommand(m_tConnect) {}

std::string CSessionStatus::UserID() const {
    std::lock_guard lock(m_lock);
    return m_strUserID;
}

bool CSessionStatus::NameUser(const std::string& id) {
    std::lock_guard lock(m_lock);
    // An empty id leaves the account unnamed, so a later USER can still name it.
    if (!m_strUserID.empty())
        return false;
    m_strUserID = id;
    return true;
}

std::string CSessionStatus::GroupName() const {
    std::lock_guard lock(m_lock);
    return m_strGroupName;
}

std::string CSessionStatus::MemberID() const {
    std::lock_guard lock(m_lock);
    return m_strMemberID;
}

std::string CSessionStatus::Host() const {
    std::lock_guard lock(m_lock);
    return m_strHost;
}

void CSessionStatus::SetHost(const std::string& host) {
    std::lock_guard lock(m_lock);
    m_strHost = host;
}

std::string CSessionStatus::HomePath() const {
    std::lock_guard lock(m_lock);
    return m_strHome;
}

void CSessionStatus::SetHomeInfo(const std::string& home, const std::string& groupName,
                                 const std::string& groupDir, bool withGroup) {
    std::lock_guard lock(m_lock);
    m_strHome = home;
    // With withGroup false, the previously set group name and folder stay as they were.
    if (withGroup) {
        m_strGroupName = groupName;
        m_strGroupDir = groupDir;
    }
}

void CSessionStatus::SetMemberInfo(const std::string& home, const std::string& memberId) {
    std::lock_guard lock(m_lock);
    m_strMemberHome = home;
    m_strMemberID = memberId;
}

std::string CSessionStatus::MemberHome() const {
    std::lock_guard lock(m_lock);
    return m_strMemberHome;
}

std::string CSessionStatus::CurDir() const {
    std::lock_guard lock(m_lock);
    return m_strCurDir;
}

void CSessionStatus::SetCurDir(const std::string& folder) {
    std::lock_guard lock(m_lock);
    m_strCurDir = folder;
}

std::string CSessionStatus::WorkingPath() const {
    std::lock_guard lock(m_lock);
    return m_strFilePath;
}

std::string CSessionStatus::WorkingFolder() const {
    std::lock_guard lock(m_lock);
    return m_strPath;
}

void CSessionStatus::SetWorkingPaths(const std::string& path, const std::string& folder) {
    std::lock_guard lock(m_lock);
    m_strFilePath = path;
    m_strPath = folder;
}

std::string CSessionStatus::TransferPath() const {
    std::lock_guard lock(m_lock);
    return m_strXferFile;
}

void CSessionStatus::SetTransferPath(const std::string& path) {
    std::lock_guard lock(m_lock);
    m_strXferFile = path;
}

void CSessionStatus::SetState(int set, DWORD bits) {
    // fetch_or and fetch_and change only the given bits atomically, so two threads setting
    // different bits at once do not lose each other's change.
    if (set == 1)
        m_dwState.fetch_or(bits);
    else
        m_dwState.fetch_and(~bits);
}

void CSessionStatus::SetOption(int set, DWORD bits) {
    if (set == 1)
        m_dwOption.fetch_or(bits);
    else
        m_dwOption.fetch_and(~bits);
}

void CSessionStatus::SetRatios(int up, int down) {
    m_nUpRatio.store(up);
    m_nDownRatio.store(down);
}

void CSessionStatus::SpendCredit() {
    // The credit never goes below zero through this call; a download with no credit left changes
    // nothing here.
    if (RatioOn() && m_nRatioCredit.load() > 0)
        --m_nRatioCredit;
}

void CSessionStatus::EarnCredit(int upRatios) {
    // The stored up ratio doubles as a countdown of uploads. After SetRatios(3, 2) and
    // EarnCredit(3), uploads take it 3, 2, 1, 0; at 0 the credit grows by 2 and the countdown
    // restarts at 3, so UpRatio() reports the uploads still needed.
    if (RatioOn() && --m_nUpRatio <= 0) {
        m_nRatioCredit += m_nDownRatio.load();
        m_nUpRatio.store(upRatios);
    }
}

void CSessionStatus::SetUsedSpace(bool other, int megabytes) {
    if (other)
        m_nOtherUsedMB.store(megabytes);
    else
        m_nUsedMB.store(megabytes);
}

void CSessionStatus::CopyTo(CSessionSnapshot& snapshot) const {
    snapshot.SessionID = m_dwSessionID;
    snapshot.IP = m_strIP;
    snapshot.ConnectTime = m_tConnect;
    // The atomic fields are read before the lock, so the counters and state may come from a
    // slightly different instant than the texts; Mode, Transfer and Timing are not filled here.
    snapshot.LastCommandTime = m_tLastCommand.load();
    snapshot.State = m_dwState.load();
    snapshot.FilesUp = m_nFilesUp.load();
    snapshot.FilesDown = m_nFilesDown.load();
    snapshot.UsedMB = m_nUsedMB.load();
    snapshot.UpRatio = m_nUpRatio.load();
    snapshot.RatioCredit = m_nRatioCredit.load();
    std::lock_guard lock(m_lock);
    snapshot.UserID = m_strUserID;
    snapshot.GroupName = m_strGroupName;
    snapshot.MemberID = m_strMemberID;
    snapshot.Host = m_strHost;
    snapshot.CurDir = m_strCurDir;
    snapshot.TransferPath = m_strXferFile;
}

void CSessionStatus::CopyLogIdentity(EngineLogLine& line) const {
    // The id and IP are const, so they are read without the lock.
    line.ObjectID = m_dwSessionID;
    line.IP = m_strIP;
    std::lock_guard lock(m_lock);
    line.UserID = m_strUserID;
    line.GroupName = m_strGroupName;
    line.Host = m_strHost;
}

void CSessionStatus::CopyNoticeIdentity(CSecureEventNotify& notice) const {
    notice.SessionID = m_dwSessionID;
    notice.IPAddress = m_strIP;
    std::lock_guard lock(m_lock);
    notice.UserID = m_strUserID;
    notice.GroupName = m_strGroupName;
    notice.MemberID = m_strMemberID;
    notice.HostName = m_strHost;
}

void CSessionWindow::Attach(bool attached) {
    std::lock_guard lock(m_lock);
    m_bAttached = attached;
}

bool CSessionWindow::IsAttached() const {
    std::lock_guard lock(m_lock);
    return m_bAttached;
}

void CSessionWindow::Refresh(int part) {
    std::lock_guard lock(m_lock);
    // The lock stays held during the sink call, so a concurrent Close or detach cannot slip in
    // between the check and the call; the sink must not call back into this window, since
    // std::mutex is not recursive.
    if (m_bAttached)
        if (IEngineSink* sink = m_engine.Sink())
            sink->SessionWindowRefresh(m_dwSessionID, part);
}

bool CSessionWindow::PostLog(const EngineLogLine& line) {
    std::lock_guard lock(m_lock);
    IEngineSink* sink = m_engine.Sink();
    // False tells the caller that no window took the line, either because none is attached or
    // because the engine has no sink.
    if (!m_bAttached || !sink)
        return false;
    sink->SessionWindowLog(m_dwSessionID, line);
    return true;
}

void CSessionWindow::Close() {
    std::lock_guard lock(m_lock);
    if (m_bAttached)
        if (IEngineSink* sink = m_engine.Sink())
            sink->SessionWindowClose(m_dwSessionID);
    // The flag is cleared even when no sink was reached, so later Refresh and PostLog calls do
    // nothing until the next Attach(true).
    m_bAttached = false;
}

} // namespace bv
