// Downloads: RETR in any mode (the mode given as data), the send loop that
// runs on the session's worker thread in one-second windows, the completion,
// REST and ABOR.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <thread>
#include <vector>

#include "ClientPath.h"
#include "EngineTexts.h"
#include "FtpEngine.h"
#include "OnLineClient.h"
#include "Snapshot.h"
#include "StringTable.h"
#include "TextFormat.h"

namespace bv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kTextWorkCancelled = 61265;
constexpr unsigned kTextNoCredit = 61303;
constexpr unsigned kTextIsDirectory = 61305;
constexpr unsigned kTextOpeningBinary = 61306;
constexpr unsigned kTextOpeningAscii = 61307;
constexpr unsigned kTextLogRate = 61309;
constexpr unsigned kTextLogSeconds = 61310;
constexpr unsigned kTextRestarting = 61316;
constexpr unsigned kTextAborted = 61350;

constexpr auto kWindow = std::chrono::milliseconds(1000);
// Blocks under a speed limit, as the limit's windows count them.
constexpr long long kLimitedBinaryBlock = 4096;
constexpr long long kLimitedAsciiBlock = 2048;
// Without a limit: large blocks, still sent within the window's deadline.
constexpr long long kLargeBlock = 1 << 20;
constexpr long long kLargeAsciiBlock = 1 << 15;
// A client that takes nothing for this long has gone.
constexpr auto kStallLimit = std::chrono::milliseconds(60000);

int ProcessClockMs() {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
            .count() &
        0x7FFFFFFF);
}

int RemainingMs(Clock::time_point until) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// What one window of the send loop works with.
struct SendState {
    int Data = -1;
    int File = -1;
    bool Ascii = false;
    bool Limited = false;
    bool UseSendfile = true;
    long long Budget = 0;
    long long* Left = nullptr;
    std::atomic<unsigned long long>* Sent = nullptr;
    Clock::time_point LastProgress = Clock::now();
    std::vector<char> In;
    std::vector<char> Out;
    // Bytes read (and expanded) but not yet taken by the client; they point
    // into In or Out, which stay untouched until these are sent.
    const char* Pending = nullptr;
    std::size_t PendingLength = 0;

    bool IsDone() const { return *Left <= 0 && PendingLength == 0; }
};

enum class SendStep { Sent, WindowOver, Failed };

// The pending bytes, waiting for room no longer than the window: what the
// client has not taken by then waits for the next window, so the control
// connection is still served. Failed when the connection fails, or when the
// client has taken nothing for the stall limit.
SendStep SendPending(SendState& state, Clock::time_point end) {
    while (state.PendingLength > 0) {
        const ssize_t n =
            ::send(state.Data, state.Pending, state.PendingLength, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            const auto length = static_cast<std::size_t>(n);
            state.Pending += length;
            state.PendingLength -= length;
            state.Budget -= n;
            *state.Sent += length;
            state.LastProgress = Clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto stalled = state.LastProgress + kStallLimit;
            const auto now = Clock::now();
            if (now >= stalled)
                return SendStep::Failed;
            if (now >= end)
                return SendStep::WindowOver;
            pollfd wait{state.Data, POLLOUT, 0};
            ::poll(&wait, 1, RemainingMs(std::min(end, stalled)));
            continue;
        }
        return SendStep::Failed;
    }
    return SendStep::Sent;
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

// Sends until the window's end, the budget or the end of the file. A file
// that ends before the size it had when the download began has been cut
// while it was sent: the client would take a short copy for the whole file.
TransferResult SendWindow(SendState& state, Clock::time_point end) {
    long long& left = *state.Left;
    if (state.UseSendfile && !state.Ascii && !state.Limited) {
        while (left > 0 && Clock::now() < end) {
            const ssize_t n = ::sendfile(state.Data, state.File, nullptr,
                                         static_cast<std::size_t>(std::min(left, kLargeBlock)));
            if (n > 0) {
                left -= n;
                *state.Sent += static_cast<unsigned long long>(n);
                state.LastProgress = Clock::now();
                continue;
            }
            if (n == 0)
                return TransferResult::ReadFailed; // the file ended early
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                if (Clock::now() - state.LastProgress >= kStallLimit)
                    return TransferResult::DataFailed;
                pollfd wait{state.Data, POLLOUT, 0};
                ::poll(&wait, 1, RemainingMs(std::min(end, state.LastProgress + kStallLimit)));
                continue;
            }
            if (errno == EINVAL || errno == ENOSYS) {
                state.UseSendfile = false; // this file cannot be spliced; copy it
                return TransferResult::Success;
            }
            return errno == EIO ? TransferResult::ReadFailed : TransferResult::DataFailed;
        }
        return TransferResult::Success;
    }
    // What the last window could not send goes first.
    switch (SendPending(state, end)) {
    case SendStep::Failed:
        return TransferResult::DataFailed;
    case SendStep::WindowOver:
        return TransferResult::Success;
    case SendStep::Sent:
        break;
    }
    // The buffers are made once per download, and only when the file is copied.
    if (state.In.empty())
        state.In.resize(static_cast<std::size_t>(kLargeBlock));
    if (state.Ascii && state.Out.empty())
        state.Out.resize(static_cast<std::size_t>(2 * kLargeAsciiBlock));
    long long block = state.Ascii ? kLargeAsciiBlock : kLargeBlock;
    if (state.Limited)
        block = std::min(state.Ascii ? kLimitedAsciiBlock : kLimitedBinaryBlock, state.Budget);
    while (left > 0 && Clock::now() < end && (!state.Limited || state.Budget > 0)) {
        const ssize_t got =
            ::read(state.File, state.In.data(), static_cast<std::size_t>(std::min(block, left)));
        if (got == 0)
            return TransferResult::ReadFailed; // the file ended early
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return TransferResult::ReadFailed;
        }
        left -= got;
        state.Pending = state.In.data();
        state.PendingLength = static_cast<std::size_t>(got);
        if (state.Ascii) {
            state.PendingLength =
                ExpandLineEnds(state.In.data(), state.PendingLength, state.Out.data());
            state.Pending = state.Out.data();
        }
        switch (SendPending(state, end)) {
        case SendStep::Failed:
            return TransferResult::DataFailed;
        case SendStep::WindowOver:
            return TransferResult::Success;
        case SendStep::Sent:
            break;
        }
    }
    return TransferResult::Success;
}

