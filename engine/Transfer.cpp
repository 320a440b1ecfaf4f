// Downloads: RETR in any mode (the mode given as data), the send loop that
// runs on the session's worker thread in one-second windows, the completion,
// REST and ABOR.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <utility>
#include <vector>

#include "engine/ClientPath.h"
#include "engine/EngineTexts.h"
#include "engine/FtpEngine.h"
#include "engine/OnLineClient.h"
#include "engine/TextFormat.h"
#include "engine/Transfers.h"
#include "resources/StringTable.h"
#include "store/Snapshot.h"

namespace bv {
namespace {

constexpr unsigned kTextWorkCancelled = 61265;
constexpr unsigned kTextNoCredit = 61303;
constexpr unsigned kTextIsDirectory = 61305;
constexpr unsigned kTextOpeningBinary = 61306;
constexpr unsigned kTextOpeningAscii = 61307;
constexpr unsigned kTextLogRate = 61309;
constexpr unsigned kTextLogSeconds = 61310;
constexpr unsigned kTextRestarting = 61316;
constexpr unsigned kTextAborted = 61350;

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
// Without a limit: large blocks, still sent within the window's deadline.
constexpr long long kLargeBlock = 1 << 20;
constexpr long long kLargeAsciiBlock = 1 << 15;
// The block of a read copy (a file that cannot be spliced) while more
// transfers run than there are cores: small enough to stay in a core's cache.
constexpr long long kCachedBlock = 128 << 10;
// The copy buffers of a limited download: what one block needs, no more.
constexpr std::size_t kLimitedBuffer = 4096;
// A wait is cut into slices this long, so a stop is seen while it lasts.
constexpr auto kWaitSlice = std::chrono::milliseconds(250);
// The longest a download's send waits for room before the loop looks at the
// control connection, the window and the stall clock again.
constexpr suseconds_t kSendBoundUs = 100'000;

int WaitMs(TransferTime until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          until - TransferClock::now() + std::chrono::microseconds(999))
                          .count();
    return static_cast<int>(std::clamp<long long>(left, 0, kWaitSlice.count()));
}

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

} // namespace

int ProcessClockMs() {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                TransferClock::now().time_since_epoch())
                                .count() &
                            0x7FFFFFFF);
}

std::string AfterLast(const std::string& text, char mark) {
    const auto at = text.rfind(mark);
    return at == std::string::npos ? std::string() : text.substr(at + 1);
}

void CTransferCommands::AddRecord(TransferDirection direction, const CModeContext& mode,
                                  const std::string& path, const CTransferTiming& timing,
                                  bool success, bool statisticsOn) {
    IStatsSink* stats = Engine().Stats();
    if (!stats || !statisticsOn)
        return;
    FileTransferRecord record;
    record.Direction = direction;
    record.Owner = mode.StatsKind;
    record.OwnerName = mode.StatsOwner;
    record.UserID = Status().UserID();
    record.Path = path;
    record.FileName = AfterLast("/" + path, '/');
    record.FileExt = AfterLast(record.FileName, '.');
    record.Start = timing.Start;
    record.End = timing.End;
    record.Size = timing.Size;
    record.Success = success;
    stats->AddFileTransfer(record);
}

void CTransferCommands::ReportFailure(const TransferResult& result, const std::string& path) {
    // A file that ended early or a client that left is no failed system call.
    if (result.Failure.code != 0)
        Engine().ReportOSCallError(ECODE_CFILE_EXCEPTION, result.Failure, path);
}

