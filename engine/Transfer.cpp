// The session's one transfer at a time: the steps RETR, STOR and APPE share
// (the checks before the file, the queueing, the completion's log line and
// statistics record), the loop that runs a transfer in one-second windows on
// the session's worker thread, REST and ABOR.
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <thread>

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

// ABOR's pause after the running transfer's completion.
constexpr auto kAbortPause = std::chrono::milliseconds(30);

// A wait is cut into slices this long, so a stop is seen while it lasts.
constexpr auto kWaitSlice = std::chrono::milliseconds(250);
int WaitMs(TransferTime until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          until - TransferClock::now() + std::chrono::microseconds(999))
                          .count();
    return static_cast<int>(std::clamp<long long>(left, 0, kWaitSlice.count()));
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
    std::lock_guard lock(m_lock);
    return m_transfer != nullptr;
}

bool CTransferCommands::Owns(const CTransfer* transfer) const {
    std::lock_guard lock(m_lock);
    return m_transfer.get() == transfer;
}

void CTransferCommands::SetRunning(std::shared_ptr<CTransfer> transfer) {
    // The running bits say what the record holds, for the windows and the
    // session list; nothing else sets them.
    DWORD running = 0;
    if (transfer)
        running = transfer->Direction() == TransferDirection::Download ? CS_RETR_RUNNING
                  : transfer->IsAppend()                               ? CS_APPE_RUNNING
                                                                       : CS_STOR_RUNNING;
    SetState(kClearBits, (CS_RETR_RUNNING | CS_STOR_RUNNING | CS_APPE_RUNNING) & ~running);
    if (running)
        SetState(kSetBits, running);
    m_transfer = std::move(transfer);
}

bool CTransferCommands::MayStart(const std::string& argument) {
    if (IsBusy()) {
        Reply(FTP_BAD_SEQUENCE, ids::kBadSequence);
        return false;
    }
    if (argument.empty()) {
        Reply(FTP_BAD_ARGUMENT, ids::kBadArgument);
        return false;
    }
    return true;
}

Result<CClientPath> CTransferCommands::ResolveFile(const CModeContext& mode,
                                                   const std::string& argument) {
    auto path = m_session.Navigation().ResolvePath(mode, argument);
    if (!path) {
        Reply(FTP_BAD_ARGUMENT, ids::kBadArgument);
        m_session.CloseDataSocket();
    }
    return path;
}

bool CTransferCommands::HasFileRights(const CModeContext& mode, const std::string& folder,
                                      DWORD rights) {
    if (mode.Rights.Check(Settings(), folder, rights))
        return true;
    m_session.Data().RefuseWithDataClose(FTP_FILE_UNAVAILABLE, ids::kAccessDenied);
    PostSecureEvent(mode.FileRightsEvent);
    return false;
}

void CTransferCommands::Queue(std::shared_ptr<CTransfer> transfer, WORD event) {
    transfer->StartClocks();
    const std::shared_ptr<CTransfer> queued = transfer;
    {
        std::lock_guard lock(m_lock);
        SetRunning(std::move(transfer));
    }
    PostUpdated();
    m_session.RefreshMonitor();
    PostSecureEvent(event);
    COnLineClientThread& thread = m_session.Thread();
    const bool started = queued->Direction() == TransferDirection::Download ? thread.StartDownload()
                         : queued->IsAppend()                               ? thread.StartAppend()
                                                                            : thread.StartUpload();
    if (!started)
        queued->Complete(TransferResult::DataFailed);
}

CEndedTransfer CTransferCommands::End(TransferDirection direction, bool abortData) {
    CEndedTransfer ended;
    ended.Transfer = Take(direction);
    const std::shared_ptr<CTransfer>& transfer = ended.Transfer;
    const bool upload = direction == TransferDirection::Upload;
    ended.Mode = transfer ? transfer->Mode() : m_session.NormalModeContext();
    ended.Path = transfer ? transfer->Path() : Status().TransferPath();
    if (transfer) {
        // An upload's size is what the file holds when it ends.
        if (upload && transfer->File() >= 0) {
            const long long size = COnLineClient::GetFileSize64(transfer->File());
            transfer->SetSize(size > 0 ? static_cast<unsigned long long>(size) : 0);
        }
        transfer->CloseFile();
        transfer->Finish();
    }
    m_session.CloseDataSocket(abortData);

    ended.Timing = transfer ? transfer->Timing() : Timing();
    PostUpdated();
    m_session.RefreshMonitor();
    return ended;
}

