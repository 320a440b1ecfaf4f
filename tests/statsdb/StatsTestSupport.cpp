/*
 * Supplies the statistics tests with a private ODBC setup and the helpers around it. A global
 * gtest environment makes a scratch folder, points ODBCINI at an odbc.ini inside it, and tries to
 * start a PostgreSQL cluster on a free loopback port through a shell script. Whether that worked
 * is kept as problem text, which the tests check first. Data sources are made either through
 * CMDBManager::MakeDB with a chooser fixed to one answer, or, for ones that must be missing, by
 * writing only their odbc.ini entries. Query reads a table back through raw ODBC into text cells
 * tagged with their SQL type, and the Make*Item functions build the records the feed takes.
 */
#include "StatsTestSupport.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <odbcinst.h>
#include <sqlext.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>

#include "statsdb/MDBManager.h"
#include "statsdb/Odbc.h"

namespace statstest {
namespace {

constexpr const char* kPostgreSQLDriver = "PostgreSQL Unicode";
constexpr const char* kSQLiteDriver = "SQLite3";
constexpr const char* kAdminDatabase = "bvadmin";
constexpr const char* kUser = "bvtest";
// Each failed try uses a new folder and a new port.
constexpr int kClusterStartTries = 3;

std::string g_scratchDir;
std::string g_clusterDir;
// Holds why PostgreSQL tests cannot run. It starts as a failure message and is cleared only when
// the cluster starts, so a failed or cut-short SetUp still leaves tests with a reason.
std::string g_postgreSQLProblem = "the PostgreSQL cluster was not started";
int g_postgreSQLPort = 0;
// Atomic counter behind NewName, so each data source and database name in a process is unique.
std::atomic<int> g_nextName{0};

// Runs the cluster script under bash with args and returns its exit status. It returns -1 when
// fork fails or the child ends by a signal; a status of 127 means execv itself failed.
int RunScript(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string shell = "/bin/bash";
    std::string script = BV_PG_CLUSTER_SCRIPT;
    argv.push_back(shell.data());
    argv.push_back(script.data());
    // execv takes non-const char pointers, so the arguments are copied into strings that stay
    // alive. argv is built before fork, so the child only calls execv and _exit.
    std::vector<std::string> copies = args;
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (child < 0)
        return -1;
    int status = 0;
    // waitpid is retried when a signal interrupts it, so an interruption does not lose the child's
    // status.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A port nobody listens on now: the kernel's pick for a socket bound to port 0.
int FreeLoopbackPort() {
    // Returns 0 on any failure, which StartCluster treats as no port.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Connect string for a database on the test cluster, used where no DSN exists, as for the admin
// database.
std::string PostgreSQLConnectString(const std::string& database) {
    return std::string("Driver={") + kPostgreSQLDriver +
           "};Servername=127.0.0.1;Port=" + std::to_string(g_postgreSQLPort) +
           ";Database=" + database + ";Username=" + kUser;
}

// Owns one ODBC environment, connection and statement for a single call. The destructor frees them
// in reverse order and disconnects only after a successful connect.
struct Handles {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    bool connected = false;
    ~Handles() {
        if (stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (connected)
            SQLDisconnect(dbc);
        if (dbc)
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        if (env)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    bool Connect(const std::string& connectString) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        // ODBC 3 behaviour is requested before a connection handle is taken from the environment.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        // SQLDriverConnect takes a non-const buffer, hence the copy. With no window and
        // SQL_DRIVER_NOPROMPT, a missing attribute fails instead of asking.
        std::string text = connectString;
        connected =
            SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                           SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
        // The statement handle exists only on a connected dbc, so Run must follow a Connect that
        // returned true.
        if (connected)
            SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        return connected;
    }
    bool Run(const std::string& sql) {
        std::string text = sql;
        SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
        // SQL_NO_DATA also counts as success, since ODBC 3 returns it for an UPDATE or DELETE that
        // touches no rows.
        return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
    }
};

// Runs one statement on a fresh connection; returns false if connecting or running fails.
bool ExecuteOn(const std::string& connectString, const std::string& sql) {
    Handles handles;
    return handles.Connect(connectString) && handles.Run(sql);
}

// Answers MakeDB with one prepared choice.
class FixedChooser : public bv::IDataSourceChooser {
public:
    explicit FixedChooser(bv::CDataSourceChoice choice) : m_choice(std::move(choice)) {}
    // Answers every call with the same choice, whatever sources and drivers are offered.
    bv::CDataSourceChoice Choose(const std::vector<bv::CDataSourceInfo>&,
                                 const std::vector<std::string>&) override {
        return m_choice;
    }

private:
    bv::CDataSourceChoice m_choice;
};

// Prefix plus the next counter value, for example bvsqlite0, then bvsqlite1.
std::string NewName(const char* prefix) {
    return std::string(prefix) + std::to_string(g_nextName++);
}

// The odbc.ini attributes of a PostgreSQL data source on the test cluster, shared by created and
// missing sources so both point at the same server.
std::vector<std::pair<std::string, std::string>> PostgreSQLAttributes(const std::string& db) {
    return {{"Servername", "127.0.0.1"},
            {"Port", std::to_string(g_postgreSQLPort)},
            {"Database", db},
            {"Username", kUser}};
}

class StatsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place. On failure SetUp returns with no scratch folder
        // and with the PostgreSQL problem text unchanged.
        std::string pattern = (std::filesystem::temp_directory_path() / "bvstats.XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return;
        g_scratchDir = pattern;
        // Data sources of the tests go to a private file, never to the user's.
        ::setenv("ODBCINI", (g_scratchDir + "/odbc.ini").c_str(), 1);
        // The cluster is started only after ODBCINI is set, and its outcome only affects
        // PostgreSQL tests.
        StartCluster();
    }

    void TearDown() override {
        // Errors while removing folders are ignored, so teardown never throws.
        std::error_code ignored;
        if (!g_clusterDir.empty()) {
            // The server is stopped before its folder is removed.
            RunScript({"stop", g_clusterDir});
            std::filesystem::remove_all(g_clusterDir, ignored);
        }
        std::filesystem::remove_all(g_scratchDir, ignored);
    }

private:
    void StartCluster() {
        for (int attempt = 0; attempt < kClusterStartTries; ++attempt) {
            // Apart from the scratch folder: as root the cluster belongs to
            // another account, which must reach its folder.
            std::string dir = (std::filesystem::temp_directory_path() / "bvpg.XXXXXX").string();
            if (!::mkdtemp(dir.data()))
                break;
            // Another program may take the port between our pick and the
            // server's bind; a new port is tried then.
            int port = FreeLoopbackPort();
            // A start counts only with a nonzero port and exit status 0. Folder, port and an empty
            // problem text are then recorded together.
            if (port != 0 && RunScript({"start", dir, std::to_string(port), kAdminDatabase}) == 0) {
                g_clusterDir = dir;
                g_postgreSQLPort = port;
                g_postgreSQLProblem.clear();
                return;
            }
            // A failed try is stopped and its folder removed, so only a working cluster is left
            // behind.
            RunScript({"stop", dir});
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
        // After all tries fail, or after a failed mkdtemp, tests see this text instead of the
        // default.
        g_postgreSQLProblem = "scripts/pg-test-cluster.sh could not start PostgreSQL";
    }
};

// Registered during static initialisation, so gtest runs SetUp before any test; gtest takes
// ownership of the environment.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new StatsEnvironment);

} // namespace

std::string HalfText(std::uint32_t half) {
    // Reads the 32 bits as signed, the form the tests expect halves to take in the database:
    // 0x8000'0000 becomes -2147483648 and 0xFFFF'FFFF becomes -1.
    return std::to_string(static_cast<std::int32_t>(half));
}

const std::string& ScratchDir() {
    return g_scratchDir;
}

const std::string& PostgreSQLProblem() {
    return g_postgreSQLProblem;
}

bool StopPostgreSQL() {
    // False when no cluster was started or when the script fails.
    return !g_clusterDir.empty() && RunScript({"stop", g_clusterDir}) == 0;
}

bool ResumePostgreSQL() {
    // Starts the stopped cluster again on the port it had, so existing data sources still reach
    // it.
    return !g_clusterDir.empty() &&
           RunScript({"resume", g_clusterDir, std::to_string(g_postgreSQLPort)}) == 0;
}

bool CreatePostgreSQLDatabase(const std::string& name) {
    // Creates, through the admin database, the database that a missing PostgreSQL source names.
    // The name goes into the SQL unquoted.
    return ExecuteOn(PostgreSQLConnectString(kAdminDatabase), "CREATE DATABASE " + name);
}

// Creates a new data source and returns its name, or an empty string on failure.
std::string MakeFreshDataSource(Backend backend) {
    bv::CDataSourceChoice choice;
    choice.action = bv::CDataSourceChoice::Action::CreateNew;
    if (backend == Backend::SQLite) {
        choice.strName = NewName("bvsqlite");
        choice.strDriver = kSQLiteDriver;
        // The SQLite database file goes into the scratch folder under the source's name.
        choice.attributes = {{"Database", ScratchDir() + "/" + choice.strName + ".db"}};
    } else {
        if (!PostgreSQLProblem().empty())
            return {};
        choice.strName = NewName("bvpg");
        // The PostgreSQL database is first created on the cluster, through the admin database.
        if (!ExecuteOn(PostgreSQLConnectString(kAdminDatabase),
                       "CREATE DATABASE " + choice.strName))
            return {};
        choice.strDriver = kPostgreSQLDriver;
        choice.attributes = PostgreSQLAttributes(choice.strName);
    }
    FixedChooser chooser(choice);
    // The chooser lives on this stack frame, so it is removed right after MakeDB. A return of 1
    // counts as success, and only then is dsn returned.
    bv::CMDBManager::SetDataSourceChooser(&chooser);
    std::string dsn;
    int made = bv::CMDBManager::MakeDB(&dsn);
    bv::CMDBManager::SetDataSourceChooser(nullptr);
    return made == 1 ? dsn : std::string();
}

// Writes only the odbc.ini entries of a source, with no database or file behind them; returns
// empty if any write fails.
std::string MakeMissingDataSource(Backend backend, std::string* pFile) {
    std::string name;
    if (backend == Backend::SQLite) {
        name = NewName("bvsqlitemissing");
        std::string file = ScratchDir() + "/" + name + ".db";
        // pFile may be null; when given, it receives the path the SQLite file would have.
        if (pFile)
            *pFile = file;
        if (!SQLWriteDSNToIni(name.c_str(), kSQLiteDriver) ||
            !SQLWritePrivateProfileString(name.c_str(), "Database", file.c_str(), "odbc.ini"))
            return {};
    } else {
        name = NewName("bvpgmissing");
        if (!SQLWriteDSNToIni(name.c_str(), kPostgreSQLDriver))
            return {};
        for (const auto& [key, value] : PostgreSQLAttributes(name))
            if (!SQLWritePrivateProfileString(name.c_str(), key.c_str(), value.c_str(), "odbc.ini"))
                return {};
    }
    return name;
}

// Runs sql on the data source and returns every fetched row. An empty result can also mean that
// the connect or the statement failed.
std::vector<Row> Query(const std::string& dsn, const std::string& sql) {
    std::vector<Row> rows;
    Handles handles;
    if (!handles.Connect("DSN=" + dsn) || !handles.Run(sql))
        return rows;
    SQLSMALLINT columns = 0;
    SQLNumResultCols(handles.stmt, &columns);
    // Column types are read once up front and decide how each cell is fetched.
    std::vector<SQLSMALLINT> types(columns);
    for (SQLSMALLINT c = 0; c < columns; ++c) {
        SQLCHAR name[128];
        SQLSMALLINT nameLength = 0, decimals = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(handles.stmt, c + 1, name, sizeof(name), &nameLength, &types[c], &size,
                       &decimals, &nullable);
    }
    while (SQL_SUCCEEDED(SQLFetch(handles.stmt))) {
        Row row;
        for (SQLSMALLINT c = 0; c < columns; ++c) {
            Cell cell;
            cell.type = types[c];
            SQLLEN indicator = 0;
            // Timestamps are printed in the same pattern as LocalTimeText, so expected and read
            // times compare as text.
            if (types[c] == SQL_TYPE_TIMESTAMP) {
                SQL_TIMESTAMP_STRUCT stamp{};
                SQLGetData(handles.stmt, c + 1, SQL_C_TYPE_TIMESTAMP, &stamp, sizeof(stamp),
                           &indicator);
                char text[64];
                std::snprintf(text, sizeof(text), "%04d-%02u-%02u %02u:%02u:%02u", stamp.year,
                              stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second);
                cell.text = text;
            } else if (types[c] == SQL_INTEGER || types[c] == SQL_BIGINT ||
                       types[c] == SQL_SMALLINT) {
                SQLBIGINT value = 0;
                // All integer widths are fetched as signed 64-bit, so a 32-bit half keeps its
                // sign, for example -1073741824.
                SQLGetData(handles.stmt, c + 1, SQL_C_SBIGINT, &value, 0, &indicator);
                cell.text = std::to_string(value);
            } else {
                // UTF-16 from the driver, so no locale stands between.
                SQLWCHAR text[2048] = {};
                // Text longer than the 2048-unit buffer comes back cut off.
                SQLGetData(handles.stmt, c + 1, SQL_C_WCHAR, text, sizeof(text), &indicator);
                cell.text = bv::odbc::Utf16ToUtf8(reinterpret_cast<const char16_t*>(text));
            }
            // For NULL, ODBC writes only the indicator, so the text holds the zero default;
            // callers must check isNull.
            cell.isNull = indicator == SQL_NULL_DATA;
            row.push_back(cell);
        }
        rows.push_back(row);
    }
    return rows;
}

bool Execute(const std::string& dsn, const std::string& sql) {
    return ExecuteOn("DSN=" + dsn, sql);
}

// Formats a 32-bit calendar time in the local zone. The uint32 parameter lets times past the
// signed 32-bit limit through.
std::string LocalTimeText(std::uint32_t calendarTime) {
    std::time_t time = static_cast<std::time_t>(calendarTime);
    std::tm local{};
    ::localtime_r(&time, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::unique_ptr<bv::CDBItem> MakeServiceItem(std::int32_t type, std::uint32_t start,
                                             std::uint32_t end, std::uint64_t connections,
                                             std::uint64_t uploads, std::uint64_t downloads) {
    // Times go in as given, and each 64-bit count is stored through SetDBCount into its Lo and Hi
    // fields.
    auto item = std::make_unique<bv::CDBItem>();
    item->nType = type;
    bv::CDBServiceFields& run = item->u.service;
    run.timeStart = start;
    run.timeEnd = end;
    bv::SetDBCount(run.dwConnectionsLo, run.dwConnectionsHi, connections);
    bv::SetDBCount(run.dwUploadsLo, run.dwUploadsHi, uploads);
    bv::SetDBCount(run.dwDownloadsLo, run.dwDownloadsHi, downloads);
    return item;
}

std::unique_ptr<bv::CDBItem> MakeFileItem(std::int32_t type, const std::string& owner,
                                          const std::string& id, const std::string& fileName,
                                          std::uint32_t start, std::uint32_t end,
                                          std::uint64_t size, std::int32_t success) {
    auto item = std::make_unique<bv::CDBItem>();
    item->nType = type;
    // The extension is derived from the file name, so callers never pass it.
    std::string_view ext = bv::DBFileExtOf(fileName);
    // Type values up to DBI_FILEDOWNLOAD_ACCOUNT use the layout without an owner, so owner is
    // ignored for them; all other types use the owner layout.
    if (type <= bv::DBI_FILEDOWNLOAD_ACCOUNT) {
        bv::CDBFileAccountFields& file = item->u.file;
        bv::SetDBText(file.szID, id);
        bv::SetDBText(file.szFileName, fileName);
        bv::SetDBText(file.szFileExt, ext);
        file.timeStart = start;
        file.timeEnd = end;
        bv::SetDBCount(file.dwSizeLo, file.dwSizeHi, size);
        file.bSuccess = success;
    } else {
        bv::CDBFileOtherFields& file = item->u.fileOther;
        bv::SetDBText(file.szOwner, owner);
        bv::SetDBText(file.szID, id);
        bv::SetDBText(file.szFileName, fileName);
        bv::SetDBText(file.szFileExt, ext);
        file.timeStart = start;
        file.timeEnd = end;
        bv::SetDBCount(file.dwSizeLo, file.dwSizeHi, size);
        file.bSuccess = success;
    }
    return item;
}

std::unique_ptr<bv::CDBItem> MakeStayItem(std::int32_t type, const std::string& owner,
                                          const std::string& id, std::uint32_t in,
                                          std::uint32_t out) {
    auto item = std::make_unique<bv::CDBItem>();
    item->nType = type;
    // Only the account stay type uses the login layout with no owner; every other type is filled
    // as an owner stay.
    if (type == bv::DBI_LOGINOUTTIME_ACCOUNT) {
        bv::CDBLoginAccountFields& span = item->u.login;
        bv::SetDBText(span.szID, id);
        span.timeLogin = in;
        span.timeLogout = out;
        // Seconds are out minus in, computed unsigned, so callers pass an out no earlier than in;
        // 3661 gives the 1 h 1 min 1 s seen in the tables.
        span.dwSeconds = out - in;
    } else {
        bv::CDBLoginOtherFields& stay = item->u.loginOther;
        bv::SetDBText(stay.szOwner, owner);
        bv::SetDBText(stay.szID, id);
        stay.timeIn = in;
        stay.timeOut = out;
        stay.dwSeconds = out - in;
    }
    return item;
}

} // namespace statstest
