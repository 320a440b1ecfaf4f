// PWD, CWD, CDUP and SIZE end to end: exact replies, every refusal of the
// rights checks and the ways out of the home that must stay shut.
#include <filesystem>

#include "TransferFixture.h"

namespace bv::test {
namespace {

namespace fs = std::filesystem;

// Fixture that gives the home a small tree and links pointing both out of it and within it, a file
// outside it, and user bob with restricted rights on one folder.
class NavigationTest : public TransferTest {
protected:
    // Base setup runs first and the engine starts last, so every folder, link and user below
    // exists before any session connects.
    void SetUp() override {
        TransferTest::SetUp();
        fs::create_directories(Home("pub/inner"));
        fs::create_directories(Home("locked"));
        fs::create_directories(Home("b"));
        fs::create_directories(m_outside.file("world"));
        WriteFile(Home("pub/file.txt"), "12345");
        WriteFile(m_outside.file("secret.txt"), "secret");
        // Links planted in the home by someone with shell access.
        fs::create_symlink(m_outside.path(), Home("escape"));
        // A link inside the home whose target is a file outside it; SIZE through it must fail even
        // though the target exists.
        fs::create_symlink(m_outside.file("secret.txt"), Home("pub/secret-link"));
        // A relative link that resolves to pub/file.txt inside the home, so SIZE through it
        // succeeds with the target's size of 5.
        fs::create_symlink("file.txt", Home("pub/file-link"));
        // The callback edits bob's record before it is stored, adding one folder entry on top of
        // the defaults.
        AddUser("bob", "secret", [this](CUser& user) {
            CUserDirItem locked;
            locked.Path = Home("locked");
            // DIR_READ alone gives neither CHDIR nor LIST, so CWD into it and SIZE below it both
            // get the access-denied reply instead of a plain failure.
            locked.State = DIR_READ; // no CHDIR, no LIST
            user.DirItems.push_back(locked);
        });
        StartEngine();
    }
    // Directory outside the home: the target of the escape links and the folder that CWD through a
    // link must never reach.
    TempDir m_outside;
};

TEST_F(NavigationTest, RepliesExactlyAndStaysInsideTheHome) {
    auto client = LoggedIn();
    // Rows run in order on one session, so each CWD and CDUP sets the directory that later rows
    // start from. The PWD text keeps what the client typed: after CWD ../ from /pub it reads
    // /pub/.., not /. The failing CWD rows leave the directory at / from cwd_absolute_root, which
    // is why the CDUP near the end is refused. The zero_byte command is built with an explicit
    // length of 19 so that the NUL and the x after it reach the engine.
    const CommandReply rows[] = {
        {"pwd_at_root", "PWD", "257 \"/\" is current directory."},
        {"cwd_trailing_slash", "CWD pub/", "250 Directory changed to pub"},
        {"pwd_in_pub", "PWD", "257 \"/pub\" is current directory."},
        {"cwd_dot", "CWD .", "250 Directory changed to /pub"},
        {"size_relative", "SIZE file.txt", "213 5"},
        {"size_file_trailing_slash", "SIZE file.txt/", "550 File not found or currently used."},
        {"cwd_up_to_home", "CWD ../", "250 Directory changed to .."},
        {"pwd_keeps_text", "PWD", "257 \"/pub/..\" is current directory."},
        {"cdup", "CDUP", "250 CDUP command successfully."},
        {"cwd_root", "CWD /", "250 Directory changed to /"},
        {"cwd_dot_dot_b", "CWD pub/../b", "250 Directory changed to pub/../b"},
        {"pwd_dot_dot_b", "PWD", "257 \"/pub/../b\" is current directory."},
        {"cdup_dot_dot", "CDUP", "250 CDUP command successfully."},
        {"pwd_after_cdup", "PWD", "257 \"/pub/..\" is current directory."},
        {"cwd_backslash", "CWD \\pub\\inner", "250 Directory changed to \\pub\\inner"},
        {"pwd_backslash", "PWD", "257 \"/pub/inner\" is current directory."},
        {"cwd_absolute_root", "CWD /", "250 Directory changed to /"},
        {"cwd_empty", "CWD", "501 Syntax error in parameters or arguments."},
        {"cwd_three_dots", "CWD x...y", "501 Syntax error in parameters or arguments."},
        {"cwd_above_home", "CWD /..", "550 CWD command failure."},
        {"cwd_sibling", "CWD ../" + fs::path(Home()).filename().string() + "x",
         "550 CWD command failure."},
        {"cwd_backslash_out", "CWD \\..\\..", "550 CWD command failure."},
        {"cwd_missing", "CWD nosuch", "550 CWD command failure."},
        {"cwd_file", "CWD pub/file.txt", "550 CWD command failure."},
        {"cwd_link_out", "CWD escape", "550 CWD command failure."},
        {"cwd_through_link", "CWD escape/world", "550 CWD command failure."},
        {"cwd_no_chdir", "CWD locked", "550 Access denied, command failure."},
        {"size_absolute", "SIZE /pub/file.txt", "213 5"},
        {"size_folder", "SIZE pub", "213 0"},
        {"size_folder_trailing_slash", "SIZE pub/", "550 File not found or currently used."},
        {"size_folder_trailing_backslash", "SIZE \\pub\\", "550 File not found or currently used."},
        {"size_root", "SIZE /", "213 0"},
        {"size_three_dots", "SIZE x...y", "550 File not found or currently used."},
        {"size_out", "SIZE /../x", "501 Syntax error in parameters or arguments."},
        {"size_missing", "SIZE nosuch", "550 File not found or currently used."},
        {"size_link_out", "SIZE pub/secret-link", "550 File not found or currently used."},
        {"size_link_in", "SIZE pub/file-link", "213 5"},
        {"size_through_link", "SIZE escape/secret.txt", "550 File not found or currently used."},
        {"size_no_list", "SIZE locked/x", "550 Access denied, command failure."},
        {"size_empty", "SIZE", "501 Syntax error in parameters or arguments."},
        {"zero_byte", std::string("SIZE pub/file.txt\0x", 19),
         "501 Syntax error in parameters or arguments."},
        {"cdup_at_root_without_group", "CDUP", "550 CDUP command failure, need account."},
        {"pwd_at_end", "PWD", "257 \"/\" is current directory."},
    };
    for (const auto& row : rows) {
        // SCOPED_TRACE names the row in any failure, and EXPECT_EQ keeps going, so one mismatch
        // does not hide the rows after it.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Ask(*client, row.command), row.reply);
    }
    // Two rights events are expected, as many as the rows answered with Access denied:
    // cwd_no_chdir and size_no_list.
    EXPECT_EQ(CountEvents(SEID_USER_FOLDER_RIGHTS), 2);
}

} // namespace
} // namespace bv::test
