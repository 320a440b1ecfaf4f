/*
 * Tests how CServerConfig is stored: the binary Server.conf file, whose bytes are pinned exactly,
 * and the INI section form. It covers defaults, full values and unusual numbers, as well as cut,
 * foreign and unwritable files. A local byte builder and a fixed hex image give the expected file
 * independently of the archive writer, and kFilledIni gives the expected INI text key by key.
 * Failures are checked through LastError texts, which name the file and any copy kept aside.
 */
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "FileBytes.h"
#include "TempDir.h"
#include "store/Groups.h"
#include "store/Profile.h"
#include "store/SecureEvents.h"
#include "store/ServerConfig.h"
#include "store/StoreGlobals.h"

using namespace bv;

namespace {

// Builds expected file bytes independently of the archive writer.
struct Bytes {
    std::string s;
    Bytes& raw(std::initializer_list<int> values) {
        for (int v : values)
            s += static_cast<char>(v);
        return *this;
    }
    Bytes& num(std::uint32_t v) {
        return raw({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)});
    }
    // Writes one length byte, then the bytes. Every text in these tests is under 255 bytes, so the
    // long form is not needed.
    Bytes& text(const std::string& t) {
        s += static_cast<char>(t.size());
        s += t;
        return *this;
    }
};

// Twelve bytes of name and markers come first, then major, minor and release at offsets 12 to 14,
// then 0x83 0x08 0 0. CompareFileVersion's fourth argument, 0x883, goes with those two bytes read
// little-endian.
std::string Header(int major = 1, int minor = 0, int release = 3) {
    Bytes b;
    b.s = std::string("Brevaned\0\r\n\xFF", 12);
    b.raw({major, minor, release, 0x83, 0x08, 0x00, 0x00});
    return b.s;
}

// Fields in the order of kFilledIni's keys: root path, home IP and report ID as texts, then Port
// 21, MaxConnectUser 0, SendSpeed 0, ServerFlags 0x100, IdleTimeOut 0.
std::string DefaultServerConfBody() {
    Bytes b;
    b.text("").text("").text("").num(21).num(0).num(0).num(0x100).num(0);
    // Log: IsWrite 1, an empty path, then Flags 0x01033033.
    b.num(1).text("").num(0x01033033);
    // Mail: IsUse 0, Domain, Port 25, ID, Passwd, SendTime 30, SubEncodeType, Receiver, Sender,
    // IsAttachMode, IsAuthenticate.
    b.num(0).text("").num(25).text("").text("").num(30).num(0).text("").text("").num(0).num(0);
    // The IP rule count, 0 here, comes before any rules.
    b.num(0);
    // SOCKS IP, port 1080, user, password and external IP, then the HTTP proxy host and port 8080.
    b.text("").num(1080).text("").text("").text("").text("").num(8080);
    // Passive range IP, start 7400, end 7500. These are read only from files of format 1.0.3
    // onward.
    b.text("").num(7400).num(7500);
    return b.s;
}

CServerConfig FilledConfig() {
    CServerConfig c;
    c.ServerRootPath = "/srv";
    c.ServerHomeIP = "127.0.0.1";
    c.ReportODBCID = "BrevanedStats";
    c.Port = 2121;
    c.MaxConnectUser = 50;
    c.SendSpeed = 300;
    c.ServerFlags = SF_PASSIVE | SF_STATISTICS | SF_PASV_PORT_RANGE;
    c.IdleTimeOut = 15;
    c.Log.IsWrite = 0;
    c.Log.PathName = "/var/log/brevaned";
    c.Log.Flags = 0x02077077;
    c.Mail.IsUse = 1;
    c.Mail.Domain = "mail.example.org";
    c.Mail.Port = 587;
    c.Mail.ID = "reporter";
    c.Mail.Passwd = "m\xC3\xA4il pass";
    c.Mail.SendTime = 60;
    c.Mail.SubEncodeType = 1;
    c.Mail.Receiver = "admin@example.org";
    c.Mail.Sender = "ftp@example.org";
    c.Mail.IsAttachMode = 1;
    c.Mail.IsAuthenticate = 1;
    // Each rule is an address pattern plus state bits. IP_ALLOW is written as 00000001 and
    // IP_DISABLED as 00000004.
    c.IPItems.push_back({"192.168.*.*", IP_ALLOW});
    c.IPItems.push_back({"10.0.0.?", IP_DISABLED});
    // Proxy IP, port, user name, password, external IP, in the order of the SOCKS keys.
    c.SOCKS = {"127.0.0.2", 1081, "sockuser", "sockpass", "203.0.113.9"};
    c.HTTPProxy = {"proxy.local", 3128};
    c.PasvPortRange = {"127.0.0.1", 50000, 50100};
    return c;
}

