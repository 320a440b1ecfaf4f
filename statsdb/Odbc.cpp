/*
 * Wraps the ODBC C calls the statistics library needs in small owning types and turns their
 * diagnostics into one line of text. CHandle owns one handle and frees it once. CConnection holds
 * an environment and a connection handle, and CStatement allocates its handle on an open
 * connection, prepares SQL, binds CParam values by position and executes them. Each member that
 * fails keeps its diagnostic in its own m_lastError for the caller to copy. Text crosses as UTF-16
 * wide characters, so the file also converts between UTF-8 and UTF-16 and cuts UTF-8 text by
 * characters.
 */
#include "statsdb/Odbc.h"

#include <odbcinst.h>

#include <cstdio>
#include <utility>

namespace bv::odbc {
namespace {

// SQL_SUCCESS_WITH_INFO, as with truncated output, counts as success; SQL_NO_DATA does not.
bool Succeeded(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

} // namespace

// Joins up to eight diagnostic records as "[SQLSTATE] message" with "; " between them; a null
// handle, or a handle with no records, gives an empty text.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::string text;
    if (handle == SQL_NULL_HANDLE)
        return text;
    for (SQLSMALLINT record = 1; record <= 8; ++record) {
        SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLCHAR message[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLRETURN rc =
            SQLGetDiagRec(type, handle, record, state, &native, message, sizeof(message), &length);
        if (!Succeeded(rc))
            break;
        std::string line = "[";
        line.append(reinterpret_cast<char*>(state)).append("] ");
        line.append(reinterpret_cast<char*>(message));
        // One log line: drivers may end or split their text with line breaks.
        for (char& c : line)
            if (c == '\r' || c == '\n')
                c = ' ';
        // Trailing spaces, including those left by a final line break, are dropped so that a
        // joined text never shows " ;".
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += (text.empty() ? "" : "; ") + line;
    }
    return text;
}

// The source gives up its handle, so only one object ever frees it.
CHandle::CHandle(CHandle&& other) noexcept
    : m_type(other.m_type), m_handle(std::exchange(other.m_handle, nullptr)) {}

CHandle& CHandle::operator=(CHandle&& other) noexcept {
    if (this != &other) {
        // Frees this object's own handle before taking over the other's.
        Reset();
        m_type = other.m_type;
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

CHandle CHandle::Allocate(SQLSMALLINT type, SQLHANDLE parent) {
    SQLHANDLE handle = SQL_NULL_HANDLE;
    // A failure gives an empty CHandle, which tests false; no diagnostic is kept.
    if (!Succeeded(SQLAllocHandle(type, parent, &handle)))
        return {};
    return CHandle(type, handle);
}

// Frees with the type the handle was allocated with; a second Reset does nothing, because the
// handle is nulled.
void CHandle::Reset() {
    if (m_handle != SQL_NULL_HANDLE)
        SQLFreeHandle(m_type, m_handle);
    m_handle = SQL_NULL_HANDLE;
}

CHandle MakeEnvironment() {
    CHandle env = CHandle::Allocate(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
    // ODBC needs the version attribute on an environment before a connection handle can be
    // allocated on it, so an environment without it is freed and returned empty.
    if (env && !Succeeded(SQLSetEnvAttr(env.Get(), SQL_ATTR_ODBC_VERSION,
                                        reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)))
        env.Reset();
    return env;
}

bool CConnection::Open(const std::string& connectString, Access access) {
    // Closes any earlier connection and frees its handles, so each Open starts from a new
    // environment.
    Close();
    m_lastError.clear();
    m_env = MakeEnvironment();
    if (!m_env) {
        m_lastError = "no ODBC environment";
        return false;
    }
    m_dbc = CHandle::Allocate(SQL_HANDLE_DBC, m_env.Get());
    if (!m_dbc) {
        m_lastError = Diagnostics(SQL_HANDLE_ENV, m_env.Get());
        return false;
    }
    // Set before connecting; the access mode is a hint that a driver may ignore, and its result is
    // not checked.
    if (access == Access::ReadOnly)
        SQLSetConnectAttr(m_dbc.Get(), SQL_ATTR_ACCESS_MODE,
                          reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
    // Copied because SQLDriverConnect takes a non-const buffer.
    std::string text = connectString;
    // No window and NOPROMPT: a connect string that lacks something fails instead of showing a
    // dialog.
    SQLRETURN rc = SQLDriverConnect(m_dbc.Get(), nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                    static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr,
                                    SQL_DRIVER_NOPROMPT);
    m_connected = Succeeded(rc);
    if (!m_connected)
        m_lastError = Diagnostics(SQL_HANDLE_DBC, m_dbc.Get());
    return m_connected;
}

bool CConnection::Close() {
    // True only when a connection was open and SQLDisconnect succeeded; both handles are freed in
    // every case, so a later Open starts clean.
    bool wasOpen = m_connected;
    bool closed = true;
    if (m_connected)
        closed = Succeeded(SQLDisconnect(m_dbc.Get()));
    m_connected = false;
    m_dbc.Reset();
    m_env.Reset();
    return wasOpen && closed;
}

std::string CConnection::DBMSName() const {
    if (!m_connected)
        return {};
    char name[256] = {};
    SQLSMALLINT length = 0;
    // Empty when not connected or when the driver gives no answer; a longer name is cut to fit the
    // 256-byte buffer.
    if (!Succeeded(SQLGetInfo(m_dbc.Get(), SQL_DBMS_NAME, name, sizeof(name), &length)))
        return {};
    return name;
}

bool CConnection::SetAutoCommit(bool on) {
    m_lastError.clear();
    // When not connected this fails with an empty text, since m_lastError was just cleared.
    if (!m_connected)
        return false;
    SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
    if (Succeeded(SQLSetConnectAttr(m_dbc.Get(), SQL_ATTR_AUTOCOMMIT,
                                    reinterpret_cast<SQLPOINTER>(value), 0)))
        return true;
    m_lastError = Diagnostics(SQL_HANDLE_DBC, m_dbc.Get());
    return false;
}

bool CConnection::EndTransaction(bool commit) {
    m_lastError.clear();
    if (!m_connected)
        return false;
    // Commits or rolls back all work since the last end on this connection; with autocommit on,
    // each statement has already ended its own.
    if (Succeeded(SQLEndTran(SQL_HANDLE_DBC, m_dbc.Get(), commit ? SQL_COMMIT : SQL_ROLLBACK)))
        return true;
    m_lastError = Diagnostics(SQL_HANDLE_DBC, m_dbc.Get());
    return false;
}

CParam CParam::Integer(std::int64_t value) {
    CParam param;
    param.m_kind = Kind::Integer;
    param.m_integer = value;
    return param;
}

CParam CParam::Timestamp(const SQL_TIMESTAMP_STRUCT& value) {
    CParam param;
    param.m_kind = Kind::Timestamp;
    param.m_timestamp = value;
    return param;
}

CParam CParam::Text(std::string_view utf8) {
    CParam param;
    param.m_kind = Kind::Text;
    // Converted once here; Execute binds this UTF-16 buffer, so it must stay alive and unchanged
    // until SQLExecute returns.
    param.m_text = Utf8ToUtf16(utf8);
    return param;
}

CStatement::CStatement(const CConnection& connection) {
    // On a closed connection the handle stays empty, and Execute then reports "not connected".
    if (connection.IsOpen())
        m_stmt = CHandle::Allocate(SQL_HANDLE_STMT, connection.Handle());
}

bool CStatement::Execute(std::string_view sql, std::span<CParam> params) {
    m_lastError.clear();
    if (!m_stmt) {
        m_lastError = "not connected";
        return false;
    }
    // SQL_CLOSE drops a cursor left by an earlier SELECT and RESET_PARAMS drops earlier bindings,
    // so one statement can run several SQL texts in turn, as InitDatabase and IsDBOk do.
    SQLFreeStmt(m_stmt.Get(), SQL_CLOSE);
    SQLFreeStmt(m_stmt.Get(), SQL_RESET_PARAMS);
    std::string text(sql);
    if (!Succeeded(SQLPrepare(m_stmt.Get(), reinterpret_cast<SQLCHAR*>(text.data()),
                              static_cast<SQLINTEGER>(text.size())))) {
        m_lastError = Diagnostics(SQL_HANDLE_STMT, m_stmt.Get());
        return false;
    }
    SQLUSMALLINT number = 1;
    // Parameters are numbered from 1 in span order. The driver reads through pointers into each
    // CParam until SQLExecute returns, which is why params is not const and the values must not
    // move during this call.
    for (CParam& param : params) {
        SQLRETURN rc = SQL_ERROR;
        switch (param.m_kind) {
        case CParam::Kind::Integer:
            param.m_indicator = 0;
            // 64 bits: a column of unsigned 32-bit halves holds values past
            // the signed range.
            rc = SQLBindParameter(m_stmt.Get(), number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT,
                                  0, 0, &param.m_integer, 0, &param.m_indicator);
            break;
        case CParam::Kind::Timestamp: {
            // Handed over as text to the second: given the time structure, the
            // SQLite driver stores a ".000" fraction that no other value of the
            // database carries.
            const SQL_TIMESTAMP_STRUCT& t = param.m_timestamp;
            // 19 characters, "YYYY-MM-DD hh:mm:ss", the same as the declared column size of 19
            // with no fraction digits.
            int length = std::snprintf(param.m_timeText, sizeof(param.m_timeText),
                                       "%04d-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day,
                                       t.hour, t.minute, t.second);
            param.m_indicator = length;
            rc = SQLBindParameter(m_stmt.Get(), number, SQL_PARAM_INPUT, SQL_C_CHAR,
                                  SQL_TYPE_TIMESTAMP, 19, 0, param.m_timeText,
                                  sizeof(param.m_timeText), &param.m_indicator);
            break;
        }
        case CParam::Kind::Text: {
            static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));
            // The length is in bytes while the column size counts UTF-16 units; an empty text is
            // declared with size 1 and a length of 0 bytes.
            SQLLEN bytes = static_cast<SQLLEN>(param.m_text.size() * sizeof(char16_t));
            param.m_indicator = bytes;
            SQLULEN columnSize = param.m_text.empty() ? 1 : param.m_text.size();
            rc = SQLBindParameter(m_stmt.Get(), number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                  columnSize, 0, param.m_text.data(), bytes, &param.m_indicator);
            break;
        }
        }
        if (!Succeeded(rc)) {
            m_lastError = Diagnostics(SQL_HANDLE_STMT, m_stmt.Get());
            return false;
        }
        ++number;
    }
    SQLRETURN rc = SQLExecute(m_stmt.Get());
    // SQL_NO_DATA counts as success: an UPDATE or DELETE that matches no row returns it.
    if (Succeeded(rc) || rc == SQL_NO_DATA)
        return true;
    m_lastError = Diagnostics(SQL_HANDLE_STMT, m_stmt.Get());
    return false;
}

// -1 when there is no statement or the driver fails; a statement without a result set gives 0.
int CStatement::ResultColumns() {
    SQLSMALLINT columns = 0;
    if (!m_stmt || !Succeeded(SQLNumResultCols(m_stmt.Get(), &columns)))
        return -1;
    return columns;
}

bool CStatement::Fetch() {
    m_lastError.clear();
    if (!m_stmt)
        return false;
    SQLRETURN rc = SQLFetch(m_stmt.Get());
    if (Succeeded(rc))
        return true;
    // The text "no row" tells the end of the rows apart from a driver error.
    m_lastError = rc == SQL_NO_DATA ? "no row" : Diagnostics(SQL_HANDLE_STMT, m_stmt.Get());
    return false;
}

// Reads the given column of the current row, counted from 1, as a signed 64-bit number; a NULL
// fails with "NULL value".
std::optional<std::int64_t> CStatement::GetInteger(int column) {
    SQLBIGINT value = 0;
    SQLLEN indicator = 0;
    m_lastError.clear();
    if (!m_stmt)
        return std::nullopt;
    if (!Succeeded(SQLGetData(m_stmt.Get(), static_cast<SQLUSMALLINT>(column), SQL_C_SBIGINT,
                              &value, 0, &indicator))) {
        m_lastError = Diagnostics(SQL_HANDLE_STMT, m_stmt.Get());
        return std::nullopt;
    }
    if (indicator == SQL_NULL_DATA) {
        m_lastError = "NULL value";
        return std::nullopt;
    }
    return value;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        unsigned char lead = static_cast<unsigned char>(utf8[i]);
        char32_t code = 0;
        std::size_t length = 0;
        // The lead byte gives the sequence length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4.
        // Any other lead, such as a stray continuation byte, leaves length 0 and is invalid.
        if (lead < 0x80) {
            code = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1F;
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0F;
            length = 3;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07;
            length = 4;
        }
        bool valid = length > 0 && i + length <= utf8.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80)
                valid = false;
            else
                code = (code << 6) | (next & 0x3F);
        }
        // Rejects overlong forms, values past U+10FFFF and surrogate code points; for example C0
        // 80 decodes to 0, which is below the 0x80 a two-byte form needs.
        static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (valid &&
            (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
            valid = false;
        // Each invalid byte becomes one U+FFFD, and decoding resumes at the next byte: E2 82 41
        // gives U+FFFD, U+FFFD, "A".
        if (!valid) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        // Code points above U+FFFF become a surrogate pair: U+1F600 gives D83D DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t code = utf16[i];
        // A high surrogate followed by a low one joins into one code point; any lone surrogate
        // becomes U+FFFD, which is written as EF BF BD.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        // Example: D83D DE00 comes out as F0 9F 98 80.
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

std::string_view CutToCharacters(std::string_view utf8, std::size_t maxCharacters) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // Continuation bytes are neither counted nor cut before, so a cut always falls on a
        // character boundary. Example: "héllo" with a maximum of 2 stops before the first "l" and
        // keeps 3 bytes.
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80)
            continue;
        if (characters == maxCharacters)
            return utf8.substr(0, i);
        ++characters;
    }
    return utf8;
}

bool IsValidDataSourceName(const std::string& name) {
    // An empty name is rejected before SQLValidDSN, which checks for characters the driver manager
    // does not allow in a name.
    return !name.empty() && SQLValidDSN(name.c_str());
}

} // namespace bv::odbc