bool CTransferCommands::IsBusy() const {
    return m_session.Thread().Kind() != COnLineClientThread::TransferKind::None ||
           IsState(CS_RETR_RUNNING | CS_STOR_RUNNING | CS_APPE_RUNNING);
}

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
            m_session.Data().RefuseWithDataClose(FTP_FILE_UNAVAILABLE, kTextNotFound);
            return false;
        }
        target = *resolved;
        Status().SetWorkingPaths(target.Full, Status().WorkingFolder());
    }
    Status().SetTransferPath(target.Full);
    if (!root.valid() || !StatBeneath(root.get(), target.Relative, &status)) {
        m_session.Data().RefuseWithDataClose(FTP_FILE_UNAVAILABLE, kTextNotFound);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        m_session.Data().RefuseWithDataClose(FTP_FILE_UNAVAILABLE, kTextIsDirectory);
        return false;
    }
    auto opened = OpenRegularBeneath(root.get(), target.Relative, status);
    if (!opened) {
        // The kind names the open: its report carries the path alone.
        Engine().ReportOSCallError(ECODE_CREATE_FILE, opened.error().code, target.Full);
        m_session.Data().RefuseWithDataClose(FTP_FILE_UNAVAILABLE, kTextNotFound);
        return false;
    }
    file = std::move(*opened);
    return true;
}

void CDownloadCommands::RetrieveFile(const CModeContext& mode, const std::string& argument) {
    if (m_session.Transfers().IsBusy()) {
        Reply(FTP_BAD_SEQUENCE, kTextBadSequence);
        return;
    }
    if (argument.empty() || (mode.RefuseThreeDots && argument.find("...") != std::string::npos)) {
        Reply(FTP_BAD_ARGUMENT, kTextBadArgument);
        return;
    }
    const auto path = m_session.Navigation().ResolvePath(mode, argument);
    if (!path) {
        Reply(FTP_BAD_ARGUMENT, kTextBadArgument);
        m_session.Data().CloseDataSocket();
        return;
    }
    const CSettingsSnapshot& settings = Settings();
    if (!mode.Rights.Check(settings, path->Folder, DIR_READ)) {
        m_session.Data().RefuseWithDataClose(FTP_FILE_UNAVAILABLE, kTextAccessDenied);
        PostSecureEvent(mode.FileRightsEvent);
        return;
    }
    if (Status().RatioOn() && Status().RatioCredit() <= 0) {
        m_session.Data().RefuseWithDataClose(FTP_FILE_UNAVAILABLE, kTextNoCredit);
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
        m_session.Data().RefuseWithDataClose(FTP_FILE_UNAVAILABLE, kTextNotFound);
        return;
    }
    // Opened read-only with no other status flag: clearing them all leaves it waiting.
    ::fcntl(file.get(), F_SETFL, 0);
    LogSessionLine(mode.LogFlags, LOG_SERVER, res::LoadString(kTextAccessFile));

    if (!m_session.Data().OpenDataConnection())
        return;
    const auto size = static_cast<unsigned long long>(status.st_size);
    const std::string opening =
        FormatText(res::LoadString(IsBinary() ? kTextOpeningBinary : kTextOpeningAscii).c_str(),
                   argument.c_str(), size);
    long long count = static_cast<long long>(size);
    unsigned long long sentBefore = 0;
    if (IsOption(OPT_REST_PENDING)) {
        SetOption(kClearBits, OPT_REST_PENDING);
        const long long restOffset = m_session.Transfers().RestOffset();
        if (::lseek(file.get(), static_cast<off_t>(restOffset), SEEK_SET) < 0) {
            Engine().ReportOSCallError(ECODE_CREATE_FILE, Error::FromErrno("lseek"), target.Full);
            m_session.Data().RefuseWithDataClose(FTP_FILE_UNAVAILABLE, kTextNotFound);
            return;
        }
        count -= restOffset;
        sentBefore = static_cast<unsigned long long>(restOffset);
    }
    auto transfer = std::make_shared<CDownload>(m_session, std::move(file), mode, target.Full,
                                                IsBinary(), count);
    transfer->Begin(size, sentBefore);
    ReplyText(FTP_OPENING_DATA, opening);
    SetState(kSetBits, CS_RETR_RUNNING);
    PostUpdated();
    transfer->StartClocks();
    m_session.Window().Refresh(kMonitorPathAndTransfer);
    PostSecureEvent(mode.DownloadEvent);

    m_session.Transfers().Set(transfer);
    COnLineClientThread& thread = m_session.Thread();
    if (!thread.StartDownload(count)) {
        OnRETRDone(TransferResult::DataFailed);
        return;
    }
    transfer->SetSerial(thread.TransferSerial());
}

