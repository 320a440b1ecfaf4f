/*
 * The statistics feed's queue and its writing cycle. Producers call AddItem, which only appends
 * under m_queueLock. The service thread's RunCycle does the rest in order: a pending initialise, a
 * pending reopen, a quiet retry of a data source that is not open, then a flush. FlushLocked swaps
 * the whole queue out and counts it as in flight. It writes the batch outside the queue lock and
 * returns unwritten records through Requeue, ahead of newer ones. The paths that touch the library
 * object (flush, open, retry, reopen) take m_writeLock first.
 */
#include "services/DBDraventManager.h"

#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"

#include <cstdarg>
#include <cstdio>

namespace bv {

std::atomic<CDBDraventManager*> g_pDBDraventManager{nullptr};
CMDBManager g_MDBManager;

CDBDraventManager::CDBDraventManager() : CServiceThread(kFlushPeriod) {}

CDBDraventManager::~CDBDraventManager() {
    Stop();
}

bool CDBDraventManager::StartFeed() {
    // The flag is set before the thread starts, so its first RunCycle opens the data source; Wake
    // asks for that cycle now instead of after a full period.
    m_bInitialisePending = true;
    if (!Start())
        return false;
    Wake();
    return true;
}

CStatsSettings CDBDraventManager::ReadSettings() const {
    // A source set through SetSettingsSource replaces the server settings entirely. Otherwise the
    // current snapshot is read on each call, so a settings change shows at the next AddItem or
    // flush.
    if (m_settingsSource)
        return m_settingsSource();
    auto snapshot = CurrentSettings();
    CStatsSettings settings;
    settings.strDataSource = snapshot->Server.ReportODBCID;
    settings.bStatistics = snapshot->Server.IsServerFlag(SF_STATISTICS) != 0;
    return settings;
}

// Only the first "%s" of the loaded string is replaced, and the name goes in verbatim, so a '%' in
// it is never read as a format; a string without "%s" logs without the name.
void CDBDraventManager::Log(std::uint32_t dwFlags, unsigned id, const std::string& strDataSource) {
    if (!m_logSink)
        return;
    std::string text = res::LoadString(id);
    if (std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, strDataSource);
    m_logSink(dwFlags, kStatsLogCategory, text);
}

// The length is measured on a copy of the arguments, since a va_list can be walked only once. The
// buffer gets one extra byte for vsnprintf's terminator, which is then trimmed. A zero or negative
// length logs an empty line.
void CDBDraventManager::LogFormat(std::uint32_t dwFlags, unsigned id, ...) {
    if (!m_logSink)
        return;
    const std::string format = res::LoadString(id);
    va_list args;
    va_start(args, id);
    va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format.c_str(), measure);
    va_end(measure);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format.c_str(), args);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(args);
    m_logSink(dwFlags, kStatsLogCategory, text);
}

// Lowering the limit below what is queued drops nothing already held; it only turns away new
// records that are not closing records.
void CDBDraventManager::SetQueueLimit(std::size_t limit) {
    std::scoped_lock lock(m_queueLock);
    m_nQueueLimit = limit;
}

void CDBDraventManager::AddItem(std::unique_ptr<CDBItem> pItem) {
    if (!pItem || !ReadSettings().IsOn())
        return;
    // The closing records of a run carry its totals: they always get in.
    const bool closing = pItem->nType == DBI_DBINFORMATION || pItem->nType == DBI_FTPSERVICE;
    bool justFilled = false;
    std::size_t limit = 0;
    {
        std::scoped_lock lock(m_queueLock);
        // In-flight records count as well, so a flush holding a batch does not let the queue take
        // a second full load. With a limit of 50000, 49990 queued plus 10 in flight drops the next
        // ordinary record.
        if (!closing && m_queue.size() + m_nInFlight >= m_nQueueLimit) {
            ++m_nDropped;
            // Only the first drop after the queue fills is logged; later drops are only counted
            // until Requeue finds room again. The log call itself runs after the lock is released.
            justFilled = !m_bQueueFull;
            m_bQueueFull = true;
            limit = m_nQueueLimit;
        } else {
            m_queue.push_back({std::move(pItem), 0});
        }
    }
    if (justFilled)
        LogFormat(kStatsLogErrorFlags, ids::kStatsQueueFull, static_cast<unsigned long>(limit));
}

std::size_t CDBDraventManager::QueuedCount() {
    std::scoped_lock lock(m_queueLock);
    return m_queue.size() + m_nInFlight;
}

// Each call ends the one flush that set m_nInFlight, hence the reset to 0. The items go to the
// front so older records stay ahead of any added meanwhile. With a limit of 3, a queue that was
// full and now holds 2 logs the drop count once and clears it.
void CDBDraventManager::Requeue(std::vector<CQueued> items) {
    std::uint64_t dropped = 0;
    {
        std::scoped_lock lock(m_queueLock);
        m_nInFlight = 0;
        m_queue.insert(m_queue.begin(), std::make_move_iterator(items.begin()),
                       std::make_move_iterator(items.end()));
        if (m_bQueueFull && m_queue.size() < m_nQueueLimit) {
            dropped = m_nDropped;
            m_nDropped = 0;
            m_bQueueFull = false;
        }
    }
    if (dropped > 0)
        LogFormat(kStatsLogErrorFlags, ids::kStatsQueueDropped,
                  static_cast<unsigned long long>(dropped));
}

void CDBDraventManager::FlushItems() {
    // Holding m_writeLock keeps this flush from overlapping a flush, open or close on another
    // thread.
    std::scoped_lock write(m_writeLock);
    FlushLocked();
}

void CDBDraventManager::FlushLocked() {
    std::vector<CQueued> batch;
    {
        std::scoped_lock lock(m_queueLock);
        // The swap empties the queue in one step, so producers can keep appending while this batch
        // is written.
        batch.swap(m_queue);
        m_nInFlight = batch.size();
    }
    const CStatsSettings settings = ReadSettings();
    // With statistics switched off the queued records go unwritten.
    if (!settings.IsOn()) {
        // The swapped-out batch is destroyed with this scope, and Requeue only clears the
        // in-flight count.
        Requeue({});
        return;
    }
    if (batch.empty() || !m_pMDBManager) {
        Requeue(std::move(batch));
        return;
    }
    // Records that wait for a data source that has not opened yet (late at
    // start, or a flush at exit) are worth one more check of it now.
    if (!m_bOpen) {
        // Quiet, because RetryOpen already repeats this check every cycle and would fill the log.
        if (!CheckAndSetDB(settings.strDataSource, true)) {
            Requeue(std::move(batch));
            return;
        }
        m_bOpen = 1;
    }

    std::vector<CQueued> keep;
    std::size_t next = 0;
    for (; next < batch.size(); ++next) {
        CQueued& queued = batch[next];
        if (m_pMDBManager->SaveData(queued.pItem.get())) {
            if (m_bWriteFailing) {
                m_bWriteFailing = false;
                Log(kStatsLogFlags, ids::kStatsWriteResumed, settings.strDataSource);
            }
            continue;
        }
        const std::string reason = CMDBManager::GetLastErrorText();
        if (m_pMDBManager->LastSaveCouldNotConnect()) {
            // The database is down or gone: this record and every later one
            // wait for the next cycle, in their order.
            if (!m_bWriteFailing) {
                m_bWriteFailing = true;
                LogFormat(kStatsLogErrorFlags, ids::kStatsWriteWaits,
                          static_cast<unsigned long>(batch.size() - next),
                          settings.strDataSource.c_str(), reason.c_str());
            }
            // The records after this one go unwritten this cycle; the loop below appends them
            // after the kept refusals, still in their order.
            break;
        }
        // Connected, yet this record was refused: it is tried again a few
        // times (the refusal may pass), never holding up the records after it.
        if (++queued.nRefused >= kMaxRefusals) {
            LogFormat(kStatsLogErrorFlags, ids::kStatsRecordRefused, queued.nRefused,
                      settings.strDataSource.c_str(), static_cast<int>(queued.pItem->nType),
                      reason.c_str());
            continue;
        }
        keep.push_back(std::move(queued));
    }
    for (; next < batch.size(); ++next)
        keep.push_back(std::move(batch[next]));
    Requeue(std::move(keep));
}

// QueuedCount includes a batch another thread is flushing, and FlushItems waits on m_writeLock for
// that flush to end. Whatever is still queued afterwards, such as records for a database that is
// down or not open, is counted as lost and cleared.
void CDBDraventManager::FreeItems() {
    if (QueuedCount() > 0)
        FlushItems();
    std::size_t lost = 0;
    {
        std::scoped_lock lock(m_queueLock);
        lost = m_queue.size();
        m_queue.clear();
    }
    if (lost > 0)
        LogFormat(kStatsLogErrorFlags, ids::kStatsLostAtExit, static_cast<unsigned long>(lost),
                  ReadSettings().strDataSource.c_str());
}

