// Downloads: RETR in any mode (the mode given as data), the send loop that
// runs on the session's worker thread in one-second windows, and the
// completion.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "engine/ClientPath.h"
#include "engine/FtpEngine.h"
#include "engine/OnLineClient.h"
#include "engine/TextFormat.h"
#include "engine/Transfers.h"
#include "engine/modes/FolderModes.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "store/Snapshot.h"

namespace bv {
namespace {

// The regular file `relative` names beneath `root`, with its status, opened
// without waiting, so a pipe or device planted there cannot hold the thread.
// Refused for anything else (EINVAL when the name opened as something other
// than a regular file).
Result<UniqueFd> OpenRegularBeneath(int root, const std::string& relative, struct stat& status) {
    auto file = OpenBeneath(root, relative, O_RDONLY | O_NONBLOCK);
    if (file && (::fstat(file->get(), &status) != 0 || !S_ISREG(status.st_mode)))
        return Error{"open", EINVAL};
    return file;
}

// Blocks under a speed limit, as the limit's windows count them.
constexpr long long kLimitedBinaryBlock = 4096;
constexpr long long kLimitedAsciiBlock = 2048;
// Without a limit: large ASCII blocks, still sent within the window's deadline.
constexpr long long kLargeAsciiBlock = 1 << 15;
// The copy buffers of a limited download: what one block needs, no more.
constexpr std::size_t kLimitedBuffer = 4096;
// The longest a download's send waits for room before the loop looks at the
// control connection, the window and the stall clock again.
constexpr suseconds_t kSendBoundUs = 100'000;

// The file's bytes, with a CR put before every LF (also one that follows a CR).
std::size_t ExpandLineEnds(const char* in, std::size_t length, char* out) {
    std::size_t used = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (in[i] == '\n')
            out[used++] = '\r';
        out[used++] = in[i];
    }
    return used;
}

// Holds a data socket corked while sendfile feeds it. Each sendfile step
// ends with a push, which on loopback's 64 KiB MSS sent a segment of a few
// dozen bytes after every full one; corked, only full segments go until the
// window ends and the rest is pushed (one 1 GiB download: about a fifth less
// CPU).
class CCorked {
public:
    explicit CCorked(int socket) : m_socket(socket) { Set(1); }
    ~CCorked() { Set(0); }
    CCorked(const CCorked&) = delete;
    CCorked& operator=(const CCorked&) = delete;

private:
    void Set(int on) const { ::setsockopt(m_socket, IPPROTO_TCP, TCP_CORK, &on, sizeof on); }

    const int m_socket;
};

} // namespace

void CDownloadCommands::OnRETR(const std::string& argument) {
    RetrieveFile(m_session.NormalModeContext(), argument);
}

// A download whose name did not open as a plain file: a link is followed
// with the link right to a regular file inside the same root, anything else
// is refused. FALSE when refused (answered); otherwise `file` is open on the
// regular file `target` now names, and `status` is its status.
bool CDownloadCommands::OpenNotPlainFile(const CModeContext& mode, const UniqueFd& root,
                                         CClientPath& target, UniqueFd& file, struct stat& status) {
    const CSettingsSnapshot& settings = Settings();
    if (root.valid() && IsLinkBeneath(root.get(), target.Relative)) {
        std::optional<CClientPath> resolved;
        if (mode.Rights.Check(settings, target.Folder, DIR_LINK))
            resolved = ResolveLinkBeneath(mode.Root, root.get(), target);
        if (!resolved) {
            m_session.Data().RefuseWithDataClose(FTP_FILE_UNAVAILABLE, ids::kNotFound);
            return false;
        }
        target = *resolved;
        Status().SetWorkingPaths(target.Full, Status().WorkingFolder());
    }
    Status().SetTransferPath(target.Full);
    if (!root.valid() || !StatBeneath(root.get(), target.Relative, &status)) {
        m_session.Data().RefuseWithDataClose(FTP_FILE_UNAVAILABLE, ids::kNotFound);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        m_session.Data().RefuseWithDataClose(FTP_FILE_UNAVAILABLE, ids::kIsDirectory);
        return false;
    }
    auto opened = OpenRegularBeneath(root.get(), target.Relative, status);
    if (!opened) {
        // The kind names the open: its report carries the path alone.
        Engine().ReportOSCallError(ECODE_CREATE_FILE, opened.error().code, target.Full);
        m_session.Data().RefuseWithDataClose(FTP_FILE_UNAVAILABLE, ids::kNotFound);
        return false;
    }
    file = std::move(*opened);
    return true;
}