// Reads two hex digits per byte; a trailing odd digit is ignored.
std::string FromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

// What FilledConfig() stores after the header. Every installed file holds
// this layout, so no byte of it may move.
std::string FilledServerConfBody() {
    // Compared byte for byte with the save and fed to the load, so any change to field order or
    // encoding fails here.
    return FromHex("042f737276093132372e302e302e310d42726576616e65645374617473490800"
                   "00320000002c010000024040000f00000000000000112f7661722f6c6f672f62"
                   "726576616e65647770070201000000106d61696c2e6578616d706c652e6f7267"
                   "4b0200000c4b4438714e5367755079673d104e356e2b4d7a5a364b6a73704b51"
                   "3d3d3c000000010000001161646d696e406578616d706c652e6f72670f667470"
                   "406578616d706c652e6f72670100000001000000020000000b3139322e313638"
                   "2e2a2e2a010000000831302e302e302e3f04000000093132372e302e302e3239"
                   "0400000c4b5455354d5338705079673d0c4b5455354d536f374b536b3d0b3230"
                   "332e302e3131332e390b70726f78792e6c6f63616c380c0000093132372e302e"
                   "302e3150c30000b4c30000");
}

// What FilledConfig() writes into an empty INI file, keys in this order.
constexpr const char* kFilledIni = R"([Server.conf]
ServerRootPath=/srv
ServerHomeIP=127.0.0.1
ReportODBCID=BrevanedStats
Port=2121
MaxConnectUser=50
SendSpeed=300
ServerFlags=00404002
IdleTimeOut=15
Log.IsWrite=0
Log.PathName=/var/log/brevaned
Log.Flags=02077077
Mail.IsUse=1
Mail.Domain=mail.example.org
Mail.Port=587
Mail.ID=KD8qNSguPyg=
Mail.Passwd=N5n+MzZ6KjspKQ==
Mail.SendTime=60
Mail.SubEncodeType=1
Mail.Receiver=admin@example.org
Mail.Sender=ftp@example.org
Mail.IsAttachMode=1
Mail.IsAuthenticate=1
IPItem.Count=2
IPItem.Address_0=192.168.*.*
IPItem.State_0=00000001
IPItem.Address_1=10.0.0.?
IPItem.State_1=00000004
SOCKS.ProxyIP=127.0.0.2
SOCKS.ProxyPort=1081
SOCKS.UserName=KTU5MS8pPyg=
SOCKS.UserPasswd=KTU5MSo7KSk=
SOCKS.ExternalIP=203.0.113.9
HTTPProxy.IP=proxy.local
HTTPProxy.Port=3128
PasvPortRange.IP=127.0.0.1
PasvPortRange.Start=50000
PasvPortRange.End=50100
)";

// Every ranged number of FilledConfig() set just outside its range, and the
// load's note for each, in the order the load gives them.
// Numbers that no editor would set, each stored and read back as it is: the
// code that uses a setting decides what such a value means.
CServerConfig UnusualNumbers() {
    CServerConfig c = FilledConfig();
    c.Port = 65536;
    c.MaxConnectUser = 20001;
    c.SendSpeed = -1;
    c.IdleTimeOut = 300001;
    c.Log.IsWrite = 2;
    c.Mail.IsUse = 2;
    c.Mail.Port = 70000;
    c.Mail.SendTime = 1;
    c.Mail.SubEncodeType = 3;
    c.Mail.IsAttachMode = 2;
    c.Mail.IsAuthenticate = -5;
    c.SOCKS.ProxyPort = -1;
    c.HTTPProxy.Port = 65536;
    // Written as -2147483647 - 1 because 2147483648 does not fit in an int, so negating that
    // literal would not give an int.
    c.PasvPortRange.Start = -2147483647 - 1;
    c.PasvPortRange.End = 2147483647;
    return c;
}

} // namespace

