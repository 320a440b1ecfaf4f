// Nothing stored is lost or silently changed: names that differ only in
// letter case in INI mode, stored names new records may not take, damaged INI
// files, numbers outside their range, and the texts of failed loads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <utility>

#include "ConfBytes.h"
#include "FileBytes.h"
#include "SettingsGlobals.h"
#include "TempDir.h"
#include "store/Groups.h"
#include "store/Profile.h"
#include "store/SecureEvents.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "store/Users.h"

using namespace bv;

namespace {

class KeptSettings : public ::testing::Test {
protected:
    void SetUp() override { ResetGlobals(); }
    void TearDown() override {
        ResetGlobals();
        UnguardFile(dir.file("brevaned.ini"));
        ForgetSettingsPlace();
    }
    static void ResetGlobals() {
        ResetSettingsGlobals();
        auto lock = LockSettingsForWrite();
        g_SecureManager.DeleteAllEvents();
    }
    void UseIni() {
        g_bIniMode = 1;
        g_strIniPath = dir.file("brevaned.ini");
        ResetAppProfile();
    }
    static std::unique_ptr<CUser> Account(const std::string& id) {
        auto user = std::make_unique<CUser>();
        user->ID = id;
        user->HomePath = "/srv/" + id;
        return user;
    }
    static std::unique_ptr<CGroup> Group(const std::string& name) {
        auto group = std::make_unique<CGroup>();
        group->GroupName = name;
        return group;
    }
    TempDir dir;
};

// One account section of the INI file, as the store writes it.
std::string AccountSection(const std::string& section, const std::string& id) {
    return "[" + section + "]\nState=0\nID=" + id + "\nPasswd=\nHomePath=/srv/" + id + "\n";
}

} // namespace

TEST_F(KeptSettings, IniModeRefusesNamesThatDifferOnlyInLetterCase) {
    // File mode keeps such names apart, as it always did.
    CUserManager files;
    ASSERT_TRUE(files.AddUser(Account("bob")));
    EXPECT_TRUE(files.AddUser(Account("Bob")));

    UseIni();
    CUserManager users;
    ASSERT_TRUE(users.AddUser(Account("bob")));
    ASSERT_TRUE(users.AddUser(Account("kim")));
    EXPECT_FALSE(users.AddUser(Account("BOB")));
    EXPECT_EQ(users.LastError,
              "Account ID 'BOB' differs from 'bob' only in letter case, which the INI file "
              "cannot keep apart");
    EXPECT_EQ(users.GetCount(), 2);

    // A rename to such a name is refused and changes nothing; a rename of the
    // record itself to another case is allowed.
    CUser renamed = *users.GetUser(1);
    renamed.ID = "Bob";
    EXPECT_FALSE(users.SetUser(1, renamed));
    EXPECT_EQ(users.GetUser(1)->ID, "kim");
    renamed = *users.GetUser(0);
    renamed.ID = "Bob";
    EXPECT_TRUE(users.SetUser(0, renamed)) << users.LastError;

    CGroupManager groups;
    ASSERT_TRUE(groups.AddGroup(Group("staff")));
    EXPECT_FALSE(groups.AddGroup(Group("Staff")));
    EXPECT_NE(groups.LastError.find("'Staff' differs from 'staff'"), std::string::npos);
}

