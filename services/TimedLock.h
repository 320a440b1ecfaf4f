#pragma once
// A lock that a taker may give up on after a while, built on a plain mutex and
// a condition variable. std::timed_mutex::try_lock_for waits in
// pthread_mutex_clocklock, which ThreadSanitizer (as shipped with GCC 12) does
// not follow, so every timed take looked to it like an unlock of a mutex never
// locked; this one waits only in calls it knows.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace bv {

class CTimedLock {
public:
    CTimedLock() = default;
    CTimedLock(const CTimedLock&) = delete;
    CTimedLock& operator=(const CTimedLock&) = delete;

    void lock() {
        std::unique_lock guard(m_state);
        m_free.wait(guard, [this] { return !m_held; });
        m_held = true;
    }
    bool try_lock() {
        std::scoped_lock guard(m_state);
        if (m_held)
            return false;
        m_held = true;
        return true;
    }
    template <typename Rep, typename Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& wait) {
        std::unique_lock guard(m_state);
        if (!m_free.wait_for(guard, wait, [this] { return !m_held; }))
            return false;
        m_held = true;
        return true;
    }
    void unlock() {
        {
            std::scoped_lock guard(m_state);
            m_held = false;
        }
        m_free.notify_one();
    }

private:
    std::mutex m_state; // guards m_held only; never held while the lock is
    std::condition_variable m_free;
    bool m_held = false;
};

} // namespace bv