void CDownloadCommands::RetrieveFile(const CModeContext& mode, const std::string& argument) {
    CTransferCommands& transfers = m_session.Transfers();
    if (!transfers.MayStart(argument))
        return;
    if (mode.RefuseThreeDots && argument.find("...") != std::string::npos) {
        Reply(FTP_BAD_ARGUMENT, ids::kBadArgument);
        return;
    }
    const auto path = transfers.ResolveFile(mode, argument);
    if (!path || !transfers.HasFileRights(mode, path->Folder, DIR_READ))
        return;
    if (Status().RatioOn() && Status().RatioCredit() <= 0) {
        m_session.Data().RefuseWithDataClose(FTP_FILE_UNAVAILABLE, ids::kNoCredit);
        return;
    }
    UniqueFd root = OpenRoot(mode.Root);
    CClientPath target = *path;
    struct stat status {};
    // The open refuses a link anywhere on the way, so a regular file it
    // opens needs no other look; a link, a folder, a missing name or anything
    // else goes through OpenNotPlainFile, which tells them apart.
    UniqueFd file;
    if (root.valid())
        if (auto opened = OpenRegularBeneath(root.get(), target.Relative, status))
            file = std::move(*opened);
    if (file.valid()) {
        // The monitors show the file asked for from here on, also when the
        // data connection refuses it (OpenNotPlainFile shows the others').
        Status().SetTransferPath(target.Full);
    } else if (!OpenNotPlainFile(mode, root, target, file, status)) {
        return;
    }
    // Readers share a file; a session still writing it holds it alone, and the
    // file is then in use, as an open that fails. The lock goes with the file.
    if (::flock(file.get(), LOCK_SH | LOCK_NB) != 0) {
        Engine().ReportOSCallError(ECODE_CREATE_FILE, Error::FromErrno("flock"), target.Full);
        m_session.Data().RefuseWithDataClose(FTP_FILE_UNAVAILABLE, ids::kNotFound);
        return;
    }
    // Opened read-only with no other status flag: clearing them all leaves it waiting.
    ::fcntl(file.get(), F_SETFL, 0);
    LogSessionLine(mode.LogFlags, LOG_SERVER, res::LoadString(ids::kAccessFile));

    if (!m_session.Data().OpenDataConnection())
        return;
    const auto size = static_cast<unsigned long long>(status.st_size);
    const std::string opening = FormatText(
        res::LoadString(IsBinary() ? ids::kOpeningBinaryDownload : ids::kOpeningAsciiDownload)
            .c_str(),
        argument.c_str(), size);
    long long count = static_cast<long long>(size);
    unsigned long long sentBefore = 0;
    if (IsOption(OPT_REST_PENDING)) {
        SetOption(kClearBits, OPT_REST_PENDING);
        const long long restOffset = m_session.Transfers().RestOffset();
        // An offset the file system cannot reach is the client's, no failed
        // system call: it is refused, and nothing is reported.
        if (COnLineClient::SeekFile64(file.get(), restOffset, SEEK_SET) < 0) {
            m_session.Data().RefuseWithDataClose(FTP_FILE_UNAVAILABLE, ids::kNotFound);
            return;
        }
        count -= restOffset;
        sentBefore = static_cast<unsigned long long>(restOffset);
    }
    auto transfer = std::make_shared<CDownload>(m_session, std::move(file), mode, target.Full,
                                                IsBinary(), count);
    transfer->Begin(size, sentBefore);
    ReplyText(FTP_OPENING_DATA, opening);
    transfers.Queue(transfer, mode.DownloadEvent);
}

CDownload::CDownload(COnLineClient& client, UniqueFd file, const CModeContext& mode,
                     std::string path, bool binary, long long count)
    : CTransfer(client, TransferDirection::Download, std::move(file), mode, std::move(path), binary,
                false),
      m_nLeft(count) {}

