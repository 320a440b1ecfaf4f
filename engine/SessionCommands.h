#pragma once
// The session's command handlers, one class per job, each in the file named
// for it: the session's own commands (ClientCommands.cpp), navigation
// (Navigation.cpp), listings (Listing.cpp), the running transfer with REST
// and ABOR (Transfer.cpp), downloads (Download.cpp), uploads (Upload.cpp),
// file operations (FileOps.cpp), data connections (DataChannel.cpp) and SITE
// (SiteCommands.cpp). The folder modes run the same handlers with their own
// mode given as data.
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/DataChannel.h"
#include "engine/EngineServices.h"
#include "engine/Transfers.h"
#include "engine/modes/ModeContext.h"
#include "platform/Result.h"
#include "platform/UniqueFd.h"

namespace bv {

class COnLineClient;
class CSessionStatus;
class CFtpEngine;
struct CSettingsSnapshot;
struct CSocksUse;
struct CClientPath;

enum class ListKind { Long, Names };

// Login tries before the session is closed.
inline constexpr int kPassTries = 3;

// What every group of handlers reaches of its session.
class CSessionPart {
public:
    explicit CSessionPart(COnLineClient& session) : m_session(session) {}
    CSessionPart(const CSessionPart&) = delete;
    CSessionPart& operator=(const CSessionPart&) = delete;

protected:
    bool Reply(int code, unsigned textId);
    bool ReplyText(int code, const std::string& text);
    const CSettingsSnapshot& Settings() const;
    CSessionStatus& Status();
    const CSessionStatus& Status() const;
    CFtpEngine& Engine();
    void PostSecureEvent(WORD secureEventId);
    void PostUpdated();
    void LogSessionLine(DWORD flags, DWORD category, std::string text);
    bool IsState(DWORD bits) const;
    void SetState(int set, DWORD bits);
    bool IsOption(DWORD bits) const;
    void SetOption(int set, DWORD bits);
    // The transfer type TYPE set last.
    bool IsBinary() const;

    COnLineClient& m_session;
};

// The session's own commands: the login, QUIT, TYPE, SYST, NOOP, AUTH and
// FEAT, and the admission at the accept.
class CSessionCommands final : public CSessionPart {
public:
    using CSessionPart::CSessionPart;

    // The one answer to a command line too long to hold, as to a command
    // that is not known.
    void AnswerOverlongLine();
    // The log shows a password only for an anonymous account without one.
    bool HidesPassword() const;
    void OnUSER(const std::string& argument);
    void OnPASS(const std::string& argument);
    void OnQUIT(const std::string& argument = {});
    void OnTYPE(const std::string& argument);
    void OnSYST(const std::string& argument = {});
    void OnNOOP(const std::string& argument = {});
    // AUTH: 500, and no security event, in any login state.
    void OnAUTH(const std::string& argument);
    // A client's probe of the server's features (FEAT), in any login state:
    // answered as unknown, without the alarm of an unknown command.
    void AnswerFeatureProbe(const std::string& argument);
    bool CheckPassword(const std::string& password) const;
    // The connection admission of a newly accepted session; FALSE when it was
    // refused (the refusal was answered and the session closed).
    bool CheckAdmission();
    int TransferType() const { return m_nType; }
    // The account's login message as "230- " lines.
    void SendLoginMsg();
    // A command answered before the login, with the code of its first reply;
    // `named`: it gave the session its account ID. A run of refusals that
    // no login step breaks closes the session.
    void CountBeforeLogin(int replyCode, bool named);

private:
    bool LoginAdmission();

    int m_nRefusedBeforeLogin = 0;

    int m_nPassTries = kPassTries;
    int m_nType = 0; // TYPE_ASCII
};

// PWD, CWD, CDUP and SIZE, and the path routine's session side.
class CNavigationCommands final : public CSessionPart {
public:
    using CSessionPart::CSessionPart;