std::string AfterLast(const std::string& text, char mark) {
    const auto at = text.rfind(mark);
    return at == std::string::npos ? std::string() : text.substr(at + 1);
}

} // namespace

void COnLineClient::AddTransferRecord(TransferDirection direction, const CModeContext& mode,
                                      const std::string& path, std::time_t end,
                                      unsigned long long size, bool success, bool statisticsOn) {
    IStatsSink* stats = m_engine.Stats();
    if (!stats || !statisticsOn)
        return;
    FileTransferRecord record;
    record.Direction = direction;
    record.Owner = mode.StatsKind;
    record.OwnerName = mode.StatsOwner;
    record.UserID = UserID();
    record.Path = path;
    record.FileName = AfterLast("/" + path, '/');
    record.FileExt = AfterLast(record.FileName, '.');
    record.Start = m_tXferStart.load();
    record.End = end;
    record.Size = size;
    record.Success = success;
    stats->AddFileTransfer(record);
}

bool COnLineClient::IsTransferBusy() const {
    return m_thread.Kind() != COnLineClientThread::TransferKind::None ||
           IsState(CS_RETR_RUNNING | CS_STOR_RUNNING | CS_APPE_RUNNING);
}

void COnLineClient::OnRETR(const std::string& argument) {
    RetrieveFile(NormalModeContext(), argument);
}

