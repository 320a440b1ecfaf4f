/*
 * Tests CMDBManager, the layer that writes statistics records to an ODBC data source. It covers
 * the duration text, the refusal of data source names that carry connection-string syntax, MakeDB
 * with a data source chooser, and the embedded SQLite default. It also covers table creation,
 * writes and checks on each backend. The backend tests run once per kBackends row on a fresh data
 * source and read results back through Query. Each test that installs a static chooser with
 * SetDataSourceChooser clears it to nullptr before it ends.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "StatsTestSupport.h"
#include "statsdb/MDBManager.h"

using namespace statstest;

namespace {

// Opens the protected duration text to the tests.
class DurationProbe : public bv::CMDBManager {
public:
    // A subclass is the way to reach the protected ConvertSecond2TimeString.
    static std::string Text(std::uint32_t seconds) {
        std::string text;
        ConvertSecond2TimeString(seconds, text);
        return text;
    }
};

// It returns whatever `choice` holds and ignores both lists. A default-built choice acts as a
// cancel, so MakeDB gives -1 with it.
class ChoiceChooser : public bv::IDataSourceChooser {
public:
    bv::CDataSourceChoice choice;
    bv::CDataSourceChoice Choose(const std::vector<bv::CDataSourceInfo>&,
                                 const std::vector<std::string>&) override {
        return choice;
    }
};

std::string Quoted(const char* name) {
    return std::string("\"") + name + "\"";
}

} // namespace

TEST(MDBManager, DurationText) {
    struct Row {
        const char* name;
        std::uint32_t seconds;
        const char* text;
    };
    // Hours do not wrap at a day. 100000 s is 27 h (97200 s) plus 46 min (2760 s) plus 40 s, and
    // 4294967295 s is 1193046 h (4294965600 s) plus 28 min plus 15 s.
    const Row rows[] = {
        {"zero", 0, "Hour=0, Minute=0, Second=0"},
        {"one_of_each", 3661, "Hour=1, Minute=1, Second=1"},
        {"past_a_day", 100000, "Hour=27, Minute=46, Second=40"},
        {"largest", 0xFFFFFFFFu, "Hour=1193046, Minute=28, Second=15"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DurationProbe::Text(row.seconds), row.text);
    }
}

TEST(MDBManager, NothingToWriteOrNoDataSourceGivesZero) {
    bv::CMDBManager manager;
    // A null record gives 0, a record with no data source set gives 0, and so do CloseDB with
    // nothing open and the checks on an empty name.
    EXPECT_EQ(manager.SaveData(nullptr), 0);
    bv::CDBItem item;
    item.nType = bv::DBI_FTPSERVICE;
    EXPECT_EQ(manager.SaveData(&item), 0); // before SetDB
    EXPECT_EQ(manager.CloseDB(), 0);
    EXPECT_EQ(bv::CMDBManager::IsDBExist(""), 0);
    EXPECT_EQ(bv::CMDBManager::IsDBOk(""), 0);
    EXPECT_STREQ(bv::CMDBManager::GetSupportDBName(), bv::szSupportDBName);
}

TEST(MDBManager, DataSourceNameWithConnectSyntaxIsRefused) {
    // Each name holds '=' and, in two of them, a Database attribute. Every entry point must return
    // 0, and MakeDB must leave the chosen name as it was.
    const std::string evilFile = ScratchDir() + "/evil.db";
    const std::string names[] = {
        "bvsqlite0;Database=" + evilFile,
        "Driver={SQLite3};Database=" + evilFile,
        "x=y",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(bv::CMDBManager::IsDBExist(name), 0);
        EXPECT_EQ(bv::CMDBManager::IsDBOk(name), 0);
        EXPECT_EQ(bv::CMDBManager::InitDatabase(name), 0);
        bv::CMDBManager manager;
        manager.SetDB(name, 0);
        bv::CDBItem item;
        item.nType = bv::DBI_FTPSERVICE;
        EXPECT_EQ(manager.SaveData(&item), 0);

        ChoiceChooser chooser;
        chooser.choice.action = bv::CDataSourceChoice::Action::UseExisting;
        chooser.choice.strName = name;
        bv::CMDBManager::SetDataSourceChooser(&chooser);
        std::string chosen = "unchanged";
        EXPECT_EQ(bv::CMDBManager::MakeDB(&chosen), 0);
        EXPECT_EQ(chosen, "unchanged");
        bv::CMDBManager::SetDataSourceChooser(nullptr);
    }
    // None of the calls created the file the names point at.
    EXPECT_FALSE(std::filesystem::exists(evilFile));
}

TEST(MDBManager, MakeDBWithoutAConnectionLeavesTheNameAlone) {
    std::string chosen = "unchanged";
    // A null out-pointer gives 0, while a missing or cancelling chooser gives -1; in none of these
    // cases is the name written.
    EXPECT_EQ(bv::CMDBManager::MakeDB(nullptr), 0);
    EXPECT_EQ(bv::CMDBManager::MakeDB(&chosen), -1); // no chooser
    ChoiceChooser chooser;
    bv::CMDBManager::SetDataSourceChooser(&chooser);
    EXPECT_EQ(bv::CMDBManager::MakeDB(&chosen), -1); // cancelled
    chooser.choice.action = bv::CDataSourceChoice::Action::CreateNew;
    chooser.choice.strName = "bvbadattributes";
    chooser.choice.strDriver = "SQLite3";
    // The attribute value holds a newline followed by a section header.
    chooser.choice.attributes = {{"Database", "/tmp/x.db\n[Evil]"}};
    EXPECT_EQ(bv::CMDBManager::MakeDB(&chosen), 0); // would split the ini file
    bv::CMDBManager::SetDataSourceChooser(nullptr);
    EXPECT_EQ(chosen, "unchanged");
}

// CEmbeddedDataSourceChooser makes Statistics.db in the given folder under the name
// kDataSourceName. MakeDB returns 1 both the first and the second time, and gives the same name.
TEST(MDBManager, EmbeddedDefaultIsAnSQLiteFileInTheDataFolder) {
    const std::string dataDir = ScratchDir() + "/data";
    std::filesystem::create_directories(dataDir);
    bv::CEmbeddedDataSourceChooser chooser(dataDir);
    bv::CMDBManager::SetDataSourceChooser(&chooser);
    std::string dsn;
    ASSERT_EQ(bv::CMDBManager::MakeDB(&dsn), 1);
    EXPECT_EQ(dsn, bv::CEmbeddedDataSourceChooser::kDataSourceName);
    EXPECT_TRUE(std::filesystem::exists(dataDir + "/Statistics.db"));
    EXPECT_EQ(bv::CMDBManager::InitDatabase(dsn), 1);
    EXPECT_EQ(bv::CMDBManager::IsDBOk(dsn), 1);
    // The second time the same data source is found and kept.
    std::string again;
    EXPECT_EQ(bv::CMDBManager::MakeDB(&again), 1);
    EXPECT_EQ(again, dsn);
    EXPECT_EQ(bv::CMDBManager::IsDBOk(dsn), 1);
    bv::CMDBManager::SetDataSourceChooser(nullptr);
}

class MDBManagerOnBackend : public ::testing::TestWithParam<BackendRow> {
protected:
    void SetUp() override {
        if (GetParam().backend == Backend::PostgreSQL) {
            ASSERT_EQ(PostgreSQLProblem(), "");
        }
    }
};

// A fresh data source exists, but IsDBOk gives 0 until InitDatabase makes the tables.
// DBInformation then has one row of eight columns: a timestamp in column 1 starting with "20", and
// zero in columns 2 to 7.
TEST_P(MDBManagerOnBackend, InitDatabaseMakesTheTablesAndTheTotalsRow) {
    std::string dsn = MakeFreshDataSource(GetParam().backend);
    ASSERT_NE(dsn, "");
    EXPECT_EQ(bv::CMDBManager::IsDBExist(dsn), 1);
    EXPECT_EQ(bv::CMDBManager::IsDBOk(dsn), 0); // no tables yet
    ASSERT_EQ(bv::CMDBManager::InitDatabase(dsn), 1);
    EXPECT_EQ(bv::CMDBManager::IsDBOk(dsn), 1);

    auto totals = Query(dsn, "SELECT * FROM " + Quoted("DBInformation"));
    ASSERT_EQ(totals.size(), 1u);
    ASSERT_EQ(totals[0].size(), 8u);
    EXPECT_FALSE(totals[0][1].isNull);
    EXPECT_EQ(totals[0][1].type, SQL_TYPE_TIMESTAMP);
    EXPECT_EQ(totals[0][1].text.substr(0, 2), "20");
    for (int column = 2; column < 8; ++column)
        EXPECT_EQ(totals[0][column].text, "0");
    for (const char* table : {"FTPService", "FileUpload_Account", "LoginoutTime_Other"})
        EXPECT_TRUE(Query(dsn, "SELECT * FROM " + Quoted(table)).empty()) << table;

    // A second time the first table exists already: nothing more is made.
    EXPECT_EQ(bv::CMDBManager::InitDatabase(dsn), 0);
    EXPECT_EQ(Query(dsn, "SELECT * FROM " + Quoted("DBInformation")).size(), 1u);
}

TEST_P(MDBManagerOnBackend, UnknownRecordTypesWriteNothing) {
    std::string dsn = MakeFreshDataSource(GetParam().backend);
    ASSERT_NE(dsn, "");
    ASSERT_EQ(bv::CMDBManager::InitDatabase(dsn), 1);
    bv::CMDBManager manager;
    manager.SetDB(dsn, 0);
    // Types 0, 12 and -1 are not written: SaveData gives 0 and FTPService stays empty.
    for (std::int32_t type : {0, 12, -1}) {
        SCOPED_TRACE(type);
        bv::CDBItem item;
        item.nType = type;
        EXPECT_EQ(manager.SaveData(&item), 0);
    }
    EXPECT_EQ(manager.CloseDB(), 0); // each record closes its own connection
    EXPECT_TRUE(Query(dsn, "SELECT * FROM " + Quoted("FTPService")).empty());
}

TEST_P(MDBManagerOnBackend, ChangedTableFailsTheCheck) {
    std::string dsn = MakeFreshDataSource(GetParam().backend);
    ASSERT_NE(dsn, "");
    ASSERT_EQ(bv::CMDBManager::InitDatabase(dsn), 1);
    // After a column is added, IsDBExist stays 1 but IsDBOk drops to 0, so the check compares each
    // table's columns, not just whether the table is there.
    ASSERT_TRUE(Execute(dsn, "ALTER TABLE " + Quoted("FileUpload_Group") + " ADD COLUMN " +
                                 Quoted("Extra") + " INTEGER"));
    EXPECT_EQ(bv::CMDBManager::IsDBExist(dsn), 1);
    EXPECT_EQ(bv::CMDBManager::IsDBOk(dsn), 0);
}

TEST_P(MDBManagerOnBackend, MissingDatabaseIsNotFoundAndNotMade) {
    std::string file;
    // `file` is set only for a backend that keeps its database in a file, which is why the check
    // below is guarded.
    std::string dsn = MakeMissingDataSource(GetParam().backend, &file);
    ASSERT_NE(dsn, "");
    EXPECT_EQ(bv::CMDBManager::IsDBExist(dsn), 0);
    EXPECT_EQ(bv::CMDBManager::IsDBOk(dsn), 0);
    bv::CMDBManager manager;
    manager.SetDB(dsn, 0);
    auto item = MakeServiceItem(bv::DBI_FTPSERVICE, 1, 2, 3, 4, 5);
    EXPECT_EQ(manager.SaveData(item.get()), 0);
    if (!file.empty()) {
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST_P(MDBManagerOnBackend, TotalsCarryTheLowerHalfIntoTheUpperHalf) {
    std::string dsn = MakeFreshDataSource(GetParam().backend);
    ASSERT_NE(dsn, "");
    ASSERT_EQ(bv::CMDBManager::InitDatabase(dsn), 1);
    bv::CMDBManager manager;
    manager.SetDB(dsn, 0);
    auto first = MakeServiceItem(bv::DBI_DBINFORMATION, 0, 0, 1, 1, 1);
    // Each count is stored as an upper half then a lower half. Connections 1 + 0x2'FFFF'FFFF carry
    // into upper 3, lower 0. Uploads 1 + 0x8000'0000 give lower 0x8000'0001, and downloads give
    // lower 1. HalfText gives the text the backend shows for that lower half.
    auto second = MakeServiceItem(bv::DBI_DBINFORMATION, 0, 0, 0x2'FFFF'FFFFull, 0x8000'0000ull, 0);
    ASSERT_EQ(manager.SaveData(first.get()), 1);
    ASSERT_EQ(manager.SaveData(second.get()), 1);
    auto totals = Query(dsn, "SELECT * FROM " + Quoted("DBInformation"));
    ASSERT_EQ(totals.size(), 1u);
    const std::string expected[] = {"3", "0", "0", HalfText(0x8000'0001u), "0", "1"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(totals[0][i + 2].text, expected[i]) << "column " << i + 2;
}

TEST_P(MDBManagerOnBackend, TimesAreStoredToTheSecond) {
    std::string dsn = MakeFreshDataSource(GetParam().backend);
    ASSERT_NE(dsn, "");
    ASSERT_EQ(bv::CMDBManager::InitDatabase(dsn), 1);
    bv::CMDBManager manager;
    manager.SetDB(dsn, 0);
    const std::uint32_t start = 1095095109; // 2004-09-13 17:05:09 UTC
    auto run = MakeServiceItem(bv::DBI_FTPSERVICE, start, start + 100, 1, 2, 3);
    ASSERT_EQ(manager.SaveData(run.get()), 1);
    // The stay record is for user1 in group staff and lasts 61 seconds.
    auto stay = MakeStayItem(bv::DBI_LOGINOUTTIME_GROUP, "staff", "user1", start, start + 61);
    ASSERT_EQ(manager.SaveData(stay.get()), 1);

    // The stored value itself, as a report reading the database sees it: the
    // same form as the creation time of the database, with no fraction.
    auto asText = [&](const char* column, const char* table) {
        // Casting to VARCHAR reads the stored value as text. It must equal LocalTimeText, so times
        // are stored as local time to the whole second. DBCreateTime is compared by length only,
        // because its value is the moment the tables were made.
        auto rows =
            Query(dsn, "SELECT CAST(" + Quoted(column) + " AS VARCHAR(40)) FROM " + Quoted(table));
        return rows.size() == 1 && rows[0].size() == 1 ? rows[0][0].text : std::string("?");
    };
    EXPECT_EQ(asText("StartTime", "FTPService"), LocalTimeText(start));
    EXPECT_EQ(asText("EndTime", "FTPService"), LocalTimeText(start + 100));
    EXPECT_EQ(asText("LoginTime", "LoginoutTime_Group"), LocalTimeText(start));
    EXPECT_EQ(asText("LogoutTime", "LoginoutTime_Group"), LocalTimeText(start + 61));
    EXPECT_EQ(asText("DBCreateTime", "DBInformation").size(), LocalTimeText(start).size());
}

// One suite is made per backend row, named by the row's name.
INSTANTIATE_TEST_SUITE_P(Backends, MDBManagerOnBackend, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });
