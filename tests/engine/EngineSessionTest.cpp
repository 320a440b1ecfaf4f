// The control session end to end: greeting, login, the session's own
// commands, line assembly and the session's log lines.
#include "EngineFixture.h"
#include "ThreadNice.h"
#include "TransferFixture.h"
#include "engine/IcmpNameLookup.h"

#include "resources/StringTable.h"
#include "store/PasswordHash.h"
#include <fcntl.h>
#include <linux/filter.h>
#include <netdb.h>
#include <netinet/ip_icmp.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

namespace bv::test {
namespace {

// A session is deleted through its own type, whole, and owned by its thread
// alone: it hands out no shared ownership of itself.
static_assert(std::has_virtual_destructor_v<COnLineClient>);
// Both checks run at compile time, so a change to either property stops the build of these tests
// rather than failing one of them.
static_assert(!std::is_base_of_v<std::enable_shared_from_this<COnLineClient>, COnLineClient>);

// Every test on this fixture starts with the account bob, password secret, already present and the
// engine running. Tests that need other account settings change them afterwards through
// ChangeSettings.
class SessionTest : public EngineTest {
protected:
    void SetUp() override {
        // The base fixture is set up first, and the account is added before StartEngine. Every
        // fixture in this file that adds accounts keeps that order.
        EngineTest::SetUp();
        AddUser("bob", "secret");
        StartEngine();
    }
};

// Once logged in, the table checks that the command word is matched without regard to case while
// the TYPE argument is not ("TYPE a" is refused). It also checks that TYPE takes exactly one
// argument, that AUTH is unrecognized and that a second USER is still answered with 331.
TEST_F(SessionTest, LoginAndSessionCommandsAnswerExactly) {
    auto client = Connect();
    Login(*client, "bob", "secret");
    // Each row holds a trace name, the command sent and the one reply line it must draw.
    const CommandReply rows[] = {
        {"syst", "SYST", "215 UNIX Type: L8"},
        {"noop", "NOOP", "200 NOOP command successful."},
        {"noop_lower_case", "noop", "200 NOOP command successful."},
        {"type_a", "TYPE A", "200 Type set to A."},
        {"type_ascii", "TYPE ASCII", "200 Type set to A."},
        {"type_i", "TYPE I", "200 Type set to I."},
        {"type_binary", "TYPE BINARY", "200 Type set to I."},
        {"type_lower_case", "TYPE a", "501 Syntax error in parameters or arguments."},
        {"type_with_format", "TYPE A N", "501 Syntax error in parameters or arguments."},
        {"type_without_argument", "TYPE", "501 Syntax error in parameters or arguments."},
        {"auth", "AUTH TLS", "500 Syntax error, command unrecognized."},
        {"unknown", "FROB x", "500 Syntax error, command unrecognized."},
        {"second_user", "USER other", "331 Need password."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(client->Send(row.command + "\r\n"));
        EXPECT_EQ(client->ReadLine().value_or("<none>"), row.reply);
    }
    ASSERT_TRUE(client->Send("QUIT\r\n"));
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "221 Connection Closed. Bye.");
    // WaitClosed confirms the server closes after 221. WaitRemoved takes the running total of
    // sessions removed so far, here the first, and it finishes before any count is read.
    EXPECT_TRUE(client->WaitClosed());
    ASSERT_TRUE(WaitRemoved(1));

    // Exactly one login and one logout: the second USER after the login starts no new login, and
    // only FROB counts as an unknown command.
    EXPECT_EQ(CountEvents(SEID_USER_LOGIN), 1);
    EXPECT_EQ(CountEvents(SEID_USER_LOGOUT), 1);
    EXPECT_EQ(CountEvents(SEID_SERVER_UNKNOWN_COMMAND), 1); // AUTH posts none
    EXPECT_EQ(CountNotices(NOTIFY_SESSION_ADDED), 1);
    EXPECT_EQ(CountNotices(NOTIFY_SESSION_MODE), 1);
    // By the time the session is removed, a single session-time record of the account kind exists
    // for it.
    const auto records = m_stats.Records.Items();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Kind, SessionTimeKind::Account);
    EXPECT_EQ(records[0].UserID, "bob"); // a second USER keeps the first ID
    // Once removed, the session is no longer held by the client manager.
    EXPECT_EQ(m_engine->Clients().GetCount(), 0);
}

// A session's thread yields to the rest of the server: its nice value is two
// above the process's own, while the listen thread and every other thread
// the session did not start keep the process's value.
TEST_F(SessionTest, ASessionsThreadRunsBelowTheRestOfTheProcess) {
    // The process's own nice value is the baseline, and BackgroundNiceOfThisProcess gives the
    // value a session thread is expected to run at. The test is skipped where the two cannot
    // differ.
    const int own = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    const int background = BackgroundNiceOfThisProcess();
    if (background == own)
        GTEST_SKIP() << "the process already runs at the lowest priority";
    // These are the thread IDs already at the lower priority before any session exists, so the
    // session's thread can be told apart from them.
    const std::vector<std::string> before = ThreadsAtNice(background);
    auto client = Connect();
    Login(*client, "bob", "secret");
    const std::vector<std::string> during = ThreadsAtNice(background);
    // Exactly one more thread runs at the lower priority once the login is done: the session's.
    ASSERT_EQ(during.size(), before.size() + 1);
    // Each entry under /proc/self/task is one thread of this process, named by its ID. Every
    // thread outside the lower-priority list must still have the process's value.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string tid = entry.path().filename().string();
        if (std::find(during.begin(), during.end(), tid) == during.end()) {
            EXPECT_EQ(ThreadNiceFromProc(tid), own) << "thread " << tid;
        }
    }
    ASSERT_TRUE(client->Send("QUIT\r\n"));
    EXPECT_TRUE(client->WaitClosed());
    ASSERT_TRUE(WaitRemoved(1));
    // After removal, the lower-priority threads come back to exactly the list seen before the
    // connection. So the session's thread ended and no other thread took its place at that value.
    EXPECT_EQ(WaitForThreadsAtNice(background, before.size()), before);
}

// A PASS after the login logs in again, with its own login message and
// event; a wrong one after the login closes the session as before it.
TEST_F(SessionTest, PassAfterLoginRunsTheLoginAgain) {
    // The settings change runs after the engine started, and an ASSERT inside the lambda returns
    // from the lambda only, not from the test. MaxConnect of 1 shows that the second PASS in the
    // same session is not counted as a second connection.
    ChangeSettings([](CSettingsSnapshot& settings) {
        CUser* bob = settings.Users.FindUser("bob");
        ASSERT_NE(bob, nullptr);
        bob->LoginMsgText = "Hello";
        bob->MaxConnect = 1;
    });
    auto client = Connect();
    ASSERT_TRUE(client->Send("USER bob\r\n"));
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "331 Need password.");
    // Each of the two rounds of the same PASS sends the login message as a "230- " line ahead of
    // the final 230. Each round also posts its own login event, hence the count of 2.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(client->Send("PASS secret\r\n"));
        EXPECT_EQ(client->ReadLine().value_or("<none>"), "230- Hello");
        EXPECT_EQ(client->ReadLine().value_or("<none>"), "230 User logged in, proceed.");
    }
    EXPECT_EQ(CountEvents(SEID_USER_LOGIN), 2);
    // Even after two logins, a wrong password is answered with 530 and the server closes the
    // control connection, posting one bad-password event.
    ASSERT_TRUE(client->Send("PASS wrong\r\n"));
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "530 Not logged in.");
    EXPECT_TRUE(client->WaitClosed());
    EXPECT_EQ(CountEvents(SEID_SERVER_BAD_PASSWORD), 1);
}

