#include "services/WriteLogManager.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <set>
#include <utility>

#include "platform/FileIO.h"
#include "platform/TextCompare.h"
#include "platform/UniqueFd.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "store/Groups.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "store/Users.h"

namespace bv {

std::atomic<CWriteLogManager*> g_pWriteLogManager{nullptr};

namespace {

// Logs hold account names and addresses: readable by the owner and the group.
constexpr mode_t kLogFileMode = 0640;
// A log file is written where it lies, never through a symbolic link, and
// opening it never waits (a FIFO in its place would hold the writer).
constexpr int kLogOpenFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
// Reported for a log file name that is no plain file.
constexpr int kNotAPlainFileError = EINVAL;
// Days kept, today included, by the two keep rules.
constexpr int kDaysKeptAfterDay = 2;
constexpr int kDaysKeptAfterWeek = 7;

// Writes all of `bytes`; FALSE with errno set when a write failed, `written`
// then holding how many went into the file.
bool WriteAll(int fd, std::string_view bytes, std::size_t& written) {
    written = 0;
    while (written < bytes.size()) {
        ssize_t step = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (step < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (step == 0) {
            errno = ENOSPC;
            return false;
        }
        written += static_cast<std::size_t>(step);
    }
    return true;
}

// What a queued record costs, about: the record and the heap of its texts.
std::size_t RecordSize(const CLogItem& item) {
    return sizeof(CLogItem) + item.m_strUser.capacity() + item.m_strGroup.capacity() +
           item.m_strAddress.capacity() + item.m_strHost.capacity() + item.m_strText.capacity();
}

// A line of the server itself, as against a line of a session.
bool IsOwnLine(const CLogItem& item) {
    return item.m_dwObjectID == 0;
}

// A full disk, as against a file the writer may not touch.
bool IsNoRoom(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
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
    std::vector<HeldLine> lines;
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

CWriteLogManager::CWriteLogManager() : CServiceThread(kCyclePeriod) {
    m_hookVersions.push_back(std::make_unique<const Hooks>());
    m_hooks.store(m_hookVersions.back().get());
    SetSettingsSource(SnapshotLogSettings());
}

CWriteLogManager::~CWriteLogManager() {
    Stop();
}

const CWriteLogManager::Hooks& CWriteLogManager::GetHooks() const {
    return *m_hooks.load(std::memory_order_acquire);
}

void CWriteLogManager::ChangeHooks(const std::function<void(Hooks&)>& change) {
    std::scoped_lock lock(m_hooksLock);
    auto next = std::make_unique<Hooks>(*m_hooks.load());
    change(*next);
    m_hooks.store(next.get(), std::memory_order_release);
    m_hookVersions.push_back(std::move(next));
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

void CWriteLogManager::SetWindowDropCounter(WindowDropCounter counter) {
    ChangeHooks([&](Hooks& hooks) { hooks.windowDropped = std::move(counter); });
}

void CWriteLogManager::SetLimits(std::size_t queueLimit, std::size_t heldLimit,
                                 std::size_t ownLimit) {
    {
        std::scoped_lock lock(m_queueLock);
        m_queueLimit = queueLimit;
        m_ownLimit = ownLimit;
    }
    m_heldLimit = heldLimit;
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
    item->m_tTime = Now(GetHooks());
    item->m_strText = std::move(text);
    item->m_dwCauseID = objectID == 0 ? LineCause() : 0;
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

void CWriteLogManager::PostLog(std::shared_ptr<const CLogItem> item) {
    if (!item)
        return;
    const Hooks& hooks = GetHooks();
    // The window's copy goes first, before any lock of the writer is tried,
    // so the live windows never wait for it and see every line, also one the
    // files cannot take.
    if (hooks.mainWindowPost)
        hooks.mainWindowPost(item);
    const std::size_t size = RecordSize(*item);
    bool wake = false;
    {
        std::scoped_lock lock(m_queueLock);
        if (!AdmitLocked(item->SessionOf(), size))
            return;
        const std::size_t half = m_queueLimit / 2;
        wake = m_pendingBytes <= half && m_pendingBytes + size > half;
        m_pendingBytes += size;
        m_pending.push_back(std::move(item));
    }
    // Half full: the writer writes now rather than at the end of its period.
    if (wake)
        Wake();
}

bool CWriteLogManager::AdmitLocked(DWORD session, std::size_t size) {
    switch (m_shares.Admit(session, size, {m_queueLimit, m_ownLimit, kQuietSessionBytes})) {
    case CQueueShares::EResult::OwnFull:
        ++m_droppedOwn;
        return false;
    case CQueueShares::EResult::SessionFull:
        ++m_droppedQueued;
        return false;
    default:
        return true;
    }
}

std::size_t CWriteLogManager::GetPendingCount() const {
    std::scoped_lock lock(m_queueLock);
    return m_pending.size();
}

std::size_t CWriteLogManager::GetHeldBytes() const {
    return m_heldBytes.load();
}

std::shared_ptr<const CLogItem> CWriteLogManager::MakeNotice(const Hooks& hooks, unsigned textID,
                                                             std::uint64_t count) const {
    auto item = std::make_shared<CLogItem>();
    item->m_nCategory = static_cast<int>(LOG_SERVER);
    item->m_dwFlags = LIF_SERVER | LIF_RAWTEXT;
    item->m_tTime = Now(hooks);
    std::string text = res::LoadString(textID);
    // The text may come from a language pack, so it is not used as a format.
    const std::size_t at = text.find("%llu");
    if (at != std::string::npos)
        text.replace(at, 4, std::to_string(count));
    item->m_strText = std::move(text);
    if (hooks.mainWindowPost)
        hooks.mainWindowPost(item);
    return item;
}

bool CWriteLogManager::GetServerLogFileName(std::string& fileName) const {
    const Hooks& hooks = GetHooks();
    fileName = MakeLogFileName(ELogTarget::Server, {}, ServerLog(hooks).Flags, Now(hooks));
    return !fileName.empty();
}

bool CWriteLogManager::GetGroupLogFileName(const std::string& group, const CLogConfig& log,
                                           std::string& fileName) const {
    fileName = MakeLogFileName(ELogTarget::Group, group, log.Flags, Now(GetHooks()));
    return !fileName.empty();
}

bool CWriteLogManager::GetUserLogFileName(const std::string& account, const CLogConfig& log,
                                          std::string& fileName) const {
    fileName = MakeLogFileName(ELogTarget::User, account, log.Flags, Now(GetHooks()));
    return !fileName.empty();
}

void CWriteLogManager::RunCycle() {
    FlushLogs();
    // A burst of sessions leaves its lines freed here, spread over the malloc
    // arenas of the threads that made them, where they would stay as resident
    // memory; once the burst is written, the free pages go back to the system.
    if (m_lastCycleBytes.exchange(0) >= kTrimAfterBytes)
        ::malloc_trim(0);
    DeleteOldLogs(false);
}

void CWriteLogManager::OnStopping() {
    FreeAll();
}

void CWriteLogManager::FreeAll() {
    if (GetPendingCount() > 0)
        FlushLogs();
    std::vector<std::shared_ptr<const CLogItem>> left;
    std::scoped_lock lock(m_queueLock);
    left.swap(m_pending);
    m_pendingBytes = 0;
    m_shares.Clear();
}

void CWriteLogManager::FlushLogs() {
    std::scoped_lock cycle(m_cycleLock);
    const Hooks& hooks = GetHooks();
    const std::time_t now = Now(hooks);

    std::vector<std::shared_ptr<const CLogItem>> records;
    std::uint64_t dropped = 0;
    std::uint64_t droppedOwn = 0;
    {
        std::scoped_lock lock(m_queueLock);
        records.swap(m_pending);
        m_lastCycleBytes = std::exchange(m_pendingBytes, 0);
        m_shares.Clear();
        dropped = std::exchange(m_droppedQueued, 0);
        droppedOwn = std::exchange(m_droppedOwn, 0);
    }
    if (dropped > 0)
        records.push_back(MakeNotice(hooks, ids::kLogLinesDropped, dropped));
    if (droppedOwn > 0)
        records.push_back(MakeNotice(hooks, ids::kLogServerLinesDropped, droppedOwn));
    if (hooks.windowDropped)
        if (const std::uint64_t unshown = hooks.windowDropped(); unshown > 0)
            records.push_back(MakeNotice(hooks, ids::kLogWindowCopiesDropped, unshown));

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
    auto addLine = [](FileBatch& batch, const CLogItem& item, std::string line) {
        batch.lines.push_back(HeldLine{std::move(line), IsOwnLine(item), false});
    };

    // The server's file is opened in every cycle, so that a new day's file
    // exists with its header even while nothing is logged.
    const CLogConfig server = ServerLog(hooks);
    std::string serverFile = MakeLogFileName(ELogTarget::Server, {}, server.Flags, now);
    if (server.IsWrite && !server.PathName.empty() && !serverFile.empty()) {
        FileBatch& batch = batchFor(ELogTarget::Server, {}, JoinPath(server.PathName, serverFile));
        for (const auto& item : records)
            if (item->IsServerLog() || item->IsAllLogs())
                if (auto line = ComposeLogLine(*item, server.Flags, ELogTarget::Server))
                    addLine(batch, *item, std::move(*line));
    }

    struct TargetPass {
        ELogTarget target;
        const std::function<std::optional<CLogConfig>(const std::string&)>& find;
    };
    const TargetPass passes[] = {{ELogTarget::Group, hooks.settings.FindGroupLog},
                                 {ELogTarget::User, hooks.settings.FindUserLog}};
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
                addLine(batch, *item, std::move(*line));
        }
    }

    // Lines that a full disk held back go first, in their files, before this
    // cycle's lines; a file without new lines is tried again too.
    std::map<std::string, HeldFile> held;
    held.swap(m_held);
    m_heldBytes = 0;
    for (auto& [path, file] : held) {
        FileBatch& batch = batchFor(file.target, file.name, path);
        std::vector<HeldLine> lines(std::make_move_iterator(file.lines.begin()),
                                    std::make_move_iterator(file.lines.end()));
        lines.insert(lines.end(), std::make_move_iterator(batch.lines.begin()),
                     std::make_move_iterator(batch.lines.end()));
        batch.lines = std::move(lines);
    }

    for (FileBatch& batch : batches)
        WriteBatch(batch, hooks, now);

    if (m_writeFailing && m_held.empty()) {
        // The disk has room again and everything held is written.
        m_writeFailing = false;
        if (const std::uint64_t lost = std::exchange(m_droppedHeld, 0); lost > 0) {
            // Queued for the next cycle; the window has its copy already.
            std::shared_ptr<const CLogItem> notice =
                MakeNotice(hooks, ids::kLogHeldLinesDropped, lost);
            std::scoped_lock lock(m_queueLock);
            m_pendingBytes += RecordSize(*notice);
            m_shares.AddOwn(RecordSize(*notice));
            m_pending.push_back(std::move(notice));
        }
    }
}

void CWriteLogManager::HoldLines(FileBatch& batch, std::size_t firstUnwritten,
                                 std::size_t writtenOfIt) {
    HeldFile& file = m_held[batch.path];
    file.target = batch.target;
    file.name = batch.name;
    for (std::size_t i = firstUnwritten; i < batch.lines.size(); ++i) {
        HeldLine& line = batch.lines[i];
        if (i == firstUnwritten && writtenOfIt > 0) {
            line.bytes.erase(0, writtenOfIt);
            line.started = true;
        }
        m_heldBytes += line.bytes.size();
        file.lines.push_back(std::move(line));
    }
    TrimHeld();
}

void CWriteLogManager::TrimHeld() {
    const std::size_t limit = m_heldLimit.load();
    // Oldest sessions' lines go first; the server's own lines and a line half
    // in the file already stay.
    for (auto& [path, file] : m_held) {
        if (m_heldBytes <= limit)
            break;
        std::deque<HeldLine> kept;
        for (HeldLine& line : file.lines) {
            if (m_heldBytes > limit && !line.own && !line.started) {
                m_heldBytes -= line.bytes.size();
                ++m_droppedHeld;
                continue;
            }
            kept.push_back(std::move(line));
        }
        file.lines.swap(kept);
    }
}

void CWriteLogManager::WriteBatch(FileBatch& batch, const Hooks& hooks, std::time_t now) {
    auto report = [&](int kind, int error) {
        if (hooks.reporter)
            hooks.reporter(kind, error, batch.path);
    };
    // A full disk is reported once, when it starts refusing; the lines wait.
    auto noRoom = [&](int error, std::size_t firstUnwritten, std::size_t writtenOfIt) {
        if (!m_writeFailing) {
            m_writeFailing = true;
            report(kWriteFailedKind, error);
        }
        HoldLines(batch, firstUnwritten, writtenOfIt);
    };
    UniqueFd file(::open(batch.path.c_str(), kLogOpenFlags));
    if (!file.valid()) {
        const int openError = errno;
        struct stat existing {};
        if (::lstat(batch.path.c_str(), &existing) == 0) {
            // The name exists but cannot be opened (a symbolic link, a FIFO
            // nobody reads, a folder): leave it as it is rather than make it
            // anew and lose what it holds.
            report(kOpenFailedKind, openError);
            return;
        }
        // A file that does not exist yet is simply made, with its header.
        file.reset(::open(batch.path.c_str(), kLogOpenFlags | O_CREAT | O_EXCL, kLogFileMode));
        if (!file.valid()) {
            const int createError = errno;
            if (IsNoRoom(createError))
                noRoom(createError, 0, 0);
            else
                report(kCreateFailedKind, createError);
            return;
        }
        // The header goes first, as the server's own line, so a failed write
        // keeps it ahead of the lines it heads.
        batch.lines.insert(batch.lines.begin(),
                           HeldLine{MakeLogFileHeader(batch.target, batch.name, now), true, false});
    }
    // A FIFO with a reader, a device: opened without blocking, but written
    // only when it is a plain file.
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
        report(kOpenFailedKind, kNotAPlainFileError);
        return;
    }
    if (batch.lines.empty())
        return;
    std::string bytes;
    for (const HeldLine& line : batch.lines)
        bytes += line.bytes;
    std::size_t written = 0;
    if (WriteAll(file.get(), bytes, written))
        return;
    const int writeError = errno;
    std::size_t first = 0;
    while (first < batch.lines.size() && written >= batch.lines[first].bytes.size())
        written -= batch.lines[first++].bytes.size();
    noRoom(writeError, first, written);
}

void CWriteLogManager::DeleteOldLogs(bool atStartup) {
    std::scoped_lock cycle(m_cycleLock);
    const Hooks& hooks = GetHooks();
    const std::time_t now = Now(hooks);
    PruneTarget(ELogTarget::Server, {}, ServerLog(hooks), atStartup, now, hooks);
    if (hooks.settings.AllGroupLogs)
        for (const CNamedLogConfig& group : hooks.settings.AllGroupLogs())
            PruneTarget(ELogTarget::Group, group.Name, group.Log, atStartup, now, hooks);
    if (hooks.settings.AllUserLogs)
        for (const CNamedLogConfig& account : hooks.settings.AllUserLogs())
            PruneTarget(ELogTarget::User, account.Name, account.Log, atStartup, now, hooks);
}

void CWriteLogManager::ReportRetention(const Hooks& hooks, int kind, int error,
                                       const std::string& path) {
    // Retention runs every cycle: a folder that stays unreadable is reported
    // when it starts failing, not every 5 seconds.
    if (!m_retentionFailing.insert(path).second)
        return;
    if (hooks.reporter)
        hooks.reporter(kind, error, path);
}

void CWriteLogManager::PruneTarget(ELogTarget target, const std::string& name,
                                   const CLogConfig& log, bool atStartup, std::time_t now,
                                   const Hooks& hooks) {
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

    // At start-up without a keep rule the list stays empty: every file of the
    // target goes, today's too.
    std::set<std::string> keep;
    for (int day = 0; day < daysKept; ++day)
        keep.insert(MakeDailyLogFileName(target, name, now, day));
    // Under a keep rule the file being written stays, whatever its mode.
    std::string current = MakeLogFileName(target, name, log.Flags, now);
    if (daysKept > 0 && !current.empty())
        keep.insert(current);

    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator entries(log.PathName, error);
    if (error) {
        ReportRetention(hooks, ECODE_FOLDER_NOTFOUND, error.value(), log.PathName);
        return;
    }
    std::vector<std::string> doomed;
    // Stepped with error codes: a folder that fails under the scan ends it with
    // a report instead of throwing.
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::directory_entry& entry = *entries;
        std::string fileName = entry.path().filename().string();
        // A kept name stays whatever the case it was written in.
        if (!IsLogFileNameOf(target, name, fileName) ||
            std::any_of(keep.begin(), keep.end(),
                        [&](const std::string& kept) { return EqualsNoCase(kept, fileName); }))
            continue;
        std::error_code typeError;
        if (entry.is_directory(typeError))
            continue;
        doomed.push_back(entry.path().string());
    }
    if (error) {
        ReportRetention(hooks, ECODE_FOLDER_NOTFOUND, error.value(), log.PathName);
        return;
    }
    m_retentionFailing.erase(log.PathName);
    // A file that has gone meanwhile is no failure; any other is reported and
    // tried again with the next run.
    for (const std::string& path : doomed) {
        if (::unlink(path.c_str()) == 0 || errno == ENOENT)
            m_retentionFailing.erase(path);
        else
            ReportRetention(hooks, ECODE_FILE_DELETE, errno, path);
    }
}

} // namespace bv