TEST(ServerConfig, DefaultFileIsByteExact) {
    TempDir dir;
    CServerConfig config;
    ASSERT_TRUE(config.Save2File(dir.path()));
    // The whole file must be the header plus the default body, with nothing appended.
    EXPECT_EQ(ReadBytes(dir.file("Server.conf")), Header() + DefaultServerConfBody());
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("Server.conf").c_str(), &st), 0);
    // Only the owner may read or write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ServerConfig, FileRoundTripKeepsEveryStoredField) {
    TempDir dir;
    CServerConfig written = FilledConfig();
    ASSERT_TRUE(written.Save2File(dir.path()));
    // The credentials are not stored in clear.
    std::string bytes = ReadBytes(dir.file("Server.conf"));
    // The SOCKS password and the mail ID do not appear in clear; the file holds their scrambled
    // form.
    EXPECT_EQ(bytes.find("sockpass"), std::string::npos);
    EXPECT_EQ(bytes.find("reporter"), std::string::npos);

    CServerConfig read;
    ASSERT_TRUE(read.Load2File(dir.path()));
    EXPECT_TRUE(read.StoredFieldsEqual(written));
    // 1 means the loaded header equals format 1.0.3 with 0x883.
    EXPECT_EQ(read.CompareFileVersion(1, 0, 3, 0x883), 1);
}

TEST(ServerConfig, FilledFileIsByteExactAndReadsBackAsWritten) {
    TempDir dir;
    ASSERT_TRUE(FilledConfig().Save2File(dir.path()));
    EXPECT_EQ(ReadBytes(dir.file("Server.conf")), Header() + FilledServerConfBody());

    // A file of these bytes loads into every field and saves back unchanged.
    TempDir other;
    WriteBytes(other.file("Server.conf"), Header() + FilledServerConfBody());
    CServerConfig read;
    ASSERT_TRUE(read.Load2File(other.path()));
    EXPECT_TRUE(read.StoredFieldsEqual(FilledConfig()));
    // Loading and then saving reproduces the same bytes.
    ASSERT_TRUE(read.Save2File(other.path()));
    EXPECT_EQ(ReadBytes(other.file("Server.conf")), Header() + FilledServerConfBody());
}

TEST(ServerConfig, FileNumbersReadBackAsStoredWhateverTheirValue) {
    TempDir dir;
    CServerConfig stored = UnusualNumbers();
    ASSERT_TRUE(stored.Save2File(dir.path()));
    CServerConfig read;
    ASSERT_TRUE(read.Load2File(dir.path()));
    EXPECT_TRUE(read.StoredFieldsEqual(stored));
    // Numbers outside any editor's range come back exactly as stored.
    EXPECT_EQ(read.Mail.IsUse, 2);
    EXPECT_EQ(read.Mail.SendTime, 1);
}

TEST(ServerConfig, OlderFileVersionKeepsThePassiveRangeDefaults) {
    TempDir dir;
    CServerConfig written = FilledConfig();
    ASSERT_TRUE(written.Save2File(dir.path()));
    std::string bytes = ReadBytes(dir.file("Server.conf"));
    // Byte 14 is the header's release number.
    bytes[14] = 0x02; // format 1.0.2
    WriteBytes(dir.file("Server.conf"), bytes);

    CServerConfig read;
    ASSERT_TRUE(read.Load2File(dir.path()));
    // 0 means the file is older than 1.0.3. The load stops before the passive range and keeps its
    // defaults, while the HTTP proxy port is still read.
    EXPECT_EQ(read.CompareFileVersion(1, 0, 3, 0x883), 0);
    EXPECT_EQ(read.HTTPProxy.Port, 3128);
    EXPECT_EQ(read.PasvPortRange.IP, "");
    EXPECT_EQ(read.PasvPortRange.Start, 7400);
    EXPECT_EQ(read.PasvPortRange.End, 7500);
}

// 1 means equal, 2 means the header is newer than the arguments, and 0 means it is older. Major is
// compared first, so 0.9.9 with 0xFFFF still gives 2 and 2.0.0 gives 0.
TEST(ServerConfig, CompareFileVersionOrder) {
    CServerConfig c;
    c.Header = g_ConfFileHeader;
    EXPECT_EQ(c.CompareFileVersion(1, 0, 3, 0x883), 1);
    EXPECT_EQ(c.CompareFileVersion(1, 0, 3, 0x884), 0);
    EXPECT_EQ(c.CompareFileVersion(1, 0, 3, 0x882), 2);
    EXPECT_EQ(c.CompareFileVersion(0, 9, 9, 0xFFFF), 2);
    EXPECT_EQ(c.CompareFileVersion(2, 0, 0, 0), 0);
}

