/*
 * Tests the log writer's queueing, file naming, routing, error reporting, retention and background
 * thread. The fixture gives the writer a clock read from `now`, a settings source backed by
 * `server`, `groups` and `users`, and a reporter that collects OS call failures into `reports`.
 * These callbacks read the members each time they run, so a test may change settings or the time
 * after construction and the writer sees the change on its next FlushLogs or DeleteOldLogs. Lines
 * are queued with AddLog, AddLogFmt, AddLogRes or PostLog and reach files only when FlushLogs
 * runs, or when Stop runs for the threaded tests.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "FileBytes.h"
#include "TempDir.h"
#include "ThreadNice.h"
#include "platform/UniqueFd.h"
#include "services/WriteLogManager.h"

using namespace bv;
namespace fs = std::filesystem;

namespace {

// Setting tm_isdst to -1 lets mktime choose daylight saving itself, so the hour given is always
// the local wall-clock hour.
std::time_t LocalTime(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// With isWrite 0 the target gets no lines, as the "quiet" group shows, yet RetentionRules shows
// that its old files are still deleted.
CLogConfig LogInto(const std::string& folder, DWORD flags, int isWrite = 1) {
    CLogConfig log;
    log.IsWrite = isWrite;
    log.PathName = folder;
    log.Flags = flags;
    return log;
}

// A target with all five bits passes every category. The CategoryFilters test shows that a raw
// line of category 0 reaches targets without this mask.
constexpr DWORD kEveryCategory = LOG_DOWNLOAD | LOG_UPLOAD | LOG_COMMAND | LOG_REPLY | LOG_SERVER;

// Returns bare names, directories included, from this one folder only. A set makes comparisons
// ignore the iteration order.
std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// One call to the OS error reporter, stored in the order the writer made it.
struct Report {
    int kind;
    int error;
    std::string detail;
};

// A writer over a temporary folder with a clock and settings the test sets.
class WriteLogFixture : public ::testing::Test {
protected:
    WriteLogFixture() {
        server = LogInto(dir.path(), LOG_TIME | LOG_IP | kEveryCategory | LOG_DAILY_FILE);
        writer.SetClock([this] { return now.load(); });
        CLogSettingsSource source;
        source.ServerLog = [this] { return server; };
        source.FindGroupLog = [this](const std::string& name) { return Lookup(groups, name); };
        source.FindUserLog = [this](const std::string& name) { return Lookup(users, name); };
        source.AllGroupLogs = [this] { return All(groups); };
        source.AllUserLogs = [this] { return All(users); };
        writer.SetSettingsSource(std::move(source));
        writer.SetOSCallErrorReporter([this](int kind, int error, const std::string& detail) {
            reports.push_back({kind, error, detail});
        });
    }

    // Returns a copy, so the writer never holds a reference into the map that a test may later
    // clear.
    static std::optional<CLogConfig> Lookup(const std::map<std::string, CLogConfig>& list,
                                            const std::string& name) {
        auto it = list.find(name);
        return it == list.end() ? std::nullopt : std::optional<CLogConfig>(it->second);
    }
    // Lists the entries in the map's key order.
    static std::vector<CNamedLogConfig> All(const std::map<std::string, CLogConfig>& list) {
        std::vector<CNamedLogConfig> all;
        for (const auto& [name, log] : list)
            all.push_back({name, log});
        return all;
    }

    void Log(DWORD flags, DWORD category, const std::string& text, const std::string& user = "",
             const std::string& group = "") {
        writer.AddLog(0x1A, flags, static_cast<int>(category), user, group, "10.0.0.5", "", text);
    }
    // The header embeds the clock, so compare it only while `now` still holds the value the writer
    // saw when it created the file.
    std::string Header(ELogTarget target, const std::string& name = "") const {
        return MakeLogFileHeader(target, name, now.load());
    }

    TempDir dir;
    // Monday 2004-09-13 17:05:09, so the server's daily file name ends in 20040913.TXT.
    std::atomic<std::time_t> now{LocalTime(2004, 9, 13, 17, 5, 9)};
    CLogConfig server;
    std::map<std::string, CLogConfig> groups;
    std::map<std::string, CLogConfig> users;
    std::vector<Report> reports;
    // Declared last so it is destroyed first, before the members its callbacks read.
    CWriteLogManager writer;
};

} // namespace

TEST_F(WriteLogFixture, NewServerFileGetsItsHeaderOnceAndNoErrorLine) {
    // Even with an empty queue, a flush creates today's file and writes only its header.
    writer.FlushLogs();
    const std::string path = dir.file("BVFTPDLOG_020040913.TXT");
    EXPECT_EQ(ReadBytes(path), Header(ELogTarget::Server));
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(writer.GetPendingCount(), 0u);

    Log(LIF_SERVER, LOG_SERVER, "first");
    writer.FlushLogs();
    Log(LIF_SERVER, LOG_SERVER, "second");
    writer.FlushLogs();
    // The second flush appends to the file without writing another header. Empty group and user
    // fields still leave their comma-separated slots.
    EXPECT_EQ(ReadBytes(path), Header(ELogTarget::Server) +
                                   "[0000001A]2004-09-13(17:05:09), 10.0.0.5,  ,  , first\r\n"
                                   "[0000001A]2004-09-13(17:05:09), 10.0.0.5,  ,  , second\r\n");
}

TEST_F(WriteLogFixture, ANewDaysFileAppearsAfterMidnightAcrossTheYear) {
    // At 23:59:58 on the last day of 2004 the flush makes that day's file; three seconds into 2005
    // the next flush makes a new one. Its header carries the time it was created.
    now = LocalTime(2004, 12, 31, 23, 59, 58);
    writer.FlushLogs();
    now = LocalTime(2005, 1, 1, 0, 0, 3);
    writer.FlushLogs();
    EXPECT_EQ(FilesIn(dir.path()),
              (std::set<std::string>{"BVFTPDLOG_020041231.TXT", "BVFTPDLOG_020050101.TXT"}));
    EXPECT_EQ(ReadBytes(dir.file("BVFTPDLOG_020050101.TXT")),
              "'Brevane Server' Log  -- 2005-01-01(00:00:03)\r\n"
              "Format: [ObjectID]Time, IP, Group, User, Text\r\n");
}

TEST_F(WriteLogFixture, RecordsReachTheTargetsTheirFlagsName) {
    groups["staff"] = LogInto(dir.path(), kEveryCategory | LOG_SINGLE_FILE);
    groups["quiet"] = LogInto(dir.path(), kEveryCategory | LOG_SINGLE_FILE, 0);
    users["user1"] = LogInto(dir.path(), kEveryCategory | LOG_SINGLE_FILE);
    // Dropping LOG_TIME and LOG_IP empties those columns, and LOG_SINGLE_FILE names the file
    // BVFTPDLOG_FILE.TXT instead of by date.
    server.Flags = kEveryCategory | LOG_SINGLE_FILE;

    Log(LIF_ALL, LOG_DOWNLOAD, "everywhere", "user1", "staff");
    // LIF_RAWTEXT writes the text alone, with no id or columns.
    Log(LIF_SERVER | LIF_RAWTEXT, LOG_SERVER, "server only", "user1", "staff");
    // None of these three lines reaches a group or account file: an empty group name, unknown
    // names, and a group whose isWrite is 0. None of them raises a report either.
    Log(LIF_GROUP, LOG_COMMAND, "group without a name", "user1", "");
    Log(LIF_GROUP | LIF_USER, LOG_COMMAND, "unknown group and account", "nobody", "ghosts");
    Log(LIF_GROUP, LOG_COMMAND, "group that does not log", "user1", "quiet");
    Log(LIF_USER, LOG_REPLY, "account only", "user1", "staff");
    writer.FlushLogs();

    EXPECT_EQ(
        FilesIn(dir.path()),
        (std::set<std::string>{"BVFTPDLOG_FILE.TXT", "GROUPLOG_staff_.TXT", "USERLOG_user1_.TXT"}));
    EXPECT_EQ(ReadBytes(dir.file("BVFTPDLOG_FILE.TXT")),
              Header(ELogTarget::Server) + "[0000001A] ,  , staff, user1, everywhere\r\n" +
                  "server only\r\n");
    // The group's own file leaves out the group column, so it has one field fewer than the server
    // and account lines.
    EXPECT_EQ(ReadBytes(dir.file("GROUPLOG_staff_.TXT")),
              Header(ELogTarget::Group, "staff") + "[0000001A] ,  , user1, everywhere\r\n");
    EXPECT_EQ(ReadBytes(dir.file("USERLOG_user1_.TXT")),
              Header(ELogTarget::User, "user1") + "[0000001A] ,  , staff, user1, everywhere\r\n" +
                  "[0000001A] ,  , staff, user1, account only\r\n");
    EXPECT_TRUE(reports.empty());
}

TEST_F(WriteLogFixture, CategoryFiltersFollowEachTargetsFileSet) {
    // The server takes only downloads and uploads, and the account takes only commands. "STOR a"
    // therefore reaches only the server, "CWD /" reaches only the account, and the raw line
    // reaches both.
    server.Flags = LOG_SINGLE_FILE | LOG_DOWNLOAD | LOG_UPLOAD;
    users["user1"] = LogInto(dir.path(), LOG_SINGLE_FILE | LOG_COMMAND);
    Log(LIF_ALL, LOG_COMMAND, "CWD /", "user1");
    Log(LIF_ALL, LOG_UPLOAD, "STOR a", "user1");
    Log(LIF_ALL | LIF_RAWTEXT, 0, "raw", "user1");
    writer.FlushLogs();
    EXPECT_EQ(ReadBytes(dir.file("BVFTPDLOG_FILE.TXT")),
              Header(ELogTarget::Server) + "[0000001A] ,  ,  , user1, STOR a\r\nraw\r\n");
    EXPECT_EQ(ReadBytes(dir.file("USERLOG_user1_.TXT")),
              Header(ELogTarget::User, "user1") + "[0000001A] ,  ,  , user1, CWD /\r\nraw\r\n");
}

TEST_F(WriteLogFixture, FilesThatCannotBeMadeOrOpenedAreReported) {
    // A regular file where the folder should be: no file can be made beneath
    // it, whatever the writer's privileges.
    WriteBytes(dir.file("plain"), "x");
    // Because a regular file stands where the folder should be, creating a file beneath it fails
    // with ENOTDIR whatever the test's privileges are.
    server.PathName = dir.file("plain");
    // The writer does not make missing folders, so this target fails with ENOENT.
    groups["staff"] = LogInto(dir.file("missing/deeper"), kEveryCategory | LOG_SINGLE_FILE);
    // A folder in place of the account's log file: it exists and cannot be
    // opened for writing, and must not be replaced.
    users["user1"] = LogInto(dir.path(), kEveryCategory | LOG_SINGLE_FILE);
    // An existing directory under the account file's name must give an open failure rather than be
    // removed or replaced.
    fs::create_directory(dir.file("USERLOG_user1_.TXT"));

    Log(LIF_ALL, LOG_COMMAND, "lost", "user1", "staff");
    writer.FlushLogs();

    // The reports come in the order server, group, account. After a failed target, the writer goes
    // on to the next one.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].kind, CWriteLogManager::kCreateFailedKind);
    EXPECT_EQ(reports[0].error, ENOTDIR);
    EXPECT_EQ(reports[0].detail, dir.file("plain/BVFTPDLOG_020040913.TXT"));
    EXPECT_EQ(reports[1].kind, CWriteLogManager::kCreateFailedKind);
    EXPECT_EQ(reports[1].error, ENOENT);
    EXPECT_EQ(reports[1].detail, dir.file("missing/deeper/GROUPLOG_staff_.TXT"));
    EXPECT_EQ(reports[2].kind, CWriteLogManager::kOpenFailedKind);
    EXPECT_EQ(reports[2].error, EISDIR);
    EXPECT_TRUE(fs::is_directory(dir.file("USERLOG_user1_.TXT")));
    // Lines that could not be written are not left in the queue.
    EXPECT_EQ(writer.GetPendingCount(), 0u);
}

TEST_F(WriteLogFixture, ALogFileThatIsNoPlainFileIsReportedAndLeftAlone) {
    // Another user may put a FIFO or a link where the log file goes: the
    // writer must neither wait on it nor write through it.
    server.Flags = kEveryCategory | LOG_SINGLE_FILE;
    const std::string log = dir.file("BVFTPDLOG_FILE.TXT");
    const std::string victim = dir.file("victim");
    struct Case {
        const char* what;
        std::function<void()> plant;
        int error;
    };
    // The expected codes are those open(2) gives for a non-blocking write open of a FIFO without a
    // reader (ENXIO) and for a final-component link opened with O_NOFOLLOW (ELOOP). The FIFO with
    // a reader is reported with EINVAL.
    const std::vector<Case> cases = {
        {"FIFO without a reader", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }, ENXIO},
        {"FIFO with a reader", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }, EINVAL},
        {"link to a file", [&] { fs::create_symlink(victim, log); }, ELOOP},
        {"link to nothing", [&] { fs::create_symlink(dir.file("nowhere"), log); }, ELOOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This clears the previous case's planted entry, and the victim file is rewritten, so each
        // case starts from the same state.
        fs::remove(log);
        WriteBytes(victim, "kept\n");
        c.plant();
        UniqueFd reader;
        // Only the EINVAL row opens a reader. It opens non-blocking so the test itself does not
        // wait for a writer.
        if (c.error == EINVAL)
            reader.reset(::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        reports.clear();
        Log(LIF_SERVER, LOG_SERVER, "USER evil");
        writer.FlushLogs();

        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].kind, CWriteLogManager::kOpenFailedKind);
        EXPECT_EQ(reports[0].error, c.error);
        EXPECT_EQ(reports[0].detail, log);
        // An unchanged victim and a missing "nowhere" show that neither link was followed, whether
        // for writing or for creating.
        EXPECT_EQ(ReadBytes(victim), "kept\n");
        EXPECT_FALSE(fs::exists(dir.file("nowhere")));
        char byte = 0;
        if (reader.valid()) {
            // A read of 0 or -1 means no byte was written into the FIFO.
            EXPECT_LE(::read(reader.get(), &byte, 1), 0);
        }
        // symlink_status inspects the planted entry itself rather than its target, so this shows
        // the entry was not replaced by a regular file.
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(log)));
        EXPECT_EQ(writer.GetPendingCount(), 0u);
    }
}

TEST_F(WriteLogFixture, AReportThatLogsDuringACycleIsWrittenInTheNextOne) {
    server.Flags = LOG_SINGLE_FILE | kEveryCategory;
    groups["staff"] = LogInto(dir.file("missing"), kEveryCategory | LOG_SINGLE_FILE);
    // The reporter queues a line while a flush is running. That line must wait for the next cycle
    // rather than be lost or written in the middle of the current one.
    writer.SetOSCallErrorReporter([this](int kind, int error, const std::string& detail) {
        writer.AddLogFmt(0, LIF_SERVER | LIF_RAWTEXT | LIF_ERROR, static_cast<int>(LOG_SERVER), "",
                         "", "", "", "kind %d errno %d [%s]", kind, error, detail.c_str());
    });
    Log(LIF_GROUP, LOG_COMMAND, "x", "user1", "staff");
    writer.FlushLogs();
    // The one pending line is the reporter's error line. The failed "x" line has already been
    // dropped.
    EXPECT_EQ(writer.GetPendingCount(), 1u);
    EXPECT_EQ(ReadBytes(dir.file("BVFTPDLOG_FILE.TXT")), Header(ELogTarget::Server));

    // With the failing group gone, the next flush writes the error line without triggering another
    // report. The expected 8 is the kind reported earlier for a missing folder. LIF_ERROR prefixes
    // the text with "Error : ".
    groups.clear();
    writer.FlushLogs();
    EXPECT_EQ(ReadBytes(dir.file("BVFTPDLOG_FILE.TXT")),
              Header(ELogTarget::Server) + "Error : kind 8 errno " + std::to_string(ENOENT) + " [" +
                  dir.file("missing/GROUPLOG_staff_.TXT") + "]\r\n");
}

TEST_F(WriteLogFixture, TheMainWindowSharesEveryLineWithTheFiles) {
    server.Flags = LOG_SINGLE_FILE | kEveryCategory;
    // This line is queued before a window callback exists, so it is never shown in the window.
    Log(LIF_SERVER | LIF_RAWTEXT, LOG_SERVER, "before the window");
    std::vector<std::shared_ptr<const CLogItem>> shown;
    writer.SetMainWindowPost(
        [&](std::shared_ptr<const CLogItem> line) { shown.push_back(std::move(line)); });

    auto item = std::make_unique<CLogItem>();
    item->m_dwFlags = LIF_ALL;
    item->m_nCategory = static_cast<int>(LOG_COMMAND);
    item->m_strUser = "user1";
    item->m_strText = "held back until USER";
    // Keeping the raw pointer lets the test check that the window received the very object that
    // was posted, not a copy.
    const CLogItem* posted = item.get();
    writer.PostLog(std::move(item));
    // A null post neither reaches the window nor adds to the queue.
    writer.PostLog(nullptr);

    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].get(), posted);
    EXPECT_EQ(shown[0]->m_strText, "held back until USER");
    EXPECT_EQ(shown[0]->m_dwFlags, LIF_ALL);
    // Two lines are pending: the earlier Log and the posted item. Showing a line in the window
    // does not remove it from the file queue.
    EXPECT_EQ(writer.GetPendingCount(), 2u);

    writer.FlushLogs();
    EXPECT_EQ(ReadBytes(dir.file("BVFTPDLOG_FILE.TXT")),
              Header(ELogTarget::Server) + "before the window\r\n" +
                  "[00000000] ,  ,  , user1, held back until USER\r\n");
}

TEST_F(WriteLogFixture, TextEntryPoints) {
    // The resource id given here produces an empty text field. The line is still written with its
    // columns.
    writer.AddLogRes(0, LIF_SERVER, static_cast<int>(LOG_SERVER), "", "", "", "", 0xFFFFu);
    // The format is applied printf-style: "%s=%04d" with "port" and 21 gives "port=0021".
    writer.AddLogFmt(3, LIF_SERVER, static_cast<int>(LOG_SERVER), "", "", "", "", "%s=%04d", "port",
                     21);
    writer.FlushLogs();
    EXPECT_EQ(ReadBytes(dir.file("BVFTPDLOG_020040913.TXT")),
              Header(ELogTarget::Server) + "[00000000]2004-09-13(17:05:09),  ,  ,  , \r\n" +
                  "[00000003]2004-09-13(17:05:09),  ,  ,  , port=0021\r\n");
}

TEST_F(WriteLogFixture, CurrentFileNamesFollowTheClock) {
    std::string name;
    EXPECT_TRUE(writer.GetServerLogFileName(name));
    EXPECT_EQ(name, "BVFTPDLOG_020040913.TXT");
    // On Monday the 13th, a weekly file takes the preceding Sunday's date, 20040912.
    EXPECT_TRUE(writer.GetGroupLogFileName("staff", LogInto("", LOG_WEEKLY_FILE), name));
    EXPECT_EQ(name, "GROUPLOG_staff_020040912.TXT");
    // A target with no file-mode flag has no file name: the call returns false and clears `name`.
    EXPECT_FALSE(writer.GetUserLogFileName("user1", LogInto("", LOG_TIME), name));
    EXPECT_EQ(name, "");
}

// Each row builds a fresh folder, sets the server's mode, rule and clock, runs DeleteOldLogs, and
// lists the survivors. Files that do not match the server's exact upper-case stem and .TXT ending
// are never touched.
TEST_F(WriteLogFixture, RetentionRules) {
    struct Row {
        const char* name;
        DWORD mode;
        DWORD rule;
        bool atStartup;
        std::time_t today;
        std::set<std::string> kept; // of the server's own files below
    };
    const std::vector<std::string> serverFiles = {
        "BVFTPDLOG_020040905.TXT", "BVFTPDLOG_020040906.TXT", "BVFTPDLOG_020040907.TXT",
        "BVFTPDLOG_020040911.TXT", "BVFTPDLOG_020040912.TXT", "BVFTPDLOG_020040913.TXT",
        "BVFTPDLOG_FILE.TXT", "BVFTPDLOG_0200409.TXT", "BVFTPDLOG_old copy.TXT",
        // The server's pattern has no name in it: a middle that would be a
        // group's or an account's name with its stem is the server's too.
        "BVFTPDLOG_old_020040913.TXT", "BVFTPDLOG_old_.TXT"};
    const std::time_t monday = LocalTime(2004, 9, 13);
    // Worked cases for Monday the 13th: the day rule keeps the 12th and 13th, and the week rule
    // keeps the 7th through the 13th and drops the 6th. Undated names such as BVFTPDLOG_FILE.TXT
    // go under either rule unless they are the current single file. On Thursday the 16th, the day
    // rule keeps the 12th only because it names the current weekly file.
    const Row rows[] = {
        {"keep a day",
         LOG_DAILY_FILE,
         LOG_DELETE_AFTER_DAY,
         false,
         monday,
         {"BVFTPDLOG_020040912.TXT", "BVFTPDLOG_020040913.TXT"}},
        {"keep a week",
         LOG_DAILY_FILE,
         LOG_DELETE_AFTER_WEEK,
         false,
         monday,
         {"BVFTPDLOG_020040907.TXT", "BVFTPDLOG_020040911.TXT", "BVFTPDLOG_020040912.TXT",
          "BVFTPDLOG_020040913.TXT"}},
        {"week wins over day",
         LOG_DAILY_FILE,
         LOG_DELETE_AFTER_WEEK | LOG_DELETE_AFTER_DAY,
         false,
         monday,
         {"BVFTPDLOG_020040907.TXT", "BVFTPDLOG_020040911.TXT", "BVFTPDLOG_020040912.TXT",
          "BVFTPDLOG_020040913.TXT"}},
        {"delete at start, not in a cycle",
         LOG_DAILY_FILE,
         LOG_DELETE_AT_START,
         false,
         monday,
         {serverFiles.begin(), serverFiles.end()}},
        {"delete at start takes today's file too",
         LOG_DAILY_FILE,
         LOG_DELETE_AT_START,
         true,
         monday,
         {}},
        {"delete at start takes the single file too",
         LOG_SINGLE_FILE,
         LOG_DELETE_AT_START,
         true,
         monday,
         {}},
        {"single file outlives the day rule",
         LOG_SINGLE_FILE,
         LOG_DELETE_AFTER_DAY,
         false,
         monday,
         {"BVFTPDLOG_020040912.TXT", "BVFTPDLOG_020040913.TXT", "BVFTPDLOG_FILE.TXT"}},
        {"current weekly file outlives the day rule",
         LOG_WEEKLY_FILE,
         LOG_DELETE_AFTER_DAY,
         false,
         LocalTime(2004, 9, 16),
         {"BVFTPDLOG_020040912.TXT"}},
        {"no rule", LOG_DAILY_FILE, 0, true, monday, {serverFiles.begin(), serverFiles.end()}},
    };
    const std::vector<std::string> foreignFiles = {"bvftpdlog_020040901.txt",
                                                   "BVFTPDLOG_020040901.TXT.old", "notes.txt"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir folder;
        for (const auto& name : serverFiles)
            WriteBytes(folder.file(name), "x");
        for (const auto& name : foreignFiles)
            WriteBytes(folder.file(name), "x");
        // Read-only files go as well.
        ::chmod(folder.file("BVFTPDLOG_020040905.TXT").c_str(), 0444);
        // The server's isWrite is 0, so retention runs even for a target that writes nothing.
        server = LogInto(folder.path(), row.mode | row.rule, 0);
        now = row.today;
        // With atStartup false, LOG_DELETE_AT_START removes nothing. With true, it removes every
        // matching file, today's and the single file included.
        writer.DeleteOldLogs(row.atStartup);

        std::set<std::string> expected = row.kept;
        expected.insert(foreignFiles.begin(), foreignFiles.end());
        EXPECT_EQ(FilesIn(folder.path()), expected);
    }
}

TEST_F(WriteLogFixture, RetentionLeavesOtherTargetsWithSimilarNamesAlone) {
    // An empty server path means the server's files in `dir` are not considered, so
    // BVFTPDLOG_020040101.TXT survives.
    server = LogInto("", LOG_DAILY_FILE);
    groups["a"] = LogInto(dir.path(), LOG_DAILY_FILE | LOG_DELETE_AFTER_DAY);
    // "*" and "bad/name" must match only literally; a wildcard reading of "*" would sweep up every
    // group file.
    groups["*"] = LogInto(dir.path(), LOG_DAILY_FILE | LOG_DELETE_AFTER_DAY);
    groups["bad/name"] = LogInto(dir.path(), LOG_DAILY_FILE | LOG_DELETE_AFTER_DAY);
    users["a"] = LogInto(dir.path(), LOG_SINGLE_FILE | LOG_DELETE_AFTER_WEEK);
    const std::vector<std::string> files = {
        "GROUPLOG_a_020040101.TXT", "GROUPLOG_a_020040913.TXT", "GROUPLOG_a_b_020040101.TXT",
        "GROUPLOG_a_b_.TXT",        "USERLOG_a_.TXT",           "USERLOG_a_020040101.TXT",
        "USERLOG_ab_020040101.TXT", "BVFTPDLOG_020040101.TXT",  "GROUPLOG_a_old.TXT",
        "GROUPLOG_a__.TXT"};
    for (const auto& name : files)
        WriteBytes(dir.file(name), "x");
    // A directory with a dated name survives, because only files are deleted.
    fs::create_directory(dir.file("GROUPLOG_a_020040102.TXT"));

    // The day and week rules also apply when atStartup is true. "a" loses its old dated file and
    // GROUPLOG_a_old.TXT, but keeps names that could belong to groups "a_b" or "a_". The account
    // "a" keeps its single file and loses its dated file, while account "ab" is left alone.
    writer.DeleteOldLogs(true);
    EXPECT_EQ(FilesIn(dir.path()),
              (std::set<std::string>{"GROUPLOG_a_020040913.TXT", "GROUPLOG_a_020040102.TXT",
                                     "GROUPLOG_a_b_020040101.TXT", "GROUPLOG_a_b_.TXT",
                                     "USERLOG_a_.TXT", "USERLOG_ab_020040101.TXT",
                                     "BVFTPDLOG_020040101.TXT", "GROUPLOG_a__.TXT"}));
}

namespace {

// A writer's settings: the server's single file in `folder`, every category.
CLogSettingsSource SingleServerFileIn(const std::string& folder) {
    CLogSettingsSource source;
    // Only ServerLog is filled, and every line in the thread tests is flagged LIF_SERVER alone.
    source.ServerLog = [folder] { return LogInto(folder, LOG_SINGLE_FILE | kEveryCategory); };
    return source;
}

} // namespace

TEST(WriteLogThread, StoppingWritesWhatIsStillQueued) {
    TempDir dir;
    CWriteLogManager writer;
    writer.SetSettingsSource(SingleServerFileIn(dir.path()));
    ASSERT_TRUE(writer.Start());
    writer.AddLog(0, LIF_SERVER | LIF_RAWTEXT, static_cast<int>(LOG_SERVER), "", "", "", "",
                  "last words");
    // Stop writes what is still queued before it returns, so the pending count is zero afterwards.
    writer.Stop();
    EXPECT_EQ(writer.GetPendingCount(), 0u);
    const std::string bytes = ReadBytes(dir.file("BVFTPDLOG_FILE.TXT"));
    // The header ends with CRLF, so the last line follows one directly.
    EXPECT_TRUE(bytes.ends_with("\r\nlast words\r\n")) << bytes;
}

// The writer yields to the threads a user waits on: its nice value is two
// above the process's own.
TEST(WriteLogThread, TheWritersThreadRunsBelowTheRestOfTheProcess) {
    const int background = BackgroundNiceOfThisProcess();
    // The test skips when the background nice equals the process's own.
    if (background == ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid())))
        GTEST_SKIP() << "the process already runs at the lowest priority";
    // Counting the threads already at that nice lets the writer's thread show up as exactly one
    // more.
    const std::size_t before = ThreadsAtNice(background).size();
    TempDir dir;
    CWriteLogManager writer;
    writer.SetSettingsSource(SingleServerFileIn(dir.path()));
    ASSERT_TRUE(writer.Start());
    // The test waits because the thread may lower its priority only after Start returns. After
    // Stop, the count drops back, showing the thread has ended.
    EXPECT_EQ(WaitForThreadsAtNice(background, before + 1).size(), before + 1);
    writer.Stop();
    EXPECT_EQ(WaitForThreadsAtNice(background, before).size(), before);
}

TEST(WriteLogThread, LinesFromManyThreadsAreAllWrittenOnce) {
    TempDir dir;
    CWriteLogManager writer;
    writer.SetSettingsSource(SingleServerFileIn(dir.path()));
    // A 1 ms period makes flush cycles interleave with the producers, so queueing and writing
    // overlap.
    writer.SetPeriod(std::chrono::milliseconds(1));
    ASSERT_TRUE(writer.Start());

    constexpr int kThreads = 4;
    constexpr int kLinesEach = 200;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&writer, t] {
            for (int i = 0; i < kLinesEach; ++i)
                writer.AddLogFmt(0, LIF_SERVER | LIF_RAWTEXT, static_cast<int>(LOG_SERVER), "", "",
                                 "", "", "t%d-%d", t, i);
        });
    for (auto& producer : producers)
        producer.join();
    writer.Stop();

    const std::string bytes = ReadBytes(dir.file("BVFTPDLOG_FILE.TXT"));
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLinesEach; ++i) {
            // The leading newline and trailing CRLF anchor a whole line, so "t1-1" does not match
            // within "t1-10".
            const std::string line = "\nt" + std::to_string(t) + "-" + std::to_string(i) + "\r\n";
            const auto first = bytes.find(line);
            ASSERT_NE(first, std::string::npos) << line;
            // A second search starting past the first hit shows that each line was written exactly
            // once.
            EXPECT_EQ(bytes.find(line, first + 1), std::string::npos) << line;
        }
}