// An empty name fails without any log line. The data source must exist and pass the table check
// before the library gets it, and the call fails when no library object is set.
bool CDBDraventManager::CheckAndSetDB(const std::string& strDataSource, bool bQuiet) {
    if (strDataSource.empty())
        return false;
    if (!CMDBManager::IsDBExist(strDataSource)) {
        if (!bQuiet) {
            Log(kStatsLogFlags, ids::kStatsDbNotFound, strDataSource);
            LogFormat(kStatsLogErrorFlags, ids::kStatsDbError, strDataSource.c_str(),
                      CMDBManager::GetLastErrorText().c_str());
        }
        return false;
    }
    if (!CMDBManager::IsDBOk(strDataSource)) {
        if (!bQuiet) {
            Log(kStatsLogFlags, ids::kStatsDbTablesDiffer, strDataSource);
            LogFormat(kStatsLogErrorFlags, ids::kStatsDbError, strDataSource.c_str(),
                      CMDBManager::GetLastErrorText().c_str());
        }
        return false;
    }
    return m_pMDBManager && m_pMDBManager->SetDB(strDataSource, 0) != 0;
}

bool CDBDraventManager::OpenReportDB(const std::string& strDataSource) {
    std::scoped_lock write(m_writeLock);
    return CheckAndSetDB(strDataSource, false);
}

int CDBDraventManager::OpenConfigured(const CStatsSettings& settings) {
    if (OpenReportDB(settings.strDataSource)) {
        m_bOpen = 1;
        Log(kStatsLogFlags, ids::kStatsDbInitDone, settings.strDataSource);
    } else {
        m_bOpen = 0;
        Log(kStatsLogErrorFlags, ids::kStatsDbInitFailed, settings.strDataSource);
    }
    // Writing is reported as started only when the statistics option is on and the open succeeded.
    Log(kStatsLogFlags,
        settings.bStatistics && m_bOpen ? ids::kStatsWritingStarted : ids::kStatsWritingStopped);
    return m_bOpen;
}

void CDBDraventManager::Initialise() {
    CStatsSettings settings = ReadSettings();
    // With no data source named, nothing is opened and m_bOpen stays 0, so RetryOpen skips it as
    // well.
    if (settings.strDataSource.empty()) {
        Log(kStatsLogFlags, ids::kStatsWritingStopped);
        return;
    }
    OpenConfigured(settings);
}

void CDBDraventManager::RetryOpen() {
    CStatsSettings settings = ReadSettings();
    if (m_bOpen || settings.strDataSource.empty() || !m_pMDBManager)
        return;
    bool opened = false;
    {
        std::scoped_lock write(m_writeLock);
        opened = CheckAndSetDB(settings.strDataSource, true);
    }
    if (!opened)
        return;
    m_bOpen = 1;
    Log(kStatsLogFlags, ids::kStatsDbInitDone, settings.strDataSource);
    Log(kStatsLogFlags,
        settings.bStatistics ? ids::kStatsWritingStarted : ids::kStatsWritingStopped);
}

int CDBDraventManager::ReopenReportDB() {
    // exchange(0) marks the source closed at once, so only one caller does the closing flush.
    if (m_bOpen.exchange(0) == 1) {
        // What is queued still belongs to the old data source.
        {
            std::scoped_lock write(m_writeLock);
            // m_bOpen is set back to 1 during the flush so FlushLocked does not check and open the
            // newly configured source; the queued records go to the old one.
            m_bOpen = 1;
            FlushLocked();
            m_bOpen = 0;
            if (m_pMDBManager)
                m_pMDBManager->CloseDB();
        }
        Log(kStatsLogFlags, ids::kStatsWritingStopped);
    }
    CStatsSettings settings = ReadSettings();
    // An empty data source name leaves the feed closed and returns 0.
    if (settings.strDataSource.empty())
        return 0;
    return OpenConfigured(settings);
}

void CDBDraventManager::RequestReopen() {
    // Only the flag is set here; the reopen itself runs on the feed thread in its next RunCycle.
    m_bReopenPending = true;
    Wake();
}

void CDBDraventManager::RunCycle() {
    if (m_bInitialisePending.exchange(false))
        Initialise();
    if (m_bReopenPending.exchange(false) && m_pMDBManager)
        ReopenReportDB();
    // A data source that was missing or down at start is checked again every
    // cycle; the records wait in the queue until it opens.
    RetryOpen();
    // While the source is not open nothing is flushed, so the records wait in the queue.
    if (m_pMDBManager && m_bOpen)
        FlushItems();
}

void CDBDraventManager::OnStopping() {
    // A last chance to write the queue when the thread stops; what cannot be written is logged as
    // lost.
    FreeItems();
}

} // namespace bv