// The first USER names the session's account for good: after an unknown
// ID, a known one changes nothing and the password is refused.
TEST_F(SessionTest, SecondUserAfterAnUnknownIdKeepsTheRefusal) {
    // Both IDs draw the same 331, so the reply does not tell a known ID from an unknown one. The
    // session keeps the first ID, nobody, and the PASS that would match bob is refused with one
    // no-account event and no login.
    auto client = Connect();
    for (const char* id : {"nobody", "bob"}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(client->Send(std::string("USER ") + id + "\r\n"));
        EXPECT_EQ(client->ReadLine().value_or("<none>"), "331 Need password.");
    }
    ASSERT_TRUE(client->Send("PASS secret\r\n"));
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "530 Not logged in.");
    EXPECT_TRUE(client->WaitClosed());
    EXPECT_EQ(CountEvents(SEID_USER_LOGIN), 0);
    EXPECT_EQ(CountEvents(SEID_SERVER_NO_ACCOUNT), 1);
}

// Without a login, every command here but USER and AUTH is answered with 530. The last column says
// whether that refusal also posts a no-account event.
TEST_F(SessionTest, CommandsBeforeLoginAreRefused) {
    auto client = Connect();
    struct Row {
        const char* name;
        const char* command;
        const char* reply;
        bool event;
    };
    const Row rows[] = {
        {"list", "LIST", "530 Not logged in.", true},
        {"noop", "NOOP", "530 Not logged in.", true},
        {"unknown", "FROB", "530 Not logged in.", true},
        {"auth", "AUTH TLS", "500 Syntax error, command unrecognized.", false},
        {"user_without_id", "USER", "501 Syntax error in parameters or arguments.", false},
    };
    // events sums the flagged rows, three here: LIST, NOOP and FROB. AUTH's 500 and the bare
    // USER's 501 post none.
    int events = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(client->Send(std::string(row.command) + "\r\n"));
        EXPECT_EQ(client->ReadLine().value_or("<none>"), row.reply);
        events += row.event ? 1 : 0;
    }
    EXPECT_EQ(CountEvents(SEID_SERVER_NO_ACCOUNT), events);
}

// All six commands arrive in one write, and the session splits them into lines, answering each in
// the order of its command.
TEST_F(SessionTest, PipelinedCommandsRunInOrder) {
    auto client = Connect();
    ASSERT_TRUE(client->Send("USER bob\r\nPASS secret\r\nTYPE I\r\nSYST\r\nQUIT\r\nNOOP\r\n"));
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "331 Need password.");
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "230 User logged in, proceed.");
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "200 Type set to I.");
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "215 UNIX Type: L8");
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "221 Connection Closed. Bye.");
    // Nothing after QUIT runs.
    EXPECT_TRUE(client->WaitClosed());
    // Pending holds bytes the client received but did not read as a line. It is empty, so the NOOP
    // after QUIT drew no reply before the close.
    EXPECT_EQ(client->Pending(), "");
}

// A CR alone ends a line, and a line may be assembled from several writes. "US" and "ER bob\r"
// make one USER command, the LF that follows makes an empty line that draws no reply, and "PASS
// sec" joins "ret".
TEST_F(SessionTest, LineSplitAcrossWritesRunsOnce) {
    auto client = Connect();
    ASSERT_TRUE(client->Send("US"));
    ASSERT_TRUE(client->Send("ER bob\r"));
    // The LF alone ends an empty line, which is ignored.
    ASSERT_TRUE(client->Send("\nPASS sec"));
    ASSERT_TRUE(client->Send("ret\r\n"));
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "331 Need password.");
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "230 User logged in, proceed.");
    // A bare LF also ends a command line.
    ASSERT_TRUE(client->Send("NOOP\n"));
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "200 NOOP command successful.");
}

// After the login, the four bytes sent ahead of NOOP are stripped from the line, so the command
// runs, and the session logs that it received out of band data.
TEST_F(SessionTest, TelnetInterruptBytesAreRemoved) {
    auto client = Connect();
    Login(*client, "bob", "secret");
    ASSERT_TRUE(client->Send(std::string("\xFF\xF4\xFF\xF2NOOP\r\n")));
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "200 NOOP command successful.");
    EXPECT_TRUE(HasLogText("Received: out of band data"));
    // An IAC before any other byte stays part of the command word.
    ASSERT_TRUE(client->Send(std::string("\xFF"
                                         "ANOOP\r\n")));
    // Here the IAC byte is kept, so the word is not NOOP. Because the session is logged in, an
    // unknown word draws 500 rather than 530.
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "500 Syntax error, command unrecognized.");
}

// The 6,000 bytes with no line end are more than the session assembles into one line. The text is
// dropped, and the session still answers the QUIT that follows.
TEST_F(SessionTest, OverlongLineIsDroppedAndTheSessionGoesOn) {
    auto client = Connect();
    ASSERT_TRUE(client->Send(std::string(6000, 'x')));
    ASSERT_TRUE(client->Send("\r\nQUIT\r\n"));
    // The tail of the dropped text may come back as a refused command first.
    std::optional<std::string> line;
    // Any number of 530 lines may come before 221, since how much of the tail survives as a line
    // is left to the session. A closed connection ends the loop with no value, and the next check
    // then fails.
    while ((line = client->ReadLine()) && *line != "221 Connection Closed. Bye.")
        EXPECT_EQ(*line, "530 Not logged in.");
    EXPECT_EQ(line.value_or("<none>"), "221 Connection Closed. Bye.");
}

// Every log line is checked after the session is gone. The password text never appears, the PASS
// line is logged with asterisks, and the lines kept for the account are told apart by their UserID
// and flags.
TEST_F(SessionTest, PasswordsAreMaskedAndEarlyLinesReachTheAccountLog) {
    auto client = Connect();
    Login(*client, "bob", "secret");
    ASSERT_TRUE(client->Send("QUIT\r\n"));
    ASSERT_TRUE(client->WaitClosed());
    ASSERT_TRUE(WaitRemoved(1));
    bool maskedSeen = false;
    int userLines = 0;
    int heldGreetings = 0;
    for (const auto& line : m_log.Lines.Items()) {
        EXPECT_EQ(line.Text.find("secret"), std::string::npos) << line.Text;
        // Only this exact text sets maskedSeen; any other masking leaves it false.
        maskedSeen |= line.Text == "PASS *****";
        // Only the greeting, the replies and the command lines are held for
        // the account's log; the reads before USER are not.
        if (!line.UserID.empty() && !(line.Flags & LIF_SERVER)) {
            EXPECT_NE(line.Text, "Receive()");
            // Counts the account's copies of the greeting, and exactly one is expected.
            heldGreetings += line.Text.find("New user's  connected time") != std::string::npos;
        }
        // The lines before USER named the account come again, for its log only.
        if (line.Text == "USER bob") {
            ++userLines;
            // The USER line is logged twice. One copy has no UserID and both the server and user
            // flags; the other is the account's copy, with the user flag only.
            const DWORD expected = line.UserID.empty() ? (LIF_SERVER | LIF_USER) : LIF_USER;
            EXPECT_EQ(line.Flags, expected);
        }
    }
    EXPECT_TRUE(maskedSeen);
    // There are two USER bob lines in all, and the greeting is held once for the account.
    EXPECT_EQ(userLines, 2);
    EXPECT_EQ(heldGreetings, 1);
    // The greeting itself also reached the log.
    EXPECT_TRUE(HasLogText("220 Brevaned FTP Server v1.0.3"));
}

