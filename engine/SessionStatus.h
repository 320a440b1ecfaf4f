#pragma once
// What other threads read of a session: who it is, where it is, its state
// words and its counters. The session's worker writes them; the session list,
// the windows and the transfer monitor read them from their own threads, one
// field at a time or as one snapshot.
#include <atomic>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>

#include "engine/EngineServices.h"
#include "engine/Transfers.h"
#include "engine/modes/ModeContext.h"
#include "engine/modes/SessionMode.h"

namespace bv {

class CFtpEngine;

// What the windows show of a session's state bits, read from them in one
// place: the login, the folder mode the session is in and the transfer it runs.
struct CSessionState {
    enum class Running { None, Download, Upload, Append };
    bool LoggedIn = false;
    SessionModeKind Mode = SessionModeKind::Normal;
    Running Transfer = Running::None;

    static CSessionState From(DWORD bits);
    // The group folder or a member's home entered from it.
    bool InGroup() const {
        return Mode == SessionModeKind::Group || Mode == SessionModeKind::OtherHome;
    }
    bool operator==(const CSessionState&) const = default;
};

// One copy of a session's published fields, taken at once.
struct CSessionSnapshot {
    DWORD SessionID = 0;
    std::string IP;
    std::time_t ConnectTime = 0;
    std::time_t LastCommandTime = 0;
    std::string UserID;
    std::string GroupName;
    std::string MemberID;
    std::string Host;
    std::string CurDir;
    DWORD State = 0;
    int FilesUp = 0;
    int FilesDown = 0;
    int UsedMB = 0;
    int UpRatio = 0;
    int RatioCredit = 0;
    CFolderModeView Mode;
    // The running transfer's progress; nothing while none runs.
    std::optional<CTransferSnapshot> Transfer;
    // The last transfer's path and figures, kept after it ended.
    std::string TransferPath;
    CTransferTiming Timing;
};

class CSessionStatus {
public:
    // The session id, the addresses and the connect time never change.
    CSessionStatus(DWORD sessionId, std::string ip, std::string localIp);
    CSessionStatus(const CSessionStatus&) = delete;
    CSessionStatus& operator=(const CSessionStatus&) = delete;

    DWORD SessionID() const { return m_dwSessionID; }
    const std::string& IP() const { return m_strIP; }
    const std::string& LocalIP() const { return m_strLocalIP; }
    std::time_t ConnectTime() const { return m_tConnect; }
    std::time_t LastCommandTime() const { return m_tLastCommand.load(); }
    void SetLastCommandTime(std::time_t when) { m_tLastCommand.store(when); }

    std::string UserID() const;
    // The first USER names the account; a later one keeps it. TRUE when this
    // call named it.
    bool NameUser(const std::string& id);
    std::string GroupName() const;
    std::string MemberID() const;
    std::string Host() const;
    void SetHost(const std::string& host);
    std::string HomePath() const;
    // Sets the home, and the group's name and folder when `withGroup`.
    void SetHomeInfo(const std::string& home, const std::string& groupName,
                     const std::string& groupDir, bool withGroup);
    // The visited member's home and ID while the session is in it.
    void SetMemberInfo(const std::string& home, const std::string& memberId);
    std::string MemberHome() const;

    // The client's folder in normal mode ("\" form), and the last paths a
    // command resolved (the working path and folder).
    std::string CurDir() const;
    void SetCurDir(const std::string& folder);
    std::string WorkingPath() const;
    std::string WorkingFolder() const;
    void SetWorkingPaths(const std::string& path, const std::string& folder);
    // The file the last transfer asked for, also when it was refused.
    std::string TransferPath() const;
    void SetTransferPath(const std::string& path);

    // State and option words; a set value of exactly 1 sets, anything else clears.
    bool IsState(DWORD bits) const { return (m_dwState.load() & bits) != 0; }
    void SetState(int set, DWORD bits);
    DWORD State() const { return m_dwState.load(); }
    bool IsOption(DWORD bits) const { return (m_dwOption.load() & bits) != 0; }
    void SetOption(int set, DWORD bits);
    void ClearOptions() { m_dwOption.store(0); }

    // Counters: files moved, used space, the upload/download ratio.
    int FilesUp() const { return m_nFilesUp.load(); }
    int FilesDown() const { return m_nFilesDown.load(); }
    void CountUpload() { ++m_nFilesUp; }
    void CountDownload() { ++m_nFilesDown; }
    int UsedMB() const { return m_nUsedMB.load(); }
    int OtherUsedMB() const { return m_nOtherUsedMB.load(); }
    int UpRatio() const { return m_nUpRatio.load(); }
    int DownRatio() const { return m_nDownRatio.load(); }
    int RatioCredit() const { return m_nRatioCredit.load(); }
    void SetRatios(int up, int down);
    // Both ratio numbers set: downloads spend credit that uploads earn.
    bool RatioOn() const { return m_nUpRatio.load() > 0 && m_nDownRatio.load() > 0; }
    // A download under the ratio spends one credit.
    void SpendCredit();
    // An upload under the ratio: every `upRatios` uploads earn the download
    // ratio's number of credits.
    void EarnCredit(int upRatios);

    // Keeps the used space of the home (or the visited member's home) in MB.
    void SetUsedSpace(bool other, int megabytes);

    // The identity fields, copied under one lock, into `snapshot`.
    void CopyTo(CSessionSnapshot& snapshot) const;
    // The account, group and host of a log line or a security notice.
    void CopyLogIdentity(EngineLogLine& line) const;
    void CopyNoticeIdentity(CSecureEventNotify& notice) const;

private:
    const DWORD m_dwSessionID;
    const std::string m_strIP;
    const std::string m_strLocalIP;
    const std::time_t m_tConnect;

    std::atomic<DWORD> m_dwState{0};
    std::atomic<DWORD> m_dwOption{0};
    std::atomic<std::time_t> m_tLastCommand;
    std::atomic<int> m_nUsedMB{0};
    std::atomic<int> m_nOtherUsedMB{0};
    std::atomic<int> m_nUpRatio{0};
    std::atomic<int> m_nDownRatio{0};
    std::atomic<int> m_nRatioCredit{0};
    std::atomic<int> m_nFilesUp{0};
    std::atomic<int> m_nFilesDown{0};

    // Guards the texts below.
    mutable std::mutex m_lock;
    std::string m_strUserID;
    std::string m_strGroupName;
    std::string m_strMemberID;
    std::string m_strHost;
    std::string m_strHome;
    std::string m_strGroupDir;
    std::string m_strMemberHome;
    std::string m_strCurDir = "\\";
    std::string m_strFilePath; // working path
    std::string m_strPath;     // working folder
    std::string m_strXferFile; // transfer path
};

// Whether a session window is attached to the session, and the calls that
// reach it; any thread.
class CSessionWindow {
public:
    CSessionWindow(CFtpEngine& engine, DWORD sessionId)
        : m_engine(engine), m_dwSessionID(sessionId) {}
    CSessionWindow(const CSessionWindow&) = delete;
    CSessionWindow& operator=(const CSessionWindow&) = delete;

    // Attach or detach (GUI thread), refresh, hand a log copy, close.
    void Attach(bool attached);
    bool IsAttached() const;
    void Refresh(int part);
    bool PostLog(const EngineLogLine& line);
    void Close();

private:
    CFtpEngine& m_engine;
    const DWORD m_dwSessionID;
    mutable std::mutex m_lock;
    bool m_bAttached = false;
};

} // namespace bv
