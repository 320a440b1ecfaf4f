#pragma once
// One FTP control session: the state of one accepted control connection from
// the accept to its end, its replies, its log lines and its end.
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/DataChannel.h"
#include "engine/EngineServices.h"
#include "engine/OnLineClientThread.h"
#include "engine/Transfers.h"
#include "engine/modes/ModeContext.h"
#include "engine/modes/SessionMode.h"
#include "platform/Result.h"
#include "platform/UniqueFd.h"
#include "store/SecureEvents.h"

namespace bv {

class CFtpEngine;
class CFolderModeHandler;
struct CSettingsSnapshot;
struct CSocksUse;
struct CClientPath;

// How a transfer or listing ended after its 150 reply and, when the file's
// side failed, the system call that failed with its errno.
struct TransferResult {
    enum class End { Success, DataFailed, ReadFailed, WriteFailed };
    static const TransferResult Success;
    static const TransferResult DataFailed;
    static const TransferResult ReadFailed;
    static const TransferResult WriteFailed;

    End Kind = End::Success;
    Error Failure; // `what` is empty when no system call failed

    // This end, caused by `call` failing with the current errno.
    TransferResult Because(const char* call) const { return {Kind, Error::FromErrno(call)}; }
    // Ends compare by their kind alone.
    bool operator==(const TransferResult& other) const { return Kind == other.Kind; }
};
inline const TransferResult TransferResult::Success{End::Success, {}};
inline const TransferResult TransferResult::DataFailed{End::DataFailed, {}};
inline const TransferResult TransferResult::ReadFailed{End::ReadFailed, {}};
inline const TransferResult TransferResult::WriteFailed{End::WriteFailed, {}};
enum class ListKind { Long, Names };

// FALSE for a name a client may not create: ":" belongs to the pseudo-folders,
// "*" and "?" are patterns.
bool IsCreatableName(const std::string& name);

// Session state bits (m_dwState).
inline constexpr DWORD CS_RESERVED = 0x1; // cleared with the login result; nothing sets it
inline constexpr DWORD CS_LOGIN_FAILED = 0x2;
inline constexpr DWORD CS_LOGGED_IN = 0x4;
inline constexpr DWORD CS_GROUP_MODE = 0x8;
inline constexpr DWORD CS_OTHER_HOME = 0x10;
inline constexpr DWORD CS_VIRTUAL_MODE = 0x20;
inline constexpr DWORD CS_STOR_RUNNING = 0x100000;
inline constexpr DWORD CS_RETR_RUNNING = 0x200000;
inline constexpr DWORD CS_APPE_RUNNING = 0x400000;
inline constexpr DWORD CS_UNKNOWN_USER = 0x8000000;

// The first argument of SetState and SetOption.
inline constexpr int kSetBits = 1;
inline constexpr int kClearBits = 0;

// Transfer types (m_nType).
inline constexpr int TYPE_ASCII = 0;
inline constexpr int TYPE_IMAGE = 1;

// Parts of the session window that RefreshMonitor shows again.
inline constexpr int kMonitorEverything = 0;
inline constexpr int kMonitorPathAndTransfer = 1;

// Session option bits (m_dwOption).
inline constexpr DWORD OPT_LOGGED_IN = 0x1;
inline constexpr DWORD OPT_RNFR_PENDING = 0x2;
inline constexpr DWORD OPT_REST_PENDING = 0x4;

// Reply codes of the session itself.
inline constexpr int FTP_OK = 200;
inline constexpr int FTP_SYSTEM = 215;
inline constexpr int FTP_GREETING = 220;
inline constexpr int FTP_GOODBYE = 221;
inline constexpr int FTP_TRANSFER_DONE = 226;
inline constexpr int FTP_LOGGED_IN = 230;
inline constexpr int FTP_NEED_PASSWORD = 331;
inline constexpr int FTP_UNAVAILABLE = 421;
inline constexpr int FTP_BAD_COMMAND = 500;
inline constexpr int FTP_BAD_ARGUMENT = 501;
inline constexpr int FTP_NOT_LOGGED_IN = 530;
inline constexpr int FTP_OPENING_DATA = 150;
inline constexpr int FTP_FILE_STATUS = 213;
inline constexpr int FTP_FILE_ACTION_OK = 250;
inline constexpr int FTP_PATH_CREATED = 257;
inline constexpr int FTP_PENDING_FURTHER = 350;
inline constexpr int FTP_CANT_OPEN_DATA = 425;
inline constexpr int FTP_TRANSFER_ABORTED = 426;
inline constexpr int FTP_LOCAL_ERROR = 451;
inline constexpr int FTP_BAD_SEQUENCE = 503;
inline constexpr int FTP_FILE_UNAVAILABLE = 550;
inline constexpr int FTP_STORAGE_EXCEEDED = 552;

// The control line buffer holds at most this much text.
inline constexpr int kMaxLineLength = 4096;
inline constexpr int kPassTries = 3;

class COnLineClient : public std::enable_shared_from_this<COnLineClient> {
public:
    // Takes the accepted control socket. The session id, the addresses and the
    // connect time are fixed here and never change.
    COnLineClient(CFtpEngine& engine, UniqueFd control, DWORD sessionId, std::string ip,
                  std::string localIp);
    ~COnLineClient();
    COnLineClient(const COnLineClient&) = delete;
    COnLineClient& operator=(const COnLineClient&) = delete;