// What a session keeps for the account's log before USER is bounded in
// bytes as well as in lines: 19 commands of 4,000 bytes (one short of the
// refusals that close a session) leave at most 16 KB, the greeting first.
TEST_F(SessionTest, LinesKeptBeforeTheLoginAreBoundedInBytes) {
    // 16 << 10 is 16,384 bytes. Each command is "NOOP " plus 3,995 x's, 4,000 bytes, so the 19 of
    // them come to 76,000 bytes, and at most four such commands fit within the bound.
    constexpr std::size_t kKeptBytes = 16 << 10;
    constexpr int kLines = 19;
    const std::string command = "NOOP " + std::string(3995, 'x');
    auto client = Connect();
    std::string flood;
    for (int i = 0; i < kLines; ++i)
        flood += command + "\r\n";
    // The whole flood goes in one write, and each of the 19 lines must still get its own 530.
    ASSERT_TRUE(client->Send(flood));
    for (int i = 0; i < kLines; ++i)
        ASSERT_EQ(client->ReadLine().value_or("<none>"), "530 Not logged in.") << i;
    Login(*client, "bob", "secret");
    ASSERT_TRUE(client->Send("QUIT\r\n"));
    ASSERT_TRUE(client->WaitClosed());
    ASSERT_TRUE(WaitRemoved(1));
    std::size_t keptBytes = 0;
    int keptCommands = 0;
    std::string first;
    // Only the account's copies count: lines with UserID bob and without the server flag. The
    // first of them must be the greeting, at least one flood command must survive, and their total
    // size, replies included, stays within 16,384 bytes.
    for (const auto& line : m_log.Lines.Items()) {
        if (line.UserID != "bob" || (line.Flags & LIF_SERVER))
            continue;
        if (first.empty())
            first = line.Text;
        keptBytes += line.Text.size();
        keptCommands += line.Text == command;
    }
    EXPECT_NE(first.find("New user's  connected time"), std::string::npos) << first;
    EXPECT_GT(keptCommands, 0);
    EXPECT_LE(keptBytes, kKeptBytes);
}

// Mail.IsUse is set first. Three sessions then end one after another, and only the one that logged
// in leaves a report line.
TEST_F(SessionTest, CloseLineIsLoggedAndReportedOnlyForNamedAccounts) {
    ChangeSettings([](CSettingsSnapshot& settings) { settings.Server.Mail.IsUse = 1; });
    {
        // This client sends nothing before it disconnects, so its session never learns an ID. It
        // has nothing to do with the anonymous account.
        auto anonymousClient = Connect();
        anonymousClient->Disconnect();
        ASSERT_TRUE(WaitRemoved(1));
    }
    EXPECT_TRUE(m_report.Lines.Items().empty());
    // Its close line names no account.
    int unnamed = 0;
    // Exactly one close line has nothing between "ID=" and ", Login=".
    for (const auto& line : m_log.Lines.Items())
        unnamed += line.Text.starts_with("Close connection ID=, Login=");
    EXPECT_EQ(unnamed, 1);
    {
        // A client that only typed a name, a long one: its close line carries
        // the name cut, and no report line is held for it.
        auto named = Connect();
        ASSERT_TRUE(named->Send("USER " + std::string(4000, 'n') + "\r\n"));
        // rfind(..., 0) == 0 is a starts-with check, so the reply is a 331, whatever follows it.
        EXPECT_EQ(named->ReadLine().value_or("").rfind("331 ", 0), 0u);
        named->Disconnect();
        ASSERT_TRUE(WaitRemoved(2));
    }
    EXPECT_TRUE(m_report.Lines.Items().empty());
    int cut = 0;
    for (const auto& line : m_log.Lines.Items())
        cut += line.Text.starts_with("Close connection ID=" + std::string(256, 'n') + ", Login=");
    EXPECT_EQ(cut, 1);
    // Only this session, which logs in, yields a report line. Its text starts like the close line
    // and carries the file counts, zero both ways, and the client's address.
    auto client = Connect();
    Login(*client, "bob", "secret");
    client->Disconnect();
    ASSERT_TRUE(WaitRemoved(3));
    const auto lines = m_report.Lines.Items();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Close connection ID=bob, Login=", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("File UP/DOWN = 0/0, IP=127.0.0.1"), std::string::npos) << lines[0];
}

// This fixture adds no account; each test adds its own before StartEngine.
class AnonymousTest : public EngineTest {};

// checkEmail sets or clears SF_CHECK_ANON_EMAIL before each row's connection. With the check off
// any text is admitted; with it on, the text must contain an @ that is not its first character.
TEST_F(AnonymousTest, AnonymousPasswordRules) {
    struct Row {
        const char* name;
        bool checkEmail;
        const char* password;
        bool admitted;
    };
    const Row rows[] = {
        {"no_check_any_text", false, "whatever", true},
        {"email_ok", true, "me@example.org", true},
        {"email_starts_with_at", true, "@example.org", false},
        {"email_without_at", true, "example.org", false},
    };
    // One engine serves all rows; only the flag changes between them.
    AddUser("anonymous", "");
    StartEngine();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChangeSettings([&](CSettingsSnapshot& settings) {
            settings.Server.SetServerFlag(row.checkEmail ? 1 : 0, SF_CHECK_ANON_EMAIL);
        });
        auto client = Connect();
        // The ID is sent as AnonyMous, and it is still matched to the anonymous account, so case
        // is ignored.
        ASSERT_TRUE(client->Send("USER AnonyMous\r\nPASS " + std::string(row.password) + "\r\n"));
        EXPECT_EQ(client->ReadLine().value_or("<none>"), "331 Need password.");
        EXPECT_EQ(client->ReadLine().value_or("<none>"),
                  row.admitted ? "230 User logged in, proceed." : "530 Not logged in.");
        // A refused password closes the session, as it does for a named account.
        if (!row.admitted) {
            EXPECT_TRUE(client->WaitClosed());
        }
        // The anonymous account without a password shows what was typed.
        EXPECT_TRUE(HasLogText("PASS " + std::string(row.password)));
    }
}

// Once the anonymous account has a password of its own, its PASS line is masked like any other
// account's, and the plain text never reaches the log.
TEST_F(AnonymousTest, AnonymousPasswordIsMaskedWhenTheAccountHasOne) {
    AddUser("anonymous", "guestpass");
    StartEngine();
    auto client = Connect();
    Login(*client, "anonymous", "guestpass");
    EXPECT_TRUE(HasLogText("PASS *****"));
    EXPECT_FALSE(HasLogText("PASS guestpass"));
}

// Each CRLF-separated line of the message becomes a "230- " line ahead of the final 230. The empty
// line is dropped, and the blanks around "to the server" are trimmed.
TEST_F(AnonymousTest, LoginMessageLinesComeBefore230) {
    AddUser("bob", "secret",
            [](CUser& user) { user.LoginMsgText = "Welcome\r\n\r\n  to the server  \r\nbye"; });
    StartEngine();
    auto client = Connect();
    ASSERT_TRUE(client->Send("USER bob\r\nPASS secret\r\n"));
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "331 Need password.");
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "230- Welcome");
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "230- to the server");
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "230- bye");
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "230 User logged in, proceed.");
}

