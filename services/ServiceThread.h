#pragma once
// The shape every background service shares (log writer, mail report,
// statistics feed): a thread that works once per period until it is stopped.
// A stop wakes it at once, and any wait inside a cycle can be cut short by it,
// so a slow peer never holds up the program's exit.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace bv {

class CServiceThread {
public:
    explicit CServiceThread(std::chrono::milliseconds period) : m_period(period) {}
    virtual ~CServiceThread();
    CServiceThread(const CServiceThread&) = delete;
    CServiceThread& operator=(const CServiceThread&) = delete;

    // Starts the thread; FALSE when it runs already or cannot be started.
    bool Start();
    // Asks the thread to stop, wakes it and waits until it has ended. A derived
    // class calls Stop() in its own destructor, before its members go.
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }

    void SetPeriod(std::chrono::milliseconds period);
    // Runs the next cycle now instead of at the end of the period.
    void Wake();

protected:
    // One cycle of work, on the service thread.
    virtual void RunCycle() = 0;
    // Last words on the service thread after a stop, e.g. a final flush.
    virtual void OnStopping() {}

    bool StopRequested() const { return m_stop.load(std::memory_order_acquire); }
    // Sleeps up to `timeout`; TRUE when woken by a stop (the caller gives up).
    bool WaitForStop(std::chrono::milliseconds timeout);

private:
    void Loop();

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    // Guards m_period and m_wake; the condition wakes the loop early.
    std::mutex m_lock;
    std::condition_variable m_wakeUp;
    std::chrono::milliseconds m_period;
    bool m_wake = false;
};

} // namespace bv