    bool IsInitialized() const { return m_bInit; }
    CFtpEngine& Engine() { return m_engine; }
    COnLineClientThread& Thread() { return m_thread; }

    // Identity, readable from any thread.
    DWORD SessionID() const { return m_dwSessionID; }
    const std::string& IP() const { return m_strIP; }
    const std::string& LocalIP() const { return m_strLocalIP; }
    std::time_t ConnectTime() const { return m_tConnect; }
    std::time_t LastCommandTime() const { return m_tLastCommand.load(); }
    void SetLastCommandTime(std::time_t when) { m_tLastCommand.store(when); }
    std::string UserID() const;
    std::string GroupName() const;
    std::string MemberID() const;
    std::string Host() const;
    std::string HomePath() const;
    std::string GroupDir() const;
    // Sets the home, and the group's name and folder when `withGroup`.
    void SetHomeInfo(const std::string& home, const std::string& groupName,
                     const std::string& groupDir, bool withGroup);
    int FilesUp() const { return m_nFilesUp.load(); }
    int FilesDown() const { return m_nFilesDown.load(); }
    int UsedMB() const { return m_nUsedMB.load(); }
    int OtherUsedMB() const { return m_nOtherUsedMB.load(); }
    int UpRatio() const { return m_nUpRatio.load(); }
    int DownRatio() const { return m_nDownRatio.load(); }
    int RatioCredit() const { return m_nRatioCredit.load(); }
    int TransferType() const { return m_nType; }
    // The client's folder in normal mode ("\" form), and the last paths a
    // command resolved (the working path and folder).
    std::string CurDir() const;
    std::string WorkingPath() const;
    std::string WorkingFolder() const;
    // Transfer progress for the session window and the transfer monitor.
    std::string TransferPath() const;
    unsigned long long TransferBytes() const { return m_nXferBytes.load(); }
    unsigned long long TransferSize() const { return m_nXferSize.load(); }
    int TransferStartClock() const { return m_nXferStartClock.load(); }
    int TransferLastClock() const { return m_nXferLastClock.load(); }
    // The running transfer's progress as it last published it (any thread);
    // nothing while no transfer runs.
    std::optional<CTransferSnapshot> TransferSnapshot() const;

    // State and option words; a set value of exactly 1 sets, anything else clears.
    bool IsState(DWORD bits) const { return (m_dwState.load() & bits) != 0; }
    void SetState(int set, DWORD bits);
    DWORD State() const { return m_dwState.load(); }
    bool IsOption(DWORD bits) const { return (m_dwOption.load() & bits) != 0; }
    void SetOption(int set, DWORD bits);

