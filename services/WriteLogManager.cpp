#include "WriteLogManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <set>

#include "FileIO.h"
#include "Groups.h"
#include "ServerConfig.h"
#include "Snapshot.h"
#include "StoreGlobals.h"
#include "StringTable.h"
#include "UniqueFd.h"
#include "Users.h"

namespace bv {

CWriteLogManager* g_pWriteLogManager = nullptr;

namespace {

// Logs hold account names and addresses: readable by the owner and the group.
constexpr mode_t kLogFileMode = 0640;
// Days kept, today included, by the two keep rules.
constexpr int kDaysKeptAfterDay = 2;
constexpr int kDaysKeptAfterWeek = 7;

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::optional<CLogConfig>
Find(const std::function<std::optional<CLogConfig>(const std::string&)>& find,
     const std::string& name) {
    if (!find)
        return std::nullopt;
    return find(name);
}

} // namespace

// The lines of one file within one cycle, in queue order.
struct CWriteLogManager::FileBatch {
    ELogTarget target;
    std::string name; // group or account, for the header
    std::string path;
    std::string bytes;
};

CLogSettingsSource SnapshotLogSettings() {
    CLogSettingsSource source;
    source.ServerLog = [] { return CurrentSettings()->Server.Log; };
    source.FindGroupLog = [](const std::string& name) -> std::optional<CLogConfig> {
        auto settings = CurrentSettings();
        if (const CGroup* group = settings->Groups.FindGroup(name))
            return group->Log;
        return std::nullopt;
    };
    source.FindUserLog = [](const std::string& id) -> std::optional<CLogConfig> {
        auto settings = CurrentSettings();
        if (const CUser* user = settings->Users.FindUser(id))
            return user->Log;
        return std::nullopt;
    };
    source.AllGroupLogs = [] {
        auto settings = CurrentSettings();
        std::vector<CNamedLogConfig> logs;
        for (int i = 0; i < settings->Groups.GetCount(); ++i)
            if (const CGroup* group = settings->Groups.GetGroup(i))
                logs.push_back({group->GroupName, group->Log});
        return logs;
    };
    source.AllUserLogs = [] {
        auto settings = CurrentSettings();
        std::vector<CNamedLogConfig> logs;
        for (int i = 0; i < settings->Users.GetCount(); ++i)
            if (const CUser* user = settings->Users.GetUser(i))
                logs.push_back({user->ID, user->Log});
        return logs;
    };
    return source;
}

CWriteLogManager::CWriteLogManager()
    : CServiceThread(kCyclePeriod), m_hooks(std::make_shared<const Hooks>()) {
    SetSettingsSource(SnapshotLogSettings());
}

CWriteLogManager::~CWriteLogManager() {
    Stop();
}

std::shared_ptr<const CWriteLogManager::Hooks> CWriteLogManager::GetHooks() const {
    std::scoped_lock lock(m_hooksLock);
    return m_hooks;
}

void CWriteLogManager::ChangeHooks(const std::function<void(Hooks&)>& change) {
    std::scoped_lock lock(m_hooksLock);
    auto next = std::make_shared<Hooks>(*m_hooks);
    change(*next);
    m_hooks = std::move(next);
}

void CWriteLogManager::SetMainWindowPost(MainWindowPost post) {
    ChangeHooks([&](Hooks& hooks) { hooks.mainWindowPost = std::move(post); });
}

void CWriteLogManager::SetSettingsSource(CLogSettingsSource source) {
    ChangeHooks([&](Hooks& hooks) { hooks.settings = std::move(source); });
}

void CWriteLogManager::SetOSCallErrorReporter(OSCallErrorReporter reporter) {
    ChangeHooks([&](Hooks& hooks) { hooks.reporter = std::move(reporter); });
}

void CWriteLogManager::SetClock(Clock clock) {
    ChangeHooks([&](Hooks& hooks) { hooks.clock = std::move(clock); });
}

std::time_t CWriteLogManager::Now(const Hooks& hooks) {
    return hooks.clock ? hooks.clock() : std::time(nullptr);
}

CLogConfig CWriteLogManager::ServerLog(const Hooks& hooks) {
    return hooks.settings.ServerLog ? hooks.settings.ServerLog() : CLogConfig();
}

void CWriteLogManager::AddLog(DWORD objectID, DWORD flags, int category, std::string user,
                              std::string group, std::string address, std::string host,
                              std::string text) {
    std::unique_ptr<CLogItem> item(new (std::nothrow) CLogItem);
    if (!item)
        return;
    item->m_nCategory = category;
    item->m_dwFlags = flags;
    item->m_dwObjectID = objectID;
    item->m_strUser = std::move(user);
    item->m_strGroup = std::move(group);
    item->m_strAddress = std::move(address);
    item->m_strHost = std::move(host);
    item->m_tTime = Now(*GetHooks());
    item->m_strText = std::move(text);
    PostLog(std::move(item));
}

void CWriteLogManager::AddLogRes(DWORD objectID, DWORD flags, int category, std::string user,
                                 std::string group, std::string address, std::string host,
                                 unsigned textID) {
    AddLog(objectID, flags, category, std::move(user), std::move(group), std::move(address),
           std::move(host), res::LoadString(textID));
}

void CWriteLogManager::AddLogFmt(DWORD objectID, DWORD flags, int category, std::string user,
                                 std::string group, std::string address, std::string host,
                                 const char* format, ...) {
    std::string text;
    if (format) {
        va_list args;
        va_start(args, format);
        va_list measure;
        va_copy(measure, args);
        int length = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        if (length > 0) {
            text.resize(static_cast<std::size_t>(length) + 1);
            std::vsnprintf(text.data(), text.size(), format, args);
            text.resize(static_cast<std::size_t>(length));
        }
        va_end(args);
    }
    AddLog(objectID, flags, category, std::move(user), std::move(group), std::move(address),
           std::move(host), std::move(text));
}

void CWriteLogManager::PostLog(std::unique_ptr<CLogItem> item) {
    if (!item)
        return;
    // The live windows get their copy before the queue is touched, so they
    // never wait for the writer.
    std::shared_ptr<const Hooks> hooks = GetHooks();
    if (hooks->mainWindowPost) {
        std::unique_ptr<CLogItem> copy(new (std::nothrow) CLogItem(*item));
        if (copy)
            hooks->mainWindowPost(std::move(copy));
    }
    std::scoped_lock lock(m_queueLock);
    m_pending.push_back(std::move(item));
}

std::size_t CWriteLogManager::GetPendingCount() const {
    std::scoped_lock lock(m_queueLock);
    return m_pending.size();
}

bool CWriteLogManager::GetServerLogFileName(std::string& fileName) const {
    std::shared_ptr<const Hooks> hooks = GetHooks();
    fileName = MakeLogFileName(ELogTarget::Server, {}, ServerLog(*hooks).Flags, Now(*hooks));
    return !fileName.empty();
}

bool CWriteLogManager::GetGroupLogFileName(const std::string& group, const CLogConfig& log,
                                           std::string& fileName) const {
    fileName = MakeLogFileName(ELogTarget::Group, group, log.Flags, Now(*GetHooks()));
    return !fileName.empty();
}

bool CWriteLogManager::GetUserLogFileName(const std::string& account, const CLogConfig& log,
                                          std::string& fileName) const {
    fileName = MakeLogFileName(ELogTarget::User, account, log.Flags, Now(*GetHooks()));
    return !fileName.empty();
}

void CWriteLogManager::RunCycle() {
    FlushLogs();
    DeleteOldLogs(false);
}

void CWriteLogManager::OnStopping() {
    FreeAll();
}

void CWriteLogManager::FreeAll() {
    if (GetPendingCount() > 0)
        FlushLogs();
    std::vector<std::unique_ptr<CLogItem>> left;
    std::scoped_lock lock(m_queueLock);
    left.swap(m_pending);
}

void CWriteLogManager::FlushLogs() {
    std::scoped_lock cycle(m_cycleLock);
    std::shared_ptr<const Hooks> hooks = GetHooks();
    const std::time_t now = Now(*hooks);

    std::vector<std::unique_ptr<CLogItem>> records;
    {
        std::scoped_lock lock(m_queueLock);
        records.swap(m_pending);
    }

    // Every file of this cycle with its lines, in the order the files are first
    // needed: the server's, then the groups', then the accounts'.
    std::vector<FileBatch> batches;
    std::map<std::string, std::size_t> batchOfPath;
    auto batchFor = [&](ELogTarget target, const std::string& name,
                        const std::string& path) -> FileBatch& {
        auto [it, added] = batchOfPath.try_emplace(path, batches.size());
        if (added)
            batches.push_back(FileBatch{target, name, path, {}});
        return batches[it->second];
    };

    // The server's file is opened in every cycle, so that a new day's file
    // exists with its header even while nothing is logged.
    const CLogConfig server = ServerLog(*hooks);
    std::string serverFile = MakeLogFileName(ELogTarget::Server, {}, server.Flags, now);
    if (server.IsWrite && !server.PathName.empty() && !serverFile.empty()) {
        FileBatch& batch = batchFor(ELogTarget::Server, {}, JoinPath(server.PathName, serverFile));
        for (const auto& item : records)
            if (item->IsServerLog() || item->IsAllLogs())
                if (auto line = ComposeLogLine(*item, server.Flags, ELogTarget::Server))
                    batch.bytes += *line;
    }

    struct TargetPass {
        ELogTarget target;
        const std::function<std::optional<CLogConfig>(const std::string&)>& find;
    };
    const TargetPass passes[] = {{ELogTarget::Group, hooks->settings.FindGroupLog},
                                 {ELogTarget::User, hooks->settings.FindUserLog}};
    for (const TargetPass& pass : passes) {
        // One look-up per name and cycle.
        std::map<std::string, std::optional<CLogConfig>> found;
        for (const auto& item : records) {
            const bool isGroup = pass.target == ELogTarget::Group;
            if (!(isGroup ? item->IsGroupLog() : item->IsUserLog()) && !item->IsAllLogs())
                continue;
            const std::string& name = isGroup ? item->m_strGroup : item->m_strUser;
            if (name.empty())
                continue;
            auto [it, added] = found.try_emplace(name);
            if (added)
                it->second = Find(pass.find, name);
            const std::optional<CLogConfig>& log = it->second;
            if (!log || !log->IsWrite || log->PathName.empty())
                continue;
            std::string fileName = MakeLogFileName(pass.target, name, log->Flags, now);
            if (fileName.empty())
                continue;
            FileBatch& batch = batchFor(pass.target, name, JoinPath(log->PathName, fileName));
            if (auto line = ComposeLogLine(*item, log->Flags, pass.target))
                batch.bytes += *line;
        }
    }

    for (const FileBatch& batch : batches)
        WriteBatch(batch, *hooks, now);
}

void CWriteLogManager::WriteBatch(const FileBatch& batch, const Hooks& hooks,
                                  std::time_t now) const {
    auto report = [&](int kind, int error) {
        if (hooks.reporter)
            hooks.reporter(kind, error, batch.path);
    };
    UniqueFd file(::open(batch.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (!file.valid()) {
        const int openError = errno;
        struct stat existing {};
        if (::stat(batch.path.c_str(), &existing) == 0) {
            // The file exists but cannot be opened: leave it as it is rather
            // than make it anew and lose what it holds.
            report(kOpenFailedKind, openError);
            return;
        }
        // A file that does not exist yet is simply made, with its header.
        file.reset(::open(batch.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC,
                          kLogFileMode));
        if (!file.valid()) {
            report(kCreateFailedKind, errno);
            return;
        }
        // A failed write (disk full) loses this cycle's lines of this file
        // only; the writer goes on.
        if (!WriteAll(file.get(), MakeLogFileHeader(batch.target, batch.name, now)))
            return;
    }
    (void)WriteAll(file.get(), batch.bytes);
}

void CWriteLogManager::DeleteOldLogs(bool atStartup) {
    std::scoped_lock cycle(m_cycleLock);
    std::shared_ptr<const Hooks> hooks = GetHooks();
    const std::time_t now = Now(*hooks);
    PruneTarget(ELogTarget::Server, {}, ServerLog(*hooks), atStartup, now);
    if (hooks->settings.AllGroupLogs)
        for (const CNamedLogConfig& group : hooks->settings.AllGroupLogs())
            PruneTarget(ELogTarget::Group, group.Name, group.Log, atStartup, now);
    if (hooks->settings.AllUserLogs)
        for (const CNamedLogConfig& account : hooks->settings.AllUserLogs())
            PruneTarget(ELogTarget::User, account.Name, account.Log, atStartup, now);
}

void CWriteLogManager::PruneTarget(ELogTarget target, const std::string& name,
                                   const CLogConfig& log, bool atStartup, std::time_t now) const {
    if (log.PathName.empty())
        return;
    if (target != ELogTarget::Server && !IsUsableLogName(name))
        return;

    int daysKept = 0;
    if (log.Flags & LOG_DELETE_AFTER_WEEK)
        daysKept = kDaysKeptAfterWeek;
    else if (log.Flags & LOG_DELETE_AFTER_DAY)
        daysKept = kDaysKeptAfterDay;
    else if (!(log.Flags & LOG_DELETE_AT_START) || !atStartup)
        return;

    std::set<std::string> keep;
    for (int day = 0; day < daysKept; ++day)
        keep.insert(MakeDailyLogFileName(target, name, now, day));
    // The file being written stays, whatever the rule.
    std::string current = MakeLogFileName(target, name, log.Flags, now);
    if (!current.empty())
        keep.insert(current);

    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator entries(log.PathName, error);
    if (error)
        return;
    std::vector<std::string> doomed;
    // Stepped with error codes: a folder that changes under the scan ends it
    // quietly instead of throwing.
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::directory_entry& entry = *entries;
        std::string fileName = entry.path().filename().string();
        if (!IsLogFileNameOf(target, name, fileName) || keep.count(fileName))
            continue;
        std::error_code typeError;
        if (entry.is_directory(typeError))
            continue;
        doomed.push_back(entry.path().string());
    }
    // Failures (a vanished or locked file) are left for the next run.
    for (const std::string& path : doomed)
        ::unlink(path.c_str());
}

} // namespace bv