// A login message file that is no regular file (/dev/zero never ends, a FIFO
// that no one writes never answers) is refused as a file that cannot be
// opened, and the login goes on; a regular file is sent up to its first 64 KB.
TEST_F(AnonymousTest, LoginMessageFileIsARegularFileReadUpTo64KB) {
    // A FIFO that no process writes, made with owner-only rights in the home folder.
    const std::string fifo = m_home.file("message.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Lines of 64 bytes with their LF: 1,024 fill the 64 KB, 976 more are left out.
    const std::string large = m_home.file("message.txt");
    {
        std::ofstream out(large, std::ios::binary);
        // Each line is 63 copies of one letter, cycling from a to z, so neighbouring lines differ.
        for (int i = 0; i < 2000; ++i)
            out << std::string(63, static_cast<char>('a' + i % 26)) << '\n';
    }
    AddUser("bob", "secret");
    StartEngine();
    struct Row {
        const char* name;
        std::string path;
        int lines;
        int openErrors;
    };
    // dev_zero and fifo each expect no message lines and one open error. The large file expects
    // exactly 1,024 lines and no error.
    const Row rows[] = {
        {"dev_zero", "/dev/zero", 0, 1},
        {"fifo", fifo, 0, 1},
        {"large_file", large, 1024, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The sink records are cleared per row, so the open-error count reads this row's login
        // only.
        m_sink.Records.Clear();
        ChangeSettings([&](CSettingsSnapshot& settings) {
            // FindUser's result is used without a check because bob was added just above.
            settings.Users.FindUser("bob")->LoginMsgFile = row.path;
        });
        auto client = Connect();
        ASSERT_TRUE(client->Send("USER bob\r\nPASS secret\r\n"));
        EXPECT_EQ(client->ReadLine().value_or("<none>"), "331 Need password.");
        int lines = 0;
        std::string line = client->ReadLine().value_or("<none>");
        // Each "230- " line must be 68 characters: the prefix plus 63 letters, with the LF gone. A
        // count of exactly 1,024 means the cut falls on a line end and no partial line is sent.
        for (; line.rfind("230- ", 0) == 0; line = client->ReadLine().value_or("<none>")) {
            EXPECT_EQ(line.size(), 5u + 63u);
            ++lines;
        }
        EXPECT_EQ(line, "230 User logged in, proceed.");
        EXPECT_EQ(lines, row.lines);
        int openErrors = 0;
        // Counts OS-error records whose code is ECODE_CFILE_OPEN.
        for (const auto& record : m_sink.Records.Items())
            openErrors += record.What == SinkRecord::Kind::OSError &&
                                  record.Code == static_cast<DWORD>(ECODE_CFILE_OPEN)
                              ? 1
                              : 0;
        EXPECT_EQ(openErrors, row.openErrors);
    }
}

// The engine here is built by hand and never started, with a recording sink, settings that always
// yield an empty snapshot and one local address. The client gets an empty UniqueFd rather than a
// socket, since only its command parser is used.
TEST(ParseCommandTest, SplitsTheCommandWordFromItsArgument) {
    CRecordingSink sink;
    EngineContext context;
    context.Sink = &sink;
    context.Settings = [] { return std::make_shared<const CSettingsSnapshot>(); };
    context.LocalIPs = {"127.0.0.1"};
    CFtpEngine engine(std::move(context));
    COnLineClient client(engine, UniqueFd(), 1, "192.0.2.1", "192.0.2.2");
    struct Row {
        const char* name;
        const char* line;
        std::vector<std::string> tokens;
    };
    // Only the first blank splits, so further leading blanks stay in the argument ("user  x" gives
    // " x"). A lone trailing blank gives no second token, and blanks inside or at the end of an
    // argument are kept. An empty line still gives one empty token, so the count is never 0.
    const Row rows[] = {
        {"word_only", "NOOP", {"NOOP"}},
        {"argument", "USER bob", {"USER", "bob"}},
        {"leading_blank_kept", "user  x", {"user", " x"}},
        {"trailing_blank_only", "NOOP ", {"NOOP"}},
        {"empty", "", {""}},
        {"argument_blanks_kept", "STOR a b ", {"STOR", "a b "}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // ParseCommand returns the token count and leaves the tokens in Tokens(). Each row
        // compares the whole vector, so each call replaces what the previous one left.
        EXPECT_EQ(client.Control().ParseCommand(row.line), static_cast<int>(row.tokens.size()));
        EXPECT_EQ(client.Control().Tokens(), row.tokens);
    }
}

} // namespace
} // namespace bv::test

namespace bv::test {
namespace {

// This fixture adds no account and starts no engine; each test does both.
class SessionWindowTest : public EngineTest {};

TEST_F(SessionWindowTest, HostNameUsedSpaceAndSessionWindow) {
    // 1 MB at the top and 0.5 MB in a nested folder count as 1 MB.
    std::filesystem::create_directories(m_home.path() + "/a/b");
    std::ofstream(m_home.file("top.bin"), std::ios::binary) << std::string(1024 * 1024, 'x');
    std::ofstream(m_home.path() + "/a/b/half.bin", std::ios::binary)
        << std::string(512 * 1024, 'y');
    AddUser("bob", "secret", [](CUser& user) { user.MaxQuota = 10; });
    StartEngine();
    auto client = Connect();
    ASSERT_TRUE(client->Send("NOOP\r\n"));
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "530 Not logged in.");
    // GetClient(0) gives the only session so far. Holding it keeps its status and window readable
    // after the client disconnects.
    const auto session = m_engine->Clients().GetClient(0);
    ASSERT_TRUE(session);

    // The lookup ran before the first command was read.
    int probe = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (probe < 0)
        probe = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (probe >= 0) {
        ::close(probe);
        // With a socket available, the host field holds some name; which one depends on the
        // system.
        EXPECT_NE(session->Status().Host(), "");
    } else {
        // Where the system refuses ICMP sockets the name stays unknown and
        // the refusal is reported.
        EXPECT_EQ(session->Status().Host(), "Unknown");
        bool reported = false;
        for (const auto& record : m_sink.Records.Items())
            reported |= record.What == SinkRecord::Kind::OSError &&
                        record.Code == static_cast<DWORD>(ECODE_LOADLIBRARY) &&
                        record.Text == "ICMP socket";
        EXPECT_TRUE(reported);
    }

    // The session window is attached before the login, so the refresh, log and close records
    // counted below belong to this session.
    session->Window().Attach(true);
    Login(*client, "bob", "secret");
    ASSERT_TRUE(client->Send("NOOP\r\n"));
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "200 NOOP command successful.");
    // The used space of the account's home is measured by the time the login is done.
    EXPECT_EQ(session->Status().UsedMB(), 1);
    EngineLogLine line;
    line.Text = "shown";
    // Posting to the monitor succeeds for the live session's ID and fails for an ID 1,000 above
    // it, which no session holds.
    EXPECT_TRUE(m_engine->Clients().PostToMonitor(session->Status().SessionID(), line));
    EXPECT_FALSE(m_engine->Clients().PostToMonitor(session->Status().SessionID() + 1000, line));

    client->Disconnect();
    ASSERT_TRUE(WaitRemoved(1));
    int refreshes = 0;
    int closes = 0;
    int shown = 0;
    // Records are scanned only after removal, when every refresh, window close and window log of
    // the session has been posted.
    for (const auto& record : m_sink.Records.Items()) {
        refreshes += record.What == SinkRecord::Kind::Refresh &&
                     record.SessionID == session->Status().SessionID();
        closes += record.What == SinkRecord::Kind::WindowClose &&
                  record.SessionID == session->Status().SessionID();
        shown += record.What == SinkRecord::Kind::WindowLog && record.Text == "shown";
    }
    EXPECT_GE(refreshes, 3); // at least USER, PASS and NOOP
    // The window is closed exactly once, and the posted line shows up once in the window's log.
    // Afterwards the window is detached, and posting to the removed session's ID fails.
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(session->Window().IsAttached());
    EXPECT_FALSE(m_engine->Clients().PostToMonitor(session->Status().SessionID(), line));
}

// A chain of folders whose full path is longer than the system takes, made
// and removed one folder at a time from its parent.
class DeepFolders {
public:
    // The chain is made below parent, depth folders deep, each named by 200 n's. No call ever
    // takes the full path, because every step opens the next folder relative to the previous one's
    // descriptor.
    DeepFolders(const std::string& parent, int depth) : m_parent(parent), m_depth(depth) {}
    // Removal starts from a fresh descriptor of the parent and works down to the file, so it does
    // not depend on how long the full path is.
    ~DeepFolders() { Remove(::open(m_parent.c_str(), O_RDONLY | O_DIRECTORY), 0); }
    // Writes `bytes` bytes into a file at the bottom of the chain.
    bool Make(std::size_t bytes) const {
        // mkdirat's result is not checked, so a folder already there is reused. The loop stops at
        // the first folder that cannot be opened, and each level's descriptor is closed once the
        // next is open.
        int fd = ::open(m_parent.c_str(), O_RDONLY | O_DIRECTORY);
        for (int level = 0; level < m_depth && fd >= 0; ++level) {
            ::mkdirat(fd, kName.c_str(), 0700);
            const int inner = ::openat(fd, kName.c_str(), O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = inner;
        }
        if (fd < 0)
            return false;
        // The last folder's descriptor is closed as soon as the file is opened. The result is true
        // only if the file opened and a single write put all the bytes in it.
        const int file = ::openat(fd, "bottom.bin", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::close(fd);
        const std::string data(bytes, 'd');
        const bool written =
            file >= 0 && ::write(file, data.data(), data.size()) == static_cast<ssize_t>(bytes);
        ::close(file);
        return written;
    }

private:
    // At the bottom level the file is removed. Above it, the child folder is emptied first and
    // then removed from this level's descriptor, since a folder with contents cannot be removed. A
    // folder that fails to open ends the recursion there.
    void Remove(int fd, int level) const {
        if (fd < 0)
            return;
        if (level == m_depth) {
            ::unlinkat(fd, "bottom.bin", 0);
        } else {
            Remove(::openat(fd, kName.c_str(), O_RDONLY | O_DIRECTORY), level + 1);
            ::unlinkat(fd, kName.c_str(), AT_REMOVEDIR);
        }
        ::close(fd);
    }
    // With 200-byte names, 25 levels and their separators come to some 5,000 bytes, above the
    // 4,096-byte PATH_MAX of Linux.
    inline static const std::string kName = std::string(200, 'n');
    std::string m_parent;
    int m_depth;
};

// 768 KiB plus 1,536 KiB is 2,304 KiB, or 2.25 MiB, which the quota reply shows as 2 against the
// account's limit of 10.
TEST_F(SessionWindowTest, UsedSpaceCountsFoldersBeyondTheLongestPath) {
    // 0.75 MB at the top and 1.5 MB at the end of a path of some 5000 bytes:
    // the scan goes past the folder no path can name, and counts 2 MB.
    std::ofstream(m_home.file("top.bin"), std::ios::binary) << std::string(768 * 1024, 'x');
    DeepFolders deep(m_home.path(), 25);
    // Make fails the test if any folder or the file could not be created.
    ASSERT_TRUE(deep.Make(1536 * 1024));
    AddUser("bob", "secret", [](CUser& user) { user.MaxQuota = 10; });
    StartEngine();
    auto client = Connect();
    Login(*client, "bob", "secret");
    ASSERT_TRUE(client->Send("SITE QUOTA\r\n"));
    EXPECT_EQ(client->ReadLine().value_or("<none>"),
              "200 Quota(use/limit): 2/10)MB,  Ratios(up/down): 0/0");
    ASSERT_TRUE(client->Send("QUIT\r\n"));
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "221 Connection Closed. Bye.");
}

} // namespace
} // namespace bv::test

