// Clients that never log in and send NOOP flat out, against the running
// program with its main window: what waits for the window stays bounded, and
// a normal client still logs in meanwhile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../engine/EngineFixture.h"
#include "FloodClients.h"
#include "LiveAppFixture.h"
#include "guibase/MainWindowPoster.h"
#include "shell/CommandIds.h"

namespace bv {
namespace {

class PreLoginFloodTest : public LiveAppTest {
protected:
    PreLoginFloodTest() : LiveAppTest("brevaned-flood") {}
};

TEST_F(PreLoginFloodTest, FourFloodingClientsKeepMemoryBoundedWhileAnotherLogsIn) {
    // The server's log window shows every line, so the window's thread has
    // the most to do.
    ASSERT_TRUE(frame->Commands().Dispatch(cmd::kServerLog));
    ProcessPostedEvents();
    const long idle = ResidentKB();
    std::atomic<bool> stop{false};
    std::vector<std::thread> flooders;
    std::string burst;
    for (int i = 0; i < 512; ++i)
        burst += "NOOP\r\n";
    for (int i = 0; i < 4; ++i)
        flooders.emplace_back(Flood, Port(), std::string(), burst, std::cref(stop));

    // The normal client runs on a thread of its own halfway through, while
    // the window's thread goes on with its events.
    std::atomic<int> loggedIn{-1};
    std::thread normal([&] {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        test::RawClient client(Port());
        const bool greeted = client.ReadLine().value_or("").rfind("220 ", 0) == 0;
        const bool named =
            client.Send("USER ann\r\n") && client.ReadLine().value_or("") == "331 Need password.";
        const bool in = client.Send("PASS secret\r\n") &&
                        client.ReadLine().value_or("") == "230 User logged in, proceed.";
        loggedIn = greeted && named && in ? 1 : 0;
    });
    long peak = idle;
    QElapsedTimer flood;
    flood.start();
    while (flood.elapsed() < 10000 || loggedIn.load() < 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        peak = std::max(peak, ResidentKB());
    }
    stop = true;
    for (auto& flooder : flooders)
        flooder.join();
    normal.join();
    std::printf("resident memory: idle %ld KB, peak %ld KB during the flood\n", idle, peak);

    EXPECT_EQ(loggedIn.load(), 1);
    // The sanitizers' build keeps up to 256 MB of freed memory aside; without
    // the bound the flood took gigabytes.
    EXPECT_LT(peak - idle, 768L * 1024);
}

} // namespace
} // namespace bv
