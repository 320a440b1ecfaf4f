/*
 * Tests for saving and loading every settings group together and for the snapshots readers take of
 * those settings. Settings go either to separate files under the data folder or to one INI file.
 * Edits go to the globals under the write lock, and readers see them only after PublishSettings or
 * after ChmodUserDirItem, which publishes by itself. Each test starts from reset globals, and the
 * saved place is forgotten afterwards, so a folder or INI path set by one test does not carry into
 * the next.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "FileBytes.h"
#include "SettingsGlobals.h"
#include "TempDir.h"
#include "store/SecureEvents.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"

using namespace bv;

namespace {

// Load-all and save-all work on the globals; each test starts from defaults.
class AllSettings : public ::testing::Test {
protected:
    void SetUp() override { ResetSettingsGlobals(); }
    void TearDown() override { ForgetSettingsPlace(); }
    // Builds one group and two accounts, kim and lee, while holding the write lock. Each account
    // gets a password made from its ID and one home rule with quota 25, so loaded values can be
    // told apart from defaults.
    static void FillGlobals() {
        auto lock = LockSettingsForWrite();
        // The security events as start-up leaves them without a file of theirs.
        g_SecureManager.DeleteAllEvents();
        g_SecureManager.SetDefaultServerEvents();
        g_SecureManager.SetDefaultGroupEvents();
        g_SecureManager.SetDefaultUserEvents();
        g_SecureManager.SetDefaultOtherEvents();
        g_ServerConfig.Port = 2121;
        auto group = std::make_unique<CGroup>();
        group->GroupName = "staff";
        group->HomePath = "/srv/staff";
        group->DirItems.emplace_back();
        group->DirItems[0].Path = "/srv/staff";
        ASSERT_TRUE(g_GroupManager.AddGroup(std::move(group)));
        for (const char* id : {"kim", "lee"}) {
            auto user = std::make_unique<CUser>();
            user->ID = id;
            user->HomePath = std::string("/srv/") + id;
            user->GroupName = "staff";
            user->SetPassword(std::string(id) + "-pw");
            CUserDirItem rule;
            rule.Path = user->HomePath;
            rule.Quota = 25;
            user->DirItems.push_back(rule);
            ASSERT_TRUE(g_UserManager.AddUser(std::move(user)));
        }
    }
    // Reads through the current snapshot rather than the globals, so it checks what a load made
    // visible. The kim-pw check proves that lee's stored password is lee's own.
    void ExpectLoadedGlobals() {
        auto settings = CurrentSettings();
        EXPECT_EQ(settings->Server.Port, 2121);
        ASSERT_EQ(settings->Groups.GetCount(), 1);
        EXPECT_EQ(settings->Groups.GetGroup(0)->HomePath, "/srv/staff");
        ASSERT_EQ(settings->Users.GetCount(), 2);
        const CUser* lee = settings->Users.FindUser("lee");
        ASSERT_NE(lee, nullptr);
        EXPECT_TRUE(lee->CheckPassword("lee-pw"));
        EXPECT_FALSE(lee->CheckPassword("kim-pw"));
        EXPECT_EQ(lee->DirItems[0].Quota, 25);
        EXPECT_EQ(lee->GroupName, "staff");
    }
    TempDir dir;
};

} // namespace

TEST_F(AllSettings, FileModeRoundTrip) {
    g_strDataDir = dir.path();
    FillGlobals();
    // With only the data folder set, each settings group is saved to a file of its own, and all
    // three must be non-empty.
    ASSERT_TRUE(SaveAllSettings());
    for (const char* name : {"Server.conf", "Groups.conf", "Users.conf"})
        EXPECT_FALSE(ReadBytes(dir.file(name)).empty()) << name;
    ResetSettingsGlobals();
    ASSERT_TRUE(LoadAllSettings());
    ExpectLoadedGlobals();
}

TEST_F(AllSettings, IniModeRoundTrip) {
    // Setting the INI flag and path sends everything to the single INI file instead, and the same
    // checks must pass after reloading.
    g_bIniMode = 1;
    g_strIniPath = dir.file("brevaned.ini");
    FillGlobals();
    ASSERT_TRUE(SaveAllSettings());
    ResetSettingsGlobals();
    ASSERT_TRUE(LoadAllSettings());
    ExpectLoadedGlobals();
}

TEST_F(AllSettings, ADamagedUsersFileFailsTheLoadButNotTheOthers) {
    g_strDataDir = dir.path();
    FillGlobals();
    ASSERT_TRUE(SaveAllSettings());
    std::string users = ReadBytes(dir.file("Users.conf"));
    // Users.conf is cut to its first 40 bytes. The load then reports failure, yet the server and
    // group files still load, no account is kept, and the cut bytes are copied unchanged to
    // Users.conf.damaged.
    WriteBytes(dir.file("Users.conf"), users.substr(0, 40));
    ResetSettingsGlobals();
    EXPECT_FALSE(LoadAllSettings());
    EXPECT_EQ(CurrentSettings()->Groups.GetCount(), 1);
    EXPECT_EQ(CurrentSettings()->Server.Port, 2121);
    EXPECT_EQ(CurrentSettings()->Users.GetCount(), 0);
    EXPECT_EQ(ReadBytes(dir.file("Users.conf.damaged")), users.substr(0, 40));
}

// A held snapshot is untouched by edits and by a new publish. The current snapshot changes only at
// the second PublishSettings, going from 2 accounts to 1.
TEST_F(AllSettings, ASnapshotStaysAsItWasWhileANewOneIsPublished) {
    FillGlobals();
    PublishSettings();
    auto held = CurrentSettings();
    {
        auto lock = LockSettingsForWrite();
        ASSERT_TRUE(g_UserManager.RemoveUser("kim"));
    }
    EXPECT_EQ(held->Users.GetCount(), 2);
    EXPECT_EQ(CurrentSettings()->Users.GetCount(), 2);
    PublishSettings();
    EXPECT_EQ(held->Users.GetCount(), 2);
    EXPECT_EQ(CurrentSettings()->Users.GetCount(), 1);
}

// ChmodUserDirItem publishes only when a rule changed. An unknown account, and a home rule that
// does not allow chmod, both leave the same snapshot pointer in place.
TEST_F(AllSettings, ChmodUserDirItemPublishesOnlyMadeChanges) {
    FillGlobals();
    PublishSettings();
    auto before = CurrentSettings();

    EXPECT_EQ(ChmodUserDirItem("nobody", "/x", 1), kChmodNoAccount);
    // The home rule was not made by SITE CHMOD and stays as it is.
    EXPECT_EQ(ChmodUserDirItem("kim", "/SRV/KIM", 0x1), -2);
    EXPECT_EQ(CurrentSettings(), before);

    // A new path gets a rule at the front, with DIR_CHMOD added to the given bits. Kim now has two
    // rules, while the earlier snapshot still shows one.
    EXPECT_EQ(ChmodUserDirItem("kim", "/srv/kim/pub", 0x21), 0);
    auto after = CurrentSettings();
    EXPECT_NE(after, before);
    const CUser* kim = after->Users.FindUser("kim");
    ASSERT_NE(kim, nullptr);
    ASSERT_EQ(kim->DirItems.size(), 2u);
    EXPECT_EQ(kim->DirItems[0].Path, "/srv/kim/pub");
    EXPECT_EQ(kim->DirItems[0].State, 0x21u | DIR_CHMOD);
    EXPECT_EQ(before->Users.FindUser("kim")->DirItems.size(), 1u);
}

// Four readers loop over the current snapshot while the main thread publishes 200 changes. Every
// snapshot any reader sees must still hold kim with at least one rule.
TEST_F(AllSettings, ReadersAndWritersRunTogether) {
    FillGlobals();
    PublishSettings();
    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                auto settings = CurrentSettings();
                const CUser* kim = settings->Users.FindUser("kim");
                if (!kim || kim->DirItems.empty())
                    ++badReads;
            }
        });
    }
    // i % 5 gives five paths, d0 to d4, so the first five calls add rules and the other 195 update
    // them. With the home rule, kim ends with 6.
    for (int i = 0; i < 200; ++i)
        ChmodUserDirItem("kim", "/srv/kim/d" + std::to_string(i % 5), DIR_READ);
    stop = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(badReads, 0);
    EXPECT_EQ(CurrentSettings()->Users.FindUser("kim")->DirItems.size(), 6u);
}

// Without the fixture, and before any load in this test, a snapshot still exists and carries the
// default port 21.
TEST(Snapshot, CurrentSettingsIsNeverEmpty) {
    auto settings = CurrentSettings();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->Server.Port, 21);
}
