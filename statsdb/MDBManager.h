#pragma once
// The statistics library: turns the server's statistics records into rows of
// an ODBC database, and lets the settings page choose, check and prepare that
// database. Every member reports failure through its result only.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "statsdb/DBItem.h"

#define DRAVENT_API __attribute__((visibility("default")))

namespace bv {

namespace odbc {
class CConnection;
class CParam;
} // namespace odbc

// A data source the driver manager knows, as a chooser lists it.
struct CDataSourceInfo {
    std::string strName;
    std::string strDriver;
};

// What the user picked when asked for a statistics data source.
struct CDataSourceChoice {
    enum class Action { Cancel, UseExisting, CreateNew };
    Action action = Action::Cancel;
    std::string strName;
    // CreateNew: the driver as registered with the driver manager (e.g.
    // "SQLite3", "PostgreSQL Unicode") and the data source's keys and values.
    std::string strDriver;
    std::vector<std::pair<std::string, std::string>> attributes;
};

// Asks the user for a data source: pick an existing one or describe a new one.
class DRAVENT_API IDataSourceChooser {
public:
    virtual ~IDataSourceChooser() = default;
    virtual CDataSourceChoice Choose(const std::vector<CDataSourceInfo>& dataSources,
                                     const std::vector<std::string>& drivers) = 0;
};

// The embedded default: an SQLite database file in the data folder, under a
// data source of its own that is made on first use without asking anyone.
class DRAVENT_API CEmbeddedDataSourceChooser : public IDataSourceChooser {
public:
    static constexpr const char* kDataSourceName = "BrevanedStatistics";
    static constexpr const char* kDriverName = "SQLite3";
    static constexpr const char* kDatabaseFile = "Statistics.db";

    explicit CEmbeddedDataSourceChooser(std::string dataDir) : m_strDataDir(std::move(dataDir)) {}
    CDataSourceChoice Choose(const std::vector<CDataSourceInfo>& dataSources,
                             const std::vector<std::string>& drivers) override;

private:
    std::string m_strDataDir;
};

extern "C" DRAVENT_API const char szSupportDBName[];

class DRAVENT_API CMDBManager {
public:
    CMDBManager();
    ~CMDBManager();
    CMDBManager(const CMDBManager&) = delete;
    CMDBManager& operator=(const CMDBManager&) = delete;

    // Stores the data source name and the read-only flag; always 1; no connection.
    int SetDB(std::string strDSN, int bReadOnly);
    // 0 when not connected or when closing failed, else 1.
    int CloseDB();
    // Writes one record as a row over a connection of its own; 1 written, 0 not.
    int SaveData(const CDBItem* pItem);

    // 1 when the data source's database exists; never creates it.
    static int IsDBExist(std::string strDSN);
    // 1 and the chosen data source name in *pstrDSN; -1 when the user made no
    // connection (cancelled, or no chooser set); 0 otherwise.
    static int MakeDB(std::string* pstrDSN);
    // The chooser MakeDB asks; the caller keeps it alive. nullptr: none.
    static void SetDataSourceChooser(IDataSourceChooser* pChooser);
    // 1 when every table and the totals row were made; 0 at the first failure.
    static int InitDatabase(std::string strDSN);
    // 1 when all eleven tables exist with the expected number of columns.
    static int IsDBOk(std::string strDSN);
    static const char* GetSupportDBName();

    // Why the last member called on this thread failed, as the ODBC driver
    // said it ("[SQLSTATE] text"); empty when it succeeded. Nothing is logged
    // here: the caller reports it.
    static std::string GetLastErrorText();
    // TRUE when the last SaveData failed because no connection could be made
    // (the database is down or gone), FALSE when it connected and the driver
    // refused the record or it succeeded.
    bool LastSaveCouldNotConnect() const { return m_bLastConnectFailed; }

protected:
    int OpenDB(std::string strIgnored, int nIgnored);

    int Save_DBInformation(const CDBItem* pItem);
    int Save_FTPService(const CDBItem* pItem);
    int Save_FileUpload_Account(const CDBItem* pItem);
    int Save_FileDownload_Account(const CDBItem* pItem);
    int Save_FileUpload_Group(const CDBItem* pItem);
    int Save_FileDownload_Group(const CDBItem* pItem);
    int Save_FileUpload_Other(const CDBItem* pItem);
    int Save_FileDownload_Other(const CDBItem* pItem);
    int Save_LoginoutTime_Account(const CDBItem* pItem);
    int Save_LoginoutTime_Group(const CDBItem* pItem);
    int Save_LoginoutTime_Other(const CDBItem* pItem);

    static void ConvertSecond2TimeString(std::uint32_t dwSeconds, std::string& strText);

private:
    int SaveFileRow(const char* table, const CDBItem* pItem, bool bOwnerColumn);
    int SaveLoginRow(const char* table, const CDBItem* pItem, bool bOwnerColumn);
    bool m_bLastConnectFailed = false;

    std::string m_strDSN;
    int m_bReadOnly = 0;
    std::unique_ptr<odbc::CConnection> m_pConnection;
};

} // namespace bv
