// rclone against the engine on loopback: a tree with nested folders, names
// with blanks and Hangul, empty files, an empty folder, a name beginning with
// a dot (the hidden-files setting is off, so it is listed and synced like any
// other) and a file of 50 MiB goes up, is checked, comes back down, changes,
// goes up again, is moved and purged; every step is compared byte for byte.
// The server offers no command that reads or sets a file's time to the
// second, so rclone tells changed files by their size: the changes below
// change sizes.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "UploadFixture.h"

namespace bv::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRemote = "bv:";

// A file's bytes, read in one piece (a byte at a time is slow for 50 MiB
// under the sanitizers).
std::string WholeFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(fs::file_size(path)), '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file ? bytes : std::string("<unreadable>");
}

// Every file and folder below `top`: its path below `top`, and its bytes
// (a folder maps to the marker "<folder>").
std::map<std::string, std::string> TreeOf(const std::string& top) {
    std::map<std::string, std::string> tree;
    std::error_code error;
    if (!fs::is_directory(top, error))
        return tree;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        const std::string below = fs::relative(entry.path(), top).string();
        tree[below] = entry.is_directory() ? std::string("<folder>") : WholeFile(entry.path());
    }
    return tree;
}

// The differences of two trees, named for a failure message.
std::string Differences(const std::map<std::string, std::string>& want,
                        const std::map<std::string, std::string>& got) {
    std::string text;
    for (const auto& [name, bytes] : want) {
        const auto found = got.find(name);
        if (found == got.end())
            text += "missing: " + name + "\n";
        else if (found->second != bytes)
            text += "differs: " + name + " (" + std::to_string(found->second.size()) + " of " +
                    std::to_string(bytes.size()) + " bytes)\n";
    }
    for (const auto& [name, bytes] : got)
        if (!want.count(name))
            text += "extra: " + name + "\n";
    return text;
}