void CDownload::Complete(TransferResult result) {
    // The mode in force when the file ends completes it, not the one it began in.
    if (CFolderModeHandler* folderMode = m_client.CurrentFolderMode())
        folderMode->OnRETRDone(result);
    else
        m_client.OnRETRDone(result);
}

TransferResult CDownload::Loop(int data) {
    // Sends wait for room inside the kernel, which is cheaper than a trip
    // through poll each time the client has taken a few segments, but never
    // longer than the bound, so a window's deadline and an ABOR still hold
    // for a slow client.
    if (const int flags = ::fcntl(data, F_GETFL); flags >= 0 && (flags & O_NONBLOCK))
        ::fcntl(data, F_SETFL, flags & ~O_NONBLOCK);
    const timeval bound{0, kSendBoundUs};
    ::setsockopt(data, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    TransferResult result = TransferResult::Success;
    while (m_nLeft > 0 || m_nPending > 0) {
        // A session or control connection gone ends the loop here. With
        // bytes still to send, the client has not got the file: whatever
        // the windows before recorded, the download failed.
        if (!ServeControl())
            return TransferResult::DataFailed;
        pollfd probe{data, POLLIN, 0};
        if (::poll(&probe, 1, 0) > 0) {
            char byte = 0;
            const ssize_t peeked = ::recv(data, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EINTR))
                return TransferResult::DataFailed;
        }
        result = m_bUseSendfile && m_bBinary && !m_pacer.IsLimited() ? SendfileWindow(data)
                                                                     : SendWindow(data);
        if (result != TransferResult::Success || (m_nLeft <= 0 && m_nPending == 0))
            break;
        if (m_pacer.IsWindowOver(TransferClock::now()))
            EndWindow();
    }
    return result;
}

// An unlimited binary download through sendfile: the kernel copies the file. A file that
// ends before the size it had when the download began has been cut while it
// was sent: the client would take a short copy for the whole file.
TransferResult CDownload::SendfileWindow(int data) {
    // Bytes read under a limit lifted since go first: the file's position is past them.
    if (auto end = WindowEnd(SendPending(data)))
        return *end;
    const CCorked corked(data);
    while (m_nLeft > 0 && !ControlWaiting()) {
        const auto now = TransferClock::now();
        if (m_pacer.IsWindowOver(now))
            return TransferResult::Success;
        const ssize_t n = ::sendfile(data, File(), nullptr,
                                     static_cast<std::size_t>(std::min(m_nLeft, kLargeSendBlock)));
        if (n > 0) {
            m_nLeft -= n;
            AddBytes(static_cast<unsigned long long>(n));
            m_stall.Progress(TransferClock::now());
            continue;
        }
        if (n == 0)
            return TransferResult::ReadFailed; // the file ended early
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN) {
            if (m_stall.IsStalled(now))
                return TransferResult::DataFailed;
            if (Wait(data, POLLOUT, std::min(m_pacer.WindowEnd(), m_stall.Deadline())) < 0)
                return TransferResult::DataFailed;
            continue;
        }
        if (errno == EINVAL || errno == ENOSYS) {
            m_bUseSendfile = false; // this file cannot be spliced; copy it
            return TransferResult::Success;
        }
        return errno == EIO ? TransferResult::ReadFailed.Because("sendfile")
                            : TransferResult::DataFailed;
    }
    return TransferResult::Success;
}

// How a window ends after a send step: not yet while the bytes went out.
std::optional<TransferResult> CDownload::WindowEnd(Step step) {
    switch (step) {
    case Step::Failed:
        return TransferResult::DataFailed;
    case Step::Later:
        return TransferResult::Success;
    case Step::Sent:
        break;
    }
    return std::nullopt;
}

