// Real FTP clients against the engine on loopback: curl (EPSV falling back
// to PASV, active mode, a resumed download, a listing) and lftp.
#include <filesystem>

#include "TransferFixture.h"

namespace bv::test {
namespace {

namespace fs = std::filesystem;

// Each test starts with bob's account, a home holding data.bin and sub/inner.txt, a running
// engine, and m_url pointing at the home over loopback, so tests add only a path relative to the
// home.
class ClientsTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        // 200 * 1024 + 17 is 204817 bytes, which is not a multiple of 1024.
        m_bytes = PatternBytes(200 * 1024 + 17);
        WriteFile(Home("data.bin"), m_bytes);
        WriteFile(Home("sub/inner.txt"), "inner\n");
        AddUser("bob", "secret");
        StartEngine();
        m_url = "ftp://127.0.0.1:" + std::to_string(m_port) + "/";
    }
    // Callers pass the full URL built from m_url along with any curl options.
    std::pair<int, std::string> Curl(const std::vector<std::string>& extra) {
        return CurlAsBob(extra);
    }
    std::pair<int, std::string> Lftp(const std::string& script) {
        return LftpAsBob(m_port, script);
    }
    // rfind with position 0 matches only at the start of a line, so text that appears in the
    // middle of a log line does not count.
    bool LogHasLineStarting(const std::string& text) const {
        for (const auto& line : m_log.Lines.Items())
            if (line.Text.rfind(text, 0) == 0)
                return true;
        return false;
    }
    std::string m_bytes;
    // Ends in '/', so appending "data.bin" gives the file's URL and appending "sub/" gives a
    // folder URL.
    std::string m_url;
    // The client-side scratch folder where downloads land, kept apart from the engine's home so a
    // download never overwrites its source.
    TempDir m_local;
};

TEST_F(ClientsTest, CurlDownloadsPassivelyActivelyAndResumes) {
    const auto [passiveCode, passiveOutput] = Curl({m_url + "data.bin", "-o", m_local.file("p")});
    EXPECT_EQ(passiveCode, 0) << passiveOutput;
    EXPECT_EQ(ReadFileBytes(m_local.file("p")), m_bytes);
    EXPECT_TRUE(HasLogText("EPSV ")); // refused, then PASV
    EXPECT_TRUE(HasLogText("PASV "));

    const auto [activeCode, activeOutput] =
        Curl({"-P", "-", m_url + "data.bin", "-o", m_local.file("a")});
    EXPECT_EQ(activeCode, 0) << activeOutput;
    EXPECT_EQ(ReadFileBytes(m_local.file("a")), m_bytes);
    EXPECT_TRUE(LogHasLineStarting("PORT 127,0,0,1,")); // after a refused EPRT

    // curl's -C - resumes from the local file's size, so the server should see REST 12345 and send
    // the remaining 192472 bytes.
    WriteFile(m_local.file("r"), m_bytes.substr(0, 12345));
    const auto [resumeCode, resumeOutput] =
        Curl({"-C", "-", m_url + "data.bin", "-o", m_local.file("r")});
    EXPECT_EQ(resumeCode, 0) << resumeOutput;
    EXPECT_EQ(ReadFileBytes(m_local.file("r")), m_bytes);
    EXPECT_TRUE(HasLogText("REST 12345"));

    // A URL ending in '/' makes curl ask for a listing; the leading space ties the match to the
    // name field of a long listing line.
    const auto [listCode, listing] = Curl({m_url + "sub/"});
    EXPECT_EQ(listCode, 0) << listing;
    EXPECT_NE(listing.find(" inner.txt"), std::string::npos) << listing;
    // --list-only asks for bare names, so data.bin must appear on its own.
    const auto [namesCode, names] = Curl({"--list-only", m_url});
    EXPECT_EQ(namesCode, 0) << names;
    EXPECT_NE(names.find("data.bin"), std::string::npos) << names;

    const auto [missingCode, missingOutput] = Curl({m_url + "nosuch", "-o", m_local.file("m")});
    EXPECT_EQ(missingCode, 78) << missingOutput; // curl: the remote file was not found
}

TEST_F(ClientsTest, LftpListsAndDownloads) {
    // One lftp session fetches the big file passively, lists sub one name per line, and then
    // fetches the small file with passive mode off.
    const auto [code, output] =
        Lftp("set ftp:passive-mode on; get data.bin -o " + m_local.file("p") +
             "; cls -1 sub; set ftp:passive-mode off; get sub/inner.txt -o " + m_local.file("a"));
    EXPECT_EQ(code, 0) << output;
    EXPECT_EQ(ReadFileBytes(m_local.file("p")), m_bytes);
    EXPECT_EQ(ReadFileBytes(m_local.file("a")), "inner\n");
    EXPECT_NE(output.find("inner.txt"), std::string::npos) << output;
}

} // namespace
} // namespace bv::test
