/*
 * Runs a derived class's RunCycle on its own lowered-priority thread once per period, until Stop.
 * Start, Stop, SetPeriod and Wake are called from other threads and share m_lock and m_wakeUp with
 * Loop, which waits on them between cycles. OnStopping runs once on the thread after the loop
 * ends.
 */
#include "services/ServiceThread.h"

#include <system_error>

#include "platform/ThreadPriority.h"

namespace bv {

CServiceThread::~CServiceThread() {
    Stop();
}

bool CServiceThread::Start() {
    if (m_thread.joinable())
        return false;
    // Cleared before the thread exists, so a restart after Stop does not end at once.
    m_stop.store(false, std::memory_order_release);
    try {
        m_thread = std::thread([this] {
            LowerThreadPriority();
            Loop();
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CServiceThread::Stop() {
    if (!m_thread.joinable())
        return;
    {
        std::scoped_lock lock(m_lock);
        m_stop.store(true, std::memory_order_release);
    }
    m_wakeUp.notify_all();
    // Stop called from the service thread itself cannot join that thread, so the thread is
    // detached instead.
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

void CServiceThread::SetPeriod(std::chrono::milliseconds period) {
    {
        std::scoped_lock lock(m_lock);
        m_period = period;
    }
    m_wakeUp.notify_all();
}

void CServiceThread::Wake() {
    {
        std::scoped_lock lock(m_lock);
        m_wake = true;
    }
    m_wakeUp.notify_all();
}

bool CServiceThread::WaitForStop(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_lock);
    return m_wakeUp.wait_for(lock, timeout, [this] { return StopRequested(); });
}

void CServiceThread::Loop() {
    for (;;) {
        {
            std::unique_lock lock(m_lock);
            m_wakeUp.wait_for(lock, m_period, [this] { return StopRequested() || m_wake; });
            m_wake = false;
        }
        if (StopRequested())
            break;
        RunCycle();
    }
    OnStopping();
}

} // namespace bv
