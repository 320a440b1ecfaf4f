// Statistics rows survive a database that is late or away for a while: the
// feed keeps the records queued and writes them once the database is back.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "FeedRun.h"
#include "StatsTestSupport.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "services/DBDraventManager.h"

using namespace statstest;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kStart = 1700000000;
// A short cycle, so that the tests see several cycles in little time.
constexpr std::chrono::milliseconds kCycle{100};
// Long enough for three short cycles on a slow machine, too short for three
// of the feed's own period, which the short one must have replaced.
constexpr std::chrono::milliseconds kCyclesDeadline = 50 * kCycle;

template <typename... Args> std::string FormatLine(unsigned id, Args... args) {
    char text[1024];
    std::snprintf(text, sizeof(text), bv::res::LoadString(id).c_str(), args...);
    return text;
}

std::string Prefix(unsigned id) {
    std::string text = bv::res::LoadString(id);
    return text.substr(0, text.find('%'));
}

bool HasLineStarting(const std::vector<LogLine>& lines, const std::string& prefix) {
    for (const LogLine& line : lines)
        if (line.text.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// Waits up to a minute for the table to hold `count` rows; its rows then.
std::vector<Row> WaitForRows(const std::string& dsn, const char* table, std::size_t count) {
    std::vector<Row> rows;
    for (int i = 0; i < 600; ++i) {
        rows = TableRows(dsn, table);
        if (rows.size() >= count)
            break;
        std::this_thread::sleep_for(100ms);
    }
    return rows;
}

// Waits up to a minute for a log line that starts with `prefix`.
std::vector<LogLine> WaitForLine(LogCapture& log, const std::string& prefix) {
    std::vector<LogLine> lines;
    for (int i = 0; i < 600; ++i) {
        lines = log.WaitFor(0);
        if (HasLineStarting(lines, prefix))
            break;
        std::this_thread::sleep_for(100ms);
    }
    return lines;
}

std::vector<std::string> Accounts(const std::vector<Row>& rows) {
    std::vector<std::string> ids;
    for (const Row& row : rows)
        ids.push_back(row.size() > 1 ? row[1].text : "?");
    return ids;
}

std::unique_ptr<bv::CDBItem> Stay(const std::string& id) {
    return MakeStayItem(bv::DBI_LOGINOUTTIME_ACCOUNT, "", id, kStart, kStart + 1);
}

class StatsOutage : public ::testing::TestWithParam<BackendRow> {
protected:
    void SetUp() override {
        if (GetParam().backend == Backend::PostgreSQL) {
            ASSERT_EQ(PostgreSQLProblem(), "");
        }
    }
    Backend Kind() const { return GetParam().backend; }
};

} // namespace

// The data source is not there when the server starts (a database made or
// started a little later): what was queued meanwhile is written once it is.
TEST_P(StatsOutage, RowsQueuedBeforeTheDataSourceOpensAreWritten) {
    std::string dsn = MakeMissingDataSource(Kind());
    ASSERT_NE(dsn, "");
    FeedRun run(dsn);
    run.Feed().SetPeriod(kCycle);
    // Records of the very first sessions, before the feed has checked anything.
    run.Add(Stay("early1"));
    run.Add(Stay("early2"));
    ASSERT_TRUE(run.Start());
    ASSERT_EQ(run.log.WaitFor(4).size(), 4u); // not found, the driver's reason, failed, stopped
    run.Add(Stay("late"));
    // Several cycles look for the data source in vain; nothing is dropped.
    ASSERT_TRUE(run.WaitForCycles(3, kCyclesDeadline));
    EXPECT_EQ(run.Feed().QueuedCount(), 3u);

    if (Kind() == Backend::PostgreSQL) {
        ASSERT_TRUE(CreatePostgreSQLDatabase(dsn));
    }
    ASSERT_EQ(bv::CMDBManager::InitDatabase(dsn), 1);
    auto rows = WaitForRows(dsn, "LoginoutTime_Account", 3);
    EXPECT_EQ(Accounts(rows), (std::vector<std::string>{"early1", "early2", "late"}));
    auto lines = run.log.WaitFor(6);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[4].text, FormatLine(bv::ids::kStatsDbInitDone, dsn.c_str()));
    EXPECT_EQ(lines[5].text, bv::res::LoadString(bv::ids::kStatsWritingStarted));

    run.Shutdown(kStart, kStart + 9, 3, 0, 0);
    EXPECT_EQ(TableRows(dsn, "LoginoutTime_Account").size(), 3u); // each written once
    EXPECT_EQ(TableRows(dsn, "FTPService").size(), 1u);
}

