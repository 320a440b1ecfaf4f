#include "store/ServerConfig.h"

#include <cstdlib>

#include "store/ProfileRecords.h"
#include "store/StoreGlobals.h"
#include "store/StoredSecret.h"

namespace bv {
namespace {

// The program's own file version, bytes 12 to 18 of the header.
DWORD HeaderRevision(const ConfHeader& header) {
    return static_cast<DWORD>(header[15]) | (static_cast<DWORD>(header[16]) << 8) |
           (static_cast<DWORD>(header[17]) << 16) | (static_cast<DWORD>(header[18]) << 24);
}

// The ranges the settings editors allow; a port of 0 lets the system choose.
constexpr int kMaxPort = 65535;
constexpr int kMaxConnections = 20000;
constexpr int kMaxRate = 300000;

} // namespace

void CServerConfig::CheckRanges() {
    struct Check {
        const char* key;
        int& value;
        int low;
        int high;
        int fallback;
    };
    const Check checks[] = {
        {"Port", Port, 0, kMaxPort, 21},
        {"MaxConnectUser", MaxConnectUser, 0, kMaxConnections, 0},
        {"SendSpeed", SendSpeed, 0, kMaxRate, 0},
        {"IdleTimeOut", IdleTimeOut, 0, kMaxRate, 0},
        {"Log.IsWrite", Log.IsWrite, 0, 1, 1},
        {"Mail.IsUse", Mail.IsUse, 0, 1, 0},
        {"Mail.Port", Mail.Port, 0, kMaxPort, 25},
        {"Mail.SendTime", Mail.SendTime, 5, 300, 30},
        {"Mail.SubEncodeType", Mail.SubEncodeType, 0, 2, 0},
        {"Mail.IsAttachMode", Mail.IsAttachMode, 0, 1, 0},
        {"Mail.IsAuthenticate", Mail.IsAuthenticate, 0, 1, 0},
        {"SOCKS.ProxyPort", SOCKS.ProxyPort, 0, kMaxPort, 1080},
        {"HTTPProxy.Port", HTTPProxy.Port, 0, kMaxPort, 8080},
        {"PasvPortRange.Start", PasvPortRange.Start, 0, kMaxPort, 7400},
        {"PasvPortRange.End", PasvPortRange.End, 0, kMaxPort, 7500},
    };
    for (const Check& check : checks) {
        if (check.value >= check.low && check.value <= check.high)
            continue;
        LoadNotes.push_back("The setting '" + std::string(check.key) + "' of '" + kFileName +
                            "' holds " + std::to_string(check.value) + ", outside " +
                            std::to_string(check.low) + " to " + std::to_string(check.high) +
                            "; its default " + std::to_string(check.fallback) + " is used");
        check.value = check.fallback;
    }
}

int CServerConfig::CompareFileVersion(unsigned char major, unsigned char minor,
                                      unsigned char release, DWORD revision) const {
    const unsigned char mine[3] = {Header[12], Header[13], Header[14]};
    const unsigned char given[3] = {major, minor, release};
    for (int i = 0; i < 3; ++i) {
        if (mine[i] != given[i])
            return given[i] > mine[i] ? 0 : 2;
    }
    DWORD fileRevision = HeaderRevision(Header);
    if (fileRevision != revision)
        return revision > fileRevision ? 0 : 2;
    return 1;
}

bool CServerConfig::Load2File(const std::string& folder) {
    LoadNotes.clear();
    bool loaded = LoadConfFile(folder, kFileName, Header, LastError, [this](CArchiveReader& ar) {
        ar.Read(ServerRootPath);
        ar.Read(ServerHomeIP);
        ar.Read(ReportODBCID);
        ar.Read(Port);
        ar.Read(MaxConnectUser);
        ar.Read(SendSpeed);
        ar.Read(ServerFlags);
        ar.Read(IdleTimeOut);
        ReadLogConfig(ar, Log);
        ar.Read(Mail.IsUse);
        ar.Read(Mail.Domain);
        ar.Read(Mail.Port);
        ar.ReadScrambled(Mail.ID);
        ar.ReadScrambled(Mail.Passwd);
        ar.Read(Mail.SendTime);
        ar.Read(Mail.SubEncodeType);
        ar.Read(Mail.Receiver);
        ar.Read(Mail.Sender);
        ar.Read(Mail.IsAttachMode);
        ar.Read(Mail.IsAuthenticate);
        ReadIPItems(ar, IPItems);
        ar.Read(SOCKS.ProxyIP);
        ar.Read(SOCKS.ProxyPort);
        ar.ReadScrambled(SOCKS.UserName);
        ar.ReadScrambled(SOCKS.UserPasswd);
        ar.Read(SOCKS.ExternalIP);
        ar.Read(HTTPProxy.IP);
        ar.Read(HTTPProxy.Port);
        if (ar.Failed())
            return false;
        // Files of other versions end here or hold something else after this.
        if (CompareFileVersion(g_ConfFileHeader[12], g_ConfFileHeader[13], g_ConfFileHeader[14],
                               HeaderRevision(g_ConfFileHeader)) == 1) {
            ar.Read(PasvPortRange.IP);
            ar.Read(PasvPortRange.Start);
            ar.Read(PasvPortRange.End);
        }
        return !ar.Failed();
    });
    // Also what a file that ends early held before its end.
    CheckRanges();
    return loaded;
}

bool CServerConfig::Save2File(const std::string& folder) {
    return SaveConfFile(folder, kFileName, LastError, [this](CArchiveWriter& ar) {
        ar.WriteString(ServerRootPath);
        ar.WriteString(ServerHomeIP);
        ar.WriteString(ReportODBCID);
        ar.WriteInt(Port);
        ar.WriteInt(MaxConnectUser);
        ar.WriteInt(SendSpeed);
        ar.WriteDWord(ServerFlags);
        ar.WriteInt(IdleTimeOut);
        WriteLogConfig(ar, Log);
        ar.WriteInt(Mail.IsUse);
        ar.WriteString(Mail.Domain);
        ar.WriteInt(Mail.Port);
        ar.WriteString(ScrambleStoredText(Mail.ID));
        ar.WriteString(ScrambleStoredText(Mail.Passwd));
        ar.WriteInt(Mail.SendTime);
        ar.WriteInt(Mail.SubEncodeType);
        ar.WriteString(Mail.Receiver);
        ar.WriteString(Mail.Sender);
        ar.WriteInt(Mail.IsAttachMode);
        ar.WriteInt(Mail.IsAuthenticate);
        WriteIPItems(ar, IPItems);
        ar.WriteString(SOCKS.ProxyIP);
        ar.WriteInt(SOCKS.ProxyPort);
        ar.WriteString(ScrambleStoredText(SOCKS.UserName));
        ar.WriteString(ScrambleStoredText(SOCKS.UserPasswd));
        ar.WriteString(SOCKS.ExternalIP);
        ar.WriteString(HTTPProxy.IP);
        ar.WriteInt(HTTPProxy.Port);
        ar.WriteString(PasvPortRange.IP);
        ar.WriteInt(PasvPortRange.Start);
        ar.WriteInt(PasvPortRange.End);
        return true;
    });
}

bool CServerConfig::Load2Registry(const std::string& section) {
    LoadNotes.clear();
    CProfile* profile = AppProfile();
    if (!profile) {
        LastError = "Read fault - pApp == NULL";
        return false;
    }
    const CProfile& p = *profile;
    ServerRootPath = p.GetString(section, "ServerRootPath", "");
    ServerHomeIP = p.GetString(section, "ServerHomeIP", "");
    ReportODBCID = p.GetString(section, "ReportODBCID", "");
    Port = p.GetInt(section, "Port", 21);
    MaxConnectUser = p.GetInt(section, "MaxConnectUser", 0);
    SendSpeed = p.GetInt(section, "SendSpeed", 0);
    // An empty value would read as 0xFFFFFFFF and switch on every option,
    // foreign-address PORT among them; it means the default, as a missing key does.
    std::string flags = p.GetString(section, "ServerFlags", "00000100");
    ServerFlags = flags.empty() ? kDefaultServerFlags : HexString2DWord(flags);
    IdleTimeOut = p.GetInt(section, "IdleTimeOut", 0);
    Log.IsWrite = p.GetInt(section, "Log.IsWrite", 1);
    Log.PathName = p.GetString(section, "Log.PathName", "");
    LoadLogFlagsFromProfile(p, section, Log);
    Mail.IsUse = p.GetInt(section, "Mail.IsUse", 0);
    Mail.Domain = p.GetString(section, "Mail.Domain", "");
    Mail.Port = p.GetInt(section, "Mail.Port", 25);
    Mail.ID = UnscrambleStoredText(p.GetString(section, "Mail.ID", ""));
    Mail.Passwd = UnscrambleStoredText(p.GetString(section, "Mail.Passwd", ""));
    Mail.SendTime = p.GetInt(section, "Mail.SendTime", 30);
    Mail.SubEncodeType = p.GetInt(section, "Mail.SubEncodeType", 0);
    Mail.Receiver = p.GetString(section, "Mail.Receiver", "");
    Mail.Sender = p.GetString(section, "Mail.Sender", "");
    Mail.IsAttachMode = p.GetInt(section, "Mail.IsAttachMode", 0);
    Mail.IsAuthenticate = p.GetInt(section, "Mail.IsAuthenticate", 0);
    LoadIPItemsFromProfile(p, section, IPItems);
    SOCKS.ProxyIP = p.GetString(section, "SOCKS.ProxyIP", "");
    SOCKS.ProxyPort = p.GetInt(section, "SOCKS.ProxyPort", 1080);
    SOCKS.UserName = UnscrambleStoredText(p.GetString(section, "SOCKS.UserName", ""));
    SOCKS.UserPasswd = UnscrambleStoredText(p.GetString(section, "SOCKS.UserPasswd", ""));
    SOCKS.ExternalIP = p.GetString(section, "SOCKS.ExternalIP", "");
    HTTPProxy.IP = p.GetString(section, "HTTPProxy.IP", "");
    HTTPProxy.Port = p.GetInt(section, "HTTPProxy.Port", 8080);
    PasvPortRange.IP = p.GetString(section, "PasvPortRange.IP", "");
    PasvPortRange.Start = p.GetInt(section, "PasvPortRange.Start", 7400);
    PasvPortRange.End = p.GetInt(section, "PasvPortRange.End", 7500);
    CheckRanges();
    return true;
}

bool CServerConfig::Save2Registry(const std::string& section) {
    CProfile* profile = AppProfile();
    if (!profile) {
        LastError = "App's NULL";
        return false;
    }
    ProfileWriter w(*profile, section);
    w.Text("ServerRootPath", ServerRootPath);
    w.Text("ServerHomeIP", ServerHomeIP);
    w.Text("ReportODBCID", ReportODBCID);
    w.Int("Port", Port);
    w.Int("MaxConnectUser", MaxConnectUser);
    w.Int("SendSpeed", SendSpeed);
    w.Flags("ServerFlags", ServerFlags);
    w.Int("IdleTimeOut", IdleTimeOut);
    w.Int("Log.IsWrite", Log.IsWrite);
    w.Text("Log.PathName", Log.PathName);
    w.Flags("Log.Flags", Log.Flags);
    w.Int("Mail.IsUse", Mail.IsUse);
    w.Text("Mail.Domain", Mail.Domain);
    w.Int("Mail.Port", Mail.Port);
    w.Text("Mail.ID", ScrambleStoredText(Mail.ID));
    w.Text("Mail.Passwd", ScrambleStoredText(Mail.Passwd));
    w.Int("Mail.SendTime", Mail.SendTime);
    w.Int("Mail.SubEncodeType", Mail.SubEncodeType);
    w.Text("Mail.Receiver", Mail.Receiver);
    w.Text("Mail.Sender", Mail.Sender);
    w.Int("Mail.IsAttachMode", Mail.IsAttachMode);
    w.Int("Mail.IsAuthenticate", Mail.IsAuthenticate);
    w.IPItems(IPItems);
    w.Text("SOCKS.ProxyIP", SOCKS.ProxyIP);
    w.Int("SOCKS.ProxyPort", SOCKS.ProxyPort);
    w.Text("SOCKS.UserName", ScrambleStoredText(SOCKS.UserName));
    w.Text("SOCKS.UserPasswd", ScrambleStoredText(SOCKS.UserPasswd));
    w.Text("SOCKS.ExternalIP", SOCKS.ExternalIP);
    w.Text("HTTPProxy.IP", HTTPProxy.IP);
    w.Int("HTTPProxy.Port", HTTPProxy.Port);
    w.Text("PasvPortRange.IP", PasvPortRange.IP);
    w.Int("PasvPortRange.Start", PasvPortRange.Start);
    w.Int("PasvPortRange.End", PasvPortRange.End);
    return w.Finish(LastError);
}

void CServerConfig::Copy(const CServerConfig& source) {
    if (this == &source)
        return;
    ConfHeader header = Header;
    std::string lastError = LastError;
    std::vector<std::string> notes = std::move(LoadNotes);
    *this = source;
    Header = header;
    LastError = std::move(lastError);
    LoadNotes = std::move(notes);
}

bool CServerConfig::StoredFieldsEqual(const CServerConfig& o) const {
    return ServerRootPath == o.ServerRootPath && ServerHomeIP == o.ServerHomeIP &&
           ReportODBCID == o.ReportODBCID && Port == o.Port && MaxConnectUser == o.MaxConnectUser &&
           SendSpeed == o.SendSpeed && ServerFlags == o.ServerFlags &&
           IdleTimeOut == o.IdleTimeOut && Log == o.Log && Mail == o.Mail && IPItems == o.IPItems &&
           SOCKS == o.SOCKS && HTTPProxy == o.HTTPProxy && PasvPortRange == o.PasvPortRange;
}

std::string InstalledServerLogFolder() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        return std::string(state) + "/brevaned/logs";
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return {};
    return std::string(home) + "/.local/state/brevaned/logs";
}

} // namespace bv