std::optional<CTransferSnapshot> CTransferCommands::Snapshot() const {
    std::lock_guard lock(m_lock);
    if (!m_transfer)
        return std::nullopt;
    return m_transfer->Snapshot();
}

CTransferTiming CTransferCommands::Timing() const {
    std::lock_guard lock(m_lock);
    if (m_transfer)
        return m_transfer->Timing();
    return m_last ? m_last->Timing() : CTransferTiming{};
}

void CTransferCommands::Set(std::shared_ptr<CTransfer> transfer) {
    std::lock_guard lock(m_lock);
    m_transfer = std::move(transfer);
}

std::shared_ptr<CTransfer> CTransferCommands::Take(TransferDirection direction) {
    std::lock_guard lock(m_lock);
    if (!m_transfer || m_transfer->Direction() != direction)
        return nullptr;
    m_last = m_transfer;
    return std::move(m_transfer);
}

void CTransferCommands::Run() {
    std::shared_ptr<CTransfer> transfer;
    {
        std::lock_guard lock(m_lock);
        transfer = m_transfer;
    }
    if (transfer) {
        transfer->Run(); // the copy keeps it alive while its completion lets it go
        return;
    }
    m_session.Thread().ClearKind();
    if (IsState(CS_RETR_RUNNING))
        m_session.Downloads().OnRETRDone(TransferResult::DataFailed);
    else
        m_session.Uploads().OnUploadDone(TransferResult::DataFailed, false);
}

// The transfer and its windows.

CTransfer::CTransfer(COnLineClient& client, TransferDirection direction, UniqueFd file,
                     const CModeContext& mode, std::string path, bool binary, bool append)
    : m_client(client), m_bBinary(binary), m_bAppend(append), m_direction(direction),
      m_file(std::move(file)), m_mode(mode), m_strPath(std::move(path)) {
    m_snapshot.Direction = direction;
    m_snapshot.Binary = binary;
    m_snapshot.Append = append;
    m_snapshot.Path = m_strPath;
    m_snapshot.FileName = AfterLast("/" + m_strPath, '/');
    m_snapshot.Owner = mode.StatsKind;
    m_snapshot.OwnerName = mode.StatsOwner;
}

void CTransfer::Begin(unsigned long long size, unsigned long long bytesBefore) {
    m_started = TransferClock::now();
    m_nBytes.store(bytesBefore);
    m_nSize.store(size);
    std::lock_guard lock(m_lock);
    m_snapshot.Size = size;
}

void CTransfer::StartClocks() {
    const int clock = ProcessClockMs();
    m_nStartClock.store(clock);
    m_nLastClock.store(clock);
    const std::time_t now = std::time(nullptr);
    m_tStart.store(now);
    m_tEnd.store(now);
}

void CTransfer::Finish() {
    m_nLastClock.store(ProcessClockMs());
    m_tEnd.store(std::time(nullptr));
}

CTransferTiming CTransfer::Timing() const {
    CTransferTiming timing;
    timing.Bytes = m_nBytes.load();
    timing.Size = m_nSize.load();
    timing.StartClock = m_nStartClock.load();
    timing.LastClock = m_nLastClock.load();
    timing.Start = m_tStart.load();
    timing.End = m_tEnd.load();
    return timing;
}

void CTransfer::SetSize(unsigned long long size) {
    m_nSize.store(size);
    std::lock_guard lock(m_lock);
    m_snapshot.Size = size;
}

CTransferSnapshot CTransfer::Snapshot() const {
    std::lock_guard lock(m_lock);
    CTransferSnapshot copy = m_snapshot;
    copy.Bytes = m_nBytes.load();
    return copy;
}

