// The folder modes end to end with a raw client: entering and leaving the
// group folder, another member's home and a virtual folder, their PWD texts,
// greetings, admission, transfers and the records each stay leaves.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>

#include "UploadFixture.h"

namespace bv::test {
namespace {

namespace fs = std::filesystem;

// A command and the line it is answered with; a step without a command
// reads the next line of the same answer.
struct Step {
    // Shown through SCOPED_TRACE, so a failing step is named in the test output.
    const char* name;
    std::string command;
    // Compared with the whole reply line, without its CR LF.
    std::string reply;
};

// Builds three separate trees. m_group is the folder of both groups, m_carol is carol's home, and
// m_media is erin's home and holds bob's virtual folder. bob, amy, carol and erin are in crew;
// dave alone is in others. StartEngine runs last, so the first snapshot the engine sees already
// holds every group and user.
class FolderModesTest : public UploadTest {
protected:
    void SetUp() override {
        UploadTest::SetUp();
        // A subfolder of the fixture home, used by normal-mode steps as a rename source and a CWD
        // target.
        fs::create_directories(Home("own"));
        fs::create_directories(m_group.file("shared/sub"));
        fs::create_directories(m_carol.file("pics"));
        fs::create_directories(m_media.file("music/albums"));
        WriteFile(m_group.file("shared/notes.txt"), "group notes");
        WriteFile(m_carol.file("pics/cat.txt"), "meow");
        WriteFile(m_media.file("music/song.txt"), "la la");
        // A folder named like an account at the group root is that member's line.
        fs::create_directories(m_group.file("bob"));
        // full holds 1 MB plus one byte against a quota of 1; half holds exactly 1 MB against a
        // quota of 2. The tests expect a STOR into full to be refused at the request. A STOR into
        // half opens and is then stopped once it passes the limit.
        WriteFile(m_group.file("full/big.bin"), std::string(kMB + 1, 'x'));
        WriteFile(m_group.file("half/big.bin"), std::string(kMB, 'x'));
        ChangeSettings([this](CSettingsSnapshot& settings) {
            auto crew = std::make_unique<CGroup>();
            crew->GroupName = "crew";
            crew->HomePath = m_group.path();
            // Only one session may be inside crew's folder at a time. The limit tests, and the
            // rule that each row of a loop quits before the next logs in, depend on this.
            crew->MaxConnectUser = 1;
            // Each CR LF separated part becomes one "250-" greeting line ahead of the entry reply.
            // That is why entering the group reads three lines.
            crew->LoginMsgText = "Welcome\r\nBe nice";
            crew->RootShowID = 1;
            CGroupDirItem full;
            full.Path = m_group.file("full");
            full.Quota = 1;
            crew->DirItems.push_back(full);
            // Copied from full so every other field stays the same and only Path and Quota differ.
            CGroupDirItem half = full;
            half.Path = m_group.file("half");
            half.Quota = 2;
            crew->DirItems.push_back(half);
            ASSERT_TRUE(settings.Groups.AddGroup(std::move(crew)));
            // others uses the same folder but has only dave. This gives the tests a member outside
            // crew, whose home a crew session is refused.
            auto others = std::make_unique<CGroup>();
            others->GroupName = "others";
            others->HomePath = m_group.path();
            ASSERT_TRUE(settings.Groups.AddGroup(std::move(others)));
        });
        AddUser("bob", "secret", [this](CUser& user) {
            user.GroupName = "crew";
            // The music folder becomes bob's virtual folder, which the tests name VTUAL:music in
            // any letter case.
            user.VirtualDir = {"", m_media.file("music")};
            user.SetVirtualDirOn(1);
        });
        AddUser("amy", "secret", [](CUser& user) { user.GroupName = "crew"; });
        // carol's home is a tree of its own, so visits to it resolve outside the group folder.
        AddUser("carol", "secret", [this](CUser& user) {
            user.GroupName = "crew";
            user.HomePath = m_carol.path();
        });
        // erin's own rule on her home grants the group only DIR_CHDIR by the call below. The tests
        // still expect CWD GROUP:erin to be refused with SEID_GROUP_FOLDER_RIGHTS.
        AddUser("erin", "secret", [this](CUser& user) {
            user.GroupName = "crew";
            user.HomePath = m_media.path();
            CUserDirItem closed;
            closed.Path = m_media.path();
            closed.SetGroupRight(0, DIR_CHDIR);
            user.DirItems.push_back(closed);
        });
        // dave is the only member of others, the group whose folder a later test clears.
        AddUser("dave", "secret", [](CUser& user) { user.GroupName = "others"; });
        // Started only after every group and user is in place, so no session sees a partial setup.
        StartEngine();
    }

    // Unlike HasLogText, it also requires the line's GroupName to match `group`.
    bool HasLogLine(const std::string& text, const std::string& group) const {
        for (const auto& line : m_log.Lines.Items())
            if (line.Text == text && line.GroupName == group)
                return true;
        return false;
    }
    // Stays are session-time records. An unmet count becomes an EXPECT failure after kWait, so the
    // test continues.
    void WaitStays(std::size_t count) {
        EXPECT_TRUE(m_stats.Records.WaitFor(
            [count](const std::vector<SessionTimeRecord>& items) { return items.size() >= count; },
            kWait));
    }

    // Sends each step's command with CR LF, then reads one line. An empty command only reads,
    // which is how the greeting lines of a multi-line reply are checked. Failures are EXPECTs, so
    // later steps still run and may show knock-on mismatches.
    void RunSteps(RawClient& client, const std::vector<Step>& steps) {
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            if (!step.command.empty()) {
                EXPECT_TRUE(client.Send(step.command + "\r\n"));
            }
            EXPECT_EQ(client.ReadLine().value_or("<none>"), step.reply);
        }
    }
    // The lines that enter the group folder and greet, then carol's home.
    static std::vector<Step> IntoGroup() {
        // CDUP at the home root moves the session into the group folder; crew's two greeting lines
        // come before the entry reply.
        return {{"enter_group", "CDUP", "250- Welcome"},
                {"greeting", "", "250- Be nice"},
                {"entered", "", "250 CDUP command successfully-[GroupMode]."}};
    }
    // Defaults to IntoGroup's steps but accepts any sequence that ends inside the group folder.
    // RefusalsLeaveTheModeAsItWas, for example, passes one that has also gone into shared.
    static std::vector<Step> IntoCarol(std::vector<Step> steps = IntoGroup()) {
        steps.push_back(
            {"visit_carol", "CWD GROUP:carol", "250 Directory changed to [OTHER:carol]"});
        return steps;
    }
    // Does the same as IntoGroup's steps, but the second greeting line is read without being
    // checked.
    void EnterGroup(RawClient& client) {
        EXPECT_EQ(Ask(client, "CDUP"), "250- Welcome");
        client.ReadLine();
        EXPECT_EQ(client.ReadLine().value_or("<none>"),
                  "250 CDUP command successfully-[GroupMode].");
    }
    // The size unit behind the quota fixtures: quotas of 1 and 2 are met by files of kMB and kMB
    // plus one byte.
    static constexpr std::size_t kMB = 1024 * 1024;
    // The folder both crew and others point at.
    TempDir m_group;
    TempDir m_carol;
    TempDir m_media;
};

// Covers one group visit from the home root and back. The stay, the events and the [G] log lines
// checked at the end all come from this single visit.
TEST_F(FolderModesTest, GroupFolderIsEnteredGreetsAndIsLeftAtItsRoot) {
    auto client = LoggedIn();
    ASSERT_TRUE(client->Send("CDUP\r\n"));
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "250- Welcome");
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "250- Be nice");
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "250 CDUP command successfully-[GroupMode].");
    // blank_line_unanswered sends three spaces and CR LF before PWD, and the reply read is PWD's,
    // so the blank line gets no answer at all. cwd_shown_form shows that the text PWD prints is
    // accepted back by CWD. cdup_below_root climbs from /shared to the group root without leaving;
    // only the next CDUP at the root leaves with [NormalMode]. The group root's prefix alone is
    // refused.
    const std::vector<Step> steps = {
        {"pwd_at_group_root", "PWD", "257 \"[GROUP]:/\" is current directory."},
        {"blank_line_unanswered", "   \r\nPWD", "257 \"[GROUP]:/\" is current directory."},
        {"cwd_shown_form", "CWD [GROUP]:/shared", "250 Directory changed to /shared"},
        {"pwd_lower_case", "pwd", "257 \"[GROUP]:/shared\" is current directory."},
        {"size_in_group", "SIZE notes.txt", "213 11"},
        {"site_unknown", "SITE QUOTA", "500 Syntax error, command unrecognized."},
        {"cdup_below_root", "CDUP", "250 CDUP command successfully."},
        {"cwd_prefix_only", "CWD [GROUP]:", "550 CWD command failure."},
        {"other_group_member", "CWD GROUP:dave", "550 Access denied, command failure."},
        {"no_such_member", "CWD GROUP:nobody", "550 Access denied, command failure."},
        {"leave_group", "CDUP", "250 CDUP command successfully-[NormalMode]"},
        {"back_home", "PWD", "257 \"/\" is current directory."},
    };
    RunSteps(*client, steps);
    // The group stay is written when the session leaves the group folder, while the session itself
    // is still logged in.
    WaitStays(1);
    const auto stays = m_stats.Records.Items();
    ASSERT_FALSE(stays.empty());
    EXPECT_EQ(stays[0].Kind, SessionTimeKind::Group);
    EXPECT_EQ(stays[0].OwnerName, "crew");
    EXPECT_EQ(stays[0].UserID, "bob");
    // One login and one logout for the single visit; SITE QUOTA is the only unknown command in the
    // run.
    EXPECT_EQ(CountEvents(SEID_GROUP_LOGIN), 1);
    EXPECT_EQ(CountEvents(SEID_GROUP_LOGOUT), 1);
    EXPECT_EQ(CountEvents(SEID_SERVER_UNKNOWN_COMMAND), 1);
    // Commands in the group folder go to crew's log with a [G] prefix; the logged PWD keeps a
    // trailing space after the command word.
    EXPECT_TRUE(HasLogLine("[G] PWD ", "crew"));
    EXPECT_TRUE(HasLogLine("[G] 257 \"[GROUP]:/\" is current directory.", "crew"));
}

TEST_F(FolderModesTest, GroupConnectionLimitRefusesASecondSession) {
    auto first = LoggedIn("amy");
    // amy takes crew's only place; XCUP enters the group just as CDUP does.
    EXPECT_EQ(Ask(*first, "XCUP"), "250- Welcome");
    first->ReadLine();
    EXPECT_EQ(first->ReadLine().value_or("<none>"), "250 CDUP command successfully-[GroupMode].");
    auto second = LoggedIn();
    // From the home root, CWD .. is another way into the group and meets the same limit. The
    // refused session stays at /.
    EXPECT_EQ(Ask(*second, "CWD .."),
              "550 Sorry, access denied for too many connections to the group folder - Please "
              "try again later.");
    EXPECT_EQ(Ask(*second, "PWD"), "257 \"/\" is current directory.");
    EXPECT_EQ(CountEvents(SEID_GROUP_CONNECT_LIMIT), 1);
    // Once the first has read that it left, the second is admitted.
    EXPECT_EQ(Ask(*first, "CDUP"), "250 CDUP command successfully-[NormalMode]");
    // amy's leaving reply has already been read, so her place is free when bob tries again.
    EXPECT_EQ(Ask(*second, "CDUP"), "250- Welcome");
}

TEST_F(FolderModesTest, AddressRulesOfTheGroupAndOfTheMemberRefuseEntry) {
    CIPItem loopback;
    loopback.Address = "127.0.0.1";
    loopback.SetAllow(0);
    ChangeSettings([&](CSettingsSnapshot& settings) {
        // At first the rule is only on carol's own rules, so bob can still enter the group and is
        // refused only at her home.
        settings.Users.FindUser("carol")->IPItems.push_back(loopback);
    });
    auto client = LoggedIn();
    EnterGroup(*client);
    EXPECT_EQ(Ask(*client, "CWD GROUP:carol"),
              "550 Sorry. Denied to access other user's home folder - Please try again later.");
    EXPECT_TRUE(WaitEventCount(SEID_OTHER_IP_DENIED, 1));
    EXPECT_EQ(Ask(*client, "CDUP"), "250 CDUP command successfully-[NormalMode]");
    // The group rule is added after bob logged in, and the next CDUP is refused. Entry is
    // therefore judged against the snapshot in force when the command arrives, not the one taken
    // at login.
    ChangeSettings([&](CSettingsSnapshot& settings) {
        settings.Groups.FindGroup("crew")->IPItems.push_back(loopback);
    });
    EXPECT_EQ(Ask(*client, "CDUP"),
              "550 Sorry. Denied IP for Group login - Please try again later.");
    EXPECT_TRUE(WaitEventCount(SEID_GROUP_IP_DENIED, 1));
    // The refused entry leaves bob at his home root.
    EXPECT_EQ(Ask(*client, "PWD"), "257 \"/\" is current directory.");
}

