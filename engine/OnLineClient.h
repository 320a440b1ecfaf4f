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

#include "engine/ControlChannel.h"
#include "engine/DataChannel.h"
#include "engine/EngineServices.h"
#include "engine/OnLineClientThread.h"
#include "engine/PreLoginPlaces.h"
#include "engine/SessionCommands.h"
#include "engine/SessionStatus.h"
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

// Close's reason: the management windows pass 0; every reason ends the
// session the same way.
inline constexpr int kCloseNoReason = 0;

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

class COnLineClient {
public:
    // Takes the accepted control socket. The session id, the addresses and the
    // connect time are fixed here and never change.
    COnLineClient(CFtpEngine& engine, UniqueFd control, DWORD sessionId, std::string ip,
                  std::string localIp);
    virtual ~COnLineClient();
    // Sets the control-input event of the session's thread; TRUE when set.
    virtual bool SignalInput();
    COnLineClient(const COnLineClient&) = delete;
    COnLineClient& operator=(const COnLineClient&) = delete;

    bool IsInitialized() const { return m_bInit; }
    CFtpEngine& Engine() { return m_engine; }
    COnLineClientThread& Thread() { return m_thread; }

    // Who the session is and its counters, for any thread; and all of it,
    // with the transfer's progress and the mode's folders, as one copy.
    CSessionStatus& Status() { return m_status; }
    const CSessionStatus& Status() const { return m_status; }
    CSessionSnapshot Snapshot();
    // The session window attached to this session, if any.
    CSessionWindow& Window() { return m_window; }
    // The control connection: lines in, replies out.
    CControlChannel& Control() { return m_control; }

    // The session's folder, listing and file commands in normal mode; each
    // hands the work to the part of the session that does that job.
    void OnPWD() { m_navigation.OnPWD(); }
    void OnCWD(const std::string& argument) { m_navigation.OnCWD(argument); }
    void OnCDUP() { m_navigation.OnCDUP(); }
    void OnSIZE(const std::string& argument) { m_navigation.OnSIZE(argument); }
    void OnLIST(const std::string& argument) { m_listings.OnLIST(argument); }
    void OnNLST(const std::string& argument) { m_listings.OnNLST(argument); }
    void OnRNFR(const std::string& argument) { m_files.OnRNFR(argument); }
    void OnRNTO(const std::string& argument) { m_files.OnRNTO(argument); }
    void OnDELE(const std::string& argument) { m_files.OnDELE(argument); }
    void OnRMD(const std::string& argument) { m_files.OnRMD(argument); }
    void OnMKD(const std::string& argument) { m_files.OnMKD(argument); }
    // The normal-mode dispatcher and the session's own commands, which the
    // folder modes share (QUIT, TYPE, SYST, NOOP); the admission at the accept.
    void DispatchCommand();
    void OnUSER(const std::string& argument) { m_commands.OnUSER(argument); }
    void OnPASS(const std::string& argument) { m_commands.OnPASS(argument); }
    void OnQUIT() { m_commands.OnQUIT(); }
    void OnTYPE(const std::string& argument) { m_commands.OnTYPE(argument); }
    void OnSYST() { m_commands.OnSYST(); }
    void OnNOOP() { m_commands.OnNOOP(); }
    bool CheckPassword(const std::string& password) const {
        return m_commands.CheckPassword(password);
    }
    void SendLoginMsg() { m_commands.SendLoginMsg(); }
    void OnSITE(const std::string& argument) { m_site.OnSITE(argument); }
    bool CheckAdmission() { return m_commands.CheckAdmission(); }
    // The session's place among those not yet logged in: held from the
    // accept until the login (or the session's end).
    void HoldPreLoginPlace(CPreLoginPlace place) { m_preLoginPlace = std::move(place); }
    void GivePreLoginPlaceBack() { m_preLoginPlace.GiveBack(); }

    // The command handlers, by job.
    CSessionCommands& Commands() { return m_commands; }
    CNavigationCommands& Navigation() { return m_navigation; }
    CListingCommands& Listings() { return m_listings; }
    CTransferCommands& Transfers() { return m_transfers; }
    CDownloadCommands& Downloads() { return m_downloads; }
    CUploadCommands& Uploads() { return m_uploads; }
    CFileCommands& Files() { return m_files; }
    CDataCommands& Data() { return m_dataCommands; }
    CSiteCommands& Site() { return m_site; }

