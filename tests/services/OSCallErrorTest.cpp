/*
 * Checks ReportOSCallError and OSCallErrorLine. One report of a failed system call logs lines
 * through the global log writer and posts security events through the installed poster; the
 * fixture catches both in vectors. Each line reads "KIND:Operating-System Call
 * ECODE=[kind]-[error][system text]".
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "resources/StringTable.h"
#include "services/OSCallError.h"
#include "services/WriteLogManager.h"

using namespace bv;

namespace {

// Catches what the reporter logs (through a log writer's copies for the main
// window) and the security events it posts.
class ReporterFixture : public ::testing::Test {
protected:
    // Both sinks go in before any report. TearDown clears the global pointer and the poster so no
    // later test writes into members of a destroyed fixture.
    void SetUp() override {
        writer.SetMainWindowPost([this](std::shared_ptr<const CLogItem> item) {
            lines.push_back({item->m_dwFlags, item->m_strText});
        });
        g_pWriteLogManager = &writer;
        SetSecurityEventPoster([this](std::unique_ptr<CSecureEventNotify> notice) {
            events.push_back(std::move(notice));
        });
    }
    void TearDown() override {
        g_pWriteLogManager = nullptr;
        SetSecurityEventPoster(nullptr);
    }
    CWriteLogManager writer;
    std::vector<std::pair<DWORD, std::string>> lines;
    std::vector<std::unique_ptr<CSecureEventNotify>> events;
};

} // namespace

TEST_F(ReporterFixture, LineAndEventForTheCallThenForTheDetail) {
    // The error line comes first and the name second, each both as a log line and as an event
    // whose UserID holds that text.
    ReportOSCallError(ECODE_CFILE_OPEN, ENOENT, "/var/log/x.TXT");
    std::string expected = "ECODE_CFILE_OPEN:Operating-System Call ECODE=[2]-[2][" +
                           std::string(std::strerror(ENOENT)) + "]";
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].second, expected);
    EXPECT_EQ(lines[0].first, LIF_SERVER | LIF_RAWTEXT | LIF_ERROR);
    EXPECT_EQ(lines[1].second, "/var/log/x.TXT");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]->SecureEventID, SEID_SERVER_SYSTEM_ERROR);
    EXPECT_EQ(events[0]->UserID, expected);
    EXPECT_EQ(events[0]->GroupName, "-");
    EXPECT_EQ(events[0]->HostName, "-");
    EXPECT_EQ(events[1]->UserID, "/var/log/x.TXT");
}

TEST_F(ReporterFixture, KindsCodesAndSystemTexts) {
    // Error 0 with errno 0 leaves nothing to report, so nothing is logged or posted.
    errno = 0;
    ReportOSCallError(ECODE_SOCKET, 0, "ignored");
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(events.empty());

    // An error of 0 takes errno instead, here EACCES, and kind 0 is named "unknown".
    errno = EACCES;
    ReportOSCallError(0, 0, "");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second.rfind("unknown:Operating-System Call ECODE=[13][", 0), 0u);

    // A code without a system text has no bracketed part; line breaks of a
    // system text never reach the line.
    EXPECT_EQ(OSCallErrorLine(ECODE_SOCKET, 99999, ""),
              "ECODE_SOCKET:Operating-System Call ECODE=[10]-[99999]");
    EXPECT_EQ(OSCallErrorLine(42, 1, "two\r\nlines"),
              "unknown:Operating-System Call ECODE=[42]-[1][twolines]");
}
