#pragma once
// The statistics feed: sessions hand it statistics records, and every 10
// seconds it writes them through the statistics library. It also checks and
// opens the configured data source when it starts and when the settings
// change. Producers only append to a queue; the database is written outside
// the queue's lock, so a slow database never holds up a session.
//
// Nothing is lost to a database that is late or down for a while: records
// wait in the queue until the data source opens (it is checked again every
// cycle until it does), and a record that could not be written stays queued
// and is tried again next cycle. The queue is bounded; past the bound new
// records are dropped, counted and logged. A record the database keeps
// refusing while it takes others is dropped after a few tries, with the
// driver's reason in the log.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/ServiceThread.h"
#include "statsdb/DBItem.h"
#include "statsdb/MDBManager.h"

namespace bv {

// Routing of the feed's log lines: the server log, text as given; with the
// error bit for failures.
inline constexpr std::uint32_t kStatsLogFlags = 0x11;
inline constexpr std::uint32_t kStatsLogErrorFlags = 0x31;
// The server category of log lines.
inline constexpr std::uint32_t kStatsLogCategory = 0x40;

// The statistics settings the feed works by.
struct CStatsSettings {
    std::string strDataSource; // the configured data source name (ReportODBCID)
    bool bStatistics = false;  // the statistics option (SF_STATISTICS)
    bool IsOn() const { return bStatistics && !strDataSource.empty(); }
};

class CDBDraventManager : public CServiceThread {
public:
    using LogSink =
        std::function<void(std::uint32_t dwFlags, std::uint32_t dwCategory, const std::string&)>;
    using SettingsSource = std::function<CStatsSettings()>;

    static constexpr std::chrono::milliseconds kFlushPeriod{10000};
    // About 54 MB of records: a busy server's rows of several minutes.
    static constexpr std::size_t kDefaultQueueLimit = 50000;
    // Cycles a record may be refused by a database that takes other records.
    static constexpr int kMaxRefusals = 5;

    CDBDraventManager();
    ~CDBDraventManager() override;

    // Where the feed's log lines go (nothing until set). Set before StartFeed.
    void SetLogSink(LogSink sink) { m_logSink = std::move(sink); }
    // Where the feed reads its settings (the server settings until set).
    // Called from every producer thread, so it must be safe there.
    void SetSettingsSource(SettingsSource source) { m_settingsSource = std::move(source); }
    // The library object the feed writes through; set before StartFeed.
    void SetMDBManager(CMDBManager* pManager) { m_pMDBManager = pManager; }
    // How many records may wait; the closing records of a run always get in.
    void SetQueueLimit(std::size_t limit);

    // Starts the feed thread, which first checks and opens the data source.
    bool StartFeed();

    // Takes the record over: queued while statistics are on, else dropped.
    void AddItem(std::unique_ptr<CDBItem> pItem);
    // Writes and deletes every queued record; any thread.
    void FlushItems();
    // Writes what is queued and drops what could still be left.
    void FreeItems();
    // Checks the data source and hands it to the library; TRUE when it passed.
    bool OpenReportDB(const std::string& strDataSource);
    // Closes the current data source and opens the configured one; the open flag.
    int ReopenReportDB();
    // Asks the feed thread to reopen the data source (settings changed).
    void RequestReopen();

    int IsOpen() const { return m_bOpen.load(); }
    std::size_t QueuedCount();

protected:
    void RunCycle() override;
    void OnStopping() override;

private:
    struct CQueued {
        std::unique_ptr<CDBItem> pItem;
        int nRefused = 0; // cycles the connected database refused it
    };

    void Initialise();
    // Opens the configured data source and logs the outcome; the open flag.
    int OpenConfigured(const CStatsSettings& settings);
    // Checks the data source again while it is not open, logging only a success.
    void RetryOpen();
    bool CheckAndSetDB(const std::string& strDataSource, bool bQuiet);
    void FlushLocked();
    // Puts records that could not be written back before any newer ones.
    void Requeue(std::vector<CQueued> items);
    CStatsSettings ReadSettings() const;
    void Log(std::uint32_t dwFlags, unsigned id, const std::string& strDataSource = {});
    void LogFormat(std::uint32_t dwFlags, unsigned id, ...);

    // 1 while the configured data source passed its checks and the library has it.
    std::atomic<int> m_bOpen{0};
    std::atomic<bool> m_bInitialisePending{false};
    std::atomic<bool> m_bReopenPending{false};

    // Guards the queue and its counters; held just long enough to append or
    // to swap the queue out.
    std::mutex m_queueLock;
    std::vector<CQueued> m_queue;
    std::size_t m_nQueueLimit = kDefaultQueueLimit;
    std::size_t m_nInFlight = 0;  // records a flush holds outside the queue
    std::uint64_t m_nDropped = 0; // dropped since the queue filled up
    bool m_bQueueFull = false;

    // Feed state of the writing side, under m_writeLock.
    bool m_bWriteFailing = false;

    // Serialises every use of the library object, whose one connection must
    // serve one thread at a time (the feed thread, or the GUI thread at exit).
    std::mutex m_writeLock;
    CMDBManager* m_pMDBManager = nullptr;

    LogSink m_logSink;
    SettingsSource m_settingsSource;
};

// The one statistics feed; nullptr while none runs (producers then make no records).
// Atomic, since producers on other threads read it while the GUI thread sets it.
extern std::atomic<CDBDraventManager*> g_pDBDraventManager;
// The server's one statistics library object.
extern CMDBManager g_MDBManager;

} // namespace bv
