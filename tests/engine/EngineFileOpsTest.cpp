// RNFR, RNTO, DELE, RMD and MKD end to end with a raw client: exact reply
// lines, what changed on disk, the events, and the root's protection.
#include <sys/stat.h>

#include <filesystem>

#include "UploadFixture.h"

namespace bv::test {
namespace {

namespace fs = std::filesystem;

// The home holds a.txt, b.txt, sub/a.txt, full/inner.txt, locked/file.txt and the empty folders
// empty and locked/folder. Bob has every file right on the home but only read, list and chdir on
// locked, so each test finds a fresh tree and one logged-in session.
class FileOpsTest : public UploadTest {
protected:
    void SetUp() override {
        UploadTest::SetUp();
        WriteFile(Home("a.txt"), "a");
        WriteFile(Home("b.txt"), "b");
        WriteFile(Home("sub/a.txt"), "sub a");
        WriteFile(Home("full/inner.txt"), "inner");
        WriteFile(Home("locked/file.txt"), "locked");
        fs::create_directories(Home("empty"));
        fs::create_directories(Home("locked/folder"));
        AddUser("bob", "secret", [this](CUser& user) {
            user.DirItems = {Rule(Home("locked"), DIR_READ | DIR_LIST | DIR_CHDIR),
                             Rule(Home(), kAllFileRights)};
        });
        StartEngine();
        m_client = LoggedIn();
    }
    // Every command in these tests goes through the one session opened in SetUp, so rename state
    // carries from one Ask to the next.
    std::string Ask(const std::string& command) { return UploadTest::Ask(*m_client, command); }
    std::unique_ptr<RawClient> m_client;
};

TEST_F(FileOpsTest, RenamesWithoutReplacing) {
    // RNTO with no RNFR before it is refused.
    EXPECT_EQ(Ask("RNTO c.txt"), "503 Bad sequence of commands.");
    EXPECT_EQ(Ask("RNFR a.txt"), "350 File or directory exists, ready for destination name.");
    // b.txt already exists, so the rename is refused, both files keep their content, and exactly
    // one ECODE_MOVE_REN error is recorded.
    EXPECT_EQ(Ask("RNTO b.txt"), "550 Rename error.");
    EXPECT_EQ(ReadFileBytes(Home("a.txt")), "a");
    EXPECT_EQ(ReadFileBytes(Home("b.txt")), "b");
    EXPECT_EQ(CountErrors(ECODE_MOVE_REN), 1);
    // The failed RNTO ended the rename.
    EXPECT_EQ(Ask("RNTO c.txt"), "503 Bad sequence of commands.");

    // A new name outside the home leaves the rename pending.
    EXPECT_EQ(Ask("RNFR a.txt"), "350 File or directory exists, ready for destination name.");
    EXPECT_EQ(Ask("RNTO ../../x"), "501 Syntax error in parameters or arguments.");
    // The rename still pending from the RNFR above now completes, moving a.txt into sub.
    EXPECT_EQ(Ask("RNTO sub/c.txt"), "250 Rename successfully.");
    EXPECT_EQ(ReadFileBytes(Home("sub/c.txt")), "a");
    EXPECT_FALSE(fs::exists(Home("a.txt")));
    EXPECT_TRUE(HasLogText("Access File/Directory"));

    // Absolute names count from the home, whatever the current folder.
    EXPECT_EQ(Ask("CWD sub"), "250 Directory changed to sub");
    EXPECT_EQ(Ask("RNFR /b.txt"), "350 File or directory exists, ready for destination name.");
    EXPECT_EQ(Ask("RNTO /empty/b2.txt"), "250 Rename successfully.");
    EXPECT_EQ(ReadFileBytes(Home("empty/b2.txt")), "b");
    // Folders move too.
    EXPECT_EQ(Ask("RNFR /full"), "350 File or directory exists, ready for destination name.");
    EXPECT_EQ(Ask("RNTO /moved"), "250 Rename successfully.");
    EXPECT_EQ(ReadFileBytes(Home("moved/inner.txt")), "inner");
}

// A read-only entry (no write bit for its owner) is renamed and comes out
// writable; a rename that then fails leaves its source writable too. The
// other bits stay as they were.
TEST_F(FileOpsTest, RenamedEntriesAreLeftWritable) {
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type, so the result compares directly with 0644 or 0755.
    auto modeOf = [](const std::string& path) {
        struct stat status {};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    };
    WriteFile(Home("ro.txt"), "ro");
    fs::create_directories(Home("rodir"));
    ::chmod(Home("ro.txt").c_str(), 0444);
    ::chmod(Home("b.txt").c_str(), 0444);
    ::chmod(Home("rodir").c_str(), 0555);
    struct Row {
        const char* name;
        std::string from;
        std::string to;
        std::string reply;
        std::string writable; // the path that ends with its owner's write bit
        mode_t mode;
    };
    // Adding the owner write bit turns 0444 into 0644 and 0555 into 0755. In the failed_move row,
    // a.txt exists, so b.txt stays where it was but still ends at 0644.
    const Row rows[] = {
        {"file", "ro.txt", "rw.txt", "250 Rename successfully.", Home("rw.txt"), 0644},
        {"folder", "rodir", "sub/rwdir", "250 Rename successfully.", Home("sub/rwdir"), 0755},
        {"failed_move", "b.txt", "a.txt", "550 Rename error.", Home("b.txt"), 0644},
    };
    // The rows run in order on one session, and the failed move depends on a.txt still being in
    // place.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Ask("RNFR " + row.from),
                  "350 File or directory exists, ready for destination name.");
        EXPECT_EQ(Ask("RNTO " + row.to), row.reply);
        EXPECT_EQ(modeOf(row.writable), row.mode);
    }
    // The renamed file keeps its content, and the refused move did not overwrite a.txt.
    EXPECT_EQ(ReadFileBytes(Home("rw.txt")), "ro");
    EXPECT_EQ(ReadFileBytes(Home("a.txt")), "a");
}

