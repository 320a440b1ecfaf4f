#pragma once
// The worker thread of one session. Work reaches it as pending bits plus a
// wake-up descriptor; when nothing is pending it waits for control input.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/EngineServices.h"
#include "platform/UniqueFd.h"

namespace bv {

class COnLineClient;

class COnLineClientThread {
public:
    // Pending work, in priority order (the lowest bit runs first).
    enum Event : std::uint32_t {
        EV_TRANSFER = 1u << 0,
        EV_USED_SPACE = 1u << 1,
        EV_TERMINATE = 1u << 2,
        EV_HOST_LOOKUP = 1u << 3,
    };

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
    // The session's queued transfer runs when the thread next takes its work.
    bool StartTransfer() { return Signal(EV_TRANSFER); }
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

private:
    bool HandleEvent(std::uint32_t event); // FALSE: leave the loop
    // The loop of the session's queued transfer, by its kind and type.
    void RunTransfer();
    // Runs the queued transfer when it goes `direction`, appends or not, in
    // that type.
    void RunQueued(TransferDirection direction, bool append, bool binary);
    // The session's end on its own thread: closed, with its close report.
    void EndSession();
    void DrainWake();

    COnLineClient& m_client;
    UniqueFd m_wake; // eventfd
    std::atomic<std::uint32_t> m_pending{0};
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bFinished{false};
    std::atomic<bool> m_bScanOther{false};

    // Guards the handle between the start and the thread's own hand-over.
    std::mutex m_handleLock;
    std::thread m_handle;
};

} // namespace bv