TEST(ServerConfig, BadFilesLoadNothingHarmfulAndAreKeptAside) {
    TempDir dir;
    CServerConfig good = FilledConfig();
    ASSERT_TRUE(good.Save2File(dir.path()));
    std::string full = ReadBytes(dir.file("Server.conf"));

    struct Row {
        const char* name;
        std::string bytes;
        bool keptAside;
    } rows[] = {
        {"short_header", full.substr(0, 10), true},
        {"other_name", "Brevanex" + full.substr(8), true},
        {"cut_in_body", full.substr(0, 60), true},
        {"garbage_body", Header() + std::string("\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 7), true},
    };
    // Every row is kept aside, so each expects the .damaged copy to hold that row's bytes.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteBytes(dir.file("Server.conf"), row.bytes);
        ::unlink(dir.file("Server.conf.damaged").c_str());
        CServerConfig read;
        // The load must replace this preset text with its failure message.
        read.LastError = "before";
        EXPECT_FALSE(read.Load2File(dir.path()));
        // The failure names the file and the copy kept of it.
        EXPECT_EQ(read.LastError.find("'" + dir.file("Server.conf") + "' could not be read ("), 0u)
            << read.LastError;
        EXPECT_NE(read.LastError.find("it is kept as '" + dir.file("Server.conf.damaged") + "'"),
                  std::string::npos)
            << read.LastError;
        EXPECT_EQ(ReadBytes(dir.file("Server.conf.damaged")), row.keptAside ? row.bytes : "");
        // Defaults remain where nothing was read.
        EXPECT_EQ(read.PasvPortRange.Start, 7400);
        EXPECT_EQ(read.HTTPProxy.Port, 8080);
    }

    // A body cut after some fields keeps what was read.
    WriteBytes(dir.file("Server.conf"), full.substr(0, 40));
    CServerConfig partial;
    EXPECT_FALSE(partial.Load2File(dir.path()));
    EXPECT_EQ(partial.ServerRootPath, "/srv");
    // MaxConnectUser is never reached and stays 0.
    EXPECT_EQ(partial.MaxConnectUser, 0);
}

TEST(ServerConfig, MissingFileAndEmptyFolder) {
    TempDir dir;
    CServerConfig read;
    EXPECT_FALSE(read.Load2File(dir.path()));
    EXPECT_EQ(read.LastError, "'" + dir.file("Server.conf") + "', Open false");
    // Without a folder nothing is tried and the last reason stays.
    read.LastError = "earlier";
    // With an empty folder the call returns false before any file is touched, so LastError is
    // kept.
    EXPECT_FALSE(read.Load2File(""));
    EXPECT_EQ(read.LastError, "earlier");
    EXPECT_FALSE(read.Save2File(""));
    EXPECT_EQ(read.LastError, "earlier");
}

TEST(ServerConfig, AFileThatCannotBeMadeGivesCreateFalseAlone) {
    TempDir dir;
    // A plain file where the data folder should be: nothing can be made in it.
    const std::string folder = dir.file("blocked");
    // With a plain file at the folder's path, no file can be made inside it.
    WriteBytes(folder, "not a folder");
    CServerConfig server;
    CSecureManager events;
    CGroup group;
    group.GroupName = "staff";
    const struct {
        const char* name;
        std::function<bool()> save;
        // Held by reference, so each row sees the message its save has just set.
        const std::string& lastError;
        std::string path;
    } rows[] = {
        {"server settings", [&] { return server.Save2File(folder); }, server.LastError,
         folder + "/Server.conf"},
        {"security events", [&] { return events.Save2File(folder); }, events.LastError,
         folder + "/SecureManager.conf"},
        {"one group's record", [&] { return group.Save2File(folder, "GROUP_%s.rec"); },
         group.LastError, folder + "/GROUP_staff.rec"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(row.save());
        // Each save reports only the create failure, with nothing appended.
        EXPECT_EQ(row.lastError, "'" + row.path + "', Create false");
    }
}

TEST(ServerConfig, SaveReplacesAReadOnlyFileAndCreatesTheFolder) {
    TempDir dir;
    std::string folder = dir.file("nested/data");
    CServerConfig config = FilledConfig();
    // Saving into nested/data creates both missing folders.
    ASSERT_TRUE(config.Save2File(folder));
    ::chmod((folder + "/Server.conf").c_str(), 0400);
    config.Port = 2222;
    // The second save succeeds even though the file was made read-only (0400).
    ASSERT_TRUE(config.Save2File(folder));
    CServerConfig read;
    ASSERT_TRUE(read.Load2File(folder));
    EXPECT_EQ(read.Port, 2222);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The created folder is private to its owner.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The same fixture as the event tests: the profile file lives in a temporary folder and is reset
// around each test.
class ServerConfigIni : public ::testing::Test {
protected:
    void SetUp() override {
        g_strIniPath = dir.file("brevaned.ini");
        ResetAppProfile();
    }
    void TearDown() override {
        g_strIniPath.clear();
        ResetAppProfile();
    }
    void WriteIni(const std::string& text) {
        WriteBytes(g_strIniPath, text);
        ResetAppProfile();
    }
    TempDir dir;
};

TEST_F(ServerConfigIni, RoundTripKeepsEveryStoredField) {
    CServerConfig written = FilledConfig();
    // The argument names the INI section, which appears as [Server.conf] in the text.
    ASSERT_TRUE(written.Save2Registry("Server.conf"));
    ResetAppProfile();
    CServerConfig read;
    ASSERT_TRUE(read.Load2Registry("Server.conf"));
    EXPECT_TRUE(read.StoredFieldsEqual(written));
    std::string text = ReadBytes(g_strIniPath);
    EXPECT_NE(text.find("ServerFlags=00404002\n"), std::string::npos);
    EXPECT_NE(text.find("IPItem.State_1=00000004\n"), std::string::npos);
    EXPECT_EQ(text.find("sockpass"), std::string::npos);
}

TEST_F(ServerConfigIni, FilledSectionIsTextExactAndReadsBackAsWritten) {
    ASSERT_TRUE(FilledConfig().Save2Registry("Server.conf"));
    // Saving into an empty profile writes exactly this text, with the keys in this order.
    EXPECT_EQ(ReadBytes(g_strIniPath), kFilledIni);

    WriteIni(kFilledIni);
    CServerConfig read;
    ASSERT_TRUE(read.Load2Registry("Server.conf"));
    EXPECT_TRUE(read.StoredFieldsEqual(FilledConfig()));
    // Loading and then saving leaves the text unchanged.
    ASSERT_TRUE(read.Save2Registry("Server.conf"));
    EXPECT_EQ(ReadBytes(g_strIniPath), kFilledIni);
}

TEST_F(ServerConfigIni, NumbersReadBackAsStoredWhateverTheirValue) {
    CServerConfig stored = UnusualNumbers();
    ASSERT_TRUE(stored.Save2Registry("Server.conf"));
    // Mail.IsUse 2 is written as it is and is not clamped to 0 or 1.
    EXPECT_NE(ReadBytes(g_strIniPath).find("Mail.IsUse=2\n"), std::string::npos);
    ResetAppProfile();
    CServerConfig read;
    ASSERT_TRUE(read.Load2Registry("Server.conf"));
    EXPECT_TRUE(read.StoredFieldsEqual(stored));
}

TEST_F(ServerConfigIni, MissingAndUnknownKeysLeaveEveryDefault) {
    struct Row {
        const char* name;
        const char* ini;
    } rows[] = {
        {"no file", nullptr},
        {"empty section", "[Server.conf]\n"},
        {"unknown keys only", "[Server.conf]\nColour=blue\nPort.Old=99\nMail=1\n"},
        {"keys of another section", "[Groups.conf]\nPort=99\nMail.SendTime=60\n[Server.conf]\n"},
    };
    // Keys outside [Server.conf] and unknown key names are ignored. Even with no file, the load
    // succeeds and keeps every default.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.ini)
            WriteIni(row.ini);
        CServerConfig read;
        ASSERT_TRUE(read.Load2Registry("Server.conf"));
        EXPECT_TRUE(read.StoredFieldsEqual(CServerConfig{}));
    }
}

// HexString2DWord turns empty text into 0xFFFFFFFF, so the load must give the default 0x100 for an
// empty ServerFlags value.
TEST_F(ServerConfigIni, ServerFlagsMissingValueOrEmpty) {
    struct Row {
        const char* name;
        const char* ini;
        DWORD expected;
    } rows[] = {
        {"missing", "[Server.conf]\nPort=21\n", 0x100},
        {"value", "[Server.conf]\nServerFlags=00000101\n", 0x101},
        // An empty value means the default, never every option at once.
        {"empty", "[Server.conf]\nServerFlags=\n", 0x100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteIni(row.ini);
        CServerConfig read;
        ASSERT_TRUE(read.Load2Registry("Server.conf"));
        EXPECT_EQ(read.ServerFlags, row.expected);
    }
}

TEST_F(ServerConfigIni, MissingKeysGiveDefaultsAndRuleStateDefaultsToAllowedButOff) {
    // The section header is in lower case and is still found, so section names match without
    // regard to case.
    WriteIni("[server.conf]\nIPItem.Count=3\nIPItem.Address_0=1.2.3.4\nIPItem.Address_1=\n"
             "IPItem.Address_2=5.6.7.*\nIPItem.State_2=00000001\nLog.Flags=\n");
    CServerConfig read;
    // Even with Flags preset to 0, the empty Log.Flags value loads as 0x01033033.
    read.Log.Flags = 0;
    ASSERT_TRUE(read.Load2Registry("Server.conf"));
    // The count is 3, but slot 1 has an empty address and is dropped, leaving slots 0 and 2.
    ASSERT_EQ(read.IPItems.size(), 2u);
    EXPECT_EQ(read.IPItems[0].Address, "1.2.3.4");
    // Slot 0 has no State key, so it gets IP_ALLOW | IP_DISABLED.
    EXPECT_EQ(read.IPItems[0].State, IP_ALLOW | IP_DISABLED);
    EXPECT_EQ(read.IPItems[1].State, IP_ALLOW);
    EXPECT_EQ(read.Log.Flags, 0x01033033u);
    EXPECT_EQ(read.Port, 21);
    // Missing keys give the defaults, including Log.IsWrite 1, even though a bare CLogConfig
    // starts at 0.
    EXPECT_EQ(read.Log.IsWrite, 1);
    EXPECT_EQ(read.Mail.SendTime, 30);
    EXPECT_EQ(read.SOCKS.ProxyPort, 1080);
    EXPECT_EQ(read.PasvPortRange.End, 7500);
}

TEST_F(ServerConfigIni, NoProfileFails) {
    g_strIniPath.clear();
    ResetAppProfile();
    CServerConfig c;
    EXPECT_FALSE(c.Load2Registry("Server.conf"));
    EXPECT_EQ(c.LastError, "Read fault - pApp == NULL");
    EXPECT_FALSE(c.Save2Registry("Server.conf"));
    EXPECT_EQ(c.LastError, "App's NULL");
}

TEST_F(ServerConfigIni, ValueWithLineBreakFailsTheSaveButWritesTheRest) {
    CServerConfig c;
    c.Log.PathName = "/tmp\r\nPort=1";
    c.Port = 2100;
    // The CR LF value fails the save, but the other keys, Port among them, are still written.
    EXPECT_FALSE(c.Save2Registry("Server.conf"));
    EXPECT_EQ(c.LastError, "Write fault - registry");
    ResetAppProfile();
    CServerConfig read;
    ASSERT_TRUE(read.Load2Registry("Server.conf"));
    EXPECT_EQ(read.Port, 2100);
    // The path reads back empty, so the line break did not split it into a second key.
    EXPECT_EQ(read.Log.PathName, "");
}

TEST(ServerConfig, FlagsAndCopy) {
    CServerConfig c;
    c.SetServerFlag(1, SF_FXP);
    EXPECT_EQ(c.IsServerFlag(SF_FXP), 1);
    // 2 clears the flag; only 1 sets it.
    c.SetServerFlag(2, SF_FXP);
    EXPECT_EQ(c.IsServerFlag(SF_FXP), 0);

    CServerConfig source = FilledConfig();
    source.Header = g_ConfFileHeader;
    source.LastError = "source error";
    source.RuntimeFlags = RF_SHOW_PASSWORDS;
    CServerConfig copy;
    copy.LastError = "mine";
    copy.Copy(source);
    // Copy takes the stored fields and RuntimeFlags, but leaves the target's LastError and Header
    // as they were.
    EXPECT_TRUE(copy.StoredFieldsEqual(source));
    EXPECT_EQ(copy.RuntimeFlags, RF_SHOW_PASSWORDS);
    EXPECT_EQ(copy.LastError, "mine");
    EXPECT_EQ(copy.Header, ConfHeader{});
    // Copying onto itself changes nothing.
    copy.Copy(copy);
    EXPECT_TRUE(copy.StoredFieldsEqual(source));
}