// The database goes away while the server runs and comes back: SQLite's
// file is moved away and restored, PostgreSQL is stopped and started.
TEST_P(StatsOutage, RowsWrittenAfterTheDatabaseComesBack) {
    std::string dsn = MakeFreshDataSource(Kind());
    ASSERT_NE(dsn, "");
    ASSERT_EQ(bv::CMDBManager::InitDatabase(dsn), 1);
    const std::string file = ScratchDir() + "/" + dsn + ".db";
    FeedRun run(dsn);
    run.Feed().SetPeriod(kCycle);
    ASSERT_TRUE(run.Start());
    ASSERT_EQ(run.log.WaitFor(2).size(), 2u);
    run.Add(Stay("before"));
    ASSERT_EQ(WaitForRows(dsn, "LoginoutTime_Account", 1).size(), 1u);

    if (Kind() == Backend::SQLite) {
        std::filesystem::rename(file, file + ".away");
    } else {
        ASSERT_TRUE(StopPostgreSQL());
    }
    run.Add(Stay("during1"));
    run.Add(Stay("during2"));
    auto lines = WaitForLine(run.log, Prefix(bv::ids::kStatsWriteWaits));
    ASSERT_TRUE(HasLineStarting(lines, Prefix(bv::ids::kStatsWriteWaits)));
    // The line names the data source and carries the driver's reason.
    for (const LogLine& line : lines) {
        if (line.text.rfind(Prefix(bv::ids::kStatsWriteWaits), 0) != 0)
            continue;
        EXPECT_NE(line.text.find("[" + dsn + "] ["), std::string::npos) << line.text;
        EXPECT_EQ(line.flags, bv::kStatsLogErrorFlags);
    }
    // Several cycles find it still away; nothing is dropped meanwhile.
    ASSERT_TRUE(run.WaitForCycles(3, kCyclesDeadline));
    EXPECT_EQ(run.Feed().QueuedCount(), 2u);
    run.Add(Stay("during3"));

    if (Kind() == Backend::SQLite) {
        std::filesystem::rename(file + ".away", file);
    } else {
        ASSERT_TRUE(ResumePostgreSQL());
    }
    auto rows = WaitForRows(dsn, "LoginoutTime_Account", 4);
    EXPECT_EQ(Accounts(rows),
              (std::vector<std::string>{"before", "during1", "during2", "during3"}));
    lines = WaitForLine(run.log, Prefix(bv::ids::kStatsWriteResumed));
    EXPECT_TRUE(HasLineStarting(lines, FormatLine(bv::ids::kStatsWriteResumed, dsn.c_str())));
    run.Shutdown(kStart, kStart + 9, 4, 0, 0);
    EXPECT_EQ(TableRows(dsn, "LoginoutTime_Account").size(), 4u);
    EXPECT_EQ(TableRows(dsn, "FTPService").size(), 1u);
}