TEST_F(FileOpsTest, RenameRefusals) {
    struct Row {
        const char* name;
        std::string from;
        std::string fromReply;
        std::string to;
        std::string toReply;
    };
    const std::string ready = "350 File or directory exists, ready for destination name.";
    // An empty "to" means the RNFR itself is refused and no RNTO is sent. A "to" of a single space
    // means RNTO is sent with no argument at all.
    const Row rows[] = {
        {"missing source", "nothing.txt", "550 File or Directory not exist or busy.", "", ""},
        {"the root as source", "/", "550 File or Directory not exist or busy.", "", ""},
        {"a folder with a trailing separator", "sub/", "550 File or Directory not exist or busy.",
         "", ""},
        {"a file with a trailing separator", "a.txt/", "550 File or Directory not exist or busy.",
         "", ""},
        {"a trailing backslash", "sub\\", "550 File or Directory not exist or busy.", "", ""},
        {"source without write right", "locked/file.txt", "550 Access denied, command failure.", "",
         ""},
        {"the root as new name", "a.txt", ready, "/", "550 Rename error."},
        {"colon in the new name", "a.txt", ready, "x:y", "550 Rename error."},
        {"new name without write right", "a.txt", ready, "locked/a.txt",
         "550 Access denied, command failure."},
        {"empty new name", "a.txt", ready, " ", "501 Syntax error in parameters or arguments."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Ask("RNFR " + row.from), row.fromReply);
        if (!row.to.empty()) {
            // For the single-space case this sends the bare "RNTO" with no space after it.
            EXPECT_EQ(Ask("RNTO" + (row.to == " " ? std::string() : " " + row.to)), row.toReply);
        }
        // Nothing is left pending.
        EXPECT_EQ(Ask("RNTO c.txt"), "503 Bad sequence of commands.");
    }
    // None of the refused renames touched a.txt or sub/a.txt, and neither c.txt nor x:y was
    // created.
    EXPECT_EQ(ReadFileBytes(Home("a.txt")), "a");
    EXPECT_TRUE(fs::exists(Home("sub/a.txt")));
    EXPECT_FALSE(fs::exists(Home("c.txt")));
    EXPECT_FALSE(fs::exists(Home("x:y")));
    // Two file-rights events are expected, one for the locked source and one for the locked new
    // name, the only rows that end in access denied.
    EXPECT_TRUE(WaitEventCount(SEID_USER_FILE_RIGHTS, 2));
}

TEST_F(FileOpsTest, DeletesFilesAndEmptyFolders) {
    // The rows run in order: "a missing file" deletes a.txt again after the first row removed it,
    // so the reply must be the not-found line, with its double space, matched exactly.
    const CommandReply rows[] = {
        {"a file", "DELE a.txt", "250 DELE command successful."},
        {"an empty folder", "DELE empty", "250 DELE command successful."},
        {"a missing file", "DELE a.txt",
         "550 Directory or File not found  or currently used ! - 'a.txt'"},
        {"a trailing separator", "DELE sub/",
         "550 Directory or File not found  or currently used ! - 'sub/'"},
        {"a pattern", "DELE *.txt",
         "550 Directory or File not found  or currently used ! - '*.txt'"},
        {"a folder holding files", "DELE full",
         "550 Directory or File not found  or currently used ! - 'full'"},
        {"the root", "DELE /", "550 Directory or File not found  or currently used ! - '/'"},
        {"outside the home", "DELE ../x", "501 Syntax error in parameters or arguments."},
        {"no delete right", "DELE locked/file.txt", "550 Access denied, command failure."},
        {"no folder removal right", "DELE locked/folder", "550 Access denied, command failure."},
        {"empty argument", "DELE", "501 Syntax error in parameters or arguments."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Ask(row.command), row.reply);
    }
    EXPECT_FALSE(fs::exists(Home("a.txt")));
    EXPECT_FALSE(fs::exists(Home("empty")));
    EXPECT_TRUE(fs::exists(Home("full/inner.txt")));
    EXPECT_TRUE(fs::exists(Home("locked/file.txt")));
    EXPECT_TRUE(fs::exists(Home()));
    // Only the two successful rows raise a delete event. Each locked row raises one rights event,
    // the file row a file-rights event and the folder row a folder-rights event.
    EXPECT_TRUE(WaitEventCount(SEID_USER_DELETE, 2));
    EXPECT_TRUE(WaitEventCount(SEID_USER_FILE_RIGHTS, 1));
    EXPECT_TRUE(WaitEventCount(SEID_USER_FOLDER_RIGHTS, 1));
    // Across all the refused rows, exactly one folder-delete error is recorded.
    EXPECT_EQ(CountErrors(ECODE_FOLDER_DELETE), 1);
}

