#pragma once
// What downloads and uploads share below their loops: the speed limit paced
// within one-second windows, and the rule that ends a transfer whose peer
// has moved nothing for too long. Both take the time as an argument, so they
// are exercised with a made-up clock.
#include <chrono>
#include <cstddef>

namespace bv {

using TransferClock = std::chrono::steady_clock;
using TransferTime = TransferClock::time_point;

// The progress refresh and the re-read of the speed limit happen once per window.
inline constexpr std::chrono::milliseconds kTransferWindow{1000};

// The speed limit of one transfer. A window's budget is not sent at once:
// the bytes allowed grow evenly over the window, one block ahead, so any
// stretch of the transfer holds the limit, not only whole windows. What a
// window leaves unused or overdraws is not carried into the next one.
class CSpeedPacer {
public:
    // A new window from `now`, `budget` bytes in it; 0 or less: no limit.
    void StartWindow(TransferTime now, long long budget);
    bool IsLimited() const { return m_nBudget > 0; }
    long long Budget() const { return m_nBudget; }
    TransferTime WindowEnd() const { return m_end; }
    bool IsWindowOver(TransferTime now) const { return now >= m_end; }
    // The bytes of the next block of `block` that may go at `now`: 0 while
    // the transfer is ahead of its pace or the budget is spent, at most
    // `block`, and the whole block without a limit.
    long long Allowed(TransferTime now, long long block) const;
    // When Allowed gives more than 0 for `block`: the window's end once the
    // budget is spent.
    TransferTime ReadyAt(long long block) const;
    void Count(long long bytes) { m_nUsed += bytes; }
    bool IsSpent() const { return IsLimited() && m_nUsed >= m_nBudget; }

private:
    long long Due(long long block) const; // the bytes of the next step
    TransferTime m_start{};
    TransferTime m_end{};
    long long m_nBudget = 0;
    long long m_nUsed = 0;
};

// Which way a transfer's bytes go, for the stall rule.
enum class TransferWay { Download, Upload };

// A transfer whose peer has moved no byte for the stall limit has stalled
// and ends as failed, so a client that never reads or never sends does not
// hold its session's thread for ever. A download's client that takes nothing
// is given kDownloadStallMs: a client that paces itself (curl's rate limit
// drains the socket buffers at once, then sleeps for a minute and more) or
// simply pauses still gets its file, as from other servers, whose data
// time-outs are five minutes. An upload's client that sends nothing is given
// the server's idle time-out, read here as seconds (0 or less: it waits for
// ever), while the idle sweep of logged-in sessions reads the same number as
// minutes. `downloadStallMs` is the download's limit, shortened by tests.
inline constexpr int kDownloadStallMs = 300'000;
std::chrono::milliseconds StallLimit(TransferWay way, int idleTimeOutSeconds, int downloadStallMs);

class CStallRule {
public:
    // From `now` on; a limit of 0 never stalls.
    void Start(TransferTime now, std::chrono::milliseconds limit);
    // A new limit, counted from the last progress as before.
    void SetLimit(std::chrono::milliseconds limit) { m_limit = limit; }
    void Progress(TransferTime now) { m_last = now; }
    bool IsStalled(TransferTime now) const;
    // When the transfer stalls without progress; far away without a limit.
    TransferTime Deadline() const;

private:
    TransferTime m_last{};
    std::chrono::milliseconds m_limit{0};
};

// A transfer's copy buffer, mapped from the system and given back to it
// when it goes. Taken from the heap instead, a buffer this large lands in
// the session thread's malloc arena once glibc has raised its mapping
// threshold, and every arena then keeps what the transfers left behind:
// the process grew with each round of transfers.
class CTransferBuffer {
public:
    CTransferBuffer() = default;
    ~CTransferBuffer();
    CTransferBuffer(const CTransferBuffer&) = delete;
    CTransferBuffer& operator=(const CTransferBuffer&) = delete;
    // At least `size` bytes; what it held is lost when it grows. FALSE when
    // no memory could be mapped.
    bool Reserve(std::size_t size);
    char* data() const { return m_data; }
    std::size_t size() const { return m_nSize; }

private:
    char* m_data = nullptr;
    std::size_t m_nSize = 0;
};

} // namespace bv