namespace bv::test {
namespace {

// Stands for a system that refuses the ICMP socket types it is given, for the
// life of one test.
class RefusedIcmp {
public:
    // Replaces how the lookup opens its sockets. A datagram request always fails with EACCES, and
    // a raw one does too when refuseRaw is set; otherwise a real ICMP socket is opened,
    // close-on-exec and non-blocking.
    explicit RefusedIcmp(bool refuseRaw) {
        CIcmpNameLookup::SetSocketOpener([refuseRaw](int type) {
            if (type == SOCK_DGRAM || refuseRaw) {
                errno = EACCES;
                return -1;
            }
            return ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
        });
    }
    // Puts an empty opener back, so the replacement lasts only as long as this object.
    ~RefusedIcmp() { CIcmpNameLookup::SetSocketOpener({}); }
};

class IcmpTest : public EngineTest {};

TEST_F(IcmpTest, RefusedIcmpSocketsAreReportedOncePerLookup) {
    // Both socket kinds are refused for the whole test, so each session's lookup fails.
    RefusedIcmp refused(true);
    StartEngine();
    constexpr int kConnections = 3;
    // Each connection is one session and one lookup, and the NOOP reply comes only after the
    // lookup has run. WaitRemoved waits for a running total of i + 1 removals, so the next
    // GetClient(0) finds the new session.
    for (int i = 0; i < kConnections; ++i) {
        auto client = Connect();
        ASSERT_TRUE(client->Send("NOOP\r\n"));
        EXPECT_EQ(client->ReadLine().value_or("<none>"), "530 Not logged in.");
        const auto session = m_engine->Clients().GetClient(0);
        ASSERT_TRUE(session);
        EXPECT_EQ(session->Status().Host(), "Unknown");
        client->Disconnect();
        ASSERT_TRUE(WaitRemoved(i + 1));
    }
    // Three connections give three OS-error records, one report per lookup even though both socket
    // kinds were refused. Each record has ECODE_LOADLIBRARY and the text "ICMP socket".
    int reports = 0;
    for (const auto& record : m_sink.Records.Items())
        reports += record.What == SinkRecord::Kind::OSError;
    EXPECT_EQ(reports, kConnections);
    for (const auto& record : m_sink.Records.Items())
        if (record.What == SinkRecord::Kind::OSError) {
            EXPECT_EQ(record.Code, static_cast<DWORD>(ECODE_LOADLIBRARY));
            EXPECT_EQ(record.Text, "ICMP socket");
        }
}

TEST_F(IcmpTest, RawSocketsServeWhereDatagramOnesAreRefused) {
    // Skipped where this process cannot open a raw ICMP socket itself.
    const int probe = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (probe < 0)
        GTEST_SKIP() << "no capability for raw sockets here";
    ::close(probe);
    CIcmpNameLookup lookup;
    {
        // Only datagram sockets are refused while Load runs. IsRaw is asked after the scope ends,
        // so the kind chosen at Load stays with the object.
        RefusedIcmp refused(false);
        ASSERT_TRUE(lookup.Load());
    }
    EXPECT_TRUE(lookup.IsRaw());
    std::string name = "unchanged";
    EXPECT_TRUE(lookup.Lookup("127.0.0.1", name));
    // Loopback answers at once, and its address has a name or none.
    EXPECT_NE(name, "unchanged");

    // For the engine, datagram sockets stay refused for the rest of the test.
    RefusedIcmp refused(false);
    StartEngine();
    auto client = Connect();
    ASSERT_TRUE(client->Send("NOOP\r\n"));
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "530 Not logged in.");
    const auto session = m_engine->Clients().GetClient(0);
    ASSERT_TRUE(session);
    // The expected name comes from getnameinfo with NI_NAMEREQD, which fails where loopback has no
    // name, and only then is the check skipped.
    char expected[NI_MAXHOST] = {};
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&loopback), sizeof loopback, expected,
                      sizeof expected, nullptr, 0, NI_NAMEREQD) == 0) {
        EXPECT_EQ(session->Status().Host(), expected);
    }
    // The raw socket served, so no OS error was reported at all.
    for (const auto& record : m_sink.Records.Items())
        EXPECT_NE(record.What, SinkRecord::Kind::OSError);
}

