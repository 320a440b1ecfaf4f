#pragma once
// A thin owner layer over the ODBC C interface: handles that free themselves,
// a connection that disconnects itself, and statements whose values are always
// bound parameters. Internal to the statistics library.
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bv::odbc {

// Owns one ODBC handle; SQLFreeHandle runs once, in the destructor or Reset().
class CHandle {
public:
    CHandle() = default;
    CHandle(SQLSMALLINT type, SQLHANDLE handle) : m_type(type), m_handle(handle) {}
    ~CHandle() { Reset(); }
    CHandle(CHandle&& other) noexcept;
    CHandle& operator=(CHandle&& other) noexcept;
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;

    // A new handle of `type` under `parent` (SQL_NULL_HANDLE for an environment);
    // empty when the driver manager refuses.
    static CHandle Allocate(SQLSMALLINT type, SQLHANDLE parent);

    SQLHANDLE Get() const { return m_handle; }
    explicit operator bool() const { return m_handle != SQL_NULL_HANDLE; }
    void Reset();

private:
    SQLSMALLINT m_type = 0;
    SQLHANDLE m_handle = SQL_NULL_HANDLE;
};

// An ODBC 3 environment, one per connection or listing.
CHandle MakeEnvironment();

enum class Access { ReadWrite, ReadOnly };

// One connection to a data source, made without any dialog.
class CConnection {
public:
    CConnection() = default;
    ~CConnection() { Close(); }
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

    bool Open(const std::string& connectString, Access access);
    // FALSE when not connected or when the disconnect failed.
    bool Close();
    bool IsOpen() const { return m_connected; }
    SQLHDBC Handle() const { return m_dbc.Get(); }
    // The product name the driver reports (SQL_DBMS_NAME), e.g. "SQLite".
    std::string DBMSName() const;
    // Autocommit on (the default) or off; FALSE when the driver refuses.
    bool SetAutoCommit(bool on);
    // Commits or rolls back the open transaction.
    bool EndTransaction(bool commit);
    // Why the last Open, SetAutoCommit or EndTransaction failed, as the
    // driver said it; empty after a success.
    const std::string& LastError() const { return m_lastError; }

private:
    // Declared before the connection handle so that it is freed after it.
    CHandle m_env;
    CHandle m_dbc;
    bool m_connected = false;
    std::string m_lastError;
};

// One bound value of a statement.
class CParam {
public:
    static CParam Integer(std::int64_t value);
    static CParam Timestamp(const SQL_TIMESTAMP_STRUCT& value);
    // UTF-8 text, passed to the driver as UTF-16 so no locale stands between.
    static CParam Text(std::string_view utf8);

private:
    friend class CStatement;
    enum class Kind { Integer, Timestamp, Text } m_kind = Kind::Integer;
    SQLBIGINT m_integer = 0;
    SQL_TIMESTAMP_STRUCT m_timestamp{};
    // The time as "YYYY-MM-DD HH:MM:SS", the form handed to the driver.
    char m_timeText[32] = {};
    std::u16string m_text;
    SQLLEN m_indicator = 0;
};

class CStatement {
public:
    explicit CStatement(const CConnection& connection);
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;

    // Runs one statement with its parameters bound in order; TRUE on success
    // (SQL_NO_DATA of an UPDATE or DELETE that touched no row counts as success).
    bool Execute(std::string_view sql, std::span<CParam> params = {});
    // Number of result columns of the last statement; -1 on failure.
    int ResultColumns();
    bool Fetch();
    std::optional<std::int64_t> GetInteger(int column);
    // Why the last call failed, as the driver said it; empty after a success.
    const std::string& LastError() const { return m_lastError; }

private:
    CHandle m_stmt;
    std::string m_lastError;
};

// The driver's diagnostic records of `handle` (SQLGetDiagRec), each as
// "[SQLSTATE] text", joined by "; "; empty when there are none.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle);

// UTF-8 <-> UTF-16; a byte that is not part of valid UTF-8 becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// The longest prefix of `utf8` that holds at most `maxCharacters` characters.
std::string_view CutToCharacters(std::string_view utf8, std::size_t maxCharacters);

// TRUE when the driver manager accepts `name` as a data source name; this
// refuses ";", "=", braces and the other characters of connect-string syntax.
bool IsValidDataSourceName(const std::string& name);

} // namespace bv::odbc
