#pragma once
// What the statistics tests share: a private ODBC configuration, one private
// PostgreSQL cluster per run of the test program, fresh databases of either
// kind, a small reader of rows and makers of statistics records.
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "statsdb/DBItem.h"

namespace statstest {

enum class Backend { SQLite, PostgreSQL };

struct BackendRow {
    const char* name;
    Backend backend;
};

inline constexpr BackendRow kBackends[] = {{"SQLite", Backend::SQLite},
                                           {"PostgreSQL", Backend::PostgreSQL}};

// How every backend stores one half of a 64-bit count, given as the half's
// unsigned value: as its signed 32-bit value (2^31 and more read back negative).
std::string HalfText(std::uint32_t half);

// The folder every test may use; removed when the program ends.
const std::string& ScratchDir();
// Empty while the PostgreSQL cluster runs; else why it could not be started.
const std::string& PostgreSQLProblem();

// Stops the shared PostgreSQL cluster (a database outage) or starts it again
// on its port; TRUE when that worked.
bool StopPostgreSQL();
bool ResumePostgreSQL();
// Makes an empty PostgreSQL database of that name on the shared cluster.
bool CreatePostgreSQLDatabase(const std::string& name);

// A new data source, made through CMDBManager::MakeDB, whose database exists
// and holds no tables yet. Empty on failure (the test then fails).
std::string MakeFreshDataSource(Backend backend);
// A new data source whose database does not exist. For SQLite, `*pFile` gets
// the path where the database file would be.
std::string MakeMissingDataSource(Backend backend, std::string* pFile = nullptr);

struct Cell {
    SQLSMALLINT type = 0; // SQL type the driver describes the column with
    bool isNull = false;
    std::string text; // integers in decimal, timestamps as "%Y-%m-%d %H:%M:%S"
};
using Row = std::vector<Cell>;

// Runs `sql` on the data source; the rows, or nothing when it failed.
std::vector<Row> Query(const std::string& dsn, const std::string& sql);
bool Execute(const std::string& dsn, const std::string& sql);

// The local time text the library writes for a calendar time.
std::string LocalTimeText(std::uint32_t calendarTime);

std::unique_ptr<bv::CDBItem> MakeServiceItem(std::int32_t type, std::uint32_t start,
                                             std::uint32_t end, std::uint64_t connections,
                                             std::uint64_t uploads, std::uint64_t downloads);
std::unique_ptr<bv::CDBItem> MakeFileItem(std::int32_t type, const std::string& owner,
                                          const std::string& id, const std::string& fileName,
                                          std::uint32_t start, std::uint32_t end,
                                          std::uint64_t size, std::int32_t success);
std::unique_ptr<bv::CDBItem> MakeStayItem(std::int32_t type, const std::string& owner,
                                          const std::string& id, std::uint32_t in,
                                          std::uint32_t out);

} // namespace statstest
