/*
 * Tests how CGroupManager and CGroup store groups, both as a binary Groups.conf and as INI
 * sections reached through the application profile. The binary file is the shared header, a group
 * count and one record per group, and SmallGroupRecord spells out that record field by field so
 * outputs can be compared byte for byte. The tests also cover which names are refused and where,
 * how a damaged file is set aside, and that Copy is deep. The INI tests share the global
 * g_strIniPath. ResetAppProfile must follow every change of that path or of the file, so the
 * profile reads the current file.
 */
#include <gtest/gtest.h>

#include "ConfBytes.h"
#include "FileBytes.h"
#include "TempDir.h"
#include "store/Groups.h"
#include "store/Profile.h"
#include "store/StoreGlobals.h"

using namespace bv;

namespace {

CGroup SmallGroup() {
    CGroup g;
    g.GroupName = "staff";
    g.HomePath = "/srv/staff";
    g.MaxConnectUser = 3;
    g.MaxSpeed = 50;
    g.RootShowID = 1;
    g.Comment = "a\r\nb";
    g.LoginMsgText = "hi";
    g.IPItems.push_back({"10.*.*.*", IP_ALLOW});
    CGroupDirItem rule;
    rule.Path = "/srv/staff";
    rule.Quota = 7;
    g.DirItems.push_back(rule);
    return g;
}

// One group record, field by field.
std::string SmallGroupRecord(const std::string& name = "staff") {
    // Same order as the INI keys of RoundTripWithItsKeys. ICLIndex -1 is written as 0xFFFFFFFF,
    // then Log.IsWrite 0 and Log.Flags 0x01033033. The comment keeps its CR LF as is, and the
    // rule's State, which SmallGroup does not set, is written as 0x123.
    ConfBytes b;
    b.text(name).text("/srv/staff").num(3).num(50).num(1);
    b.text("a\r\nb").text("").text("hi").text("").num(0xFFFFFFFF);
    b.num(0).text("").num(0x01033033);
    b.num(1).text("10.*.*.*").num(IP_ALLOW);
    b.num(1).text("/srv/staff").num(0x123).num(7);
    return b.s;
}

std::unique_ptr<CGroup> Owned(const CGroup& g) {
    // AddGroup takes ownership, so every test hands it a fresh copy and keeps its own CGroup to
    // compare against.
    return std::make_unique<CGroup>(g);
}

} // namespace

TEST(Groups, OneGroupFileIsByteExactAndReadsBack) {
    TempDir dir;
    CGroupManager groups;
    ASSERT_TRUE(groups.AddGroup(Owned(SmallGroup())));
    ASSERT_TRUE(groups.Save2File(dir.path()));
    // One header, a count of 1, then the record; nothing else is in the file.
    EXPECT_EQ(ReadBytes(dir.file("Groups.conf")),
              ConfHeaderBytes() + ConfBytes().num(1).s + SmallGroupRecord());

    CGroupManager read;
    ASSERT_TRUE(read.Load2File(dir.path()));
    ASSERT_EQ(read.GetCount(), 1);
    EXPECT_TRUE(read.GetGroup(0)->StoredFieldsEqual(SmallGroup()));
    EXPECT_EQ(read.Header, g_ConfFileHeader);
}