    // Reads and handles what the client sent (worker thread); waits a little
    // for it unless the caller has just seen it waiting (`waiting`). TRUE when
    // the client closed or reset the connection: a waiting caller ends the
    // session itself, otherwise it is closed here.
    bool Receive(bool waiting = false);
    // State and option bits; a set value of exactly 1 sets, anything else clears.
    bool IsState(DWORD bits) const { return m_status.IsState(bits); }
    void SetState(int set, DWORD bits) { m_status.SetState(set, bits); }
    bool IsOption(DWORD bits) const { return m_status.IsOption(bits); }
    void SetOption(int set, DWORD bits) { m_status.SetOption(set, bits); }
    // One reply line "code text" and CR LF; FALSE when it did not all go out.
    bool Reply(int code, unsigned textId) { return m_control.Reply(code, textId); }
    bool ReplyText(int code, const std::string& text) { return m_control.ReplyText(code, text); }
    // Splits one command line into the command word and its argument.
    int ParseCommand(const std::string& line) { return m_control.ParseCommand(line); }

    // Ends the session once, from any thread.
    virtual void Close(int reason = kCloseNoReason);
    bool IsClosing() const { return m_bClosing.load(); }
    // Shuts the control connection down and wakes the worker, which closes the
    // descriptor itself; safe from any thread.
    void CloseControlSocket();
    // Closes the session's data connection (`abort`: at once, dropping what
    // is unsent); TRUE when one was open. The connection is held by the data
    // commands, which do the work.
    bool CloseDataSocket(bool abort = false) { return m_dataCommands.CloseDataSocket(abort); }
    // `shutdown` of the control connection with `how` (SHUT_RD, SHUT_WR, SHUT_RDWR).
    void ShutdownControl(int how);

    // The control socket and sockets and files in general.
    static constexpr int kControlSocket = 0;
    // Every byte on the control socket, waiting for room while the client
    // reads slowly; the bytes sent, or -1.
    int SendControl(const char* data, int length, int flags = 0);
    // A whole buffer on a data connection (the listings), through the
    // thread's SendAll; FALSE at the first failure or when the client takes
    // nothing for the download's stall limit.
    bool SendData(int sock, const char* data, std::size_t length);
    // Receives from the control socket: the count, 0 when the peer closed,
    // -1 on error (errno says which).
    int Recv(char* buffer, int size, int flags);
    // TRUE only when `sock` (kControlSocket: the control socket) is readable
    // within the time; FALSE when there is no socket.
    bool WaitReadable(int sock, long seconds, long microseconds);
    // Appends the pieces of `text` between any of the `delimiters`, each
    // trimmed, without the empty ones; the array's size.
    static int SplitString(const std::string& text, const std::string& delimiters,
                           std::vector<std::string>* out);
    // Keep-alive, no delay, urgent data in line, larger buffers.
    bool SetSocketOptions();
    bool SetCtrlSockOpt(int option, const void* value, int length, int level);
    bool GetCtrlSockOpt(int option, void* value, int* length, int level);
    // The new position, or -1; the file's size, or -1.
    static long long SeekFile64(int fd, long long distance, int method);
    static long long GetFileSize64(int fd);

    // The session window: attached or detached (GUI thread), its path and
    // transfer shown again, a log copy handed to it (FALSE when none is
    // attached: the caller keeps the line), closed when the session ends.
    void SetMonitorWnd(bool attached);
    void RefreshMonitor();
    bool PostToMonitor(const EngineLogLine& line);
    void CloseMonitorWnd();

    // Logs the connect line and greets with 220: the text, or for an empty
    // one the product's name; the second form takes a string id.
    void SendWelcome(const std::string& text);
    void SendWelcome(unsigned textId);
    // The client's host name: "Unknown", then one ICMP echo and a reverse
    // lookup (worker thread).
    void ResolveHostName();

    // The settings this command works with: one snapshot per command line,
    // taken afresh when the session holds none.
    const CSettingsSnapshot& Settings() const;
    void TakeSettingsSnapshot();
    // Lets the snapshot go once the session's work is done, so an idle
    // session keeps no settings alive that have since been replaced.
    void DropSettingsSnapshot() { m_settings.reset(); }

    // Log lines: a session line carries this session's id, account, group,
    // address and host. The greeting, the replies and the command lines are
    // logged with a copy kept for the account's log while no account is named.
    void LogSessionLine(DWORD flags, DWORD category, std::string text);
    void LogHeldSessionLine(DWORD flags, DWORD category, std::string text);
    DWORD SessionLogFlags() const;
    // The log tag of the mode the session is in.
    std::string ModeTag() const;
    // The lines kept before USER named the account, now for its log too.
    void RepostPendingLog(const std::string& userId, const std::string& groupName);

    // Security events and session notices to the main window.
    void PostSecureEvent(WORD secureEventId);
    void PostUpdated();
    void PostModeChanged();