TEST_F(FolderModesTest, AnotherMembersHomeIsVisitedFromTheGroupFolder) {
    auto client = LoggedIn();
    EXPECT_EQ(Ask(*client, "CDUP"), "250- Welcome");
    client->ReadLine();
    client->ReadLine();
    // into_sub first moves the group folder to shared/sub. visit_carol wraps the member name in
    // slashes and is still recognised. back_to_group returns to shared/sub, not to the group root.
    const std::vector<Step> steps = {
        {"into_sub", "CWD shared/sub", "250 Directory changed to shared/sub"},
        {"visit_carol", "CWD /GROUP:carol/", "250 Directory changed to [OTHER:carol]"},
        {"pwd_in_carol", "PWD", "257 \"[OTHER:carol]:/\" is current directory."},
        {"cwd_shown_form", "CWD [OTHER:carol]:/pics", "250 Directory changed to /pics"},
        {"size_in_carol", "SIZE cat.txt", "213 4"},
        {"up_to_her_root", "CDUP", "250 CDUP command successfully."},
        {"back_to_group", "CDUP", "250 CDUP command successfully-[GroupMode]."},
        {"group_folder_kept", "PWD", "257 \"[GROUP]:/shared/sub\" is current directory."},
    };
    RunSteps(*client, steps);
    // Only carol's stay is complete here; the group visit is still going on when the test checks.
    WaitStays(1);
    const auto stays = m_stats.Records.Items();
    ASSERT_FALSE(stays.empty());
    EXPECT_EQ(stays[0].Kind, SessionTimeKind::Other);
    EXPECT_EQ(stays[0].OwnerName, "carol");
    EXPECT_EQ(CountEvents(SEID_OTHER_LOGIN), 1);
    EXPECT_EQ(CountEvents(SEID_OTHER_LOGOUT), 1);
    // Commands sent in carol's home are written to crew's log with an [O] prefix.
    EXPECT_TRUE(HasLogLine("[O] SIZE cat.txt", "crew"));
}

TEST_F(FolderModesTest, VirtualFolderIsEnteredByNameAndLeft) {
    auto client = LoggedIn();
    // enter_any_case finds the folder whatever the case, and PWD then shows the spelling used.
    // size_from_sub, run from inside albums, resolves /song.txt from the virtual folder's root,
    // not from the home. two_blanks_stay: CWD followed by two spaces and / is refused and keeps
    // albums, while the single-space CWD / leaves the mode.
    const std::vector<Step> steps = {
        {"bare_mark", "CWD VTUAL:", "550 CWD command failure."},
        {"unknown_name", "CWD VTUAL:films", "550 Access denied, command failure."},
        {"enter_any_case", "CWD VTUAL:Music", "250 Directory changed to [VTUAL:Music]"},
        {"pwd_in_virtual", "PWD", "257 \"[VTUAL:Music]:/\" is current directory."},
        {"cwd_shown_form", "CWD [VTUAL:Music]:/albums", "250 Directory changed to /albums"},
        {"size_from_sub", "SIZE /song.txt", "213 5"},
        {"two_blanks_stay", "CWD  /", "550 CWD command failure."},
        {"still_virtual", "PWD", "257 \"[VTUAL:Music]:/albums\" is current directory."},
        {"leave_by_root", "CWD /", "250 Directory changed to /"},
        {"normal_again", "PWD", "257 \"/\" is current directory."},
        {"enter_again", "CWD VTUAL:music/", "250 Directory changed to [VTUAL:music]"},
        {"starts_at_root", "PWD", "257 \"[VTUAL:music]:/\" is current directory."},
        {"leave_by_cdup", "CDUP", "250 CDUP command successfully-[NormalMode]"},
        {"home_root", "PWD", "257 \"/\" is current directory."},
    };
    RunSteps(*client, steps);
    EXPECT_TRUE(HasLogLine("[V] PWD ", "crew"));
    // At least one copy of the second visit's PWD reply must carry LIF_GROUP.
    bool groupLogged = false;
    for (const auto& line : m_log.Lines.Items())
        groupLogged =
            groupLogged || (line.Text == "[V] 257 \"[VTUAL:music]:/\" is current directory." &&
                            (line.Flags & LIF_GROUP) != 0);
    EXPECT_TRUE(groupLogged);
    // The session's own commands answer as in the home: not to the group's log.
    EXPECT_EQ(Ask(*client, "CWD VTUAL:music"), "250 Directory changed to [VTUAL:music]");
    EXPECT_EQ(Ask(*client, "TYPE I"), "200 Type set to I.");
    // A reply is logged just after it is sent.
    EXPECT_TRUE(m_log.Lines.WaitFor(
        [](const std::vector<EngineLogLine>& lines) {
            // Three own lines qualify: enter_again's 250 and this CWD's 250, which have the same
            // text, plus the TYPE reply. Each is counted only without LIF_GROUP, and the test asks
            // for equality rather than at least three, so an extra own copy would also fail.
            int own = 0;
            for (const auto& line : lines)
                own += (line.Text == "[V] 200 Type set to I." ||
                        line.Text == "[V] 250 Directory changed to [VTUAL:music]") &&
                       (line.Flags & LIF_GROUP) == 0;
            return own == 3;
        },
        kWait));
}

// a...b is an ordinary name inside the group. It is stored and read back with the [GROUP]:/
// prefix, while the same RETR in normal mode is a 501 syntax error.
TEST_F(FolderModesTest, ThreeDotsNameFilesInsideTheModes) {
    auto client = LoggedIn();
    EnterGroup(*client);
    EXPECT_EQ(Upload(*client, "STOR a...b", "dots").Final, "226 Data transfer successfully.");
    EXPECT_EQ(ReadFileBytes(m_group.file("a...b")), "dots");
    EXPECT_EQ(RunPassive(*client, "RETR [GROUP]:/a...b").Data, "dots");
    EXPECT_EQ(Ask(*client, "CDUP"), "250 CDUP command successfully-[NormalMode]");
    EXPECT_EQ(Ask(*client, "RETR a...b"), "501 Syntax error in parameters or arguments.");
}

// A download from the group folder is recorded with type 6 and owner crew; the other tests here
// pair 6 with group downloads too.
TEST_F(FolderModesTest, DownloadInTheGroupFolderIsRecordedAsTheGroups) {
    auto client = LoggedIn();
    EXPECT_EQ(Ask(*client, "CDUP"), "250- Welcome");
    client->ReadLine();
    client->ReadLine();
    const auto result = RunPassive(*client, "RETR shared/notes.txt");
    EXPECT_EQ(result.Data, "group notes");
    EXPECT_EQ(result.Final.substr(0, 4), "226 ");
    ASSERT_TRUE(m_stats.Transfers.WaitFor(
        [](const std::vector<FileTransferRecord>& items) { return !items.empty(); }, kWait));
    const auto records = m_stats.Transfers.Items();
    EXPECT_EQ(records[0].RecordType(), 6);
    EXPECT_EQ(records[0].OwnerName, "crew");
    EXPECT_EQ(CountEvents(SEID_GROUP_DOWNLOAD), 1);
}