TEST_F(FileOpsTest, MakesAndRemovesFolders) {
    // The rows depend on their order: "made" is created, fails as an existing name, and is then
    // removed with a trailing separator. XMKD and XRMD act like MKD and RMD.
    const CommandReply rows[] = {
        {"a new folder", "MKD made", "257 MKD command successful."},
        {"with a trailing separator", "XMKD made2/", "257 MKD command successful."},
        {"an existing name", "MKD made", "550 MKD command failed."},
        {"a missing parent", "MKD none/deeper", "550 MKD command failed."},
        {"a colon", "MKD x:y", "550 MKD command failed."},
        {"a pattern", "MKD x?y", "550 MKD command failed."},
        {"no folder right", "MKD locked/new", "550 Access denied, command failure."},
        {"remove with a trailing separator", "RMD made/", "250 RMD command successful."},
        {"remove by its other name", "XRMD made2", "250 RMD command successful."},
        {"remove a folder holding files", "RMD full", "550 RMD command failed."},
        {"remove the root", "RMD /", "550 RMD command failed."},
        {"remove a pattern", "RMD x*y", "550 RMD command failed."},
        {"remove without the right", "RMD locked/folder", "550 Access denied, command failure."},
        {"outside the home", "RMD ../x", "501 Syntax error in parameters or arguments."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Ask(row.command), row.reply);
    }
    EXPECT_FALSE(fs::exists(Home("made")));
    EXPECT_FALSE(fs::exists(Home("x:y")));
    EXPECT_TRUE(fs::exists(Home("full/inner.txt")));
    EXPECT_TRUE(fs::exists(Home("locked/folder")));
    EXPECT_TRUE(fs::exists(Home()));
    // Two folder-rights events are expected, from MKD locked/new and RMD locked/folder.
    EXPECT_TRUE(WaitEventCount(SEID_USER_FOLDER_RIGHTS, 2));
    EXPECT_TRUE(HasLogText("Access Directory"));
    // Each failed removal is reported with the reason it failed.
    const std::pair<std::string, int> reasons[] = {
        {Home("full"), ENOTEMPTY}, {Home(), EBUSY}, {Home("x*y"), EINVAL}};
    for (const auto& [path, reason] : reasons) {
        SCOPED_TRACE(path);
        int seen = 0;
        for (const auto& record : m_sink.Records.Items())
            if (record.What == SinkRecord::Kind::OSError && record.Code == ECODE_FOLDER_DELETE &&
                record.Text == path) {
                EXPECT_EQ(record.ErrorCode, reason);
                ++seen;
            }
        EXPECT_EQ(seen, 1);
    }
}