// A raw ICMP socket for the lookup that takes in only what `filter` lets
// through; it stands for a network that loses or changes what comes back.
class FilteredIcmp {
public:
    // The opener refuses datagram sockets, so the lookup must take a raw one, and it attaches the
    // classic socket filter to each raw socket. If the filter cannot be attached, the socket is
    // closed and the open fails.
    explicit FilteredIcmp(std::vector<sock_filter> filter) : m_filter(std::move(filter)) {
        // The opener captures this and reads m_filter at each open, so the object must outlive
        // every lookup that opens a socket. Copying is deleted, so there is a single owner of the
        // filter the opener points at.
        CIcmpNameLookup::SetSocketOpener([this](int type) {
            if (type == SOCK_DGRAM) {
                errno = EACCES;
                return -1;
            }
            const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
            // The program points at the vector's own storage, with its size as the count of
            // instructions.
            sock_fprog program{static_cast<unsigned short>(m_filter.size()), m_filter.data()};
            if (fd >= 0 &&
                ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0) {
                ::close(fd);
                return -1;
            }
            return fd;
        });
    }
    ~FilteredIcmp() { CIcmpNameLookup::SetSocketOpener({}); }
    FilteredIcmp(const FilteredIcmp&) = delete;
    FilteredIcmp& operator=(const FilteredIcmp&) = delete;

    // A filter's return value is how many bytes of the packet the socket keeps, so returning 0
    // drops every packet.
    static std::vector<sock_filter> DropAll() { return {BPF_STMT(BPF_RET | BPF_K, 0)}; }
    // Every message but the echo reply, which loopback always sends.
    static std::vector<sock_filter> DropEchoReplies() {
        // The jump falls through to the return of 0 when the type is an echo reply. Otherwise it
        // skips over that return to the one of 0xFFFF, which keeps the packet.
        return {
            BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0), // X := the IP header's length
            BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),  // A := the ICMP type
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_ECHOREPLY, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, 0),
            BPF_STMT(BPF_RET | BPF_K, 0xFFFF),
        };
    }

private:
    std::vector<sock_filter> m_filter;
};

// This is the ones' complement sum ICMP carries. Big-endian 16-bit words are added, an odd last
// byte counts as the high byte of a word, carries are folded back into the low 16 bits and the
// result is inverted. For the bytes 08 00 00 00 the sum is 0x0800 and the checksum 0xF7FF; the
// checksum field must hold zeros while this runs.
std::uint16_t IcmpChecksum(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    if (bytes.size() % 2)
        sum += static_cast<std::uint32_t>(bytes.back() << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

// Answers every echo request to loopback that it sees with "host
// unreachable" quoting that request, until stopped.
class UnreachableAnswerer {
public:
    // The raw socket receives ICMP messages reaching this host, its own answers included. The
    // thread starts at once and runs until Stop or the kWait deadline, whichever comes first.
    UnreachableAnswerer() : m_socket(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP)) {
        m_thread = std::thread([this] { Run(); });
    }
    ~UnreachableAnswerer() { Stop(); }
    UnreachableAnswerer(const UnreachableAnswerer&) = delete;
    UnreachableAnswerer& operator=(const UnreachableAnswerer&) = delete;
    // The answers it sent.
    int Stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_answered.load();
    }

private:
    void Run() {
        // The 20 ms poll lets the loop see m_stop within that time even when nothing arrives.
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (!m_stop && std::chrono::steady_clock::now() < deadline) {
            pollfd wait{m_socket.get(), POLLIN, 0};
            if (::poll(&wait, 1, 20) <= 0)
                continue;
            std::uint8_t packet[2048];
            const ssize_t got = ::recv(m_socket.get(), packet, sizeof packet, 0);
            // Fewer than 20 bytes cannot hold even the shortest IP header, which the raw socket
            // delivers ahead of the ICMP message.
            if (got < 20)
                continue;
            // The IP header's length is its low four bits counted in 32-bit words: a first byte of
            // 0x45 gives 5 × 4 = 20 bytes.
            const std::size_t header = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
            // The lookup's echo carries printable bytes from the blank on.
            if (static_cast<std::size_t>(got) < header + 12 || packet[header] != ICMP_ECHO ||
                packet[header + 8] != ' ' || packet[header + 9] != '!')
                continue;
            // The answer is an 8-byte ICMP header for destination unreachable with the host code,
            // its checksum and unused fields zeroed. It is followed by the request's IP header and
            // the first 8 bytes of its ICMP message. Only echo requests with those two data bytes
            // get here, so the answerer's own messages are passed over.
            std::vector<std::uint8_t> answer = {
                ICMP_DEST_UNREACH, ICMP_HOST_UNREACH, 0, 0, 0, 0, 0, 0};
            answer.insert(answer.end(), packet, packet + header + 8);
            // The checksum is computed while its field is still zero, then stored high byte first
            // in bytes 2 and 3.
            const std::uint16_t sum = IcmpChecksum(answer);
            answer[2] = static_cast<std::uint8_t>(sum >> 8);
            answer[3] = static_cast<std::uint8_t>(sum & 0xFF);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // Sent to loopback, and only sends that succeed are counted.
            if (::sendto(m_socket.get(), answer.data(), answer.size(), 0,
                         reinterpret_cast<sockaddr*>(&to), sizeof to) > 0)
                ++m_answered;
        }
    }

    // The socket, flag and count exist before the constructor body starts the thread, and the
    // destructor joins the thread before they are destroyed.
    UniqueFd m_socket;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_answered{0};
    std::thread m_thread;
};