// Returns only lines ended by CR LF, so bytes after the last separator are dropped. For example,
// "a\r\nb" gives {"a"}, and an empty string gives no lines.
std::vector<std::string> SplitLines(const std::string& data) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // `start` moves past each separator, so the next search resumes after the CR LF just consumed.
    for (auto end = data.find("\r\n"); end != std::string::npos; end = data.find("\r\n", start)) {
        lines.push_back(data.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The size check keeps compare from being given a start position before the beginning of `text`.
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// In each folder mode a listing ends after its last entry, with the found
// names in byte order and "." and ".." first; a refusal after PASV is the
// command's one reply.
TEST_F(FolderModesTest, EachModeListsInNameOrderAndAnswersARefusalOnce) {
    // These names check byte order. 'A' is 0x41 and sorts before 'b' (0x62) and 'n', so shared
    // lists A.txt, b.txt, notes.txt, whatever the letter case.
    WriteFile(m_group.file("shared/b.txt"), "b");
    WriteFile(m_group.file("shared/A.txt"), "a");
    WriteFile(m_carol.file("pics/b dog.txt"), "woof");
    // A name whose UTF-8 bytes all lie above ASCII, so it sorts after song.txt.
    WriteFile(m_media.file("music/노래.txt"), "la");
    auto bob = LoggedIn();
    // Keeps what follows index 57 of each LIST line, where the fixed-width format puts the name.
    // On a member line, "GROUP:amy" starts exactly at index 57. Shorter lines are kept whole.
    auto names = [this, &bob](const char* command) {
        std::vector<std::string> shown;
        for (const auto& line : SplitLines(RunPassive(*bob, command).Data))
            shown.push_back(line.size() > 57 ? line.substr(57) : line);
        return shown;
    };
    // The passive connection is opened before the refused command. An empty string from
    // ReadToClose, as opposed to nothing at all, means the server closed it without sending data.
    auto refusesOnce = [this, &bob](const std::vector<Step>& refusals) {
        for (const auto& refusal : refusals) {
            SCOPED_TRACE(refusal.name);
            // A fresh data connection per refusal, so each case shows its own close.
            DataSocket data = Passive(*bob);
            EXPECT_EQ(Ask(*bob, refusal.command), refusal.reply);
            // Closed by the server, not just silent until the wait ends.
            EXPECT_EQ(data.ReadToClose(), std::optional<std::string>(""));
            ExpectInStep(*bob);
        }
    };

    EnterGroup(*bob);
    // . and .. come first, then the names in byte order; an empty folder still gives the two dot
    // lines.
    EXPECT_EQ(RunPassive(*bob, "NLST shared").Data, ".\r\n..\r\nA.txt\r\nb.txt\r\nnotes.txt\r\n");
    EXPECT_EQ(RunPassive(*bob, "NLST shared/sub").Data, ".\r\n..\r\n");
    // The members' homes come before the folder's own names.
    EXPECT_EQ(names("LIST"), (std::vector<std::string>{"GROUP:amy", "GROUP:carol", "GROUP:erin",
                                                       ".", "..", "full", "half", "shared"}));
    // bob's own member line never appears. The other members are still listed when a subfolder of
    // the group is listed.
    EXPECT_EQ(names("LIST shared/sub"),
              (std::vector<std::string>{"GROUP:amy", "GROUP:carol", "GROUP:erin", ".", ".."}));
    // APPE onto full/big.bin is refused for the quota just like STOR. LIST ../.. climbs above the
    // group root and is a 501.
    refusesOnce({{"missing", "RETR shared/nosuch", "550 File not found or currently used."},
                 {"folder", "RETR shared", "550 It's a directory."},
                 {"quota", "STOR /full/more.bin",
                  "552 Requested file action aborted, exceeded storage allocation."},
                 {"append_over_quota", "APPE /full/big.bin",
                  "552 Requested file action aborted, exceeded storage allocation."},
                 {"outside", "LIST ../..", "501 Syntax error in parameters or arguments."}});

    EXPECT_EQ(Ask(*bob, "CWD GROUP:carol"), "250 Directory changed to [OTHER:carol]");
    // "b dog.txt" sorts before "cat.txt" by its first byte, and the space inside the name
    // survives.
    EXPECT_EQ(RunPassive(*bob, "NLST pics").Data, ".\r\n..\r\nb dog.txt\r\ncat.txt\r\n");
    // No member lines inside carol's home: only the group root lists them.
    EXPECT_EQ(names("LIST pics"), (std::vector<std::string>{".", "..", "b dog.txt", "cat.txt"}));
    refusesOnce({{"missing", "RETR pics/nosuch", "550 File not found or currently used."},
                 {"folder", "RETR pics", "550 It's a directory."}});
    RunSteps(*bob,
             {{"back_to_group", "CDUP", "250 CDUP command successfully-[GroupMode]."},
              {"leave_group", "CDUP", "250 CDUP command successfully-[NormalMode]"},
              {"enter_virtual", "CWD VTUAL:music", "250 Directory changed to [VTUAL:music]"}});
    // The virtual folder's listing holds only its own files, in byte order.
    EXPECT_EQ(RunPassive(*bob, "NLST").Data, ".\r\n..\r\nsong.txt\r\n노래.txt\r\n");
    EXPECT_EQ(names("LIST"),
              (std::vector<std::string>{".", "..", "albums", "song.txt", "노래.txt"}));
    // No empty line inside the listing, so the data ends right after its last entry.
    EXPECT_EQ(RunPassive(*bob, "LIST albums").Data.find("\r\n\r\n"), std::string::npos);
    refusesOnce({{"missing", "RETR nosuch", "550 File not found or currently used."},
                 {"folder", "RETR albums", "550 It's a directory."}});
}

// Wildcards that once backtracked for hours are answered at once in the
// group folder as well.
TEST_F(FolderModesTest, GroupFolderAnswersWildcardsThatOnceTookHours) {
    // A 200-letter name gives the wildcard patterns a long subject to run against.
    const std::string longName(200, 'a');
    WriteFile(m_group.file("shared/" + longName), "x");
    auto repeated = [](const std::string& piece, std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    auto bob = LoggedIn();
    EnterGroup(*bob);
    // 1990 "*?" pairs need at least 1990 characters, more than any name in shared has, so nothing
    // matches and the data is empty. 100 "*a" pairs then "*b" fail for lack of a b. Ending in "*"
    // instead, the pattern needs 100 a's and matches only the 200-letter name.
    const Step rows[] = {
        {"star_question_pairs", "NLST shared/" + repeated("*?", 1990), ""},
        {"star_letter_pairs", "NLST shared/" + repeated("*a", 100) + "*b", ""},
        {"star_letter_pairs_that_fit", "NLST shared/" + repeated("*a", 100) + "*",
         longName + "\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = RunPassive(*bob, row.command);
        EXPECT_EQ(result.Data, row.reply);
        EXPECT_EQ(result.Final, "226 Data transfer successfully.");
    }
    // The members' lines, then the two that say nothing matched.
    const auto none = RunPassive(*bob, "LIST shared/" + repeated("*a", 1990) + "*b");
    // 5 lines means three member lines (amy, carol, erin) followed by the two placeholders.
    const auto lines = SplitLines(none.Data);
    // The listing is printed on a count mismatch, so a failure shows what came back.
    ASSERT_EQ(lines.size(), 5u) << none.Data;
    EXPECT_EQ(lines[3].substr(0, 10), "d---------");
    EXPECT_EQ(lines[4].substr(lines[4].size() - 3), " ..");
    EXPECT_EQ(none.Final, "226 Data transfer successfully.");
}

// FEAT is a client's probe of what the server offers, in every mode: unknown,
// without the alarm an unknown word raises.
TEST_F(FolderModesTest, FeatIsAProbeInEveryModeAndAnUnknownWordStillRaisesItsAlarm) {
    auto bob = LoggedIn();
    Ask(*bob, "TYPE I");
    // The counts are taken before each probe, so each mode's check is relative. FEAT must add
    // nothing to the unknown-command events, and XYZZY must add exactly one.
    auto probe = [&](const char* mode, const std::string& file, WORD downloadEvent) {
        SCOPED_TRACE(mode);
        const int unknown = CountEvents(SEID_SERVER_UNKNOWN_COMMAND);
        const int downloads = CountEvents(downloadEvent);
        // FEAT gets the same 500 text as an unknown word; only the event count tells them apart.
        EXPECT_EQ(Ask(*bob, "FEAT"), "500 Syntax error, command unrecognized.");
        EXPECT_EQ(Ask(*bob, "XYZZY"), "500 Syntax error, command unrecognized.");
        // The events come in the order of their commands: once the download's
        // is there, those of the two words before it are too.
        EXPECT_EQ(RunPassive(*bob, "RETR " + file).Final, "226 Data transfer successfully.");
        EXPECT_TRUE(WaitEventCount(downloadEvent, downloads + 1));
        EXPECT_EQ(CountEvents(SEID_SERVER_UNKNOWN_COMMAND), unknown + 1);
    };
    EnterGroup(*bob);
    probe("group folder", "shared/notes.txt", SEID_GROUP_DOWNLOAD);
    EXPECT_EQ(Ask(*bob, "CWD GROUP:carol"), "250 Directory changed to [OTHER:carol]");
    probe("another member's home", "pics/cat.txt", SEID_OTHER_DOWNLOAD);
    RunSteps(*bob,
             {{"back_to_group", "CDUP", "250 CDUP command successfully-[GroupMode]."},
              {"leave_group", "CDUP", "250 CDUP command successfully-[NormalMode]"},
              {"enter_virtual", "CWD VTUAL:music", "250 Directory changed to [VTUAL:music]"}});
    // In the virtual folder the download is the account's own, so SEID_USER_DOWNLOAD is the event
    // that grows.
    probe("virtual folder", "song.txt", SEID_USER_DOWNLOAD);
}

// The day a member line shows: month name, day and year of today.
std::string TodayInYearForm() {
    // Uses local time, the form the test expects in a member line's date column.
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char month[8] = {};
    std::strftime(month, sizeof month, "%b", &parts);
    char text[32] = {};
    // The month is padded to 3, the day to 2 and the year to 5 characters, so a day of 5 becomes "
    // 5" and the year gets a leading space.
    std::snprintf(text, sizeof text, "%3s %2d %5d", month, parts.tm_mday, parts.tm_year + 1900);
    return text;
}

// One session walks through all three modes; another member holds the
// group's only place at first.
TEST_F(FolderModesTest, WalkThroughAllThreeModes) {
    // A file in the home that is later renamed into the group folder.
    WriteFile(Home("own/a.txt"), "from home");
    WriteFile(m_group.file("locked/keep.txt"), "kept");
    ChangeSettings([this](CSettingsSnapshot& settings) {
        CGroupDirItem locked;
        locked.Path = m_group.file("locked");
        // locked allows reading, listing and entering but not writing, so the later STOR there is
        // refused with SEID_GROUP_FILE_RIGHTS.
        locked.State = DIR_READ | DIR_LIST | DIR_CHDIR;
        settings.Groups.FindGroup("crew")->DirItems.push_back(locked);
        CUser* carol = settings.Users.FindUser("carol");
        carol->LoginMsgText = "Hi, this is carol";
        // Her pictures are open to the group, but not for new folders.
        CUserDirItem pics;
        // An item on pics with the default State. The test expects MKD there to be refused while
        // STOR and RETR go through.
        pics.Path = m_carol.file("pics");
        carol->DirItems.push_back(pics);
        CUserDirItem albums;
        albums.Path = m_media.file("music/albums");
        // albums in bob's virtual folder allows reading, listing and entering only, so MKD
        // albums/new is refused under bob's own rules.
        albums.State = DIR_READ | DIR_LIST | DIR_CHDIR;
        settings.Users.FindUser("bob")->DirItems.push_back(albums);
    });
    auto amy = LoggedIn("amy");
    auto bob = LoggedIn();

    // The group admits one session at a time.
    RunSteps(*amy, {{"amy_enters", "CDUP", "250- Welcome"},
                    {"greeting", "", "250- Be nice"},
                    {"entered", "", "250 CDUP command successfully-[GroupMode]."}});
    // The RNFR in the home begins a rename that outlives the refused CDUP; RNTO inside the group
    // folder completes it later.
    RunSteps(*bob, {{"rename_from_home", "RNFR own/a.txt",
                     "350 File or directory exists, ready for destination name."},
                    {"group_full", "CDUP",
                     "550 Sorry, access denied for too many connections to the group folder "
                     "- Please try again later."}});
    RunSteps(*amy, {{"amy_leaves", "CDUP", "250 CDUP command successfully-[NormalMode]"}});

    // The group folder.
    RunSteps(*bob, {{"bob_enters", "CDUP", "250- Welcome"},
                    {"greeting", "", "250- Be nice"},
                    {"entered", "", "250 CDUP command successfully-[GroupMode]."},
                    {"rename_into_group", "RNTO moved.txt", "250 Rename successfully."},
                    {"pwd_root", "PWD", "257 \"[GROUP]:/\" is current directory."}});
    EXPECT_EQ(ReadFileBytes(m_group.file("moved.txt")), "from home");
    const auto listing = RunPassive(*bob, "LIST");
    EXPECT_EQ(listing.Final, "226 Data transfer successfully.");
    const auto lines = SplitLines(listing.Data);
    ASSERT_GE(lines.size(), 3u);
    // amy's line gives the exact format: rwx for owner and group, owner amy, group crew, size 0
    // and today's date. bob's own line is absent.
    EXPECT_EQ(lines[0],
              "drwxrwx---   1 amy      crew              0 " + TodayInYearForm() + " GROUP:amy");
    EXPECT_TRUE(EndsWith(lines[1], " GROUP:carol"));
    EXPECT_TRUE(EndsWith(lines[2], " GROUP:erin"));
    RunSteps(*bob, {{"into_shared", "CWD shared", "250 Directory changed to shared"},
                    {"pwd_shared", "PWD", "257 \"[GROUP]:/shared\" is current directory."}});
    EXPECT_EQ(RunPassive(*bob, "RETR notes.txt").Data, "group notes");
    const auto stored = Upload(*bob, "STOR [GROUP]:/shared/up.txt", "hello");
    // ASCII mode because this session never sent TYPE I. The 150 reply names the path with the
    // [GROUP]: prefix taken off.
    EXPECT_EQ(stored.Opening, "150 Opening ASCII mode data connection for /shared/up.txt.");
    EXPECT_EQ(stored.Final, "226 Data transfer successfully.");
    // A refusal is the one reply; it closes the data connection the client
    // had opened.
    EXPECT_EQ(Upload(*bob, "STOR [GROUP]:/locked/x.txt", "no").Opening,
              "550 Access denied, command failure.");
    // The refusal was the only reply, so the control connection must still be in step before the
    // next command.
    ExpectInStep(*bob);
    EXPECT_TRUE(WaitEventCount(SEID_GROUP_FILE_RIGHTS, 1));
    // full is refused at the request, and half accepts and then stops, which makes two group quota
    // events in total.
    EXPECT_EQ(Upload(*bob, "STOR /full/more.bin", "no").Opening,
              "552 Requested file action aborted, exceeded storage allocation.");
    ExpectInStep(*bob);
    // The 1 MB plus one byte of 'y' pushes half, which already holds 1 MB, past its quota of 2
    // only through the current file being large.
    const auto over = Upload(*bob, "STOR /half/more.bin", std::string(kMB + 1, 'y'));
    EXPECT_EQ(over.Final, "552 Requested file action aborted, exceeded storage allocation.");
    EXPECT_TRUE(WaitEventCount(SEID_GROUP_FOLDER_QUOTA, 2));

    // Carol's home, from the group folder.
    RunSteps(*bob, {{"visit_carol", "CWD GROUP:carol", "250- Hi, this is carol"},
                    {"entered", "", "250 Directory changed to [OTHER:carol]"},
                    {"pwd_carol", "PWD", "257 \"[OTHER:carol]:/\" is current directory."},
                    {"no_new_folders", "MKD pics/new", "550 Access denied, command failure."}});
    EXPECT_TRUE(WaitEventCount(SEID_OTHER_FOLDER_RIGHTS, 1));
    const auto carolsList = RunPassive(*bob, "LIST pics");
    // Entries in carol's home show carol as owner and crew as group.
    EXPECT_NE(carolsList.Data.find(" carol    crew     "), std::string::npos) << carolsList.Data;
    EXPECT_EQ(RunPassive(*bob, "RETR [OTHER:carol]:/pics/cat.txt").Data, "meow");
    EXPECT_EQ(Upload(*bob, "STOR pics/dog.txt", "woof").Final, "226 Data transfer successfully.");
    RunSteps(*bob, {{"back_to_group", "CDUP", "250 CDUP command successfully-[GroupMode]."},
                    {"folder_kept", "PWD", "257 \"[GROUP]:/shared\" is current directory."},
                    {"group_root", "CDUP", "250 CDUP command successfully."},
                    {"leave_group", "CDUP", "250 CDUP command successfully-[NormalMode]"}});

    // The virtual folder.
    RunSteps(*bob, {{"enter_virtual", "CWD VTUAL:music", "250 Directory changed to [VTUAL:music]"},
                    {"pwd_virtual", "PWD", "257 \"[VTUAL:music]:/\" is current directory."},
                    {"own_rules", "MKD albums/new", "550 Access denied, command failure."}});
    EXPECT_TRUE(WaitEventCount(SEID_USER_FOLDER_RIGHTS, 1));
    EXPECT_EQ(RunPassive(*bob, "RETR /VTUAL:music/song.txt").Data, "la la");
    EXPECT_EQ(Upload(*bob, "STOR /VTUAL:music/mine.txt", "mine").Final,
              "226 Data transfer successfully.");
    EXPECT_EQ(ReadFileBytes(m_media.file("music/mine.txt")), "mine");
    RunSteps(*bob, {{"leave_virtual", "CWD /", "250 Directory changed to /"},
                    {"home_root", "PWD", "257 \"/\" is current directory."},
                    {"bye", "QUIT", "221 Connection Closed. Bye."}});

    // What each mode left behind: its transfers and stays ...
    ASSERT_TRUE(WaitRemoved(1));
    // Failed transfers are stored negated, so success is part of the comparison; -5 is the half
    // upload stopped by the quota.
    std::vector<std::pair<int, std::string>> transfers;
    for (const auto& record : m_stats.Transfers.Items())
        if (record.UserID == "bob")
            transfers.emplace_back(record.Success ? record.RecordType() : -record.RecordType(),
                                   record.OwnerName);
    // The order follows the session: group RETR, group STOR, the stopped STOR, carol's RETR and
    // STOR, then the virtual RETR and STOR, which carry no owner.
    EXPECT_EQ(
        transfers,
        (std::vector<std::pair<int, std::string>>{
            {6, "crew"}, {5, "crew"}, {-5, "crew"}, {8, "carol"}, {7, "carol"}, {4, ""}, {3, ""}}));
    std::vector<std::pair<SessionTimeKind, std::string>> stays;
    for (const auto& record : m_stats.Records.Items())
        if (record.UserID == "bob")
            stays.emplace_back(record.Kind, record.OwnerName);
    // Each stay is written when it ends: carol's home first, then the group, then the account at
    // QUIT.
    EXPECT_EQ(stays, (std::vector<std::pair<SessionTimeKind, std::string>>{
                         {SessionTimeKind::Other, "carol"},
                         {SessionTimeKind::Group, "crew"},
                         {SessionTimeKind::Account, ""}}));
    // ... and the lines each wrote to the group's log.
    for (const char* line : {"[G] RNTO moved.txt", "[G] 250 Rename successfully.", "[O] PWD ",
                             "[O] 257 \"[OTHER:carol]:/\" is current directory.",
                             "[G] 250 Directory changed to [OTHER:carol]",
                             "[O] 250 CDUP command successfully-[GroupMode].",
                             "[G] 250 CDUP command successfully-[NormalMode]", "[V] PWD ",
                             "[V] 257 \"[VTUAL:music]:/\" is current directory."}) {
        SCOPED_TRACE(line);
        bool found = false;
        for (const auto& logged : m_log.Lines.Items())
            found = found || (logged.Text == line && logged.GroupName == "crew" &&
                              (logged.Flags & LIF_GROUP) != 0 && logged.UserID == "bob");
        EXPECT_TRUE(found);
    }
    // The transfers' own lines too: three downloads and four uploads (one
    // stopped by the quota) in the three modes.
    const auto groupLines = [this](DWORD category) {
        // Counts File= lines of one category written to crew's log. Downloads are notes, cat and
        // song; uploads are up.txt, the stopped more.bin, dog.txt and mine.txt.
        int count = 0;
        for (const auto& logged : m_log.Lines.Items())
            count += logged.Category == category && logged.Text.rfind("File= ", 0) == 0 &&
                     logged.GroupName == "crew" && (logged.Flags & LIF_GROUP) != 0;
        return count;
    };
    EXPECT_EQ(groupLines(LOG_DOWNLOAD), 3);
    EXPECT_EQ(groupLines(LOG_UPLOAD), 4);
    // Two group logins, bob's and amy's; bob's refused attempt raised the limit event instead.
    EXPECT_EQ(CountEvents(SEID_GROUP_LOGIN), 2);
    EXPECT_EQ(CountEvents(SEID_OTHER_LOGIN), 1);
    EXPECT_EQ(CountEvents(SEID_GROUP_CONNECT_LIMIT), 1);
}

// Lists the group root and checks that members stand in for the session's own folder there.
TEST_F(FolderModesTest, GroupRootListsTheOtherMembersInsteadOfTheOwnFolder) {
    auto client = LoggedIn();
    EnterGroup(*client);
    const auto listing = RunPassive(*client, "LIST");
    EXPECT_EQ(listing.Final, "226 Data transfer successfully.");
    const auto lines = SplitLines(listing.Data);
    std::vector<std::string> members;
    for (const auto& line : lines) {
        SCOPED_TRACE(line);
        // bob's own member line must not appear anywhere in the root listing.
        EXPECT_FALSE(EndsWith(line, " bob"));
        if (const auto at = line.find(" GROUP:"); at != std::string::npos) {
            members.push_back(line.substr(at + 7));
            // Compares the first character and the last permission triplet: a directory that gives
            // others no rights.
            EXPECT_EQ(line.substr(0, 1) + line.substr(7, 3), "d---");
        } else if (EndsWith(line, " shared")) {
            // shared's owner column reads None and its group column crew.
            EXPECT_NE(line.find(" None     crew     "), std::string::npos);
        }
    }
    EXPECT_EQ(members, (std::vector<std::string>{"amy", "carol", "erin"}));
    // The root's "." line shows the root folder's own status.
    const auto dot = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& line) { return EndsWith(line, " ."); });
    ASSERT_NE(dot, lines.end());
    // The root's own line is a directory with no owner rights and rwx for group and others.
    EXPECT_EQ(dot->substr(0, 10), "d---rwxrwx");
    // The link-count column after the mode is parsed as a number and must not be zero.
    EXPECT_NE(std::stoi(dot->substr(10, 4)), 0);
    const auto names = RunPassive(*client, "NLST");
    EXPECT_EQ(names.Final, "226 Data transfer successfully.");
    // NLST leaves member lines out entirely.
    EXPECT_EQ(names.Data.find("GROUP:"), std::string::npos);
}

// Uploads into the group folder are the group's and are measured against the folder quota rather
// than bob's.
TEST_F(FolderModesTest, UploadsInTheGroupFolderAreTheGroupsAndMeetItsQuota) {
    auto client = LoggedIn();
    EnterGroup(*client);
    const auto stored = Upload(*client, "STOR shared/up.txt", "hello");
    EXPECT_EQ(stored.Final, "226 Data transfer successfully.");
    EXPECT_EQ(ReadFileBytes(m_group.file("shared/up.txt")), "hello");
    EXPECT_EQ(CountEvents(SEID_GROUP_UPLOAD), 1);
    const auto records = Uploads();
    ASSERT_EQ(records.size(), 1u);
    // Type 5 with owner crew is the group upload record, as in the walk-through.
    EXPECT_EQ(records[0].RecordType(), 5);
    EXPECT_EQ(records[0].OwnerName, "crew");
    bool logged = false;
    for (const auto& line : m_log.Lines.Items())
        logged = logged || (line.Category == LOG_UPLOAD && line.Text.rfind("File= ", 0) == 0 &&
                            line.GroupName == "crew" && (line.Flags & LIF_GROUP) != 0);
    EXPECT_TRUE(logged);

    // A full folder refuses at the request, a nearly full one stops the upload.
    EXPECT_EQ(Ask(*client, "STOR full/more.bin"),
              "552 Requested file action aborted, exceeded storage allocation.");
    EXPECT_TRUE(WaitEventCount(SEID_GROUP_FOLDER_QUOTA, 1));
    const auto over = Upload(*client, "STOR half/more.bin", std::string(kMB + 1, 'y'));
    // The half upload was opened with 150 and ended with 552 once it passed the quota.
    EXPECT_EQ(over.Opening.substr(0, 4), "150 ");
    EXPECT_EQ(over.Final, "552 Requested file action aborted, exceeded storage allocation.");
    EXPECT_TRUE(WaitEventCount(SEID_GROUP_FOLDER_QUOTA, 2));
    // The group folder's quota refused both uploads; bob's account quota raised nothing.
    EXPECT_EQ(CountEvents(SEID_USER_ACCOUNT_QUOTA), 0);
}

// A rename, delete, upload, MKD and download in each of the three modes, each under that mode's
// own rules.
TEST_F(FolderModesTest, FilesMoveAndTransferWithTheRulesOfEachMode) {
    WriteFile(Home("own/a.txt"), "from home");
    auto client = LoggedIn();
    // A rename begun at home ends in the group folder.
    EXPECT_EQ(Ask(*client, "RNFR own/a.txt"),
              "350 File or directory exists, ready for destination name.");
    EnterGroup(*client);
    // The source was resolved in the home, while RNTO takes its destination relative to the group
    // folder.
    EXPECT_EQ(Ask(*client, "RNTO a.txt").substr(0, 4), "250 ");
    EXPECT_EQ(ReadFileBytes(m_group.file("a.txt")), "from home");
    EXPECT_FALSE(fs::exists(Home("own/a.txt")));
    EXPECT_EQ(Ask(*client, "DELE [GROUP]:/a.txt").substr(0, 4), "250 ");
    EXPECT_TRUE(WaitEventCount(SEID_GROUP_DELETE, 1));

    // Erin's rules keep her group out of her home.
    EXPECT_EQ(Ask(*client, "CWD GROUP:erin"), "550 Access denied, command failure.");
    EXPECT_TRUE(WaitEventCount(SEID_GROUP_FOLDER_RIGHTS, 1));
    EXPECT_EQ(Ask(*client, "CWD GROUP:carol"), "250 Directory changed to [OTHER:carol]");
    const auto stored = Upload(*client, "STOR [OTHER:carol]:/pics/dog.txt", "woof");
    EXPECT_EQ(stored.Final, "226 Data transfer successfully.");
    EXPECT_EQ(ReadFileBytes(m_carol.file("pics/dog.txt")), "woof");
    // MKD in carol's home goes through because this test adds no rule of hers.
    EXPECT_EQ(Ask(*client, "MKD new").substr(0, 4), "257 ");
    EXPECT_TRUE(fs::is_directory(m_carol.file("new")));
    EXPECT_EQ(Ask(*client, "CDUP"), "250 CDUP command successfully-[GroupMode].");
    EXPECT_EQ(Ask(*client, "CDUP"), "250 CDUP command successfully-[NormalMode]");

    EXPECT_EQ(Ask(*client, "CWD VTUAL:music"), "250 Directory changed to [VTUAL:music]");
    const auto fetched = RunPassive(*client, "RETR /VTUAL:music/song.txt");
    EXPECT_EQ(fetched.Data, "la la");
    // A delete inside the virtual folder raises the account's own delete event.
    EXPECT_EQ(Ask(*client, "DELE song.txt").substr(0, 4), "250 ");
    EXPECT_TRUE(WaitEventCount(SEID_USER_DELETE, 1));
    EXPECT_FALSE(fs::exists(m_media.file("music/song.txt")));

    const auto uploads = Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    // The only upload is the one into carol's home: type 7, owned by carol.
    EXPECT_EQ(uploads[0].RecordType(), 7);
    EXPECT_EQ(uploads[0].OwnerName, "carol");
    std::vector<int> downloads;
    for (const auto& record : m_stats.Transfers.Items())
        if (record.Direction == TransferDirection::Download)
            downloads.push_back(record.RecordType());
    // The only download is the virtual one, recorded as the account's own type 4.
    EXPECT_EQ(downloads, std::vector<int>{4});
    EXPECT_EQ(CountEvents(SEID_OTHER_UPLOAD), 1);
}

// A STOR after REST is the mode's APPE: the file is written on from the
// offset, not replaced, and the mode's append event is posted.
TEST_F(FolderModesTest, StorAfterRestAppendsInEveryMode) {
    // One row per mode: the steps into it, the file on disk, the name the client sends, the name
    // in the 150 reply, and the two events to tell append from upload.
    struct Row {
        const char* name;
        std::vector<Step> into;
        std::string file;     // on disk
        std::string argument; // as the client names it, with the mode's prefix
        std::string shown;    // in the 150 reply
        WORD appendEvent;
        WORD uploadEvent;
    };
    // Built once here and copied into each row.
    const std::vector<Step> intoGroup = IntoGroup();
    const std::vector<Step> intoCarol = IntoCarol();
    const Row rows[] = {
        {"group", intoGroup, m_group.file("shared/r.txt"), "[GROUP]:/shared/r.txt", "/shared/r.txt",
         SEID_GROUP_APPEND, SEID_GROUP_UPLOAD},
        {"other_home", intoCarol, m_carol.file("pics/r.txt"), "[OTHER:carol]:/pics/r.txt",
         "/pics/r.txt", SEID_OTHER_APPEND, SEID_OTHER_UPLOAD},
        {"virtual",
         {{"enter_virtual", "CWD VTUAL:music", "250 Directory changed to [VTUAL:music]"}},
         m_media.file("music/r.txt"),
         "/VTUAL:music/r.txt",
         "/r.txt",
         SEID_USER_APPEND,
         SEID_USER_UPLOAD},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Ten known bytes, so the result shows exactly where the three new bytes land.
        WriteFile(row.file, "0123456789");
        auto client = LoggedIn();
        RunSteps(*client, row.into);
        EXPECT_EQ(Ask(*client, "TYPE I"), "200 Type set to I.");
        // REST 4 then STOR "abc" overwrites bytes 4 to 6: "0123456789" becomes "0123abc789", with
        // the length unchanged.
        EXPECT_EQ(
            Ask(*client, "REST 4"),
            "350 Restarting at 4 - send 'STORE','RETRIEVE' and 'APPEND' to initiate transfer.");
        const int appends = CountEvents(row.appendEvent);
        const int uploads = CountEvents(row.uploadEvent);
        const auto stored = Upload(*client, "STOR " + row.argument, "abc");
        EXPECT_EQ(stored.Opening, "150 Opening BINARY mode data connection for " + row.shown + ".");
        EXPECT_EQ(stored.Final, "226 Data transfer successfully.");
        EXPECT_EQ(ReadFileBytes(row.file), "0123abc789");
        EXPECT_TRUE(WaitEventCount(row.appendEvent, appends + 1));
        // The upload event must not grow, because this STOR is reported as an append only.
        EXPECT_EQ(CountEvents(row.uploadEvent), uploads);
        // Each row quits and waits for the close, so the next row's session does not meet crew's
        // one-place limit.
        EXPECT_EQ(Ask(*client, "QUIT"), "221 Connection Closed. Bye.");
        EXPECT_TRUE(client->WaitClosed());
    }
}

// CWD "." keeps the folder and names it; once a mode's prefix is taken off,
// what is left is a path like any other, "." included.
TEST_F(FolderModesTest, DotKeepsTheFolderOnlyAsTheWholeArgument) {
    auto client = LoggedIn();
    EnterGroup(*client);
    // CWD . names the folder in its reply and keeps it. [GROUP]:. is a relative "." appended to
    // the path, giving /shared/., which one CDUP climbs back out of to /shared. XCWD [GROUP]:/
    // goes to the group root, and the reply names /.
    RunSteps(*client, {
                          {"into_shared", "CWD shared", "250 Directory changed to shared"},
                          {"dot", "CWD .", "250 Directory changed to /shared"},
                          {"unchanged", "PWD", "257 \"[GROUP]:/shared\" is current directory."},
                          {"prefixed_dot", "CWD [GROUP]:.", "250 Directory changed to ."},
                          {"dot_kept", "PWD", "257 \"[GROUP]:/shared/.\" is current directory."},
                          {"prefix_alone", "CWD [GROUP]:", "550 CWD command failure."},
                          {"up", "CDUP", "250 CDUP command successfully."},
                          {"back", "PWD", "257 \"[GROUP]:/shared\" is current directory."},
                          {"home_dot", "XCWD [GROUP]:/", "250 Directory changed to /"},
                          {"at_root", "PWD", "257 \"[GROUP]:/\" is current directory."},
                      });
}

// The prefix a mode's PWD shows, sent back alone, names the folder the client
// is in: DELE finds no entry there, MKD cannot make it, RETR and STOR find
// no file, and RMD removes it when the mode's rules allow. Only an empty
// argument is a syntax error.
TEST_F(FolderModesTest, PrefixAloneNamesTheCurrentFolder) {
    // gone, kept and too are folders for the RMD steps to remove or to leave in place.
    fs::create_directories(m_group.file("shared/gone"));
    fs::create_directories(m_carol.file("pics/kept"));
    fs::create_directories(m_media.file("music/albums/gone"));
    fs::create_directories(m_media.file("music/albums/too"));
    ChangeSettings([this](CSettingsSnapshot& settings) {
        // Her pictures take no new or removed folders from the group.
        CUserDirItem pics;
        // An item on pics with the default State; the tests expect RMD and MKD in kept to be
        // refused.
        pics.Path = m_carol.file("pics");
        settings.Users.FindUser("carol")->DirItems.push_back(pics);
    });
    // The DELE failure quotes the argument left after the prefix is taken off, so a bare prefix
    // quotes nothing, unlike '/x.txt' later.
    const std::string notFound = "550 Directory or File not found  or currently used ! - ''";
    const std::string mkdFailed = "550 MKD command failed.";
    const std::string fileNotFound = "550 File not found or currently used.";
    const std::string rmdDone = "250 RMD command successful.";
    const std::string denied = "550 Access denied, command failure.";
    auto client = LoggedIn();
    // Inside shared/gone, RMD [GROUP]: removes gone itself, and the next CDUP still lands in
    // shared. Inside albums/gone, RMD [VTUAL:music]: removes gone. Inside albums/too, RMD
    // /VTUAL:music removes too, the folder the session is in.
    RunSteps(*client,
             {
                 {"enter_group", "CDUP", "250- Welcome"},
                 {"greeting", "", "250- Be nice"},
                 {"entered", "", "250 CDUP command successfully-[GroupMode]."},
                 {"dele_empty", "DELE", "501 Syntax error in parameters or arguments."},
                 {"rmd_empty", "RMD", "501 Syntax error in parameters or arguments."},
                 {"dele_group_root", "DELE [GROUP]:", notFound},
                 {"mkd_group_root", "MKD [GROUP]:", mkdFailed},
                 // Nor is the folder a file to send or to write over.
                 {"retr_group_root", "RETR [GROUP]:", "550 It's a directory."},
                 {"stor_group_root", "STOR [GROUP]:", fileNotFound},
                 // A rename takes no prefix off: the name lies in a folder "[GROUP]:".
                 {"rnfr_keeps_prefix", "RNFR [GROUP]:/shared/notes.txt",
                  "550 File or Directory not exist or busy."},
                 {"into_gone", "CWD shared/gone", "250 Directory changed to shared/gone"},
                 {"dele_group_folder", "DELE [GROUP]:", notFound},
                 {"xmkd_with_separator", "XMKD [GROUP]:/", mkdFailed},
                 {"rmd_group_folder", "RMD [GROUP]:", rmdDone},
                 {"up_to_shared", "CDUP", "250 CDUP command successfully."},
                 {"visit_carol", "CWD GROUP:carol", "250 Directory changed to [OTHER:carol]"},
                 {"into_kept", "CWD pics/kept", "250 Directory changed to pics/kept"},
                 {"rmd_member_rules", "RMD [OTHER:carol]:", denied},
                 {"dele_member_folder", "DELE [OTHER:carol]:", notFound},
                 {"retr_member_folder", "RETR [OTHER:carol]:", "550 It's a directory."},
                 {"dele_quotes_without_prefix", "DELE [OTHER:carol]:/x.txt",
                  "550 Directory or File not found  or currently used ! - '/x.txt'"},
                 {"mkd_member_rules", "MKD [OTHER:carol]:", denied},
                 {"up_to_pics", "CDUP", "250 CDUP command successfully."},
                 {"up_to_her_root", "CDUP", "250 CDUP command successfully."},
                 {"back_to_group", "CDUP", "250 CDUP command successfully-[GroupMode]."},
                 {"group_root", "CDUP", "250 CDUP command successfully."},
                 {"leave_group", "CDUP", "250 CDUP command successfully-[NormalMode]"},
                 {"enter_virtual", "CWD VTUAL:music", "250 Directory changed to [VTUAL:music]"},
                 {"into_albums_gone", "CWD albums/gone", "250 Directory changed to albums/gone"},
                 {"dele_virtual_folder", "DELE [VTUAL:music]:", notFound},
                 {"mkd_virtual_folder", "MKD [VTUAL:music]:", mkdFailed},
                 {"stor_virtual_folder", "STOR /VTUAL:music", fileNotFound},
                 {"rmd_shown_prefix", "RMD [VTUAL:music]:", rmdDone},
                 {"up_to_albums", "CDUP", "250 CDUP command successfully."},
                 {"into_too", "CWD too", "250 Directory changed to too"},
                 {"rmd_named_prefix", "RMD /VTUAL:music", rmdDone},
             });
    // The folder the mode resolved last is its working path, the session
    // window's path; PWD puts its own text there.
    const auto sessions = m_engine->Clients().GetClients();
    ASSERT_EQ(sessions.size(), 1u);
    // Before PWD, the working path is the last folder resolved on disk, albums/too, even though
    // RMD has removed it.
    EXPECT_EQ(sessions[0]->ModeView().Path, m_media.file("music/albums/too"));
    EXPECT_EQ(Ask(*client, "PWD"), "257 \"[VTUAL:music]:/albums/too\" is current directory.");
    // After PWD, the same field holds the text PWD printed.
    EXPECT_EQ(sessions[0]->ModeView().Path, "[VTUAL:music]:/albums/too");
    EXPECT_FALSE(fs::exists(m_group.file("shared/gone")));
    EXPECT_TRUE(fs::is_directory(m_carol.file("pics/kept")));
    EXPECT_FALSE(fs::exists(m_media.file("music/albums/gone")));
    EXPECT_FALSE(fs::exists(m_media.file("music/albums/too")));
    EXPECT_TRUE(fs::is_directory(m_media.file("music/albums")));
    // Three create errors: the group root, the XMKD with a separator and the virtual folder. The
    // two commands carol's rules deny raise rights events instead.
    EXPECT_EQ(CountErrors(ECODE_FOLDER_CREATE), 3);
    EXPECT_TRUE(WaitEventCount(SEID_OTHER_FOLDER_RIGHTS, 2));
    EXPECT_TRUE(WaitEventCount(SEID_GROUP_DELETE, 1));
    EXPECT_TRUE(WaitEventCount(SEID_USER_DELETE, 2));
}

TEST_F(FolderModesTest, AbortedGroupDownloadIsRecordedAsTheAccountsOwn) {
    // A MaxSpeed of 1 throttles the send, so the download is still running when ABOR arrives.
    ChangeSettings(
        [](CSettingsSnapshot& settings) { settings.Users.FindUser("bob")->MaxSpeed = 1; });
    WriteFile(m_group.file("big.bin"), PatternBytes(64 * 1024));
    auto client = LoggedIn();
    EnterGroup(*client);
    DataSocket data = Passive(*client);
    EXPECT_EQ(Ask(*client, "RETR big.bin").substr(0, 4), "150 ");
    // Reading one byte proves the transfer had started before ABOR.
    EXPECT_FALSE(data.ReadSome(1).empty());
    EXPECT_EQ(Ask(*client, "ABOR"), "426 Transfer aborted. Data connection closed.");
    // ABOR gets two lines: 426 for the cut transfer, then 226.
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Abort successful.");
    const auto records = m_stats.Transfers.Items();
    ASSERT_EQ(records.size(), 1u);
    // Although it ran in the group folder, the aborted download is recorded as type 4, the
    // account's own, and as unsuccessful.
    EXPECT_EQ(records[0].RecordType(), 4);
    EXPECT_FALSE(records[0].Success);
}

// Ending the session two levels deep closes the stays from the innermost outward.
TEST_F(FolderModesTest, SessionEndingInsideTheModesRecordsBothStays) {
    auto client = LoggedIn();
    EnterGroup(*client);
    EXPECT_EQ(Ask(*client, "CWD GROUP:carol"), "250 Directory changed to [OTHER:carol]");
    EXPECT_EQ(Ask(*client, "QUIT"), "221 Connection Closed. Bye.");
    // Three stays are expected from a single QUIT: carol's home, the group and the account.
    WaitStays(3);
    std::vector<SessionTimeKind> kinds;
    for (const auto& record : m_stats.Records.Items())
        kinds.push_back(record.Kind);
    EXPECT_EQ(kinds, (std::vector<SessionTimeKind>{SessionTimeKind::Other, SessionTimeKind::Group,
                                                   SessionTimeKind::Account}));
}

TEST_F(FolderModesTest, AnotherVirtualFolderIsReachedFromInsideOne) {
    fs::create_directories(m_media.file("films/old"));
    ChangeSettings([this](CSettingsSnapshot& settings) {
        // A second virtual folder, reached as VTUAL:films.
        settings.Users.FindUser("bob")->VirtualDir.push_back(m_media.file("films"));
    });
    auto client = LoggedIn();
    RunSteps(*client,
             {
                 {"enter_music", "CWD VTUAL:music", "250 Directory changed to [VTUAL:music]"},
                 {"into_albums", "CWD albums", "250 Directory changed to albums"},
                 // The folder the session is in, named as it is stored: the line
                 // runs there and names nothing.
                 {"same_folder", "CWD VTUAL:music\\", "550 CWD command failure."},
                 {"still_in_albums", "PWD", "257 \"[VTUAL:music]:/albums\" is current directory."},
                 {"switch", "CWD VTUAL:Films", "250 Directory changed to [VTUAL:Films]"},
                 {"into_old", "CWD old", "250 Directory changed to old"},
                 {"pwd_films", "PWD", "257 \"[VTUAL:Films]:/old\" is current directory."},
                 // Named otherwise than the session named it, it is entered
                 // again at its root.
                 {"other_case", "CWD VTUAL:films/", "250 Directory changed to [VTUAL:films]"},
                 {"at_its_root", "PWD", "257 \"[VTUAL:films]:/\" is current directory."},
                 {"into_old_again", "CWD old", "250 Directory changed to old"},
                 // A refused line leaves the session where it was.
                 {"refused_mkd", "MKD VTUAL:music\\", "550 MKD command failed."},
                 {"stays_in_old", "PWD", "257 \"[VTUAL:films]:/old\" is current directory."},
             });
}

// A visited member's home is measured on entry; it takes uploads up to and
// at the member's quota, and what is left of that quota limits no upload.
TEST_F(FolderModesTest, VisitedMembersAccountQuotaIsMeasuredOnEntryAndEnforced) {
    struct Row {
        const char* name;
        int maxQuota;
        std::size_t homeBytes;
        const char* final; // empty: refused before the transfer
    };
    // carol's MaxQuota against her home's size. A 1 MB home under quota 1, or under quota 2, still
    // takes a 1 MB plus one byte upload. Only a 2 MB home, already past quota 1, refuses the STOR
    // outright.
    const Row rows[] = {
        {"home at its quota", 1, kMB, "226 Data transfer successfully."},
        {"more than the quota left", 2, kMB, "226 Data transfer successfully."},
        {"home above its quota", 1, 2 * kMB, ""},
    };
    int ended = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChangeSettings([&](CSettingsSnapshot& settings) {
            settings.Users.FindUser("carol")->MaxQuota = row.maxQuota;
        });
        // pics/big.bin sets the home's size before the visit, since the home is measured on entry.
        WriteFile(m_carol.file("pics/big.bin"), std::string(row.homeBytes, 'x'));
        // Removing the previous row's more.bin keeps each row's measure down to big.bin alone.
        fs::remove(m_carol.file("more.bin"));
        const int refusals = CountEvents(SEID_OTHER_ACCOUNT_QUOTA);
        auto client = LoggedIn();
        EnterGroup(*client);
        EXPECT_EQ(Ask(*client, "CWD GROUP:carol"), "250 Directory changed to [OTHER:carol]");
        // What the session window shows of the visit.
        const auto sessions = m_engine->Clients().GetClients();
        ASSERT_EQ(sessions.size(), 1u);
        const CFolderModeView view = sessions[0]->ModeView();
        EXPECT_EQ(view.Root, m_carol.path());
        EXPECT_EQ(view.Owner, "carol");
        // "\\" is the visited home's root in the backslash form the session window shows.
        EXPECT_EQ(view.CurDir, "\\");
        Ask(*client, "TYPE I");
        if (*row.final) {
            EXPECT_EQ(Upload(*client, "STOR more.bin", std::string(kMB + 1, 'm')).Final, row.final);
            EXPECT_EQ(fs::file_size(m_carol.file("more.bin")), kMB + 1);
        } else {
            EXPECT_EQ(Ask(*client, "STOR more.bin"),
                      "552 Requested file action aborted, exceeded storage allocation.");
            EXPECT_TRUE(WaitEventCount(SEID_OTHER_ACCOUNT_QUOTA, refusals + 1));
            EXPECT_FALSE(fs::exists(m_carol.file("more.bin")));
        }
        EXPECT_EQ(Ask(*client, "QUIT"), "221 Connection Closed. Bye.");
        ASSERT_TRUE(client->WaitClosed());
        // Removals are counted cumulatively, so row n waits for n of them and crew's single place
        // is free for the next row.
        ASSERT_TRUE(WaitRemoved(++ended));
    }
}

// The virtual folders count in no account quota: what a move brings from
// one into the home counts in the home's quota from then on, and a move that
// would pass it is refused.
TEST_F(FolderModesTest, MovesFromAVirtualFolderIntoTheHomeMeetTheAccountQuota) {
    // The home starts with half a MB against bob's quota of 2 MB.
    WriteFile(Home("own/half.bin"), std::string(kMB / 2, 'h'));
    WriteFile(m_media.file("music/big.bin"), std::string(3 * kMB, 'b'));
    WriteFile(m_media.file("music/albums/whole.bin"), std::string(3 * kMB, 'w'));
    // 1 MB fits beside the half MB already in the home, so this move is the one that succeeds.
    WriteFile(m_media.file("music/one.bin"), std::string(kMB, 'o'));
    // Many small files, together past the quota, none near it alone.
    for (int i = 0; i < 300; ++i)
        WriteFile(m_media.file("music/many/f" + std::to_string(i)), std::string(8 * 1024, 's'));
    ChangeSettings(
        [](CSettingsSnapshot& settings) { settings.Users.FindUser("bob")->MaxQuota = 2; });
    const std::string exceeded = "552 Requested file action aborted, exceeded storage allocation.";
    auto client = LoggedIn();
    struct Row {
        const char* name;
        std::string from;
        std::string reply;
    };
    const Row rows[] = {
        {"a file past the quota", "big.bin", exceeded},
        {"a folder holding more than the quota", "albums", exceeded},
        {"a folder of many small files past the quota", "many", exceeded},
        {"a file within the quota", "one.bin", "250 Rename successfully."},
    };
    // Each row re-enters the virtual folder, names the source with RNFR, goes back to the home
    // root and moves it there with RNTO.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int refusals = CountEvents(SEID_USER_ACCOUNT_QUOTA);
        EXPECT_EQ(Ask(*client, "CWD VTUAL:music"), "250 Directory changed to [VTUAL:music]");
        EXPECT_EQ(Ask(*client, "RNFR " + row.from),
                  "350 File or directory exists, ready for destination name.");
        EXPECT_EQ(Ask(*client, "CWD /"), "250 Directory changed to /");
        EXPECT_EQ(Ask(*client, "RNTO /" + row.from), row.reply);
        const bool refused = row.reply == exceeded;
        if (refused) {
            EXPECT_TRUE(WaitEventCount(SEID_USER_ACCOUNT_QUOTA, refusals + 1));
        }
        // A refused move leaves the source where it was; a completed one leaves it only in the
        // home.
        EXPECT_EQ(fs::exists(m_media.file("music/" + row.from)), refused);
        EXPECT_EQ(fs::exists(Home(row.from)), !refused);
    }
    // The home holds 1.5 MB now: half a MB is left, not the 1.5 MB it had.
    Ask(*client, "TYPE I");
    // 1.5 MB plus 0.25 MB is 1.75 MB and fits in 2 MB; another 0.5 MB would make 2.25 MB and is
    // refused.
    EXPECT_EQ(Upload(*client, "STOR less.bin", std::string(kMB / 4, 'l')).Final,
              "226 Data transfer successfully.");
    EXPECT_EQ(Upload(*client, "STOR more.bin", std::string(kMB / 2, 'm')).Final, exceeded);
}

