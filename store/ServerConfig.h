#pragma once
// Every server-wide setting, with its stored forms in "Server.conf" and in the
// INI section of the same name.
#include <string>
#include <vector>

#include "platform/Ports.h"
#include "store/ConfFile.h"
#include "store/Records.h"

namespace bv {

// ServerFlags bits.
inline constexpr DWORD SF_FXP = 0x1;
inline constexpr DWORD SF_PASSIVE = 0x2;
inline constexpr DWORD SF_RUN_AT_STARTUP = 0x4;
inline constexpr DWORD SF_START_IN_TRAY = 0x8;
inline constexpr DWORD SF_EXPAND_DIALOGS = 0x10;
inline constexpr DWORD SF_EASY_DIALOG_MOVE = 0x20;
inline constexpr DWORD SF_CHECK_ANON_EMAIL = 0x40;
inline constexpr DWORD SF_HIDE_HIDDEN_FILES = 0x80;
inline constexpr DWORD SF_OPEN_SERVER_LOG = 0x100;
inline constexpr DWORD SF_OPEN_TRANSFER_STATUS = 0x200;
inline constexpr DWORD SF_OPEN_BLACKLIST = 0x400;
inline constexpr DWORD SF_INFO_BAR_CONNECTIONS = 0x800;
inline constexpr DWORD SF_OPEN_CONNECTION_BOARD = 0x1000;
inline constexpr DWORD SF_OPEN_EVENT_LOG = 0x2000;
inline constexpr DWORD SF_STATISTICS = 0x4000;
inline constexpr DWORD SF_IGNORE_SCREEN_SAVER = 0x8000;
inline constexpr DWORD SF_SOCKS = 0x10000;
inline constexpr DWORD SF_SOCKS5 = 0x20000;
inline constexpr DWORD SF_PASV_EXTERNAL_IP = 0x40000;
inline constexpr DWORD SF_SOCKS_AUTH = 0x80000;
inline constexpr DWORD SF_HTTP_PROXY = 0x100000;
inline constexpr DWORD SF_DELETE_FAILED_UPLOAD = 0x200000;
inline constexpr DWORD SF_PASV_PORT_RANGE = 0x400000;

// RuntimeFlags bits (never stored).
inline constexpr DWORD RF_SHOW_PASSWORDS = 0x1;

inline constexpr DWORD kDefaultServerFlags = SF_OPEN_SERVER_LOG;

// The tops of the ranges the settings and their editors allow: connections,
// and speeds in KB/s (the idle time-out in minutes shares the speeds' top).
inline constexpr int kMaxConnections = 20000;
inline constexpr int kMaxRate = 300000;

class CServerConfig {
public:
    static constexpr const char* kFileName = "Server.conf";
    static constexpr const char* kSectionName = "Server.conf";

    struct SocksSettings {
        std::string ProxyIP;
        int ProxyPort = 1080;
        std::string UserName;   // clear in memory, scrambled when stored
        std::string UserPasswd; // clear in memory, scrambled when stored
        std::string ExternalIP;
        bool operator==(const SocksSettings&) const = default;
    };
    struct HttpProxySettings {
        std::string IP;
        int Port = 8080;
        bool operator==(const HttpProxySettings&) const = default;
    };
    struct PassivePortRange {
        std::string IP;
        int Start = 7400;
        int End = 7500;
        bool operator==(const PassivePortRange&) const = default;
    };

    ConfHeader Header{};
    std::string LastError;
    double WinsockVersion = 0; // socket layer version shown in the start line and the report
    std::string ServerRootPath;
    std::string ServerHomeIP;
    std::string ReportODBCID;
    int Port = 21;
    int MaxConnectUser = 0;
    int SendSpeed = 0;
    DWORD ServerFlags = kDefaultServerFlags;
    int IdleTimeOut = 0; // minutes
    CLogConfig Log;
    CMailConfig Mail;
    std::vector<CIPItem> IPItems;
    SocksSettings SOCKS;
    HttpProxySettings HTTPProxy;
    PassivePortRange PasvPortRange;
    DWORD RuntimeFlags = 0;

    CServerConfig() { Log.IsWrite = 1; }

    void ClearIPItems() { IPItems.clear(); }

    void SetServerFlag(int flag, DWORD bits) {
        ServerFlags = flag == 1 ? (ServerFlags | bits) : (ServerFlags & ~bits);
    }
    int IsServerFlag(DWORD bits) const { return (ServerFlags & bits) ? 1 : 0; }
    void SetRuntimeFlag(int flag, DWORD bits) {
        RuntimeFlags = flag == 1 ? (RuntimeFlags | bits) : (RuntimeFlags & ~bits);
    }
    int IsRuntimeFlag(DWORD bits) const { return (RuntimeFlags & bits) ? 1 : 0; }

    // 0: the file last read is older than the given version, 1: equal, 2: newer.
    int CompareFileVersion(unsigned char major, unsigned char minor, unsigned char release,
                           DWORD revision) const;

    bool Load2File(const std::string& folder);
    bool Save2File(const std::string& folder);
    bool Load2Registry(const std::string& section);
    bool Save2Registry(const std::string& section);

    // Every field but Header, LastError and the socket start-up data.
    void Copy(const CServerConfig& source);

    // Equal in every stored field.
    bool StoredFieldsEqual(const CServerConfig& other) const;
};

// The server log's folder that an installation gives it:
// $XDG_STATE_HOME/brevaned/logs, or ~/.local/state/brevaned/logs when that
// variable is unset or not an absolute path. Empty without a home folder.
// The built-in default stays an empty folder (no file).
std::string InstalledServerLogFolder();

} // namespace bv
