/*
 * Drives CSendMailThread against local SMTP test servers. Session threads add closed-session lines
 * with AddReportLine; SendReport, or a woken mail thread, builds a summary from the published
 * settings and an IMailReportSource, sends it inline or with the lines attached as a file, and
 * logs one result line. The fixture points TMPDIR at a private folder so tests can see that the
 * report file is gone afterwards, and saves and restores the global config. Log lines are
 * collected under a mutex because the mail thread calls the log functions from its own thread.
 * Tests call PublishSettings after every change to g_ServerConfig.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <thread>
#include <tuple>

#include "FileBytes.h"
#include "SmtpTestServers.h"
#include "TempDir.h"
#include "resources/StringTable.h"
#include "services/HostFacts.h"
#include "services/MimeMessage.h"
#include "services/SendMailThread.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "store/SystemUtil.h"

using namespace bv;
using namespace std::chrono_literals;

namespace {

// The credentials the test SMTP servers accept. FailuresGiveTheirLogLines checks that the password
// never shows in a log line.
constexpr const char* kLogin = "reporter";
constexpr const char* kPassword = "s3cret pass";
// A calendar time from local date and time parts.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // −1 lets mktime decide whether daylight saving time applies, so the parts are read as local
    // wall-clock time in any season.
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

std::vector<std::string> LocalIPs() {
    std::vector<std::string> list;
    GetLocalIPList(list);
    return list;
}

// Hands the mailer fixed facts and an account list and counts restart requests. restarts is atomic
// because a request may come from the mail thread while the test reads it.
class CFakeSource : public IMailReportSource {
public:
    CMailReportFacts facts;
    std::vector<std::string> accountPaths;
    std::atomic<int> restarts{0};

    CMailReportFacts GetReportFacts() override { return facts; }
    std::vector<std::string> GetAccountPaths() override { return accountPaths; }
    void RestartListeningOnAnyAddress() override { ++restarts; }
};

struct LoggedLine {
    std::uint32_t flags;
    std::string text;
};

// Cuts at CR LF only and always pushes the remainder, so text ending in CR LF gives a trailing
// empty string.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

class MailReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before any change and restored in TearDown, so no test leaks its mail or passive
        // settings into the next.
        m_savedConfig.Copy(g_ServerConfig);
        PublishSettings();
        // The caller's TMPDIR is kept so TearDown can put it back, or unset it if there was none.
        m_savedTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        ::setenv("TMPDIR", m_tmp.path().c_str(), 1);

        CMailConfig& mail = g_ServerConfig.Mail;
        mail.IsUse = 1;
        mail.Domain = "127.0.0.1";
        mail.Port = 25;
        mail.SendTime = 30;
        mail.SubEncodeType = MAIL_SUBJECT_BASE64;
        mail.Receiver = "admin@example.test";
        mail.Sender = "server@example.test";
        mail.IsAttachMode = 0;
        mail.IsAuthenticate = 1;
        mail.ID = kLogin;
        mail.Passwd = kPassword;
        g_ServerConfig.Log.PathName = m_logs.path();
        g_ServerConfig.WinsockVersion = 2.2;
        // 0 shows as "*" in the summary's Max connect, and SendSpeed 100 as "Max speed = 100 KB".
        g_ServerConfig.MaxConnectUser = 0;
        g_ServerConfig.SendSpeed = 100;
        // With both passive flags and an empty passive IP, the summary's last line reads "Passive
        // IP: (none), Port range: 7400 - 7500".
        g_ServerConfig.SetServerFlag(1, SF_PASSIVE | SF_PASV_PORT_RANGE);
        g_ServerConfig.PasvPortRange.IP.clear();
        g_ServerConfig.PasvPortRange.Start = 7400;
        g_ServerConfig.PasvPortRange.End = 7500;
        PublishSettings();

        m_source.facts.TotalConnections = 12345;
        m_source.facts.OnlineSessions = 2;
        // Read back in the summary as "Start time = 2004/09/13(09/00/00)". BoundPort and the
        // counts turn up on the Home IP and Total access lines.
        m_source.facts.ServerStart = LocalTime(2004, 9, 13, 9, 0, 0);
        m_source.facts.BoundPort = 2121;
        m_source.facts.SocketDescription = "Linux sockets";
        m_source.facts.MaxSockets = 1024;
        m_mailer.SetSource(&m_source);
        m_mailer.SetExchangeTimeout(10s);
        // Both sinks take m_logLock because the mail thread may call them while the test reads
        // m_logged through Logged.
        m_mailer.SetLogFunction([this](std::uint32_t flags, const std::string& text) {
            std::scoped_lock lock(m_logLock);
            m_logged.push_back({flags, text});
        });
        m_mailer.SetOSErrorFunction([this](int kind, int, const std::string& name) {
            std::scoped_lock lock(m_logLock);
            // OS errors are stored with flags 0x31 and the text "OS error <kind> <name>", so tests
            // tell them from the mailer's own lines by text.
            m_logged.push_back({0x31, "OS error " + std::to_string(kind) + " " + name});
        });
    }
    void TearDown() override {
        // Stop comes first so the mail thread no longer reads the config or calls the sinks while
        // the saved config is put back.
        m_mailer.Stop();
        g_ServerConfig.Copy(m_savedConfig);
        PublishSettings();
        if (m_savedTmp.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", m_savedTmp.c_str(), 1);
    }

    // Returns a copy made under the lock, so callers can read it while the mail thread keeps
    // logging.
    std::vector<LoggedLine> Logged() {
        std::scoped_lock lock(m_logLock);
        return m_logged;
    }
    // The report file is gone with its private folder after every report.
    // Reports go to the SMTP server at `port`, the session lines attached.
    void ReportAttachedTo(int port) {
        g_ServerConfig.Mail.Port = port;
        g_ServerConfig.Mail.IsAttachMode = 1;
        PublishSettings();
    }
    // Empty means every report file the mailer made under TMPDIR has been removed.
    bool TemporaryFolderEmpty() const { return std::filesystem::is_empty(m_tmp.path()); }
    void AddThreeSessions() {
        m_mailer.AddReportLine("Close connection ID=anna, Login=09:01:00, Logout=09:05:00, "
                               "File UP/DOWN = 1/2, IP=127.0.0.1");
        m_mailer.AddReportLine("Close connection ID=bert, Login=09:02:00, Logout=09:06:00, "
                               "File UP/DOWN = 0/0, IP=127.0.0.1[localhost]");
        // The third line holds bare line feeds around a lone dot; the attachment check expects it
        // back byte for byte.
        m_mailer.AddReportLine("Close connection ID=cleo\n.\nQUIT, Login=09:03:00, "
                               "Logout=09:07:00, File UP/DOWN = 3/4, IP=127.0.0.1");
    }

    CServerConfig m_savedConfig;
    std::string m_savedTmp;
    TempDir m_tmp;
    TempDir m_logs;
    TempDir m_inbox;
    CFakeSource m_source;
    CSendMailThread m_mailer;
    std::mutex m_logLock;
    std::vector<LoggedLine> m_logged;
};

// Checks the summary's layout, line by line.
void ExpectSummaryLayout(const std::string& summary, std::time_t reportTime) {
    // The summary has no line end after its last line, so its final element is the passive line
    // with no empty string after it.
    std::vector<std::string> lines = SplitLines(summary);
    ASSERT_GE(lines.size(), 10u) << summary;
    EXPECT_EQ(lines[0], "---------------------------------");
    EXPECT_EQ(lines[1], "Server Start Winsocket=2.2(Linux sockets), Max sockets=1024");
    char thisTime[64];
    std::tm local{};
    localtime_r(&reportTime, &local);
    std::strftime(thisTime, sizeof thisTime, "%Y/%m/%d(%H/%M/%S)", &local);
    EXPECT_EQ(lines[2], std::string("Start time = 2004/09/13(09/00/00), This time = ") + thisTime);
    EXPECT_EQ(lines[3], "Home IP = Any address, Port = 2121");
    EXPECT_EQ(lines[4], "Max connect = *, Max speed = 100 KB");
    EXPECT_EQ(lines[5], "Total access user count = 12345, Now on line user = 2");
    EXPECT_EQ(lines[6], "Drive(s) Free/Total");
    // The file system of the log folder: "mount point: free / total" in KB.
    EXPECT_TRUE(std::regex_match(lines[7], std::regex("/.*: [0-9]+ / [0-9]+"))) << lines[7];
    // One drive line is checked at index 7. The scan allows any further lines before the Home IP
    // Numbers line.
    std::size_t next = 8;
    while (next < lines.size() && lines[next].rfind("Home IP Numbers = ", 0) != 0)
        ++next;
    ASSERT_LT(next, lines.size());
    std::vector<std::string> addresses = LocalIPs();
    std::string expected = "Home IP Numbers = ";
    // Addresses are written in reverse of the order GetLocalIPList returns: {A, B, C} reads "C, B,
    // A".
    for (std::size_t i = addresses.size(); i-- > 0;)
        expected += addresses[i] + (i > 0 ? ", " : "");
    EXPECT_EQ(lines[next], expected);
    ASSERT_EQ(lines.size(), next + 2);
    EXPECT_EQ(lines[next + 1], "Passive IP: (none), Port range: 7400 - 7500");
}

} // namespace

// Three reports in a row, one inline and two attached, each checked in the files the test server
// stores per message. Sessions are added only before the first two reports. The first inline
// report drops its lines, so the second, the first attached one, carries three session lines and
// the third carries none.
TEST_F(MailReportTest, ReportArrivesInBothModes) {
    CAiosmtpdServer server(m_inbox.path(), kLogin, kPassword);
    ASSERT_GT(server.port(), 0);
    g_ServerConfig.Mail.Port = server.port();
    PublishSettings();
    // The string-table text the mailer uses as sender name, X-Mailer value and start of the
    // subject.
    const std::string product = res::LoadString(128);
    const std::string separator = "---------------------------------\r\n";
    // An attached report's text part opens with this two-line banner before the summary.
    const std::string banner = separator + "-----  Report file attached -----\r\n";

    struct Row {
        const char* name;
        int attach;
        int subjectEncoding;
    };
    const Row rows[] = {{"inline text, Base64 subject", 0, MAIL_SUBJECT_BASE64},
                        {"attachment, quoted subject", 1, MAIL_SUBJECT_QUOTED_PRINTABLE},
                        {"attachment again, plain subject", 1, MAIL_SUBJECT_8BIT}};
    int messages = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_ServerConfig.Mail.IsAttachMode = row.attach;
        g_ServerConfig.Mail.SubEncodeType = row.subjectEncoding;
        PublishSettings();
        // True only for the second row, the first attached report after sessions were added.
        const bool firstAttach = row.attach && messages == 1;
        if (messages < 2)
            AddThreeSessions();
        // Seconds 9, 10 and 11, one per message, so each report's log line, subject and attachment
        // name differ.
        const std::time_t reportTime = LocalTime(2004, 9, 13, 17, 5, 9 + messages);
        m_mailer.SendReport(reportTime);
        // The server names each message's files by a running number, so the rows read stems 1, 2
        // and 3.
        const std::string stem = m_inbox.file(std::to_string(++messages));

        char logTime[64], subjectTime[64];
        std::tm local{};
        localtime_r(&reportTime, &local);
        std::strftime(logTime, sizeof logTime, "%Y-%m-%d(%H:%M:%S)", &local);
        std::strftime(subjectTime, sizeof subjectTime, " - Report %Y/%m/%d(%H/%M/%S)", &local);
        std::vector<LoggedLine> logged = Logged();
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(logged.back().text, std::string("Mail sent successfully - ") + logTime);
        EXPECT_EQ(logged.back().flags, 0x11u);
        ASSERT_TRUE(std::filesystem::exists(stem + ".eml"));

        // The envelope sender and recipient, one per line.
        EXPECT_EQ(ReadBytes(stem + ".envelope"), "server@example.test\nadmin@example.test");
        EXPECT_EQ(ReadBytes(stem + ".subject"), product + subjectTime);
        const std::string raw = ReadBytes(stem + ".eml");
        EXPECT_NE(raw.find("From: " + product + "<server@example.test>\r\n"), std::string::npos);
        // With no receiver name, the To line has nothing before the bracketed address.
        EXPECT_NE(raw.find("To: <admin@example.test>\r\n"), std::string::npos);
        EXPECT_NE(raw.find("X-Mailer: " + product + "\r\n"), std::string::npos);
        EXPECT_NE(raw.find("Content-Type: text/plain; charset=UTF-8\r\n"), std::string::npos);

        const std::string text = ReadBytes(stem + ".text");
        const std::string attachName =
            std::string("BVFS") + FormatLocalTime(reportTime, "%Y%m%d%H%M%S") + ".TXT";
        if (!row.attach) {
            EXPECT_FALSE(std::filesystem::exists(stem + ".attach"));
            // The line end before the closing boundary belongs to the boundary.
            ExpectSummaryLayout(text, reportTime);
            // Without an attachment the collected lines are not kept.
            EXPECT_EQ(m_mailer.GetReportLineCount(), 0u);
            continue;
        }
        ASSERT_EQ(text.rfind(banner, 0), 0u) << text;
        // Cuts the banner from the front and two characters, the final CR LF, from the end. That
        // leaves the summary without a last line end, as ExpectSummaryLayout expects.
        const std::string summary = text.substr(banner.size(), text.size() - banner.size() - 2);
        ExpectSummaryLayout(summary, reportTime);
        EXPECT_EQ(ReadBytes(stem + ".attach.name"), attachName);
        EXPECT_NE(raw.find("Content-Disposition: attachment; filename=" + attachName + "\r\n"),
                  std::string::npos);
        const std::string attached = ReadBytes(stem + ".attach");
        if (firstAttach) {
            // The summary, then the three sessions' lines as they came, each with CR LF.
            EXPECT_EQ(attached,
                      summary +
                          "Close connection ID=anna, Login=09:01:00, Logout=09:05:00, File UP/DOWN "
                          "= 1/2, IP=127.0.0.1\r\n"
                          "Close connection ID=bert, Login=09:02:00, Logout=09:06:00, File UP/DOWN "
                          "= 0/0, IP=127.0.0.1[localhost]\r\n"
                          "Close connection ID=cleo\n.\nQUIT, Login=09:03:00, Logout=09:07:00, "
                          "File UP/DOWN = 3/4, IP=127.0.0.1\r\n");
        } else {
            EXPECT_EQ(attached, summary); // a report right after holds no session lines
        }
        // After an attached report the mailer holds no lines, whether or not there were any.
        EXPECT_EQ(m_mailer.GetReportLineCount(), 0u);
        EXPECT_TRUE(TemporaryFolderEmpty());
    }
}

// Each row breaks one thing and expects exactly one log line, with flags 0x31, starting with the
// row's text. Timed rows failed after the report was made: their line ends in " - " and the report
// time, and the three collected lines are gone. The others are caught before any report, so the
// lines wait.
TEST_F(MailReportTest, FailuresGiveTheirLogLines) {
    CAiosmtpdServer server(m_inbox.path(), kLogin, kPassword);
    ASSERT_GT(server.port(), 0);
    int closedPort;
    {
        // The probe is made and destroyed at once, leaving its port with no listener, so
        // connecting to it fails.
        CScriptedSmtpServer probe([](CScriptedSmtpServer::Connection&) {});
        closedPort = probe.port();
    }
    // Accepts a connection and never answers.
    CScriptedSmtpServer silent([](CScriptedSmtpServer::Connection& c) { c.StaySilent(); });
    // A server off loopback that offers no STARTTLS; this host's own network
    // address stands in for it, when it has one.
    std::string offLoopback;
    for (const std::string& address : LocalIPs())
        if (!IsLoopbackIP(address) && offLoopback.empty())
            offLoopback = address;
    // Greets, reads the greeting command, offers AUTH LOGIN and no STARTTLS, reads one more line
    // and stops.
    CScriptedSmtpServer inClear(
        [](CScriptedSmtpServer::Connection& c) {
            c.Send("220 hi\r\n");
            c.ReadLine();
            c.Send("250-mail.test\r\n250 AUTH LOGIN\r\n");
            c.ReadLine();
        },
        offLoopback.empty() ? "127.0.0.1" : offLoopback);

    struct Row {
        const char* name;
        std::function<void(CMailConfig&)> change;
        std::string expectedStart; // of the one log line
        bool timed;                // followed by " - " and the report time:
                                   // the report was made, its lines went with it
    };
    std::vector<Row> rows = {
        {"wrong password", [](CMailConfig& m) { m.Passwd = "wrong"; },
         "SMTP::[535:SMTP server authentication failed] - 535 ", true},
        {"closed port", [&](CMailConfig& m) { m.Port = closedPort; },
         "SMTP::Unable to connect to server", true},
        {"silent server", [&](CMailConfig& m) { m.Port = silent.port(); },
         "SMTP::Server didn't respond.", true},
        {"empty server address", [](CMailConfig& m) { m.Domain.clear(); },
         "Fail: Mail server address", false},
        {"empty receiver", [](CMailConfig& m) { m.Receiver.clear(); },
         "Fail: Receiver E-mail address", false},
        {"empty sender", [](CMailConfig& m) { m.Sender.clear(); }, "Fail: Sender E-mail address",
         false},
    };
    if (!offLoopback.empty())
        rows.push_back({"login without TLS off loopback",
                        [&](CMailConfig& m) {
                            m.Domain = offLoopback;
                            m.Port = inClear.port();
                        },
                        "SMTP::Login refused: the server offers no secure connection", true});
    const std::time_t reportTime = LocalTime(2004, 9, 13, 17, 5, 9);
    const std::string timeSuffix = " - " + FormatLocalTime(reportTime, "%Y-%m-%d(%H:%M:%S)");
    // The silent-server row waits this long before failing with "Server didn't respond."
    m_mailer.SetExchangeTimeout(500ms); // the silent server's wait
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Timed rows take the lines with them, so the list is topped back up to three for the next
        // row.
        if (m_mailer.GetReportLineCount() == 0)
            AddThreeSessions();
        // Each row starts from working settings and the good server's port; the row's change
        // breaks one setting, and the saved settings return right after the report.
        CMailConfig saved = g_ServerConfig.Mail;
        g_ServerConfig.Mail.Port = server.port();
        g_ServerConfig.Mail.IsAttachMode = 1;
        row.change(g_ServerConfig.Mail);
        PublishSettings();
        std::size_t before = Logged().size();
        m_mailer.SendReport(reportTime);
        g_ServerConfig.Mail = saved;
        PublishSettings();

        std::vector<LoggedLine> logged = Logged();
        ASSERT_EQ(logged.size(), before + 1);
        const LoggedLine& line = logged.back();
        EXPECT_EQ(line.flags, 0x31u);
        EXPECT_EQ(line.text.rfind(row.expectedStart, 0), 0u) << line.text;
        if (row.timed) {
            ASSERT_GE(line.text.size(), timeSuffix.size());
            EXPECT_EQ(line.text.substr(line.text.size() - timeSuffix.size()), timeSuffix);
        }
        // The password must not appear, even inside the server's reply in the wrong-password row.
        EXPECT_EQ(line.text.find(kPassword), std::string::npos);
        // Nothing went out and the report file is gone; the collected lines are
        // lost with a report that was made, and wait when none was.
        EXPECT_FALSE(std::filesystem::exists(m_inbox.file("1.eml")));
        EXPECT_EQ(m_mailer.GetReportLineCount(), row.timed ? 0u : 3u);
        EXPECT_TRUE(TemporaryFolderEmpty());
    }
    silent.Release();
    inClear.Release();
    // The mailer never sent AUTH LOGIN to the off-loopback server that offered no secure
    // connection.
    for (const std::string& line : inClear.Lines())
        EXPECT_NE(line, "AUTH LOGIN");
}

// TMPDIR names a folder that does not exist, so the report file cannot be opened. The mailer
// reports ECODE_CFILE_OPEN with an empty name, still mails the summary inline, and keeps the three
// lines for the next report.
TEST_F(MailReportTest, AReportFileThatCannotBeMadeLeavesTheLinesForTheNextReport) {
    CAiosmtpdServer server(m_inbox.path(), kLogin, kPassword);
    ASSERT_GT(server.port(), 0);
    ReportAttachedTo(server.port());
    AddThreeSessions();
    const std::string gone = m_tmp.file("gone");
    ::setenv("TMPDIR", gone.c_str(), 1);
    const std::time_t reportTime = LocalTime(2004, 9, 13, 17, 5, 9);
    m_mailer.SendReport(reportTime);

    std::vector<LoggedLine> logged = Logged();
    ASSERT_EQ(logged.size(), 2u);
    // Without a temporary folder the report file has no name.
    EXPECT_EQ(logged[0].text, "OS error " + std::to_string(ECODE_CFILE_OPEN) + " ");
    EXPECT_EQ(logged[1].text.rfind("Mail sent successfully", 0), 0u) << logged[1].text;
    // The summary went without the banner and without an attachment.
    EXPECT_FALSE(std::filesystem::exists(m_inbox.file("1.attach")));
    ExpectSummaryLayout(ReadBytes(m_inbox.file("1.text")), reportTime);
    EXPECT_EQ(m_mailer.GetReportLineCount(), 3u);
    // Nothing landed in the working folder instead.
    for (const auto& entry : std::filesystem::directory_iterator("."))
        EXPECT_NE(entry.path().filename().string().rfind("brevaned-report.", 0), 0u)
            << entry.path();
}

// The exchange timeout is an hour, so only Stop can end the wait. Stop must give the report up
// without logging a success or a server failure, and the report file must still be deleted.
TEST_F(MailReportTest, StopReturnsWhileTheServerIsSilent) {
    CScriptedSmtpServer silent([](CScriptedSmtpServer::Connection& c) { c.StaySilent(); });
    g_ServerConfig.Mail.Port = silent.port();
    g_ServerConfig.Mail.IsAttachMode = 1;
    PublishSettings();
    AddThreeSessions();
    m_mailer.SetExchangeTimeout(std::chrono::hours(1));
    ASSERT_TRUE(m_mailer.Start());
    // Wake starts a report on the running mail thread without waiting for the interval.
    m_mailer.Wake();
    // Polls up to 1000 × 10 ms, ten seconds, for the mailer's connection.
    for (int i = 0; i < 1000 && !silent.Accepted(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(silent.Accepted());
    m_mailer.Stop(); // returns although the server never answers
    EXPECT_FALSE(m_mailer.IsRunning());
    for (const LoggedLine& line : Logged()) {
        EXPECT_EQ(line.text.find("Mail sent successfully"), std::string::npos);
        // The stop gave the report up; the server is not blamed for it.
        EXPECT_EQ(line.text.find("Server didn't respond"), std::string::npos) << line.text;
    }
    // The lines went into the report file, deleted with the given-up report.
    EXPECT_EQ(m_mailer.GetReportLineCount(), 0u);
    EXPECT_TRUE(TemporaryFolderEmpty());
    silent.Release();
}

// Four threads add 300 lines each while the test wakes the mail thread for one report after
// another. Afterwards every line must appear in exactly one attachment, with each session's lines
// in order and no gap across attachments.
TEST_F(MailReportTest, SessionThreadsAddLinesWhileTheMailThreadSends) {
    CAiosmtpdServer server(m_inbox.path(), kLogin, kPassword);
    ASSERT_GT(server.port(), 0);
    ReportAttachedTo(server.port());
    ASSERT_TRUE(m_mailer.Start());
    auto sent = [this] {
        int count = 0;
        for (const LoggedLine& line : Logged())
            count += line.text.rfind("Mail sent successfully", 0) == 0;
        return count;
    };
    // Polls up to 3000 × 10 ms, thirty seconds, until at least count success lines are logged.
    auto waitSent = [&](int count) {
        for (int i = 0; i < 3000 && sent() < count; ++i)
            std::this_thread::sleep_for(10ms);
        return sent() >= count;
    };

    constexpr int kSessions = 4;
    constexpr int kLinesEach = 300;
    std::atomic<int> finished{0};
    std::vector<std::thread> sessions;
    for (int s = 0; s < kSessions; ++s)
        sessions.emplace_back([this, s, &finished] {
            for (int i = 0; i < kLinesEach; ++i) {
                m_mailer.AddReportLine("session " + std::to_string(s) + " line " +
                                       std::to_string(i));
                // A short sleep every 50 lines lets reports fall between a session's lines.
                if (i % 50 == 0)
                    std::this_thread::sleep_for(1ms);
            }
            ++finished;
        });
    // Reports go out one after another while the sessions add their lines.
    int reports = 0;
    // Each pass wakes the thread and waits for one more success, so reports keep going out while
    // lines arrive.
    while (finished.load() < kSessions) {
        m_mailer.Wake();
        ASSERT_TRUE(waitSent(++reports));
    }
    for (auto& session : sessions)
        session.join();
    // One last report takes the lines added after the previous one.
    m_mailer.Wake();
    ASSERT_TRUE(waitSent(++reports));
    m_mailer.Stop();

    // Every line went out in exactly one report, whole and in its order.
    std::map<std::string, int> seen;
    std::vector<int> next(kSessions, 0);
    // A wake that came during a report may have sent one more.
    for (int message = 1;
         std::filesystem::exists(m_inbox.file(std::to_string(message)) + ".attach"); ++message)
        for (std::string line :
             SplitLines(ReadBytes(m_inbox.file(std::to_string(message)) + ".attach"))) {
            // The first collected line follows the summary's last on its line.
            const std::size_t at = line.find("session ");
            if (at == std::string::npos)
                continue;
            // Drops the summary text that shares a line with the first collected line.
            line.erase(0, at);
            ++seen[line];
            int session = 0, index = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "session %d line %d", &session, &index), 2) << line;
            // Attachments are read in message order, so each session's indexes must run 0, 1, 2,
            // …; a line lost, repeated or reordered between reports breaks the run.
            EXPECT_EQ(index, next[session]) << line;
            next[session] = index + 1;
        }
    EXPECT_EQ(m_mailer.GetReportLineCount(), 0u);
    // 4 × 300 = 1200 distinct lines.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kSessions * kLinesEach));
    for (const auto& [line, count] : seen)
        EXPECT_EQ(count, 1) << line;
}

// Adds more long lines than a report may hold. Each line is cut and kept until kReportLinesLimit
// would be passed. The rest are only counted, and the count goes into the attachment as a note.
TEST_F(MailReportTest, TheReportLinesAreCutAndBoundedAndTheirLeftOutCounted) {
    CAiosmtpdServer server(m_inbox.path(), kLogin, kPassword);
    ASSERT_GT(server.port(), 0);
    ReportAttachedTo(server.port());
    // Closed sessions with a 4,000-byte name each, more than one report holds.
    // Its third-last byte of the line bound begins a three-byte character.
    const std::string name =
        "Close connection ID=" + std::string(1003, 'u') + "\xEA\xB0\x80" + std::string(2974, 'v');
    const std::size_t limit = CSendMailThread::kReportLinesLimit;
    // Each line is cut to one byte below the line bound (the character).
    const std::size_t fit = limit / (CSendMailThread::kReportLineLimit - 1);
    for (std::size_t i = 0; i < fit + 100; ++i)
        m_mailer.AddReportLine(name);
    // Lines past the bound are not stored, so the count stops at fit.
    EXPECT_EQ(m_mailer.GetReportLineCount(), fit);
    m_mailer.SendReport(LocalTime(2004, 9, 13, 17, 5, 9));
    const std::string attached = ReadBytes(m_inbox.file("1.attach"));
    const std::vector<std::string> lines = SplitLines(attached);
    std::size_t kept = 0;
    for (const std::string& line : lines) {
        if (line.find("Close connection ID=") == std::string::npos)
            continue;
        ++kept;
        // Cut to the line bound, before the character that would cross it.
        EXPECT_EQ(line.size() - line.find("Close connection ID="),
                  CSendMailThread::kReportLineLimit - 1);
    }
    EXPECT_EQ(kept, fit);
    EXPECT_NE(attached.find("\r\n100 closed sessions were left out of this report; they came "
                            "faster than it can hold"),
              std::string::npos);
    // The next report starts empty, its count too.
    EXPECT_EQ(m_mailer.GetReportLineCount(), 0u);
    m_mailer.AddReportLine("Close connection ID=anna");
    m_mailer.SendReport(LocalTime(2004, 9, 13, 17, 5, 10));
    const std::string second = ReadBytes(m_inbox.file("2.attach"));
    // After the bound was hit, the next report stores lines again and carries no left-out note.
    EXPECT_NE(second.find("Close connection ID=anna\r\n"), std::string::npos);
    EXPECT_EQ(second.find("left out"), std::string::npos);
}

// With reports off, AddReportLine clears the list instead of adding, and SendReport sends and logs
// nothing.
TEST_F(MailReportTest, ReportLinesFollowTheSwitch) {
    AddThreeSessions();
    EXPECT_EQ(m_mailer.GetReportLineCount(), 3u);
    g_ServerConfig.Mail.IsUse = 0;
    PublishSettings();
    // With reports off, the next closed session empties the list instead.
    m_mailer.AddReportLine("Close connection ID=dora");
    EXPECT_EQ(m_mailer.GetReportLineCount(), 0u);
    m_mailer.SendReport();
    EXPECT_TRUE(Logged().empty());
}

// Sessions add no line while reports are off, so the mail thread's own cycle
// empties what was gathered before the switch-off, without a report.
TEST_F(MailReportTest, TheCycleEmptiesTheLinesWhileReportsAreOff) {
    AddThreeSessions();
    g_ServerConfig.Mail.IsUse = 0;
    PublishSettings();
    ASSERT_TRUE(m_mailer.Start());
    m_mailer.Wake();
    // Thirty seconds for the woken mail thread's cycle to clear the lines.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (m_mailer.GetReportLineCount() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(m_mailer.GetReportLineCount(), 0u);
    m_mailer.Stop();
    EXPECT_TRUE(Logged().empty());
}

// A bound address that is neither local nor loopback makes SendReport ask the source once to
// listen on every address, and the report then says "Any address". An empty, local or loopback
// address asks nothing and is shown as it is.
TEST_F(MailReportTest, GoneListeningAddressAsksForARestart) {
    CAiosmtpdServer server(m_inbox.path(), kLogin, kPassword);
    ASSERT_GT(server.port(), 0);
    g_ServerConfig.Mail.Port = server.port();
    PublishSettings();
    // Whichever address this host lists first, so the row needs no fixed address.
    const std::string local = LocalIPs().front();
    struct Row {
        const char* name;
        std::string bound;
        int restarts;
        std::string homeLine; // as the report reads it
    };
    const Row rows[] = {
        {"any address", "", 0, "Home IP = Any address, Port = 2121\r\n"},
        {"a local address", local, 0, "Home IP = " + local + ", Port = 2121\r\n"},
        // Loopback is not in the address list, but it is never gone.
        {"loopback", "127.0.0.1", 0, "Home IP = 127.0.0.1, Port = 2121\r\n"},
        // The server then listens on every address, and the report says so.
        {"a gone address", "203.0.113.77", 1, "Home IP = Any address, Port = 2121\r\n"}};
    int messages = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Reset so each row counts only its own restart request.
        m_source.restarts = 0;
        m_source.facts.BoundHomeIP = row.bound;
        // Without a time the report is made now: one message per row, stems 1 to 4.
        m_mailer.SendReport();
        EXPECT_EQ(m_source.restarts.load(), row.restarts);
        const std::string stem = m_inbox.file(std::to_string(++messages));
        ASSERT_TRUE(std::filesystem::exists(stem + ".eml"));
        EXPECT_NE(ReadBytes(stem + ".text").find(row.homeLine), std::string::npos)
            << ReadBytes(stem + ".text");
    }
}

// ReportInterval gives minutes × 60 000 ms for 5 to 300 minutes, so 30 gives 1 800 000. Below 5,
// above 300 or with reports off it gives 300 000 ms, so 301 falls back to five minutes, not 300.
TEST(MailReportInterval, FollowsTheSettings) {
    struct Row {
        const char* name;
        int use;
        int minutes;
        std::chrono::milliseconds expected;
    };
    const Row rows[] = {{"below five", 1, 3, 300000ms}, {"five", 1, 5, 300000ms},
                        {"thirty", 1, 30, 1800000ms},   {"three hundred", 1, 300, 18000000ms},
                        {"above", 1, 301, 300000ms},    {"reports off", 0, 30, 300000ms}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CMailConfig mail;
        mail.IsUse = row.use;
        mail.SendTime = row.minutes;
        EXPECT_EQ(CSendMailThread::ReportInterval(mail), row.expected);
    }
}

// ParseMountPoints keeps the second field of every mount-table line in order and turns "\040" into
// a blank. MountPointOf picks the longest mount point the path equals or continues with "/". So
// "/srv/ftpx" falls to "/", and a relative or empty path gives "".
TEST(HostFacts, MountPoints) {
    const std::string table = "sysfs /sys sysfs rw 0 0\n"
                              "/dev/sda1 / ext4 rw 0 0\n"
                              "/dev/sdb1 /srv/ftp\\040data ext4 rw 0 0\n"
                              "/dev/sdc1 /srv/ftp ext4 rw 0 0\n";
    std::vector<std::string> points = ParseMountPoints(table);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[2], "/srv/ftp data");
    struct Row {
        const char* name;
        std::string path;
        std::string expected;
    };
    const Row rows[] = {
        {"root", "/home/user", "/"},
        {"mounted folder", "/srv/ftp/pub", "/srv/ftp"},
        {"the mount point itself", "/srv/ftp", "/srv/ftp"},
        {"escaped blank", "/srv/ftp data/logs", "/srv/ftp data"},
        {"name sharing a prefix", "/srv/ftpx", "/"},
        {"relative", "logs", ""},
        {"empty", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MountPointOf(row.path, points), row.expected);
    }
}

TEST(HostFacts, UsageLinesAndLocalAddresses) {
    TempDir dir;
    // Two paths on one file system give a single line; the relative and empty paths give none.
    std::string lines = GetFileSystemUsageText({dir.path(), dir.path() + "/x", "relative", ""});
    // One line for the one file system both paths live on.
    EXPECT_TRUE(std::regex_match(lines, std::regex("/[^\r\n]*: [0-9]+ / [0-9]+\r\n"))) << lines;
    std::vector<std::string> addresses = LocalIPs();
    ASSERT_FALSE(addresses.empty());
    if (addresses.size() > 1) {
        EXPECT_EQ(std::find(addresses.begin(), addresses.end(), "127.0.0.1"), addresses.end());
    }
}

// The report's free space is the disk-space helper's, as in the window: all
// free bytes of the file system, the ones kept back for the superuser too.
TEST(HostFacts, UsageLinesShowTheDiskSpaceHelpersFigures) {
    TempDir dir;
    std::string line, expected;
    // Other programs write to the same disk: compare only when the helper read
    // the same figures just before and just after the line was made.
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::string totalBefore, freeBefore, totalAfter, freeAfter;
        ASSERT_TRUE(GetDiskSpaceText(dir.path(), totalBefore, freeBefore));
        line = GetFileSystemUsageText({dir.path()});
        ASSERT_TRUE(GetDiskSpaceText(dir.path(), totalAfter, freeAfter));
        if (freeBefore != freeAfter || totalBefore != totalAfter)
            continue;
        // The line must end in ": free / total" built from the helper's own texts, after the mount
        // point.
        expected = ": " + freeBefore + " / " + totalBefore + "\r\n";
        break;
    }
    // Fifty tries without two matching readings fail the test.
    ASSERT_FALSE(expected.empty()) << "the disk never held still";
    ASSERT_GE(line.size(), expected.size());
    EXPECT_EQ(line.substr(line.size() - expected.size()), expected) << line;
}

// GetFileSystemUsageText also takes a reporter and a mount-table path. If the table cannot be read
// or a mount point is gone, it returns "" and reports once with ENOENT.
TEST(HostFacts, FileSystemsThatCannotBeReadAreReported) {
    TempDir dir;
    std::vector<std::tuple<int, int, std::string>> reports;
    auto report = [&](int kind, int error, const std::string& name) {
        reports.emplace_back(kind, error, name);
    };
    // A mount table that cannot be read.
    EXPECT_EQ(GetFileSystemUsageText({dir.path()}, report, dir.file("no-mounts")), "");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], std::make_tuple(ECODE_CFILE_OPEN, ENOENT, dir.file("no-mounts")));

    // A mount point that has gone since the table was read.
    reports.clear();
    const std::string gone = dir.file("gone");
    WriteBytes(dir.file("mounts"), "tmpfs " + gone + " tmpfs rw 0 0\n");
    // The path lies below the gone mount point, yet the report names the mount point itself.
    EXPECT_EQ(GetFileSystemUsageText({gone + "/logs"}, report, dir.file("mounts")), "");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], std::make_tuple(ECODE_FOLDER_NOTFOUND, ENOENT, gone));
}

// BuildReportText is called directly with chosen facts and addresses, so the summary is checked
// without any mail server.
TEST_F(MailReportTest, SummaryPiecesFollowTheSettings) {
    struct Row {
        const char* name;
        std::vector<std::string> addresses;
        DWORD passiveFlags;
        int maxConnect;
        std::string bound;
        std::vector<std::string> expectedPieces;
        std::vector<std::string> absentPieces;
    };
    // No addresses gives no Home IP Numbers line. The passive flag without a port range gives no
    // Passive IP line. A nonzero MaxConnectUser shows as its number, and addresses are listed from
    // last to first.
    const Row rows[] = {
        {"no local address",
         {},
         SF_PASSIVE | SF_PASV_PORT_RANGE,
         0,
         "",
         {"Max connect = *, Max speed = 100 KB\r\n"},
         {"Home IP Numbers"}},
        {"one local address",
         {"10.0.0.1"},
         SF_PASSIVE,
         50,
         "10.0.0.1",
         {"Home IP = 10.0.0.1, Port = 2121\r\n", "Max connect = 50, Max speed",
          "Home IP Numbers = 10.0.0.1"},
         {"Passive IP", ", 10.0.0.1"}},
        {"passive range on",
         {"10.0.0.1", "10.0.0.2", "10.0.0.3"},
         SF_PASSIVE | SF_PASV_PORT_RANGE,
         0,
         "",
         {"Home IP Numbers = 10.0.0.3, 10.0.0.2, 10.0.0.1\r\nPassive IP: (none), Port range: "
          "7400 - 7500"},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clearing both passive flags first leaves each row with only its own.
        g_ServerConfig.SetServerFlag(0, SF_PASSIVE | SF_PASV_PORT_RANGE);
        g_ServerConfig.SetServerFlag(1, row.passiveFlags);
        g_ServerConfig.MaxConnectUser = row.maxConnect;
        PublishSettings();
        CMailReportFacts facts = m_source.facts;
        facts.BoundHomeIP = row.bound;
        std::string text = m_mailer.BuildReportText(std::time(nullptr), facts, row.addresses);
        for (const std::string& piece : row.expectedPieces)
            EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
        for (const std::string& piece : row.absentPieces)
            EXPECT_EQ(text.find(piece), std::string::npos) << piece << "\n" << text;
    }
}
