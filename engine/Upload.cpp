// Uploads: STOR and APPE in any mode (the mode given as data), the receive
// loop that runs on the session's worker thread in one-second windows, the
// completion with its ratio settlement, and the opening of uploaded files.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/AutoRun.h"
#include "engine/ClientPath.h"
#include "engine/FtpEngine.h"
#include "engine/OnLineClient.h"
#include "engine/TextFormat.h"
#include "engine/Transfers.h"
#include "engine/modes/FolderModes.h"
#include "platform/TextCompare.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "store/Snapshot.h"

namespace bv {
namespace {

// Under a speed limit the windows count blocks of at most this size.
constexpr long long kLimitedBlock = 4096;
// What one spliced block may move: a pipe of this size holds a full socket
// buffer on loopback.
constexpr long long kSpliceBlock = 1024 * 1024;
// Files a client creates get no execute bits.
constexpr mode_t kNewFileMode = 0644;

// Every byte of the block into the file; FALSE on a write error.
bool WriteAll(int file, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(file, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

std::size_t RemoveCarriageReturns(char* data, std::size_t length) {
    return static_cast<std::size_t>(std::remove(data, data + length, '\r') - data);
}

// Extensions of files that start programs: never opened, whatever the account asks.
constexpr std::array<std::string_view, 34> kProgramExtensions{
    ".desktop", ".sh",  ".bash", ".zsh", ".csh",      ".ksh", ".fish",   ".py",   ".pyw",
    ".pyc",     ".pl",  ".rb",   ".php", ".js",       ".jar", ".exe",    ".com",  ".bat",
    ".cmd",     ".msi", ".run",  ".bin", ".appimage", ".deb", ".rpm",    ".snap", ".flatpakref",
    ".ps1",     ".vbs", ".scr",  ".lnk", ".so",       ".elf", ".command"};

// The permission bits of the file `handle` names (an O_PATH handle too).
bool SetFileMode(int handle, mode_t mode) {
    const std::string named = "/proc/self/fd/" + std::to_string(handle);
    return ::chmod(named.c_str(), mode & 07777) == 0;
}

// Gives the regular file `relative` beneath `root` its owner's write
// permission; the handle that names it, or none when that was refused.
UniqueFd AllowWriting(int root, const std::string& relative) {
    auto handle = OpenBeneath(root, relative, O_PATH);
    struct stat status {};
    if (!handle || ::fstat(handle->get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        !SetFileMode(handle->get(), status.st_mode | S_IWUSR))
        return {};
    return std::move(*handle);
}

// Frees the name of the regular file `path` names for a new file made in its
// place, and opens that new file. The old file is held first: another
// session sending or receiving it makes it a file in use, and it is removed
// only while it is still the one the name gives.
Result<UniqueFd> ReplaceFile(int root, const CClientPath& path) {
    // A read-only file is replaced like any other: without its owner's write
    // bit a file the server cannot read could not even be held.
    (void)AllowWriting(root, path.Relative);
    auto old = OpenBeneath(root, path.Relative, O_RDONLY | O_NONBLOCK);
    if (!old && old.error().code == EACCES)
        old = OpenBeneath(root, path.Relative, O_WRONLY | O_NONBLOCK);
    if (!old)
        return old.error();
    if (::flock(old->get(), LOCK_EX | LOCK_NB) != 0)
        return Error::FromErrno("flock");
    auto folder = OpenBeneath(root, path.FolderRelative, O_PATH | O_DIRECTORY);
    if (!folder)
        return folder.error();
    struct stat held {};
    struct stat named {};
    if (::fstat(old->get(), &held) != 0 ||
        ::fstatat(folder->get(), path.Name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(held.st_mode) || held.st_dev != named.st_dev || held.st_ino != named.st_ino)
        return Error{"open", EBUSY};
    // A name that cannot be freed (a folder that keeps its entries) still
    // takes the upload over the old file, cut first so none of its bytes stay.
    if (::unlinkat(folder->get(), path.Name.c_str(), 0) != 0)
        return OpenBeneath(root, path.Relative, O_WRONLY | O_NONBLOCK | O_TRUNC);
    return OpenBeneath(root, path.Relative, O_WRONLY | O_NONBLOCK | O_CREAT | O_EXCL, kNewFileMode);
}

} // namespace

bool StartsPrograms(std::string_view extension) {
    for (const auto program : kProgramExtensions)
        if (EqualsNoCase(extension, program))
            return true;
    return false;
}

bool IsCreatableName(const std::string& name) {
    return name.find_first_of(":*?") == std::string::npos;
}

void CUploadCommands::OnSTOR(const std::string& argument) {
    // A restart offset turns STOR into APPE from that offset.
    if (!argument.empty() && IsOption(OPT_REST_PENDING)) {
        m_session.OnAPPE(argument);
        return;
    }
    StoreFile(m_session.NormalModeContext(), argument, false);
}

void CUploadCommands::OnAPPE(const std::string& argument) {
    StoreFile(m_session.NormalModeContext(), argument, true);
}

void CUploadCommands::StoreFile(const CModeContext& mode, const std::string& argument,
                                bool append) {
    CTransferCommands& transfers = m_session.Transfers();
    if (!transfers.MayStart(argument))
        return;
    // A restart offset turns STOR into APPE from that offset.
    const bool restart = IsOption(OPT_REST_PENDING);
    if (restart)
        append = true;
    if (!append && mode.RefuseThreeDots && argument.find("...") != std::string::npos) {
        Reply(FTP_BAD_ARGUMENT, ids::kBadArgument);
        return;
    }
    if (restart)
        SetOption(kClearBits, OPT_REST_PENDING);

    const auto path = transfers.ResolveFile(mode, argument);
    if (!path ||
        !transfers.HasFileRights(mode, path->Folder, append ? DIR_WRITE | DIR_APPEND : DIR_WRITE))
        return;
    UniqueFd root = OpenRoot(mode.Root);
    const int rootError = errno;
    // The root itself is a folder of that name.
    struct stat status {};
    const bool exists =
        path->IsRoot() || (root.valid() && StatBeneath(root.get(), path->Relative, &status));
    if (path->IsRoot())
        status.st_mode = S_IFDIR;
    if (exists && !append && !mode.Rights.Check(Settings(), path->Folder, DIR_DELETE)) {
        m_session.Data().RefuseWithDataClose(FTP_FILE_UNAVAILABLE, ids::kAccessDenied);
        PostSecureEvent(mode.FileRightsEvent);
        return;
    }
    if (restart && exists && S_ISREG(status.st_mode) &&
        RefusedOverwrite(mode, *path, transfers.RestOffset(), status.st_size))
        return;
    // A file that STOR replaces no longer counts against the quotas.
    const unsigned long long replaced = exists && !append && S_ISREG(status.st_mode)
                                            ? static_cast<unsigned long long>(status.st_size)
                                            : 0;
    auto quotas = CheckQuotas(mode, *path, replaced);
    if (!quotas)
        return;
    if (!root.valid() || (exists && S_ISDIR(status.st_mode))) {
        // The open fails on a folder of that name, the root's included.
        Engine().ReportOSCallError(ECODE_CREATE_FILE, root.valid() ? EISDIR : rootError,
                                   path->Full);
        m_session.Data().RefuseWithDataClose(FTP_FILE_UNAVAILABLE, ids::kNotFound);
        return;
    }
    if ((exists && !S_ISREG(status.st_mode)) || (!exists && !IsCreatableName(path->Name))) {
        m_session.Data().RefuseWithDataClose(FTP_FILE_UNAVAILABLE, ids::kNotFound);
        return;
    }

    // The monitors show the file asked for from here on, also when the open
    // or the data connection refuses it.
    Status().SetTransferPath(path->Full);
    // Opened without waiting, so a pipe planted here cannot hold the thread.
    // STOR makes a replaced file anew, with the mode of any new upload: its
    // old mode and any other name it has stay with the old file.
    int flags = O_WRONLY | O_NONBLOCK;
    if (!append)
        flags |= O_CREAT | O_EXCL;
    else if (!restart)
        flags |= O_CREAT; // APPE alone creates a missing file
    // A file without its owner's write permission is a read-only file to
    // the client: APPE writes into it for its open only.
    UniqueFd readOnly;
    if (append && exists && !(status.st_mode & S_IWUSR))
        readOnly = AllowWriting(root.get(), path->Relative);
    auto opened = exists && !append ? ReplaceFile(root.get(), *path)
                                    : OpenBeneath(root.get(), path->Relative, flags, kNewFileMode);
    if (readOnly.valid())
        SetFileMode(readOnly.get(), status.st_mode);
    if (opened && (::fstat(opened->get(), &status) != 0 || !S_ISREG(status.st_mode)))
        opened = Error{"open", EINVAL};
    if (!opened) {
        // The kind names the open: its report carries the path alone. A
        // replaced file's lock or removal names its call.
        const Error& failure = opened.error();
        if (failure.what == "flock" || failure.what == "unlink")
            Engine().ReportOSCallError(ECODE_CREATE_FILE, failure, path->Full);
        else
            Engine().ReportOSCallError(ECODE_CREATE_FILE, failure.code, path->Full);
        m_session.Data().RefuseWithDataClose(FTP_FILE_UNAVAILABLE, ids::kNotFound);
        return;
    }
    UniqueFd file = std::move(*opened);
    // A writer holds the file alone: another session sending or receiving it
    // makes it a file in use, refused as an open that fails. The lock goes
    // with the file.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        Engine().ReportOSCallError(ECODE_CREATE_FILE, Error::FromErrno("flock"), path->Full);
        m_session.Data().RefuseWithDataClose(FTP_FILE_UNAVAILABLE, ids::kNotFound);
        return;
    }
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    LogSessionLine(mode.LogFlags, LOG_SERVER, res::LoadString(ids::kAccessFile));

    long long offset = 0;
    if (append) {
        const auto size = static_cast<long long>(status.st_size);
        offset = restart ? m_session.Transfers().RestOffset() : size;
        // A restart offset reaches no further than the file's end: past it
        // the file would grow by a hole the client never sent. An offset the
        // file system cannot reach is the client's, no failed system call:
        // it is refused, and nothing is reported.
        if (offset > size || COnLineClient::SeekFile64(file.get(), offset, SEEK_SET) < 0) {
            m_session.Data().RefuseWithDataClose(FTP_FILE_UNAVAILABLE, ids::kNotFound);
            return;
        }
        // The file may have grown since it was looked at.
        if (RefusedOverwrite(mode, *path, offset, size))
            return;
    }
    if (!m_session.Data().OpenDataConnection())
        return; // the file stays as opened
    ReplyText(FTP_OPENING_DATA, FormatText(res::LoadString(IsBinary() ? ids::kOpeningBinaryUpload
                                                                      : ids::kOpeningAsciiUpload)
                                               .c_str(),
                                           argument.c_str()));
    // The replaced file is gone from the folder its measure counted it in.
    if (replaced > 0 && quotas->Folder.Space)
        quotas->Folder.Space->Removed(static_cast<long long>(replaced));
    auto transfer =
        std::make_shared<CUpload>(m_session, std::move(file), mode, path->Full, IsBinary(), append,
                                  quotas->LeftMB, quotas->Account, quotas->Folder);
    transfer->Begin(0, static_cast<unsigned long long>(offset));
    transfers.Queue(transfer, append ? mode.AppendEvent : mode.UploadEvent);
}

std::optional<CUploadCommands::CUploadQuotas>
CUploadCommands::CheckQuotas(const CModeContext& mode, const CClientPath& path,
                             unsigned long long replaced) {
    const CSettingsSnapshot& settings = Settings();
    CUploadQuotas quotas;
    // The folder as every session writing into it sees it: measured again
    // now unless uploads into it run, with what they are writing.
    int left = 0;
    const std::optional<int> folderQuota = mode.Rights.FolderQuotaMB(settings, path.Folder);
    if (folderQuota && *folderQuota > 0) {
        quotas.Folder = {Engine().FolderSpaces().MeasuredFolder(path.Folder), *folderQuota};
        const auto used = static_cast<unsigned long long>(quotas.Folder.Space->Used());
        left = MBLeftUnderQuota(*folderQuota, used - std::min(used, replaced));
    }
    if (!folderQuota || left < 0) {
        m_session.Data().RefuseWithDataClose(FTP_STORAGE_EXCEEDED, ids::kStorageExceeded);
        PostSecureEvent(mode.FolderQuotaEvent);
        return std::nullopt;
    }
    const bool member = mode.QuotaOf == CModeContext::AccountQuota::Member;
    const CUser* account =
        mode.QuotaOf == CModeContext::AccountQuota::None
            ? nullptr
            : settings.Users.FindUser(member ? mode.Rights.Name : Status().UserID());
    if (account && account->MaxQuota > 0) {
        // The home as last measured, a file this STOR replaces included,
        // with what the account's running uploads have added. A visited
        // member's home takes uploads up to and at its quota, and only the
        // folder's quota limits what they may write.
        if (!member)
            quotas.Account = {Engine().AccountSpaces().Of(Status().UserID()), account->MaxQuota};
        const CAccountSpace* space = quotas.Account.Space.get();
        const int used = member ? Status().OtherUsedMB()
                         : space->IsMeasured()
                             ? CAccountSpace::Megabytes(static_cast<std::uintmax_t>(space->Used()))
                             : Status().UsedMB();
        if (member ? used > account->MaxQuota : used >= account->MaxQuota) {
            m_session.Data().RefuseWithDataClose(FTP_STORAGE_EXCEEDED, ids::kStorageExceeded);
            PostSecureEvent(member ? SEID_OTHER_ACCOUNT_QUOTA : SEID_USER_ACCOUNT_QUOTA);
            return std::nullopt;
        }
        if (!member) {
            const int rest = account->MaxQuota - used;
            left = left <= 0 ? rest : std::min(left, rest);
        }
    }
    quotas.LeftMB = std::max(left, 0);
    return quotas;
}

bool CUploadCommands::RefusedOverwrite(const CModeContext& mode, const CClientPath& path,
                                       long long offset, long long size) {
    // The append right alone adds to the end; writing over what the file
    // holds takes the write right.
    if (offset == size || mode.Rights.Check(Settings(), path.Folder, DIR_WRITE))
        return false;
    m_session.Data().RefuseWithDataClose(FTP_FILE_UNAVAILABLE, ids::kAccessDenied);
    PostSecureEvent(mode.FileRightsEvent);
    return true;
}

CUpload::CUpload(COnLineClient& client, UniqueFd file, const CModeContext& mode, std::string path,
                 bool binary, bool append, int leftMB, CQuotaShare account, CQuotaShare folder)
    : CTransfer(client, TransferDirection::Upload, std::move(file), mode, std::move(path), binary,
                append),
      m_nAllowance(leftMB > 0 ? static_cast<long long>(leftMB) * kBytesPerMB : 0),
      m_account(std::move(account)), m_folder(std::move(folder)) {}

CUpload::~CUpload() {
    SettleAccount();
}

void CUpload::SettleAccount() {
    for (CQuotaShare* share : {&m_folder, &m_account}) {
        if (share->Space)
            share->Space->Settle(m_nWritten);
        share->Space.reset();
    }
}

long long CUpload::ReserveBlock(long long wanted, long long* room) {
    *room = LLONG_MAX;
    long long granted = wanted;
    for (CQuotaShare* share : {&m_folder, &m_account}) {
        if (!share->Space)
            continue;
        long long left = 0;
        const long long taken = share->Space->Reserve(share->QuotaMB, granted, &left);
        // The folder gives back what the account would not take.
        if (taken < granted && share == &m_account && m_folder.Space)
            m_folder.Space->Release(granted - taken);
        granted = taken;
        *room = std::min(*room, left);
    }
    return granted;
}

void CUpload::ReleaseUnwritten(long long reserved, long long written) {
    for (CQuotaShare* share : {&m_folder, &m_account})
        if (share->Space)
            share->Space->Release(reserved - written);
    m_nWritten += written;
}

void CUpload::Complete(TransferResult result) {
    // Before the completion asks for the home to be measured again.
    SettleAccount();
    CFolderModeHandler* folderMode = m_client.CurrentFolderMode();
    if (!folderMode && IsAppend())
        m_client.OnAPPEDone(result, m_bOverLimit);
    else if (!folderMode)
        m_client.OnSTORDone(result, m_bOverLimit);
    else if (IsAppend())
        folderMode->OnAPPEDone(result, m_bOverLimit);
    else
        folderMode->OnSTORDone(result, m_bOverLimit);
}

TransferResult CUpload::Loop(int data) {
    // Blocks are read before the wait: the data connection is polled only
    // when it has nothing, so a full connection costs one read and one write
    // per block. The control connection is served at every window's start
    // and whenever a wait sees a command arrive.
    ::fcntl(data, F_SETFL, ::fcntl(data, F_GETFL) | O_NONBLOCK);
    // Unlimited binary blocks go from the socket into the file through a pipe.
    if (m_bBinary)
        OpenPipe();
    CTransferBuffer buffer;
    long long allowance = m_nAllowance;
    for (;;) {
        // An upload whose end the session did not see has failed.
        if (!ServeControl())
            return TransferResult::DataFailed;
        while (!ControlWaiting()) {
            const auto now = TransferClock::now();
            if (m_pacer.IsWindowOver(now))
                break;
            if (IsStopping())
                return TransferResult::DataFailed;
            const long long block =
                m_pacer.IsLimited() ? std::min(kLimitedBlock, m_pacer.Budget())
                                    : (m_bCachedBlocks ? kCachedReceiveBlock : kLargeReceiveBlock);
            const long long allowed = m_pacer.Allowed(now, block);
            if (allowed <= 0) {
                // Ahead of the pace, or the budget spent: the control
                // connection is still served while the data waits.
                if (Wait(-1, 0, std::min(m_pacer.ReadyAt(block), m_pacer.WindowEnd())) < 0)
                    return TransferResult::DataFailed;
                continue;
            }
            // Near the upload limit no more is read than the limit leaves,
            // and one byte to tell a client that goes past it: a large block
            // would leave that much of a refused upload in the file.
            long long wanted = m_nAllowance > 0 ? UpToOnePast(allowed, allowance) : allowed;
            // The account's other sessions, and every session writing into
            // the same quota folder, fill the same quotas: what this block
            // may take is reserved before it is read.
            long long room = LLONG_MAX;
            wanted = ReserveBlock(wanted, &room);
            std::optional<Error> failure;
            long long written = 0;
            const long long got = ReceiveBlock(data, wanted, buffer, written, failure);
            ReleaseUnwritten(wanted, written);
            if (failure)
                return {TransferResult::End::WriteFailed, std::move(*failure)};
            if (got == 0)
                return TransferResult::Success; // the client closed the data connection: the file
                                                // is complete
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    return TransferResult::DataFailed;
                const int ready =
                    Wait(data, POLLIN, std::min(m_pacer.WindowEnd(), m_stall.Deadline()));
                if (ready < 0)
                    return TransferResult::DataFailed;
                if (!(ready & (POLLIN | POLLHUP | POLLERR)) &&
                    m_stall.IsStalled(TransferClock::now()))
                    return TransferResult::DataFailed;
                continue;
            }
            m_stall.Progress(now);
            m_pacer.Count(written);
            AddBytes(static_cast<unsigned long long>(written));
            if (m_nAllowance > 0)
                allowance -= written;
            if ((m_nAllowance > 0 && allowance < 0) || written > room) {
                m_bOverLimit = true;
                return TransferResult::WriteFailed;
            }
        }
        if (m_pacer.IsWindowOver(TransferClock::now()))
            EndWindow();
    }
}

bool CUpload::OpenPipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    m_pipeRead = UniqueFd(ends[0]);
    m_pipeWrite = UniqueFd(ends[1]);
    // A larger pipe moves a full socket buffer per block; the default one is
    // kept when the system refuses.
    ::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(kSpliceBlock));
    const int size = ::fcntl(ends[1], F_GETPIPE_SZ);
    m_nPipeSize = size > 0 ? size : 0;
    if (m_nPipeSize == 0) {
        m_pipeRead.reset();
        m_pipeWrite.reset();
    }
    return m_nPipeSize > 0;
}

long long CUpload::ReceiveBlock(int data, long long allowed, CTransferBuffer& buffer,
                                long long& written, std::optional<Error>& failure) {
    if (m_pipeWrite.valid() && !m_pacer.IsLimited()) {
        const long long got = SpliceBlock(data, allowed, failure);
        written = std::max(got, 0LL);
        return got;
    }
    // A limited upload needs one small block.
    if (!buffer.Reserve(static_cast<std::size_t>(allowed))) {
        failure = Error{"malloc", ENOMEM};
        return -1;
    }
    const ssize_t got =
        ::recv(data, buffer.data(), static_cast<std::size_t>(allowed), MSG_DONTWAIT);
    if (got <= 0)
        return got;
    std::size_t length = static_cast<std::size_t>(got);
    if (!m_bBinary)
        length = RemoveCarriageReturns(buffer.data(), length);
    if (!WriteAll(File(), buffer.data(), length))
        failure = Error::FromErrno("write");
    written = static_cast<long long>(length);
    return got;
}

long long CUpload::SpliceBlock(int data, long long allowed, std::optional<Error>& failure) {
    const ssize_t got = ::splice(data, nullptr, m_pipeWrite.get(), nullptr,
                                 static_cast<std::size_t>(std::min(allowed, m_nPipeSize)),
                                 SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (got <= 0)
        return got;
    long long left = got;
    while (left > 0) {
        const ssize_t n = ::splice(m_pipeRead.get(), nullptr, File(), nullptr,
                                   static_cast<std::size_t>(left), SPLICE_F_MOVE);
        if (n > 0) {
            left -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EINVAL) {
            // The file's system cannot splice: what the pipe holds is copied,
            // and the blocks after it are read.
            const Result<void> drained = DrainPipe(left);
            m_pipeRead.reset();
            m_pipeWrite.reset();
            if (drained)
                return got;
            failure = drained.error();
            return -1;
        }
        failure = Error::FromErrno("splice");
        return -1;
    }
    return got;
}

Result<void> CUpload::DrainPipe(long long left) {
    char chunk[4096];
    while (left > 0) {
        const ssize_t n = ::read(m_pipeRead.get(), chunk,
                                 static_cast<std::size_t>(std::min<long long>(left, sizeof chunk)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Error::FromErrno("read");
        if (!WriteAll(File(), chunk, static_cast<std::size_t>(n)))
            return Error::FromErrno("write");
        left -= n;
    }
    return {};
}

void CUploadCommands::OnSTORDone(TransferResult result, bool overLimit) {
    CompleteUpload(UploadKind::Store, std::move(result), overLimit);
}

void CUploadCommands::OnAPPEDone(TransferResult result, bool overLimit) {
    CompleteUpload(UploadKind::Append, std::move(result), overLimit);
}

void CUploadCommands::CompleteUpload(UploadKind kind, TransferResult result, bool overLimit) {
    CTransferCommands& transfers = m_session.Transfers();
    const CEndedTransfer ended = transfers.End(TransferDirection::Upload, false);
    const bool append = kind == UploadKind::Append;
    const CModeContext& mode = ended.Mode;
    const std::string& path = ended.Path;
    const CModeReplies replies(m_session, mode.LogFlags);

    const CSettingsSnapshot& settings = Settings();
    const CUser* account = settings.Users.FindUser(Status().UserID());
    if (mode.QuotaOf == CModeContext::AccountQuota::Member) {
        const CUser* member = settings.Users.FindUser(mode.Rights.Name);
        if (member && member->MaxQuota > 0)
            m_session.Thread().RequestUsedSpace(true);
    } else if (account && account->MaxQuota > 0) {
        m_session.Thread().RequestUsedSpace(false);
    }

    transfers.Record(ended, result, LOG_UPLOAD, ids::kUploadLogRate, ids::kUploadLogSeconds);
    const bool success = result == TransferResult::Success;
    if (success) {
        // Every UpRatios uploads earn DownRatios downloads.
        if (account)
            Status().EarnCredit(account->UpRatios);
        Reply(FTP_TRANSFER_DONE, ids::kTransferDone);
        Status().CountUpload();
        Engine().CountUpload();
        if (account && mode.AutoRun)
            AutoRun(path);
        return;
    }
    if (!append && settings.Server.IsServerFlag(SF_DELETE_FAILED_UPLOAD)) {
        const auto target = MakeClientPath(mode.Root, path);
        UniqueFd root = OpenRoot(mode.Root);
        Result<UniqueFd> folder =
            target && root.valid()
                ? OpenBeneath(root.get(), target->FolderRelative, O_PATH | O_DIRECTORY)
                : Result<UniqueFd>(Error::FromErrno("open"));
        if (!folder || target->IsRoot() || ::unlinkat(folder->get(), target->Name.c_str(), 0) != 0)
            Engine().ReportOSCallError(ECODE_FILE_DELETE, errno, path);
    }
    if (transfers.IsAborting()) {
        Reply(FTP_TRANSFER_ABORTED, ids::kTransferAborted);
    } else if (overLimit) {
        Reply(FTP_STORAGE_EXCEEDED, ids::kStorageExceeded);
        PostSecureEvent(mode.OverLimitEvent);
    } else {
        Reply(result == TransferResult::WriteFailed ? FTP_LOCAL_ERROR : FTP_TRANSFER_ABORTED,
              ids::kTransferFailed);
    }
}

void CUploadCommands::AutoRun(const std::string& path) {
    const CUser* account = Settings().Users.FindUser(Status().UserID());
    IFileOpener* opener = Engine().Opener();
    if (!opener || !account || !account->IsAutoRun() || account->MMAutoRunExt.empty())
        return;
    const std::string name = AfterLast("/" + path, '/');
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return;
    const std::string extension = name.substr(dot);
    if (StartsPrograms(extension))
        return;
    bool listed = false;
    for (const auto& piece : SplitTrimmed(account->MMAutoRunExt, ";,"))
        if (EqualsNoCase(piece, extension)) {
            listed = true;
            break;
        }
    struct stat status {};
    if (!listed || ::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return;
    int error = 0;
    if (!opener->Open(path, &error))
        Engine().ReportOSCallError(ECODE_SHELL_EXEC, error, path);
}

} // namespace bv