void CTransfer::Publish() {
    const double seconds = std::chrono::duration<double>(TransferClock::now() - m_started).count();
    const unsigned long long bytes = m_nBytes.load();
    std::lock_guard lock(m_lock);
    m_snapshot.Bytes = bytes;
    m_snapshot.BytesPerSecond =
        seconds > 0 ? static_cast<unsigned long long>(static_cast<double>(bytes) / seconds) : 0;
    m_snapshot.SpeedLimitKB = static_cast<int>(m_pacer.Budget() / 1024);
}

void CTransfer::AddBytes(unsigned long long bytes) {
    m_nBytes += bytes;
}

bool CTransfer::EndedElsewhere() {
    // ABOR, PASV or PORT served during the loop ran the completion already; a
    // command after it may even have queued the next transfer, which is not
    // this loop's to run, clear or complete.
    if (m_client.Thread().TransferSerial() != m_nSerial)
        m_bEndedElsewhere = true;
    return m_bEndedElsewhere;
}

bool CTransfer::IsStopping() const {
    return m_client.IsClosing() || m_client.Control().IsShut() || m_client.Thread().IsStopping();
}

bool CTransfer::ServeControl(TransferResult& result) {
    m_bControlWaiting = false;
    if (m_client.Control().HasInput())
        m_client.Receive();
    if (EndedElsewhere())
        return false;
    if (IsStopping()) {
        result = TransferResult::DataFailed;
        return false;
    }
    return true;
}

int CTransfer::Wait(int fd, short events, TransferTime until) {
    // The data, the control connection and the session's stop are waited
    // for together, so a slow or stalled client can still abort or quit.
    CControlChannel& control = m_client.Control();
    pollfd fds[2] = {{fd, events, 0}, {control.Fd(), POLLIN, 0}};
    const nfds_t count = control.IsShut() ? 1 : 2;
    const int ready = ::poll(fds, count, WaitMs(until));
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
        m_bControlWaiting = true;
    return fds[0].revents;
}

void CTransfer::StartWindow() {
    CFtpEngine& engine = m_client.Engine();
    const int speed =
        engine.Clients().GetMaxSpeed(m_client.Settings(), m_client.Status().UserID(),
                                     m_client.Status().IsState(CS_GROUP_MODE) ? 1 : 0);
    const auto now = TransferClock::now();
    m_pacer.StartWindow(now, speed > 0 ? static_cast<long long>(speed) * 1024 : 0);
    m_bCachedBlocks = engine.MoreTransfersThanCores();
    const auto limit = StallLimit(m_direction == TransferDirection::Download ? TransferWay::Download
                                                                             : TransferWay::Upload,
                                  m_client.Settings().Server.IdleTimeOut, engine.StallMinuteMs());
    // The stall clock runs on from the last progress; only its length is read again.
    m_stall.SetLimit(limit);
}

void CTransfer::EndWindow() {
    m_nLastClock.store(ProcessClockMs());
    Publish();
    m_client.Window().Refresh(kMonitorPathAndTransfer);
    m_client.PostUpdated();
    m_client.Status().SetLastCommandTime(std::time(nullptr));
    // A changed limit applies from the next window on.
    m_client.TakeSettingsSnapshot();
    StartWindow();
}

void CTransfer::Run() {
    TransferResult result = TransferResult::DataFailed;
    CDataCommands& data = m_client.Data();
    if (data.IsDataSocketOpen()) {
        m_client.Engine().TransferStarted();
        m_stall.Start(TransferClock::now(), std::chrono::milliseconds(0));
        StartWindow();
        Publish();
        result = Loop(data.DataSocket());
        m_client.Engine().TransferEnded();
        if (EndedElsewhere())
            return;
    }
    Publish();
    m_client.Thread().ClearKind();
    Complete(result);
}

// Downloads.