// A record of a 3 GiB transfer and counts past 2^32: each value lands exactly.
TEST_P(StatsOutage, LargeCountsLandExactly) {
    std::string dsn = MakeFreshDataSource(Kind());
    ASSERT_NE(dsn, "");
    ASSERT_EQ(bv::CMDBManager::InitDatabase(dsn), 1);
    const std::uint64_t sizes[] = {3ull << 30, (5ull << 30) + 0x8000'0001ull, 0xFFFF'FFFFull};
    {
        FeedRun run(dsn);
        ASSERT_TRUE(run.Start());
        ASSERT_EQ(run.log.WaitFor(2).size(), 2u);
        for (std::uint64_t size : sizes)
            run.Add(MakeFileItem(bv::DBI_FILEDOWNLOAD_ACCOUNT, "", "kim", "big.iso", kStart,
                                 kStart + 60, size, 1));
        run.Shutdown(kStart, kStart + 60, 0x1'8000'0000ull, 3ull << 30, 0x2'0000'0001ull);
    }
    auto rows = TableRows(dsn, "FileDownload_Account");
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("size " + std::to_string(sizes[i]));
        ASSERT_GE(rows[i].size(), 9u);
        EXPECT_EQ(rows[i][6].text, HalfText(static_cast<std::uint32_t>(sizes[i] >> 32)));
        EXPECT_EQ(rows[i][7].text, HalfText(static_cast<std::uint32_t>(sizes[i])));
        const std::uint64_t hi = static_cast<std::uint32_t>(std::stoll(rows[i][6].text));
        const std::uint64_t lo = static_cast<std::uint32_t>(std::stoll(rows[i][7].text));
        EXPECT_EQ((hi << 32) | lo, sizes[i]);
    }
    // On every backend a lower half of 2^31 or more is negative: 3 GiB.
    EXPECT_EQ(rows[0][7].text, "-1073741824");
    auto totals = TableRows(dsn, "DBInformation");
    ASSERT_EQ(totals.size(), 1u);
    const std::string expected[] = {HalfText(1), HalfText(0x8000'0000u),
                                    HalfText(0), HalfText(0xC000'0000u),
                                    HalfText(2), HalfText(1)};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(totals[0][i + 2].text, expected[i]) << "column " << i + 2;
}

INSTANTIATE_TEST_SUITE_P(Backends, StatsOutage, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });

// A PostgreSQL database made while the halves were 64-bit columns holding
// unsigned values keeps working: new halves go in as negative numbers, and
// the totals read either form.
TEST(StatsSchemaHalves, PostgreSQLTablesWithWideHalvesKeepWorking) {
    ASSERT_EQ(PostgreSQLProblem(), "");
    std::string dsn = MakeFreshDataSource(Backend::PostgreSQL);
    ASSERT_NE(dsn, "");
    ASSERT_EQ(bv::CMDBManager::InitDatabase(dsn), 1);
    // A fresh table keeps its halves in 32-bit columns.
    auto fresh = TableRows(dsn, "DBInformation");
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0][3].type, SQL_INTEGER);
    for (const char* table : {"FileDownload_Account", "FileUpload_Account"}) {
        ASSERT_TRUE(Execute(dsn, "ALTER TABLE " + Quoted(table) + " ALTER COLUMN " +
                                     Quoted("Size_Hi") + " TYPE BIGINT, ALTER COLUMN " +
                                     Quoted("Size_Lo") + " TYPE BIGINT"));
    }
    ASSERT_TRUE(Execute(dsn, "ALTER TABLE " + Quoted("DBInformation") + " ALTER COLUMN " +
                                 Quoted("TotalLoginCount_Lo") + " TYPE BIGINT"));
    ASSERT_TRUE(Execute(dsn, "UPDATE " + Quoted("DBInformation") + " SET " +
                                 Quoted("TotalLoginCount_Lo") + " = 4294967295"));
    bv::CMDBManager manager;
    manager.SetDB(dsn, 0);
    auto item = MakeFileItem(bv::DBI_FILEDOWNLOAD_ACCOUNT, "", "new", "b.iso", kStart, kStart,
                             3ull << 30, 1);
    ASSERT_EQ(manager.SaveData(item.get()), 1) << bv::CMDBManager::GetLastErrorText();
    auto totals = MakeServiceItem(bv::DBI_DBINFORMATION, 0, 0, 1, 0, 0);
    ASSERT_EQ(manager.SaveData(totals.get()), 1) << bv::CMDBManager::GetLastErrorText();

    auto rows = TableRows(dsn, "FileDownload_Account");
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_GE(rows[0].size(), 9u);
    EXPECT_EQ(rows[0][7].text, "-1073741824");
    EXPECT_EQ(rows[0][7].type, SQL_BIGINT);
    auto info = TableRows(dsn, "DBInformation");
    ASSERT_EQ(info.size(), 1u);
    // 0xFFFFFFFF connections stored unsigned, plus one: carried into the upper half.
    EXPECT_EQ(info[0][2].text, "1");
    EXPECT_EQ(info[0][3].text, "0");
}

