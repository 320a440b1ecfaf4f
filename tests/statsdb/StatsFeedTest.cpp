/*
 * Runs the statistics feed end to end against each backend in kBackends, and against SQLite alone
 * for two settings cases. Each test makes a data source with the support helpers and drives a
 * FeedRun through Start, Add, settings changes and Shutdown. It then reads the tables back through
 * ODBC and compares each column's text and SQL type. Log lines are matched against resource
 * strings loaded and filled here, so the tests follow the string table rather than fixed wording.
 * Several checks wait on the captured log, since the feed reports its state changes there.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "FeedRun.h"
#include "StatsTestSupport.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "services/DBDraventManager.h"

using namespace statstest;
using namespace std::chrono_literals;

namespace {

// Loads a resource string and puts dsn in place of its first %s only. A later %s stays as it is,
// and the default empty dsn simply removes the placeholder, as for lines that name no data source.
std::string LineText(unsigned id, const std::string& dsn = {}) {
    std::string text = bv::res::LoadString(id);
    if (std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, dsn);
    return text;
}

// Fills a resource format with printf rules, so each argument must match its conversion in type;
// this is why callers pass values such as 3ul or dsn.c_str(). Text past 1023 bytes is cut off.
template <typename... Args> std::string FormatLine(unsigned id, Args... args) {
    char text[1024];
    std::snprintf(text, sizeof(text), bv::res::LoadString(id).c_str(), args...);
    return text;
}

// The line that carries the ODBC driver's diagnostic: "[SQLSTATE] text".
void ExpectDriverReason(const LogLine& line, const std::string& dsn) {
    // Formatting with an empty reason yields everything before the driver's text, so whatever
    // follows this prefix in the line is the reason itself.
    const std::string prefix = FormatLine(bv::ids::kStatsDbError, dsn.c_str(), "");
    ASSERT_EQ(line.text.substr(0, prefix.size()), prefix) << line.text;
    const std::string reason = line.text.substr(prefix.size());
    // Nine bytes covers a bracketed five-character SQLSTATE at indexes 0 to 6, plus at least two
    // more bytes of text.
    ASSERT_GE(reason.size(), 9u) << line.text;
    EXPECT_EQ(reason[0], '[') << reason;
    EXPECT_EQ(reason[6], ']') << reason;
    EXPECT_EQ(line.flags, bv::kStatsLogErrorFlags);
}

// Checks a row after its Idx column: the texts, and by letter the kind of
// each column: S text, T timestamp, L integer.
void ExpectRow(const Row& row, const std::vector<std::string>& texts, const std::string& kinds) {
    // The row holds the Idx column at index 0 and then one cell per expected text, so row[i + 1]
    // pairs with texts[i] and kinds[i]. kinds must be at least as long as texts.
    ASSERT_EQ(row.size(), texts.size() + 1);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE("column " + std::to_string(i + 1));
        const Cell& cell = row[i + 1];
        EXPECT_EQ(cell.text, texts[i]);
        switch (kinds[i]) {
        case 'T':
            EXPECT_EQ(cell.type, SQL_TYPE_TIMESTAMP);
            break;
        case 'L':
            // Either integer width passes, so one expectation serves every backend.
            EXPECT_TRUE(cell.type == SQL_INTEGER || cell.type == SQL_BIGINT) << cell.type;
            break;
        default:
            // Any letter other than T or L, such as S, expects a narrow or wide varchar.
            EXPECT_TRUE(cell.type == SQL_VARCHAR || cell.type == SQL_WVARCHAR) << cell.type;
        }
    }
}

constexpr std::uint32_t kStart = 1700000000; // 2023-11-14
// Above the signed 32-bit maximum of 2147483647 yet within uint32, so a record ending here checks
// that such times still land as timestamps.
constexpr std::uint32_t kPast2038 = 3000000000u;

// Each instance runs on one BackendRow from kBackends. SetUp fails the PostgreSQL tests outright,
// showing the support file's problem text, when the cluster did not start.
class StatsFeedOnBackend : public ::testing::TestWithParam<BackendRow> {
protected:
    void SetUp() override {
        if (GetParam().backend == Backend::PostgreSQL) {
            ASSERT_EQ(PostgreSQLProblem(), "");
        }
    }

    // Returns a new data source whose tables InitDatabase has made, or an empty string when
    // creation or initialisation failed; callers assert against the empty string.
    std::string ReadyDataSource() {
        std::string dsn = MakeFreshDataSource(GetParam().backend);
        if (!dsn.empty() && !bv::CMDBManager::InitDatabase(dsn))
            return {};
        return dsn;
    }
};

} // namespace

TEST_P(StatsFeedOnBackend, EveryRecordTypeLandsAsARow) {
    std::string dsn = ReadyDataSource();
    ASSERT_NE(dsn, "");
    const std::string hangul100 = [] {
        std::string text;
        for (int i = 0; i < 100; ++i)
            text += "가";
        return text;
    }();
    // Each of these Hangul syllables takes three bytes in UTF-8, so 100 of them make 300 bytes.
    // The stored name is expected cut to the first 86 characters, 258 bytes, on a character
    // boundary.
    const std::string hangul86 = hangul100.substr(0, 86 * 3);
    // Expected timestamps use local time in the same pattern Query prints, so the comparison holds
    // in any time zone.
    const std::string T0 = LocalTimeText(kStart);
    const std::string T1 = LocalTimeText(kStart + 3661);
    const std::string TFar = LocalTimeText(kPast2038);

    {
        // The block ends the run's lifetime before the tables are read back.
        FeedRun run(dsn);
        ASSERT_TRUE(run.Start());
        // Opening a ready data source is expected to log exactly two lines: init done, then
        // writing started.
        auto lines = run.log.WaitFor(2);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].text, LineText(bv::ids::kStatsDbInitDone, dsn));
        EXPECT_EQ(lines[1].text, LineText(bv::ids::kStatsWritingStarted));
        EXPECT_EQ(lines[0].flags, bv::kStatsLogFlags);
        EXPECT_EQ(lines[0].category, bv::kStatsLogCategory);
        EXPECT_EQ(run.Feed().IsOpen(), 1);

        // Size 0x1'0000'0005 checks the split into an upper half of 1 and a lower half of 5, and
        // the apostrophe in the name checks quoting.
        run.Add(MakeFileItem(bv::DBI_FILEUPLOAD_ACCOUNT, "", "kim", "it's 파일.txt", kStart,
                             kStart + 3661, 0x1'0000'0005ull, 1));
        // A 259-character ID is expected stored as its first 255 characters. The kPast2038 end
        // should be stored as a timestamp, and size 0x8000'0000 as upper half 0 with a lower half
        // that reads negative.
        run.Add(MakeFileItem(bv::DBI_FILEDOWNLOAD_ACCOUNT, "", std::string(259, 'a'), "big.iso",
                             kStart, kPast2038, 0x8000'0000ull, 0));
        // A name without a dot gets an empty extension, and success 7 still stores Y, so any
        // nonzero success counts.
        run.Add(MakeFileItem(bv::DBI_FILEUPLOAD_GROUP, "dev group", "lee", hangul100, kStart,
                             kStart, 0, 7));
        run.Add(
            MakeFileItem(bv::DBI_FILEDOWNLOAD_GROUP, "dev", "lee", "a.b.c", kStart, kStart, 10, 1));
        // The quote and the SQL text in the file name are expected back unchanged, and with no dot
        // the extension is empty.
        run.Add(MakeFileItem(bv::DBI_FILEUPLOAD_OTHER, "park", "kim", "x'; DROP TABLE x;--", kStart,
                             kStart, 11, 1));
        run.Add(MakeFileItem(bv::DBI_FILEDOWNLOAD_OTHER, "park", "lee", "photo.jpg", kStart, kStart,
                             12, 0));
        // 100000 seconds is 27 h 46 min 40 s. The expected duration text keeps hours past 24
        // instead of wrapping into days.
        run.Add(MakeStayItem(bv::DBI_LOGINOUTTIME_ACCOUNT, "", "kim", kStart, kStart + 100000));
        run.Add(MakeStayItem(bv::DBI_LOGINOUTTIME_GROUP, "dev", "lee", kStart, kStart));
        run.Add(MakeStayItem(bv::DBI_LOGINOUTTIME_OTHER, "park", "kim", kStart, kStart + 3661));
        // Shutdown passes the run's times and its connection, upload and download counts, which
        // come back as the FTPService row below. A QueuedCount of 0 afterwards shows nothing was
        // left waiting.
        run.Shutdown(kStart, kStart + 3661, 3, 2, 1);
        EXPECT_EQ(run.Feed().QueuedCount(), 0u);
    }

    // Account file tables hold ID, file name, extension, start, end, the two size halves and the
    // success flag. Group and other tables add an owner column in front, hence "S" + fileKinds.
    const std::string fileKinds = "SSSTTLLS";
    auto rows = TableRows(dsn, "FileUpload_Account");
    ASSERT_EQ(rows.size(), 1u);
    ExpectRow(rows[0], {"kim", "it's 파일.txt", "txt", T0, T1, "1", "5", "Y"}, fileKinds);

    rows = TableRows(dsn, "FileDownload_Account");
    ASSERT_EQ(rows.size(), 1u);
    // HalfText shows the lower half as a signed 32-bit value, here -2147483648.
    ExpectRow(rows[0],
              {std::string(255, 'a'), "big.iso", "iso", T0, TFar, "0", HalfText(0x8000'0000u), "N"},
              fileKinds);

    rows = TableRows(dsn, "FileUpload_Group");
    ASSERT_EQ(rows.size(), 1u);
    ExpectRow(rows[0], {"dev group", "lee", hangul86, "", T0, T0, "0", "0", "Y"}, "S" + fileKinds);

    rows = TableRows(dsn, "FileDownload_Group");
    ASSERT_EQ(rows.size(), 1u);
    ExpectRow(rows[0], {"dev", "lee", "a.b.c", "c", T0, T0, "0", "10", "Y"}, "S" + fileKinds);

    rows = TableRows(dsn, "FileUpload_Other");
    ASSERT_EQ(rows.size(), 1u);
    ExpectRow(rows[0], {"park", "kim", "x'; DROP TABLE x;--", "", T0, T0, "0", "11", "Y"},
              "S" + fileKinds);

    rows = TableRows(dsn, "FileDownload_Other");
    ASSERT_EQ(rows.size(), 1u);
    ExpectRow(rows[0], {"park", "lee", "photo.jpg", "jpg", T0, T0, "0", "12", "N"},
              "S" + fileKinds);

    rows = TableRows(dsn, "LoginoutTime_Account");
    ASSERT_EQ(rows.size(), 1u);
    ExpectRow(rows[0], {"kim", T0, LocalTimeText(kStart + 100000), "Hour=27, Minute=46, Second=40"},
              "STTS");

    rows = TableRows(dsn, "LoginoutTime_Group");
    ASSERT_EQ(rows.size(), 1u);
    ExpectRow(rows[0], {"dev", "lee", T0, T0, "Hour=0, Minute=0, Second=0"}, "SSTTS");

    rows = TableRows(dsn, "LoginoutTime_Other");
    ASSERT_EQ(rows.size(), 1u);
    ExpectRow(rows[0], {"park", "kim", T0, T1, "Hour=1, Minute=1, Second=1"}, "SSTTS");

    rows = TableRows(dsn, "FTPService");
    ASSERT_EQ(rows.size(), 1u);
    // Three counts, each as an upper and a lower half: 0 and 3, 0 and 2, 0 and 1.
    ExpectRow(rows[0], {T0, T1, "0", "3", "0", "2", "0", "1"}, "TTLLLLLL");
}

TEST_P(StatsFeedOnBackend, TotalsAccumulateAcrossTwoRuns) {
    std::string dsn = ReadyDataSource();
    ASSERT_NE(dsn, "");
    struct RunCounts {
        std::uint64_t connections, uploads, downloads;
    };
    // The first run's 0x1'FFFF'FFFF connections and the downloads of 0x8000'0000 in both runs make
    // the totals carry from the lower into the upper half.
    const RunCounts runs[] = {{0x1'FFFF'FFFFull, 5, 0x8000'0000ull}, {1, 7, 0x8000'0000ull}};
    std::uint32_t start = kStart;
    for (const RunCounts& counts : runs) {
        FeedRun run(dsn);
        ASSERT_TRUE(run.Start());
        ASSERT_EQ(run.log.WaitFor(2).size(), 2u);
        run.Shutdown(start, start + 60, counts.connections, counts.uploads, counts.downloads);
        // The runs start an hour apart, so the two FTPService rows have distinct times.
        start += 3600;
    }

    auto totals = TableRows(dsn, "DBInformation");
    ASSERT_EQ(totals.size(), 1u);
    // 0x2'0000'0000 connections, 12 uploads, 0x1'0000'0000 downloads.
    const char* expected[] = {"2", "0", "0", "12", "1", "0"};
    // Columns from index 2 hold the three totals as halves, upper half first, in the order
    // connections, uploads, downloads.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(totals[0][i + 2].text, expected[i]) << "column " << i + 2;

    auto services = TableRows(dsn, "FTPService");
    ASSERT_EQ(services.size(), 2u);
    // Unlike the totals, each run's row keeps its own counts: 0x1'FFFF'FFFF shows as upper half 1
    // and lower half -1.
    ExpectRow(services[0],
              {LocalTimeText(kStart), LocalTimeText(kStart + 60), "1", HalfText(0xFFFF'FFFFu), "0",
               "5", "0", HalfText(0x8000'0000u)},
              "TTLLLLLL");
    ExpectRow(services[1],
              {LocalTimeText(kStart + 3600), LocalTimeText(kStart + 3660), "0", "1", "0", "7", "0",
               HalfText(0x8000'0000u)},
              "TTLLLLLL");
}

TEST_P(StatsFeedOnBackend, MissingDatabaseIsReportedAndRecordsWait) {
    std::string file;
    // A data source entry with no database behind it; for SQLite, file receives the path the
    // database would have.
    std::string dsn = MakeMissingDataSource(GetParam().backend, &file);
    ASSERT_NE(dsn, "");
    FeedRun run(dsn);
    ASSERT_TRUE(run.Start());
    // Four lines are expected: not found, the driver's reason, init failed and writing stopped.
    auto lines = run.log.WaitFor(4);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, LineText(bv::ids::kStatsDbNotFound, dsn));
    EXPECT_EQ(lines[0].flags, bv::kStatsLogFlags);
    // The driver's own reason follows.
    ExpectDriverReason(lines[1], dsn);
    EXPECT_EQ(lines[2].text, LineText(bv::ids::kStatsDbInitFailed, dsn));
    EXPECT_EQ(lines[2].flags, bv::kStatsLogErrorFlags);
    EXPECT_EQ(lines[3].text, LineText(bv::ids::kStatsWritingStopped));
    EXPECT_EQ(run.Feed().IsOpen(), 0);

    run.Add(MakeStayItem(bv::DBI_LOGINOUTTIME_ACCOUNT, "", "kim", kStart, kStart + 5));
    EXPECT_EQ(run.Feed().QueuedCount(), 1u); // waits for the data source or the exit
    run.Shutdown(kStart, kStart + 5, 1, 0, 0);
    EXPECT_EQ(run.Feed().QueuedCount(), 0u);
    // Still missing at exit: the records that could not be written are counted.
    lines = run.log.WaitFor(5);
    ASSERT_EQ(lines.size(), 5u);
    // The count of 3 takes in the stay record and what Shutdown added; none of them reached the
    // database.
    EXPECT_EQ(lines[4].text, FormatLine(bv::ids::kStatsLostAtExit, 3ul, dsn.c_str()));
    if (!file.empty()) {
        // The feed must not create the SQLite file itself while it looks for the database.
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST_P(StatsFeedOnBackend, ChangedTableIsReported) {
    std::string dsn = ReadyDataSource();
    ASSERT_NE(dsn, "");
    // The extra column makes the table differ from the five columns the feed expects, and
    // initialisation is expected to stop on it.
    ASSERT_TRUE(Execute(dsn, "ALTER TABLE " + Quoted("LoginoutTime_Account") + " ADD COLUMN " +
                                 Quoted("Note") + " INTEGER"));
    FeedRun run(dsn);
    ASSERT_TRUE(run.Start());
    auto lines = run.log.WaitFor(4);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, LineText(bv::ids::kStatsDbTablesDiffer, dsn));
    EXPECT_EQ(lines[1].text, FormatLine(bv::ids::kStatsDbError, dsn.c_str(),
                                        "table LoginoutTime_Account has 6 columns, not 5"));
    EXPECT_EQ(lines[2].text, LineText(bv::ids::kStatsDbInitFailed, dsn));
    EXPECT_EQ(lines[3].text, LineText(bv::ids::kStatsWritingStopped));
}

TEST_P(StatsFeedOnBackend, ReopenSwitchesToTheNewDataSource) {
    std::string first = ReadyDataSource();
    std::string second = ReadyDataSource();
    ASSERT_NE(first, "");
    ASSERT_NE(second, "");
    FeedRun run(first);
    ASSERT_TRUE(run.Start());
    ASSERT_EQ(run.log.WaitFor(2).size(), 2u);
    run.Add(MakeStayItem(bv::DBI_LOGINOUTTIME_ACCOUNT, "", "first", kStart, kStart + 1));
    // The new settings take effect only on RequestReopen. The record added before this stays with
    // the first source, as the final row checks show.
    run.SetSettings(second, true);
    run.Feed().RequestReopen();
    // Closing the old source logs 1204, then the new one is opened: 1201, 1205.
    auto lines = run.log.WaitFor(5);
    ASSERT_EQ(lines.size(), 5u);
    // Indexes 0 and 1 hold the first source's start lines, so the reopen lines begin at index 2.
    EXPECT_EQ(lines[2].text, LineText(bv::ids::kStatsWritingStopped));
    EXPECT_EQ(lines[3].text, LineText(bv::ids::kStatsDbInitDone, second));
    EXPECT_EQ(lines[4].text, LineText(bv::ids::kStatsWritingStarted));
    run.Add(MakeStayItem(bv::DBI_LOGINOUTTIME_ACCOUNT, "", "second", kStart, kStart + 1));
    run.Shutdown(kStart, kStart + 1, 0, 0, 0);

    auto oldRows = TableRows(first, "LoginoutTime_Account");
    ASSERT_EQ(oldRows.size(), 1u);
    EXPECT_EQ(oldRows[0][1].text, "first");
    auto newRows = TableRows(second, "LoginoutTime_Account");
    ASSERT_EQ(newRows.size(), 1u);
    EXPECT_EQ(newRows[0][1].text, "second");
}

// Names each instance after its backend row, so failures read per backend.
INSTANTIATE_TEST_SUITE_P(Backends, StatsFeedOnBackend, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs on SQLite only and checks that records queued before statistics are switched off are never
// written.
TEST(StatsFeed, StatisticsOffDropsRecordsUnwritten) {
    std::string dsn = MakeFreshDataSource(Backend::SQLite);
    ASSERT_NE(dsn, "");
    ASSERT_EQ(bv::CMDBManager::InitDatabase(dsn), 1);
    FeedRun run(dsn);
    ASSERT_TRUE(run.Start());
    ASSERT_EQ(run.log.WaitFor(2).size(), 2u);
    run.Add(MakeStayItem(bv::DBI_LOGINOUTTIME_ACCOUNT, "", "queued", kStart, kStart + 1));
    ASSERT_EQ(run.Feed().QueuedCount(), 1u);
    // Switched off while a record waits: the next flush deletes it unwritten,
    // and new records are not taken at all.
    run.SetSettings(dsn, false);
    run.Add(MakeStayItem(bv::DBI_LOGINOUTTIME_ACCOUNT, "", "refused", kStart, kStart + 1));
    // Still 1: the refused record was not taken, and the queued one waits for a flush.
    EXPECT_EQ(run.Feed().QueuedCount(), 1u);
    run.Feed().FlushItems();
    EXPECT_EQ(run.Feed().QueuedCount(), 0u);
    run.Feed().Stop();
    // The flush dropped the record instead of writing it, so the table stays empty even after
    // Stop.
    EXPECT_TRUE(TableRows(dsn, "LoginoutTime_Account").empty());
}

TEST(StatsFeed, ReopenWithoutADataSourceLeavesTheFeedClosed) {
    std::string dsn = MakeFreshDataSource(Backend::SQLite);
    ASSERT_NE(dsn, "");
    ASSERT_EQ(bv::CMDBManager::InitDatabase(dsn), 1);
    FeedRun run(dsn);
    ASSERT_TRUE(run.Start());
    ASSERT_EQ(run.log.WaitFor(2).size(), 2u);
    // An empty DSN with statistics on: the reopen closes the old source and, having nothing to
    // open, logs only writing stopped.
    run.SetSettings("", true);
    run.Feed().RequestReopen();
    auto lines = run.log.WaitFor(3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].text, LineText(bv::ids::kStatsWritingStopped));
    run.Feed().Stop();
    EXPECT_EQ(run.Feed().IsOpen(), 0);
}