    // Replies: one line "code text" and CR LF; FALSE when it did not all go out.
    bool Reply(int code, unsigned textId);
    bool ReplyText(int code, const std::string& text);
    // A folder mode's reply sent after the mode has been left: it is still
    // logged with that mode's tag and to the group's log.
    bool ReplyFromMode(int code, const std::string& text, const std::string& tag);
    // Logs the connect line and greets with 220 (string 128 for an empty text).
    void SendWelcome(const std::string& text);
    // Sends every byte, waiting for room while the client is slow; the wait
    // ends with the connection or after kSendTimeoutMs without progress.
    // The bytes sent, or -1.
    int SendControl(const char* data, int length);

    // Reads and handles what the client sent (worker thread); waits a little
    // for it unless the caller has just seen it waiting (`waiting`). TRUE when
    // the client closed or reset the connection: a waiting caller ends the
    // session itself, otherwise it is closed here.
    bool Receive(bool waiting = false);
    // Splits one line into the command word and its argument.
    int ParseCommand(const std::string& line);
    const std::vector<std::string>& Tokens() const { return m_arrToken; }
    void ClearTokens() { m_arrToken.clear(); }

    // Ends the session once, from any thread.
    virtual void Close();
    bool IsClosing() const { return m_bClosing.load(); }
    // Shuts the control connection down and wakes the worker, which closes the
    // descriptor itself; safe from any thread.
    void CloseControlSocket();
    bool IsControlShut() const { return m_bCtrlShut.load(); }
    int ControlFd() const { return m_sockCtrl.get(); }
    // Keep-alive, no delay, urgent data in line, larger buffers.
    bool SetSocketOptions();

    // The connection admission of a newly accepted session; FALSE when it was
    // refused (the refusal was answered and the session closed).
    bool CheckAdmission();

    // Session windows: attach or detach (GUI thread), refresh, hand a log copy, close.
    void SetMonitorWnd(bool attached);
    bool HasMonitorWnd() const;
    void RefreshMonitor(int part);
    bool PostToMonitor(const EngineLogLine& line);
    void CloseMonitorWnd();

    // Security events and session notices to the main window.
    void PostSecureEvent(WORD secureEventId);
    void PostUpdated();
    void PostModeChanged();

    // The client's host name by one ICMP echo and a reverse lookup (worker thread).
    void ResolveHostName();
    // Used space of the home (or the visited member's home) in MB (worker thread).
    void CalcUsedSpace(bool other);

    // The settings this command works with: one snapshot per command line.
    const CSettingsSnapshot& Settings() const { return *m_settings; }
    void TakeSettingsSnapshot();

    // Log lines: a session line carries this session's id, account, group,
    // address and host. The greeting, the replies and the command lines are
    // logged with a copy kept for the account's log while no account is named.
    void LogSessionLine(DWORD flags, DWORD category, std::string text);
    void LogHeldSessionLine(DWORD flags, DWORD category, std::string text);
    DWORD SessionLogFlags() const;

    // Normal-mode commands (the folder modes reuse QUIT, TYPE, SYST and NOOP).
    void DispatchCommand();
    // The one answer to a command line too long to hold, as to a command
    // that is not known.
    void AnswerOverlongLine();
    void OnUSER(const std::string& argument);
    void OnPASS(const std::string& argument);
    void OnQUIT(const std::string& argument = {});
    void OnTYPE(const std::string& argument);
    void OnSYST(const std::string& argument = {});
    void OnNOOP(const std::string& argument = {});
    void OnAUTH(const std::string& argument);
    bool CheckPassword(const std::string& password) const;
    void SendLoginMsg();

