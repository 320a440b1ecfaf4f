#include "engine/OnLineClientThread.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <new>
#include <system_error>

#include "engine/FtpEngine.h"
#include "engine/OnLineClient.h"
#include "engine/TransferWindow.h"
#include "engine/UsedSpaceWalk.h"
#include "platform/ThreadPriority.h"

namespace bv {
namespace {

// The idle wait of one pass; events and a closed connection wake it earlier.
constexpr int kIdleWaitMs = 1075;
// How the transfer loops name what they run: a whole file or one appended
// to, in TYPE I or TYPE A.
constexpr bool kWhole = false;
constexpr bool kAppended = true;
constexpr bool kBinary = true;
constexpr bool kAscii = false;
// A transfer loop's look at the control connection waits no longer than this.
constexpr long kPollControlUs = 1;
// Stack below the idle loop's frame that stays resident for the next command.
constexpr std::uintptr_t kStackKept = 2 * 1024;

// The deepest calls of a command (the password hash at a login, a listing)
// leave their pages on the thread's stack, resident for as long as the
// session idles: an idle session gives back what lies below the running
// frame. The pages come back as zeros when a later command reaches them.
void ReleaseStackBelowHere() {
    pthread_attr_t attributes;
    if (::pthread_getattr_np(::pthread_self(), &attributes) != 0)
        return;
    void* base = nullptr;
    std::size_t size = 0;
    const int got = ::pthread_attr_getstack(&attributes, &base, &size);
    ::pthread_attr_destroy(&attributes);
    if (got != 0 || base == nullptr)
        return;
    const char here = 0;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto low = reinterpret_cast<std::uintptr_t>(base);
    const auto frame = reinterpret_cast<std::uintptr_t>(&here);
    if (page == 0 || frame < low + kStackKept + page)
        return;
    const std::uintptr_t end = (frame - kStackKept) & ~(page - 1);
    const std::uintptr_t start = (low + page - 1) & ~(page - 1);
    if (end > start)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

} // namespace

std::shared_ptr<COnLineClient> COnLineClientThread::CreateClient(CFtpEngine& engine,
                                                                 UniqueFd control, DWORD sessionId,
                                                                 std::string ip,
                                                                 std::string localIp) {
    try {
        return std::make_shared<COnLineClient>(engine, std::move(control), sessionId, std::move(ip),
                                               std::move(localIp));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

COnLineClientThread::COnLineClientThread(COnLineClient& client)
    : m_client(client), m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      m_loginDeadline(std::chrono::steady_clock::now() +
                      std::chrono::milliseconds(client.Engine().LoginDeadlineMs())) {}

COnLineClientThread::~COnLineClientThread() {
    // The thread hands its handle over before it lets the session go, so a
    // handle left here belongs to a thread that was never started.
    std::lock_guard lock(m_handleLock);
    if (m_handle.joinable())
        m_handle.detach();
}

bool COnLineClientThread::Start(std::shared_ptr<COnLineClient> self) {
    CFtpEngine* engine = &self->Engine();
    std::lock_guard lock(m_handleLock);
    engine->WorkerStarted();
    try {
        m_handle = std::thread([engine, session = std::move(self)]() mutable {
            LowerThreadPriority();
            // What this thread logs as the server's is the session's doing.
            const CLineCauseScope cause(session->Status().SessionID());
            session->Thread().Run();
            std::thread handle = session->Thread().TakeHandle();
            session.reset(); // the session may end here, on its own thread
            engine->WorkerFinished(std::move(handle));
        });
    } catch (const std::system_error&) {
        engine->WorkerFinished(std::thread());
        return false;
    }
    return true;
}

std::thread COnLineClientThread::TakeHandle() {
    std::lock_guard lock(m_handleLock);
    return std::move(m_handle);
}

void COnLineClientThread::Wake() {
    const std::uint64_t one = 1;
    // A full counter already wakes the thread; nothing else can go wrong here.
    [[maybe_unused]] auto written = ::write(m_wake.get(), &one, sizeof one);
}

bool COnLineClientThread::Signal(std::uint32_t events) {
    if (!m_wake.valid())
        return false;
    m_pending.fetch_or(events);
    // The thread itself looks at its pending work before it next waits; only
    // another thread has to wake it (a download started by RETR saves a write,
    // a poll and a read this way).
    if (!IsCurrent())
        Wake();
    return true;
}

bool COnLineClientThread::StartDownload() {
    m_bAbort.store(false);
    return Signal(EV_DOWNLOAD);
}

bool COnLineClientThread::StartUpload() {
    m_bAbort.store(false);
    return Signal(EV_UPLOAD);
}

bool COnLineClientThread::StartAppend() {
    m_bAbort.store(false);
    return Signal(EV_APPEND);
}

void COnLineClientThread::AbortTransfer() {
    m_bAbort.store(true);
    m_client.Transfers().EndRunningTransfer();
}

bool COnLineClientThread::PollControl() {
    if (m_client.Control().IsShut())
        return false;
    if (!m_client.WaitReadable(COnLineClient::kControlSocket, 0, kPollControlUs))
        return true;
    // Receive closes the session itself when the client has gone.
    return !m_client.Receive();
}

bool COnLineClientThread::SendAll(int sock, const char* data, std::size_t length, std::size_t* sent,
                                  TransferTime until, const std::function<bool()>& giveUp) {
    // The whole-buffer form waits here and never in the kernel; a download's
    // socket has its own send bound, so its sends wait there a moment first,
    // which is cheaper than a trip through poll each time.
    const bool window = sent != nullptr;
    const int flags = MSG_NOSIGNAL | (window ? 0 : MSG_DONTWAIT);
    const auto stall = std::chrono::milliseconds(std::max(m_client.Engine().DownloadStallMs(), 1));
    auto progress = TransferClock::now();
    std::size_t done = 0;
    auto partly = [&] {
        if (sent)
            *sent = done;
        return true;
    };
    while (done < length) {
        const ssize_t n = ::send(sock, data + done, length - done, flags);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            progress = TransferClock::now();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || m_bStop.load() ||
            (giveUp && giveUp()))
            break;
        const auto now = TransferClock::now();
        const TransferTime deadline = window ? until : progress + stall;
        if (now >= deadline) {
            if (window)
                return partly();
            break;
        }
        const bool control = window && !m_client.Control().IsShut();
        pollfd fds[2] = {{sock, POLLOUT, 0}, {control ? m_client.Control().Fd() : -1, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - now + std::chrono::microseconds(999))
                              .count();
        // In slices, so a stop is seen while a slow client holds the wait.
        const int ready = ::poll(fds, 2, static_cast<int>(std::clamp<long long>(left, 1, 250)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0 && fds[1].revents != 0)
            return partly();
    }
    if (sent)
        *sent = done;
    return done == length;
}

bool COnLineClientThread::WaitDataReadable(int sock, int seconds, int milliseconds) {
    const int fd = sock == kDataSocket ? m_client.Data().DataSocket() : sock;
    if (fd < 0)
        return false;
    const bool limited = seconds != 0 || milliseconds != 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds) +
                          std::chrono::milliseconds(milliseconds);
    // One wait on the data, the control connection and the thread's wake-up
    // rather than steps of 10 ms: a command or a stop ends it at once.
    for (;;) {
        if (m_bAbort.load() || m_bStop.load())
            return false;
        int waitMs = -1;
        if (limited) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            waitMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        const bool control = !m_client.Control().IsShut();
        pollfd fds[3] = {{fd, POLLIN, 0},
                         {m_wake.get(), POLLIN, 0},
                         {control ? m_client.Control().Fd() : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 3, waitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return false;
        // A closed or failed connection reads at once: the read tells which.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
            return true;
        if (ready == 0 || fds[2].revents != 0)
            return false;
        // Woken: pending work keeps its bits; a stop is seen above.
        DrainWake();
    }
}

void COnLineClientThread::DoRETR() {
    // An ABOR that came before the thread took its work has completed it.
    const std::shared_ptr<CTransfer> queued = m_client.Transfers().Queued();
    if (queued)
        queued->IsBinary() ? SendFileBinary() : SendFileAscii();
}

void COnLineClientThread::DoSTOR() {
    const std::shared_ptr<CTransfer> queued = m_client.Transfers().Queued();
    if (queued)
        queued->IsBinary() ? RecvFileBinary() : RecvFileAscii();
}

void COnLineClientThread::DoAPPE() {
    const std::shared_ptr<CTransfer> queued = m_client.Transfers().Queued();
    if (queued)
        queued->IsBinary() ? AppendFileBinary() : AppendFileAscii();
}

std::uintmax_t COnLineClientThread::CalcUsedSpace(int top, const std::string& folder) {
    if (top == 0)
        return folder.empty() ? 0 : UsedBytesBeneath(folder, [this] { return IsEnding(); });
    const bool other = m_bScanOther.exchange(false) || m_client.Status().IsState(CS_OTHER_HOME);
    const std::string home = other ? m_client.Status().MemberHome() : m_client.Status().HomePath();
    const auto space =
        other ? nullptr : m_client.Engine().AccountSpaces().Of(m_client.Status().UserID());
    const auto begun = space ? space->BeginMeasure() : 0;
    const std::uintmax_t total = CalcUsedSpace(0, home);
    m_client.Status().SetUsedSpace(other, CAccountSpace::Megabytes(total));
    if (space)
        space->Measured(total, begun);
    return total;
}

void COnLineClientThread::OnHostNameRequest() {
    // A session refused at its admission is over before it is looked up.
    if (!m_client.IsClosing())
        m_client.ResolveHostName();
}

bool COnLineClientThread::OnInputRequest() {
    return m_client.Receive(true);
}

bool COnLineClientThread::RequestUsedSpace(bool other) {
    m_bScanOther.store(other || m_client.Status().IsState(CS_OTHER_HOME));
    if (!Signal(EV_USED_SPACE)) {
        m_bScanOther.store(false);
        return false;
    }
    return true;
}

void COnLineClientThread::SetStop() {
    m_bStop.store(true);
    Wake();
}

bool COnLineClientThread::IsEnding() const {
    return m_bStop.load() || m_client.Control().IsShut();
}

COnLineClientThread::WaitResult COnLineClientThread::WaitSocket(int fd, short events,
                                                                int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (IsEnding())
            return WaitResult::Ended;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int leftMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        pollfd fds[3] = {
            {fd, events, 0}, {m_client.Control().Fd(), POLLRDHUP, 0}, {m_wake.get(), POLLIN, 0}};
        const int ready = ::poll(fds, 3, leftMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return WaitResult::Ended;
        }
        if (fds[0].revents != 0)
            return WaitResult::Ready;
        // The client closed its end: nothing it asked for can reach it.
        if (fds[1].revents & (POLLRDHUP | POLLHUP | POLLERR))
            return WaitResult::Ended;
        if (fds[2].revents & POLLIN) {
            // Pending work keeps its bits; the main loop still finds it.
            DrainWake();
            continue;
        }
        if (ready == 0)
            return WaitResult::TimedOut;
    }
}

void COnLineClientThread::DrainWake() {
    std::uint64_t count = 0;
    [[maybe_unused]] auto read = ::read(m_wake.get(), &count, sizeof count);
}

bool COnLineClientThread::HandleEvent(std::uint32_t event) {
    switch (event) {
    case EV_DOWNLOAD:
        DoRETR();
        break;
    case EV_UPLOAD:
        DoSTOR();
        break;
    case EV_APPEND:
        DoAPPE();
        break;
    case EV_USED_SPACE:
        CalcUsedSpace(1, {});
        break;
    case EV_TERMINATE:
        return false;
    case EV_HOST_LOOKUP:
        OnHostNameRequest();
        break;
    case EV_INPUT:
        // Input already read by a wait is handled by the next pass as well.
        if (OnInputRequest()) {
            m_client.CloseControlSocket();
            EndSession();
            return false;
        }
        break;
    default:
        break;
    }
    return true;
}

void COnLineClientThread::RunQueued(TransferDirection direction, bool append, bool binary) {
    // The copy keeps the transfer alive while its completion lets it go.
    const std::shared_ptr<CTransfer> queued = m_client.Transfers().Queued();
    if (queued && queued->Direction() == direction && queued->IsAppend() == append &&
        queued->IsBinary() == binary)
        queued->Run();
}

void COnLineClientThread::SendFileBinary() {
    RunQueued(TransferDirection::Download, kWhole, kBinary);
}

void COnLineClientThread::SendFileAscii() {
    RunQueued(TransferDirection::Download, kWhole, kAscii);
}

void COnLineClientThread::RecvFileBinary() {
    RunQueued(TransferDirection::Upload, kWhole, kBinary);
}

void COnLineClientThread::RecvFileAscii() {
    RunQueued(TransferDirection::Upload, kWhole, kAscii);
}

void COnLineClientThread::AppendFileBinary() {
    RunQueued(TransferDirection::Upload, kAppended, kBinary);
}

void COnLineClientThread::AppendFileAscii() {
    RunQueued(TransferDirection::Upload, kAppended, kAscii);
}

namespace {
thread_local const COnLineClientThread* t_running = nullptr;
} // namespace

void COnLineClientThread::EndSession() {
    m_client.Close();
    // The place is free before the session is reported gone.
    m_client.GivePreLoginPlaceBack();
    m_client.Engine().Listener().OnClientClosed(&m_client, CHideSocketWnd::kClosedReason);
}

bool COnLineClientThread::IsCurrent() const {
    return t_running == this;
}

void COnLineClientThread::Run() {
    t_running = this;
    // Whether a command ran since the stack was last given back.
    bool stackUsed = true;
    for (;;) {
        if (m_bStop.load())
            break;
        const std::uint32_t pending = m_pending.load();
        if (pending != 0) {
            const std::uint32_t lowest = pending & (~pending + 1);
            m_pending.fetch_and(~lowest);
            if (!HandleEvent(lowest))
                break;
            stackUsed = true;
            continue;
        }
        if (m_client.Control().IsShut()) {
            // Shut down by Close on any thread: finish the session here.
            EndSession();
            break;
        }
        // A session that has not logged in has a time of its own, whatever
        // the idle time-out says: connections that never send a line end.
        int waitMs = kIdleWaitMs;
        if (!m_client.IsOption(OPT_LOGGED_IN)) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                m_loginDeadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                m_client.Close();
                m_client.CloseControlSocket();
                continue;
            }
            waitMs = static_cast<int>(std::min<long long>(waitMs, left.count()));
        }
        // The line and the work it queued are done: the next line takes the
        // settings as they are then.
        m_client.DropSettingsSnapshot();
        pollfd fds[2] = {{m_client.Control().Fd(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, waitMs);
        if (ready == 0 && stackUsed) {
            // A whole idle pass: a busy session does not pay for this.
            ReleaseStackBelowHere();
            stackUsed = false;
        }
        if (ready <= 0)
            continue;
        if (fds[1].revents & POLLIN)
            DrainWake();
        if (fds[0].revents == 0 || m_client.Control().IsShut() || m_bStop.load())
            continue;
        if (OnInputRequest()) {
            // The client closed or reset the connection.
            m_client.CloseControlSocket();
            EndSession();
            break;
        }
        stackUsed = true;
    }
    t_running = nullptr;
    m_bFinished.store(true);
}

} // namespace bv
