#pragma once
// The worker thread of one session. Work reaches it as pending bits plus a
// wake-up descriptor; when nothing is pending it waits for control input.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/UniqueFd.h"

namespace bv {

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
    bool SignalInput() { return Signal(EV_INPUT); }
    bool SignalTerminate() { return Signal(EV_TERMINATE); }
    // `other` asks for the visited member's home.
    bool RequestUsedSpace(bool other);
    static constexpr bool kOwnHome = false;
    static constexpr bool kMemberHome = true;
    void SetStop();
    void Wake();
    bool IsFinished() const { return m_bFinished.load(); }

    // The transfer request (worker thread only). A download of `count` bytes
    // is queued and runs when the thread takes the download event.
    enum class TransferKind { None = 0, Download = 1, Upload = 2, Append = 3 };
    bool StartDownload(long long count);
    // A STOR or an APPE whose receive loop runs on the upload or append event.
    bool StartUpload();
    bool StartAppend();
    // ABOR: the request is dropped and the loop that runs it stops without
    // a second completion.
    void AbortTransfer();
    // Every queued transfer and every ABOR takes a new number. A send or
    // receive loop keeps the number it started with: a different one means a
    // command it served (ABOR, PASV or PORT, perhaps with the next transfer
    // right after) has ended its transfer, and what is queued now is not its own.
    unsigned TransferSerial() const { return m_nSerial; }
    TransferKind Kind() const { return m_kind; }
    void ClearKind() { m_kind = TransferKind::None; }
    long long& BytesLeft() { return m_nBytesLeft; }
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
    // Whether the caller runs on this thread, inside Run.
    bool IsCurrent() const;

private:
    bool HandleEvent(std::uint32_t event); // FALSE: leave the loop
    void DrainWake();

    COnLineClient& m_client;
    UniqueFd m_wake; // eventfd
    std::atomic<std::uint32_t> m_pending{0};
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bFinished{false};
    std::atomic<bool> m_bScanOther{false};

    // Worker thread only: the queued or running transfer.
    TransferKind m_kind = TransferKind::None;
    long long m_nBytesLeft = 0;
    unsigned m_nSerial = 0;

    // Guards the handle between the start and the thread's own hand-over.
    std::mutex m_handleLock;
    std::thread m_handle;
};

} // namespace bv