// An echo that gets no answer, or an error for an answer, finds no name.
TEST(IcmpLookupTest, NoAnswerAndAnErrorAnswerFail) {
    const int probe = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (probe < 0)
        GTEST_SKIP() << "no capability for raw sockets here";
    ::close(probe);
    {
        // With every packet dropped, the echo draws nothing the lookup can see, so it fails and
        // the name is left as it was.
        FilteredIcmp silent(FilteredIcmp::DropAll());
        CIcmpNameLookup lookup;
        ASSERT_TRUE(lookup.Load());
        std::string name = "unchanged";
        EXPECT_FALSE(lookup.Lookup("127.0.0.1", name));
        EXPECT_EQ(name, "unchanged");
    }
    // Echo replies are dropped, everything else gets through, and the answerer starts after Load.
    // The only answer the lookup can see is the unreachable message, which also counts as a
    // failure, and at least one such answer must have been sent.
    FilteredIcmp unreachable(FilteredIcmp::DropEchoReplies());
    CIcmpNameLookup lookup;
    ASSERT_TRUE(lookup.Load());
    std::string name = "unchanged";
    UnreachableAnswerer answerer;
    EXPECT_FALSE(lookup.Lookup("127.0.0.1", name));
    EXPECT_EQ(name, "unchanged");
    EXPECT_GE(answerer.Stop(), 1);
}

} // namespace
} // namespace bv::test

namespace bv::test {
namespace {

// Uses the transfer fixture for passive data connections and its reply helpers.
class RatioLogTest : public TransferTest {};

TEST_F(RatioLogTest, RatioLinesAreLoggedAsSentInEachMode) {
    TempDir music;
    WriteFile(music.file("song.txt"), "la");
    WriteFile(Home("own.txt"), "own");
    // bob gets read, write, list and change-folder rights on the home, with inheritance, and
    // ratios of 1 up to 2 down. He also gets one virtual folder, the music folder, with virtual
    // folders turned on.
    AddUser("bob", "secret", [this, &music](CUser& user) {
        CUserDirItem home;
        home.Path = Home();
        home.State = DIR_READ | DIR_WRITE | DIR_LIST | DIR_CHDIR | DIR_INHERIT;
        user.DirItems = {home};
        user.UpRatios = 1;
        user.DownRatios = 2;
        user.VirtualDir = {music.path()};
        user.SetVirtualDirOn(1);
    });
    StartEngine();
    auto client = LoggedIn();
    // Both ratio lines come ahead of each 226 reply checked here.
    const std::string first = "226- Using UL/DL ratio 1/2, counting files per session";
    const std::string second = "226- Current UL/DL ratio credit 0 files.";
    // Collects the logged reply lines that mention UL/DL, in log order.
    auto replyLines = [this] {
        std::vector<std::string> texts;
        for (const auto& line : m_log.Lines.Items())
            if (line.Category == LOG_REPLY && line.Text.find("UL/DL") != std::string::npos)
                texts.push_back(line.Text);
        return texts;
    };
    struct Row {
        const char* name;
        const char* enter; // the command that enters the mode, if any
        const char* file;
        std::vector<std::string> logged;
    };
    // In the normal mode the two lines are logged as two records. In the mode entered by the row's
    // command they are one record, tagged "[V] ", with the lines joined by CRLF.
    const Row rows[] = {
        {"normal_mode_two_lines", nullptr, "own.txt", {first, second}},
        {"virtual_mode_one_record", "CWD VTUAL:", "song.txt", {"[V] " + first + "\r\n" + second}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.enter) {
            // The row's command is followed by the last element of the music folder's path, and it
            // must be answered 250.
            EXPECT_TRUE(
                Ask(*client, row.enter + std::filesystem::path(music.path()).filename().string())
                    .starts_with("250"));
        }
        // Clearing the log here leaves only this listing's lines for replyLines.
        m_log.Lines.Clear();
        // The client sees the same three lines either way: the two ratio lines as "226- " lines,
        // then the final 226.
        const auto listing = RunPassive(*client, std::string("NLST ") + row.file);
        EXPECT_EQ(listing.Data, row.file + std::string("\r\n"));
        EXPECT_EQ(listing.Final, first);
        EXPECT_EQ(client->ReadLine().value_or("<none>"), second);
        EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Data transfer successfully.");
        ExpectInStep(*client);
        EXPECT_EQ(replyLines(), row.logged);
    }
    // The session's own 226 in a folder mode logs the two lines apart, the
    // mode's tag on the first.
    m_log.Lines.Clear();
    // Ask returns the first reply line. In this mode ABOR draws the same two ratio lines before
    // its own 226.
    EXPECT_EQ(Ask(*client, "ABOR"), first);
    EXPECT_EQ(client->ReadLine().value_or("<none>"), second);
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Abort successful.");
    ExpectInStep(*client);
    EXPECT_EQ(replyLines(), (std::vector<std::string>{"[V] " + first, second}));

    // What the mode cannot run is refused as the mode's own reply, logged for
    // the group too.
    m_log.Lines.Clear();
    // An unknown word in this mode is answered 500, and the reply is logged with the tag and the
    // server, group and user flags.
    const std::string refusal = Ask(*client, "XYZZY");
    EXPECT_EQ(refusal.substr(0, 4), "500 ");
    ASSERT_TRUE(WaitLogText("[V] " + refusal));
    for (const auto& line : m_log.Lines.Items()) {
        if (line.Text == "[V] " + refusal) {
            EXPECT_EQ(line.Flags, DWORD{LIF_SERVER | LIF_GROUP | LIF_USER});
        }
    }

    // A normal-mode transfer's 226 logs the two lines apart as well: an
    // upload, which earns the credit, and a download, which spends it.
    EXPECT_TRUE(Ask(*client, "CWD /").starts_with("250"));
    const std::string credit = "226- Current UL/DL ratio credit ";
    for (const std::string command : {"STOR up.txt", "RETR own.txt"}) {
        SCOPED_TRACE(command);
        m_log.Lines.Clear();
        // A passive data socket is opened before the command, which must draw 150.
        DataSocket data = Passive(*client);
        ASSERT_EQ(Ask(*client, command).substr(0, 4), "150 ");
        if (command.starts_with("STOR")) {
            EXPECT_TRUE(data.SendAll("up"));
            // Closing the data socket ends the upload.
            data.Close();
        } else {
            EXPECT_EQ(data.ReadAll(), "own");
        }
        EXPECT_EQ(client->ReadLine().value_or("<none>"), first);
        // Only the text before the credit's number is checked, since the number changes between
        // the upload and the download.
        EXPECT_TRUE(client->ReadLine().value_or("<none>").starts_with(credit));
        EXPECT_TRUE(client->ReadLine().value_or("<none>").starts_with("226 "));
        ExpectInStep(*client);
        const auto logged = replyLines();
        // Each transfer gives two separate log records, the first equal to the ratio line.
        ASSERT_EQ(logged.size(), 2u);
        EXPECT_EQ(logged[0], first);
        EXPECT_TRUE(logged[1].starts_with(credit));
    }
}

} // namespace
} // namespace bv::test

