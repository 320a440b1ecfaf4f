#pragma once
// One run of the server's statistics for the tests: the library object and the
// feed thread, started as start-up does and ended as shutdown does, with the
// feed's log lines caught.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "StatsTestSupport.h"
#include "services/DBDraventManager.h"
#include "statsdb/MDBManager.h"

namespace statstest {

using namespace std::chrono_literals;

struct LogLine {
    std::uint32_t flags;
    std::uint32_t category;
    std::string text;
};

// Collects the feed's log lines; the feed thread adds, the test waits.
class LogCapture {
public:
    void Add(std::uint32_t flags, std::uint32_t category, const std::string& text) {
        {
            std::scoped_lock lock(m_lock);
            m_lines.push_back({flags, category, text});
        }
        m_added.notify_all();
    }
    // The lines once there are at least `count`, or what came within a minute.
    std::vector<LogLine> WaitFor(std::size_t count) {
        std::unique_lock lock(m_lock);
        m_added.wait_for(lock, 60s, [&] { return m_lines.size() >= count; });
        return m_lines;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_added;
    std::vector<LogLine> m_lines;
};

// The feed, counting the cycles its thread has run, so that a test that
// waits for the feed to find something unchanged knows it looked.
class CountedFeed : public bv::CDBDraventManager {
public:
    ~CountedFeed() override { Stop(); }
    std::size_t Cycles() const { return m_cycles.load(); }

protected:
    void RunCycle() override {
        bv::CDBDraventManager::RunCycle();
        ++m_cycles;
    }

private:
    std::atomic<std::size_t> m_cycles{0};
};

// One run of the server's statistics: the library object and the feed thread,
// started as start-up does and ended as shutdown does.
class FeedRun {
public:
    FeedRun(const std::string& dsn, bool statistics = true) {
        m_settings.strDataSource = dsn;
        m_settings.bStatistics = statistics;
        m_feed.SetSettingsSource([this] {
            std::scoped_lock lock(m_settingsLock);
            return m_settings;
        });
        m_feed.SetLogSink([this](std::uint32_t flags, std::uint32_t category,
                                 const std::string& text) { log.Add(flags, category, text); });
        m_feed.SetMDBManager(&m_library);
    }
    ~FeedRun() { m_feed.Stop(); }

    bool Start() { return m_feed.StartFeed(); }
    void Add(std::unique_ptr<bv::CDBItem> item) { m_feed.AddItem(std::move(item)); }
    void SetSettings(const std::string& dsn, bool statistics) {
        std::scoped_lock lock(m_settingsLock);
        m_settings = {dsn, statistics};
    }
    bv::CDBDraventManager& Feed() { return m_feed; }
    // Waits up to `deadline` for `count` more cycles of the feed's own
    // thread; TRUE when they ran.
    bool WaitForCycles(std::size_t count, std::chrono::milliseconds deadline) {
        const std::size_t target = m_feed.Cycles() + count;
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (m_feed.Cycles() < target && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        return m_feed.Cycles() >= target;
    }

    // The server's exit: the run's two closing records, the GUI thread's
    // flush, then the stop.
    void Shutdown(std::uint32_t start, std::uint32_t end, std::uint64_t connections,
                  std::uint64_t uploads, std::uint64_t downloads) {
        m_feed.AddItem(
            MakeServiceItem(bv::DBI_FTPSERVICE, start, end, connections, uploads, downloads));
        m_feed.AddItem(
            MakeServiceItem(bv::DBI_DBINFORMATION, 0, 0, connections, uploads, downloads));
        m_feed.FlushItems();
        m_feed.Stop();
    }

    LogCapture log;

private:
    bv::CMDBManager m_library;
    std::mutex m_settingsLock;
    bv::CStatsSettings m_settings;
    CountedFeed m_feed;
};

inline std::string Quoted(const char* name) {
    return std::string("\"") + name + "\"";
}

inline std::vector<Row> TableRows(const std::string& dsn, const char* table) {
    return Query(dsn, "SELECT * FROM " + Quoted(table) + " ORDER BY " + Quoted("Idx"));
}

} // namespace statstest
