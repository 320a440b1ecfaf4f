#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

namespace bv {

namespace {

// Steps above the process's nice value; the top of the scale is 19.
constexpr int kBackgroundSteps = 2;
constexpr int kLowestNice = 19;

// One thread that waits for work, started by a thread at the process's own
// nice value and so at that value too.
class CProcessPriorityRunner {
public:
    ~CProcessPriorityRunner() {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void Start() {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_thread.joinable() || m_stop)
            return;
        try {
            m_thread = std::thread([this] { Loop(); });
        } catch (const std::system_error&) {
            // Without it work runs on its caller's thread.
        }
    }

    bool Run(const std::function<void()>& work) {
        std::packaged_task<void()> task(work);
        std::future<void> done = task.get_future();
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (!m_thread.joinable() || m_stop)
                return false;
            m_tasks.push_back(&task);
        }
        m_wake.notify_one();
        done.get();
        return true;
    }

private:
    void Loop() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
            if (m_tasks.empty())
                return;
            std::packaged_task<void()>* task = m_tasks.front();
            m_tasks.pop_front();
            lock.unlock();
            (*task)();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::packaged_task<void()>*> m_tasks;
    bool m_stop = false;
    std::thread m_thread;
};

CProcessPriorityRunner& Runner() {
    static CProcessPriorityRunner runner;
    return runner;
}

} // namespace

int BackgroundNice() {
    // The process's own value is its main thread's, whose id is the
    // process's; PRIO_PROCESS with 0 would name the calling thread.
    errno = 0;
    int own = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    if (errno != 0)
        own = 0;
    return std::min(own + kBackgroundSteps, kLowestNice);
}

void LowerThreadPriority() {
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), BackgroundNice());
}

void StartProcessPriorityRunner() {
    Runner().Start();
}

void RunAtProcessPriority(const std::function<void()>& work) {
    if (!Runner().Run(work))
        work();
}

} // namespace bv