namespace bv::test {
namespace {

// Uses the transfer fixture; its tests read the setsockopt and shutdown lines logged for each
// socket.
class SessionCloseTest : public TransferTest {};

// The handle a "setsockopt([%ld])" or "shutdown([%ld])" line names; -1 for other lines.
long CallHandle(const std::string& text, const std::string& call) {
    // The number is read right after "call([": for "shutdown([12])" the text from index 10 is
    // "12])", and std::stol stops at the bracket, giving 12.
    if (!text.starts_with(call + "([") || !text.ends_with("])"))
        return -1;
    return std::stol(text.substr(call.size() + 2));
}

TEST_F(SessionCloseTest, DisconnectEndsTheDataConnectionFirst) {
    // 16 MiB is far more than a client that does not read lets through, so the download is still
    // running at the disconnect.
    WriteFile(Home("big.bin"), std::string(16 * 1024 * 1024, 'b'));
    AddUser("bob", "secret");
    StartEngine();
    // The first round has only a passive port open and no data connection; the second has a
    // download in progress.
    for (const bool downloading : {false, true}) {
        SCOPED_TRACE(downloading ? "download_running" : "passive_listener");
        m_log.Lines.Clear();
        auto client = LoggedIn();
        EXPECT_EQ(Ask(*client, "TYPE I"), "200 Type set to I.");
        // PassivePort reads the port from the PASV reply, and a value of 0 or less fails the
        // round.
        const int port = PassivePort(Ask(*client, "PASV"));
        ASSERT_GT(port, 0);
        DataSocket data;
        if (downloading) {
            // A client that does not read keeps the download waiting for room.
            data = DataSocket::ConnectTo(port, 4096);
            EXPECT_TRUE(Ask(*client, "RETR big.bin")
                            .starts_with("150 Opening BINARY mode data connection"));
        }
        const auto session = m_engine->Clients().GetClient(0);
        ASSERT_TRUE(session);
        // The disconnect comes from the server side, through the manager, by the session's ID.
        ASSERT_TRUE(m_engine->Clients().DisconnectSession(session->Status().SessionID(), false));
        EXPECT_TRUE(client->WaitClosed());
        // Removals are counted across rounds, so the second round waits for a total of 2.
        ASSERT_TRUE(WaitRemoved(downloading ? 2 : 1));
        if (downloading) {
            // The data connection ends too: its bytes run out rather than wait.
            std::string rest = data.ReadAll();
            EXPECT_LT(rest.size(), 16u * 1024 * 1024);
        } else {
            // The passive port takes no one any more.
            EXPECT_FALSE(DataSocket::ConnectTo(port).valid());
        }
        // Data: setsockopt and shutdown once, then the control connection's shutdown.
        std::vector<std::string> calls;
        // Only this round's lines remain after the Clear above. There must be exactly three calls
        // in this order: setsockopt and shutdown on one data handle, then shutdown on a different
        // handle, the control connection's, which shows the data side ended first.
        for (const auto& line : m_log.Lines.Items())
            if (line.Text.starts_with("setsockopt([") || line.Text.starts_with("shutdown(["))
                calls.push_back(line.Text);
        ASSERT_EQ(calls.size(), 3u);
        const long dataHandle = CallHandle(calls[0], "setsockopt");
        EXPECT_GE(dataHandle, 0);
        EXPECT_EQ(CallHandle(calls[1], "shutdown"), dataHandle);
        const long controlHandle = CallHandle(calls[2], "shutdown");
        EXPECT_GE(controlHandle, 0);
        EXPECT_NE(controlHandle, dataHandle);
    }
}

TEST_F(SessionCloseTest, EachDataConnectionsCloseIsLogged) {
    WriteFile(Home("small.bin"), "small");
    AddUser("bob", "secret");
    StartEngine();
    auto client = LoggedIn();
    // RunPassive does the whole transfer: it reads the data to its end, then the final reply.
    const auto listing = RunPassive(*client, "RETR small.bin");
    EXPECT_EQ(listing.Data, "small");
    EXPECT_EQ(listing.Final, "226 Data transfer successfully.");
    ExpectInStep(*client);
    // One data connection gives one setsockopt and one shutdown, both on the same handle.
    std::vector<long> setsockopt;
    std::vector<long> shutdown;
    for (const auto& line : m_log.Lines.Items()) {
        if (const long handle = CallHandle(line.Text, "setsockopt"); handle >= 0)
            setsockopt.push_back(handle);
        if (const long handle = CallHandle(line.Text, "shutdown"); handle >= 0)
            shutdown.push_back(handle);
    }
    ASSERT_EQ(setsockopt.size(), 1u);
    EXPECT_EQ(setsockopt, shutdown);
}

class ListenerTest : public EngineTest {};

TEST_F(ListenerTest, SelectReadableAnswersWhetherTheSocketHasInputWithinTheTime) {
    // Started without listening, which the listening-socket check below relies on.
    StartEngine(false);
    CHideSocketWnd& listener = m_engine->Listener();
    int pair[2] = {-1, -1};
    // A connected pair of local sockets: what is written on pair[1] is readable on pair[0].
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    // Nothing to read: the wait ends by its time with FALSE.
    EXPECT_FALSE(listener.SelectReadable(pair[0], 0, 20000));
    ASSERT_EQ(::write(pair[1], "x", 1), 1);
    // With one byte waiting, the socket is readable and the call returns true.
    EXPECT_TRUE(listener.SelectReadable(pair[0], 10, 0));
    // Not listening: the listening socket is none, never readable.
    EXPECT_FALSE(listener.SelectReadable(CHideSocketWnd::kListenSocket, 0, 20000));
    ::close(pair[0]);
    ::close(pair[1]);
}

// The test holds the session through GetClient's result, so Thread() can still be asked after the
// manager drops it.
TEST_F(SessionTest, RemovingASessionWaitsForItsThreadToFinish) {
    auto client = Connect();
    ASSERT_TRUE(client->Send("NOOP\r\n"));
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "530 Not logged in.");
    const auto session = m_engine->Clients().GetClient(0);
    ASSERT_TRUE(session);
    ASSERT_TRUE(m_engine->Clients().RemoveClient(session.get()));
    // An idle thread ends within the removal's looks.
    EXPECT_TRUE(session->Thread().IsFinished());
    EXPECT_EQ(m_engine->Clients().GetCount(), 0);
    // A second removal of the same session finds nothing and returns false, and the client then
    // sees its connection closed.
    EXPECT_FALSE(m_engine->Clients().RemoveClient(session.get()));
    EXPECT_TRUE(client->WaitClosed());
}

TEST_F(EngineTest, StoredPasswordIsTheAccountsHashAndNoAccountGetsOneNothingMatches) {
    // PrepareStoredPassword turns carol's password into its stored form, and the ASSERT inside the
    // lambda returns from the lambda only.
    AddUser("carol", "secret", [](CUser& user) { ASSERT_TRUE(user.PrepareStoredPassword()); });
    StartEngine(false);
    const COnLineClientManager& clients = m_engine->Clients();
    const std::string stored = clients.GetStoredPassword(*m_settings, "carol");
    // For a known account, the stored value is a password hash that verifies against the account's
    // password.
    EXPECT_TRUE(IsPasswordHash(stored));
    EXPECT_TRUE(VerifyPasswordHash("secret", stored));
    // An unknown ID and the empty ID still get a value in hash form, but neither the account's
    // password nor the empty password verifies against it.
    for (const std::string id : {"nobody", ""}) {
        SCOPED_TRACE(id);
        const std::string dummy = clients.GetStoredPassword(*m_settings, id);
        EXPECT_TRUE(IsPasswordHash(dummy));
        EXPECT_FALSE(VerifyPasswordHash("secret", dummy));
        EXPECT_FALSE(VerifyPasswordHash("", dummy));
    }
}

} // namespace
} // namespace bv::test