void CTransferCommands::Record(const CEndedTransfer& ended, const TransferResult& result,
                               DWORD category, unsigned rateText, unsigned secondsText) {
    const CTransferTiming& timing = ended.Timing;
    const char* path = ended.Path.c_str();
    const long seconds = (static_cast<long>(timing.LastClock) - timing.StartClock) / 1000;
    const std::string line =
        seconds > 0 ? FormatText(res::LoadString(rateText).c_str(), path, timing.Size, timing.Bytes,
                                 timing.Bytes / 1024 / static_cast<unsigned long long>(seconds))
                    : FormatText(res::LoadString(secondsText).c_str(), path, timing.Size,
                                 timing.Bytes, seconds);
    LogSessionLine(ended.Mode.LogFlags, category, line);
    ReportFailure(result, ended.Path);
    const TransferDirection direction =
        category == LOG_DOWNLOAD ? TransferDirection::Download : TransferDirection::Upload;
    AddRecord(direction, ended.Mode, ended.Path, timing, result == TransferResult::Success,
              Settings().Server.IsServerFlag(SF_STATISTICS) != 0);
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

std::shared_ptr<CTransfer> CTransferCommands::Take(TransferDirection direction) {
    std::lock_guard lock(m_lock);
    if (!m_transfer || m_transfer->Direction() != direction)
        return nullptr;
    m_last = m_transfer;
    std::shared_ptr<CTransfer> taken = m_transfer;
    SetRunning(nullptr);
    return taken;
}

std::shared_ptr<CTransfer> CTransferCommands::Queued() const {
    std::lock_guard lock(m_lock);
    return m_transfer;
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
    // ABOR, PASV, PORT or TYPE served during the loop ran the completion
    // already; a command after it may even have queued the next transfer,
    // which is not this loop's to run or complete.
    if (!m_client.Transfers().Owns(this))
        m_bEndedElsewhere = true;
    return m_bEndedElsewhere;
}

bool CTransfer::IsStopping() const {
    return m_client.IsClosing() || m_client.Control().IsShut() || m_client.Thread().IsStopping();
}

bool CTransfer::ServeControl() {
    m_bControlWaiting = false;
    m_client.Thread().PollControl();
    return !EndedElsewhere() && !IsStopping();
}

bool CTransfer::NoteControlInput() {
    if (m_client.Control().HasInput())
        m_bControlWaiting = true;
    return m_bControlWaiting;
}

int CTransfer::Wait(int fd, short events, TransferTime until) {
    // The data, the control connection and the session's stop are waited
    // for together, so a slow or stalled client can still abort or quit.
    CControlChannel& control = m_client.Control();
    if (fd >= 0 && events == POLLIN) {
        if (m_client.Thread().WaitDataReadable(fd, 0, std::max(WaitMs(until), 1)))
            return POLLIN;
        // Ended by its time, a stop or a command: the command is served next.
        m_bControlWaiting = control.HasInput();
        return 0;
    }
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
    const int speed = engine.Clients().GetMaxSpeed(m_client.Settings(), m_client.Status().UserID(),
                                                   m_client.Status().IsState(CS_GROUP_MODE));
    const auto now = TransferClock::now();
    m_pacer.StartWindow(now, speed > 0 ? static_cast<long long>(speed) * 1024 : 0);
    m_bCachedBlocks = engine.MoreTransfersThanCores();
    const auto limit = StallLimit(m_direction == TransferDirection::Download ? TransferWay::Download
                                                                             : TransferWay::Upload,
                                  m_client.Settings().Server.IdleTimeOut, engine.DownloadStallMs());
    // The stall clock runs on from the last progress; only its length is read again.
    m_stall.SetLimit(limit);
}

void CTransfer::EndWindow() {
    m_nLastClock.store(ProcessClockMs());
    Publish();
    m_client.RefreshMonitor();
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
    TakeModeInForce();
    Complete(result);
}

void CTransfer::TakeModeInForce() {
    // A CDUP or CWD served between two windows may have changed the mode;
    // the file itself stays beneath the root it was opened in.
    CFolderModeHandler* folderMode = m_client.CurrentFolderMode();
    CModeContext inForce = folderMode ? folderMode->Context() : m_client.NormalModeContext();
    inForce.Root = std::move(m_mode.Root);
    inForce.CurDir = std::move(m_mode.CurDir);
    m_mode = std::move(inForce);
}

void CTransferCommands::OnREST(const std::string& argument) {
    if (argument.empty()) {
        Reply(FTP_BAD_ARGUMENT, ids::kBadArgument);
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
        Reply(FTP_BAD_ARGUMENT, ids::kBadArgument);
        SetOption(kClearBits, OPT_REST_PENDING);
        return;
    }
    m_nRestOffset = offset;
    ReplyText(FTP_PENDING_FURTHER, FormatText(res::LoadString(ids::kRestarting).c_str(),
                                              static_cast<unsigned long long>(offset)));
    SetOption(offset > 0 ? kSetBits : kClearBits, OPT_REST_PENDING);
}

void CTransferCommands::OnABOR(const std::string&) {
    m_session.Thread().AbortTransfer();
    Reply(FTP_TRANSFER_DONE, ids::kAborted);
    LogSessionLine(LIF_SERVER | LIF_USER, LOG_SERVER, res::LoadString(ids::kWorkCancelled));
}

void CTransferCommands::CancelTransfer() {
    m_session.Thread().AbortTransfer();
    LogSessionLine(LIF_SERVER | LIF_USER, LOG_SERVER, res::LoadString(ids::kWorkCancelled));
}

void CTransferCommands::EndRunningTransfer() {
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
    std::shared_ptr<CTransfer> running;
    {
        std::lock_guard lock(m_lock);
        running = m_transfer;
        if (running)
            asNormal(running->Mode());
    }
    if (running)
        running->Complete(TransferResult::DataFailed);
    // A moment between the transfer's own end and what the command answers
    // after it, so a client that reads its replies as they come sees them
    // apart; it waits for nothing.
    std::this_thread::sleep_for(kAbortPause);
    m_bAborting = false;
    PostUpdated();
    m_session.CloseDataSocket();
}

} // namespace bv
