// Clients that flood the server with lines, against the running program: the
// lines a session causes count against that session's share of the log
// queues, whoever writes them, so what waits stays bounded and a quiet
// client's lines and events survive beside the flood.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../engine/EngineFixture.h"
#include "FileBytes.h"
#include "FloodClients.h"
#include "LiveAppFixture.h"
#include "LogNotices.h"
#include "guibase/MainWindowPoster.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "services/WriteLogManager.h"
#include "shell/MainFrameHub.h"

namespace bv {
namespace {

std::string Repeated(const std::string& line, int times) {
    std::string burst;
    for (int i = 0; i < times; ++i)
        burst += line;
    return burst;
}

std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = bytes.find("\r\n"); end != std::string::npos;
         start = end + 2, end = bytes.find("\r\n", start))
        lines.push_back(bytes.substr(start, end - start));
    return lines;
}

class LogFloodTest : public LiveAppTest {
protected:
    LogFloodTest() : LiveAppTest("brevaned-logflood") {}
    void SetUp() override {
        LiveAppTest::SetUp();
        if (HasFatalFailure())
            return;
        logs = home.Dir().file("logs");
        std::filesystem::create_directories(logs);
        {
            auto lock = LockSettingsForWrite();
            g_ServerConfig.Log.IsWrite = 1;
            g_ServerConfig.Log.PathName = logs;
            g_ServerConfig.Log.Flags = LOG_DOWNLOAD | LOG_UPLOAD | LOG_COMMAND | LOG_REPLY |
                                       LOG_SERVER | LOG_IP | LOG_SINGLE_FILE;
        }
        PublishSettings();
        writer = g_pWriteLogManager.load();
        ASSERT_NE(writer, nullptr);
    }
    void TearDown() override {
        if (writer)
            writer->SetLimits(CWriteLogManager::kDefaultQueueLimit,
                              CWriteLogManager::kDefaultHeldLimit);
        MainWindowPoster().SetWaitingLimit(CMainWindowPoster::kDefaultWaitingLimit);
        LiveAppTest::TearDown();
    }
    // Everything logged so far, written.
    std::string LogFile() {
        ProcessPostedEvents();
        writer->FlushLogs();
        return ReadBytes(logs + "/BVFTPDLOG_FILE.TXT");
    }

    void FailedLoginsBesideFlood(int flooders);

    std::string logs;
    CWriteLogManager* writer = nullptr;
};

TEST_F(LogFloodTest, PipelinedAppendsOfAFolderKeepMemoryBoundedAndTheirErrorLinesCut) {
    // A folder path of about 3.8 KB: each APPE of it makes the server report
    // a failed open, naming the path, as a line of its own.
    std::string relative;
    for (int level = 0; level < 15; ++level)
        relative += "/" + std::string(250, static_cast<char>('a' + level));
    ASSERT_TRUE(std::filesystem::create_directories(files + relative));
    // Small bounds, so that a short attack meets them.
    writer->SetLimits(512 * 1024, CWriteLogManager::kDefaultHeldLimit, 256 * 1024);
    MainWindowPoster().SetWaitingLimit(256 * 1024, 128 * 1024);
    ProcessPostedEvents();
    const long idle = ResidentKB();

    std::atomic<bool> stop{false};
    std::vector<std::thread> attackers;
    const std::string prologue = "USER ann\r\nPASS secret\r\n";
    for (int i = 0; i < 4; ++i)
        attackers.emplace_back(Flood, Port(), prologue, Repeated("APPE " + relative + "\r\n", 64),
                               std::cref(stop));
    // The window's thread does not take its events meanwhile, as when the
    // desktop is busy: only the bounds keep what waits for it in check.
    long peak = idle;
    QElapsedTimer attack;
    attack.start();
    while (attack.elapsed() < 8000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        peak = std::max(peak, ResidentKB());
    }
    stop = true;
    for (auto& attacker : attackers)
        attacker.join();
    const std::string bytes = LogFile();
    std::printf("resident memory: idle %ld KB, peak %ld KB during the attack\n", idle, peak);

    // The failed opens are the sessions' doing: past their shares they were
    // dropped and counted, not queued without end.
    EXPECT_GT(NoticeCount(bytes, ids::kLogLinesDropped), 0u);
    EXPECT_EQ(NoticeCount(bytes, ids::kLogServerLinesDropped), 0u);
    // The path in a server line is cut to 256 bytes.
    int errorLines = 0;
    for (const std::string& line : Lines(bytes)) {
        if (line.rfind("Error : " + files, 0) != 0)
            continue;
        ++errorLines;
        EXPECT_EQ(line.size(), std::string("Error : ").size() + kClientTextInServerLine);
    }
    EXPECT_GT(errorLines, 0);
    // Without the bounds the window's queue alone grew by gigabytes.
    EXPECT_LT(peak - idle, 512L * 1024);
}

