// The path routine and the rights walk on their own: tables of the cases
// that decide what a client may reach.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "engine/ClientPath.h"
#include "engine/OnLineClientManager.h"
#include "engine/Rights.h"
#include "store/Snapshot.h"

namespace bv::test {
namespace {

// The root is a host path. The current folder uses backslashes, with "\\" standing for the root.
// The argument is read relative to that folder, or from the root when it starts with a separator.
TEST(ClientPathTest, ResolvesInsideTheRootOnly) {
    struct Row {
        const char* name;
        const char* root;
        const char* curDir;
        const char* argument;
        const char* full; // nullptr: refused
    };
    // In dot_dot_inside, \a\..\b reduces to b, and ../c then gives c. In sibling_with_prefix, the
    // result /srv/ftp/bobby begins with the root's text, so the refusal relies on whole path
    // components rather than a text prefix. A root that is not absolute is refused.
    const Row rows[] = {
        {"relative_at_root", "/srv/ftp/bob", "\\", "pub", "/srv/ftp/bob/pub"},
        {"relative_in_folder", "/srv/ftp/bob", "\\pub", "a.txt", "/srv/ftp/bob/pub/a.txt"},
        {"absolute", "/srv/ftp/bob", "\\pub", "/x/y", "/srv/ftp/bob/x/y"},
        {"backslashes", "/srv/ftp/bob", "\\", "\\x\\y", "/srv/ftp/bob/x/y"},
        {"doubled_separators", "/srv/ftp/bob", "\\", "x//y", "/srv/ftp/bob/x/y"},
        {"dot_dot_inside", "/srv/ftp/bob", "\\a\\..\\b", "../c", "/srv/ftp/bob/c"},
        {"dot_dot_to_root", "/srv/ftp/bob", "\\pub", "..", "/srv/ftp/bob"},
        {"dot_dot_out", "/srv/ftp/bob", "\\", "..", nullptr},
        {"absolute_out", "/srv/ftp/bob", "\\", "/../alice", nullptr},
        {"sibling_with_prefix", "/srv/ftp/bob", "\\", "/../bobby", nullptr},
        {"backslash_out", "/srv/ftp/bob", "\\", "\\..\\..\\etc\\passwd", nullptr},
        {"root_with_trailing_slash", "/srv/ftp/bob/", "\\", "pub", "/srv/ftp/bob/pub"},
        {"filesystem_root", "/", "\\", "etc", "/etc"},
        {"relative_root", "srv", "\\", "pub", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto path = ResolveClientPath(row.root, row.curDir, row.argument);
        if (!row.full) {
            EXPECT_FALSE(path.has_value());
            continue;
        }
        // ASSERT stops here so that an empty optional is never dereferenced below.
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(path->Full, row.full);
    }
    // A zero byte inside the argument text itself.
    EXPECT_FALSE(ResolveClientPath("/srv", "\\", std::string("a\0b", 3)).has_value());

    // Relative and FolderRelative have no leading separator. Folder is the full host path of the
    // folder that holds Name.
    const auto file = ResolveClientPath("/srv/ftp/bob", "\\pub", "a.txt");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->Relative, "pub/a.txt");
    EXPECT_EQ(file->Folder, "/srv/ftp/bob/pub");
    EXPECT_EQ(file->FolderRelative, "pub");
    EXPECT_EQ(file->Name, "a.txt");
}

// The parameter forces the component walk or leaves it off. TearDown turns the forcing back off so
// later tests see the default.
class BeneathTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { SetBeneathWalkForced(GetParam()); }
    void TearDown() override { SetBeneathWalkForced(false); }
    // The relative-out link climbs ../../ from pub to reach this folder by name, so it works only
    // if both temporary folders share a parent.
    TempDir m_outside;
    TempDir m_root;
};

// Every access refuses links, with openat2 and with the component walk.
TEST_P(BeneathTest, NoSymbolicLinkIsPassed) {
    namespace fs = std::filesystem;
    fs::create_directories(m_root.file("pub/sub"));
    std::ofstream(m_root.file("pub/file.txt")) << "inside";
    std::ofstream(m_outside.file("secret.txt")) << "outside";
    // Both absolute and relative links are made, pointing inside and outside the root and at files
    // and folders, so each row isolates one way through a link.
    fs::create_symlink(m_outside.path(), m_root.file("out"));
    fs::create_symlink(m_outside.file("secret.txt"), m_root.file("pub/secret-link"));
    fs::create_symlink("file.txt", m_root.file("pub/file-link"));
    fs::create_symlink("sub", m_root.file("pub/sub-link"));
    fs::create_symlink("../../" + fs::path(m_outside.path()).filename().string() + "/secret.txt",
                       m_root.file("pub/relative-out"));

    UniqueFd root = OpenRoot(m_root.path());
    ASSERT_TRUE(root.valid());
    struct Row {
        const char* name;
        const char* relative;
        bool opens;
    };
    // A link in any component is refused even when its target lies inside the root. An empty
    // relative path is the root itself.
    const Row rows[] = {
        {"plain_file", "pub/file.txt", true},
        {"plain_folder", "pub/sub", true},
        {"the_root", "", true},
        {"through_linked_folder", "out/secret.txt", false},
        {"link_to_outside", "pub/secret-link", false},
        {"link_inside", "pub/file-link", false},
        {"link_to_folder", "pub/sub-link", false},
        {"dot_dot", "../x", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        struct stat status {};
        EXPECT_EQ(StatBeneath(root.get(), row.relative, &status), row.opens);
    }
    // Here the final component is a link and is reported as one, not followed.
    EXPECT_TRUE(IsLinkBeneath(root.get(), "pub/file-link"));
    EXPECT_FALSE(IsLinkBeneath(root.get(), "pub/file.txt"));

    // Following a link: only to a regular file inside the same root.
    auto follow = [&](const char* relative) {
        // MakeClientPath is dereferenced without a check, so each `relative` must lie inside the
        // root.
        return ResolveLinkBeneath(m_root.path(), root.get(),
                                  *MakeClientPath(m_root.path(), m_root.file(relative)));
    };
    // Only a link to a regular file inside the same root resolves, and the result is given
    // relative to the root. A link to an inside folder is refused as well.
    const auto inside = follow("pub/file-link");
    ASSERT_TRUE(inside.has_value());
    EXPECT_EQ(inside->Relative, "pub/file.txt");
    EXPECT_FALSE(follow("pub/secret-link").has_value());
    EXPECT_FALSE(follow("pub/relative-out").has_value());
    EXPECT_FALSE(follow("pub/sub-link").has_value());
}

INSTANTIATE_TEST_SUITE_P(Walks, BeneathTest, ::testing::Values(false, true), [](const auto& info) {
    return info.param ? "component_walk" : "openat2";
});

// The owner's rights sit in the low bits of State. The members' rights are shifted up by
// DIR_GROUP_SHIFT into the same word.
CUserDirItem UserRule(const std::string& path, DWORD own, DWORD members = 0, int quota = 0) {
    CUserDirItem item;
    item.Path = path;
    item.State = own | (members << DIR_GROUP_SHIFT);
    item.Quota = quota;
    return item;
}

class RightsTest : public ::testing::Test {
protected:
    void AddAccount(const std::string& id, std::vector<CUserDirItem> rules) {
        auto user = std::make_unique<CUser>();
        user->ID = id;
        user->DirItems = std::move(rules);
        // An ASSERT in a void helper records a fatal failure but returns only from this helper,
        // not from the test body.
        ASSERT_TRUE(m_settings.Users.AddUser(std::move(user)));
    }
    void AddGroup(const std::string& name, std::vector<CGroupDirItem> rules) {
        auto group = std::make_unique<CGroup>();
        group->GroupName = name;
        group->DirItems = std::move(rules);
        ASSERT_TRUE(m_settings.Groups.AddGroup(std::move(group)));
    }
    CSettingsSnapshot m_settings;
};

TEST_F(RightsTest, FolderRulesDecideAsListed) {
    constexpr DWORD kRead = DIR_READ | DIR_INHERIT;
    constexpr DWORD kReadWrite = DIR_READ | DIR_WRITE | DIR_INHERIT;
    AddAccount("norules", {});
    AddAccount("bob", {UserRule("/ftp", kRead), UserRule("/ftp/pub", kReadWrite)});
    AddAccount("two", {UserRule("/d/a", kRead), UserRule("/c/b", kReadWrite)});
    AddAccount("root", {UserRule("/", DIR_LIST | DIR_INHERIT)});
    CUserDirItem disabled = UserRule("/ftp/off", DIR_READ | DIR_WRITE);
    disabled.SetDisabled(1);
    AddAccount("off", {disabled, UserRule("/ftp", kRead)});
    AddAccount("append", {UserRule("/ftp", DIR_APPEND)});
    AddAccount("owner", {UserRule("/home/owner", DIR_READ | DIR_WRITE | DIR_INHERIT,
                                  DIR_READ | DIR_INHERIT)});
    struct Row {
        const char* name;
        RightsKind kind;
        const char* owner;
        const char* path;
        DWORD bits;
        bool allowed;
    };
    // Rules are tried in listed order, and the first that covers the path decides. Bob's /ftp
    // therefore refuses a write under /ftp/pub, and /ftp/pub allows it only for the exact path. A
    // second rule is compared against the full path, not what the first left. Matching is
    // case-sensitive, and a path no rule covers is allowed, as for an account without rules.
    // Disabled rules are skipped. Any one requested bit is enough. OtherHome checks the members'
    // bits, while User checks the owner's.
    const Row rows[] = {
        {"no_rules", RightsKind::User, "norules", "/any/where", DIR_DELETE, true},
        {"no_such_account", RightsKind::User, "ghost", "/ftp", DIR_READ, false},
        {"empty_path", RightsKind::User, "norules", "", DIR_READ, false},
        {"no_bits", RightsKind::User, "norules", "/ftp", 0, false},
        {"first_ancestor_decides", RightsKind::User, "bob", "/ftp/pub/x", DIR_WRITE, false},
        {"exact_rule_first", RightsKind::User, "bob", "/ftp/pub", DIR_WRITE, true},
        {"each_walk_from_full_path", RightsKind::User, "two", "/c/b/x", DIR_WRITE, true},
        {"root_rule_covers_all", RightsKind::User, "root", "/a/b/c", DIR_LIST, true},
        {"root_rule_refuses", RightsKind::User, "root", "/a/b/c", DIR_READ, false},
        {"case_differs", RightsKind::User, "bob", "/FTP/x", DIR_WRITE, true},
        {"disabled_ignored", RightsKind::User, "off", "/ftp/off", DIR_WRITE, false},
        {"either_bit", RightsKind::User, "append", "/ftp", DIR_WRITE | DIR_APPEND, true},
        {"members_set", RightsKind::OtherHome, "owner", "/home/owner/x", DIR_WRITE, false},
        {"members_read", RightsKind::OtherHome, "owner", "/home/owner/x", DIR_READ, true},
        {"own_set", RightsKind::User, "owner", "/home/owner/x", DIR_WRITE, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CRightsOwner({row.kind, row.owner}).Check(m_settings, row.path, row.bits),
                  row.allowed);
    }
}

TEST_F(RightsTest, QuotaCountsOnlyTheFolderOwnFiles) {
    TempDir folder;
    // Only files directly in the folder count: sub's 2 MB are not added to the 9.9 MB that gives
    // 9.
    const std::string megabyte(1024 * 1024, 'x');
    {
        std::ofstream big(folder.file("nine.bin"), std::ios::binary);
        for (int i = 0; i < 9; ++i)
            big << megabyte;
        big << std::string(900 * 1024, 'x'); // 9.9 MB counts as 9
    }
    std::filesystem::create_directories(folder.file("sub"));
    std::ofstream(folder.file("sub/more.bin"), std::ios::binary) << megabyte << megabyte;
    EXPECT_EQ(COnLineClientManager::GetFolderSizeMB(folder.path()), 9);
    EXPECT_EQ(COnLineClientManager::GetFolderSizeMB(folder.file("missing")), 0);

    // A trailing slash on a user rule is dropped before comparing, so "ten" matches the folder
    // with 10 − 9 = 1 MB left. "nine" is full, and the test expects false with left at −1.
    AddAccount("ten", {UserRule(folder.path() + "/", 0, 0, 10)});
    AddAccount("nine", {UserRule(folder.path(), 0, 0, 9)});
    AddAccount("root", {UserRule("/", 0, 0, 1)});
    CGroupDirItem groupRule;
    groupRule.Path = folder.path() + "/";
    groupRule.Quota = 1;
    AddGroup("team", {groupRule});
    // Starting at 99 shows that each call writes `left`.
    int left = 99;
    EXPECT_TRUE(COnLineClientManager::CheckUserQuota(m_settings, "ten", folder.path(), &left));
    EXPECT_EQ(left, 1);
    EXPECT_FALSE(COnLineClientManager::CheckUserQuota(m_settings, "nine", folder.path(), &left));
    EXPECT_EQ(left, -1);
    EXPECT_TRUE(
        COnLineClientManager::CheckUserQuota(m_settings, "nine", folder.file("sub"), &left));
    // The subfolder matches no rule, so it is allowed and left is 0.
    EXPECT_EQ(left, 0);
    EXPECT_TRUE(COnLineClientManager::CheckUserQuota(m_settings, "root", "/",
                                                     &left)); // "/" less its slash is empty
    EXPECT_FALSE(COnLineClientManager::CheckUserQuota(m_settings, "ghost", folder.path(), &left));
    // A group rule is compared whole: the trailing slash keeps it off.
    EXPECT_TRUE(COnLineClientManager::CheckGroupQuota(m_settings, "team", folder.path(), &left));
    EXPECT_EQ(left, 0);
}

// For a user, the texts fall back to "rwxrwx" when no account or rule applies. Every group text
// keeps its first three characters as dashes.
TEST_F(RightsTest, ModeTextsShowTheDecidingRule) {
    AddAccount("bob", {UserRule("/ftp", DIR_READ | DIR_LIST | DIR_INHERIT | DIR_LINK,
                                DIR_READ | DIR_WRITE | DIR_CHDIR)});
    CGroupDirItem groupRule;
    groupRule.Path = "/team";
    groupRule.State = DIR_LIST | DIR_MKDIR | DIR_INHERIT;
    AddGroup("team", {groupRule});
    EXPECT_EQ(COnLineClientManager::GetUserFileModeText(m_settings, "bob", "/ftp/x"), "r-xrw-");
    EXPECT_EQ(COnLineClientManager::GetUserDirModeText(m_settings, "bob", "/ftp/x"), "r----x");
    EXPECT_EQ(COnLineClientManager::GetUserFileModeText(m_settings, "bob", "/elsewhere"), "rwxrwx");
    EXPECT_EQ(COnLineClientManager::GetUserFileModeText(m_settings, "ghost", "/ftp"), "rwxrwx");
    EXPECT_EQ(COnLineClientManager::GetGroupDirModeText(m_settings, "team", "/team/a"), "---rw-");
    EXPECT_EQ(COnLineClientManager::GetGroupFileModeText(m_settings, "team", "/team"), "------");
    EXPECT_EQ(COnLineClientManager::GetGroupFileModeText(m_settings, "nobody", "/team"), "---rwx");
}

} // namespace
} // namespace bv::test