// The editors ask the list beforehand which name it would refuse: another
// record's name in other letter case, never the record's own nor an exact
// match (the editors' own check), and nothing outside INI mode.
TEST_F(KeptSettings, TheCaseTwinLookupNamesWhatTheListWouldRefuse) {
    CUserManager files;
    ASSERT_TRUE(files.AddUser(Account("bob")));
    EXPECT_EQ(files.FindIniCaseTwin("BOB", -1), -1);

    UseIni();
    CUserManager users;
    ASSERT_TRUE(users.AddUser(Account("bob")));
    ASSERT_TRUE(users.AddUser(Account("kim")));
    struct Case {
        const char* key;
        int self;
        int twin;
        bool refused; // by the list itself
    };
    // An exact match is the editors' own check (the list refuses it too).
    for (const Case& c :
         {Case{"BOB", -1, 0, true}, Case{"Bob", 1, 0, true}, Case{"Bob", 0, -1, false},
          Case{"bob", -1, -1, true}, Case{"KIM", 0, 1, true}, Case{"ann", -1, -1, false},
          // Blanks around a name are not part of its section's name.
          Case{" BOB ", -1, 0, true}, Case{" kim", 0, 1, true}, Case{"bob ", 1, 0, true}}) {
        SCOPED_TRACE(std::string(c.key) + " for " + std::to_string(c.self));
        EXPECT_EQ(users.FindIniCaseTwin(c.key, c.self), c.twin);
        CUserManager copy(users);
        if (c.self < 0) {
            EXPECT_EQ(copy.AddUser(Account(c.key)), !c.refused);
        } else {
            CUser renamed = *copy.GetUser(c.self);
            renamed.ID = c.key;
            EXPECT_EQ(copy.SetUser(c.self, renamed), !c.refused);
        }
    }
}

// A name kept with blanks around it (as the list takes it) names the same
// section as the bare name: each is the other's twin, whichever came first.
TEST_F(KeptSettings, ANameKeptWithBlanksIsTheTwinOfTheBareName) {
    UseIni();
    for (const auto& [kept, typed] : {std::pair{" ann ", "ANN"}, std::pair{"ann", " Ann\t"}}) {
        SCOPED_TRACE("'" + std::string(kept) + "' kept, '" + typed + "' typed");
        CUserManager users;
        ASSERT_TRUE(users.AddUser(Account(kept))) << users.LastError;
        EXPECT_EQ(users.FindIniCaseTwin(typed, -1), 0);
        EXPECT_FALSE(users.AddUser(Account(typed)));
        EXPECT_EQ(users.GetCount(), 1);
    }
}

TEST_F(KeptSettings, AnIniFileHoldingACasePairLoadsBothAndIsNotSavedOver) {
    UseIni();
    std::string text =
        "[Users.conf]\nUser.Count=2\nUser.index_0=User_bob\nUser.index_1=User_Bob\n" +
        AccountSection("User_bob", "bob") + AccountSection("User_Bob", "Bob");
    WriteBytes(g_strIniPath, text);
    ASSERT_TRUE(LoadAllSettings());
    ASSERT_EQ(g_UserManager.GetCount(), 2);
    EXPECT_EQ(g_UserManager.GetUser(0)->HomePath, "/srv/bob");
    EXPECT_EQ(g_UserManager.GetUser(1)->HomePath, "/srv/Bob");

    {
        auto lock = LockSettingsForWrite();
        g_ServerConfig.Port = 2121;
    }
    EXPECT_FALSE(SaveAllSettings());
    EXPECT_EQ(g_UserManager.LastError,
              "Account ID 'bob' differs from 'Bob' only in letter case, which the INI file "
              "cannot keep apart; 'Users.conf' is not saved until one is renamed");
    // The other settings are saved; both accounts stay as they were.
    std::string saved = ReadBytes(g_strIniPath);
    EXPECT_NE(saved.find("Port=2121"), std::string::npos);
    EXPECT_NE(saved.find(AccountSection("User_bob", "bob")), std::string::npos);
    EXPECT_NE(saved.find(AccountSection("User_Bob", "Bob")), std::string::npos);
}