    void OnPWD(const std::string& argument = {});
    void OnCWD(const std::string& argument);
    void OnCDUP(const std::string& argument = {});
    void OnSIZE(const std::string& argument);
    // 257 with the path as PWD shows it, quotes in it doubled.
    void ReplyCurrentDir(const std::string& shown);
    // CWD "." in any mode: the folder stays, replied with its name.
    void KeepFolder(const CModeContext& mode);
    // The CWD steps after the special arguments, in any mode: a folder
    // checked for DIR_CHDIR by the mode's owner; replied. The new folder text
    // when the change was made.
    std::optional<std::string> ChangeFolder(const CModeContext& mode, const std::string& argument);
    // CDUP below a root: the parent of `current`, replied; nothing when refused.
    std::optional<std::string> ParentFolder(const std::string& current);
    // SIZE in any mode.
    void ReplyFileSize(const CModeContext& mode, const std::string& argument);
    // Resolves an argument in a mode and keeps the working path and folder.
    Result<CClientPath> ResolvePath(const CModeContext& mode, const std::string& argument);
    // ResolvePath for a command that needs an argument: an empty or
    // unresolvable one is answered 501 here.
    Result<CClientPath> ResolveArgument(const CModeContext& mode, const std::string& argument);
};

// LIST and NLST.
class CListingCommands final : public CSessionPart {
public:
    using CSessionPart::CSessionPart;

    void OnLIST(const std::string& argument);
    void OnNLST(const std::string& argument);
    void ListFolder(const CModeContext& mode, const std::string& argument, ListKind kind);

private:
    // The search pattern of a listing's argument beneath the mode's root;
    // a failure when it leaves the root.
    Result<CClientPath> ResolveListPattern(const CModeContext& mode, const std::string& argument,
                                           ListKind kind);

    bool m_bFollowLinks = false; // the last listing's follow-links right
};

// What the completion of a transfer works with once the transfer has let
// its file and data connection go: the mode and path it ran with (the
// session's normal mode and transfer path when none was queued) and its
// final figures.
struct CEndedTransfer {
    std::shared_ptr<CTransfer> Transfer;
    CModeContext Mode;
    std::string Path;
    CTransferTiming Timing;
};

// The session's one transfer at a time: queued, running, ended; the steps
// RETR, STOR and APPE share; REST and ABOR.
class CTransferCommands final : public CSessionPart {
public:
    using CSessionPart::CSessionPart;

    // The first checks of RETR, STOR and APPE: no transfer queued or running
    // (503) and an argument (501). FALSE when refused (answered).
    bool MayStart(const std::string& argument);
    // The file the argument names; an unresolvable one is answered 501 and a
    // data connection the client may have opened is closed.
    Result<CClientPath> ResolveFile(const CModeContext& mode, const std::string& argument);
    // The mode's rules grant `rights` on `folder`; otherwise refused with 550
    // and the mode's file-rights event.
    bool HasFileRights(const CModeContext& mode, const std::string& folder, DWORD rights);
    // Queues a transfer that has been answered 150: it becomes the session's
    // transfer, its clocks start, the event is posted; completed as failed
    // when the client thread cannot take it.
    void Queue(std::shared_ptr<CTransfer> transfer, WORD event);
    // A completion's first steps: the running transfer let go with its file
    // (an upload's size read first) and the data connection closed
    // (`abortData`: what is still queued is dropped).
    CEndedTransfer End(TransferDirection direction, bool abortData);
    // The completion's log line (`rateText` or, under a second, `secondsText`),
    // the failure report and the statistics record.
    void Record(const CEndedTransfer& ended, const TransferResult& result, DWORD category,
                unsigned rateText, unsigned secondsText);