// Past its bound the queue drops new records, says so once with the bound,
// and once it has room again says how many went.
TEST(StatsFeedBound, NewRecordsPastTheBoundAreDroppedAndCounted) {
    std::string dsn = MakeMissingDataSource(Backend::SQLite);
    ASSERT_NE(dsn, "");
    FeedRun run(dsn);
    run.Feed().SetPeriod(kCycle);
    run.Feed().SetQueueLimit(3);
    ASSERT_TRUE(run.Start());
    ASSERT_EQ(run.log.WaitFor(4).size(), 4u);
    for (int i = 0; i < 5; ++i)
        run.Add(Stay("user" + std::to_string(i)));
    EXPECT_EQ(run.Feed().QueuedCount(), 3u);
    auto lines = run.log.WaitFor(5);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[4].text, FormatLine(bv::ids::kStatsQueueFull, 3ul));
    EXPECT_EQ(lines[4].flags, bv::kStatsLogErrorFlags);

    ASSERT_EQ(bv::CMDBManager::InitDatabase(dsn), 1);
    auto rows = WaitForRows(dsn, "LoginoutTime_Account", 3);
    EXPECT_EQ(Accounts(rows), (std::vector<std::string>{"user0", "user1", "user2"}));
    lines = WaitForLine(run.log, Prefix(bv::ids::kStatsQueueDropped));
    EXPECT_TRUE(HasLineStarting(lines, FormatLine(bv::ids::kStatsQueueDropped, 2ull)));

    // The closing records of a run get in even past the bound.
    for (int i = 5; i < 10; ++i)
        run.Add(Stay("user" + std::to_string(i)));
    run.Shutdown(kStart, kStart + 9, 0, 0, 0);
    EXPECT_EQ(TableRows(dsn, "FTPService").size(), 1u);
}

// A record the database refuses while it takes the others is tried a few
// times, never holds up the others, and then goes with the reason logged.
TEST(StatsFeedRefusal, ARefusedRecordGoesAfterItsTriesTheOthersAreWritten) {
    std::string dsn = MakeFreshDataSource(Backend::SQLite);
    ASSERT_NE(dsn, "");
    ASSERT_EQ(bv::CMDBManager::InitDatabase(dsn), 1);
    FeedRun run(dsn);
    run.Feed().SetPeriod(kCycle);
    ASSERT_TRUE(run.Start());
    ASSERT_EQ(run.log.WaitFor(2).size(), 2u);
    auto refused = std::make_unique<bv::CDBItem>();
    refused->nType = 12;
    run.Add(Stay("first"));
    run.Add(std::move(refused));
    run.Add(Stay("second"));
    auto lines = WaitForLine(run.log, Prefix(bv::ids::kStatsRecordRefused));
    EXPECT_TRUE(HasLineStarting(lines, FormatLine(bv::ids::kStatsRecordRefused,
                                                  bv::CDBDraventManager::kMaxRefusals, dsn.c_str(),
                                                  12, "unknown record type 12")));
    EXPECT_EQ(Accounts(TableRows(dsn, "LoginoutTime_Account")),
              (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(run.Feed().QueuedCount(), 0u);
}
