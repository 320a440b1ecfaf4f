// The log writer under pressure: a disk that fills up, a flood of session
// lines, and the server's own texts with their line breaks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <thread>
#include <vector>

#include "FileBytes.h"
#include "LogNotices.h"
#include "TempDir.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "services/QueueShares.h"
#include "services/WriteLogManager.h"

using namespace bv;
namespace fs = std::filesystem;

namespace {

constexpr DWORD kEveryCategory = LOG_DOWNLOAD | LOG_UPLOAD | LOG_COMMAND | LOG_REPLY | LOG_SERVER;
constexpr DWORD kRaw = LIF_SERVER | LIF_RAWTEXT;

struct Report {
    int kind;
    int error;
    std::string detail;
};

// A writer of one single server file in `folder`, run by hand (no thread).
class LimitsFixture : public ::testing::Test {
protected:
    void WriteInto(const std::string& folder) {
        CLogSettingsSource source;
        source.ServerLog = [folder] {
            CLogConfig log;
            log.IsWrite = 1;
            log.PathName = folder;
            log.Flags = kEveryCategory | LOG_SINGLE_FILE;
            return log;
        };
        writer.SetSettingsSource(std::move(source));
        writer.SetOSCallErrorReporter([this](int kind, int error, const std::string& detail) {
            reports.push_back({kind, error, detail});
        });
    }
    // A session's raw line (object id 7) or the server's own (0).
    void Session(const std::string& text) {
        writer.AddLog(7, kRaw, LOG_SERVER, "", "", "", "", text);
    }
    void Own(const std::string& text) { writer.AddLog(0, kRaw, LOG_SERVER, "", "", "", "", text); }