CDownload::CDownload(COnLineClient& client, UniqueFd file, const CModeContext& mode,
                     std::string path, bool binary, long long count)
    : CTransfer(client, TransferDirection::Download, std::move(file), mode, std::move(path), binary,
                false),
      m_nLeft(count) {}

void CDownload::Complete(TransferResult result) {
    m_client.Downloads().OnRETRDone(result);
}

TransferResult CDownload::Loop(int data) {
    // Sends wait for room inside the kernel, which is cheaper than a trip
    // through poll each time the client has taken a few segments (300
    // parallel downloads: about 7 % faster), but never longer than the
    // bound, so a window's deadline and an ABOR still hold for a slow client.
    if (const int flags = ::fcntl(data, F_GETFL); flags >= 0 && (flags & O_NONBLOCK))
        ::fcntl(data, F_SETFL, flags & ~O_NONBLOCK);
    const timeval bound{0, kSendBoundUs};
    ::setsockopt(data, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    TransferResult result = TransferResult::Success;
    while (m_nLeft > 0 || m_nPending > 0) {
        if (!ServeControl(result))
            return result;
        pollfd probe{data, POLLIN, 0};
        if (::poll(&probe, 1, 0) > 0) {
            char byte = 0;
            const ssize_t peeked = ::recv(data, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EINTR))
                return TransferResult::DataFailed;
        }
        result = m_bUseSendfile && m_bBinary && !m_pacer.IsLimited() ? SpliceWindow(data)
                                                                     : SendWindow(data);
        if (result != TransferResult::Success || (m_nLeft <= 0 && m_nPending == 0))
            break;
        if (m_pacer.IsWindowOver(TransferClock::now()))
            EndWindow();
    }
    return result;
}