    // Paths and navigation in normal mode.
    void OnPWD(const std::string& argument = {});
    // 257 with the path as PWD shows it, quotes in it doubled.
    void ReplyCurrentDir(const std::string& shown);
    void OnCWD(const std::string& argument);
    void OnCDUP(const std::string& argument = {});
    void OnSIZE(const std::string& argument);
    // The CWD steps after the special arguments, in any mode: "." or a folder
    // checked for DIR_CHDIR by the mode's owner; replied. The new folder text
    // when the change was made.
    std::optional<std::string> ChangeFolder(const CModeContext& mode, const std::string& argument);
    // CDUP below a root: the parent of `current`, replied; nothing when refused.
    std::optional<std::string> ParentFolder(const std::string& current);
    void SetCurDir(const std::string& folder);
    // SIZE in any mode.
    void ReplyFileSize(const CModeContext& mode, const std::string& argument);
    // The normal mode as data for the shared path, listing and transfer code.
    CModeContext NormalModeContext() const;
    // Resolves an argument in a mode and keeps the working path and folder.
    Result<CClientPath> ResolvePath(const CModeContext& mode, const std::string& argument);
    // ResolvePath for a command that needs an argument: an empty or
    // unresolvable one is answered 501 here.
    Result<CClientPath> ResolveArgument(const CModeContext& mode, const std::string& argument);

    // Data connections.
    void OnPASV(const std::string& argument = {});
    void OnPORT(const std::string& argument);
    bool AcceptDataPasv();
    bool ConnectDataPort();
    // Closes the data connection; `abort` drops what is still queued.
    void CloseDataSocket(bool abort = false);
    bool IsDataSocketOpen() const { return m_data.IsOpen(); }
    // Connects the prepared data connection; replies 530 or 425 when it fails.
    bool OpenDataConnection();
    // A refusal after the client may have opened a data connection: the
    // reply, then the data socket closed with 226 when one was open.
    void RefuseWithDataClose(int code, unsigned textId);
    bool IsLocalIP(const std::string& text) const;
    std::string GetPublicLocalIP() const;

    // Downloads, restart and abort.
    void OnRETR(const std::string& argument);
    void OnREST(const std::string& argument);
    void OnABOR(const std::string& argument = {});
    void RetrieveFile(const CModeContext& mode, const std::string& argument);
    void OnRETRDone(TransferResult result);
    // The queued transfer's loop (worker thread, on the transfer's event).
    void RunTransfer();
    void RunDownload() { RunTransfer(); }
    void RunUpload() { RunTransfer(); }
    // A transfer is queued or running: no second one may start.
    bool IsTransferBusy() const;

    // Uploads: STOR and APPE in any mode, the receive loop and the completion.
    void OnSTOR(const std::string& argument);
    void OnAPPE(const std::string& argument);
    // `append`: APPE (or STOR after REST); otherwise STOR.
    void StoreFile(const CModeContext& mode, const std::string& argument, bool append);
    // Ends the running STOR or APPE; `overLimit`: the upload limit was passed.
    void OnUploadDone(TransferResult result, bool overLimit);
    int UploadLeftMB() const { return m_nUploadLeftMB; }

    // File and folder operations, in normal mode and with a mode given as data.
    void OnRNFR(const std::string& argument);
    void OnRNTO(const std::string& argument);
    void OnDELE(const std::string& argument);
    void OnRMD(const std::string& argument);
    void OnMKD(const std::string& argument);
    void RenameFrom(const CModeContext& mode, const std::string& argument);
    void RenameTo(const CModeContext& mode, const std::string& argument);
    void DeleteEntry(const CModeContext& mode, const std::string& argument);
    void RemoveFolder(const CModeContext& mode, const std::string& argument);
    void MakeFolder(const CModeContext& mode, const std::string& argument);
    // The pending rename's source (physical path) and the root it lies in.
    std::string RenameSource() const;

    // SITE CHMOD, QUOTA and PLUGIN.
    void OnSITE(const std::string& argument);

