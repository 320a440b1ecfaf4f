/*
 * Tests for the account store. They cover the byte layout of Users.conf, stored password forms and
 * their upgrade to hashes at save, the optional quota trailer after the records, damaged files, ID
 * checks and folder-rule chmod. The INI form and its list counts are tested as well. SmallUser and
 * SmallUserRecord describe the same account, once as an object and once as the bytes it must save
 * to. UsersFile wraps records in the file header and record count.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ConfBytes.h"
#include "FileBytes.h"
#include "TempDir.h"
#include "store/Groups.h"
#include "store/Profile.h"
#include "store/ServerConfig.h"
#include "store/StoreGlobals.h"
#include "store/StoredSecret.h"
#include "store/Users.h"

using namespace bv;

namespace {

// Sets most stored fields to distinct values, so a field that is lost or swapped in a round trip
// shows up in StoredFieldsEqual.
CUser SmallUser() {
    CUser u;
    u.State = USER_VIRTUAL_DIR;
    u.ID = "kim";
    u.HomePath = "/srv/kim";
    u.GroupName = "staff";
    u.MaxConnect = 2;
    u.AllowIPCount = 1;
    u.MaxSpeed = 100;
    u.UpRatios = 3;
    u.DownRatios = 1;
    u.MaxQuota = 500;
    CUserDirItem rule;
    rule.Path = "/srv/kim";
    u.DirItems.push_back(rule);
    u.VirtualDir.push_back("/srv/shared");
    u.MMAutoRunExt = ".txt";
    return u;
}

// One account record, field by field; MaxSpeed stands before AllowIPCount.
std::string SmallUserRecord(const std::string& id = "kim", const std::string& passwd = "") {
    // Mirrors SmallUser field by field in file order. Only the ID and the stored password vary, so
    // one record serves for other IDs and for each password form.
    ConfBytes b;
    b.num(USER_VIRTUAL_DIR).text(id).text(passwd).text("/srv/kim").text("staff");
    b.text("").text("").text("");
    b.num(2).num(100).num(1).num(3).num(1).num(500);
    // Values here with no counterpart in SmallUser are what a save writes for fields the account
    // leaves untouched.
    b.text("").num(0xFFFFFFFF).num(0).text("").num(0x01033033);
    b.num(0);
    // One folder rule: its path and its state. Its quota is not in the record; a quota goes in the
    // trailer.
    b.num(1).text("/srv/kim").num(0x123123);
    b.num(1).text("/srv/shared");
    b.text(".txt");
    return b.s;
}

std::string UsersFile(std::initializer_list<std::string> records, const std::string& tail = "") {
    // The count comes from the list, so a file whose count disagrees with its records has to be
    // built by hand, as the damaged-file test does.
    std::string bytes = ConfHeaderBytes() + ConfBytes().num(DWORD(records.size())).s;
    for (const std::string& r : records)
        bytes += r;
    return bytes + tail;
}

// AddUser takes ownership, so each call gets a fresh heap copy.
std::unique_ptr<CUser> Owned(const CUser& u) {
    return std::make_unique<CUser>(u);
}

} // namespace

TEST(Users, OneAccountFileIsByteExactAndReadsBack) {
    TempDir dir;
    CUserManager users;
    ASSERT_TRUE(users.AddUser(Owned(SmallUser())));
    ASSERT_TRUE(users.Save2File(dir.path()));
    // No quota is set, so no trailer follows the record.
    EXPECT_EQ(ReadBytes(dir.file("Users.conf")), UsersFile({SmallUserRecord()}));

    CUserManager read;
    ASSERT_TRUE(read.Load2File(dir.path()));
    ASSERT_EQ(read.GetCount(), 1);
    EXPECT_TRUE(read.GetUser(0)->StoredFieldsEqual(SmallUser()));
    EXPECT_TRUE(read.GetUser(0)->HasEmptyPassword());
}

TEST(Users, PasswordsAreStoredAsHashesAndChecked) {
    TempDir dir;
    CUserManager users;
    CUser u = SmallUser();
    u.SetPassword("s3cret pass");
    ASSERT_TRUE(users.AddUser(Owned(u)));
    ASSERT_TRUE(users.Save2File(dir.path()));
    const std::string& stored = users.GetUser(0)->StoredPassword();
    // The saved form starts with $y$. Neither the plain text nor its scrambled legacy form may
    // appear anywhere in the file.
    EXPECT_EQ(stored.rfind("$y$", 0), 0u) << stored;
    std::string bytes = ReadBytes(dir.file("Users.conf"));
    EXPECT_EQ(bytes.find("s3cret"), std::string::npos);
    EXPECT_EQ(bytes.find(ScrambleStoredText("s3cret pass")), std::string::npos);
    EXPECT_EQ(bytes, UsersFile({SmallUserRecord("kim", stored)}));

    CUserManager read;
    ASSERT_TRUE(read.Load2File(dir.path()));
    const CUser& r = *read.GetUser(0);
    EXPECT_EQ(r.StoredPassword(), stored);
    struct Row {
        const char* name;
        const char* attempt;
        bool accepted;
    } rows[] = {{"right", "s3cret pass", true},
                {"wrong", "s3cret", false},
                {"case", "S3cret pass", false},
                {"empty", "", false}};
    // Checking is exact: a prefix, a change of case and an empty attempt are all refused.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(r.CheckPassword(row.attempt), row.accepted);
    }

    // A second save keeps the hash instead of making a new one.
    ASSERT_TRUE(read.Save2File(dir.path()));
    EXPECT_EQ(ReadBytes(dir.file("Users.conf")), bytes);
}

// Each stored form fixes three answers at once: whether a check passes, whether the value is
// unreadable, and whether it counts as empty. Only an empty stored value accepts any attempt. An
// unreadable one also sets LastError and refuses every attempt, even an empty one. A $y$ value
// that is not a usable hash refuses logins without being called unreadable.
TEST(Users, StoredPasswordForms) {
    struct Row {
        const char* name;
        std::string stored;
        const char* attempt;
        bool accepted;
        bool unreadable;
        bool empty;
    } rows[] = {
        {"empty_accepts_any", "", "anything", true, false, true},
        {"legacy_right", ScrambleStoredText("old pw"), "old pw", true, false, false},
        {"legacy_wrong", ScrambleStoredText("old pw"), "old", false, false, false},
        {"blank_inside", "ab cd", "", false, true, false},
        {"line_break", "abc\n", "", false, true, false},
        // Decodes to a lone zero byte: not an empty password, a damaged one.
        {"decodes_to_nothing", "Wg==", "", false, true, false},
        {"broken_hash", "$y$broken", "", false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CUser u;
        u.ID = "lee";
        u.SetStoredPassword(row.stored);
        EXPECT_EQ(u.CheckPassword(row.attempt), row.accepted);
        EXPECT_EQ(u.IsPasswordUnreadable(), row.unreadable);
        EXPECT_EQ(u.HasEmptyPassword(), row.empty);
        EXPECT_EQ(!u.LastError.empty(), row.unreadable) << u.LastError;
        if (row.unreadable) {
            EXPECT_FALSE(u.CheckPassword(""));
            EXPECT_FALSE(u.CheckPassword("x"));
        }
    }
}

// Loading keeps the scrambled value exactly, and it still accepts the old password. Only the save
// replaces it with a hash, which reads back and checks the same.
TEST(Users, LegacyScrambledPasswordIsUpgradedAtSave) {
    TempDir dir;
    std::string legacy = ScrambleStoredText("old pw");
    WriteBytes(dir.file("Users.conf"), UsersFile({SmallUserRecord("kim", legacy)}));
    CUserManager read;
    ASSERT_TRUE(read.Load2File(dir.path()));
    EXPECT_TRUE(read.GetUser(0)->CheckPassword("old pw"));
    EXPECT_EQ(read.GetUser(0)->StoredPassword(), legacy);

    ASSERT_TRUE(read.Save2File(dir.path()));
    std::string hash = read.GetUser(0)->StoredPassword();
    EXPECT_EQ(hash.rfind("$y$", 0), 0u);
    EXPECT_EQ(ReadBytes(dir.file("Users.conf")), UsersFile({SmallUserRecord("kim", hash)}));

    CUserManager again;
    ASSERT_TRUE(again.Load2File(dir.path()));
    EXPECT_TRUE(again.GetUser(0)->CheckPassword("old pw"));
    EXPECT_FALSE(again.GetUser(0)->CheckPassword("new pw"));
}

// An unreadable value is written back unchanged rather than as an empty password. LastError names
// the account, and SetPassword replaces the value with a working one.
TEST(Users, UnreadablePasswordIsKeptAsItWasAndRefusesLogins) {
    TempDir dir;
    WriteBytes(dir.file("Users.conf"), UsersFile({SmallUserRecord("kim", "not base64!")}));
    CUserManager read;
    ASSERT_TRUE(read.Load2File(dir.path()));
    CUser& u = *read.GetUser(0);
    EXPECT_TRUE(u.IsPasswordUnreadable());
    EXPECT_FALSE(u.CheckPassword(""));
    EXPECT_NE(u.LastError.find("kim"), std::string::npos);
    // Saving does not turn the damage into an empty password.
    ASSERT_TRUE(read.Save2File(dir.path()));
    EXPECT_EQ(ReadBytes(dir.file("Users.conf")),
              UsersFile({SmallUserRecord("kim", "not base64!")}));
    // An editor's new password replaces it.
    u.SetPassword("fresh");
    EXPECT_TRUE(u.CheckPassword("fresh"));
    EXPECT_FALSE(u.IsPasswordUnreadable());
}

// The first account has no quota and the second has 10 on its second rule. The trailer therefore
// names only record index 1, with its two quotas, 0 and 10, after the mark.
TEST(Users, QuotaTrailerPresentAndAbsent) {
    TempDir dir;
    CUserManager users;
    CUser noQuota = SmallUser();
    noQuota.ID = "first";
    CUser withQuota = SmallUser();
    CUserDirItem second;
    second.Path = "/srv/kim/up";
    second.Quota = 10;
    withQuota.DirItems.push_back(second);
    ASSERT_TRUE(users.AddUser(Owned(noQuota)));
    ASSERT_TRUE(users.AddUser(Owned(withQuota)));
    ASSERT_TRUE(users.Save2File(dir.path()));

    std::string trailer = ConfBytes()
                              .bytes(std::string(kQuotaTrailerMark))
                              .num(1) // one account carries quotas
                              .num(1) // record index 1
                              .num(2) // two rules
                              .num(0)
                              .num(10)
                              .s;
    std::string bytes = ReadBytes(dir.file("Users.conf"));
    ASSERT_GT(bytes.size(), trailer.size());
    // The trailer must be the very last bytes of the file.
    EXPECT_EQ(bytes.substr(bytes.size() - trailer.size()), trailer);

    CUserManager read;
    ASSERT_TRUE(read.Load2File(dir.path()));
    ASSERT_EQ(read.GetCount(), 2);
    EXPECT_TRUE(read.GetUser(1)->StoredFieldsEqual(withQuota));
    EXPECT_EQ(read.GetUser(1)->DirItems[1].Quota, 10);

    // Without the trailer (an older file) the same records load, quotas at 0.
    std::string withoutTrailer = bytes.substr(0, bytes.size() - trailer.size());
    // With no trailer, or with other bytes after the records, both accounts load with quota 0. A
    // rule count that differs from the account's, or an index past the two accounts, is ignored
    // rather than failing the load. A trailer cut short fails the load but keeps both accounts.
    struct Row {
        const char* name;
        std::string bytes;
        bool result;
        int quota;
    } rows[] = {
        {"absent", withoutTrailer, true, 0},
        {"other_bytes_after_records", withoutTrailer + "junk", true, 0},
        {"present", bytes, true, 10},
        {"rule_count_differs",
         withoutTrailer +
             ConfBytes().bytes(std::string(kQuotaTrailerMark)).num(1).num(1).num(1).num(10).s,
         true, 0},
        {"record_index_out_of_range",
         withoutTrailer + ConfBytes()
                              .bytes(std::string(kQuotaTrailerMark))
                              .num(1)
                              .num(7)
                              .num(2)
                              .num(10)
                              .num(10)
                              .s,
         true, 0},
        {"trailer_cut", bytes.substr(0, bytes.size() - 3), false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteBytes(dir.file("Users.conf"), row.bytes);
        CUserManager r;
        EXPECT_EQ(r.Load2File(dir.path()), row.result) << r.LastError;
        ASSERT_EQ(r.GetCount(), 2);
        EXPECT_EQ(r.GetUser(1)->DirItems[1].Quota, row.quota);
    }
}

// Each row is a damaged file. The load fails, sets LastError, keeps the accounts read before the
// damage, and copies the file byte for byte to Users.conf.damaged. An ID of blanks is refused
// while " park " is trimmed to park. A count of 0xFFFFFFF0 with one record still yields just that
// record.
TEST(Users, RefusedRecordsAreSkippedAndArchiveErrorsStop) {
    TempDir dir;
    std::string record = SmallUserRecord();
    struct Row {
        const char* name;
        std::string bytes;
        bool lastErrorSet;
        std::vector<std::string> ids;
    } rows[] = {
        {"blank_id_skipped",
         UsersFile({SmallUserRecord("  "), SmallUserRecord(" park ")}),
         true,
         {"park"}},
        {"cut_second_record",
         ConfHeaderBytes() + ConfBytes().num(2).s + record + record.substr(0, 30),
         true,
         {"kim"}},
        {"three_counted_two_held",
         ConfHeaderBytes() + ConfBytes().num(3).s + record + SmallUserRecord("lee"),
         true,
         {"kim", "lee"}},
        {"huge_count", ConfHeaderBytes() + ConfBytes().num(0xFFFFFFF0).s + record, true, {"kim"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteBytes(dir.file("Users.conf"), row.bytes);
        ::unlink(dir.file("Users.conf.damaged").c_str());
        CUserManager read;
        EXPECT_FALSE(read.Load2File(dir.path()));
        EXPECT_EQ(!read.LastError.empty(), row.lastErrorSet) << read.LastError;
        ASSERT_EQ(read.GetCount(), int(row.ids.size()));
        for (std::size_t i = 0; i < row.ids.size(); ++i)
            EXPECT_EQ(read.GetUser(int(i))->ID, row.ids[i]);
        EXPECT_EQ(ReadBytes(dir.file("Users.conf.damaged")), row.bytes);
    }
}

// Account IDs match with case, unlike folder paths, and out-of-range indexes give nullptr. Each
// listed character is refused in an ID with a LastError saying it is not allowed, and the count
// stays 1.
TEST(Users, LookupsAndNameChecks) {
    CUserManager users;
    ASSERT_TRUE(users.AddUser(Owned(SmallUser())));
    EXPECT_EQ(users.FindUser("KIM"), nullptr);
    EXPECT_NE(users.FindUser("kim"), nullptr);
    EXPECT_EQ(users.GetUser(-1), nullptr);
    EXPECT_EQ(users.GetUser(1), nullptr);
    for (const char* bad : {"a/b", "a\\b", "[x", "x]", "a\tb", "a\rb"}) {
        SCOPED_TRACE(bad);
        CUser u;
        u.ID = bad;
        users.LastError.clear();
        EXPECT_FALSE(users.AddUser(Owned(u)));
        EXPECT_NE(users.LastError.find("not allowed"), std::string::npos);
    }
    EXPECT_EQ(users.GetCount(), 1);

    // A rename to such an ID is refused too, and changes nothing.
    CUser renamed = *users.GetUser(0);
    renamed.ID = "x/y";
    users.LastError.clear();
    EXPECT_FALSE(users.SetUser(0, renamed));
    EXPECT_NE(users.LastError.find("x/y"), std::string::npos);
    EXPECT_EQ(users.GetUser(0)->ID, "kim");
    EXPECT_FALSE(users.SetUser(1, renamed));
    EXPECT_TRUE(users.RemoveUser("kim"));
    // After kim is removed the list is empty, so index 0 no longer exists.
    EXPECT_FALSE(users.RemoveUserAt(0));
}

TEST(Users, FindAndChmodDirItemIgnoreCase) {
    std::vector<CUserDirItem> rules;
    // A null list finds nothing, and a chmod on it returns 0 with nothing to change.
    EXPECT_EQ(FindDirItem(static_cast<std::vector<CUserDirItem>*>(nullptr), "/x"), nullptr);
    EXPECT_EQ(ChmodDirItem(nullptr, "/x", 1), 0);

    // Paths compare without case: the rule made for /Srv/Kim is updated and found under two other
    // spellings. DIR_CHMOD is added to the given bits, and passing it in already gives the same
    // state.
    EXPECT_EQ(ChmodDirItem(&rules, "/Srv/Kim", 0x21), 0);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].State, 0x21u | DIR_CHMOD);
    EXPECT_EQ(ChmodDirItem(&rules, "/srv/kim", 0x23 | DIR_CHMOD), 0);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].State, 0x23u | DIR_CHMOD);
    EXPECT_EQ(FindDirItem(&rules, "/SRV/KIM"), &rules[0]);

    // A rule left at the default state does not allow chmod, so the answer is -2 and its state
    // stays as it was.
    CUserDirItem locked;
    locked.Path = "/locked";
    rules.push_back(locked);
    EXPECT_EQ(ChmodDirItem(&rules, "/LOCKED", 0x1), -2);
    EXPECT_EQ(rules[1].State, CUserDirItem::kDefaultState);

    // A rule whose State keeps DIR_CHMOD answers with its index.
    rules[1].SetChmodAllowed(1);
    EXPECT_EQ(ChmodDirItem(&rules, "/locked", 0x3 | DIR_CHMOD), 1);
    // A new rule goes first.
    EXPECT_EQ(ChmodDirItem(&rules, "/new", 0x1), 0);
    EXPECT_EQ(rules.front().Path, "/new");
    EXPECT_EQ(rules.size(), 3u);
}

TEST(Users, StateBitsAndCopy) {
    CUser u;
    // Passing 1 sets each bit. Passing 2 afterwards leaves IsDisabled at 0, while auto-run stays
    // set.
    u.SetDisabled(1);
    u.SetAutoRun(1);
    EXPECT_EQ(u.State, USER_DISABLED | USER_AUTO_RUN);
    u.SetDisabled(2);
    EXPECT_EQ(u.IsDisabled(), 0);
    EXPECT_EQ(u.IsAutoRun(), 1);

    CUser source = SmallUser();
    source.SetPassword("pw");
    source.LastError = "source";
    CUser copy;
    copy.LastError = "mine";
    // Copy takes every stored field, the password hash among them, but keeps the target's own
    // LastError.
    copy.Copy(source);
    EXPECT_TRUE(copy.StoredFieldsEqual(source));
    EXPECT_TRUE(copy.CheckPassword("pw"));
    EXPECT_EQ(copy.LastError, "mine");

    CUserManager users;
    ASSERT_TRUE(users.AddUser(Owned(source)));
    // Copying the manager copies the accounts too, so a change through the copy leaves the
    // original's quota at 0.
    CUserManager copied(users);
    copied.GetUser(0)->DirItems[0].Quota = 5;
    EXPECT_EQ(users.GetUser(0)->DirItems[0].Quota, 0);
}

// Points the INI path into the temp folder and resets the profile before and after each test, so
// every read sees the file just written. WriteIni resets it after writing for the same reason.
class UsersIni : public ::testing::Test {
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

// A CR LF inside a note is saved as a tab on one line and read back as CR LF. The password appears
// only as a $y$ hash, and each folder rule's quota has a key of its own.
TEST_F(UsersIni, RoundTripKeepsQuotasAndHashesThePassword) {
    CUserManager users;
    CUser u = SmallUser();
    u.Note = "line 1\r\nline 2";
    u.DirItems[0].Quota = 10;
    u.SetPassword("pw");
    ASSERT_TRUE(users.AddUser(Owned(u)));
    ASSERT_TRUE(users.Save2Registry());
    std::string text = ReadBytes(g_strIniPath);
    for (const char* line : {"[Users.conf]\n",
                             "User.Count=1\n",
                             "User.index_0=User_kim\n",
                             "[User_kim]\n",
                             "State=8\n",
                             "ID=kim\n",
                             "Passwd=$y$",
                             "HomePath=/srv/kim\n",
                             "GroupName=staff\n",
                             "Note=line 1\tline 2\n",
                             "MaxConnect=2\n",
                             "MaxSpeed=100\n",
                             "AllowIPCount=1\n",
                             "UpRatios=3\n",
                             "DownRatios=1\n",
                             "MaxQuota=500\n",
                             "ICLIndex=-1\n",
                             "Log.Flags=01033033\n",
                             "IPItem.Count=0\n",
                             "DirItem.Count=1\n",
                             "DirItem.State_0=00123123\n",
                             "DirItem.Quota_0=10\n",
                             "VirtualDir.Count=1\n",
                             "VirtualDir.Path_0=/srv/shared\n",
                             "MMAutoRunExt=.txt\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // The plain password must not end any line.
    EXPECT_EQ(text.find("pw\n"), std::string::npos);

    ResetAppProfile();
    CUserManager read;
    ASSERT_TRUE(read.Load2Registry());
    ASSERT_EQ(read.GetCount(), 1);
    EXPECT_TRUE(read.GetUser(0)->StoredFieldsEqual(*users.GetUser(0)));
    EXPECT_EQ(read.GetUser(0)->DirItems[0].Quota, 10);
    EXPECT_TRUE(read.GetUser(0)->CheckPassword("pw"));
}

// The empty index entry is skipped, so only one account loads, and its ID is trimmed. State 17
// reads as both disabled and auto-run. Keys left out take the values asserted below: ICLIndex -1,
// the default log flags, and DIR_DISABLED for the rule. An empty virtual folder path keeps its
// place.
TEST_F(UsersIni, MissingKeysAndLegacyPassword) {
    std::string legacy = ScrambleStoredText("old");
    WriteIni("[Users.conf]\nUser.Count=2\nUser.index_0=User_a\nUser.index_1=\n"
             "[User_a]\nState=17\nID= a \nPasswd=" +
             legacy +
             "\nDirItem.Count=1\nDirItem.Path_0=/a\nVirtualDir.Count=2\nVirtualDir.Path_0=\n"
             "VirtualDir.Path_1=/v\n");
    CUserManager read;
    ASSERT_TRUE(read.Load2Registry());
    ASSERT_EQ(read.GetCount(), 1);
    CUser& u = *read.GetUser(0);
    EXPECT_EQ(u.ID, "a");
    EXPECT_EQ(u.IsDisabled(), 1);
    EXPECT_EQ(u.IsAutoRun(), 1);
    EXPECT_TRUE(u.CheckPassword("old"));
    EXPECT_EQ(u.ICLIndex, -1);
    EXPECT_EQ(u.Log.Flags, 0x01033033u);
    ASSERT_EQ(u.DirItems.size(), 1u);
    EXPECT_EQ(u.DirItems[0].State, DIR_DISABLED);
    EXPECT_EQ(u.VirtualDir, (std::vector<std::string>{"", "/v"}));

    // Saving turns the scrambled password into a hash.
    ASSERT_TRUE(read.Save2Registry());
    ResetAppProfile();
    CUserManager again;
    ASSERT_TRUE(again.Load2Registry());
    EXPECT_EQ(again.GetUser(0)->StoredPassword().rfind("$y$", 0), 0u);
    EXPECT_TRUE(again.GetUser(0)->CheckPassword("old"));
}

// An account that cannot be written stops the save; a two-line note with a
// bare LF, as the window hands it over, is written and reads back.
TEST_F(UsersIni, AnAccountThatFailsStopsTheSaveAndBareLineBreaksAreKept) {
    CUserManager users;
    for (const char* id : {"first", "broken", "last"}) {
        auto user = std::make_unique<CUser>();
        user->ID = id;
        user->Note = "line 1\nline 2";
        user->LoginMsgText = "hello\nthere";
        ASSERT_TRUE(users.AddUser(std::move(user)));
    }
    // The middle account's home path holds a line break. The save stops there: the first account
    // is fully written and the broken one's section header is present, but the last account is
    // never reached.
    users.GetUser(1)->HomePath = "/home/a\nb";
    EXPECT_FALSE(users.Save2Registry());
    EXPECT_EQ(users.LastError, "Write fault - registry");
    std::string text = ReadBytes(g_strIniPath);
    EXPECT_NE(text.find("Note=line 1\tline 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[User_broken]\n"), std::string::npos);
    EXPECT_EQ(text.find("[User_last]"), std::string::npos) << text;

    // With the path mended the whole save passes, and bare LFs come back as CR LF.
    users.GetUser(1)->HomePath = "/home/b";
    ASSERT_TRUE(users.Save2Registry()) << users.LastError;
    ResetAppProfile();
    CUserManager read;
    ASSERT_TRUE(read.Load2Registry());
    ASSERT_EQ(read.GetCount(), 3);
    EXPECT_EQ(read.GetUser(2)->Note, "line 1\r\nline 2");
    EXPECT_EQ(read.GetUser(2)->LoginMsgText, "hello\r\nthere");
}

// The account with an empty ID is refused, so the load fails but keeps y. With no INI path there
// is no profile: both manager calls and a single account's load fail, with LastError naming the
// call.
TEST_F(UsersIni, RefusedAccountsAndNoProfile) {
    WriteIni("[Users.conf]\nUser.Count=2\nUser.index_0=User_x\nUser.index_1=User_y\n"
             "[User_x]\nID=\n[User_y]\nID=y\n");
    CUserManager read;
    EXPECT_FALSE(read.Load2Registry());
    ASSERT_EQ(read.GetCount(), 1);

    g_strIniPath.clear();
    ResetAppProfile();
    CUserManager none;
    EXPECT_FALSE(none.Load2Registry());
    EXPECT_EQ(none.LastError, "CUserManager::Load2Registry(), Read fault - pApp == NULL");
    EXPECT_FALSE(none.Save2Registry());
    EXPECT_EQ(none.LastError, "CUserManager::Save2Registry(), Read fault - pApp == NULL");
    CUser u;
    EXPECT_FALSE(u.Load2Registry(""));
    EXPECT_EQ(u.LastError, "CUser::Load2Registry(), Read fault - pApp == NULL");
}

// A list count is not trusted: the reading stops at the first index the
// section does not hold, and a count past it is a damaged file, reported as
// a failed load that keeps what was present.
TEST_F(UsersIni, CountsPastTheItemsPresentAreDamage) {
    struct Loaded {
        bool result;
        std::string lastError;
        std::string items; // what was read, "name:item,item;" per record
    };
    // Each loader returns the result, LastError and the items it read, so a row can state all
    // three.
    auto users = [] {
        CUserManager read;
        Loaded loaded{read.Load2Registry(), read.LastError, ""};
        for (int i = 0; i < read.GetCount(); ++i) {
            const CUser& u = *read.GetUser(i);
            loaded.items += u.ID + ":";
            for (const CIPItem& item : u.IPItems)
                loaded.items += item.Address + ",";
            for (const CUserDirItem& item : u.DirItems)
                loaded.items += item.Path + ",";
            for (const std::string& folder : u.VirtualDir)
                loaded.items += folder + ",";
            loaded.items += ";";
        }
        return loaded;
    };
    auto groups = [] {
        CGroupManager read;
        Loaded loaded{read.Load2Registry(), read.LastError, ""};
        for (int i = 0; i < read.GetCount(); ++i)
            loaded.items += read.GetGroup(i)->GroupName + ":;";
        return loaded;
    };
    auto server = [] {
        CServerConfig read;
        Loaded loaded{read.Load2Registry("Server.conf"), read.LastError, ""};
        for (const CIPItem& item : read.IPItems)
            loaded.items += item.Address + ",";
        loaded.items += std::to_string(read.Port);
        return loaded;
    };
    const std::string oneUser = "[Users.conf]\nUser.Count=1\nUser.index_0=User_a\n[User_a]\nID=a\n";
    struct Row {
        const char* name;
        std::string ini;
        std::function<Loaded()> load;
        Loaded expected;
    };
    // Each list kind gets a huge count with fewer items behind it, and the message names the
    // section, the key, the count and how many items the section holds. A blank address still
    // counts as held, and a gap at index 1 ends the list after one item. A count below zero reads
    // nothing without an error, and an unreadable password does not fail the load.
    const Row rows[] = {
        {"account count",
         "[Users.conf]\nUser.Count=2147483647\nUser.index_0=User_a\n[User_a]\nID=a\n",
         users,
         {false, "Section 'Users.conf': 'User.Count' is 2147483647 but the section holds 1 item",
          "a:;"}},
        {"address rules of an account, a blank one among them",
         oneUser + "IPItem.Count=2147483647\nIPItem.Address_0=10.*\nIPItem.Address_1=\n",
         users,
         {false, "Section 'User_a': 'IPItem.Count' is 2147483647 but the section holds 2 items",
          "a:10.*,;"}},
        {"folder rules of an account",
         oneUser + "DirItem.Count=2147483647\nDirItem.Path_0=/srv\n",
         users,
         {false, "Section 'User_a': 'DirItem.Count' is 2147483647 but the section holds 1 item",
          "a:/srv,;"}},
        {"virtual folders",
         oneUser + "VirtualDir.Count=2147483647\nVirtualDir.Path_0=/v\n",
         users,
         {false, "Section 'User_a': 'VirtualDir.Count' is 2147483647 but the section holds 1 item",
          "a:/v,;"}},
        {"a gap ends the list",
         oneUser + "IPItem.Count=3\nIPItem.Address_0=1.*\nIPItem.Address_2=3.*\n",
         users,
         {false, "Section 'User_a': 'IPItem.Count' is 3 but the section holds 1 item", "a:1.*,;"}},
        {"an unreadable stored password is no damaged file",
         oneUser + "Passwd=%%%%\n",
         users,
         {true, "", "a:;"}},
        {"a count below zero names nothing",
         oneUser + "IPItem.Count=-5\nIPItem.Address_0=1.*\n",
         users,
         {true, "", "a:;"}},
        {"group count",
         "[Groups.conf]\nGroup.Count=2147483647\nGroup.index_0=GROUP_g\n[GROUP_g]\nGroupName=g\n",
         groups,
         {false, "Section 'Groups.conf': 'Group.Count' is 2147483647 but the section holds 1 item",
          "g:;"}},
        {"server address rules",
         "[Server.conf]\nIPItem.Count=2147483647\nIPItem.Address_0=10.*\nPort=2121\n",
         server,
         {false, "Section 'Server.conf': 'IPItem.Count' is 2147483647 but the section holds 1 item",
          "10.*,2121"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // WriteIni resets the profile, so each row reads only its own text.
        WriteIni(row.ini);
        const Loaded loaded = row.load();
        EXPECT_EQ(loaded.result, row.expected.result);
        EXPECT_EQ(loaded.lastError, row.expected.lastError);
        EXPECT_EQ(loaded.items, row.expected.items);
    }
}
