#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "services/ServiceThread.h"

using namespace std::chrono_literals;

namespace {

// Long enough for any build; the tests end as soon as what they wait for happens.
constexpr auto kWait = 30s;

class CountingService : public bv::CServiceThread {
public:
    CountingService() : CServiceThread(10ms) {}
    ~CountingService() override { Stop(); }
    std::atomic<bool> stopped{false};
    std::atomic<bool> waitCutShort{false};
    bool blockInCycle = false;

    // Waits until the service has run `count` cycles; FALSE when it has not
    // within the wait.
    bool WaitCycles(int count) {
        std::unique_lock lock(m_lock);
        return m_cycled.wait_for(lock, kWait, [this, count] { return m_nCycles >= count; });
    }

protected:
    void RunCycle() override {
        {
            std::lock_guard lock(m_lock);
            ++m_nCycles;
        }
        m_cycled.notify_all();
        if (blockInCycle)
            waitCutShort = WaitForStop(std::chrono::hours(1));
    }
    void OnStopping() override { stopped = true; }

private:
    // Guards the count of cycles run.
    std::mutex m_lock;
    std::condition_variable m_cycled;
    int m_nCycles = 0;
};

} // namespace

TEST(ServiceThread, RunsCyclesAndStopsWithLastWords) {
    CountingService service;
    ASSERT_TRUE(service.Start());
    EXPECT_FALSE(service.Start());
    ASSERT_TRUE(service.WaitCycles(3));
    service.Stop();
    EXPECT_TRUE(service.stopped);
    EXPECT_FALSE(service.IsRunning());
}

TEST(ServiceThread, StopCutsAWaitInsideACycleShort) {
    CountingService service;
    service.blockInCycle = true;
    service.SetPeriod(std::chrono::hours(1));
    ASSERT_TRUE(service.Start());
    service.Wake();
    ASSERT_TRUE(service.WaitCycles(1));
    service.Stop(); // would hang for an hour if the wait were not cut short
    EXPECT_TRUE(service.waitCutShort);
}