// Two of the account's sessions moving files from a virtual folder into the
// home at once: the home's shared measure holds the first file while it
// moves, so the second, which would pass the quota with it, is refused.
TEST_F(FolderModesTest, MovesIntoTheHomeAtOnceShareTheAccountQuota) {
    // Two 1.5 MB files: either one fits the 2 MB quota alone, both together do not.
    for (const char* name : {"a.bin", "b.bin"})
        WriteFile(m_media.file(std::string("music/") + name), std::string(3 * kMB / 2, 'm'));
    ChangeSettings(
        [](CSettingsSnapshot& settings) { settings.Users.FindUser("bob")->MaxQuota = 2; });
    std::vector<std::unique_ptr<RawClient>> clients;
    for (const std::string name : {"a.bin", "b.bin"}) {
        clients.push_back(LoggedIn());
        EXPECT_EQ(Ask(*clients.back(), "CWD VTUAL:music"),
                  "250 Directory changed to [VTUAL:music]");
        EXPECT_EQ(Ask(*clients.back(), "RNFR " + name),
                  "350 File or directory exists, ready for destination name.");
        EXPECT_EQ(Ask(*clients.back(), "CWD /"), "250 Directory changed to /");
    }
    // Both RNTO lines are sent together, and exactly one move is expected to succeed.
    EXPECT_EQ(RepliesToLinesAtOnce(clients, {"RNTO /a.bin", "RNTO /b.bin"}), kOneMovedOneOverQuota);
    // Exactly one of the two files reaches the home, whichever move came first.
    EXPECT_NE(fs::exists(Home("a.bin")), fs::exists(Home("b.bin")));
}

