#include "store/ServerConfig.h"

#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "store/ProfileRecords.h"
#include "store/StoreGlobals.h"

namespace bv {
namespace {

// The program's own file version, bytes 12 to 18 of the header.
DWORD HeaderRevision(const ConfHeader& header) {
    return static_cast<DWORD>(header[15]) | (static_cast<DWORD>(header[16]) << 8) |
           (static_cast<DWORD>(header[17]) << 16) | (static_cast<DWORD>(header[18]) << 24);
}

// A port of 0 lets the system choose.

using Config = CServerConfig;
using Socks = CServerConfig::SocksSettings;
using HttpProxy = CServerConfig::HttpProxySettings;
using PasvRange = CServerConfig::PassivePortRange;

// Where a setting lives: a member of the settings, or a member of one of their groups.
template <auto Member> auto& At(Config& c) {
    return c.*Member;
}
template <auto Group, auto Member> auto& At(Config& c) {
    return (c.*Group).*Member;
}

// The kinds of setting, each with its four stored forms: read from and written
// to the file's archive, loaded from and saved to the INI section.

enum class Form { Clear, Scrambled };

// A text; a missing key reads as empty. Scrambled texts (the mail and SOCKS
// log-ins) are clear in memory and pass through the mail options' pair.
struct Text {
    std::string& (*field)(Config&);
    Form form = Form::Clear;

    void Read(CArchiveReader& ar, Config& c) const {
        std::string value;
        if (ar.Read(value))
            field(c) = Memory(std::move(value));
    }
    void Write(CArchiveWriter& ar, Config& c) const { ar.WriteString(Stored(c)); }
    bool Load(const CProfile& p, const std::string& section, const char* key, Config& c) const {
        field(c) = Memory(p.GetString(section, key, ""));
        return true;
    }
    void Save(ProfileWriter& w, const char* key, Config& c) const { w.Text(key, Stored(c)); }

private:
    std::string Memory(std::string stored) const {
        return form == Form::Scrambled ? CMailConfig::UnscramblePassword(stored) : stored;
    }
    std::string Stored(Config& c) const {
        return form == Form::Scrambled ? CMailConfig::ScramblePassword(field(c)) : field(c);
    }
};

// A number, read back as stored whatever its value: the code that uses it
// decides what a value it cannot use means. A missing key gives the default.
struct Number {
    int& (*field)(Config&);
    int fallback;

    void Read(CArchiveReader& ar, Config& c) const { ar.Read(field(c)); }
    void Write(CArchiveWriter& ar, Config& c) const { ar.WriteInt(field(c)); }
    bool Load(const CProfile& p, const std::string& section, const char* key, Config& c) const {
        field(c) = p.GetInt(section, key, fallback);
        return true;
    }
    void Save(ProfileWriter& w, const char* key, Config& c) const { w.Int(key, field(c)); }
};

// Option bits, stored in hex in the INI section. A missing or empty value
// means the default: an empty one read as hex would be 0xFFFFFFFF and switch
// on every option, foreign-address PORT among them.
struct Flags {
    DWORD& (*field)(Config&);
    void (*applyDefault)(Config&); // the log's default only adds its bits

    void Read(CArchiveReader& ar, Config& c) const { ar.Read(field(c)); }
    void Write(CArchiveWriter& ar, Config& c) const { ar.WriteDWord(field(c)); }
    bool Load(const CProfile& p, const std::string& section, const char* key, Config& c) const {
        std::string value = p.GetString(section, key, "");
        if (value.empty())
            applyDefault(c);
        else
            field(c) = HexString2DWord(value);
        return true;
    }
    void Save(ProfileWriter& w, const char* key, Config& c) const { w.Flags(key, field(c)); }
};

// The address rules; their keys ("IPItem.Count", "IPItem.Address_0" ...) are
// shared with the groups and accounts and named where those read them.
struct IPRules {
    std::vector<CIPItem> Config::*items;