TEST_F(KeptSettings, StoredNamesNewRecordsMayNotTakeSurviveALoadAndASave) {
    g_strDataDir = dir.path();
    CUserManager writer;
    for (const char* id : {"kim", "lee"})
        ASSERT_TRUE(writer.AddUser(Account(id)));
    ASSERT_TRUE(writer.Save2File(dir.path()));
    // Names written by older versions, before the store refused them.
    std::string bytes = ReadBytes(dir.file("Users.conf"));
    for (const char* stored : {"a/b", "c\\d", "[e]", "f\x01g"}) {
        SCOPED_TRACE(stored);
        std::string file = bytes;
        std::size_t at = file.find(std::string("\x03kim", 4));
        ASSERT_NE(at, std::string::npos);
        file.replace(at, 4, std::string(1, char(std::strlen(stored))) + stored);
        WriteBytes(dir.file("Users.conf"), file);

        ResetGlobals();
        // Only Users.conf exists here; the other files fail to load.
        (void)LoadAllSettings();
        ASSERT_EQ(g_UserManager.GetCount(), 2);
        EXPECT_EQ(g_UserManager.GetUser(0)->ID, stored);
        EXPECT_TRUE(SaveAllSettings());
        EXPECT_EQ(ReadBytes(dir.file("Users.conf")), file);
        EXPECT_FALSE(std::filesystem::exists(dir.file("Users.conf.damaged")));
    }
}

TEST_F(KeptSettings, StoredNamesNewRecordsMayNotTakeSurviveInIniModeToo) {
    UseIni();
    std::string text =
        "[Users.conf]\nUser.Count=2\nUser.index_0=User_a/b\nUser.index_1=User_kim\n" +
        AccountSection("User_a/b", "a/b") + AccountSection("User_kim", "kim");
    WriteBytes(g_strIniPath, text);
    ASSERT_TRUE(LoadAllSettings());
    ASSERT_EQ(g_UserManager.GetCount(), 2);
    EXPECT_EQ(g_UserManager.GetUser(0)->ID, "a/b");
    ASSERT_TRUE(SaveAllSettings()) << g_UserManager.LastError;
    std::string saved = ReadBytes(g_strIniPath);
    EXPECT_NE(saved.find("User.index_0=User_a/b\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find(AccountSection("User_a/b", "a/b")), std::string::npos) << saved;
    // A new account may not take such a name.
    auto lock = LockSettingsForWrite();
    EXPECT_FALSE(g_UserManager.AddUser(Account("c/d")));
}

TEST_F(KeptSettings, AHalfCutIniKeepsACopyAndNamesIt) {
    UseIni();
    CUserManager writer;
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(writer.AddUser(Account("user" + std::to_string(i))));
    {
        auto lock = LockSettingsForWrite();
        g_UserManager = writer;
    }
    ASSERT_TRUE(SaveAllSettings());
    std::string full = ReadBytes(g_strIniPath);
    std::string half = full.substr(0, full.size() / 2);
    WriteBytes(g_strIniPath, half);

    ResetGlobals();
    EXPECT_FALSE(LoadAllSettings());
    EXPECT_LT(g_UserManager.GetCount(), 50);
    EXPECT_EQ(ReadBytes(g_strIniPath + ".damaged"), half);
    ASSERT_EQ(LastLoadFailures().size(), 1u);
    const std::string& failure = LastLoadFailures()[0];
    EXPECT_EQ(failure.find("'" + g_strIniPath + "' could not be read ("), 0u) << failure;
    EXPECT_NE(failure.find("it is kept as '" + g_strIniPath + ".damaged'"), std::string::npos)
        << failure;
    // The exit's save may now write what is left: the copy holds the rest.
    EXPECT_TRUE(SaveAllSettings());
}

TEST_F(KeptSettings, ADamagedIniWithoutItsCopyIsNotSavedOver) {
    UseIni();
    std::string text =
        "[Users.conf]\nUser.Count=2\nUser.index_0=User_kim\nUser.index_1=User_lee\n" +
        AccountSection("User_kim", "kim");
    WriteBytes(g_strIniPath, text);
    // Something that is not a file stands where the copy would go.
    ASSERT_TRUE(std::filesystem::create_directory(g_strIniPath + ".damaged"));
    ASSERT_TRUE(std::filesystem::create_directory(g_strIniPath + ".damaged/x"));

    EXPECT_FALSE(LoadAllSettings());
    ASSERT_EQ(LastLoadFailures().size(), 1u);
    EXPECT_NE(LastLoadFailures()[0].find("no copy could be kept"), std::string::npos)
        << LastLoadFailures()[0];
    EXPECT_FALSE(SaveAllSettings());
    EXPECT_EQ(ReadBytes(g_strIniPath), text);
}

TEST_F(KeptSettings, ADamagedFileWithoutItsCopyIsNotSavedOver) {
    g_strDataDir = dir.path();
    std::string cut = ConfHeaderBytes() + ConfBytes().num(2).s;
    WriteBytes(dir.file("Users.conf"), cut);
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("Users.conf.damaged")));
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("Users.conf.damaged/x")));
    EXPECT_FALSE(LoadAllSettings());
    EXPECT_FALSE(SaveAllSettings());
    EXPECT_EQ(ReadBytes(dir.file("Users.conf")), cut);
    EXPECT_NE(g_UserManager.LastError.find("is not saved over"), std::string::npos)
        << g_UserManager.LastError;
    UnguardFile(dir.file("Users.conf"));
}