TEST_F(FolderModesTest, FolderNamingLinesBeforeLoginAreRefused) {
    // Connects and reads the greeting but never logs in.
    auto client = Connect();
    // USER without PASS does not log in, so the RMD after it is still answered 530.
    const std::vector<Step> steps = {
        {"cwd_virtual", "CWD VTUAL:music", "530 Not logged in."},
        {"mkd_virtual", "MKD /VTUAL:music/new", "530 Not logged in."},
        {"user_named", "USER bob", "331 Need password."},
        {"rmd_virtual", "RMD VTUAL:music", "530 Not logged in."},
    };
    RunSteps(*client, steps);
    EXPECT_FALSE(fs::exists(m_media.file("music/new")));
}

// MKD and RMD naming another virtual folder move the session there first,
// as CWD does, but a refused line leaves it where it was; the marked name
// itself is never made or removed.
TEST_F(FolderModesTest, RefusedFolderLinesNamingAnotherVirtualFolderLeaveTheSessionInPlace) {
    fs::create_directories(m_media.file("films/old"));
    ChangeSettings([this](CSettingsSnapshot& settings) {
        settings.Users.FindUser("bob")->VirtualDir.push_back(m_media.file("films"));
    });
    auto client = LoggedIn();
    // own_prefix: RMD naming albums through the session's own virtual-folder prefix does remove
    // it.
    const std::vector<Step> steps = {
        {"enter_music", "CWD VTUAL:music", "250 Directory changed to [VTUAL:music]"},
        {"into_albums", "CWD albums", "250 Directory changed to albums"},
        {"make_marked", "MKD VTUAL:films", "550 MKD command failed."},
        {"still_in_albums", "PWD", "257 \"[VTUAL:music]:/albums\" is current directory."},
        {"remove_marked", "RMD VTUAL:films/", "550 RMD command failed."},
        {"still_there", "PWD", "257 \"[VTUAL:music]:/albums\" is current directory."},
        {"size_still_music", "SIZE /song.txt", "213 5"},
        {"own_prefix", "RMD /VTUAL:music/albums", "250 RMD command successful."},
    };
    RunSteps(*client, steps);
    EXPECT_TRUE(fs::is_directory(m_media.file("films/old")));
    EXPECT_TRUE(fs::is_directory(m_media.file("music")));
    EXPECT_FALSE(fs::exists(m_media.file("music/albums")));
    EXPECT_FALSE(fs::exists(m_media.file("films/VTUAL:films")));
}