void COnLineClient::RetrieveFile(const CModeContext& mode, const std::string& argument) {
    if (IsTransferBusy()) {
        Reply(FTP_BAD_SEQUENCE, kTextBadSequence);
        return;
    }
    if (argument.empty() || (mode.RefuseThreeDots && argument.find("...") != std::string::npos)) {
        Reply(FTP_BAD_ARGUMENT, kTextBadArgument);
        return;
    }
    const auto path = ResolvePath(mode, argument);
    if (!path) {
        Reply(FTP_BAD_ARGUMENT, kTextBadArgument);
        CloseDataSocket();
        return;
    }
    const CSettingsSnapshot& settings = Settings();
    if (!mode.Rights.Check(settings, path->Folder, DIR_READ)) {
        RefuseWithDataClose(FTP_FILE_UNAVAILABLE, kTextAccessDenied);
        PostSecureEvent(mode.FileRightsEvent);
        return;
    }
    if (m_nUpRatio.load() > 0 && m_nDownRatio.load() > 0 && m_nRatioCredit.load() <= 0) {
        RefuseWithDataClose(FTP_FILE_UNAVAILABLE, kTextNoCredit);
        return;
    }
    UniqueFd root = OpenRoot(mode.Root);
    CClientPath target = *path;
    // A symbolic link is this system's shortcut: followed with the link
    // right, to a regular file inside the same root; otherwise it is missing.
    if (root.valid() && IsLinkBeneath(root.get(), path->Relative)) {
        std::optional<CClientPath> resolved;
        if (mode.Rights.Check(settings, path->Folder, DIR_LINK))
            resolved = ResolveLinkBeneath(mode.Root, root.get(), *path);
        if (!resolved) {
            RefuseWithDataClose(FTP_FILE_UNAVAILABLE, kTextNotFound);
            return;
        }
        target = *resolved;
        SetWorkingPaths(target.Full, WorkingFolder());
    }
    // The monitors show the file asked for from here on, also when the open
    // or the data connection refuses it.
    {
        std::lock_guard lock(m_identityLock);
        m_strXferFile = target.Full;
    }
    struct stat status {};
    if (!root.valid() || !StatBeneath(root.get(), target.Relative, &status)) {
        RefuseWithDataClose(FTP_FILE_UNAVAILABLE, kTextNotFound);
        return;
    }
    if (S_ISDIR(status.st_mode)) {
        RefuseWithDataClose(FTP_FILE_UNAVAILABLE, kTextIsDirectory);
        return;
    }
    // Opened without waiting, so a pipe or device planted here cannot hold the thread.
    UniqueFd file = OpenBeneath(root.get(), target.Relative, O_RDONLY | O_NONBLOCK);
    int openError = errno;
    if (file.valid() && (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))) {
        file.reset();
        openError = EINVAL;
    }
    // Readers share a file; a session still writing it holds it alone, and the
    // file is then in use, as an open that fails. The lock goes with the file.
    if (file.valid() && ::flock(file.get(), LOCK_SH | LOCK_NB) != 0) {
        openError = errno;
        file.reset();
    }
    if (!file.valid()) {
        if (IEngineSink* sink = m_engine.Sink())
            sink->ReportOSCallError(ECODE_CREATE_FILE, openError, target.Full);
        RefuseWithDataClose(FTP_FILE_UNAVAILABLE, kTextNotFound);
        return;
    }
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    LogSessionLine(mode.LogFlags, LOG_SERVER, res::LoadString(kTextAccessFile));

    if (!OpenDataConnection())
        return;
    const auto size = static_cast<unsigned long long>(status.st_size);
    const std::string opening =
        FormatText(res::LoadString(m_nType == 1 ? kTextOpeningBinary : kTextOpeningAscii).c_str(),
                   argument.c_str(), size);
    long long count = static_cast<long long>(size);
    unsigned long long sentBefore = 0;
    if (IsOption(OPT_REST_PENDING)) {
        SetOption(0, OPT_REST_PENDING);
        if (::lseek(file.get(), static_cast<off_t>(m_nRestOffset), SEEK_SET) < 0) {
            RefuseWithDataClose(FTP_FILE_UNAVAILABLE, kTextNotFound);
            return;
        }
        count -= m_nRestOffset;
        sentBefore = static_cast<unsigned long long>(m_nRestOffset);
    }
    m_nXferSize.store(size);
    m_nXferBytes.store(sentBefore);
    ReplyText(FTP_OPENING_DATA, opening);
    SetState(1, CS_RETR_RUNNING);
    PostUpdated();
    const int clock = ProcessClockMs();
    m_nXferStartClock.store(clock);
    m_nXferLastClock.store(clock);
    const std::time_t now = std::time(nullptr);
    m_tXferStart.store(now);
    m_tXferEnd.store(now);
    RefreshMonitor(1);
    PostSecureEvent(mode.DownloadEvent);

    m_download = std::make_unique<CDownloadState>();
    m_download->File = std::move(file);
    m_download->Mode = mode;
    m_download->Path = target.Full;
    if (!m_thread.StartDownload(count))
        OnRETRDone(TransferResult::DataFailed);
}

void COnLineClient::PollControl() {
    pollfd fd{m_sockCtrl.get(), POLLIN, 0};
    if (!m_bCtrlShut.load() && ::poll(&fd, 1, 0) > 0)
        Receive();
}

