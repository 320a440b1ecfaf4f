#pragma once
// The worker thread of one session. Work reaches it as pending bits plus a
// wake-up descriptor; when nothing is pending it waits for control input.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/EngineServices.h"
#include "engine/TransferWindow.h"
#include "platform/UniqueFd.h"
#include "store/Records.h"

namespace bv {

class CFtpEngine;
class COnLineClient;

class COnLineClientThread {
public:
    // Pending work, in priority order (the lowest bit runs first).
    enum Event : std::uint32_t {
        EV_DOWNLOAD = 1u << 0,
        EV_UPLOAD = 1u << 1,
        EV_APPEND = 1u << 2,
        EV_USED_SPACE = 1u << 3,
        EV_TERMINATE = 1u << 4,
        EV_HOST_LOOKUP = 1u << 5,
        EV_INPUT = 1u << 6,
    };

    // The session of an accepted connection, with its thread not yet
    // started; nothing when it cannot be made.
    static std::shared_ptr<COnLineClient> CreateClient(CFtpEngine& engine, UniqueFd control,
                                                       DWORD sessionId, std::string ip,
                                                       std::string localIp);

    explicit COnLineClientThread(COnLineClient& client);
    ~COnLineClientThread();
    COnLineClientThread(const COnLineClientThread&) = delete;
    COnLineClientThread& operator=(const COnLineClientThread&) = delete;

    // FALSE when the wake-up descriptor could not be made.
    bool IsReady() const { return m_wake.valid(); }

    // Starts the thread; it keeps the session alive until it ends. FALSE when
    // no thread could be started.
    bool Start(std::shared_ptr<COnLineClient> self);
    // Hands the thread's handle over, once, for joining.
    std::thread TakeHandle();

    bool Signal(std::uint32_t events);
    bool RequestHostName() { return Signal(EV_HOST_LOOKUP); }
    bool SignalTerminate() { return Signal(EV_TERMINATE); }
    // Control input to be read on the thread; TRUE when signalled.
    bool SignalInput() { return Signal(EV_INPUT); }
    // The session's queued transfer (it holds the data connection and the
    // file) runs when the thread next takes its work; FALSE when it cannot
    // be signalled.
    bool StartDownload();
    bool StartUpload();
    bool StartAppend();
    // ABOR: the running transfer is let go and completed as aborted.
    void AbortTransfer();
    // A transfer loop's look at the control connection, once a window: a
    // waiting command is served. FALSE when the connection is gone.
    bool PollControl();
    // An upload's wait for data: until `sock` (kDataSocket: the session's
    // data connection) is readable (TRUE), the time has passed (both 0: no
    // limit), the transfer is aborted, a command waits on the control
    // connection, the session is told to stop, or the wait fails.
    static constexpr int kDataSocket = 0;
    bool WaitDataReadable(int sock, int seconds, int milliseconds);
    // The one way bytes go out on a data connection, for the download loops
    // and the listings: the whole buffer, waiting for room while the client
    // reads slowly; FALSE at the first failure, when the client takes nothing
    // for the download's stall limit, or when the session is told to stop.
    // A download's window gives `sent` and `until`: it then also returns TRUE
    // at `until` or as soon as a command waits on the control connection,
    // with `*sent` the bytes that went, so the window's end and ABOR hold for
    // a slow client; the loop keeps the stall clock across its windows.
    // `giveUp`, asked while the client takes nothing, ends the send (FALSE)
    // when it says so.
    bool SendAll(int sock, const char* data, std::size_t length, std::size_t* sent = nullptr,
                 TransferTime until = TransferTime::max(),
                 const std::function<bool()>& giveUp = {});
    // `other` asks for the visited member's home.
    bool RequestUsedSpace(bool other);
    static constexpr bool kOwnHome = false;
    static constexpr bool kMemberHome = true;
    void SetStop();
    void Wake();
    bool IsFinished() const { return m_bFinished.load(); }

    bool IsStopping() const { return m_bStop.load(); }

    // How a wait of the session ended.
    enum class WaitResult { Ready, TimedOut, Ended };
    // Waits up to `timeoutMs` for `events` on `fd` (worker thread). Every
    // wait of a session goes through here, so it also ends, with Ended, when
    // the session is told to stop or its control connection is closed by
    // either side: a silent or vanished client never holds the thread.
    WaitResult WaitSocket(int fd, short events, int timeoutMs);
    // TRUE once the session is told to stop or its control connection is shut.
    bool IsEnding() const;

    // The loop (on the thread itself).
    void Run();

    // The transfer loops (on the thread itself), one for each kind and type
    // of transfer: a RETR sent as it is (TYPE I) or with its line ends made
    // CR LF (TYPE A), a STOR and an APPE (or a STOR after REST) received as
    // they come or with their CRs dropped. Each runs the session's queued
    // transfer when it is its own, window after window, and then the
    // completion of the mode the session is in.
    void SendFileBinary();
    void SendFileAscii();
    void RecvFileBinary();
    void RecvFileAscii();
    void AppendFileBinary();
    void AppendFileAscii();
    // Whether the caller runs on this thread, inside Run.
    bool IsCurrent() const;

    // The events' work, on the thread itself.
    void DoRETR();
    void DoSTOR();
    void DoAPPE();
    // Used space in bytes of `folder` and all beneath it; `top` measures the
    // home (or the visited member's home) and keeps the MB in the session.
    std::uintmax_t CalcUsedSpace(int top, const std::string& folder);
    void OnHostNameRequest();
    // Reads and handles control input; TRUE when the client closed or reset
    // the connection.
    bool OnInputRequest();

private:
    bool HandleEvent(std::uint32_t event); // FALSE: leave the loop
    // Runs the queued transfer when it goes `direction`, appends or not, in
    // that type.
    void RunQueued(TransferDirection direction, bool append, bool binary);
    // The session's end on its own thread: closed, with its close report.
    void EndSession();
    void DrainWake();

    COnLineClient& m_client;
    UniqueFd m_wake; // eventfd
    // A session not logged in by then is closed.
    std::chrono::steady_clock::time_point m_loginDeadline;
    std::atomic<std::uint32_t> m_pending{0};
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bFinished{false};
    std::atomic<bool> m_bScanOther{false};
    std::atomic<bool> m_bAbort{false};

    // Guards the handle between the start and the thread's own hand-over.
    std::mutex m_handleLock;
    std::thread m_handle;
};

} // namespace bv