TEST_F(FolderModesTest, GroupWithoutAFolderIsNotEntered) {
    // Clearing others' HomePath leaves dave's group without a folder. CDUP is refused, and no
    // group login is recorded.
    ChangeSettings(
        [](CSettingsSnapshot& settings) { settings.Groups.FindGroup("others")->HomePath.clear(); });
    auto client = LoggedIn("dave");
    EXPECT_EQ(Ask(*client, "CDUP"), "550 CDUP command failure.");
    EXPECT_EQ(Ask(*client, "PWD"), "257 \"/\" is current directory.");
    EXPECT_EQ(CountEvents(SEID_GROUP_LOGIN), 0);
}

TEST_F(FolderModesTest, MissingGroupMessageFileIsReportedAndTheGroupStillEntered) {
    // crew's greeting now comes from a file that does not exist.
    const std::string missing = m_group.file("no-such-message.txt");
    ChangeSettings([&](CSettingsSnapshot& settings) {
        CGroup* crew = settings.Groups.FindGroup("crew");
        crew->LoginMsgText.clear();
        crew->LoginMsgFile = missing;
    });
    auto client = LoggedIn();
    // Entry still succeeds, and the reply comes without greeting lines.
    EXPECT_EQ(Ask(*client, "CDUP"), "250 CDUP command successfully-[GroupMode].");
    EXPECT_EQ(CountErrors(ECODE_CFILE_OPEN), 1);
    bool named = false;
    for (const auto& line : m_log.Lines.Items())
        named = named || (line.Text == missing && (line.Flags & LIF_RAWTEXT) != 0 &&
                          (line.Flags & LIF_ERROR) != 0);
    EXPECT_TRUE(named);
}