    void OnREST(const std::string& argument);
    void OnABOR(const std::string& argument = {});
    // Ends the running transfer for a command that replaces it (TYPE, PASV,
    // PORT): the transfer gets its 426, and the command then gives its own
    // one reply, without ABOR's 226.
    void CancelTransfer();
    // The restart offset REST set, taken by the next RETR, STOR or APPE.
    long long RestOffset() const { return m_nRestOffset; }
    // A transfer is queued or running: no second one may start.
    bool IsBusy() const;
    // Whether `transfer` is still the session's: a command its loop served
    // (ABOR, PASV, PORT, TYPE, perhaps with the next transfer after it) may
    // have completed it.
    bool Owns(const CTransfer* transfer) const;
    bool IsAborting() const { return m_bAborting; }
    // The transfer that is queued or running; none when an ABOR (or a
    // command that replaces it) has completed it.
    std::shared_ptr<CTransfer> Queued() const;
    // The running transfer when it goes `direction`, let go by the session;
    // its figures stay readable as the last transfer's.
    std::shared_ptr<CTransfer> Take(TransferDirection direction);
    // The running transfer's progress, and the last transfer's figures.
    std::optional<CTransferSnapshot> Snapshot() const;
    CTransferTiming Timing() const;
    // The running transfer ended through its completion (426), as ABOR does,
    // and the data connection closed (the thread's AbortTransfer).
    void EndRunningTransfer();

private:
    // Makes `transfer` the session's one record of what runs, or clears it,
    // with the running bit the windows read; the lock is held.
    void SetRunning(std::shared_ptr<CTransfer> transfer);
    // A transfer that failed on its file's side, reported with the failed call.
    void ReportFailure(const TransferResult& result, const std::string& path);
    // The statistics record of a finished transfer, when statistics are on.
    void AddRecord(TransferDirection direction, const CModeContext& mode, const std::string& path,
                   const CTransferTiming& timing, bool success, bool statisticsOn);

    long long m_nRestOffset = 0;
    bool m_bAborting = false; // while ABOR runs the completions
    // The worker thread sets and clears the running transfer, monitors read
    // its snapshot; the lock guards both pointers. m_transfer is the one
    // record of the transfer that is queued or running.
    mutable std::mutex m_lock;
    std::shared_ptr<CTransfer> m_transfer;
    std::shared_ptr<const CTransfer> m_last;
};

// RETR in any mode and its completion.
class CDownloadCommands final : public CSessionPart {
public:
    using CSessionPart::CSessionPart;

    void OnRETR(const std::string& argument);
    void RetrieveFile(const CModeContext& mode, const std::string& argument);
    void OnRETRDone(TransferResult result);

private:
    // A download whose name did not open as a plain file.
    bool OpenNotPlainFile(const CModeContext& mode, const UniqueFd& root, CClientPath& target,
                          UniqueFd& file, struct stat& status);
};

// STOR and APPE in any mode, the completion with its ratio settlement, and
// the opening of uploaded files.
class CUploadCommands final : public CSessionPart {
public:
    using CSessionPart::CSessionPart;

    void OnSTOR(const std::string& argument);
    void OnAPPE(const std::string& argument);
    // `append`: APPE (or STOR after REST); otherwise STOR.
    void StoreFile(const CModeContext& mode, const std::string& argument, bool append);
    // End the running STOR or APPE; `overLimit`: the upload limit was passed.
    void OnSTORDone(TransferResult result, bool overLimit);
    void OnAPPEDone(TransferResult result, bool overLimit);

private:
    // What STOR and APPE complete alike; only a failed STOR's file is
    // deleted.
    enum class UploadKind { Store, Append };
    void CompleteUpload(UploadKind kind, TransferResult result, bool overLimit);
    void AutoRun(const std::string& path);
    // An upload from `offset` into a file of `size` bytes that writes over
    // bytes it holds, which the mode's rules do not let it: answered here.
    bool RefusedOverwrite(const CModeContext& mode, const CClientPath& path, long long offset,
                          long long size);

