/*
 * Tests of the SMTP client session, each against a small server that plays a fixed script. A test
 * builds a CScriptedSmtpServer from a lambda that sends replies and reads commands over a
 * Connection, points a CSmtpSession at its port, then drives Connect, SendMessage and Quit.
 * Afterwards it checks the session's error text, the command lines the server recorded, or the
 * message data the script kept. Most tests run a table of rows under SCOPED_TRACE so that a
 * failure names its row. The TLS test uses a CAiosmtpdServer with generated certificates and
 * points SSL_CERT_FILE at the certificate it trusts.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <thread>

#include <filesystem>

#include "FileBytes.h"
#include "SmtpTestServers.h"
#include "TempDir.h"
#include "platform/LocalAddresses.h"
#include "services/MimeMessage.h"
#include "services/SmtpSession.h"

using namespace bv;
using namespace std::chrono_literals;
using Connection = CScriptedSmtpServer::Connection;

namespace {

// Answers the mail transaction after the greeting and login, keeping the data.
void AnswerTransaction(Connection& c, std::string* data, const char* recipientReply = "250 ok") {
    // Commands are read in order but not checked, so the client's own sequence shows up in the
    // server's recorded lines.
    c.ReadLine(); // MAIL FROM
    c.Send("250 sender ok\r\n");
    c.ReadLine(); // RCPT TO
    c.Send(std::string(recipientReply) + "\r\n");
    // When the client does not go on to DATA, the script ends here and `data` is left untouched.
    if (c.ReadLine() != "DATA")
        return;
    c.Send("354 go ahead\r\n");
    *data = c.ReadData();
    c.Send("250 queued\r\n");
    if (c.ReadLine() == "QUIT")
        c.Send("221 bye\r\n");
}

// The test that sends through AnswerTransaction looks for these two addresses in the MAIL FROM and
// RCPT TO lines, and for the sender in the From header.
void FillMessage(CReportMail& mail, const std::string& body) {
    mail.m_strSenderAddress = "server@example.test";
    mail.AddRecipient("admin@example.test", "");
    mail.m_strBody = body;
}

// One of this host's addresses that is not loopback; empty when it has none.
std::string OffLoopbackAddress() {
    // Only the first address that is not loopback is returned; the caller skips its test when the
    // result is empty.
    std::vector<std::string> list;
    GetLocalIPList(list);
    for (const std::string& address : list)
        if (!IsLoopbackIP(address))
            return address;
    return {};
}

// Offers AUTH LOGIN but no STARTTLS and takes any login.
void AnswerLoginInClear(Connection& c) {
    c.Send("220 hi\r\n");
    c.ReadLine(); // EHLO
    // The second line, "250 AUTH LOGIN", ends the multi-line EHLO reply and no STARTTLS is
    // offered, so whether the client logs in depends only on the server's address.
    c.Send("250-mail.test\r\n250 AUTH LOGIN\r\n");
    if (c.ReadLine() != "AUTH LOGIN")
        return;
    // Each prompt is answered by reading one client line and ignoring it, so any account and
    // password are accepted.
    c.Send("334 VXNlcm5hbWU6\r\n");
    c.ReadLine();
    c.Send("334 UGFzc3dvcmQ6\r\n");
    c.ReadLine();
    c.Send("235 welcome\r\n");
    if (c.ReadLine() == "QUIT")
        c.Send("221 bye\r\n");
}

} // namespace

TEST(SmtpSession, CredentialsGoOnlyUnderTlsOrToLoopback) {
    struct Row {
        const char* address;
        bool encrypted;
        bool allowed;
    };
    const Row rows[] = {
        {"127.0.0.1", false, true},
        {"127.8.9.10", false, true},
        {"::1", false, true},
        {"::ffff:127.0.0.1", false, true},
        {"192.0.2.7", false, false},
        {"192.0.2.7", true, true},
        {"10.127.0.1", false, false},
        {"2001:db8::1", false, false},
        {"::ffff:192.0.2.7", false, false},
        {"::", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.address) + (row.encrypted ? " under TLS" : " in clear"));
        // One zeroed storage is viewed as both address kinds. IPv4 parsing is tried first and IPv6
        // second, and the family is set to match the parse that worked. A row that neither parse
        // accepts aborts the test.
        sockaddr_storage storage{};
        auto* address = reinterpret_cast<sockaddr*>(&storage);
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        if (::inet_pton(AF_INET, row.address, &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
        } else {
            ASSERT_EQ(::inet_pton(AF_INET6, row.address, &v6->sin6_addr), 1);
            v6->sin6_family = AF_INET6;
        }
        EXPECT_EQ(MaySendCredentials(row.encrypted, address), row.allowed);
    }
    // A server whose address cannot be read gets the login under TLS only.
    EXPECT_FALSE(MaySendCredentials(false, nullptr));
    EXPECT_TRUE(MaySendCredentials(true, nullptr));
}

// The same scripted server is reached over loopback and over this host's own network address; only
// the loopback connection may log in without TLS.
TEST(SmtpSession, NoLoginInClearExceptOnLoopback) {
    struct Row {
        const char* name;
        std::string address;
        bool loggedIn;
    };
    const Row rows[] = {
        {"server on loopback", "127.0.0.1", true},
        {"server on this host's network address", OffLoopbackAddress(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // GTEST_SKIP returns from the whole test body. The loopback row comes first, so it has
        // already run by then.
        if (row.address.empty())
            GTEST_SKIP() << "this host has no address besides loopback";
        CScriptedSmtpServer server(AnswerLoginInClear, row.address);
        CSmtpSession smtp(row.address.c_str(), server.port());
        smtp.SetTimeout(5s);
        smtp.SetAuth("account", "secret");
        // Connect covers the greeting, EHLO and the login. Off loopback it fails with the refusal
        // text before any credential is sent.
        EXPECT_EQ(smtp.Connect(), row.loggedIn) << smtp.GetLastErrorText();
        if (row.loggedIn)
            EXPECT_TRUE(smtp.Quit());
        else
            EXPECT_EQ(smtp.GetLastErrorText(),
                      "SMTP::Login refused: the server offers no secure connection");
        server.Release();
        std::vector<std::string> lines = server.Lines();
        ASSERT_FALSE(lines.empty());
        // rfind with position 0 matches only at the start, so this checks that the first line
        // begins with "EHLO ".
        EXPECT_EQ(lines[0].rfind("EHLO ", 0), 0u);
        // Any "AUTH LOGIN" command, the line "c2VjcmV0", or the plain password in any recorded
        // line counts as a login attempt.
        bool sentLogin = false;
        for (const std::string& line : lines)
            sentLogin = sentLogin || line == "AUTH LOGIN" || line == "c2VjcmV0" ||
                        line.find("secret") != std::string::npos;
        // Off loopback neither the account nor the password crossed in clear.
        EXPECT_EQ(sentLogin, row.loggedIn);
    }
}

// The greeting arrives in two writes 20 ms apart. The client must keep reading "220-" continuation
// lines until the final "220 " line. The EHLO reply lists no AUTH, yet the session still tries
// AUTH LOGIN, and the 502 refusal does not fail Connect.
TEST(SmtpSession, MultiLineRepliesRefusedAuthAndRecipient) {
    std::string data;
    CScriptedSmtpServer server([&](Connection& c) {
        // A greeting of several lines, sent in pieces.
        c.Send("220-mail.test welcomes you\r\n");
        std::this_thread::sleep_for(20ms);
        c.Send("220-second line\r\n220 ready\r\n");
        c.ReadLine(); // EHLO
        c.Send("250-mail.test\r\n250-SIZE 1000\r\n250 8BITMIME\r\n");
        c.ReadLine(); // AUTH LOGIN
        c.Send("502 not implemented\r\n");
        AnswerTransaction(c, &data, "550 no such user");
    });
    // The session is built without a host, and SetServer supplies the host and port before
    // Connect.
    CSmtpSession smtp(nullptr, 25);
    smtp.SetServer("127.0.0.1", server.port());
    smtp.SetTimeout(5s);
    smtp.SetAuth("account", "secret");
    ASSERT_TRUE(smtp.Connect()) << smtp.GetLastErrorText();
    CReportMail mail;
    FillMessage(mail, "first\r\n.\r\n.abc\r\nlast");
    EXPECT_TRUE(smtp.SendMessage(mail)) << smtp.GetLastErrorText();
    EXPECT_TRUE(smtp.Quit());
    server.Release();

    std::vector<std::string> lines = server.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("EHLO ", 0), 0u);
    EXPECT_EQ(lines[1], "AUTH LOGIN");
    // No credentials after the refusal: the transaction follows at once.
    EXPECT_EQ(lines[2], "MAIL FROM: <server@example.test>");
    EXPECT_EQ(lines[3], "RCPT TO: <admin@example.test>");
    EXPECT_EQ(lines[4], "DATA"); // the refused recipient is not judged
    // The body's lines that begin with "." went out with one more.
    EXPECT_NE(data.find("\r\n\r\nfirst\r\n..\r\n..abc\r\nlast\r\n"), std::string::npos) << data;
    EXPECT_EQ(data.rfind("From: server@example.test\r\n", 0), 0u);
}

// A 500 answer to EHLO makes the session retry with HELO. The body then checks how bare line ends
// are handled.
TEST(SmtpSession, HeloWhenEhloIsUnknownAndBareLineEnds) {
    std::string data;
    CScriptedSmtpServer server([&](Connection& c) {
        c.Send("220 old server\r\n");
        c.ReadLine(); // EHLO
        c.Send("500 command unrecognized\r\n");
        c.ReadLine(); // HELO
        c.Send("250 hello\r\n");
        AnswerTransaction(c, &data);
    });
    CSmtpSession smtp("127.0.0.1", server.port());
    smtp.SetTimeout(5s);
    ASSERT_TRUE(smtp.Connect()) << smtp.GetLastErrorText();
    CReportMail mail;
    // Bare CR and LF from outside texts become CR LF before the dot-stuffing.
    FillMessage(mail, "name\n.\rend\r\r\n.");
    EXPECT_TRUE(smtp.SendMessage(mail)) << smtp.GetLastErrorText();
    smtp.Quit();
    server.Release();
    std::vector<std::string> lines = server.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("HELO ", 0), 0u);
    // Traced: "name\n" becomes "name\r\n"; ".\r" becomes ".\r\n" and is stuffed to "..\r\n";
    // "end\r\r\n" becomes "end\r\n\r\n"; the final "." becomes "..\r\n".
    EXPECT_NE(data.find("\r\n\r\nname\r\n..\r\nend\r\n\r\n..\r\n"), std::string::npos) << data;
}

// A failing reply yields an error text of the form "[code:description] - reply". A greeting other
// than 220 and a server that closes at once both give the same "didn't respond" text. In the HELO
// row, 502 refuses EHLO and 501 refuses HELO.
TEST(SmtpSession, FailuresGiveTheirTexts) {
    struct Row {
        const char* name;
        std::function<void(Connection&)> script;
        std::string expectedError;
    };
    const Row rows[] = {
        {"wrong password",
         [](Connection& c) {
             c.Send("220 hi\r\n");
             c.ReadLine();
             c.Send("250-mail.test\r\n250 AUTH LOGIN\r\n");
             c.ReadLine();
             c.Send("334 VXNlcm5hbWU6\r\n");
             c.ReadLine();
             c.Send("334 UGFzc3dvcmQ6\r\n");
             c.ReadLine();
             c.Send("535 5.7.8 Authentication credentials invalid\r\n");
             c.ReadLine();
         },
         "SMTP::[535:SMTP server authentication failed] - 535 5.7.8 Authentication credentials "
         "invalid"},
        {"greeting not 220",
         [](Connection& c) {
             c.Send("554 go away\r\n");
             c.ReadLine();
         },
         "SMTP::Server didn't respond."},
        {"server closes at once", [](Connection&) {}, "SMTP::Server didn't respond."},
        {"HELO refused",
         [](Connection& c) {
             c.Send("220 hi\r\n");
             c.ReadLine();
             c.Send("502 no\r\n");
             c.ReadLine();
             c.Send("501 bad name\r\n");
             c.ReadLine();
         },
         "SMTP::[501:SMTP server error] - 501 bad name"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CScriptedSmtpServer server(row.script);
        CSmtpSession smtp("127.0.0.1", server.port());
        smtp.SetTimeout(5s);
        smtp.SetAuth("account", "secret");
        EXPECT_FALSE(smtp.Connect());
        EXPECT_FALSE(smtp.IsConnected());
        EXPECT_EQ(smtp.GetLastErrorText(), row.expectedError);
        // The credentials never show in an error text.
        EXPECT_EQ(smtp.GetLastErrorText().find("c2VjcmV0"), std::string::npos);
        EXPECT_EQ(smtp.GetLastErrorText().find("secret"), std::string::npos);
    }
}

// A session that was never connected reports "SMTP::OK", treats Quit as done, refuses to send, and
// fails Connect because it has no server set.
TEST(SmtpSession, WithoutConnection) {
    CSmtpSession smtp;
    EXPECT_EQ(smtp.GetLastErrorText(), "SMTP::OK");
    EXPECT_TRUE(smtp.Quit());
    CReportMail mail;
    FillMessage(mail, "x");
    EXPECT_FALSE(smtp.SendMessage(mail));
    EXPECT_EQ(smtp.GetLastErrorText(), "SMTP::Must be connected");
    EXPECT_FALSE(smtp.Connect()); // no server
    EXPECT_EQ(smtp.GetLastErrorText(), "SMTP::Unable to connect to server");
}

// The script answers only EHLO and QUIT. A mail with no recipients is therefore refused by the
// session before any transaction command is answered, and Quit still succeeds.
TEST(SmtpSession, NoRecipients) {
    std::string data;
    CScriptedSmtpServer server([&](Connection& c) {
        c.Send("220 hi\r\n");
        c.ReadLine();
        c.Send("250 ok\r\n");
        if (c.ReadLine() == "QUIT")
            c.Send("221 bye\r\n");
    });
    CSmtpSession smtp("127.0.0.1", server.port());
    smtp.SetTimeout(5s);
    ASSERT_TRUE(smtp.Connect());
    CReportMail mail;
    EXPECT_FALSE(smtp.SendMessage(mail));
    EXPECT_EQ(smtp.GetLastErrorText(), "SMTP::No Recipients");
    EXPECT_TRUE(smtp.Quit());
}

TEST(SmtpSession, ClosedPort) {
    int port;
    {
        // A port that was free a moment ago and has no listener now.
        CScriptedSmtpServer probe([](Connection&) {});
        port = probe.port();
    }
    // The probe server has been destroyed at the end of the block above, so nothing listens on
    // this port now.
    CSmtpSession smtp("127.0.0.1", port);
    smtp.SetTimeout(5s);
    EXPECT_FALSE(smtp.Connect());
    EXPECT_EQ(smtp.GetLastErrorText(), "SMTP::Unable to connect to server");
}

TEST(SmtpSession, SilentServerTimesOut) {
    CScriptedSmtpServer server([](Connection& c) { c.StaySilent(); });
    CSmtpSession smtp("127.0.0.1", server.port());
    // Against a server that never sends a greeting, the 200 ms timeout ends in "didn't respond"
    // rather than a time-out text.
    smtp.SetTimeout(200ms);
    EXPECT_FALSE(smtp.Connect());
    EXPECT_EQ(smtp.GetLastErrorText(), "SMTP::Server didn't respond.");
    server.Release();
}

TEST(SmtpSession, StopCutsALongWaitShort) {
    struct Row {
        const char* name;
        std::chrono::milliseconds stopAfter;
    };
    // Given up before the connection is made, and while waiting for the greeting.
    const Row rows[] = {{"stopped before connecting", 0ms}, {"stopped at the greeting", 100ms}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CScriptedSmtpServer server([](Connection& c) { c.StaySilent(); });
        // In the 0 ms row the flag is already set, so Connect sees the stop before it connects.
        // The one-hour timeout ensures that only the stop check can end the wait.
        std::atomic<bool> stop{row.stopAfter.count() == 0};
        CSmtpSession smtp("127.0.0.1", server.port());
        smtp.SetTimeout(std::chrono::hours(1));
        smtp.SetStopCheck([&] { return stop.load(); });
        // The thread captures the flag and the row by reference; it is joined after Connect
        // returns, so both outlive it.
        std::thread stopper([&] {
            std::this_thread::sleep_for(row.stopAfter);
            stop = true;
        });
        EXPECT_FALSE(smtp.Connect()); // returns although the server never answers
        stopper.join();
        // The stop is logged as such, not as a server that failed to answer.
        EXPECT_EQ(smtp.GetLastErrorText(), "SMTP::Stopped");
        server.Release();
    }
}

TEST(SmtpSession, StartTlsWhenOffered) {
    TempDir dir;
    ASSERT_TRUE(MakeTestCertificate(dir.file("good.pem"), dir.file("good.key"), "127.0.0.1"));
    ASSERT_TRUE(MakeTestCertificate(dir.file("other.pem"), dir.file("other.key"), "127.0.0.2"));
    struct Row {
        const char* name;
        std::string certificate;
        bool delivered;
    };
    const Row rows[] = {
        {"certificate for the server's address", "good", true},
        {"certificate for another address", "other", false},
    };
    const char* savedTrust = std::getenv("SSL_CERT_FILE");
    // The value is copied into a string because a later setenv may change what getenv's pointer
    // refers to; it is restored after the loop.
    std::string saved = savedTrust ? savedTrust : "";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir inbox;
        CAiosmtpdServer server(inbox.path(), "account", "secret",
                               dir.file(row.certificate + ".pem"),
                               dir.file(row.certificate + ".key"));
        ASSERT_GT(server.port(), 0);
        // The server's own certificate is the one authority trusted here.
        ::setenv("SSL_CERT_FILE", dir.file(row.certificate + ".pem").c_str(), 1);
        CSmtpSession smtp("127.0.0.1", server.port());
        smtp.SetTimeout(10s);
        smtp.SetAuth("account", "secret");
        bool connected = smtp.Connect();
        EXPECT_EQ(connected, row.delivered) << smtp.GetLastErrorText();
        if (!row.delivered) {
            // A peer that cannot prove its name gets neither the login nor the mail.
            EXPECT_EQ(smtp.GetLastErrorText(), "SMTP::Secure connection failed");
            continue;
        }
        EXPECT_TRUE(smtp.IsEncrypted());
        CReportMail mail;
        FillMessage(mail, "over TLS");
        EXPECT_TRUE(smtp.SendMessage(mail)) << smtp.GetLastErrorText();
        EXPECT_TRUE(smtp.Quit());
        // The data ends with an empty line before the lone ".".
        EXPECT_EQ(ReadBytes(inbox.file("1.text")), "over TLS\r\n\r\n");
    }
    if (savedTrust)
        ::setenv("SSL_CERT_FILE", saved.c_str(), 1);
    else
        ::unsetenv("SSL_CERT_FILE");
}

TEST(SmtpSession, AReplyWithoutEndIsGivenUp) {
    // After the greeting, the EHLO reply never ends: continuation lines, as fast
    // as the client takes them or one every 20 ms.
    auto endlessReply = [](std::chrono::milliseconds pause) {
        return [pause](Connection& c) {
            c.Send("220 hi\r\n");
            c.ReadLine(); // EHLO
            const std::string line = "250-" + std::string(996, 'x') + "\r\n";
            // Bounded only so that a broken client cannot keep the test alive.
            for (int i = 0; i < 200000 && c.Send(line); ++i)
                std::this_thread::sleep_for(pause);
        };
    };
    struct Row {
        const char* name;
        std::chrono::milliseconds pause;
        std::chrono::milliseconds timeout;
        std::chrono::milliseconds stopAfter; // 0: never
        std::string expectedError;
    };
    // In the flood, the client's reply cap is hit long before an hour passes. In the trickle, each
    // line arrives within about 20 ms, well inside 300 ms, so "Server time-out" shows that the
    // deadline covers the whole reply rather than each line. The third row is ended only by the
    // stop check after 300 ms.
    const Row rows[] = {
        {"flood past the reply cap", 0ms, std::chrono::hours(1), 0ms, "SMTP::Reply too long"},
        {"trickle past the deadline", 20ms, 300ms, 0ms, "SMTP::Server time-out"},
        {"trickle until the stop", 20ms, std::chrono::hours(1), 300ms, "SMTP::Stopped"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CScriptedSmtpServer server(endlessReply(row.pause));
        std::atomic<bool> stop{false};
        CSmtpSession smtp("127.0.0.1", server.port());
        smtp.SetTimeout(row.timeout);
        smtp.SetStopCheck([&] { return stop.load(); });
        std::thread stopper([&] {
            // Rows with a zero stopAfter never set the flag, so the thread returns at once.
            if (row.stopAfter.count() == 0)
                return;
            std::this_thread::sleep_for(row.stopAfter);
            stop = true;
        });
        EXPECT_FALSE(smtp.Connect());
        stopper.join();
        EXPECT_EQ(smtp.GetLastErrorText(), row.expectedError);
        server.Release();
    }
}