TEST_F(FolderModesTest, ListingAboveAModeRootIsRefusedAndTheModeKept) {
    auto client = LoggedIn();
    EnterGroup(*client);
    DataSocket data = Passive(*client);
    // LIST .. at the group root climbs above it and is a 501.
    EXPECT_EQ(Ask(*client, "LIST .."), "501 Syntax error in parameters or arguments.");
    // The data connection opened before the refusal is closed with nothing sent.
    EXPECT_EQ(data.ReadToClose(), std::optional<std::string>(""));
    EXPECT_EQ(Ask(*client, "PWD"), "257 \"[GROUP]:/\" is current directory.");
}

// In each mode a folder named without a trailing separator lists its
// contents as it does with one; a file gives its one line, a wildcard the
// folder's own line, a missing name the two placeholder lines, and leaving
// the mode's root is refused. (The group root's member lines are left aside.)
TEST_F(FolderModesTest, NamedFoldersListTheirContentsInEveryMode) {
    WriteFile(m_media.file("music/albums/track.txt"), "track");
    auto client = LoggedIn();
    // The lines of a listing other than member lines, and their sorted names.
    auto entryLines = [&](const std::string& command) {
        // Member lines are dropped, so the same expectations hold in the group and in the other
        // modes.
        const auto listing = RunPassive(*client, command);
        EXPECT_EQ(listing.Final, "226 Data transfer successfully.") << command;
        std::vector<std::string> lines;
        for (const auto& line : SplitLines(listing.Data))
            if (line.find(" GROUP:") == std::string::npos)
                lines.push_back(line);
        return lines;
    };
    // LIST lines give their last space-separated word; NLST lines are names already.
    auto names = [&](const std::string& command) {
        std::vector<std::string> found;
        for (const auto& line : entryLines(command))
            if (!line.empty())
                found.push_back(command[0] == 'L' ? line.substr(line.rfind(' ') + 1) : line);
        // Sorted, so this test checks which names appear and not their order.
        std::sort(found.begin(), found.end());
        return found;
    };
    using Names = std::vector<std::string>;
    struct Mode {
        const char* name;
        std::vector<Step> enter;
        std::vector<Step> leave;
        std::string folder;
        std::string file;
        Names contents;
        Names files;
        std::string owner;
    };
    const Step intoGroup = {"into_group", "CDUP", "250- Welcome"};
    const Step greeting = {"greeting", "", "250- Be nice"};
    const Step entered = {"entered", "", "250 CDUP command successfully-[GroupMode]."};
    const Step leaveGroup = {"leave_group", "CDUP", "250 CDUP command successfully-[NormalMode]"};
    // owner is the text of the owner and group columns in each mode: None and crew in the group
    // folder, carol and crew in her home, bob and crew in the virtual folder.
    const Mode modes[] = {
        {"group",
         {intoGroup, greeting, entered},
         {leaveGroup},
         "shared",
         "shared/notes.txt",
         {".", "..", "notes.txt", "sub"},
         {".", "..", "notes.txt"},
         " None     crew     "},
        {"member",
         {intoGroup,
          greeting,
          entered,
          {"visit", "CWD GROUP:carol", "250 Directory changed to [OTHER:carol]"}},
         {{"back", "CDUP", "250 CDUP command successfully-[GroupMode]."}, leaveGroup},
         "pics",
         "pics/cat.txt",
         {".", "..", "cat.txt"},
         {".", "..", "cat.txt"},
         " carol    crew     "},
        {"virtual",
         {{"enter", "CWD VTUAL:music", "250 Directory changed to [VTUAL:music]"}},
         {leaveGroup},
         "albums",
         "/albums/track.txt",
         {".", "..", "track.txt"},
         {".", "..", "track.txt"},
         " bob      crew     "},
    };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        RunSteps(*client, mode.enter);
        EXPECT_EQ(names("LIST " + mode.folder), mode.contents);
        // A trailing slash lists the same contents.
        EXPECT_EQ(names("LIST " + mode.folder + "/"), mode.contents);
        // So does -l with a leading slash, which resolves from the mode's root.
        EXPECT_EQ(names("LIST -l /" + mode.folder), mode.contents);
        // "." and ".." are named at the mode's root.
        EXPECT_EQ(names("NLST " + mode.folder), mode.files);
        EXPECT_EQ(names("NLST " + mode.folder + "/"), mode.files);
        for (const auto& line : entryLines("LIST " + mode.folder))
            if (!line.empty()) {
                EXPECT_NE(line.find(mode.owner), std::string::npos) << line;
            }

        const auto fileLines = entryLines("LIST " + mode.file);
        ASSERT_EQ(fileLines.size(), 1u);
        EXPECT_EQ(fileLines[0][0], '-');
        EXPECT_EQ(names("LIST " + mode.file), Names{mode.file.substr(mode.file.rfind('/') + 1)});
        // folder* matches the folder's own entry, not what it contains.
        EXPECT_EQ(names("LIST " + mode.folder + "*"), Names{mode.folder});
        // A missing name inside the folder gives only the two placeholder lines.
        EXPECT_EQ(names("LIST " + mode.folder + "/nosuch"), (Names{".", ".."}));
        // NLST of a missing name yields no lines at all.
        EXPECT_EQ(names("NLST nosuch"), Names{});
        // folder/../.. climbs above the mode's root and is refused with 501 as its only reply.
        EXPECT_EQ(RunPassive(*client, "LIST " + mode.folder + "/../..").Opening,
                  "501 Syntax error in parameters or arguments.");
        RunSteps(*client, mode.leave);
    }
}

// The download belongs to the session: a CDUP served between two windows
// of the send loop changes the mode, and the mode in force at the end
// completes the download.
TEST_F(FolderModesTest, TransferEndsInTheModeInForceAfterACdup) {
    struct Row {
        const char* name;
        bool startInGroup;
        int recordType;
        const char* owner;
        bool groupLog;
    };
    const Row rows[] = {
        {"group folder to normal mode", true, 4, "", false},
        {"normal mode to group folder", false, 6, "crew", true},
    };
    // A MaxSpeed of 4 with 12 KB keeps the send running long enough for a control command to be
    // served in between.
    ChangeSettings(
        [](CSettingsSnapshot& settings) { settings.Users.FindUser("bob")->MaxSpeed = 4; });
    const std::string bytes = PatternBytes(12 * 1024);
    // The same bytes in both places, so the data alone cannot show which file was sent.
    WriteFile(m_group.file("big.bin"), bytes);
    WriteFile(Home("big.bin"), bytes);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared per row, so records[0] and the log count belong to this row only.
        m_stats.Transfers.Clear();
        m_log.Lines.Clear();
        auto client = LoggedIn();
        if (row.startInGroup)
            EnterGroup(*client);
        DataSocket data = Passive(*client);
        EXPECT_EQ(Ask(*client, "RETR big.bin").substr(0, 4), "150 ");
        // One byte read proves the send began in the starting mode.
        EXPECT_FALSE(data.ReadSome(1).empty());
        // The control connection is served between the windows of the send loop.
        if (row.startInGroup)
            EXPECT_EQ(Ask(*client, "CDUP"), "250 CDUP command successfully-[NormalMode]");
        else
            EnterGroup(*client);
        // The rest of the file, then the final reply on the control connection.
        data.ReadAll();
        EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Data transfer successfully.");
        ASSERT_TRUE(m_stats.Transfers.WaitFor(
            [](const std::vector<FileTransferRecord>& items) { return !items.empty(); }, kWait));
        const auto records = m_stats.Transfers.Items();
        // Going from group to normal mode gives type 4 with no owner; going from normal mode into
        // the group gives 6 for crew. The mode at the end decides, although the file came from the
        // starting mode.
        EXPECT_EQ(records[0].RecordType(), row.recordType);
        EXPECT_EQ(records[0].OwnerName, row.owner);
        EXPECT_TRUE(records[0].Success);
        int lines = 0;
        for (const auto& line : m_log.Lines.Items())
            if (line.Category == LOG_DOWNLOAD && line.Text.rfind("File= ", 0) == 0) {
                ++lines;
                // Only the download into the group ends up tagged for the group's log.
                EXPECT_EQ((line.Flags & LIF_GROUP) != 0, row.groupLog) << line.Text;
            }
        EXPECT_EQ(lines, 1);
        EXPECT_EQ(Ask(*client, "QUIT"), "221 Connection Closed. Bye.");
        ASSERT_TRUE(client->WaitClosed());
    }
}

