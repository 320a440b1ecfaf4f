/*
 * Turns each statistics record into one row of an ODBC database, and creates, checks and prepares
 * that database for the settings page. SaveData connects with the data source name SetDB stored,
 * picks a Save_ member by the record's type, binds the record's fields as CParam values by
 * position and then closes the connection, so no connection outlives one record. The static
 * members each open a short-lived connection of their own. Failures leave their driver text in a
 * per-thread slot that GetLastErrorText returns. MakeDB reaches the user only through the chooser
 * set by SetDataSourceChooser; CEmbeddedDataSourceChooser answers without asking anyone.
 */
#include "statsdb/MDBManager.h"

#include <odbcinst.h>

#include <array>
#include <cstdio>
#include <ctime>

#include "statsdb/Odbc.h"
#include "statsdb/StatsSchema.h"

namespace bv {

// Exported with C linkage; GetSupportDBName returns this same array.
extern "C" const char szSupportDBName[] = "SQLite, PostgreSQL";

namespace {

using odbc::Access;
using odbc::CConnection;
using odbc::CParam;
using odbc::CStatement;

// Set only by SetDataSourceChooser and read only by MakeDB; one pointer is shared by every thread
// and every instance, and it does not own the chooser.
IDataSourceChooser* g_pDataSourceChooser = nullptr;

// The diagnostic of the last failure, per thread: the feed thread and the
// settings page call the library side by side.
thread_local std::string t_lastError;

// An empty driver text becomes "failed", so a failure reported here never reads as the empty text
// that means success.
void SetLastError(const std::string& text) {
    t_lastError = text.empty() ? std::string("failed") : text;
}

// The connect string of a data source the library only reads or fills. The
// SQLite driver would otherwise make an empty database file where the data
// source points at a missing one; other drivers ignore the attribute.
std::string ConnectString(const std::string& dsn) {
    // IsDBExist, IsDBOk and OpenDB use this; MakeDB and InitDatabase connect with a plain "DSN="
    // so that they may create the file.
    return "DSN=" + dsn + ";NoCreat=1";
}

// Breaks the calendar time into local-time fields, so the database holds the server's local
// wall-clock time rather than UTC.
SQL_TIMESTAMP_STRUCT ToTimestamp(std::uint32_t calendarTime) {
    // The record's times are unsigned: they stay right past 2038.
    std::time_t time = static_cast<std::time_t>(calendarTime);
    std::tm local{};
    ::localtime_r(&time, &local);
    SQL_TIMESTAMP_STRUCT stamp{};
    // tm_year counts from 1900 and tm_mon from 0, hence +1900 and +1; the fraction stays 0, so a
    // stamp is whole seconds.
    stamp.year = static_cast<SQLSMALLINT>(local.tm_year + 1900);
    stamp.month = static_cast<SQLUSMALLINT>(local.tm_mon + 1);
    stamp.day = static_cast<SQLUSMALLINT>(local.tm_mday);
    stamp.hour = static_cast<SQLUSMALLINT>(local.tm_hour);
    stamp.minute = static_cast<SQLUSMALLINT>(local.tm_min);
    stamp.second = static_cast<SQLUSMALLINT>(local.tm_sec);
    return stamp;
}

CParam TimeParam(std::uint32_t calendarTime) {
    return CParam::Timestamp(ToTimestamp(calendarTime));
}

// A text as its column holds it: cut to the column's characters.
CParam TextParam(const DBText& field, stats::ColumnType column) {
    // The field is read up to its 0 byte and then cut to the column's character count on a
    // character boundary, so a multi-byte character is never split.
    std::string text = GetDBText(field);
    return CParam::Text(odbc::CutToCharacters(text, stats::TextColumnCharacters(column)));
}

CParam TextParam(const std::string& text) {
    return CParam::Text(text);
}

// Prepares and runs the table's INSERT. Values bind to its placeholders by position, first value
// to first "?", so each caller lists them in InsertSql's order. Returns 1, or 0 with the driver's
// text kept.
int Insert(const CConnection& connection, const char* table, std::span<CParam> values) {
    CStatement statement(connection);
    if (statement.Execute(stats::InsertSql(stats::FindTable(table)), values))
        return 1;
    SetLastError(statement.LastError());
    return 0;
}

// A CR or LF inside a value would start a new line in odbc.ini, and with it a new key.
bool HasForbiddenIniText(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

// A key may not be empty, and may not hold "=", ";", brackets, braces or line breaks, which would
// end the key, start a section or break the connect-string syntax.
bool IsValidAttributeKey(const std::string& key) {
    return !key.empty() && key.find_first_of("=;[]{}\r\n") == std::string::npos;
}

// Walks SQLDataSources from FETCH_FIRST and then FETCH_NEXT until a call stops succeeding, which
// ends the list. A name longer than the buffer is cut, because a truncated fetch still counts as
// success. Without an environment the list is empty.
std::vector<CDataSourceInfo> ListDataSources() {
    std::vector<CDataSourceInfo> list;
    odbc::CHandle env = odbc::MakeEnvironment();
    if (!env)
        return list;
    SQLCHAR name[SQL_MAX_DSN_LENGTH + 1];
    SQLCHAR driver[256];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT driverLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (SQL_SUCCEEDED(SQLDataSources(env.Get(), direction, name, sizeof(name), &nameLength,
                                        driver, sizeof(driver), &driverLength))) {
        list.push_back({reinterpret_cast<char*>(name), reinterpret_cast<char*>(driver)});
        direction = SQL_FETCH_NEXT;
    }
    return list;
}

// The same walk over SQLDrivers; only the driver names are kept, and the attribute text is read
// and dropped.
std::vector<std::string> ListDrivers() {
    std::vector<std::string> list;
    odbc::CHandle env = odbc::MakeEnvironment();
    if (!env)
        return list;
    SQLCHAR name[256];
    SQLCHAR attributes[1024];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (SQL_SUCCEEDED(SQLDrivers(env.Get(), direction, name, sizeof(name), &nameLength,
                                    attributes, sizeof(attributes), &attributesLength))) {
        list.emplace_back(reinterpret_cast<char*>(name));
        direction = SQL_FETCH_NEXT;
    }
    return list;
}

// Writes a new data source through the driver manager's own configuration
// calls, so it lands where every ODBC program looks for it.
bool WriteDataSource(const CDataSourceChoice& choice) {
    // Every text is checked before anything is written, so input that fails a check leaves
    // odbc.ini untouched; MakeDB checks the name before this call.
    if (choice.strDriver.empty() || HasForbiddenIniText(choice.strDriver))
        return false;
    for (const auto& [key, value] : choice.attributes)
        if (!IsValidAttributeKey(key) || HasForbiddenIniText(value))
            return false;
    // Registers the name with its driver first; the attributes then go under that name's section,
    // one profile string each.
    if (!SQLWriteDSNToIni(choice.strName.c_str(), choice.strDriver.c_str()))
        return false;
    for (const auto& [key, value] : choice.attributes)
        if (!SQLWritePrivateProfileString(choice.strName.c_str(), key.c_str(), value.c_str(),
                                          "odbc.ini"))
            return false;
    return true;
}

// One half of a 64-bit count as the tables keep it: a signed 32-bit number,
// so a half of 2^31 or more is stored negative.
odbc::CParam HalfParam(std::uint32_t half) {
    // Example: 0x80000000 is stored as -2147483648 and 0xFFFFFFFF as -1; Save_DBInformation gets
    // the half back by keeping the lower 32 bits.
    return odbc::CParam::Integer(static_cast<std::int32_t>(half));
}

} // namespace

CDataSourceChoice
CEmbeddedDataSourceChooser::Choose(const std::vector<CDataSourceInfo>& dataSources,
                                   const std::vector<std::string>&) {
    // An existing data source with the embedded name is used as it stands, whatever its driver;
    // otherwise a new SQLite one is described. The driver list is never read.
    CDataSourceChoice choice;
    choice.strName = kDataSourceName;
    for (const CDataSourceInfo& source : dataSources) {
        if (source.strName == kDataSourceName) {
            choice.action = CDataSourceChoice::Action::UseExisting;
            return choice;
        }
    }
    choice.action = CDataSourceChoice::Action::CreateNew;
    choice.strDriver = kDriverName;
    std::string folder = m_strDataDir;
    // Adds the separator only when needed: "data" and "data/" both give "data/Statistics.db", and
    // an empty folder gives a bare "Statistics.db".
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    choice.attributes = {{"Description", "Brevaned statistics"},
                         {"Database", folder + kDatabaseFile}};
    return choice;
}

// The connection object lives as long as the manager; only its open state changes from record to
// record.
CMDBManager::CMDBManager() : m_pConnection(std::make_unique<odbc::CConnection>()) {}

CMDBManager::~CMDBManager() {
    // Disconnects if a connection is still open; the result is dropped.
    CloseDB();
}

// Only stores the values; the name is checked when OpenDB next connects.
int CMDBManager::SetDB(std::string strDSN, int bReadOnly) {
    m_strDSN = std::move(strDSN);
    m_bReadOnly = bReadOnly;
    return 1;
}

// Both arguments are ignored, since name and mode come from SetDB. An already open connection is
// reused as it is.
int CMDBManager::OpenDB(std::string, int) {
    if (m_pConnection->IsOpen())
        return 1;
    if (m_strDSN.empty() || !odbc::IsValidDataSourceName(m_strDSN)) {
        SetLastError("no valid data source name set");
        return 0;
    }
    // Connects with NoCreat, so a data source whose SQLite file is gone fails here instead of
    // getting an empty database.
    if (m_pConnection->Open(ConnectString(m_strDSN),
                            m_bReadOnly ? Access::ReadOnly : Access::ReadWrite))
        return 1;
    SetLastError(m_pConnection->LastError());
    return 0;
}

int CMDBManager::CloseDB() {
    // 1 only when a connection was open and the disconnect succeeded; the handles are freed either
    // way.
    return m_pConnection->Close() ? 1 : 0;
}

int CMDBManager::SaveData(const CDBItem* pItem) {
    // Each call starts with no error and no connect failure, so both describe this record alone.
    t_lastError.clear();
    m_bLastConnectFailed = false;
    if (!pItem) {
        SetLastError("no record");
        return 0;
    }
    // Only this path sets the connect-failure flag: a record the driver refuses still returns 0,
    // but with the flag false.
    if (!OpenDB({}, 0)) {
        m_bLastConnectFailed = true;
        return 0;
    }
    int result = 0;
    switch (pItem->nType) {
    case DBI_DBINFORMATION:
        result = Save_DBInformation(pItem);
        break;
    case DBI_FTPSERVICE:
        result = Save_FTPService(pItem);
        break;
    case DBI_FILEUPLOAD_ACCOUNT:
        result = Save_FileUpload_Account(pItem);
        break;
    case DBI_FILEDOWNLOAD_ACCOUNT:
        result = Save_FileDownload_Account(pItem);
        break;
    case DBI_FILEUPLOAD_GROUP:
        result = Save_FileUpload_Group(pItem);
        break;
    case DBI_FILEDOWNLOAD_GROUP:
        result = Save_FileDownload_Group(pItem);
        break;
    case DBI_FILEUPLOAD_OTHER:
        result = Save_FileUpload_Other(pItem);
        break;
    case DBI_FILEDOWNLOAD_OTHER:
        result = Save_FileDownload_Other(pItem);
        break;
    case DBI_LOGINOUTTIME_ACCOUNT:
        result = Save_LoginoutTime_Account(pItem);
        break;
    case DBI_LOGINOUTTIME_GROUP:
        result = Save_LoginoutTime_Group(pItem);
        break;
    case DBI_LOGINOUTTIME_OTHER:
        result = Save_LoginoutTime_Other(pItem);
        break;
    // An unknown type writes nothing, yet it still connected and is closed below.
    default:
        SetLastError("unknown record type " + std::to_string(pItem->nType));
        break;
    }
    // Closes after every record, whatever the result, so the next SaveData connects anew;
    // CloseDB's own result is not reported.
    CloseDB();
    return result;
}

int CMDBManager::Save_DBInformation(const CDBItem* pItem) {
    // Column names in Hi, Lo order for each count. The SELECT and the UPDATE both follow this
    // order, and the pointer test against kTotals[5] leaves the comma off the last name.
    static constexpr const char* kTotals[] = {"TotalLoginCount_Hi",    "TotalLoginCount_Lo",
                                              "TotalUploadCount_Hi",   "TotalUploadCount_Lo",
                                              "TotalDownloadCount_Hi", "TotalDownloadCount_Lo"};
    std::string select = "SELECT ";
    for (const char* column : kTotals)
        select += stats::Quote(column) + (column == kTotals[5] ? "" : ", ");
    select += " FROM " + stats::Quote("DBInformation");

    CStatement read(*m_pConnection);
    // Reads the first row that comes back; an empty table fails here with "no row".
    if (!read.Execute(select) || !read.Fetch()) {
        SetLastError(read.LastError());
        return 0;
    }
    // Signed or unsigned as stored, the lower 32 bits are the half.
    std::array<std::uint32_t, 6> old{};
    for (int i = 0; i < 6; ++i) {
        std::optional<std::int64_t> value = read.GetInteger(i + 1);
        if (!value) {
            SetLastError(read.LastError());
            return 0;
        }
        // Example: a stored -1 becomes 0xFFFFFFFF.
        old[i] = static_cast<std::uint32_t>(*value);
    }

    // Each total is a 64-bit count kept as two halves; adding through 64 bits
    // carries a wrapped lower half into the upper one.
    const CDBServiceFields& run = pItem->u.service;
    const std::uint64_t added[3] = {GetDBCount(run.dwConnectionsLo, run.dwConnectionsHi),
                                    GetDBCount(run.dwUploadsLo, run.dwUploadsHi),
                                    GetDBCount(run.dwDownloadsLo, run.dwDownloadsHi)};
    std::vector<CParam> values;
    for (int i = 0; i < 3; ++i) {
        std::uint32_t lo = 0;
        std::uint32_t hi = 0;
        // old holds Hi then Lo, hence old[2*i+1] as the lower half. Example: lower 0xFFFFFFFF,
        // upper 0, plus 1 gives upper 1 and lower 0, and the values are pushed Hi first to match
        // kTotals.
        SetDBCount(lo, hi, GetDBCount(old[2 * i + 1], old[2 * i]) + added[i]);
        values.push_back(HalfParam(hi));
        values.push_back(HalfParam(lo));
    }

    // The UPDATE has no WHERE, so every row of DBInformation receives the new totals.
    std::string update = "UPDATE " + stats::Quote("DBInformation") + " SET ";
    for (const char* column : kTotals)
        update += stats::Quote(column) + " = ?" + (column == kTotals[5] ? "" : ", ");
    CStatement write(*m_pConnection);
    if (write.Execute(update, values))
        return 1;
    SetLastError(write.LastError());
    return 0;
}

int CMDBManager::Save_FTPService(const CDBItem* pItem) {
    const CDBServiceFields& run = pItem->u.service;
    // Halves go upper first, matching the Hi and Lo column pairs. A type 2 record stores its run's
    // own counts as a new row, while type 1 adds them to the running totals.
    CParam values[] = {TimeParam(run.timeStart),       TimeParam(run.timeEnd),
                       HalfParam(run.dwConnectionsHi), HalfParam(run.dwConnectionsLo),
                       HalfParam(run.dwUploadsHi),     HalfParam(run.dwUploadsLo),
                       HalfParam(run.dwDownloadsHi),   HalfParam(run.dwDownloadsLo)};
    return Insert(*m_pConnection, "FTPService", values);
}

// bOwnerColumn picks the union member to read; the two layouts place their fields at different
// offsets, so the flag must match the record's type as the Save_ wrappers pass it. Any nonzero
// bSuccess becomes "Y", and the account layout's dwUnused is not written.
int CMDBManager::SaveFileRow(const char* table, const CDBItem* pItem, bool bOwnerColumn) {
    using stats::ColumnType;
    std::vector<CParam> values;
    if (bOwnerColumn) {
        const CDBFileOtherFields& file = pItem->u.fileOther;
        values.push_back(TextParam(file.szOwner, ColumnType::Text255));
        values.push_back(TextParam(file.szID, ColumnType::Text255));
        values.push_back(TextParam(file.szFileName, ColumnType::Text255));
        values.push_back(TextParam(file.szFileExt, ColumnType::Text255));
        values.push_back(TimeParam(file.timeStart));
        values.push_back(TimeParam(file.timeEnd));
        values.push_back(HalfParam(file.dwSizeHi));
        values.push_back(HalfParam(file.dwSizeLo));
        values.push_back(TextParam(file.bSuccess ? "Y" : "N"));
    } else {
        const CDBFileAccountFields& file = pItem->u.file;
        values.push_back(TextParam(file.szID, ColumnType::Text255));
        values.push_back(TextParam(file.szFileName, ColumnType::Text255));
        values.push_back(TextParam(file.szFileExt, ColumnType::Text255));
        values.push_back(TimeParam(file.timeStart));
        values.push_back(TimeParam(file.timeEnd));
        values.push_back(HalfParam(file.dwSizeHi));
        values.push_back(HalfParam(file.dwSizeLo));
        values.push_back(TextParam(file.bSuccess ? "Y" : "N"));
    }
    return Insert(*m_pConnection, table, values);
}

// Works like SaveFileRow for sessions and folder stays; the seconds are stored not as a number but
// as the text ConvertSecond2TimeString builds, which is appended as the last value.
int CMDBManager::SaveLoginRow(const char* table, const CDBItem* pItem, bool bOwnerColumn) {
    using stats::ColumnType;
    std::vector<CParam> values;
    std::string useTime;
    if (bOwnerColumn) {
        const CDBLoginOtherFields& stay = pItem->u.loginOther;
        ConvertSecond2TimeString(stay.dwSeconds, useTime);
        values.push_back(TextParam(stay.szOwner, ColumnType::Text255));
        values.push_back(TextParam(stay.szID, ColumnType::Text255));
        values.push_back(TimeParam(stay.timeIn));
        values.push_back(TimeParam(stay.timeOut));
    } else {
        const CDBLoginAccountFields& span = pItem->u.login;
        ConvertSecond2TimeString(span.dwSeconds, useTime);
        values.push_back(TextParam(span.szID, ColumnType::Text255));
        values.push_back(TimeParam(span.timeLogin));
        values.push_back(TimeParam(span.timeLogout));
    }
    values.push_back(TextParam(useTime));
    return Insert(*m_pConnection, table, values);
}

// Each wrapper fixes a table and a layout: the account tables use the layout without an owner,
// while the group and other tables use the owner layout.
int CMDBManager::Save_FileUpload_Account(const CDBItem* pItem) {
    return SaveFileRow("FileUpload_Account", pItem, false);
}
int CMDBManager::Save_FileDownload_Account(const CDBItem* pItem) {
    return SaveFileRow("FileDownload_Account", pItem, false);
}
int CMDBManager::Save_FileUpload_Group(const CDBItem* pItem) {
    return SaveFileRow("FileUpload_Group", pItem, true);
}
int CMDBManager::Save_FileDownload_Group(const CDBItem* pItem) {
    return SaveFileRow("FileDownload_Group", pItem, true);
}
int CMDBManager::Save_FileUpload_Other(const CDBItem* pItem) {
    return SaveFileRow("FileUpload_Other", pItem, true);
}
int CMDBManager::Save_FileDownload_Other(const CDBItem* pItem) {
    return SaveFileRow("FileDownload_Other", pItem, true);
}
int CMDBManager::Save_LoginoutTime_Account(const CDBItem* pItem) {
    return SaveLoginRow("LoginoutTime_Account", pItem, false);
}
int CMDBManager::Save_LoginoutTime_Group(const CDBItem* pItem) {
    return SaveLoginRow("LoginoutTime_Group", pItem, true);
}
int CMDBManager::Save_LoginoutTime_Other(const CDBItem* pItem) {
    return SaveLoginRow("LoginoutTime_Other", pItem, true);
}

// Example: 3725 seconds gives "Hour=1, Minute=2, Second=5". Hours do not wrap at 24; the largest
// count gives 1193046 hours, which still fits the 64-byte buffer.
void CMDBManager::ConvertSecond2TimeString(std::uint32_t dwSeconds, std::string& strText) {
    char text[64];
    std::snprintf(text, sizeof(text), "Hour=%lu, Minute=%lu, Second=%lu",
                  static_cast<unsigned long>(dwSeconds / 3600),
                  static_cast<unsigned long>((dwSeconds % 3600) / 60),
                  static_cast<unsigned long>(dwSeconds % 60));
    strText = text;
}

// Connects read-only with NoCreat, so the check never makes a file; 1 means the driver could open
// what the data source names.
int CMDBManager::IsDBExist(std::string strDSN) {
    t_lastError.clear();
    if (strDSN.empty() || !odbc::IsValidDataSourceName(strDSN)) {
        SetLastError("not a valid data source name");
        return 0;
    }
    CConnection connection;
    if (connection.Open(ConnectString(strDSN), Access::ReadOnly))
        return 1;
    SetLastError(connection.LastError());
    return 0;
}

int CMDBManager::MakeDB(std::string* pstrDSN) {
    if (!pstrDSN)
        return 0;
    if (!g_pDataSourceChooser)
        return -1;
    // The chooser sees the current data sources and drivers, and its choice decides whether a new
    // data source is written.
    CDataSourceChoice choice = g_pDataSourceChooser->Choose(ListDataSources(), ListDrivers());
    if (choice.action == CDataSourceChoice::Action::Cancel)
        return -1;
    // Checked before WriteDataSource, so a name the driver manager rejects never reaches odbc.ini.
    if (!odbc::IsValidDataSourceName(choice.strName))
        return 0;
    if (choice.action == CDataSourceChoice::Action::CreateNew && !WriteDataSource(choice))
        return 0;
    // A new data source is connected to once, which also makes an SQLite
    // database file where it points.
    CConnection connection;
    // Read-write and without NoCreat, so the SQLite driver makes the file here. No tables are
    // made; InitDatabase does that.
    if (!connection.Open("DSN=" + choice.strName, Access::ReadWrite)) {
        SetLastError(connection.LastError());
        return -1;
    }
    *pstrDSN = choice.strName;
    return 1;
}

void CMDBManager::SetDataSourceChooser(IDataSourceChooser* pChooser) {
    g_pDataSourceChooser = pChooser;
}

int CMDBManager::InitDatabase(std::string strDSN) {
    t_lastError.clear();
    if (strDSN.empty() || !odbc::IsValidDataSourceName(strDSN)) {
        SetLastError("not a valid data source name");
        return 0;
    }
    CConnection connection;
    if (!connection.Open("DSN=" + strDSN, Access::ReadWrite)) {
        SetLastError(connection.LastError());
        return 0;
    }
    // The DBMS name the driver reports picks the CREATE TABLE dialect; an unknown DBMS fails
    // before any table is made.
    const stats::CDialect* dialect = stats::FindDialect(connection.DBMSName());
    if (!dialect) {
        SetLastError("no SQL dialect for " + connection.DBMSName());
        return 0;
    }
    CStatement statement(connection);
    bool first = true;
    // The seed row goes in right after the first table is made. The first failure stops the loop
    // and leaves the tables made so far in place.
    for (const stats::CTable& table : stats::StatisticsTables()) {
        if (!statement.Execute(stats::CreateTableSql(*dialect, table)) ||
            (first && !statement.Execute(stats::SeedRowSql(*dialect)))) {
            SetLastError(statement.LastError());
            return 0;
        }
        first = false;
    }
    return 1;
}

int CMDBManager::IsDBOk(std::string strDSN) {
    t_lastError.clear();
    if (strDSN.empty() || !odbc::IsValidDataSourceName(strDSN)) {
        SetLastError("not a valid data source name");
        return 0;
    }
    CConnection connection;
    if (!connection.Open(ConnectString(strDSN), Access::ReadOnly)) {
        SetLastError(connection.LastError());
        return 0;
    }
    CStatement statement(connection);
    // Only the number of result columns is compared, not names or types. A query the driver
    // rejects fails the check, and so does a ResultColumns of -1.
    for (const stats::CTable& table : stats::StatisticsTables()) {
        if (!statement.Execute(stats::ColumnsQuerySql(table))) {
            SetLastError(statement.LastError());
            return 0;
        }
        int columns = statement.ResultColumns();
        if (columns != static_cast<int>(table.columns.size())) {
            SetLastError(std::string("table ") + table.name + " has " + std::to_string(columns) +
                         " columns, not " + std::to_string(table.columns.size()));
            return 0;
        }
    }
    return 1;
}

// Returns only the calling thread's text; a failure on another thread is not visible here.
std::string CMDBManager::GetLastErrorText() {
    return t_lastError;
}

const char* CMDBManager::GetSupportDBName() {
    return szSupportDBName;
}

} // namespace bv
