#include <gtest/gtest.h>

#include <atomic>

#include "services/ServiceThread.h"

using namespace std::chrono_literals;

namespace {

class CountingService : public bv::CServiceThread {
public:
    CountingService() : CServiceThread(10ms) {}
    ~CountingService() override { Stop(); }
    std::atomic<int> cycles{0};
    std::atomic<bool> stopped{false};
    std::atomic<bool> waitCutShort{false};
    bool blockInCycle = false;

protected:
    void RunCycle() override {
        ++cycles;
        if (blockInCycle)
            waitCutShort = WaitForStop(std::chrono::hours(1));
    }
    void OnStopping() override { stopped = true; }
};

} // namespace

TEST(ServiceThread, RunsCyclesAndStopsWithLastWords) {
    CountingService service;
    ASSERT_TRUE(service.Start());
    EXPECT_FALSE(service.Start());
    while (service.cycles < 3)
        std::this_thread::sleep_for(1ms);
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
    while (service.cycles < 1)
        std::this_thread::sleep_for(1ms);
    service.Stop(); // would hang for an hour if the wait were not cut short
    EXPECT_TRUE(service.waitCutShort);
}