// The session window hears of every change of folder, in every mode, and of
// the end of every listing as well as its start; a refused change and PWD
// tell it nothing.
TEST_F(FolderModesTest, FolderChangesAndListingEndsTellTheSessionWindow) {
    auto client = LoggedIn();
    // The notices of a line are all posted once the next line is answered.
    auto updatesOf = [&](const std::function<void()>& run) {
        // Stepping before and after the run makes every notice of the commands in between posted
        // before counting.
        ExpectInStep(*client);
        const int before = CountNotices(NOTIFY_SESSION_UPDATED);
        run();
        ExpectInStep(*client);
        return CountNotices(NOTIFY_SESSION_UPDATED) - before;
    };
    struct Row {
        const char* name;
        std::string command;
        std::string reply;
        int updates;
    };
    // Every change of folder in any mode posts one update; PWD and the two refused CWDs post none.
    const Row rows[] = {
        {"normal_cwd", "CWD own", "250 Directory changed to own", 1},
        {"normal_pwd", "PWD", "257 \"/own\" is current directory.", 0},
        {"normal_cdup", "CDUP", "250 CDUP command successfully.", 1},
        {"normal_refused", "CWD nosuch", "550 CWD command failure.", 0},
        {"group_enter", "CDUP", "250- Welcome", 1},
        {"group_cwd", "CWD shared", "250 Directory changed to shared", 1},
        {"group_cdup", "CDUP", "250 CDUP command successfully.", 1},
        {"other_enter", "CWD GROUP:carol", "250 Directory changed to [OTHER:carol]", 1},
        {"other_cwd", "CWD pics", "250 Directory changed to pics", 1},
        {"other_cdup", "XCUP", "250 CDUP command successfully.", 1},
        {"other_refused", "CWD nosuch", "550 CWD command failure.", 0},
        {"other_leave", "CDUP", "250 CDUP command successfully-[GroupMode].", 1},
        {"group_leave", "CDUP", "250 CDUP command successfully-[NormalMode]", 1},
        {"virtual_enter", "CWD VTUAL:music", "250 Directory changed to [VTUAL:music]", 1},
        {"virtual_cwd", "XCWD albums", "250 Directory changed to albums", 1},
        {"virtual_cdup", "CDUP", "250 CDUP command successfully.", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(updatesOf([&] {
                      EXPECT_EQ(Ask(*client, row.command), row.reply);
                      // The group's greeting ends with the entry's own reply.
                      if (row.reply == "250- Welcome") {
                          client->ReadLine();
                          client->ReadLine();
                      }
                  }),
                  row.updates);
    }
    // A listing: once at its start, once at its end.
    EXPECT_EQ(updatesOf([&] {
                  EXPECT_EQ(RunPassive(*client, "NLST").Final, "226 Data transfer successfully.");
              }),
              2);
}

// Every refused way into, out of or between the folder modes leaves the
// session where it was: the same PWD, and SIZE resolves under the same root.
// A virtual folder is entered on its home's rule, whatever its own says.
class ModeSwitchTest : public FolderModesTest {
protected:
    // Adds a home file and a second virtual folder, films, whose own item is set in the same
    // change.
    void SetUp() override {
        FolderModesTest::SetUp();
        WriteFile(Home("a.txt"), "abc");
        WriteFile(m_media.file("films/secret.txt"), "beta secret");
        fs::create_directories(m_media.file("films/old"));
        ChangeSettings([this](CSettingsSnapshot& settings) {
            CUser* bob = settings.Users.FindUser("bob");
            bob->VirtualDir.push_back(m_media.file("films"));
            // Everything but entering (and following links) on the folder itself.
            CUserDirItem films;
            // films carries its own rule, yet the tests below still enter it from the home and
            // from music.
            films.Path = m_media.file("films");
            films.State = 0x2EB;
            bob->DirItems.push_back(films);
        });
    }
    // Bob's home no longer lets him change into it (or use `right` there).
    void CloseHome(DWORD right = DIR_CHDIR) {
        // Appended after bob's existing items; the test loop shrinks DirItems back to one entry to
        // undo it.
        ChangeSettings([this, right](CSettingsSnapshot& settings) {
            CUserDirItem home;
            home.Path = Home();
            home.SetRight(0, right);
            settings.Users.FindUser("bob")->DirItems.push_back(home);
        });
    }
};

TEST_F(ModeSwitchTest, RefusalsLeaveTheModeAsItWas) {
    struct Case {
        const char* name;
        std::vector<Step> into;
        std::function<void()> arrange; // after `into`
        Step refused;
        std::string pwd;
        Step size;
    };
    const std::vector<Step> intoMusic = {
        {"enter_music", "CWD VTUAL:music", "250 Directory changed to [VTUAL:music]"},
        {"into_albums", "CWD albums", "250 Directory changed to albums"}};
    std::vector<Step> intoGroup = IntoGroup();
    intoGroup.push_back({"into_shared", "CWD shared", "250 Directory changed to shared"});
    std::vector<Step> intoCarol = IntoCarol(intoGroup);
    intoCarol.push_back({"into_pics", "CWD pics", "250 Directory changed to pics"});
    const std::string denied = "550 Access denied, command failure.";
    const std::string cwdFailed = "550 CWD command failure.";
    const std::string inAlbums = "257 \"[VTUAL:music]:/albums\" is current directory.";
    const Step songSize{"size", "SIZE /song.txt", "213 5"};
    const std::string atHome = "257 \"/\" is current directory.";
    const Step homeSize{"size", "SIZE a.txt", "213 3"};
    const std::string inShared = "257 \"[GROUP]:/shared\" is current directory.";
    const Step notesSize{"size", "SIZE notes.txt", "213 11"};
    const std::string inPics = "257 \"[OTHER:carol]:/pics\" is current directory.";
    const Step catSize{"size", "SIZE cat.txt", "213 4"};
    std::unique_ptr<RawClient> amy;
    const auto closeHome = [this] { CloseHome(); };
    // Each case gets steps into a mode, optional arranging, one refused line, then PWD and SIZE.
    // These show the session kept both its folder and the root it resolves names under.
    const std::vector<Case> cases = {
        {"virtual_unknown_name",
         intoMusic,
         {},
         {"cwd", "CWD VTUAL:nosuch", cwdFailed},
         inAlbums,
         songSize},
        {"virtual_mkd_other",
         intoMusic,
         {},
         {"mkd", "MKD VTUAL:films", "550 MKD command failed."},
         inAlbums,
         songSize},
        {"virtual_rmd_other",
         intoMusic,
         {},
         {"rmd", "RMD VTUAL:films/", "550 RMD command failed."},
         inAlbums,
         songSize},
        // Once at the other folder's root, the line runs as the normal
        // mode's: the marked name is a name of the home, judged by its rules.
        {"virtual_mkd_other_home_rule",
         intoMusic,
         [this] { CloseHome(DIR_MKDIR); },
         {"mkd", "MKD VTUAL:films", denied},
         inAlbums,
         songSize},
        {"virtual_other_home_closed",
         intoMusic,
         closeHome,
         {"cwd", "CWD VTUAL:films", denied},
         inAlbums,
         songSize},
        {"virtual_xcwd_home_closed",
         intoMusic,
         closeHome,
         {"xcwd", "XCWD VTUAL:films", denied},
         inAlbums,
         songSize},
        {"virtual_leave_home_closed",
         intoMusic,
         closeHome,
         {"leave", "CWD /", denied},
         inAlbums,
         songSize},
        {"virtual_from_home_closed",
         {},
         closeHome,
         {"enter", "CWD VTUAL:films", denied},
         atHome,
         homeSize},
        {"group_limit",
         {},
         [this, &amy] {
             // amy takes crew's only place, so bob's CDUP meets the limit.
             amy = LoggedIn("amy");
             EnterGroup(*amy);
         },
         {"enter", "CDUP",
          "550 Sorry, access denied for too many connections to the group folder - Please "
          "try again later."},
         atHome,
         homeSize},
        {"group_member_elsewhere",
         intoGroup,
         {},
         {"visit", "CWD GROUP:dave", denied},
         inShared,
         notesSize},
        {"group_member_home_closed",
         intoGroup,
         {},
         {"visit", "CWD GROUP:erin", denied},
         inShared,
         notesSize},
        {"other_home_virtual_name",
         intoCarol,
         {},
         {"cwd", "CWD VTUAL:music", cwdFailed},
         inPics,
         catSize},
        {"other_home_member_name",
         intoCarol,
         {},
         {"cwd", "CWD GROUP:amy", cwdFailed},
         inPics,
         catSize},
    };
    // Sessions ended so far, counted across cases for WaitRemoved.
    int ended = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto bob = LoggedIn();
        RunSteps(*bob, test.into);
        if (test.arrange)
            test.arrange();
        RunSteps(*bob, {test.refused, {"pwd", "PWD", test.pwd}, test.size});
        EXPECT_EQ(Ask(*bob, "QUIT"), "221 Connection Closed. Bye.");
        EXPECT_TRUE(bob->WaitClosed());
        // amy, when a case logged her in, is a second session to wait for.
        ended += amy ? 2 : 1;
        // Destroying amy's client closes her connection, and her session ends with it.
        amy.reset();
        // Both are gone before the next case counts the group's sessions.
        ASSERT_TRUE(WaitRemoved(ended));
        // The next case starts from bob's own rules.
        ChangeSettings([](CSettingsSnapshot& settings) {
            auto& items = settings.Users.FindUser("bob")->DirItems;
            // Keeps only the films item from SetUp and drops any rule CloseHome added.
            items.resize(1);
        });
    }
}

// The way into a virtual folder is the home's: a folder whose own rule
// withholds entering is entered from the home and from another virtual
// folder, and a name that differs from the one the session used only in
// case moves it to that folder's root.
TEST_F(ModeSwitchTest, VirtualFolderIsEnteredOnTheHomesRuleAndByAnyOtherSpelling) {
    auto bob = LoggedIn();
    // same_spelling is refused because it names the folder the session is already in.
    // other_spelling differs only in case and moves to the root.
    RunSteps(*bob,
             {
                 {"from_home", "CWD VTUAL:films", "250 Directory changed to [VTUAL:films]"},
                 {"pwd_films", "PWD", "257 \"[VTUAL:films]:/\" is current directory."},
                 {"size_films", "SIZE secret.txt", "213 11"},
                 {"to_music", "CWD VTUAL:music", "250 Directory changed to [VTUAL:music]"},
                 {"into_albums", "CWD albums", "250 Directory changed to albums"},
                 {"same_spelling", "CWD VTUAL:music", "550 CWD command failure."},
                 // A bare mark names no folder: the path steps look for it.
                 {"bare_mark", "CWD VTUAL:", "550 CWD command failure."},
                 {"bare_mark_slash", "CWD /VTUAL:", "550 CWD command failure."},
                 {"still_in_albums", "PWD", "257 \"[VTUAL:music]:/albums\" is current directory."},
                 {"other_spelling", "CWD VTUAL:MUSIC", "250 Directory changed to [VTUAL:MUSIC]"},
                 {"at_root", "PWD", "257 \"[VTUAL:MUSIC]:/\" is current directory."},
                 {"back_to_films", "CWD VTUAL:films", "250 Directory changed to [VTUAL:films]"},
             });
    // The silent move to the folder's root asked its own rule, which refused.
    EXPECT_TRUE(WaitEventCount(SEID_USER_FOLDER_RIGHTS, 1));
    // A real client from inside one folder into the other, and a download there.
    const std::string script = R"(
import ftplib, io, sys
ftp = ftplib.FTP()
ftp.connect("127.0.0.1", int(sys.argv[1]), timeout=30)
ftp.login("bob", "secret")
print(ftp.cwd("VTUAL:music"))
print(ftp.cwd("VTUAL:films"))
print(ftp.pwd())
print(ftp.size("secret.txt"))
got = io.BytesIO()
ftp.retrbinary("RETR secret.txt", got.write)
print(got.getvalue().decode())
print(ftp.quit())
)";
    // Skipped where python3 is absent, since the scripted client needs it.
    if (!fs::exists("/usr/bin/python3"))
        GTEST_SKIP() << "python3 is missing (scripts/deps.sh installs it)";
    TempDir scripts;
    WriteFile(scripts.file("switch.py"), script);
    // Passes the engine's port to the script. The output is the replies ftplib returns, one per
    // print.
    const auto [code, output] =
        RunTool({"/usr/bin/python3", scripts.file("switch.py"), std::to_string(m_port)});
    EXPECT_EQ(code, 0) << output;
    EXPECT_EQ(output, "250 Directory changed to [VTUAL:music]\n"
                      "250 Directory changed to [VTUAL:films]\n"
                      "[VTUAL:films]:/\n"
                      "11\n"
                      "beta secret\n"
                      "221 Connection Closed. Bye.\n");
}

TEST_F(FolderModesTest, LftpMovesThroughTheModes) {
    // lftp sends a path that begins with "/" without it (relative to the
    // login folder), so inside the virtual folder its files are named as
    // they are there.
    TempDir local;
    // Each get saves the named file under its base name in the local temp folder.
    const std::string into = "get -O " + local.path() + " ";
    const auto [code, output] =
        LftpAsBob(m_port, "set ftp:ssl-allow no; quote CDUP; quote PWD; " + into +
                              "[GROUP]:/shared/notes.txt; quote CWD GROUP:carol; " + into +
                              "[OTHER:carol]:/pics/cat.txt; quote CDUP; quote CDUP; "
                              "quote CWD VTUAL:music; " +
                              into + "song.txt; quote CWD /");
    EXPECT_EQ(code, 0) << output;
    // lftp's quoted PWD shows the group prefix in its output.
    EXPECT_NE(output.find("[GROUP]:/"), std::string::npos) << output;
    EXPECT_EQ(ReadFileBytes(local.file("notes.txt")), "group notes");
    EXPECT_EQ(ReadFileBytes(local.file("cat.txt")), "meow");
    EXPECT_EQ(ReadFileBytes(local.file("song.txt")), "la la");
}

TEST_F(FolderModesTest, TransferMonitorShowsTheWorkingPathOfTheModeInForce) {
    WriteFile(Home("own/a.txt"), "a");
    auto client = LoggedIn();
    // The monitor's row for the one session, once it shows `expected`: a mode
    // keeps the path it resolved after its reply has gone out.
    auto monitored = [this](const std::string& expected) {
        // Polls row 0 every 5 ms until it shows `expected` or kWait passes, then returns the last
        // path seen so the comparison reports it.
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        CTransferInfo info;
        // The loop also ends if GetTransferInfo reports no row.
        while (m_engine->Clients().GetTransferInfo(0, &info) && info.Path != expected &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return info.Path;
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
        std::string path;
    };
    // SIZE is the probe because it resolves a path without a transfer; each row checks the
    // resolved path on disk.
    const std::vector<Row> rows = {
        {"normal", {{"size", "SIZE own/a.txt", "213 1"}}, Home("own/a.txt")},
        {"virtual",
         {{"enter", "CWD VTUAL:music", "250 Directory changed to [VTUAL:music]"},
          {"size", "SIZE song.txt", "213 5"}},
         m_media.file("music/song.txt")},
        {"virtual_left",
         {{"leave", "CWD /", "250 Directory changed to /"}, {"size", "SIZE own", "213 0"}},
         Home("own")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RunSteps(*client, row.steps);
        EXPECT_EQ(monitored(row.path), row.path);
    }
    // In the group folder the monitor shows the path under the group's folder, not the home.
    EnterGroup(*client);
    EXPECT_EQ(Ask(*client, "SIZE shared/notes.txt"), "213 11");
    EXPECT_EQ(monitored(m_group.file("shared/notes.txt")), m_group.file("shared/notes.txt"));
}

} // namespace
} // namespace bv::test
