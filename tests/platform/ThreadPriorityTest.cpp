// The background nice value of the threads the design starts at the lowest
// priority.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

#include "ThreadNice.h"
#include "platform/ThreadPriority.h"

namespace bv::test {
namespace {

// A thread already lowered asks for the background value from the process's
// own, not from its own: lowered again, or starting another background
// thread, it stays two steps below the process and never sinks further.
TEST(ThreadPriorityTest, BackgroundNiceFromALoweredThreadReadsTheProcess) {
    const int expected = BackgroundNiceOfThisProcess();
    if (expected >= 19)
        GTEST_SKIP() << "the process already runs at the lowest priority";
    int fromLowered = -100;
    int afterTwice = -100;
    std::thread([&] {
        LowerThreadPriority();
        fromLowered = BackgroundNice();
        LowerThreadPriority();
        afterTwice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    }).join();
    EXPECT_EQ(fromLowered, expected);
    EXPECT_EQ(afterTwice, expected);
}

} // namespace
} // namespace bv::test