TEST(Groups, BlankNamesAreSkippedAndStoredNamesNewGroupsMayNotTakeAreKept) {
    TempDir dir;
    struct Row {
        const char* name;
        std::string firstName;
        std::vector<std::string> loaded;
    } rows[] = {
        {"blank_name", "   ", {"second"}},
        {"slash_in_name", "a/b", {"a/b", "second"}},
        {"bracket_in_name", "x]y", {"x]y", "second"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string bytes = ConfHeaderBytes() + ConfBytes().num(2).s +
                            SmallGroupRecord(row.firstName) + SmallGroupRecord("second");
        WriteBytes(dir.file("Groups.conf"), bytes);
        CGroupManager read;
        // Load2File reports failure only when a record was skipped. Here only the blank name is
        // skipped, so names that AddGroup would refuse still load.
        EXPECT_EQ(read.Load2File(dir.path()), row.loaded.size() == 2) << read.LastError;
        ASSERT_EQ(read.GetCount(), int(row.loaded.size()));
        for (std::size_t i = 0; i < row.loaded.size(); ++i)
            EXPECT_EQ(read.GetGroup(int(i))->GroupName, row.loaded[i]);
        // Names like a/b survive the round trip: saving writes the same bytes that were read.
        if (row.loaded.size() == 2) {
            // Saved back unchanged.
            ASSERT_TRUE(read.Save2File(dir.path())) << read.LastError;
            EXPECT_EQ(ReadBytes(dir.file("Groups.conf")), bytes);
        }
    }
}

TEST(Groups, ArchiveErrorStopsTheReadingAndKeepsTheFileAside) {
    TempDir dir;
    std::string record = SmallGroupRecord();
    struct Row {
        const char* name;
        std::string body;
        int loaded;
    } rows[] = {
        {"second_record_cut", ConfBytes().num(2).s + record + record.substr(0, 20), 1},
        // The groups before the end of the data stay, however many are counted.
        {"three_counted_two_held", ConfBytes().num(3).s + record + SmallGroupRecord("guests"), 2},
        {"huge_count", ConfBytes().num(0xFFFFFFFF).s + record, 1},
        // A group whose rules end early is refused whole.
        {"huge_rule_count",
         ConfBytes().num(1).s + record.substr(0, record.size() - 23) +
             ConfBytes().num(0x7FFFFFFF).s,
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string bytes = ConfHeaderBytes() + row.body;
        WriteBytes(dir.file("Groups.conf"), bytes);
        CGroupManager read;
        EXPECT_FALSE(read.Load2File(dir.path()));
        EXPECT_EQ(read.GetCount(), row.loaded);
        // In every row the message names the file and the read error, and the bad file is kept
        // under the .damaged name with exactly the bytes that were read.
        EXPECT_EQ(read.LastError, "'" + dir.file("Groups.conf") +
                                      "' could not be read (An unexpected end of file was "
                                      "encountered.); it is kept as '" +
                                      dir.file("Groups.conf.damaged") + "'");
        EXPECT_EQ(ReadBytes(dir.file("Groups.conf.damaged")), bytes);
    }
}

TEST(Groups, LookupsAreExactAndIndexesChecked) {
    CGroupManager groups;
    CGroup a = SmallGroup();
    CGroup b = SmallGroup();
    b.GroupName = "Staff";
    ASSERT_TRUE(groups.AddGroup(Owned(a)));
    ASSERT_TRUE(groups.AddGroup(Owned(b)));
    // Lookups compare names exactly: case matters, so staff and Staff are two groups and STAFF
    // finds neither, and no prefix matches.
    EXPECT_EQ(groups.FindGroupIndex("Staff"), 1);
    EXPECT_EQ(groups.FindGroup("STAFF"), nullptr);
    EXPECT_FALSE(groups.IsExistGroup("sta"));
    EXPECT_EQ(groups.GetGroup(-1), nullptr);
    EXPECT_EQ(groups.GetGroup(2), nullptr);
    // An index out of range is refused rather than used, and removing a name that is already gone
    // returns false.
    EXPECT_FALSE(groups.RemoveGroupAt(2));
    EXPECT_TRUE(groups.RemoveGroup("staff"));
    EXPECT_EQ(groups.GetCount(), 1);
    EXPECT_EQ(groups.GetGroup(0)->GroupName, "Staff");
    EXPECT_FALSE(groups.RemoveGroup("staff"));
}

TEST(Groups, NamesThatCannotBecomeSectionsAreRefused) {
    struct Row {
        const char* name;
        const char* groupName;
        bool accepted;
    } rows[] = {
        {"plain", "staff", true},
        {"korean", "\xEC\x98\x81\xEC\x97\x85", true},
        {"blank_inside", "sales team", true},
        {"slash", "a/b", false},
        {"backslash", "a\\b", false},
        {"open_bracket", "a[b", false},
        {"close_bracket", "a]b", false},
        {"tab", "a\tb", false},
        {"line_break", "a\nb", false},
        {"delete_char", "a\x7F", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CGroupManager groups;
        auto group = std::make_unique<CGroup>();
        group->GroupName = row.groupName;
        EXPECT_EQ(groups.AddGroup(std::move(group)), row.accepted);
        EXPECT_EQ(groups.LastError.empty(), row.accepted) << groups.LastError;
    }
    EXPECT_FALSE(CGroupManager().AddGroup(nullptr));
}

TEST(Groups, SaveTrimsTheNameAndARefusedGroupLeavesTheFileAlone) {
    TempDir dir;
    CGroupManager groups;
    CGroup g = SmallGroup();
    g.GroupName = "  staff ";
    ASSERT_TRUE(groups.AddGroup(Owned(g)));
    ASSERT_TRUE(groups.Save2File(dir.path()));
    // Save2File trims the name of the stored group itself, not only the text it writes.
    EXPECT_EQ(groups.GetGroup(0)->GroupName, "staff");
    std::string before = ReadBytes(dir.file("Groups.conf"));

    struct Row {
        const char* name;
        const char* groupName;
        bool lastErrorSet;
    } rows[] = {{"blank", "  ", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CGroupManager bad;
        // The blank second name makes the whole save fail before anything is written, so the file
        // still holds what the first save wrote.
        bad.Copy(groups);
        ASSERT_TRUE(bad.AddGroup(Owned(SmallGroup())));
        bad.GetGroup(1)->GroupName = row.groupName;
        EXPECT_FALSE(bad.Save2File(dir.path()));
        EXPECT_EQ(!bad.LastError.empty(), row.lastErrorSet);
        EXPECT_EQ(ReadBytes(dir.file("Groups.conf")), before);
    }
}

TEST(Groups, CopyIsDeepAndKeepsLastError) {
    CGroupManager source;
    ASSERT_TRUE(source.AddGroup(Owned(SmallGroup())));
    source.GetGroup(0)->LastError = "source";
    CGroupManager copy;
    copy.LastError = "mine";
    copy.Copy(source);
    ASSERT_EQ(copy.GetCount(), 1);
    // The copy compares equal, but a group's LastError is not carried over, while the manager
    // keeps its own LastError.
    EXPECT_TRUE(copy.GetGroup(0)->StoredFieldsEqual(*source.GetGroup(0)));
    EXPECT_EQ(copy.GetGroup(0)->LastError, "");
    EXPECT_EQ(copy.LastError, "mine");
    // Changing the copy's rule leaves the source's quota at 7, so the groups and their rules were
    // duplicated, not shared.
    copy.GetGroup(0)->DirItems[0].Quota = 99;
    EXPECT_EQ(source.GetGroup(0)->DirItems[0].Quota, 7);

    CGroupManager constructed(source);
    EXPECT_EQ(constructed.GetCount(), 1);
    // Copying an empty manager clears the groups the copy held.
    copy.Copy(CGroupManager());
    EXPECT_EQ(copy.GetCount(), 0);
}

class GroupsIni : public ::testing::Test {
protected:
    void SetUp() override {
        // Points the profile at an INI file in this test's own folder. ResetAppProfile drops a
        // profile opened for an earlier path.
        g_strIniPath = dir.file("brevaned.ini");
        ResetAppProfile();
    }
    void TearDown() override {
        // Clearing the path leaves no profile for later tests that expect none.
        g_strIniPath.clear();
        ResetAppProfile();
    }
    void WriteIni(const std::string& text) {
        WriteBytes(g_strIniPath, text);
        // The profile must be reset after the file is written, or it may still hold the old text.
        ResetAppProfile();
    }
    TempDir dir;
};

TEST_F(GroupsIni, RoundTripWithItsKeys) {
    CGroupManager groups;
    ASSERT_TRUE(groups.AddGroup(Owned(SmallGroup())));
    ASSERT_TRUE(groups.Save2Registry());
    std::string text = ReadBytes(g_strIniPath);
    for (const char* line : {"[Groups.conf]\n",
                             "Group.Count=1\n",
                             "Group.index_0=GROUP_staff\n",
                             "[GROUP_staff]\n",
                             "GroupName=staff\n",
                             "HomePath=/srv/staff\n",
                             "MaxConnectUser=3\n",
                             "MaxSpeed=50\n",
                             "RootShowID=1\n",
                             "Comment=a\tb\n",
                             "LoginMsgText=hi\n",
                             "ICLIndex=-1\n",
                             "Log.IsWrite=0\n",
                             "Log.Flags=01033033\n",
                             "IPItem.Count=1\n",
                             "IPItem.Address_0=10.*.*.*\n",
                             "IPItem.State_0=00000001\n",
                             "DirItem.Count=1\n",
                             "DirItem.Path_0=/srv/staff\n",
                             "DirItem.State_0=00000123\n",
                             "DirItem.Quota_0=7\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // Resetting the profile here makes the load read what was written to the file.
    ResetAppProfile();
    CGroupManager read;
    ASSERT_TRUE(read.Load2Registry());
    ASSERT_EQ(read.GetCount(), 1);
    EXPECT_TRUE(read.GetGroup(0)->StoredFieldsEqual(SmallGroup()));
}

TEST_F(GroupsIni, MissingKeysGiveTheirDefaults) {
    WriteIni("[Groups.conf]\nGroup.Count=1\nGroup.index_0=GROUP_x\n"
             "[GROUP_x]\nGroupName=x\nComment=one\ttwo\nIPItem.Count=1\nIPItem.Address_0=1.2.3.4\n"
             "DirItem.Count=2\nDirItem.Path_0=\nDirItem.Path_1=/srv/x\n");
    CGroupManager read;
    ASSERT_TRUE(read.Load2Registry());
    ASSERT_EQ(read.GetCount(), 1);
    const CGroup& g = *read.GetGroup(0);
    EXPECT_EQ(g.HomePath, "");
    EXPECT_EQ(g.MaxConnectUser, 0);
    EXPECT_EQ(g.ICLIndex, -1);
    EXPECT_EQ(g.Log.IsWrite, 0);
    // Absent keys take these defaults: ICLIndex -1 and flags 0x01033033, as SmallGroup's record
    // also writes them.
    EXPECT_EQ(g.Log.Flags, 0x01033033u);
    EXPECT_EQ(g.Comment, "one\r\ntwo");
    ASSERT_EQ(g.IPItems.size(), 1u);
    // An IP rule stored without a State loads both allowed and disabled.
    EXPECT_EQ(g.IPItems[0].State, IP_ALLOW | IP_DISABLED);
    ASSERT_EQ(g.DirItems.size(), 1u);
    // The rule with an empty path is dropped, and the one left, having no State key, loads
    // disabled with quota 0.
    EXPECT_EQ(g.DirItems[0].Path, "/srv/x");
    EXPECT_EQ(g.DirItems[0].State, DIR_DISABLED);
    EXPECT_EQ(g.DirItems[0].Quota, 0);
}

TEST_F(GroupsIni, EmptyIndexIsPassedOverAndRefusedGroupsFail) {
    WriteIni("[Groups.conf]\nGroup.Count=3\nGroup.index_0=\nGroup.index_1=GROUP_y\n"
             "Group.index_2=GROUP_z\n[GROUP_y]\nGroupName= y \n[GROUP_z]\nGroupName=z\n");
    CGroupManager read;
    // An empty index entry is skipped without failing, and the name " y " is trimmed to y.
    EXPECT_TRUE(read.Load2Registry());
    ASSERT_EQ(read.GetCount(), 2);
    EXPECT_EQ(read.GetGroup(0)->GroupName, "y");

    WriteIni("[Groups.conf]\nGroup.Count=2\nGroup.index_0=GROUP_b\nGroup.index_1=GROUP_z\n"
             "[GROUP_b]\nGroupName=  \n[GROUP_z]\nGroupName=z\n");
    CGroupManager refused;
    // A blank name fails the load, but unlike a damaged binary file, the groups after it are still
    // read, so z is loaded.
    EXPECT_FALSE(refused.Load2Registry());
    ASSERT_EQ(refused.GetCount(), 1);
    EXPECT_EQ(refused.GetGroup(0)->GroupName, "z");
}

// A group that cannot be written stops the save: the groups after it are not
// written.
TEST_F(GroupsIni, AGroupThatFailsStopsTheSave) {
    CGroupManager groups;
    for (const char* name : {"first", "broken", "last"}) {
        CGroup g = SmallGroup();
        g.GroupName = name;
        ASSERT_TRUE(groups.AddGroup(Owned(g)));
    }
    // A line break no INI value can hold.
    groups.GetGroup(1)->HomePath = "/srv/a\nb";
    EXPECT_FALSE(groups.Save2Registry());
    // The sections of first and broken were already written when the write failed, so the file is
    // left partly written.
    EXPECT_EQ(groups.LastError, "Write fault - registry");
    std::string text = ReadBytes(g_strIniPath);
    EXPECT_NE(text.find("[GROUP_first]\n"), std::string::npos);
    EXPECT_NE(text.find("[GROUP_broken]\n"), std::string::npos);
    EXPECT_EQ(text.find("[GROUP_last]"), std::string::npos) << text;
}

TEST_F(GroupsIni, ARefusedNameWritesNothingAndNoProfileFails) {
    CGroupManager groups;
    ASSERT_TRUE(groups.AddGroup(Owned(SmallGroup())));
    groups.GetGroup(0)->GroupName = "a]b";
    EXPECT_FALSE(groups.Save2Registry());
    EXPECT_NE(groups.LastError.find("a]b"), std::string::npos);
    // The bad name is found before any write, so the INI file stays empty.
    EXPECT_EQ(ReadBytes(g_strIniPath), "");

    g_strIniPath.clear();
    ResetAppProfile();
    CGroupManager none;
    // With no INI path there is no profile, and each call fails with its own message;
    // CGroup::Save2Registry's text is shorter than the others.
    EXPECT_FALSE(none.Load2Registry());
    EXPECT_EQ(none.LastError, "CGroupManager::Load2Registry(), Read fault - pApp == NULL");
    EXPECT_FALSE(none.Save2Registry());
    EXPECT_EQ(none.LastError, "CGroupManager::Save2Registry(), Read fault - pApp == NULL");
    CGroup g;
    EXPECT_FALSE(g.Load2Registry("GROUP_x"));
    EXPECT_EQ(g.LastError, "CGroup::Load2Registry(), Read fault - pApp == NULL");
    EXPECT_FALSE(g.Save2Registry(""));
    EXPECT_EQ(g.LastError, "App's NULL");
}

TEST(Groups, OneRecordFileWithoutHeader) {
    TempDir dir;
    CGroup g = SmallGroup();
    // The pattern's %s takes the group name, and the file holds one record without the header.
    ASSERT_TRUE(g.Save2File(dir.path(), "GROUP_%s.rec"));
    EXPECT_EQ(ReadBytes(dir.file("GROUP_staff.rec")), SmallGroupRecord());
    CGroup read;
    read.GroupName = " staff ";
    // Load trims " staff " to staff before it builds the file name.
    ASSERT_TRUE(read.Load2File(dir.path(), "GROUP_%s.rec"));
    EXPECT_TRUE(read.StoredFieldsEqual(g));

    CGroup escaping;
    escaping.GroupName = "../staff";
    // A name with ../ is refused for saving and for loading, so no path outside the folder is
    // built.
    EXPECT_FALSE(escaping.Save2File(dir.path(), "GROUP_%s.rec"));
    EXPECT_FALSE(escaping.Load2File(dir.path(), "GROUP_%s.rec"));
    CGroup missing;
    missing.GroupName = "none";
    EXPECT_FALSE(missing.Load2File(dir.path(), "GROUP_%s.rec"));
    EXPECT_EQ(missing.LastError, "'" + dir.file("GROUP_none.rec") + "', Open false");
}