    void Read(CArchiveReader& ar, Config& c) const { ReadIPItems(ar, c.*items); }
    void Write(CArchiveWriter& ar, Config& c) const { WriteIPItems(ar, c.*items); }
    bool Load(const CProfile& p, const std::string& section, const char*, Config& c) const {
        return LoadIPItemsFromProfile(p, section, c.*items, c.LastError);
    }
    void Save(ProfileWriter& w, const char*, Config& c) const { w.IPItems(c.*items); }
};

struct Setting {
    const char* key;
    std::variant<Text, Number, Flags, IPRules> kind;
    // Files of other versions end before this setting or hold something else there.
    bool currentFormatOnly = false;
};

constexpr bool kCurrentFormatOnly = true;

// Every stored setting, in the order of the file and of the INI section. The
// defaults are those of a new CServerConfig.
constexpr Setting kSettings[] = {
    {"ServerRootPath", Text{At<&Config::ServerRootPath>}},
    {"ServerHomeIP", Text{At<&Config::ServerHomeIP>}},
    {"ReportODBCID", Text{At<&Config::ReportODBCID>}},
    {"Port", Number{At<&Config::Port>, 21}},
    {"MaxConnectUser", Number{At<&Config::MaxConnectUser>, 0}},
    {"SendSpeed", Number{At<&Config::SendSpeed>, 0}},
    {"ServerFlags",
     Flags{At<&Config::ServerFlags>, [](Config& c) { c.ServerFlags = kDefaultServerFlags; }}},
    {"IdleTimeOut", Number{At<&Config::IdleTimeOut>, 0}},
    {"Log.IsWrite", Number{At<&Config::Log, &CLogConfig::IsWrite>, 1}},
    {"Log.PathName", Text{At<&Config::Log, &CLogConfig::PathName>}},
    {"Log.Flags",
     Flags{At<&Config::Log, &CLogConfig::Flags>, [](Config& c) { c.Log.ApplyDefaultFlags(); }}},
    {"Mail.IsUse", Number{At<&Config::Mail, &CMailConfig::IsUse>, 0}},
    {"Mail.Domain", Text{At<&Config::Mail, &CMailConfig::Domain>}},
    {"Mail.Port", Number{At<&Config::Mail, &CMailConfig::Port>, 25}},
    {"Mail.ID", Text{At<&Config::Mail, &CMailConfig::ID>, Form::Scrambled}},
    {"Mail.Passwd", Text{At<&Config::Mail, &CMailConfig::Passwd>, Form::Scrambled}},
    {"Mail.SendTime", Number{At<&Config::Mail, &CMailConfig::SendTime>, 30}},
    {"Mail.SubEncodeType", Number{At<&Config::Mail, &CMailConfig::SubEncodeType>, 0}},
    {"Mail.Receiver", Text{At<&Config::Mail, &CMailConfig::Receiver>}},
    {"Mail.Sender", Text{At<&Config::Mail, &CMailConfig::Sender>}},
    {"Mail.IsAttachMode", Number{At<&Config::Mail, &CMailConfig::IsAttachMode>, 0}},
    {"Mail.IsAuthenticate", Number{At<&Config::Mail, &CMailConfig::IsAuthenticate>, 0}},
    {"IPItem", IPRules{&Config::IPItems}},
    {"SOCKS.ProxyIP", Text{At<&Config::SOCKS, &Socks::ProxyIP>}},
    {"SOCKS.ProxyPort", Number{At<&Config::SOCKS, &Socks::ProxyPort>, 1080}},
    {"SOCKS.UserName", Text{At<&Config::SOCKS, &Socks::UserName>, Form::Scrambled}},
    {"SOCKS.UserPasswd", Text{At<&Config::SOCKS, &Socks::UserPasswd>, Form::Scrambled}},
    {"SOCKS.ExternalIP", Text{At<&Config::SOCKS, &Socks::ExternalIP>}},
    {"HTTPProxy.IP", Text{At<&Config::HTTPProxy, &HttpProxy::IP>}},
    {"HTTPProxy.Port", Number{At<&Config::HTTPProxy, &HttpProxy::Port>, 8080}},
    {"PasvPortRange.IP", Text{At<&Config::PasvPortRange, &PasvRange::IP>}, kCurrentFormatOnly},
    {"PasvPortRange.Start", Number{At<&Config::PasvPortRange, &PasvRange::Start>, 7400},
     kCurrentFormatOnly},
    {"PasvPortRange.End", Number{At<&Config::PasvPortRange, &PasvRange::End>, 7500},
     kCurrentFormatOnly},
};

} // namespace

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
    bool loaded = LoadConfFile(folder, kFileName, Header, LastError, [this](CArchiveReader& ar) {
        const bool currentFormat =
            CompareFileVersion(g_ConfFileHeader[12], g_ConfFileHeader[13], g_ConfFileHeader[14],
                               HeaderRevision(g_ConfFileHeader)) == 1;
        for (const Setting& setting : kSettings) {
            if (setting.currentFormatOnly && !currentFormat)
                break;
            std::visit([&](const auto& kind) { kind.Read(ar, *this); }, setting.kind);
        }
        return !ar.Failed();
    });
    return loaded;
}

bool CServerConfig::Save2File(const std::string& folder) {
    return SaveConfFile(folder, kFileName, LastError, [this](CArchiveWriter& ar) {
        for (const Setting& setting : kSettings)
            std::visit([&](const auto& kind) { kind.Write(ar, *this); }, setting.kind);
        return true;
    });
}

bool CServerConfig::Load2Registry(const std::string& section) {
    CProfile* profile = AppProfile();
    if (!profile) {
        LastError = "Read fault - pApp == NULL";
        return false;
    }
    // A damaged list is reported; the settings after it are read all the same.
    bool result = true;
    for (const Setting& setting : kSettings) {
        std::visit(
            [&](const auto& kind) {
                result = kind.Load(*profile, section, setting.key, *this) && result;
            },
            setting.kind);
    }
    return result;
}

bool CServerConfig::Save2Registry(const std::string& section) {
    CProfile* profile = AppProfile();
    if (!profile) {
        LastError = "App's NULL";
        return false;
    }
    ProfileWriter w(*profile, section);
    for (const Setting& setting : kSettings)
        std::visit([&](const auto& kind) { kind.Save(w, setting.key, *this); }, setting.kind);
    return w.Finish(LastError);
}

void CServerConfig::Copy(const CServerConfig& source) {
    if (this == &source)
        return;
    ConfHeader header = Header;
    std::string lastError = LastError;
    *this = source;
    Header = header;
    LastError = std::move(lastError);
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