    // Listings.
    void OnLIST(const std::string& argument);
    void OnNLST(const std::string& argument);
    void ListFolder(const CModeContext& mode, const std::string& argument, ListKind kind);

    // The folder modes install their handlers here as they are built.
    void SetFolderMode(SessionModeKind kind, std::unique_ptr<CFolderModeHandler> handler);
    // The folder fields of the mode the session is in, for the session window.
    CFolderModeView ModeView();
    // The handler of a folder mode; none for the normal mode.
    CFolderModeHandler* FolderMode(SessionModeKind kind) {
        return m_folderModes[static_cast<std::size_t>(kind)].get();
    }
    // The visited member's home and ID while the session is in it.
    void SetMemberInfo(const std::string& home, const std::string& memberId);
    std::string MemberHome() const;
    // While muted, replies are neither sent nor logged (a silent folder switch).
    void SetRepliesMuted(bool muted) { m_bMuted = muted; }
    // Where replies go besides the session's own logs (see CModeReplies).
    DWORD ModeReplyFlags() const { return m_dwModeReplyFlags; }
    void SetModeReplyFlags(DWORD flags) { m_dwModeReplyFlags = flags; }
    // The group's login message as "250-" lines.
    void SendGroupLoginMsg();
    // An account's or a group's message text or file as lines with `prefix`.
    void SendMessageLines(const std::string& prefix, const std::string& text,
                          const std::string& path);

private:
    // A download whose name did not open as a plain file (Transfer.cpp).
    bool OpenNotPlainFile(const CModeContext& mode, const UniqueFd& root, CClientPath& target,
                          UniqueFd& file, struct stat& status);
    // The running transfer's loop and windows work on the session's
    // connections, counters and progress refresh.
    friend class CTransfer;
    void SetTransfer(std::shared_ptr<CTransfer> transfer);
    // The running transfer when it goes `direction`, let go by the session.
    std::shared_ptr<CTransfer> TakeTransfer(TransferDirection direction);
    // The statistics record of a finished transfer, when statistics are on.
    // A transfer that failed on its file's side, reported with the failed call.
    void ReportTransferFailure(const TransferResult& result, const std::string& path);
    void AddTransferRecord(TransferDirection direction, const CModeContext& mode,
                           const std::string& path, std::time_t end, unsigned long long size,
                           bool success, bool statisticsOn);
    void RouteLine();
    ISessionMode& CurrentMode();
    std::string ModeTag() const;
    // After DELE or RMD in the home: the account's used space is measured again.
    void RemeasureAfterRemoval(const CModeContext& mode);
    // The folder RMD or MKD names, when the argument resolves and the mode's
    // rules grant `right` on the folder that holds it; otherwise answered here.
    std::optional<CClientPath> FolderTarget(const CModeContext& mode, const std::string& argument,
                                            DWORD right);
    bool SendReply(int code, const std::string& text, const std::string& tag, DWORD flags);
    void KeepPendingCopy(const EngineLogLine& line);
    void RepostPendingLog(const std::string& userId, const std::string& groupName);
    EngineLogLine MakeSessionLine(DWORD flags, DWORD category, std::string text) const;
    bool LogTakes(DWORD flags, DWORD category) const;
    bool LoginAdmission();
    void SetClientInfo();
    void LogDataLine(const std::string& text);
    void LogSocksError(int code);
    void PassiveThroughSocks(const CSocksUse& socks);
    void SetWorkingPaths(const std::string& path, const std::string& folder);
    void SetRenameSource(const std::string& root, const std::string& path);
    void SiteChmod(const std::vector<std::string>& words);
    void SiteQuota();
    void SitePlugin(const std::vector<std::string>& words);
    void AutoRun(const std::string& path);
    // Reads and runs a command waiting on the control connection (the send loop).
    void PollControl();

    CFtpEngine& m_engine;
    COnLineClientThread m_thread;
    std::unique_ptr<ISessionMode> m_normalMode;
    // Indexed by SessionModeKind; the normal mode's slot stays empty.
    std::array<std::unique_ptr<CFolderModeHandler>, kSessionModeCount> m_folderModes;
    bool m_bInit = false;

