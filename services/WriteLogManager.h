#pragma once
// The one log writer: producers on every thread hand it log lines, it shows a
// copy of each in the main window at once and writes the log files of the
// server, the groups and the accounts every 5 seconds on its own thread.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "services/LogFiles.h"
#include "services/LogItem.h"
#include "services/OSCallError.h"
#include "services/QueueShares.h"
#include "services/ServiceThread.h"
#include "store/Records.h"

namespace bv {

// A group's or account's name with its log options.
struct CNamedLogConfig {
    std::string Name;
    CLogConfig Log;
};

// What the writer reads of the settings; by default the store's current
// snapshot (SnapshotLogSettings). Any member may stay empty: the server then
// writes with default options, and groups or accounts have no log files.
struct CLogSettingsSource {
    std::function<CLogConfig()> ServerLog;
    // The options of the group or account with exactly that name; none when it
    // does not exist.
    std::function<std::optional<CLogConfig>(const std::string& group)> FindGroupLog;
    std::function<std::optional<CLogConfig>(const std::string& account)> FindUserLog;
    // Every group and every account in list order, for retention.
    std::function<std::vector<CNamedLogConfig>()> AllGroupLogs;
    std::function<std::vector<CNamedLogConfig>()> AllUserLogs;
};

// Reads every log option from the store's current snapshot.
CLogSettingsSource SnapshotLogSettings();

class CWriteLogManager : public CServiceThread {
public:
    static constexpr std::chrono::milliseconds kCyclePeriod{5000};
    // Failure kinds handed to the system-call failure reporter.
    static constexpr int kOpenFailedKind = ECODE_CFILE_OPEN;
    static constexpr int kCreateFailedKind = ECODE_CREATE_FILE;
    static constexpr int kWriteFailedKind = ECODE_CFILE_EXCEPTION;
    // What the queue may hold of the sessions' lines (records with their
    // texts, about) before they are dropped, each session having a share of
    // it; and, apart from that, of the server's own lines.
    static constexpr std::size_t kDefaultQueueLimit = 16u << 20;
    static constexpr std::size_t kDefaultOwnLimit = 16u << 20;
    // What a session that has queued little may still queue while the
    // others filled the queue.
    static constexpr std::size_t kQuietSessionBytes = 16u << 10;
    // What may wait for a full disk to have room again, as bytes of lines.
    static constexpr std::size_t kDefaultHeldLimit = 4u << 20;
    // Lines of a cycle after which the freed memory is handed back.
    static constexpr std::size_t kTrimAfterBytes = 1u << 20;

    // Receives every line for the main window, shared with the files' queue;
    // must not block.
    using MainWindowPost = std::function<void(std::shared_ptr<const CLogItem>)>;
    // Reports a failed system call (kind, errno, the file's full name).
    using OSCallErrorReporter =
        std::function<void(int kind, int systemError, const std::string& detail)>;
    using Clock = std::function<std::time_t()>;
    // How many copies the main window could not take since the last call.
    using WindowDropCounter = std::function<std::uint64_t()>;

    CWriteLogManager();
    ~CWriteLogManager() override;

    // The hooks may be set or changed at any time, from any thread; an empty
    // one means: no main window, no reporter, the system clock.
    void SetMainWindowPost(MainWindowPost post);
    void SetSettingsSource(CLogSettingsSource source);
    void SetOSCallErrorReporter(OSCallErrorReporter reporter);
    void SetClock(Clock clock);
    // Read once a cycle; a count above 0 is logged as one line.
    void SetWindowDropCounter(WindowDropCounter counter);
    // The two bounds above, in bytes.
    void SetLimits(std::size_t queueLimit, std::size_t heldLimit,
                   std::size_t ownLimit = kDefaultOwnLimit);

    // The entry points; callable from any thread. A session's line (its
    // object id, or the line cause of the thread that logs a server line) is
    // dropped and counted past the session's share of the queue, a server
    // line past the server's own bound; the counts are logged with the next
    // cycle.
    void AddLog(DWORD objectID, DWORD flags, int category, std::string user, std::string group,
                std::string address, std::string host, std::string text);
    // The text is the string-table text of `textID` ("" when there is none).
    void AddLogRes(DWORD objectID, DWORD flags, int category, std::string user, std::string group,
                   std::string address, std::string host, unsigned textID);
    void AddLogFmt(DWORD objectID, DWORD flags, int category, std::string user, std::string group,
                   std::string address, std::string host, const char* format, ...)
        __attribute__((format(printf, 9, 10)));
    // Takes over a record the caller built itself; nullptr does nothing.
    void PostLog(std::shared_ptr<const CLogItem> item);