    // The normal mode's completions of a transfer, with its result (and for
    // an upload whether it passed its limit).
    void OnRETRDone(TransferResult result) { m_downloads.OnRETRDone(std::move(result)); }
    void OnSTORDone(TransferResult result, bool overLimit) {
        m_uploads.OnSTORDone(std::move(result), overLimit);
    }
    void OnAPPEDone(TransferResult result, bool overLimit) {
        m_uploads.OnAPPEDone(std::move(result), overLimit);
    }
    // The normal mode's transfer commands and the data connection's; the
    // folder modes use REST, ABOR, PASV and PORT as they are.
    void OnRETR(const std::string& argument) { m_downloads.OnRETR(argument); }
    void OnSTOR(const std::string& argument) { m_uploads.OnSTOR(argument); }
    void OnAPPE(const std::string& argument) { m_uploads.OnAPPE(argument); }
    void OnREST(const std::string& argument) { m_transfers.OnREST(argument); }
    void OnABOR(const std::string& argument = {}) { m_transfers.OnABOR(argument); }
    void OnPASV(const std::string& argument = {}) { m_dataCommands.OnPASV(argument); }
    void OnPORT(const std::string& argument) { m_dataCommands.OnPORT(argument); }
    // The prepared data connection made a connected one; FALSE when none
    // could be made (nothing is then left open).
    bool AcceptDataPasv() { return m_dataCommands.AcceptDataPasv(); }
    bool ConnectDataPort() { return m_dataCommands.ConnectDataPort(); }
    static bool IsPrivateIP(const std::string& text) { return bv::IsPrivateIP(text); }
    bool IsLocalIP(const std::string& text) const { return m_dataCommands.IsLocalIP(text); }
    std::string GetPublicLocalIP() const { return m_dataCommands.GetPublicLocalIP(); }

    // The folder modes install their handlers here as they are built.
    void SetFolderMode(SessionModeKind kind, std::unique_ptr<CFolderModeHandler> handler);
    // The folder fields of the mode the session is in, for the session window.
    CFolderModeView ModeView();
    // The handler of a folder mode; none for the normal mode.
    CFolderModeHandler* FolderMode(SessionModeKind kind) {
        return m_folderModes[static_cast<std::size_t>(kind)].get();
    }
    // The handler of the folder mode the session is in; none in the normal mode.
    CFolderModeHandler* CurrentFolderMode();
    // The normal mode as data for the shared path, listing and transfer code.
    CModeContext NormalModeContext() const;
    // The group's login message as "250-" lines, on entering its folder.
    void SendGroupLoginMsg();

private:
    // The initial values of a new session: its settings and its mode handlers.
    void Reset();
    void RouteLine();
    ISessionMode& CurrentMode();
    void KeepPendingCopy(const EngineLogLine& line);
    EngineLogLine MakeSessionLine(DWORD flags, DWORD category, std::string text) const;
    bool LogTakes(DWORD flags, DWORD category) const;

    CFtpEngine& m_engine;
    CSessionStatus m_status;
    CSessionWindow m_window;
    COnLineClientThread m_thread;
    CControlChannel m_control;
    std::unique_ptr<ISessionMode> m_normalMode;
    // Indexed by SessionModeKind; the normal mode's slot stays empty.
    std::array<std::unique_ptr<CFolderModeHandler>, kSessionModeCount> m_folderModes;
    bool m_bInit = false;
    std::atomic<bool> m_bClosing{false};
    CPreLoginPlace m_preLoginPlace;
    // Worker thread only (and the accept, before the thread starts).
    mutable std::shared_ptr<const CSettingsSnapshot> m_settings;

    CSessionCommands m_commands{*this};
    CNavigationCommands m_navigation{*this};
    CListingCommands m_listings{*this};
    CTransferCommands m_transfers{*this};
    CDownloadCommands m_downloads{*this};
    CUploadCommands m_uploads{*this};
    CFileCommands m_files{*this};
    CDataCommands m_dataCommands{*this};
    CSiteCommands m_site{*this};

    // Guards the log copies kept until USER names the account (the accept and
    // the worker both log before that).
    std::mutex m_pendingLock;
    std::vector<EngineLogLine> m_arrPendingLog;
    std::size_t m_nPendingLogBytes = 0; // of the texts in m_arrPendingLog
};

// While it lives, the session's replies are logged like a folder mode's own:
// in a virtual folder they then reach the group's log as well.
class CModeReplies {
public:
    CModeReplies(COnLineClient& client, DWORD flags)
        : m_client(client), m_dwPrevious(client.Control().ModeReplyFlags()) {
        client.Control().SetModeReplyFlags(flags);
    }
    ~CModeReplies() { m_client.Control().SetModeReplyFlags(m_dwPrevious); }
    CModeReplies(const CModeReplies&) = delete;
    CModeReplies& operator=(const CModeReplies&) = delete;

private:
    COnLineClient& m_client;
    DWORD m_dwPrevious;
};

} // namespace bv
