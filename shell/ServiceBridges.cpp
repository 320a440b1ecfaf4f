/*
 * Turns the engine's reports into items for the background services. Log lines go to the log
 * writer, session times and file transfers go to the statistics feed, and report lines go to the
 * mail thread. Each service is read from its atomic global on every call, and the call is dropped
 * when that service is absent. The mail report reads its facts back through GetReportFacts and
 * GetAccountPaths. The engine pointer and start time are atomics because the services call in from
 * their own threads.
 */
#include "shell/ServiceBridges.h"

#include <sys/resource.h>

#include "engine/FtpEngine.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "services/DBDraventManager.h"
#include "services/WriteLogManager.h"
#include "statsdb/DBItem.h"
#include "store/Groups.h"
#include "store/Snapshot.h"
#include "store/Users.h"

namespace bv {

void CServiceBridges::PostLog(EngineLogLine line) {
    // A null writer means logging is not running, and the line is dropped without error.
    CWriteLogManager* writer = g_pWriteLogManager.load();
    if (!writer)
        return;
    auto item = std::make_shared<CLogItem>();
    item->m_nCategory = static_cast<int>(line.Category);
    item->m_dwFlags = line.Flags;
    item->m_dwObjectID = line.ObjectID;
    item->m_strUser = std::move(line.UserID);
    item->m_strGroup = std::move(line.GroupName);
    item->m_strAddress = std::move(line.IP);
    item->m_strHost = std::move(line.Host);
    item->m_tTime = line.Time;
    item->m_strText = std::move(line.Text);
    // Only lines that name no object (ObjectID 0) carry LineCause(); a line about an object gets
    // cause 0.
    item->m_dwCauseID = line.ObjectID == 0 ? LineCause() : 0;
    writer->PostLog(std::move(item));
}

void CServiceBridges::AddSessionTime(const SessionTimeRecord& record) {
    CDBDraventManager* feed = g_pDBDraventManager.load();
    if (!feed)
        return;
    auto item = std::make_unique<CDBItem>();
    // The kind picks the union layout: Account fills `login`, and any other kind fills
    // `loginOther`, which also records the owner whose home was visited.
    item->nType = static_cast<std::int32_t>(record.Kind);
    if (record.Kind == SessionTimeKind::Account) {
        SetDBText(item->u.login.szID, record.UserID);
        // Times and seconds are narrowed to the item's 32-bit fields.
        item->u.login.timeLogin = static_cast<std::uint32_t>(record.Start);
        item->u.login.timeLogout = static_cast<std::uint32_t>(record.End);
        item->u.login.dwSeconds = static_cast<std::uint32_t>(record.Seconds);
    } else {
        SetDBText(item->u.loginOther.szOwner, record.OwnerName);
        SetDBText(item->u.loginOther.szID, record.UserID);
        item->u.loginOther.timeIn = static_cast<std::uint32_t>(record.Start);
        item->u.loginOther.timeOut = static_cast<std::uint32_t>(record.End);
        item->u.loginOther.dwSeconds = static_cast<std::uint32_t>(record.Seconds);
    }
    feed->AddItem(std::move(item));
}

namespace {

// The fields both file-record layouts share.
template <typename Fields> void FillFileFields(Fields& file, const FileTransferRecord& record) {
    SetDBText(file.szID, record.UserID);
    SetDBText(file.szFileName, record.FileName);
    SetDBText(file.szFileExt, record.FileExt);
    file.timeStart = static_cast<std::uint32_t>(record.Start);
    file.timeEnd = static_cast<std::uint32_t>(record.End);
    // The size is stored as a low/high pair by SetDBCount.
    SetDBCount(file.dwSizeLo, file.dwSizeHi, record.Size);
    file.bSuccess = record.Success ? 1 : 0;
}

} // namespace

void CServiceBridges::AddFileTransfer(const FileTransferRecord& record) {
    CDBDraventManager* feed = g_pDBDraventManager.load();
    if (!feed)
        return;
    auto item = std::make_unique<CDBItem>();
    // The record works out its own type code. The owner kind only decides which layout gets the
    // shared fields.
    item->nType = record.RecordType();
    if (record.Owner == TransferOwnerKind::Account) {
        FillFileFields(item->u.file, record);
    } else {
        // Only the other-owner layout has an owner name; the shared fields follow through
        // FillFileFields.
        SetDBText(item->u.fileOther.szOwner, record.OwnerName);
        FillFileFields(item->u.fileOther, record);
    }
    feed->AddItem(std::move(item));
}

void CServiceBridges::AddReportLine(const std::string& line) {
    // Lines are dropped while no mail thread exists.
    if (CSendMailThread* mail = g_pSendMailThread.load())
        mail->AddReportLine(line);
}

std::string CServiceBridges::SocketDescription() {
    return res::LoadString(ids::kSocketDescription);
}

long CServiceBridges::MaxSockets() {
    // Reports the soft open-file limit. For example, rlim_cur 1024 gives 1024, while a failed call
    // or an unlimited soft limit gives 0.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return static_cast<long>(limit.rlim_cur);
}

CMailReportFacts CServiceBridges::GetReportFacts() {
    CMailReportFacts facts;
    facts.ServerStart = m_serverStart.load();
    facts.SocketDescription = SocketDescription();
    facts.MaxSockets = MaxSockets();
    // The counters stay at their defaults until SetEngine has stored an engine.
    if (CFtpEngine* engine = m_engine.load()) {
        facts.TotalConnections = engine->TotalConnections();
        facts.TotalUploads = engine->TotalUploads();
        facts.TotalDownloads = engine->TotalDownloads();
        facts.OnlineSessions = engine->Clients().GetCount();
        facts.BoundHomeIP = engine->BoundHomeIP();
        facts.BoundPort = engine->BoundPort();
    }
    return facts;
}

std::vector<std::string> CServiceBridges::GetAccountPaths() {
    // The paths are read from one settings snapshot, so groups and users agree with each other.
    auto settings = CurrentSettings();
    std::vector<std::string> paths;
    auto add = [&](const std::string& path) {
        // Empty paths are skipped, but duplicates are kept.
        if (!path.empty())
            paths.push_back(path);
    };
    // Every group's and account's home, login-message file, log folder and
    // folder rules.
    for (int i = 0; i < settings->Groups.GetCount(); ++i) {
        const CGroup* group = settings->Groups.GetGroup(i);
        add(group->HomePath);
        add(group->LoginMsgFile);
        add(group->Log.PathName);
        for (const CGroupDirItem& rule : group->DirItems)
            add(rule.Path);
    }
    for (int i = 0; i < settings->Users.GetCount(); ++i) {
        const CUser* user = settings->Users.GetUser(i);
        add(user->HomePath);
        add(user->LoginMsgFile);
        add(user->Log.PathName);
        for (const CUserDirItem& rule : user->DirItems)
            add(rule.Path);
    }
    return paths;
}

void CServiceBridges::RestartListeningOnAnyAddress() {
    // The call does nothing when no restart callback has been set.
    if (m_restart)
        m_restart();
}

} // namespace bv