// Numbers no editor sets stay as stored through a load and the next save, in
// both forms: the settings that use them decide what they mean.
TEST_F(KeptSettings, NumbersStayAsStoredThroughALoadAndTheNextSave) {
    CServerConfig odd;
    odd.Port = 16770171;
    odd.Mail.SendTime = 0;
    odd.PasvPortRange.End = -5;
    odd.IdleTimeOut = 15;
    ASSERT_TRUE(odd.Save2File(dir.path()));
    const std::string bytes = ReadBytes(dir.file("Server.conf"));

    CServerConfig read;
    ASSERT_TRUE(read.Load2File(dir.path()));
    EXPECT_EQ(read.Port, 16770171);
    EXPECT_EQ(read.Mail.SendTime, 0);
    EXPECT_EQ(read.PasvPortRange.End, -5);
    ASSERT_TRUE(read.Save2File(dir.path()));
    EXPECT_EQ(ReadBytes(dir.file("Server.conf")), bytes);

    UseIni();
    WriteBytes(g_strIniPath, "[Server.conf]\nPort=16770171\nSOCKS.ProxyPort=70000\n");
    ResetAppProfile();
    CServerConfig ini;
    ASSERT_TRUE(ini.Load2Registry("Server.conf"));
    EXPECT_EQ(ini.Port, 16770171);
    EXPECT_EQ(ini.SOCKS.ProxyPort, 70000);
    ASSERT_TRUE(ini.Save2Registry("Server.conf"));
    EXPECT_NE(ReadBytes(g_strIniPath).find("Port=16770171\n"), std::string::npos);
}

TEST_F(KeptSettings, OneSaveAllWritesTheIniFileOnce) {
    UseIni();
    for (const char* id : {"kim", "lee", "park"}) {
        auto lock = LockSettingsForWrite();
        ASSERT_TRUE(g_UserManager.AddUser(Account(id)));
    }
    ASSERT_TRUE(SaveAllSettings());
    // Every rename leaves a new inode: between BeginUpdate and EndUpdate a
    // record's flush leaves the file alone.
    CProfile* profile = AppProfile();
    ASSERT_NE(profile, nullptr);
    struct stat before {};
    ASSERT_EQ(::stat(g_strIniPath.c_str(), &before), 0);
    profile->BeginUpdate();
    ASSERT_TRUE(profile->WriteString("Users.conf", "User.Count", "3"));
    ASSERT_TRUE(profile->Flush());
    struct stat during {};
    ASSERT_EQ(::stat(g_strIniPath.c_str(), &during), 0);
    EXPECT_EQ(during.st_ino, before.st_ino);
    ASSERT_TRUE(profile->WriteString("Server.conf", "Port", "2121"));
    ASSERT_TRUE(profile->EndUpdate());
    struct stat after {};
    ASSERT_EQ(::stat(g_strIniPath.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_NE(ReadBytes(g_strIniPath).find("Port=2121"), std::string::npos);
}