// A rename that takes an entry out of its folder needs that folder's delete
// and read rights and the new folder's write right and quota; within one
// folder the write right alone does. A folder that a rule names, at or below
// it, stays.
TEST_F(UploadTest, RenamesFollowTheRightsOfBothFolders) {
    // This test builds its own tree and rules on the bare UploadTest fixture, not on
    // FileOpsTest's.
    constexpr DWORD kDropBox = DIR_WRITE | DIR_APPEND | DIR_CHDIR; // 0x106
    // Everything but reading: what lies here is not the client's to read.
    constexpr DWORD kUnreadable = kDropBox | DIR_DELETE; // 0x10E
    WriteFile(Home("incoming/x"), "x");
    WriteFile(Home("unread/secret.txt"), "secret");
    WriteFile(Home("unread/folder/inner.txt"), "inner");
    WriteFile(Home("pub/a"), "a");
    WriteFile(Home("pub/small"), "small");
    WriteFile(Home("pub/big"), std::string(2 * 1024 * 1024, 'b'));
    fs::create_directories(Home("q"));
    fs::create_directories(Home("ro"));
    fs::create_directories(Home("pub/ruled/inner"));
    fs::create_directories(Home("pub/owned"));
    fs::create_directories(Home("pub/theirs"));
    fs::create_directories(Home("pub/plain"));
    fs::create_directories(Home("unread/deeper"));
    // Bob's rules give incoming a drop box, unread everything but reading, q all file rights with
    // a third argument of 1, and ro read only. pub/ruled/inner and pub/owned each get a rule, and
    // the home gets all rights with inheritance.
    AddUser("bob", "secret", [this, kDropBox](CUser& user) {
        user.DirItems = {Rule(Home("incoming"), kDropBox),
                         Rule(Home("unread"), kUnreadable),
                         Rule(Home("q"), kAllFileRights, 1),
                         Rule(Home("ro"), DIR_READ | DIR_LIST | DIR_CHDIR),
                         Rule(Home("pub/ruled/inner"), kAllFileRights),
                         Rule(Home("pub/owned"), kAllFileRights),
                         Rule(Home(), kAllFileRights | DIR_INHERIT)};
    });
    // Carl's rule names pub/theirs with a trailing separator. Bob's session below must still treat
    // that folder as one a rule names.
    AddUser("carl", "secret",
            [this](CUser& user) { user.DirItems = {Rule(Home("pub/theirs/"), DIR_READ)}; });
    StartEngine();
    auto client = LoggedIn();
    struct Row {
        const char* name;
        std::string from;
        std::string to;
        std::string reply;
        WORD event;
        bool moved;
    };
    const std::string denied = "550 Access denied, command failure.";
    const std::string renamed = "250 Rename successfully.";
    // The rows depend on their order. incoming/x, unread/secret.txt and pub/a stay in place
    // through the refused rows before they are finally renamed. pub/big is 2 MiB and fails q's
    // quota, while the 5-byte pub/small passes.
    const Row rows[] = {
        {"out of a folder without the delete right", "incoming/x", "pub/x", denied,
         SEID_USER_FILE_RIGHTS, false},
        {"within a folder with the write right alone", "incoming/x", "incoming/x2", renamed, 0,
         true},
        {"a file out of a folder without the read right", "unread/secret.txt", "pub/secret.txt",
         denied, SEID_USER_FILE_RIGHTS, false},
        {"a folder out of a folder without the read right", "unread/folder", "pub/folder", denied,
         SEID_USER_FILE_RIGHTS, false},
        {"into a folder beneath the unreadable one", "unread/secret.txt",
         "unread/deeper/secret.txt", denied, SEID_USER_FILE_RIGHTS, false},
        {"out by a name that climbs back out", "unread/secret.txt", "unread/../pub/secret.txt",
         denied, SEID_USER_FILE_RIGHTS, false},
        {"within a folder without the read right", "unread/secret.txt", "unread/s.txt", renamed, 0,
         true},
        {"into a folder without the write right", "pub/a", "ro/a", denied, SEID_USER_FILE_RIGHTS,
         false},
        {"past the new folder's quota", "pub/big", "q/big",
         "552 Requested file action aborted, exceeded storage allocation.", SEID_USER_FOLDER_QUOTA,
         false},
        {"within the new folder's quota", "pub/small", "q/small", renamed, 0, true},
        {"a folder with a rule below it", "pub/ruled", "ruled", denied, SEID_USER_FOLDER_RIGHTS,
         false},
        {"a folder with a rule of its own, renamed in place", "pub/owned", "pub/owned2", denied,
         SEID_USER_FOLDER_RIGHTS, false},
        {"a folder another account's rule names", "pub/theirs", "theirs", denied,
         SEID_USER_FOLDER_RIGHTS, false},
        {"a folder no rule names", "pub/plain", "plain", renamed, 0, true},
        {"out of a folder with the delete right", "pub/a", "a", renamed, 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Counting before the rename makes the wait demand one new event of that kind. An event of
        // 0 means the row expects success and no event is checked.
        const int before = row.event ? CountEvents(row.event) : 0;
        EXPECT_EQ(Ask(*client, "RNFR " + row.from),
                  "350 File or directory exists, ready for destination name.");
        EXPECT_EQ(Ask(*client, "RNTO " + row.to), row.reply);
        if (row.event) {
            EXPECT_TRUE(WaitEventCount(row.event, before + 1));
        }
        // moved says which of the two paths must exist afterwards: the old one if the rename was
        // refused, the new one if it went through.
        EXPECT_EQ(fs::exists(Home(row.from)), !row.moved);
        EXPECT_EQ(fs::exists(Home(row.to)), row.moved);
        // Every outcome ends the rename.
        EXPECT_EQ(Ask(*client, "RNTO c.txt"), "503 Bad sequence of commands.");
    }
}

} // namespace
} // namespace bv::test