class RcloneTest : public UploadTest {
protected:
    void SetUp() override {
        UploadTest::SetUp();
        if (RunTool({"rclone", "version"}).first != 0)
            GTEST_SKIP() << "rclone is not installed (scripts/deps.sh installs it)";
        AddUser("bob", "secret");
        StartEngine();
        const auto [code, obscured] = RunTool({"rclone", "obscure", "secret"});
        ASSERT_EQ(code, 0) << obscured;
        // The remote lives in the environment only; rclone reads no
        // configuration file and keeps its cache in the test's folder.
        const std::map<std::string, std::string> variables = {
            {"RCLONE_CONFIG", m_rcloneDir.file("none.conf")},
            {"RCLONE_CACHE_DIR", m_rcloneDir.file("cache")},
            {"RCLONE_CONFIG_BV_TYPE", "ftp"},
            {"RCLONE_CONFIG_BV_HOST", "127.0.0.1"},
            {"RCLONE_CONFIG_BV_PORT", std::to_string(m_port)},
            {"RCLONE_CONFIG_BV_USER", "bob"},
            {"RCLONE_CONFIG_BV_PASS", obscured.substr(0, obscured.find_last_not_of("\r\n") + 1)},
        };
        for (const auto& [name, value] : variables)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    void TearDown() override {
        for (const char* name :
             {"RCLONE_CONFIG", "RCLONE_CACHE_DIR", "RCLONE_CONFIG_BV_TYPE", "RCLONE_CONFIG_BV_HOST",
              "RCLONE_CONFIG_BV_PORT", "RCLONE_CONFIG_BV_USER", "RCLONE_CONFIG_BV_PASS"})
            ::unsetenv(name);
        UploadTest::TearDown();
    }

    // One rclone command; it gives up by itself rather than retry for long.
    std::pair<int, std::string> Rclone(const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {"timeout", "120",       "rclone", "--contimeout",
                                            "10s",     "--timeout", "60s",    "--low-level-retries",
                                            "1",       "--retries", "1",      "--ftp-concurrency",
                                            "4"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return RunTool(command);
    }
    std::string Remote(const std::string& path) const { return kRemote + path; }

    TempDir m_rcloneDir;
    TempDir m_local;
};

TEST_F(RcloneTest, SyncsATreeUpAndDownChecksMovesAndPurges) {
    const std::string up = m_local.file("up");
    const std::string down = m_local.file("down");
    WriteFile(up + "/top.txt", "top\n");
    WriteFile(up + "/nested/one/two/deep.txt", PatternBytes(70000));
    WriteFile(up + "/with blanks/a file name.txt", "blanks\n");
    WriteFile(up + "/한글 폴더/문서 하나.txt", "한글 내용\n");
    WriteFile(up + "/empty.txt", "");
    WriteFile(up + "/nested/empty too", "");
    WriteFile(up + "/.dotfile", "dot\n");
    WriteFile(up + "/big.bin", PatternBytes(50 * 1024 * 1024 + 3));
    fs::create_directories(up + "/empty folder");
    fs::create_directories(up + "/nested/one/empty");
    const auto local = TreeOf(up);
    const std::string server = Home("tree");

    // Up, checked by rclone and on the server's disk.
    auto [code, output] = Rclone({"sync", "--create-empty-src-dirs", up, Remote("tree")});
    ASSERT_EQ(code, 0) << output;
    EXPECT_EQ(Differences(local, TreeOf(server)), "");
    std::tie(code, output) = Rclone({"check", "--download", up, Remote("tree")});
    EXPECT_EQ(code, 0) << output;

    // Down, into an empty folder.
    std::tie(code, output) = Rclone({"sync", "--create-empty-src-dirs", Remote("tree"), down});
    ASSERT_EQ(code, 0) << output;
    EXPECT_EQ(Differences(local, TreeOf(down)), "");

    // Changed, added and deleted files and a deleted folder go up: the server
    // overwrites and deletes.
    WriteFile(up + "/top.txt", "top, changed and longer\n");
    WriteFile(up + "/nested/one/two/deep.txt", PatternBytes(12345));
    WriteFile(up + "/한글 폴더/새 파일.txt", "새로\n");
    WriteFile(up + "/added/inner.txt", "added\n");
    fs::remove(up + "/empty.txt");
    fs::remove_all(up + "/with blanks");
    const auto changed = TreeOf(up);
    std::tie(code, output) = Rclone({"sync", "--create-empty-src-dirs", up, Remote("tree")});
    ASSERT_EQ(code, 0) << output;
    EXPECT_EQ(Differences(changed, TreeOf(server)), "");
    std::tie(code, output) = Rclone({"check", up, Remote("tree")});
    EXPECT_EQ(code, 0) << output;
    std::tie(code, output) = Rclone({"sync", "--create-empty-src-dirs", Remote("tree"), down});
    ASSERT_EQ(code, 0) << output;
    EXPECT_EQ(Differences(changed, TreeOf(down)), "");

    // A move on the server, into a folder that does not exist yet.
    std::tie(code, output) = Rclone(
        {"moveto", Remote("tree/한글 폴더/새 파일.txt"), Remote("tree/moved here/새 파일.txt")});
    EXPECT_EQ(code, 0) << output;
    EXPECT_FALSE(fs::exists(server + "/한글 폴더/새 파일.txt"));
    EXPECT_EQ(ReadFileBytes(server + "/moved here/새 파일.txt"), "새로\n");
    std::tie(code, output) =
        Rclone({"moveto", Remote("tree/big.bin"), Remote("tree/big moved.bin")});
    EXPECT_EQ(code, 0) << output;
    EXPECT_EQ(fs::file_size(server + "/big moved.bin"), changed.at("big.bin").size());

    // Purge takes the whole tree.
    std::tie(code, output) = Rclone({"purge", Remote("tree")});
    EXPECT_EQ(code, 0) << output;
    EXPECT_FALSE(fs::exists(server));
    EXPECT_TRUE(fs::is_directory(Home()));
}

} // namespace
} // namespace bv::test