    // What the quotas let an upload write: `LeftMB` (0 = no limit) and the
    // shared measures it fills block by block.
    struct CUploadQuotas {
        int LeftMB = 0;
        CQuotaShare Folder;
        CQuotaShare Account;
    };
    // The folder's quota, then the account's, for an upload into `path`
    // that replaces a file of `replaced` bytes; answered here when refused.
    std::optional<CUploadQuotas> CheckQuotas(const CModeContext& mode, const CClientPath& path,
                                             unsigned long long replaced);
};

// RNFR, RNTO, DELE, RMD and MKD in any mode.
class CFileCommands final : public CSessionPart {
public:
    using CSessionPart::CSessionPart;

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

private:
    // After DELE or RMD in the home: the account's used space is measured again.
    void RemeasureAfterRemoval(const CModeContext& mode);
    // The folder RMD or MKD names, when the argument resolves and the mode's
    // rules grant `right` on the folder that holds it; otherwise answered here.
    std::optional<CClientPath> FolderTarget(const CModeContext& mode, const std::string& argument,
                                            DWORD right);

    // What a move into places under quotas holds of them while it runs: the
    // whole entry, in the shared measures of the new folder and of the home,
    // settled into them once it has moved.
    struct CMoveReservation {
        struct CHeld {
            std::shared_ptr<CAccountSpace> Space;
            long long Bytes = 0;
        };
        CHeld Folder;
        CHeld Account;        // the session's own account
        bool Measure = false; // the home is measured again after the move
        bool Member = false;  // that home is a visited member's
    };

    // Whether the rename may take the source out of its folder into the
    // folder of `target`; answered here when not.
    bool MayMoveAway(const CModeContext& mode, const CClientPath& source, const struct stat& status,
                     const CClientPath& target, CMoveReservation& reserved);
    // Whether an entry brought into the home whose account quota limits the
    // mode, from a place outside it, fits that quota; answered here when not.
    bool FitsAccountQuota(const CModeContext& mode, const CClientPath& source,
                          const struct stat& status, CMoveReservation& reserved);
    // The move has ended, `moved` or not: its reservation goes.
    void EndReservation(CMoveReservation& reserved, bool moved);

    std::string m_strRenameFrom; // rename source (physical path); empty = none
    std::string m_strRenameRoot; // the root the rename source was resolved in
    CRightsOwner m_renameRights; // whose rules govern the rename source's folder
};

// PASV and PORT, and the data connection they prepare.
class CDataCommands final : public CSessionPart {
public:
    using CSessionPart::CSessionPart;

    void OnPASV(const std::string& argument = {});
    void OnPORT(const std::string& argument);
    // Closes the data connection; `abort` drops what is still queued. TRUE
    // when one was open.
    bool CloseDataSocket(bool abort = false);
    // Ends the data connection at once from any thread (the session's close);
    // the session's thread still closes the descriptor.
    void ShutDataSocket();
    bool IsDataSocketOpen() const { return m_data.IsOpen(); }
    // The connected data socket of a transfer or listing.
    int DataSocket() const { return m_data.Fd(); }
    // Connects the prepared data connection; replies 530 or 425 when it fails.
    bool OpenDataConnection();
    // A refusal after the client may have opened a data connection: the
    // reply, then the data socket closed without a reply of its own.
    void RefuseWithDataClose(int code, unsigned textId);
    // The account's rule against announcing a private address for PASV.
    void SetNoPrivatePortIP(bool on) { m_bNoPrivatePortIP = on; }
    // The session's own members of the same names hand these their work.
    bool AcceptDataPasv();
    bool ConnectDataPort();
    bool IsLocalIP(const std::string& text) const;
    std::string GetPublicLocalIP() const;

private:
    void LogDataLine(const std::string& text);
    void LogSocksError(int code);
    void PassiveThroughSocks(const CSocksUse& socks);
    // Whether `address` (network order) and `port` may reach the server's own
    // listening socket.
    bool IsOwnEndpoint(std::uint32_t address, int port);

    CDataChannel m_data;
    bool m_bNoPrivatePortIP = false;
};

// SITE CHMOD, QUOTA and PLUGIN.
class CSiteCommands final : public CSessionPart {
public:
    using CSessionPart::CSessionPart;

    void OnSITE(const std::string& argument);

private:
    void SiteChmod(const std::vector<std::string>& words);
    void SiteQuota();
    void SitePlugin(const std::vector<std::string>& words);
};

} // namespace bv