    std::vector<Report> reports;
    CWriteLogManager writer;
};

// A file system that is full: a small tmpfs mounted for the test when the test
// may mount one, else a log file that leads to /dev/full (whose writes fail
// with ENOSPC just the same). MakeRoom() ends it.
class FullDisk {
public:
    explicit FullDisk(const std::string& top) : m_folder(top + "/disk") {
        fs::create_directories(m_folder);
        if (::mount("tmpfs", m_folder.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0) {
            m_mounted = true;
            // Fill it to the last byte.
            int fd = ::open((m_folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            std::string block(4096, 'x');
            while (::write(fd, block.data(), block.size()) > 0) {
            }
            while (::write(fd, block.data(), 1) > 0) {
            }
            ::close(fd);
        } else {
            fs::create_symlink("/dev/full", m_folder + "/BVFTPDLOG_FILE.TXT");
        }
    }
    ~FullDisk() {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    void MakeRoom() {
        ::unlink((m_folder + (m_mounted ? "/filler" : "/BVFTPDLOG_FILE.TXT")).c_str());
    }
    const std::string& Folder() const { return m_folder; }
    std::string LogFile() const { return m_folder + "/BVFTPDLOG_FILE.TXT"; }
    bool Mounted() const { return m_mounted; }

private:
    std::string m_folder;
    bool m_mounted = false;
};

} // namespace

TEST_F(LimitsFixture, AFullDiskIsReportedOnceAndItsLinesAreWrittenWhenThereIsRoom) {
    TempDir dir;
    FullDisk disk(dir.path());
    WriteInto(disk.Folder());
    if (!disk.Mounted())
        std::cerr << "no tmpfs could be mounted; /dev/full stands in for the full disk\n";

    Own("first");
    Session("second");
    writer.FlushLogs();
    Own("third");
    writer.FlushLogs();
    writer.FlushLogs();
    // One report for the whole spell, naming the file and the full disk.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].kind, ECODE_CFILE_EXCEPTION);
    EXPECT_EQ(reports[0].error, ENOSPC);
    EXPECT_EQ(reports[0].detail, disk.LogFile());
    EXPECT_GT(writer.GetHeldBytes(), 0u);

    disk.MakeRoom();
    writer.FlushLogs();
    EXPECT_EQ(writer.GetHeldBytes(), 0u);
    const std::string bytes = ReadBytes(disk.LogFile());
    EXPECT_NE(bytes.find("'Brevane Server' Log  -- "), std::string::npos) << bytes;
    EXPECT_TRUE(bytes.ends_with("\r\nfirst\r\nsecond\r\nthird\r\n")) << bytes;

    // A new spell is reported again.
    FullDisk again(dir.path() + "/second");
    WriteInto(again.Folder());
    Own("fourth");
    writer.FlushLogs();
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(LimitsFixture, WhatAFullDiskHoldsIsBoundedAndTheServersLinesStay) {
    TempDir dir;
    FullDisk disk(dir.path());
    WriteInto(disk.Folder());
    writer.SetLimits(CWriteLogManager::kDefaultQueueLimit, 4096);

    constexpr int kSessionLines = 500;
    for (int i = 0; i < kSessionLines; ++i) {
        Session("session line " + std::to_string(i));
        if (i % 100 == 0)
            Own("server line " + std::to_string(i));
        if (i % 50 == 0)
            writer.FlushLogs();
    }
    writer.FlushLogs();
    EXPECT_LE(writer.GetHeldBytes(), 4096u + 5 * 64);
    EXPECT_EQ(reports.size(), 1u);

    disk.MakeRoom();
    writer.FlushLogs(); // the held lines, and the notice of what was dropped
    writer.FlushLogs(); // the notice itself
    const std::string bytes = ReadBytes(disk.LogFile());
    for (int i = 0; i < kSessionLines; i += 100)
        EXPECT_NE(bytes.find("\r\nserver line " + std::to_string(i) + "\r\n"), std::string::npos)
            << i;
    int written = 0;
    for (int i = 0; i < kSessionLines; ++i)
        written +=
            bytes.find("\r\nsession line " + std::to_string(i) + "\r\n") != std::string::npos;
    EXPECT_LT(written, kSessionLines);
    EXPECT_EQ(NoticeCount(bytes, ids::kLogHeldLinesDropped),
              static_cast<unsigned long long>(kSessionLines - written));
    // The newest lines are the ones kept.
    EXPECT_NE(bytes.find("\r\nsession line 499\r\n"), std::string::npos);
}

TEST_F(LimitsFixture, AFloodOfSessionLinesIsBoundedCountedAndNeverCostsAServerLine) {
    TempDir dir;
    WriteInto(dir.path());
    writer.SetLimits(64 * 1024, CWriteLogManager::kDefaultHeldLimit);
    writer.SetPeriod(std::chrono::milliseconds(200));
    ASSERT_TRUE(writer.Start());

    // Ten clients sending as fast as they can, the server logging meanwhile.
    constexpr int kClients = 10;
    constexpr int kLinesEach = 3000;
    std::atomic<bool> flooding{true};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([this, c] {
            for (int i = 0; i < kLinesEach; ++i)
                writer.AddLog(static_cast<DWORD>(c + 1), LIF_SERVER, LOG_COMMAND, "user", "",
                              "127.0.0.1", "", "NOOP " + std::to_string(i));
        });
    int ownLines = 0;
    std::thread server([&] {
        while (flooding.load())
            Own("server line " + std::to_string(ownLines++));
    });
    for (auto& client : clients)
        client.join();
    flooding = false;
    server.join();
    writer.Stop();

    const std::string bytes = ReadBytes(dir.file("BVFTPDLOG_FILE.TXT"));
    for (int i = 0; i < ownLines; ++i)
        ASSERT_NE(bytes.find("\r\nserver line " + std::to_string(i) + "\r\n"), std::string::npos)
            << i;
    unsigned long long written = 0;
    for (std::size_t at = bytes.find(", NOOP "); at != std::string::npos;
         at = bytes.find(", NOOP ", at + 1))
        ++written;
    const unsigned long long dropped = NoticeCount(bytes, ids::kLogLinesDropped);
    // However the threads met, every line is either in the file or counted.
    EXPECT_EQ(written + dropped, static_cast<unsigned long long>(kClients) * kLinesEach);
}

TEST_F(LimitsFixture, AFullQueueDropsSessionLinesOnlyAndSaysHowMany) {
    TempDir dir;
    WriteInto(dir.path());
    std::vector<std::string> shown;
    writer.SetMainWindowPost(
        [&shown](std::shared_ptr<const CLogItem> item) { shown.push_back(item->m_strText); });
    writer.SetLimits(16 * 1024, CWriteLogManager::kDefaultHeldLimit);
    constexpr int kLines = 1000;
    for (int i = 0; i < kLines; ++i) {
        Session("session line " + std::to_string(i));
        Own("server line " + std::to_string(i));
    }
    // The windows get every line, also those the files cannot take.
    ASSERT_EQ(shown.size(), 2u * kLines);
    EXPECT_EQ(shown[2 * kLines - 2], "session line " + std::to_string(kLines - 1));
    writer.FlushLogs();
    const std::string bytes = ReadBytes(dir.file("BVFTPDLOG_FILE.TXT"));
    int written = 0;
    for (int i = 0; i < kLines; ++i) {
        EXPECT_NE(bytes.find("\r\nserver line " + std::to_string(i) + "\r\n"), std::string::npos)
            << i;
        written +=
            bytes.find("\r\nsession line " + std::to_string(i) + "\r\n") != std::string::npos;
    }
    // The first session lines fit; the rest were dropped and counted.
    EXPECT_GT(written, 0);
    EXPECT_LT(written, kLines);
    EXPECT_NE(bytes.find("\r\nsession line 0\r\n"), std::string::npos);
    EXPECT_EQ(NoticeCount(bytes, ids::kLogLinesDropped),
              static_cast<unsigned long long>(kLines - written));
    // The count starts again after it was logged.
    writer.FlushLogs();
    EXPECT_EQ(NoticeCount(ReadBytes(dir.file("BVFTPDLOG_FILE.TXT")), ids::kLogLinesDropped),
              static_cast<unsigned long long>(kLines - written));
}

TEST_F(LimitsFixture, EachSessionHasAShareAndTheServersLinesABoundOfTheirOwn) {
    TempDir dir;
    WriteInto(dir.path());
    writer.SetLimits(64 * 1024, CWriteLogManager::kDefaultHeldLimit, 16 * 1024);
    constexpr int kFlood = 2000;
    for (int i = 0; i < kFlood; ++i) {
        // One session floods with lines of its own, another makes the server
        // write lines on its behalf (failed calls on its paths)...
        writer.AddLog(1, kRaw, LOG_SERVER, "", "", "", "", "flood " + std::to_string(i));
        const CLineCauseScope cause(2);
        writer.AddLog(0, kRaw | LIF_ERROR, LOG_SERVER, "", "", "", "",
                      "caused " + std::to_string(i));
    }
    // ...a quiet session logs in beside them, and the server meanwhile.
    for (int i = 0; i < 4; ++i)
        writer.AddLog(3, kRaw, LOG_SERVER, "", "", "", "", "quiet " + std::to_string(i));
    for (int i = 0; i < 400; ++i)
        Own("server " + std::to_string(i));
    writer.FlushLogs();

    const std::string bytes = ReadBytes(dir.file("BVFTPDLOG_FILE.TXT"));
    const auto written = [&bytes](const std::string& prefix) {
        int count = 0;
        for (std::size_t at = bytes.find("\n" + prefix); at != std::string::npos;
             at = bytes.find("\n" + prefix, at + 1))
            ++count;
        return count;
    };
    const int flood = written("flood "), caused = written("Error : caused "),
              own = written("server ");
    // Neither flooding session took more than its share, an eighth of the
    // room (a record costs at least its own size)...
    const std::size_t shareLines = 64 * 1024 / CQueueShares::kShares / sizeof(CLogItem);
    EXPECT_GT(flood, 0);
    EXPECT_LE(static_cast<std::size_t>(flood), shareLines);
    EXPECT_GT(caused, 0);
    EXPECT_LE(static_cast<std::size_t>(caused), shareLines);
    EXPECT_EQ(NoticeCount(bytes, ids::kLogLinesDropped),
              static_cast<unsigned long long>(2 * kFlood - flood - caused));
    // ...the quiet one lost nothing...
    EXPECT_EQ(written("quiet "), 4);
    // ...and the server's own lines met a bound of their own, counted apart.
    EXPECT_GT(own, 0);
    EXPECT_LT(own, 400);
    EXPECT_EQ(NoticeCount(bytes, ids::kLogServerLinesDropped),
              static_cast<unsigned long long>(400 - own));
}

TEST_F(LimitsFixture, CopiesTheWindowsCouldNotTakeAreLoggedOnceACycle) {
    TempDir dir;
    WriteInto(dir.path());
    std::uint64_t unshown = 0;
    writer.SetWindowDropCounter([&unshown] { return std::exchange(unshown, 0); });
    std::vector<std::string> shown;
    writer.SetMainWindowPost(
        [&shown](std::shared_ptr<const CLogItem> item) { shown.push_back(item->m_strText); });
    writer.FlushLogs();
    unshown = 1234;
    writer.FlushLogs();
    writer.FlushLogs();
    const std::string bytes = ReadBytes(dir.file("BVFTPDLOG_FILE.TXT"));
    EXPECT_EQ(NoticeCount(bytes, ids::kLogWindowCopiesDropped), 1234u);
    const std::string notice = "Log: 1234 notices of sessions were not shown in the windows";
    EXPECT_EQ(bytes.find(notice), bytes.rfind(notice)); // one line
    // The windows are told as well.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind(notice, 0), 0u);
}

TEST_F(LimitsFixture, TheServersOwnTextsKeepTheirLineBreaksAndClientTextStaysEscaped) {
    TempDir dir;
    WriteInto(dir.path());
    writer.AddLog(0, kRaw | LIF_OWNTEXT, LOG_SERVER, "", "", "", "",
                  "\r\nStarted Server  Winsocket=2.2");
    writer.AddLog(3, LIF_SERVER | LIF_USER | kRaw | LIF_OWNTEXT, LOG_SERVER, "", "", "", "",
                  "\r\nNew user's  connected time 2026-12-14(21:00:00)[IP:127.0.0.1]");
    // A path a client named, reported raw: still escaped whole.
    writer.AddLog(0, kRaw | LIF_ERROR, LOG_SERVER, "", "", "", "", "/srv/a\r\n[00000000] forged");
    writer.AddLog(3, LIF_SERVER, LOG_COMMAND, "", "", "", "", "CWD a\r\nb");
    writer.FlushLogs();
    const std::string bytes = ReadBytes(dir.file("BVFTPDLOG_FILE.TXT"));
    EXPECT_NE(bytes.find("\r\n\r\nStarted Server  Winsocket=2.2\r\n"), std::string::npos) << bytes;
    EXPECT_NE(
        bytes.find("\r\n\r\nNew user's  connected time 2026-12-14(21:00:00)[IP:127.0.0.1]\r\n"),
        std::string::npos)
        << bytes;
    EXPECT_NE(bytes.find("Error : /srv/a\\x0D\\x0A[00000000] forged\r\n"), std::string::npos)
        << bytes;
    EXPECT_NE(bytes.find("CWD a\\x0D\\x0Ab\r\n"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("\\x0D\\x0AStarted"), std::string::npos) << bytes;
}

TEST_F(LimitsFixture, AFolderRetentionCannotReadIsReportedOnceWhileItLasts) {
    TempDir dir;
    const std::string missing = dir.file("no-such-folder");
    CLogSettingsSource source;
    source.ServerLog = [missing] {
        CLogConfig log;
        log.PathName = missing;
        log.Flags = LOG_DAILY_FILE | LOG_DELETE_AFTER_DAY;
        return log;
    };
    writer.SetSettingsSource(std::move(source));
    writer.SetOSCallErrorReporter([this](int kind, int error, const std::string& detail) {
        reports.push_back({kind, error, detail});
    });
    writer.DeleteOldLogs(true);
    writer.DeleteOldLogs(false);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].kind, ECODE_FOLDER_NOTFOUND);
    EXPECT_EQ(reports[0].error, ENOENT);
    EXPECT_EQ(reports[0].detail, missing);

    // Once it can be read again, a new failure is reported again.
    fs::create_directories(missing);
    writer.DeleteOldLogs(false);
    fs::remove(missing);
    writer.DeleteOldLogs(false);
    EXPECT_EQ(reports.size(), 2u);
}