void COnLineClient::RunDownload() {
    if (!m_download || !m_data.IsOpen()) {
        m_thread.ClearKind();
        OnRETRDone(TransferResult::DataFailed);
        return;
    }
    SendState state;
    state.Data = m_data.Socket.get();
    // Sends wait with poll, so a window's deadline holds even for a slow client.
    ::fcntl(state.Data, F_SETFL, ::fcntl(state.Data, F_GETFL) | O_NONBLOCK);
    state.File = m_download->File.get();
    state.Ascii = m_nType != 1;
    state.Left = &m_thread.BytesLeft();
    state.Sent = &m_nXferBytes;
    auto readBudget = [this, &state] {
        const int limit =
            m_engine.Clients().GetMaxSpeed(Settings(), UserID(), IsState(CS_GROUP_MODE) ? 1 : 0);
        state.Limited = limit > 0;
        state.Budget = state.Limited ? static_cast<long long>(limit) * 1024 : 0;
    };
    readBudget();

    // ABOR, PASV or PORT served during the loop ran the completion already; a
    // command after it may even have queued the next transfer, which is not
    // this loop's to send, clear or complete.
    const unsigned serial = m_thread.TransferSerial();
    auto endedElsewhere = [this, serial] { return m_thread.TransferSerial() != serial; };

    TransferResult result = TransferResult::Success;
    auto windowEnd = Clock::now() + kWindow;
    while (!state.IsDone()) {
        PollControl();
        if (endedElsewhere())
            return;
        if (IsClosing() || m_bCtrlShut.load() || m_thread.IsStopping()) {
            result = TransferResult::DataFailed;
            break;
        }
        pollfd data{state.Data, POLLIN, 0};
        if (::poll(&data, 1, 0) > 0) {
            char byte = 0;
            const ssize_t peeked = ::recv(state.Data, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EINTR)) {
                result = TransferResult::DataFailed;
                break;
            }
        }
        result = SendWindow(state, windowEnd);
        if (result != TransferResult::Success || state.IsDone())
            break;
        if (state.Limited && state.Budget <= 0)
            std::this_thread::sleep_until(windowEnd);
        if (Clock::now() >= windowEnd) {
            m_nXferLastClock.store(ProcessClockMs());
            RefreshMonitor(1);
            PostUpdated();
            SetLastCommandTime(std::time(nullptr));
            // A changed limit applies from the next window on.
            TakeSettingsSnapshot();
            readBudget();
            windowEnd = Clock::now() + kWindow;
        }
    }
    if (endedElsewhere())
        return;
    m_thread.ClearKind();
    OnRETRDone(result);
}

void COnLineClient::OnRETRDone(TransferResult result) {
    const CModeContext mode = m_download ? m_download->Mode : NormalModeContext();
    const std::string path = m_download ? m_download->Path : TransferPath();
    const CModeReplies replies(*this, mode.LogFlags);
    m_download.reset();
    CloseDataSocket(result != TransferResult::Success);

    m_nXferLastClock.store(ProcessClockMs());
    const std::time_t end = std::time(nullptr);
    m_tXferEnd.store(end);
    RefreshMonitor(1);
    SetState(0, CS_RETR_RUNNING);
    PostUpdated();
    RefreshMonitor(1);

    const unsigned long long size = m_nXferSize.load();
    const unsigned long long sent = m_nXferBytes.load();
    const long seconds =
        (static_cast<long>(m_nXferLastClock.load()) - m_nXferStartClock.load()) / 1000;
    const std::string line =
        seconds > 0 ? FormatText(res::LoadString(kTextLogRate).c_str(), path.c_str(), size, sent,
                                 sent / 1024 / static_cast<unsigned long long>(seconds))
                    : FormatText(res::LoadString(kTextLogSeconds).c_str(), path.c_str(), size, sent,
                                 seconds);
    LogSessionLine(mode.LogFlags, LOG_DOWNLOAD, line);

    const bool success = result == TransferResult::Success;
    AddTransferRecord(TransferDirection::Download, mode, path, end, size, success,
                      Settings().Server.IsServerFlag(SF_STATISTICS) != 0);
    if (success) {
        if (m_nUpRatio.load() > 0 && m_nDownRatio.load() > 0 && m_nRatioCredit.load() > 0)
            --m_nRatioCredit;
        ++m_nFilesDown;
        m_engine.CountDownload();
        Reply(FTP_TRANSFER_DONE, kTextTransferDone);
    } else if (m_bAborting) {
        Reply(FTP_TRANSFER_ABORTED, kTextTransferAborted);
    } else {
        Reply(result == TransferResult::ReadFailed ? FTP_LOCAL_ERROR : FTP_TRANSFER_ABORTED,
              kTextTransferFailed);
    }
}

void COnLineClient::OnREST(const std::string& argument) {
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
        SetOption(0, OPT_REST_PENDING);
        return;
    }
    m_nRestOffset = offset;
    ReplyText(FTP_PENDING_FURTHER, FormatText(res::LoadString(kTextRestarting).c_str(),
                                              static_cast<unsigned long long>(offset)));
    SetOption(offset > 0 ? 1 : 0, OPT_REST_PENDING);
}

void COnLineClient::OnABOR(const std::string&) {
    m_thread.AbortTransfer();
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
    if (m_download)
        asNormal(m_download->Mode);
    if (m_upload)
        asNormal(m_upload->Mode);
    if (IsState(CS_RETR_RUNNING))
        OnRETRDone(TransferResult::DataFailed);
    if (IsState(CS_STOR_RUNNING | CS_APPE_RUNNING))
        OnUploadDone(TransferResult::DataFailed, false);
    m_bAborting = false;
    PostUpdated();
    CloseDataSocket();
    Reply(FTP_TRANSFER_DONE, kTextAborted);
    LogSessionLine(LIF_SERVER | LIF_USER, LOG_SERVER, res::LoadString(kTextWorkCancelled));
}

} // namespace bv
