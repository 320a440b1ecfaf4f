#pragma once
// The eleven statistics tables, described once, and the SQL dialects that
// render them. A dialect is picked by the product name the ODBC driver
// reports, so the same tables can live in SQLite or in PostgreSQL.
#include <span>
#include <string>
#include <string_view>

namespace bv::stats {

enum class ColumnType { Key, Time, Long, Text255, Text50, Text1 };

struct CColumn {
    const char* name;
    ColumnType type;
};

struct CTable {
    const char* name;
    std::span<const CColumn> columns; // Idx first
};

// The tables in the order they are created and checked.
std::span<const CTable> StatisticsTables();
const CTable& FindTable(std::string_view name);

// How long a text column may be, in characters.
std::size_t TextColumnCharacters(ColumnType type);

struct CDialect {
    const char* dbmsName;   // as the driver reports it (SQL_DBMS_NAME)
    const char* keyColumn;  // type of the auto-increment key `Idx`
    const char* timeColumn; // a timestamp keeping date and time
    const char* longColumn; // one half of a 64-bit count, a signed 32-bit number
    const char* textColumn; // variable-length text, "%u" = its length
    const char* now;        // the database's own current local time
};

// The dialect for a driver's product name; nullptr when none fits.
const CDialect* FindDialect(std::string_view dbmsName);

std::string Quote(std::string_view identifier);
std::string CreateTableSql(const CDialect& dialect, const CTable& table);
std::string SeedRowSql(const CDialect& dialect);
// "INSERT INTO t (c1, ...) VALUES (?, ...)" for every column after Idx.
std::string InsertSql(const CTable& table);
// A query that yields the table's columns and no rows.
std::string ColumnsQuerySql(const CTable& table);

} // namespace bv::stats
