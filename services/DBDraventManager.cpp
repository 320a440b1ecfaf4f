#include "DBDraventManager.h"

#include "ServerConfig.h"
#include "Snapshot.h"
#include "StoreGlobals.h"
#include "StringTable.h"

namespace bv {

std::atomic<CDBDraventManager*> g_pDBDraventManager{nullptr};
CMDBManager g_MDBManager;

CDBDraventManager::CDBDraventManager() : CServiceThread(kFlushPeriod) {}

CDBDraventManager::~CDBDraventManager() {
    Stop();
}

bool CDBDraventManager::StartFeed() {
    m_bInitialisePending = true;
    if (!Start())
        return false;
    Wake();
    return true;
}

CStatsSettings CDBDraventManager::ReadSettings() const {
    if (m_settingsSource)
        return m_settingsSource();
    auto snapshot = CurrentSettings();
    CStatsSettings settings;
    settings.strDataSource = snapshot->Server.ReportODBCID;
    settings.bStatistics = snapshot->Server.IsServerFlag(SF_STATISTICS) != 0;
    return settings;
}

void CDBDraventManager::Log(std::uint32_t dwFlags, unsigned id, const std::string& strDataSource) {
    if (!m_logSink)
        return;
    std::string text = res::LoadString(id);
    if (std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, strDataSource);
    m_logSink(dwFlags, kStatsLogCategory, text);
}

void CDBDraventManager::AddItem(std::unique_ptr<CDBItem> pItem) {
    if (!pItem || !ReadSettings().IsOn())
        return;
    std::scoped_lock lock(m_queueLock);
    m_queue.push_back(std::move(pItem));
}

std::size_t CDBDraventManager::QueuedCount() {
    std::scoped_lock lock(m_queueLock);
    return m_queue.size();
}

void CDBDraventManager::FlushItems() {
    std::scoped_lock write(m_writeLock);
    std::vector<std::unique_ptr<CDBItem>> batch;
    {
        std::scoped_lock lock(m_queueLock);
        batch.swap(m_queue);
    }
    // With statistics switched off the queued records go unwritten.
    if (batch.empty() || !ReadSettings().IsOn() || !m_pMDBManager)
        return;
    // A record the library cannot write is not retried.
    for (const std::unique_ptr<CDBItem>& item : batch)
        m_pMDBManager->SaveData(item.get());
}

void CDBDraventManager::FreeItems() {
    if (QueuedCount() > 0)
        FlushItems();
    std::scoped_lock lock(m_queueLock);
    m_queue.clear();
}

bool CDBDraventManager::OpenReportDB(const std::string& strDataSource) {
    if (!CMDBManager::IsDBExist(strDataSource)) {
        Log(kStatsLogFlags, IDS_STATS_DB_NOT_FOUND, strDataSource);
        return false;
    }
    if (!CMDBManager::IsDBOk(strDataSource)) {
        Log(kStatsLogFlags, IDS_STATS_DB_TABLES_DIFFER, strDataSource);
        return false;
    }
    if (!m_pMDBManager)
        return false;
    std::scoped_lock write(m_writeLock);
    return m_pMDBManager->SetDB(strDataSource, 0) != 0;
}

void CDBDraventManager::Initialise() {
    CStatsSettings settings = ReadSettings();
    if (settings.strDataSource.empty()) {
        Log(kStatsLogFlags, IDS_STATS_WRITING_STOPPED);
        return;
    }
    if (OpenReportDB(settings.strDataSource)) {
        m_bOpen = 1;
        Log(kStatsLogFlags, IDS_STATS_DB_INIT_DONE, settings.strDataSource);
    } else {
        m_bOpen = 0;
        Log(kStatsLogErrorFlags, IDS_STATS_DB_INIT_FAILED, settings.strDataSource);
    }
    Log(kStatsLogFlags,
        settings.bStatistics && m_bOpen ? IDS_STATS_WRITING_STARTED : IDS_STATS_WRITING_STOPPED);
}

int CDBDraventManager::ReopenReportDB() {
    if (m_bOpen.exchange(0) == 1) {
        // What is queued still belongs to the old data source.
        FlushItems();
        {
            std::scoped_lock write(m_writeLock);
            if (m_pMDBManager)
                m_pMDBManager->CloseDB();
        }
        Log(kStatsLogFlags, IDS_STATS_WRITING_STOPPED);
    }
    CStatsSettings settings = ReadSettings();
    if (settings.strDataSource.empty())
        return 0;
    if (OpenReportDB(settings.strDataSource)) {
        m_bOpen = 1;
        Log(kStatsLogFlags, IDS_STATS_DB_INIT_DONE, settings.strDataSource);
    } else {
        m_bOpen = 0;
        Log(kStatsLogErrorFlags, IDS_STATS_DB_INIT_FAILED, settings.strDataSource);
    }
    Log(kStatsLogFlags,
        settings.bStatistics && m_bOpen ? IDS_STATS_WRITING_STARTED : IDS_STATS_WRITING_STOPPED);
    return m_bOpen;
}

void CDBDraventManager::RequestReopen() {
    m_bReopenPending = true;
    Wake();
}

void CDBDraventManager::RunCycle() {
    bool handledRequest = false;
    if (m_bInitialisePending.exchange(false)) {
        Initialise();
        handledRequest = true;
    }
    if (m_bReopenPending.exchange(false)) {
        if (m_pMDBManager)
            ReopenReportDB();
        handledRequest = true;
    }
    // Records wait in the queue while the data source is not open.
    if (!handledRequest && m_pMDBManager && m_bOpen)
        FlushItems();
}

void CDBDraventManager::OnStopping() {
    FreeItems();
}

} // namespace bv
