// Real FTP clients uploading to the engine on loopback: curl (a new file, an
// append, a resumed upload) and lftp (a continued put, mv, rm, mkdir, rmdir).
#include <filesystem>

#include "UploadFixture.h"

namespace bv::test {
namespace {

namespace fs = std::filesystem;

class UploadClientsTest : public UploadTest {
protected:
    void SetUp() override {
        UploadTest::SetUp();
        m_bytes = PatternBytes(300 * 1024 + 11);
        WriteFile(m_local.file("up.bin"), m_bytes);
        AddUser("bob", "secret");
        StartEngine();
        m_url = "ftp://127.0.0.1:" + std::to_string(m_port) + "/";
    }
    std::pair<int, std::string> Curl(const std::vector<std::string>& extra) {
        return CurlAsBob(extra);
    }
    std::pair<int, std::string> Lftp(const std::string& script) {
        return LftpAsBob(m_port, "set ftp:ssl-allow no; " + script);
    }
    std::string m_bytes;
    std::string m_url;
    TempDir m_local;
};

TEST_F(UploadClientsTest, CurlUploadsAppendsAndResumes) {
    const auto [code, output] = Curl({"-T", m_local.file("up.bin"), m_url + "up.bin"});
    EXPECT_EQ(code, 0) << output;
    EXPECT_EQ(ReadFileBytes(Home("up.bin")), m_bytes);

    WriteFile(m_local.file("tail.txt"), "tail");
    const auto [appendCode, appendOutput] =
        Curl({"--append", "-T", m_local.file("tail.txt"), m_url + "up.bin"});
    EXPECT_EQ(appendCode, 0) << appendOutput;
    EXPECT_EQ(ReadFileBytes(Home("up.bin")), m_bytes + "tail");

    // The server holds the first part; curl sends the rest.
    WriteFile(Home("part.bin"), m_bytes.substr(0, 54321));
    const auto [resumeCode, resumeOutput] =
        Curl({"-C", "-", "-T", m_local.file("up.bin"), m_url + "part.bin"});
    EXPECT_EQ(resumeCode, 0) << resumeOutput;
    EXPECT_EQ(ReadFileBytes(Home("part.bin")), m_bytes);
}

TEST_F(UploadClientsTest, LftpPutsMovesAndRemoves) {
    WriteFile(Home("cont.bin"), m_bytes.substr(0, 100000));
    const auto [code, output] =
        Lftp("put " + m_local.file("up.bin") + " -o new.bin; put -c " + m_local.file("up.bin") +
             " -o cont.bin; mkdir made; mv new.bin made/moved.bin; rm cont.bin; "
             "mkdir gone; rmdir gone");
    EXPECT_EQ(code, 0) << output;
    EXPECT_EQ(ReadFileBytes(Home("made/moved.bin")), m_bytes);
    EXPECT_FALSE(fs::exists(Home("new.bin")));
    EXPECT_FALSE(fs::exists(Home("cont.bin")));
    EXPECT_FALSE(fs::exists(Home("gone")));
    // The continued put wrote only the missing part.
    EXPECT_TRUE(HasLogText("REST 100000") || HasLogText("APPE cont.bin"));

    // A rename onto an existing name fails and changes nothing.
    WriteFile(Home("other.bin"), "other");
    const auto [clashCode, clashOutput] = Lftp("mv other.bin made/moved.bin");
    EXPECT_NE(clashCode, 0) << clashOutput;
    EXPECT_EQ(ReadFileBytes(Home("made/moved.bin")), m_bytes);
    EXPECT_EQ(ReadFileBytes(Home("other.bin")), "other");
}

} // namespace
} // namespace bv::test