// The pending bytes, waiting for room no longer than the window: what the
// client has not taken by then waits for the next window, so the control
// connection is still served. Failed when the connection fails, or when the
// client has taken nothing for the stall limit.
CDownload::Step CDownload::SendPending(int data) {
    while (m_nPending > 0) {
        std::size_t sent = 0;
        const bool sending = m_client.Thread().SendAll(
            data, m_pending, m_nPending, &sent, std::min(m_pacer.WindowEnd(), m_stall.Deadline()));
        const auto now = TransferClock::now();
        if (sent > 0) {
            m_pending += sent;
            m_nPending -= sent;
            m_pacer.Count(static_cast<long long>(sent));
            AddBytes(sent);
            m_stall.Progress(now);
        }
        if (!sending)
            return Step::Failed;
        if (m_nPending == 0)
            break;
        if (m_stall.IsStalled(now))
            return Step::Failed;
        if (m_pacer.IsWindowOver(now) || NoteControlInput())
            return Step::Later;
    }
    return Step::Sent;
}

// Sends until the window's end, the budget or the end of the file, each
// block when the pace allows it.
TransferResult CDownload::SendWindow(int data) {
    if (auto end = WindowEnd(SendPending(data)))
        return *end;
    // The buffers are made once per download: a limited one needs one small block.
    const bool limited = m_pacer.IsLimited();
    const long long copyBlock = m_bCachedBlocks ? kCachedSendBlock : kLargeSendBlock;
    const std::size_t inSize = limited ? kLimitedBuffer : static_cast<std::size_t>(copyBlock);
    const long long largest = m_bBinary ? copyBlock : kLargeAsciiBlock;
    const long long block =
        limited ? std::min(m_bBinary ? kLimitedBinaryBlock : kLimitedAsciiBlock, m_pacer.Budget())
                : largest;
    if (!m_bBinary && !m_out.Reserve(static_cast<std::size_t>(2 * std::min(block, largest))))
        return TransferResult::ReadFailed;
    while (m_nLeft > 0 && !ControlWaiting()) {
        const auto now = TransferClock::now();
        if (m_pacer.IsWindowOver(now) || m_pacer.IsSpent())
            break;
        const long long allowed = m_pacer.Allowed(now, block);
        if (allowed <= 0) {
            if (Wait(-1, 0, std::min(m_pacer.ReadyAt(block), m_pacer.WindowEnd())) < 0)
                return TransferResult::DataFailed;
            continue;
        }
        const long long want = std::min({allowed, m_nLeft, block});
        if (!m_in.Reserve(inSize))
            return TransferResult::ReadFailed;
        const ssize_t got = ::read(File(), m_in.data(), static_cast<std::size_t>(want));
        if (got == 0)
            return TransferResult::ReadFailed; // the file ended early
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return TransferResult::ReadFailed.Because("read");
        }
        m_nLeft -= got;
        m_pending = m_in.data();
        m_nPending = static_cast<std::size_t>(got);
        if (!m_bBinary) {
            m_nPending = ExpandLineEnds(m_in.data(), m_nPending, m_out.data());
            m_pending = m_out.data();
        }
        if (auto end = WindowEnd(SendPending(data)))
            return *end;
    }
    // A spent budget waits for the window's end, still serving the control connection.
    while (m_pacer.IsSpent() && (m_nLeft > 0 || m_nPending > 0) && !ControlWaiting() &&
           !m_pacer.IsWindowOver(TransferClock::now()))
        if (Wait(-1, 0, m_pacer.WindowEnd()) < 0)
            return TransferResult::DataFailed;
    return TransferResult::Success;
}

void CDownloadCommands::OnRETRDone(TransferResult result) {
    CTransferCommands& transfers = m_session.Transfers();
    const CEndedTransfer ended =
        transfers.End(TransferDirection::Download, result != TransferResult::Success);
    const CModeReplies replies(m_session, ended.Mode.LogFlags);
    transfers.Record(ended, result, LOG_DOWNLOAD, ids::kDownloadLogRate, ids::kDownloadLogSeconds);
    const bool success = result == TransferResult::Success;
    if (success) {
        Status().SpendCredit();
        Status().CountDownload();
        Engine().CountDownload();
        Reply(FTP_TRANSFER_DONE, ids::kTransferDone);
    } else if (transfers.IsAborting()) {
        Reply(FTP_TRANSFER_ABORTED, ids::kTransferAborted);
    } else {
        Reply(result == TransferResult::ReadFailed ? FTP_LOCAL_ERROR : FTP_TRANSFER_ABORTED,
              ids::kTransferFailed);
    }
}

} // namespace bv