    // One write cycle: every line queued so far goes to its files; lines that
    // arrive meanwhile wait for the next cycle.
    void FlushLogs();
    // Deletes old log files of every target by its retention rule; `atStartup`
    // only for the one call at program start.
    void DeleteOldLogs(bool atStartup);
    // Last clean-up: writes what is queued, then drops anything left.
    void FreeAll();

    // The current file name (without folder) of a target; FALSE and "" when its
    // options name no file mode.
    bool GetServerLogFileName(std::string& fileName) const;
    bool GetGroupLogFileName(const std::string& group, const CLogConfig& log,
                             std::string& fileName) const;
    bool GetUserLogFileName(const std::string& account, const CLogConfig& log,
                            std::string& fileName) const;

    std::size_t GetPendingCount() const;
    // Bytes of lines that a failed write left waiting for the next cycle.
    std::size_t GetHeldBytes() const;

protected:
    void RunCycle() override;
    void OnStopping() override;

private:
    struct Hooks {
        MainWindowPost mainWindowPost;
        CLogSettingsSource settings;
        OSCallErrorReporter reporter;
        Clock clock;
        WindowDropCounter windowDropped;
    };
    struct FileBatch;
    // A composed line that waits for its file; `own` when it is the server's.
    struct HeldLine {
        std::string bytes;
        bool own = false;
        bool started = false; // its first bytes are in the file already
    };
    struct HeldFile {
        ELogTarget target = ELogTarget::Server;
        std::string name;
        std::deque<HeldLine> lines;
    };

    // Under the queue lock: TRUE, with the line counted, when a line of
    // `size` bytes of that session (0: the server) may be queued.
    bool AdmitLocked(DWORD session, std::size_t size);
    const Hooks& GetHooks() const;
    void ChangeHooks(const std::function<void(Hooks&)>& change);
    static std::time_t Now(const Hooks& hooks);
    static CLogConfig ServerLog(const Hooks& hooks);
    // Writes the batch; what could not be written is held for the next cycle.
    void WriteBatch(FileBatch& batch, const Hooks& hooks, std::time_t now);
    void HoldLines(FileBatch& batch, std::size_t firstUnwritten, std::size_t writtenOfIt);
    void TrimHeld();
    // A line of the writer itself with a count; its window copy is posted here.
    std::shared_ptr<const CLogItem> MakeNotice(const Hooks& hooks, unsigned textID,
                                               std::uint64_t count) const;
    void PruneTarget(ELogTarget target, const std::string& name, const CLogConfig& log,
                     bool atStartup, std::time_t now, const Hooks& hooks);
    // Reports a failed folder walk or deletion once while it keeps failing.
    void ReportRetention(const Hooks& hooks, int kind, int error, const std::string& path);

    // Every session thread reads the hooks for each line, and they change only
    // at start and at exit: readers load the pointer without a lock or a
    // reference count to contend on, and every version stays alive until the
    // writer goes, so a reader that loaded an older one may still use it. The
    // hooks are used unlocked, so a hook may itself log.
    std::mutex m_hooksLock; // guards m_hookVersions
    std::vector<std::unique_ptr<const Hooks>> m_hookVersions;
    std::atomic<const Hooks*> m_hooks;

    // Guards m_pending. Held only to append or to swap the queue out, never
    // while files are written, so a producer never waits on the disk.
    mutable std::mutex m_queueLock;
    std::vector<std::shared_ptr<const CLogItem>> m_pending;
    std::size_t m_pendingBytes = 0;
    CQueueShares m_shares;
    std::size_t m_queueLimit = kDefaultQueueLimit;
    std::size_t m_ownLimit = kDefaultOwnLimit;
    std::uint64_t m_droppedQueued = 0; // session lines dropped since the last cycle
    std::uint64_t m_droppedOwn = 0;    // server lines dropped since the last cycle
    // What the last cycle took from the queue.
    std::atomic<std::size_t> m_lastCycleBytes{0};

    // Keeps write cycles and retention runs of the writer thread and of the
    // GUI thread (start-up and shutdown) from overlapping.
    std::mutex m_cycleLock;

    // The lines a failed write left, by file; touched only under m_cycleLock.
    std::map<std::string, HeldFile> m_held;
    std::atomic<std::size_t> m_heldBytes{0};
    std::atomic<std::size_t> m_heldLimit{kDefaultHeldLimit};
    std::uint64_t m_droppedHeld = 0;
    // From the first failed write until everything held is written again; the
    // failure is reported once per such spell.
    bool m_writeFailing = false;
    // Folders and files whose retention failed and was reported; a success
    // takes them off. Touched only under m_cycleLock.
    std::set<std::string> m_retentionFailing;
};

// The one log writer while it runs; nullptr before start-up and after shutdown.
// Atomic, since every thread reads it while the GUI thread sets it.
extern std::atomic<CWriteLogManager*> g_pWriteLogManager;

} // namespace bv