// `flooders` clients flood NOOP before login while five others fail to log
// in: every failed login keeps its four lines in the file and its event.
void LogFloodTest::FailedLoginsBesideFlood(int flooders) {
    // Small bounds, so that the flood fills both queues.
    writer->SetLimits(256 * 1024, CWriteLogManager::kDefaultHeldLimit);
    MainWindowPoster().SetWaitingLimit(128 * 1024);
    MainWindowPoster().TakeDropped();
    std::map<std::string, unsigned> events; // by the typed account name
    QObject::connect(&frame->Hub(), &CMainFrameHub::SecurityEvent,
                     [&events](const CSecureEventNotify& notice) {
                         if (notice.SecureEventID == SEID_SERVER_NO_ACCOUNT)
                             events[notice.UserID] += notice.Repeats;
                     });

    std::atomic<bool> stop{false};
    std::vector<std::thread> flooderThreads;
    for (int i = 0; i < flooders; ++i)
        flooderThreads.emplace_back(Flood, Port(), std::string(), Repeated("NOOP\r\n", 512),
                                    std::cref(stop));
    // Five failed logins from their own clients meanwhile, each with the
    // replies read, while the window's thread takes no events.
    std::atomic<int> failed{0};
    std::thread guesser([&] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        for (int i = 1; i <= 5; ++i) {
            test::RawClient client(Port());
            if (client.ReadLine().value_or("").rfind("220 ", 0) != 0)
                continue;
            client.Send("USER ghost" + std::to_string(i) + "\r\n");
            client.ReadLine();
            client.Send("PASS guess\r\n");
            failed += client.ReadLine().value_or("").rfind("530 ", 0) == 0;
        }
    });
    guesser.join();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    stop = true;
    for (auto& flooder : flooderThreads)
        flooder.join();
    ASSERT_EQ(failed.load(), 5);
    const std::string bytes = LogFile();
    ProcessPostedEvents();

    // The flood met the bounds...
    const std::uint64_t unshown = NoticeCount(bytes, ids::kLogWindowCopiesDropped);
    std::printf("file: %llu session lines dropped; window: %llu copies dropped\n",
                NoticeCount(bytes, ids::kLogLinesDropped),
                static_cast<unsigned long long>(unshown));
    EXPECT_GT(unshown, 0u);
    // ...and every failed login kept its four lines in the file and its event.
    const std::vector<std::string> lines = Lines(bytes);
    for (int i = 1; i <= 5; ++i) {
        const std::string name = "ghost" + std::to_string(i);
        SCOPED_TRACE(name);
        std::string session;
        for (const std::string& line : lines)
            if (line.ends_with(", USER " + name))
                session = line.substr(0, 10);
        std::string mentions;
        for (const std::string& line : lines)
            if (line.find(name) != std::string::npos)
                mentions += line + "\n";
        ASSERT_EQ(session.size(), 10u) << mentions;
        int kept = 0;
        for (const std::string& line : lines)
            if (line.rfind(session, 0) == 0 && (line.find(", USER ") != std::string::npos ||
                                                line.find(", 331 ") != std::string::npos ||
                                                line.find(", PASS ") != std::string::npos ||
                                                line.find(", 530 ") != std::string::npos))
                ++kept;
        EXPECT_GE(kept, 4);
        EXPECT_GE(events[name], 1u);
    }
}

TEST_F(LogFloodTest, FailedLoginsBesideAFloodKeepEveryLineAndEveryEvent) {
    FailedLoginsBesideFlood(8);
}

TEST_F(LogFloodTest, FailedLoginsBesideAFloodOfManySessionsEachUnderItsShare) {
    // More flooders than the queues have shares: each stays under its own,
    // together they fill the room.
    FailedLoginsBesideFlood(48);
}

} // namespace
} // namespace bv