    // Fixed at construction.
    const DWORD m_dwSessionID;
    const std::string m_strIP;
    const std::string m_strLocalIP;
    const std::time_t m_tConnect;

    // The control descriptor stays open until the session is destroyed, so its
    // number is never reused while another thread may still shut it down.
    UniqueFd m_sockCtrl;
    std::atomic<bool> m_bCtrlShut{false};
    std::atomic<bool> m_bClosing{false};

    // Worker thread only: line assembly, tokens, login tries, transfer type.
    // The text after the last line end, waiting for the rest of its line (at
    // most kMaxLineLength bytes). Empty between whole lines, so an idle
    // session holds no line buffer.
    std::string m_szLine;
    bool m_bOutOfBand = false;
    bool m_bDiscardingLine = false; // the line being received is over-long
    std::vector<std::string> m_arrToken;
    int m_nPassTries = kPassTries;
    int m_nType = TYPE_ASCII;
    bool m_bNoPrivatePortIP = false;
    std::shared_ptr<const CSettingsSnapshot> m_settings;
    // The data connection, the pending restart offset and the running download.
    CDataChannel m_data;
    long long m_nRestOffset = 0;
    bool m_bMuted = false;
    DWORD m_dwModeReplyFlags = 0; // worker thread only
    bool m_bAborting = false;     // while ABOR runs the completions
    bool m_bFollowLinks = false;  // the last listing's follow-links right
    // The running transfer: the worker thread sets and clears it, monitors
    // read its snapshot; the lock guards the pointer.
    mutable std::mutex m_transferLock;
    std::shared_ptr<CTransfer> m_transfer;
    int m_nUploadLeftMB = 0; // MB the running upload may still write; 0 = no limit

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
    // Transfer progress: the worker writes, windows read.
    std::atomic<unsigned long long> m_nXferBytes{0};
    std::atomic<unsigned long long> m_nXferSize{0};
    std::atomic<int> m_nXferStartClock{0};
    std::atomic<int> m_nXferLastClock{0};
    std::atomic<std::time_t> m_tXferStart{0};
    std::atomic<std::time_t> m_tXferEnd{0};

    // Guards the texts below: the worker writes them, windows and the session
    // list read them from other threads.
    mutable std::mutex m_identityLock;
    std::string m_strUserID;
    std::string m_strGroupName;
    std::string m_strMemberID;
    std::string m_strHost;
    std::string m_strHome;
    std::string m_strGroupDir;
    std::string m_strMemberHome;
    std::string m_strCurDir = "\\";
    std::string m_strFilePath;   // working path
    std::string m_strPath;       // working folder
    std::string m_strXferFile;   // transfer path
    std::string m_strRenameFrom; // rename source; empty = none
    std::string m_strRenameRoot; // the root the rename source was resolved in

    // Guards the log copies kept until USER names the account (the accept and
    // the worker both log before that).
    std::mutex m_pendingLock;
    std::vector<EngineLogLine> m_arrPendingLog;

    // Guards whether a session window is attached.
    mutable std::mutex m_monitorLock;
    bool m_bMonitorAttached = false;
};

// While it lives, the session's replies are logged like a folder mode's own:
// in a virtual folder they then reach the group's log as well.
class CModeReplies {
public:
    CModeReplies(COnLineClient& client, DWORD flags)
        : m_client(client), m_dwPrevious(client.ModeReplyFlags()) {
        client.SetModeReplyFlags(flags);
    }
    ~CModeReplies() { m_client.SetModeReplyFlags(m_dwPrevious); }
    CModeReplies(const CModeReplies&) = delete;
    CModeReplies& operator=(const CModeReplies&) = delete;

private:
    COnLineClient& m_client;
    DWORD m_dwPrevious;
};

} // namespace bv