// An unlimited binary download: the kernel copies the file. A file that
// ends before the size it had when the download began has been cut while it
// was sent: the client would take a short copy for the whole file.
TransferResult CDownload::SpliceWindow(int data) {
    // Bytes read under a limit lifted since go first: the file's position is past them.
    if (auto end = WindowEnd(SendPending(data)))
        return *end;
    while (m_nLeft > 0 && !ControlWaiting()) {
        const auto now = TransferClock::now();
        if (m_pacer.IsWindowOver(now))
            return TransferResult::Success;
        const ssize_t n = ::sendfile(data, File(), nullptr,
                                     static_cast<std::size_t>(std::min(m_nLeft, kLargeBlock)));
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
        const ssize_t n = ::send(data, m_pending, m_nPending, MSG_NOSIGNAL);
        if (n > 0) {
            const auto length = static_cast<std::size_t>(n);
            m_pending += length;
            m_nPending -= length;
            m_pacer.Count(n);
            AddBytes(length);
            m_stall.Progress(TransferClock::now());
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto now = TransferClock::now();
            if (m_stall.IsStalled(now))
                return Step::Failed;
            if (m_pacer.IsWindowOver(now) || ControlWaiting())
                return Step::Later;
            if (Wait(data, POLLOUT, std::min(m_pacer.WindowEnd(), m_stall.Deadline())) < 0)
                return Step::Failed;
            continue;
        }
        return Step::Failed;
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
    const long long copyBlock = m_bCachedBlocks ? kCachedBlock : kLargeBlock;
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
    const std::shared_ptr<CTransfer> transfer = transfers.Take(TransferDirection::Download);
    const CModeContext mode = transfer ? transfer->Mode() : m_session.NormalModeContext();
    const std::string path = transfer ? transfer->Path() : Status().TransferPath();
    const CModeReplies replies(m_session, mode.LogFlags);
    if (transfer) {
        transfer->CloseFile();
        transfer->Finish();
    }
    m_session.Data().CloseDataSocket(result != TransferResult::Success);

    const CTransferTiming timing = transfer ? transfer->Timing() : transfers.Timing();
    m_session.Window().Refresh(kMonitorPathAndTransfer);
    SetState(kClearBits, CS_RETR_RUNNING);
    PostUpdated();
    m_session.Window().Refresh(kMonitorPathAndTransfer);

    const unsigned long long size = timing.Size;
    const unsigned long long sent = timing.Bytes;
    const long seconds = (static_cast<long>(timing.LastClock) - timing.StartClock) / 1000;
    const std::string line =
        seconds > 0 ? FormatText(res::LoadString(kTextLogRate).c_str(), path.c_str(), size, sent,
                                 sent / 1024 / static_cast<unsigned long long>(seconds))
                    : FormatText(res::LoadString(kTextLogSeconds).c_str(), path.c_str(), size, sent,
                                 seconds);
    LogSessionLine(mode.LogFlags, LOG_DOWNLOAD, line);
    transfers.ReportFailure(result, path);

    const bool success = result == TransferResult::Success;
    transfers.AddRecord(TransferDirection::Download, mode, path, timing, success,
                        Settings().Server.IsServerFlag(SF_STATISTICS) != 0);
    if (success) {
        Status().SpendCredit();
        Status().CountDownload();
        Engine().CountDownload();
        Reply(FTP_TRANSFER_DONE, kTextTransferDone);
    } else if (transfers.IsAborting()) {
        Reply(FTP_TRANSFER_ABORTED, kTextTransferAborted);
    } else {
        Reply(result == TransferResult::ReadFailed ? FTP_LOCAL_ERROR : FTP_TRANSFER_ABORTED,
              kTextTransferFailed);
    }
}

void CTransferCommands::OnREST(const std::string& argument) {
    if (argument.empty()) {
        Reply(FTP_BAD_ARGUMENT, kTextBadArgument);
        return;
    }
    const std::string text = TrimBlanks(argument);
    long long offset = 0;
    const char* first = text.data();
    if (!text.empty() && text[0] == '+')
        ++first;
    const auto parsed = std::from_chars(first, text.data() + text.size(), offset);
    if (parsed.ec != std::errc())
        offset = 0; // not a number reads as 0
    if (offset < 0) {
        Reply(FTP_BAD_ARGUMENT, kTextBadArgument);
        SetOption(kClearBits, OPT_REST_PENDING);
        return;
    }
    m_nRestOffset = offset;
    ReplyText(FTP_PENDING_FURTHER, FormatText(res::LoadString(kTextRestarting).c_str(),
                                              static_cast<unsigned long long>(offset)));
    SetOption(offset > 0 ? kSetBits : kClearBits, OPT_REST_PENDING);
}

void CTransferCommands::OnABOR(const std::string&) {
    m_session.Thread().AbortTransfer();
    m_bAborting = true;
    // An aborted transfer ends as a normal-mode one, in whatever mode it ran:
    // the session's own log routing, the account's own statistics record and
    // used space. Its root stays, so a partial upload is still found and removed.
    auto asNormal = [](CModeContext& mode) {
        mode.StatsKind = TransferOwnerKind::Account;
        mode.StatsOwner.clear();
        mode.LogFlags = LIF_SERVER | LIF_USER;
        mode.QuotaOf = CModeContext::AccountQuota::Own;
    };
    {
        std::lock_guard lock(m_lock);
        if (m_transfer)
            asNormal(m_transfer->Mode());
    }
    if (IsState(CS_RETR_RUNNING))
        m_session.Downloads().OnRETRDone(TransferResult::DataFailed);
    if (IsState(CS_STOR_RUNNING | CS_APPE_RUNNING))
        m_session.Uploads().OnUploadDone(TransferResult::DataFailed, false);
    m_bAborting = false;
    PostUpdated();
    m_session.Data().CloseDataSocket();
    Reply(FTP_TRANSFER_DONE, kTextAborted);
    LogSessionLine(LIF_SERVER | LIF_USER, LOG_SERVER, res::LoadString(kTextWorkCancelled));
}

} // namespace bv
