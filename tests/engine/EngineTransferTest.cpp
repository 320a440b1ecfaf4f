// Downloads and data connections end to end with a raw client: exact reply
// lines, the bytes on the data connection, restart, abort, the speed limit,
// the ratio and every refusal.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <thread>

#include "TransferFixture.h"
#include "engine/TransferWindow.h"

namespace bv::test {
namespace {

namespace fs = std::filesystem;

class DownloadTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        m_data = PatternBytes(1000);
        WriteFile(Home("data.bin"), m_data);
        WriteFile(Home("text.txt"), std::string("a\r\nb\n", 5));
        WriteFile(Home("closed/file.bin"), "closed");
        WriteFile(Home("links/target.bin"), "target");
        WriteFile(m_outside.file("secret.txt"), "secret");
        fs::create_directories(Home("folder"));
        fs::create_symlink("../data.bin", Home("links/in-home"));
        fs::create_symlink(m_outside.file("secret.txt"), Home("links/outside"));
        fs::create_symlink("../data.bin", Home("in-home-no-link-right"));
    }
    // Bob downloading big.bin (64 KiB) at 1 KB/s, its first bytes read.
    struct RunningDownload {
        std::unique_ptr<RawClient> Client;
        DataSocket Data;
    };
    RunningDownload StartThrottledDownload() {
        AddBob([](CUser& user) { user.MaxSpeed = 1; });
        WriteFile(Home("big.bin"), PatternBytes(64 * 1024));
        StartEngine();
        RunningDownload running{LoggedIn(), DataSocket()};
        running.Data = Passive(*running.Client);
        EXPECT_EQ(Ask(*running.Client, "RETR big.bin"),
                  "150 Opening ASCII mode data connection for big.bin (65536 bytes).");
        EXPECT_FALSE(running.Data.ReadSome(1).empty());
        return running;
    }
    void AddBob(const std::function<void(CUser&)>& extra = {}) {
        AddUser("bob", "secret", [this, extra](CUser& user) {
            CUserDirItem closed;
            closed.Path = Home("closed");
            closed.State = DIR_LIST; // no READ
            CUserDirItem links;
            links.Path = Home("links");
            links.State = DIR_READ | DIR_LIST | DIR_LINK;
            CUserDirItem home;
            home.Path = Home();
            home.State = DIR_READ | DIR_LIST | DIR_CHDIR; // no LINK
            user.DirItems = {closed, links, home};
            if (extra)
                extra(user);
        });
    }
    bool HasLogContaining(const std::string& text) const {
        for (const auto& line : m_log.Lines.Items())
            if (line.Text.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string m_data;
    TempDir m_outside;
};

TEST_F(DownloadTest, SendsFilesPassivelyAndActively) {
    AddBob();
    StartEngine();
    auto client = LoggedIn();
    EXPECT_EQ(Ask(*client, "TYPE I"), "200 Type set to I.");
    const auto passive = RunPassive(*client, "RETR data.bin");
    EXPECT_EQ(passive.Opening,
              "150 Opening BINARY mode data connection for data.bin (1000 bytes).");
    EXPECT_EQ(passive.Data, m_data);
    EXPECT_EQ(passive.Final, "226 Data transfer successfully.");

    int port = 0;
    DataSocket listener = DataSocket::Listen(&port);
    ASSERT_TRUE(listener.valid());
    EXPECT_EQ(Ask(*client, PortCommand(port)), "200 PORT command OK.");
    EXPECT_EQ(Ask(*client, "RETR /data.bin"),
              "150 Opening BINARY mode data connection for /data.bin (1000 bytes).");
    DataSocket active = listener.Accept();
    EXPECT_EQ(active.ReadAll(), m_data);
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Data transfer successfully.");
    // The PORT address served one connection; the next transfer has none.
    EXPECT_EQ(Ask(*client, "RETR data.bin"), "425 Cannot create data connection.");

    // A link with the link right on its folder serves its target.
    const auto linked = RunPassive(*client, "RETR links/in-home");
    EXPECT_EQ(linked.Data, m_data);
    EXPECT_EQ(linked.Final, "226 Data transfer successfully.");

    EXPECT_EQ(m_engine->TotalDownloads(), 3u);
    const auto records = m_stats.Transfers.Items();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].RecordType(), 4);
    EXPECT_EQ(records[0].UserID, "bob");
    EXPECT_EQ(records[0].Path, Home("data.bin"));
    EXPECT_EQ(records[0].FileName, "data.bin");
    EXPECT_EQ(records[0].FileExt, "bin");
    EXPECT_EQ(records[0].Size, 1000u);
    EXPECT_TRUE(records[0].Success);
    EXPECT_EQ(CountEvents(SEID_USER_DOWNLOAD), 3);
    EXPECT_TRUE(HasLogContaining("File= " + Home("data.bin") + " (1000 / 1000 Byte - Total/Send)"));
    EXPECT_TRUE(HasLogText("Access File"));
}

// A STOR in the same read as a RETR finds the download queued, not yet
// started, and is refused; once the download has ended an upload is taken.
TEST_F(DownloadTest, UploadWhileADownloadIsQueuedIsRefused) {
    AddBob([](CUser& user) { user.DirItems.back().State |= DIR_WRITE; });
    StartEngine();
    auto client = LoggedIn();
    EXPECT_EQ(Ask(*client, "TYPE I"), "200 Type set to I.");
    DataSocket data = Passive(*client);
    ASSERT_TRUE(client->Send("RETR data.bin\r\nSTOR up.bin\r\n"));
    EXPECT_EQ(client->ReadLine().value_or("<none>"),
              "150 Opening BINARY mode data connection for data.bin (1000 bytes).");
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "503 Bad sequence of commands.");
    EXPECT_EQ(data.ReadAll(), m_data);
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Data transfer successfully.");
    EXPECT_FALSE(std::filesystem::exists(Home("up.bin")));

    DataSocket upload = Passive(*client);
    EXPECT_EQ(Ask(*client, "STOR up.bin").substr(0, 4), "150 ");
    EXPECT_TRUE(upload.SendAll("uploaded"));
    upload.Close();
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Data transfer successfully.");
    EXPECT_EQ(ReadFileBytes(Home("up.bin")), "uploaded");
}

TEST_F(DownloadTest, AsciiModeAddsCarriageReturnsBeforeEveryLineFeed) {
    AddBob();
    StartEngine();
    auto client = LoggedIn();
    const auto ascii = RunPassive(*client, "RETR text.txt");
    EXPECT_EQ(ascii.Opening, "150 Opening ASCII mode data connection for text.txt (5 bytes).");
    EXPECT_EQ(ascii.Data, std::string("a\r\r\nb\r\n", 7));
    EXPECT_EQ(ascii.Final, "226 Data transfer successfully.");
}

TEST_F(DownloadTest, RestartSkipsTheOffset) {
    AddBob();
    StartEngine();
    auto client = LoggedIn();
    EXPECT_EQ(Ask(*client, "TYPE I"), "200 Type set to I.");
    EXPECT_EQ(Ask(*client, "REST 100"),
              "350 Restarting at 100 - send 'STORE','RETRIEVE' and 'APPEND' to initiate transfer.");
    const auto resumed = RunPassive(*client, "RETR data.bin");
    EXPECT_EQ(resumed.Opening,
              "150 Opening BINARY mode data connection for data.bin (1000 bytes).");
    EXPECT_EQ(resumed.Data, m_data.substr(100));
    EXPECT_EQ(resumed.Final, "226 Data transfer successfully.");
    EXPECT_TRUE(HasLogContaining("(1000 / 1000 Byte - Total/Send)"));

    // The offset served one transfer.
    EXPECT_EQ(RunPassive(*client, "RETR data.bin").Data, m_data);
    EXPECT_EQ(Ask(*client, "REST 5000"),
              "350 Restarting at 5000 - send 'STORE','RETRIEVE' and 'APPEND' to initiate "
              "transfer.");
    const auto beyond = RunPassive(*client, "RETR data.bin");
    EXPECT_EQ(beyond.Data, "");
    EXPECT_EQ(beyond.Final, "226 Data transfer successfully.");
    EXPECT_EQ(Ask(*client, "REST abc"),
              "350 Restarting at 0 - send 'STORE','RETRIEVE' and 'APPEND' to initiate transfer.");
    EXPECT_EQ(Ask(*client, "REST -5"), "501 Syntax error in parameters or arguments.");
    EXPECT_EQ(Ask(*client, "REST"), "501 Syntax error in parameters or arguments.");
    EXPECT_EQ(RunPassive(*client, "RETR data.bin").Data, m_data);
}

TEST_F(DownloadTest, EachRefusalIsTheCommandsOneReply) {
    AddBob();
    StartEngine();
    auto client = LoggedIn();
    const CommandReply rows[] = {
        {"no_read_right", "RETR closed/file.bin", "550 Access denied, command failure."},
        {"missing", "RETR nosuch", "550 File not found or currently used."},
        {"folder", "RETR folder", "550 It's a directory."},
        {"outside", "RETR ../x", "501 Syntax error in parameters or arguments."},
        {"absolute_outside", "RETR /../../etc/passwd",
         "501 Syntax error in parameters or arguments."},
        {"backslash_outside", "RETR \\..\\x", "501 Syntax error in parameters or arguments."},
        {"three_dots", "RETR a...b", "501 Syntax error in parameters or arguments."},
        {"link_to_outside", "RETR links/outside", "550 File not found or currently used."},
        {"link_without_right", "RETR in-home-no-link-right",
         "550 File not found or currently used."},
    };
    // The refusal is the one reply.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_GT(PassivePort(Ask(*client, "PASV")), 0);
        EXPECT_EQ(Ask(*client, row.command), row.reply);
        ExpectInStep(*client);
    }
    EXPECT_EQ(Ask(*client, "RETR"), "501 Syntax error in parameters or arguments.");
    EXPECT_EQ(Ask(*client, "NOOP"), "200 NOOP command successful.");
    EXPECT_EQ(CountEvents(SEID_USER_FILE_RIGHTS), 1);
    EXPECT_TRUE(m_stats.Transfers.Items().empty());
}

TEST_F(DownloadTest, RatioWithoutCreditRefusesDownloads) {
    AddBob([](CUser& user) {
        user.UpRatios = 1;
        user.DownRatios = 2;
    });
    StartEngine();
    auto client = LoggedIn();
    ASSERT_GT(PassivePort(Ask(*client, "PASV")), 0);
    EXPECT_EQ(Ask(*client, "RETR data.bin"),
              "550 Sorry, insufficient credit for download - upload first.");
    ExpectInStep(*client);
    const auto listing = RunPassive(*client, "NLST data.bin");
    EXPECT_EQ(listing.Data, "data.bin\r\n");
    EXPECT_EQ(listing.Final, "226- Using UL/DL ratio 1/2, counting files per session");
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "226- Current UL/DL ratio credit 0 files.");
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Data transfer successfully.");
}

TEST_F(DownloadTest, AbortStopsAThrottledDownload) {
    auto [client, data] = StartThrottledDownload();
    // Read between two windows: a second transfer or listing waits its turn.
    EXPECT_EQ(Ask(*client, "RETR data.bin"), "503 Bad sequence of commands.");
    EXPECT_EQ(Ask(*client, "LIST"), "503 Bad sequence of commands.");
    EXPECT_EQ(Ask(*client, "NOOP"), "200 NOOP command successful.");
    EXPECT_EQ(Ask(*client, "ABOR"), "426 Transfer aborted. Data connection closed.");
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Abort successful.");
    EXPECT_LT(data.ReadAll().size(), 64u * 1024);
    EXPECT_EQ(Ask(*client, "ABOR"), "226 Abort successful.");

    const auto records = m_stats.Transfers.Items();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].Success);
    EXPECT_EQ(m_engine->TotalDownloads(), 0u);
    // The session serves the next transfer.
    EXPECT_EQ(RunPassive(*client, "RETR text.txt").Final, "226 Data transfer successfully.");
}

// A session that ends while a download runs ends its loop there; the
// client did not get the whole file, so the download failed.
TEST_F(DownloadTest, QuitDuringADownloadEndsItUnfinished) {
    auto [client, data] = StartThrottledDownload();
    EXPECT_EQ(Ask(*client, "QUIT"), "221 Connection Closed. Bye.");
    EXPECT_TRUE(client->WaitClosed());
    EXPECT_LT(data.ReadAll().size(), 64u * 1024);
    ASSERT_TRUE(m_stats.Transfers.WaitFor(
        [](const std::vector<FileTransferRecord>& records) { return !records.empty(); }, kWait));
    EXPECT_FALSE(m_stats.Transfers.Items().at(0).Success);
    EXPECT_EQ(m_engine->TotalDownloads(), 0u);
}

TEST_F(DownloadTest, TypeDuringADownloadCancelsItFirst) {
    auto [client, data] = StartThrottledDownload();
    // The download's own final reply, then TYPE's one reply.
    EXPECT_EQ(Ask(*client, "TYPE I"), "426 Transfer aborted. Data connection closed.");
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "200 Type set to I.");
    ExpectInStep(*client);
    EXPECT_LT(data.ReadAll().size(), 64u * 1024);
    const auto records = m_stats.Transfers.Items();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].Success);
    // The next download runs in the new type.
    EXPECT_EQ(RunPassive(*client, "RETR data.bin").Data, m_data);
}

// QUIT answers 221 alone, with or without a prepared data connection, which
// it closes.
TEST_F(DownloadTest, QuitAnswersOnlyItsGoodbye) {
    AddBob();
    StartEngine();
    auto client = LoggedIn();
    DataSocket data = Passive(*client);
    ASSERT_TRUE(client->Send("QUIT\r\n"));
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "221 Connection Closed. Bye.");
    EXPECT_TRUE(client->WaitClosed());
    EXPECT_FALSE(client->ReadLine().has_value());
    // Closed by the server, not left open until the read gives up.
    EXPECT_EQ(data.ReadToClose().value_or("<still open>"), "");
    ASSERT_TRUE(WaitRemoved(1));
    EXPECT_EQ(CountEvents(SEID_USER_LOGOUT), 1);

    // Without a prepared data connection QUIT answers 221 alone.
    auto other = LoggedIn();
    ASSERT_TRUE(other->Send("QUIT\r\n"));
    EXPECT_EQ(other->ReadLine().value_or("<none>"), "221 Connection Closed. Bye.");
    EXPECT_TRUE(other->WaitClosed());
    EXPECT_FALSE(other->ReadLine().has_value());
}

// A download the session's end cuts off with bytes left to send is no
// finished download: not counted, and recorded as failed.
TEST_F(DownloadTest, DownloadCutByTheSessionsEndFails) {
    AddBob([](CUser& user) { user.MaxSpeed = 1; });
    WriteFile(Home("big.bin"), PatternBytes(64 * 1024));
    StartEngine();
    enum class End { Kick, Disconnect, CloseAll };
    const std::pair<const char*, End> rows[] = {
        {"kick", End::Kick}, {"disconnect", End::Disconnect}, {"close all", End::CloseAll}};
    for (const auto& [name, end] : rows) {
        SCOPED_TRACE(name);
        m_stats.Transfers.Clear();
        auto client = LoggedIn();
        DataSocket data = Passive(*client);
        EXPECT_EQ(Ask(*client, "RETR big.bin").substr(0, 4), "150 ");
        EXPECT_FALSE(data.ReadSome(1).empty());
        const auto session = m_engine->Clients().GetClient(0);
        ASSERT_TRUE(session);
        switch (end) {
        case End::Kick:
            session->Close();
            break;
        case End::Disconnect:
            client->Disconnect();
            break;
        case End::CloseAll:
            m_engine->Clients().CloseAll();
            break;
        }
        ASSERT_TRUE(m_stats.Transfers.WaitFor(
            [](const std::vector<FileTransferRecord>& records) { return !records.empty(); },
            kWait));
        EXPECT_FALSE(m_stats.Transfers.Items().at(0).Success);
        EXPECT_EQ(session->Status().FilesDown(), 0);
        EXPECT_EQ(m_engine->TotalDownloads(), 0u);
        EXPECT_FALSE(HasLogContaining("226 Data transfer successfully."));
        // The next row's session is the only one.
        const auto until = std::chrono::steady_clock::now() + kWait;
        while (m_engine->Clients().GetCount() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(m_engine->Clients().GetCount(), 0);
    }
}

TEST_F(DownloadTest, ClientClosingTheDataConnectionFailsTheTransfer) {
    auto [client, data] = StartThrottledDownload();
    data.Close();
    EXPECT_EQ(client->ReadLine().value_or("<none>"),
              "426 File transfer fail: Data connection closed.");
    ASSERT_EQ(m_stats.Transfers.Items().size(), 1u);
    EXPECT_FALSE(m_stats.Transfers.Items()[0].Success);
}

// A client that takes nothing: the download ends after the stall limit,
// made short here, and the session goes on; in either type, the file spliced
// or read and sent.
TEST_F(DownloadTest, ClientTakingNothingEndsTheDownloadAfterTheStallLimit) {
    AddBob();
    // Far more than the socket buffers hold; sparse, so it costs no disk.
    const std::string big = Home("huge.bin");
    WriteFile(big, "");
    ASSERT_EQ(::truncate(big.c_str(), 256LL << 20), 0);
    StartEngine(true, [](EngineContext& context) { context.DownloadStallMs = 300; });
    auto client = LoggedIn();
    const struct {
        const char* type;
        const char* opening;
    } rows[] = {
        {"TYPE I", "150 Opening BINARY mode data connection for huge.bin (268435456 bytes)."},
        {"TYPE A", "150 Opening ASCII mode data connection for huge.bin (268435456 bytes)."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        Ask(*client, row.type);
        DataSocket data = Passive(*client);
        EXPECT_EQ(Ask(*client, "RETR huge.bin"), row.opening);
        EXPECT_EQ(client->ReadLine().value_or("<none>"),
                  "426 File transfer fail: Data connection closed.");
        EXPECT_EQ(Ask(*client, "NOOP"), "200 NOOP command successful.");
    }
    const auto records = m_stats.Transfers.Items();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(records[0].Success);
    EXPECT_FALSE(records[1].Success);
}

// A client that pauses for a while, here for 75 seconds against the five
// minutes of the stall limit (both made thirty times shorter), longer than
// the minute the limit once was, still gets the whole file in either type.
TEST_F(DownloadTest, ClientPausingWithinTheStallLimitGetsTheWholeFile) {
    EXPECT_GE(std::chrono::milliseconds(EngineContext{}.DownloadStallMs), std::chrono::minutes(5));
    AddBob();
    // Far more than the socket buffers of a small receive window hold, and
    // no LF, so both types send the file as it is.
    std::string bytes = PatternBytes(16 * 1024 * 1024);
    std::replace(bytes.begin(), bytes.end(), '\n', 'n');
    WriteFile(Home("paused.bin"), bytes);
    const auto stallLimit = ScaledWait(10000);
    const auto pause = std::chrono::milliseconds(2500);
    StartEngine(true, [stallLimit](EngineContext& context) {
        context.DownloadStallMs = static_cast<int>(stallLimit.count());
    });
    auto client = LoggedIn();
    for (const char* type : {"TYPE I", "TYPE A"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(Ask(*client, type).substr(0, 4), "200 ");
        DataSocket data = Passive(*client, 4096);
        EXPECT_EQ(Ask(*client, "RETR paused.bin").substr(0, 4), "150 ");
        std::string received = data.ReadSome(1024 * 1024);
        // The client's pause is what is tested, not a wait for the server.
        std::this_thread::sleep_for(pause);
        received += data.ReadAll();
        EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Data transfer successfully.");
        ASSERT_EQ(received.size(), bytes.size());
        EXPECT_TRUE(received == bytes);
    }
    const auto records = m_stats.Transfers.Items();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].Success);
    EXPECT_TRUE(records[1].Success);
}

// What the monitoring windows read while a download runs, and nothing after it.
TEST_F(DownloadTest, RunningDownloadPublishesItsProgress) {
    auto [client, data] = StartThrottledDownload();
    const auto session = m_engine->Clients().GetClient(0);
    ASSERT_TRUE(session);
    // The first bytes may reach the client before the server has counted them.
    auto snapshot = session->Transfers().Snapshot();
    for (const auto until = std::chrono::steady_clock::now() + kWait;
         snapshot && snapshot->Bytes == 0 && std::chrono::steady_clock::now() < until;
         snapshot = session->Transfers().Snapshot())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->Direction, TransferDirection::Download);
    EXPECT_EQ(snapshot->FileName, "big.bin");
    EXPECT_EQ(snapshot->Path, Home("big.bin"));
    EXPECT_EQ(snapshot->Size, 65536u);
    EXPECT_GT(snapshot->Bytes, 0u);
    EXPECT_FALSE(snapshot->Binary);
    EXPECT_EQ(snapshot->Owner, TransferOwnerKind::Account);
    EXPECT_EQ(Ask(*client, "ABOR"), "426 Transfer aborted. Data connection closed.");
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Abort successful.");
    EXPECT_FALSE(session->Transfers().Snapshot());
}

TEST_F(DownloadTest, AbortAndTheNextTransferInOneReadLeaveTheNextOneToItself) {
    AddBob([](CUser& user) {
        user.MaxSpeed = 1;
        user.DirItems.back().State |= DIR_WRITE | DIR_DELETE;
    });
    WriteFile(Home("big.bin"), PatternBytes(64 * 1024));
    StartEngine();
    struct Row {
        const char* name;
        bool passive; // PASV, else PORT, in the same read as ABOR
        const char* next;
        TransferDirection direction;
        const char* path;
    };
    const Row rows[] = {
        {"pasv_retr", true, "RETR data.bin", TransferDirection::Download, "data.bin"},
        {"port_retr", false, "RETR data.bin", TransferDirection::Download, "data.bin"},
        {"pasv_stor", true, "STOR up-pasv.bin", TransferDirection::Upload, "up-pasv.bin"},
        {"port_stor", false, "STOR up-port.bin", TransferDirection::Upload, "up-port.bin"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_stats.Transfers.Clear();
        auto client = LoggedIn();
        EXPECT_EQ(Ask(*client, "TYPE I"), "200 Type set to I.");
        DataSocket first = Passive(*client);
        EXPECT_EQ(Ask(*client, "RETR big.bin"),
                  "150 Opening BINARY mode data connection for big.bin (65536 bytes).");
        EXPECT_FALSE(first.ReadSome(1).empty());

        int port = 0;
        DataSocket listener;
        std::string change = "PASV";
        if (!row.passive) {
            listener = DataSocket::Listen(&port);
            ASSERT_TRUE(listener.valid());
            change = PortCommand(port);
        }
        ASSERT_TRUE(client->Send("ABOR\r\n" + change + "\r\n" + row.next + "\r\n"));
        EXPECT_EQ(client->ReadLine().value_or("<none>"),
                  "426 Transfer aborted. Data connection closed.");
        EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Abort successful.");
        const std::string changed = client->ReadLine().value_or("<none>");
        DataSocket second;
        if (row.passive) {
            const int announced = PassivePort(changed);
            ASSERT_GT(announced, 0) << changed;
            second = DataSocket::ConnectTo(announced);
        } else {
            EXPECT_EQ(changed, "200 PORT command OK.");
        }
        const std::string opening = client->ReadLine().value_or("<none>");
        EXPECT_EQ(opening.substr(0, 4), "150 ") << opening;
        if (!row.passive)
            second = listener.Accept();
        ASSERT_TRUE(second.valid());
        if (row.direction == TransferDirection::Download) {
            EXPECT_EQ(second.ReadAll(), m_data);
        } else {
            EXPECT_TRUE(second.SendAll("uploaded"));
            second.Close();
        }
        EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Data transfer successfully.");
        if (row.direction == TransferDirection::Upload) {
            EXPECT_EQ(ReadFileBytes(Home(row.path)), "uploaded");
        }

        // The aborted download and the next transfer, each with its own record.
        const auto records = m_stats.Transfers.Items();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].Direction, TransferDirection::Download);
        EXPECT_EQ(records[0].Path, Home("big.bin"));
        EXPECT_FALSE(records[0].Success);
        EXPECT_EQ(records[1].Direction, row.direction);
        EXPECT_EQ(records[1].Path, Home(row.path));
        EXPECT_TRUE(records[1].Success);
        // Nothing is left running: the session serves the next transfer.
        const auto later = RunPassive(*client, "RETR text.txt");
        EXPECT_EQ(later.Data, "a\r\nb\n");
        EXPECT_EQ(later.Final, "226 Data transfer successfully.");
    }
}

TEST_F(DownloadTest, FileCutWhileSentFailsTheDownload) {
    struct Row {
        const char* name;
        bool limited; // 1 KB/s, else as fast as the client takes it
        const char* type;
        std::size_t size;
    };
    // Unlimited, the server fills the socket buffers and waits for the
    // client, which reads only after the cut (a small receive buffer keeps
    // even the smallest file from fitting in them); unlimited, a file of a
    // few spliced blocks and one of many.
    const Row rows[] = {
        {"limited_binary", true, "TYPE I", 64 * 1024},
        {"limited_ascii", true, "TYPE A", 64 * 1024},
        {"unlimited_binary_small", false, "TYPE I", 2 * 1024 * 1024 - 1},
        {"unlimited_binary_large", false, "TYPE I", 15 * 1024 * 1024},
    };
    AddBob([](CUser& user) { user.MaxSpeed = 1; });
    AddUser("fast", "pw", [this](CUser& user) {
        CUserDirItem home;
        home.Path = Home();
        home.State = DIR_READ;
        user.DirItems = {home};
    });
    StartEngine();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_stats.Transfers.Clear();
        WriteFile(Home("cut.bin"), PatternBytes(row.size));
        auto client = row.limited ? LoggedIn() : LoggedIn("fast", "pw");
        Ask(*client, row.type);
        DataSocket data = Passive(*client, 4096);
        const std::string opening = Ask(*client, "RETR cut.bin");
        EXPECT_EQ(opening.substr(0, 4), "150 ") << opening;
        ASSERT_FALSE(data.ReadSome(1).empty());
        ASSERT_EQ(::truncate(Home("cut.bin").c_str(), 2000), 0);
        EXPECT_LT(data.ReadAll().size(), 2 * row.size);
        EXPECT_EQ(client->ReadLine().value_or("<none>"),
                  "451 File transfer fail: Data connection closed.");
        const auto records = m_stats.Transfers.Items();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_FALSE(records[0].Success);
        EXPECT_EQ(m_engine->TotalDownloads(), 0u);
    }
}

TEST_F(DownloadTest, ALimitSetOrLiftedDuringADownloadKeepsEveryByteInPlace) {
    // An unlimited download is spliced and a limited one reads the file:
    // each switch must go on from the byte where the other stopped. A
    // resumed one starts off a page.
    struct Row {
        const char* name;
        int before; // KB/s, 0 for none
        int after;
        std::size_t rest;
    };
    const Row rows[] = {
        {"limit_set", 0, 20000, 0}, {"limit_lifted", 1000, 0, 0}, {"resumed", 0, 0, 4097}};
    const std::string bytes = PatternBytes(20 * 1024 * 1024 + 12345);
    WriteFile(Home("long.bin"), bytes);
    AddBob();
    StartEngine();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChangeSettings([&](CSettingsSnapshot& settings) {
            settings.Users.FindUser("bob")->MaxSpeed = row.before;
        });
        auto client = LoggedIn();
        Ask(*client, "TYPE I");
        DataSocket data = Passive(*client, 4096);
        if (row.rest > 0) {
            EXPECT_EQ(Ask(*client, "REST " + std::to_string(row.rest)).substr(0, 4), "350 ");
        }
        EXPECT_EQ(Ask(*client, "RETR long.bin").substr(0, 4), "150 ");
        std::string received = data.ReadSome(1);
        ChangeSettings([&](CSettingsSnapshot& settings) {
            settings.Users.FindUser("bob")->MaxSpeed = row.after;
        });
        // A later window takes the new limit, while the client still takes
        // nothing; the running transfer shows the limit of its window.
        auto limitInForce = [this]() -> std::optional<int> {
            for (const auto& session : m_engine->Clients().GetClients())
                if (const auto snapshot = session->Transfers().Snapshot())
                    return snapshot->SpeedLimitKB;
            return std::nullopt;
        };
        const auto until = std::chrono::steady_clock::now() + kWait;
        while (limitInForce() != row.after && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(limitInForce(), row.after);
        received += data.ReadAll();
        EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Data transfer successfully.");
        ASSERT_EQ(received.size(), bytes.size() - row.rest);
        EXPECT_TRUE(received == bytes.substr(row.rest));
    }
}

TEST_F(DownloadTest, AbortIsServedWhileTheClientTakesNothing) {
    AddBob();
    std::string text;
    while (text.size() < 32u * 1024 * 1024)
        text += "a line of text\n";
    WriteFile(Home("long.txt"), text);
    StartEngine();
    auto client = LoggedIn();
    // A copy in either type: the sends wait for room, but not past an ABOR.
    for (const char* type : {"TYPE A", "TYPE I"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(Ask(*client, type).substr(0, 4), "200 ");
        DataSocket data = Passive(*client);
        EXPECT_EQ(Ask(*client, "RETR long.txt").substr(0, 4), "150 ");
        // The download has begun; from now on the client reads nothing.
        ASSERT_FALSE(data.ReadSome(1).empty());
        EXPECT_EQ(Ask(*client, "ABOR"), "426 Transfer aborted. Data connection closed.");
        EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Abort successful.");
    }
    const auto transfers = m_stats.Transfers.Items();
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_FALSE(transfers[0].Success);
    EXPECT_FALSE(transfers[1].Success);
}

TEST_F(DownloadTest, RefusedDownloadsNameTheFileAndTheReason) {
    AddBob();
    ASSERT_EQ(::mkfifo(Home("pipe").c_str(), 0644), 0);
    StartEngine();
    auto client = LoggedIn();
    EXPECT_EQ(RunPassive(*client, "RETR data.bin").Final, "226 Data transfer successfully.");
    const auto sessions = m_engine->Clients().GetClients();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0]->Status().TransferPath(), Home("data.bin"));

    // Refused at the data connection: there is none.
    EXPECT_EQ(Ask(*client, "RETR text.txt"), "425 Cannot create data connection.");
    EXPECT_EQ(sessions[0]->Status().TransferPath(), Home("text.txt"));

    // Refused at the open: a pipe is no file to send.
    ASSERT_GT(PassivePort(Ask(*client, "PASV")), 0);
    EXPECT_EQ(Ask(*client, "RETR pipe"), "550 File not found or currently used.");
    ExpectInStep(*client);
    EXPECT_EQ(sessions[0]->Status().TransferPath(), Home("pipe"));
    int reported = 0;
    for (const auto& record : m_sink.Records.Items())
        if (record.What == SinkRecord::Kind::OSError && record.Code == ECODE_CREATE_FILE) {
            ++reported;
            EXPECT_EQ(record.ErrorCode, EINVAL);
            EXPECT_EQ(record.Text, Home("pipe"));
        }
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(Ask(*client, "NOOP"), "200 NOOP command successful.");
}

// The one check of the speed limit against the clock: 2 KB/s moves 6 KiB in
// three one-second windows, so the last bytes cannot come before the third
// window begins, two windows after the first. A loaded machine only makes
// the download slower; how the bytes spread within a window is the pacer's
// test, with its own clock.
TEST_F(DownloadTest, SpeedLimitHoldsTheRate) {
    AddBob([](CUser& user) { user.MaxSpeed = 2; });
    const std::string bytes = PatternBytes(6 * 1024);
    WriteFile(Home("six.bin"), bytes);
    StartEngine();
    auto client = LoggedIn();
    EXPECT_EQ(Ask(*client, "TYPE I"), "200 Type set to I.");
    DataSocket data = Passive(*client);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Ask(*client, "RETR six.bin"),
              "150 Opening BINARY mode data connection for six.bin (6144 bytes).");
    EXPECT_EQ(data.ReadAll(std::chrono::seconds(60)), bytes);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Data transfer successfully.");
    EXPECT_GE(elapsed, 2 * kTransferWindow);
}

TEST_F(DownloadTest, PortAndPasvRefuseWhatTheSettingsForbid) {
    AddBob([](CUser& user) { user.SetNoVirtualPortIP(1); });
    AddUser("carol", "pw");
    StartEngine();
    auto client = LoggedIn();
    const CommandReply rows[] = {
        {"empty", "PORT", "501 Syntax error in parameters or arguments."},
        {"few_pieces", "PORT 127,0,0,1,4", "501 Parse error"},
        {"adjacent_commas", "PORT 127,,0,0,1,4", "501 Parse error"},
        {"port_zero", "PORT 127,0,0,1,0,0", "501 Parse error"},
        // An address that is not four numbers is not the client's.
        {"not_a_number", "PORT 127,0,0,1x,4,1", "425 Warning !! Service not available."},
        {"byte_too_large", "PORT 127,0,0,256,4,1", "425 Warning !! Service not available."},
        // Blanks between two commas are a piece: the address is 127..0.0.
        {"blank_piece", "PORT 127, ,0,0,1,9,234", "425 Warning !! Service not available."},
        {"blank_piece_private", "PORT 10, ,0,0,4,1",
         "425 Warning !! Service not available, Unsupported private IP"},
        {"large_low_byte", "PORT 127,0,0,1,4,300", "200 PORT command OK."},
        {"system_port", "PORT 127,0,0,1,1,300", "425 Warning !! Service not available."},
        // The client's address written otherwise is a foreign address.
        {"leading_zeros_are_another_text", "PORT 127,000,0,001,4,1",
         "425 Warning !! Service not available."},
        {"blanks_trimmed", "PORT 127, 0, 0, 1, 4, 1", "200 PORT command OK."},
        {"private_refused", "PORT 10,0,0,5,4,1",
         "425 Warning !! Service not available, Unsupported private IP"},
        {"private_172", "PORT 172,20,1,1,4,1",
         "425 Warning !! Service not available, Unsupported private IP"},
        {"foreign", "PORT 172,32,1,1,4,1", "425 Warning !! Service not available."},
        {"octal_looking_foreign", "PORT 010,0,0,5,4,1",
         "425 Warning !! Service not available, Unsupported private IP"},
        {"pasv_off", "PASV", "425 Service not available, use 'PORT'"},
    };
    ChangeSettings(
        [](CSettingsSnapshot& settings) { settings.Server.SetServerFlag(0, SF_PASSIVE); });
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Ask(*client, row.command), row.reply);
    }
    EXPECT_TRUE(WaitEvent(SEID_SERVER_PASSIVE));
    EXPECT_EQ(CountEvents(SEID_SERVER_FXP), 5);

    // With third parties allowed: any address, but no system port and never
    // the server's own listening endpoint.
    ChangeSettings([](CSettingsSnapshot& settings) { settings.Server.SetServerFlag(1, SF_FXP); });
    auto other = LoggedIn("carol", "pw");
    EXPECT_EQ(Ask(*other, "PORT 10,0,0,5,4,1"), "200 PORT command OK.");
    // No address to connect to.
    EXPECT_EQ(Ask(*other, "PORT 127, ,0,0,1,9,234"), "501 Parse error");
    EXPECT_EQ(Ask(*other, "PORT 10,0,0,5,0,21"), "425 Warning !! Service not available.");
    EXPECT_EQ(Ask(*other, PortCommand(m_port)), "425 Warning !! Service not available.");
    EXPECT_TRUE(other->WaitClosed());
}

// The server's own listening socket, which a PORT may never name: on any
// address that reaches this host, whatever address the socket is bound to.
TEST(ServerEndpoint, IsTheListeningPortOnAnyAddressOfTheHost) {
    const std::vector<std::string> own = {"192.0.2.2", "", "198.51.100.1"};
    struct Row {
        const char* name;
        const char* address;
        int port;
        bool own;
    };
    const Row rows[] = {
        {"listed_address", "192.0.2.2", 2121, true},
        {"another_listed_address", "198.51.100.1", 2121, true},
        {"loopback", "127.0.0.1", 2121, true},
        {"other_loopback", "127.1.2.3", 2121, true},
        {"this_host", "0.0.0.0", 2121, true},
        {"this_network", "0.1.2.3", 2121, true},
        {"another_port", "127.0.0.1", 2122, false},
        {"another_host", "198.51.100.7", 2121, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsServerEndpoint(*ParseDottedIPv4(row.address), row.port, 2121, own), row.own);
    }
}

TEST(ServerEndpoint, OnlyOneHostIsAPeer) {
    const std::pair<const char*, bool> rows[] = {
        {"0.0.0.0", false},         {"0.255.255.255", false},   {"224.0.0.1", false},
        {"239.255.255.250", false}, {"255.255.255.255", false}, {"1.0.0.0", true},
        {"127.0.0.1", true},        {"223.255.255.254", true},  {"240.0.0.1", true},
    };
    for (const auto& [address, single] : rows) {
        SCOPED_TRACE(address);
        EXPECT_EQ(IsSingleHostIP(*ParseDottedIPv4(address)), single);
    }
}

// A file of commands sent to the server's own control port would run as a
// session of the server's own address, past the client's rules: no PORT may
// name that port, nor an address that is no single host, with third parties
// allowed or not, the server bound to one address or listening on all.
TEST_F(DownloadTest, PortNeverLeadsToTheServersOwnControlPort) {
    // Bob may make folders, so that the file's commands would work if they ran.
    AddBob([](CUser& user) { user.DirItems.back().State |= DIR_MKDIR; });
    WriteFile(Home("commands.txt"), "USER bob\r\nPASS secret\r\nMKD made\r\nQUIT\r\n");
    struct Row {
        const char* name;
        const char* address;
        // Naming the server's own endpoint ends the session, unless the
        // address was refused first as another than the client's.
        bool ownEndpoint;
        bool foreign;
    };
    const Row rows[] = {
        {"this_host", "0,0,0,0", false, true},       {"loopback", "127,0,0,1", true, false},
        {"other_loopback", "127,0,0,2", true, true}, {"broadcast", "255,255,255,255", false, true},
        {"multicast", "224,0,0,1", false, true},
    };
    int sessions = 0;
    for (const char* bound : {"127.0.0.1", ""}) {
        ChangeSettings(
            [bound](CSettingsSnapshot& settings) { settings.Server.ServerHomeIP = bound; });
        m_engine.reset();
        StartEngine();
        for (const bool fxp : {false, true}) {
            ChangeSettings(
                [fxp](CSettingsSnapshot& settings) { settings.Server.SetServerFlag(fxp, SF_FXP); });
            for (const Row& row : rows) {
                SCOPED_TRACE(std::string(row.name) + (fxp ? ", third parties allowed" : "") +
                             (*bound ? ", bound" : ", every address"));
                auto client = LoggedIn();
                ++sessions;
                const std::string port =
                    std::to_string(m_port / 256) + "," + std::to_string(m_port % 256);
                EXPECT_EQ(Ask(*client, "PORT " + std::string(row.address) + "," + port),
                          "425 Warning !! Service not available.");
                if (row.ownEndpoint && (fxp || !row.foreign)) {
                    EXPECT_TRUE(client->WaitClosed());
                    continue;
                }
                EXPECT_EQ(Ask(*client, "RETR commands.txt"), "425 Cannot create data connection.");
                ExpectInStep(*client);
            }
            // An ordinary port of the client's still serves.
            auto client = LoggedIn();
            ++sessions;
            int listening = 0;
            DataSocket listener = DataSocket::Listen(&listening);
            ASSERT_TRUE(listener.valid());
            EXPECT_EQ(Ask(*client, PortCommand(listening)), "200 PORT command OK.");
            EXPECT_EQ(Ask(*client, "RETR commands.txt").substr(0, 4), "150 ");
            EXPECT_EQ(listener.Accept().ReadAll().substr(0, 8), "USER bob");
            EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Data transfer successfully.");
        }
        // Every session was one of the test's own: none came from the server.
        ASSERT_TRUE(WaitRemoved(sessions));
        EXPECT_EQ(CountNotices(NOTIFY_SESSION_ADDED), sessions);
        EXPECT_FALSE(fs::exists(Home("made")));
    }
}

TEST_F(DownloadTest, PassiveModeUsesTheConfiguredRangeAndAddress) {
    AddBob();
    StartEngine();
    auto client = LoggedIn();
    int busy = 0;
    DataSocket taken = DataSocket::Listen(&busy);
    ASSERT_TRUE(taken.valid());
    int freePort = 0;
    DataSocket::Listen(&freePort); // closed again at once
    auto useRange = [this](int start, int end, const std::string& ip) {
        ChangeSettings([&](CSettingsSnapshot& settings) {
            settings.Server.SetServerFlag(1, SF_PASV_PORT_RANGE);
            settings.Server.PasvPortRange.Start = start;
            settings.Server.PasvPortRange.End = end;
            settings.Server.PasvPortRange.IP = ip;
        });
    };
    useRange(busy, busy + 1, "");
    EXPECT_EQ(Ask(*client, "PASV"), "425 Cannot open passive connection.");
    useRange(busy, busy, "");
    EXPECT_EQ(Ask(*client, "PASV"), "425 Cannot open passive connection.");
    useRange(freePort, freePort + 1, "");
    EXPECT_EQ(PassivePort(Ask(*client, "PASV")), freePort);
    // An address the host does not own is announced as configured.
    useRange(freePort, freePort + 1, "203.0.113.5");
    std::string announced;
    EXPECT_EQ(PassivePort(Ask(*client, "PASV"), &announced), freePort);
    EXPECT_EQ(announced, "203.0.113.5");
}

// Once the listener is gone (a refusal closed it, or a later PASV failed),
// the next transfer without a new PASV answers at once instead of waiting
// for a connection that can never come. The client's read gives up before
// the passive wait would end, so a wait shows as a missing reply.
TEST_F(DownloadTest, PassiveTransferWithoutAListenerFailsAtOnce) {
    AddBob();
    StartEngine();
    auto client = LoggedIn();
    ASSERT_GT(PassivePort(Ask(*client, "PASV")), 0);
    EXPECT_EQ(Ask(*client, "RETR nosuch"), "550 File not found or currently used.");
    EXPECT_EQ(Ask(*client, "RETR data.bin"), "530 Data connection unavailable.");

    int busy = 0;
    DataSocket taken = DataSocket::Listen(&busy);
    ASSERT_TRUE(taken.valid());
    ASSERT_GT(PassivePort(Ask(*client, "PASV")), 0);
    ChangeSettings([busy](CSettingsSnapshot& settings) {
        settings.Server.SetServerFlag(1, SF_PASV_PORT_RANGE);
        settings.Server.PasvPortRange.Start = busy;
        settings.Server.PasvPortRange.End = busy + 1;
    });
    EXPECT_EQ(Ask(*client, "PASV"), "425 Cannot open passive connection.");
    EXPECT_EQ(Ask(*client, "LIST"), "530 Data connection unavailable.");
    EXPECT_EQ(Ask(*client, "NOOP"), "200 NOOP command successful.");
}

// SIZE of a link answers with what RETR sends for it, and refuses where
// RETR refuses.
TEST_F(DownloadTest, SizeOfALinkIsTheSizeRetrSends) {
    AddBob();
    StartEngine();
    auto client = LoggedIn();
    EXPECT_EQ(Ask(*client, "TYPE I"), "200 Type set to I.");
    const CommandReply rows[] = {
        {"link_inside_root", "SIZE links/in-home", "213 1000"},
        {"link_without_right", "SIZE in-home-no-link-right",
         "550 File not found or currently used."},
        {"link_to_outside", "SIZE links/outside", "550 File not found or currently used."},
        {"plain_file", "SIZE links/target.bin", "213 6"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Ask(*client, row.command), row.reply);
    }
    const auto sent = RunPassive(*client, "RETR links/in-home");
    EXPECT_EQ(sent.Data.size(), 1000u);
    EXPECT_EQ(sent.Final, "226 Data transfer successfully.");
}

// A connection to the passive port from another address than the client's
// is dropped and the wait goes on for the client's own; with third parties
// allowed the first comer is taken.
TEST_F(DownloadTest, PassiveDataFromAnotherAddressIsDroppedUnlessFxp) {
    AddBob();
    StartEngine();
    auto client = LoggedIn();
    EXPECT_EQ(Ask(*client, "TYPE I"), "200 Type set to I.");
    int port = PassivePort(Ask(*client, "PASV"));
    ASSERT_GT(port, 0);
    DataSocket stranger = DataSocket::ConnectTo(port, 0, "127.0.0.2");
    ASSERT_TRUE(stranger.valid());
    DataSocket own = DataSocket::ConnectTo(port);
    EXPECT_EQ(Ask(*client, "RETR data.bin"),
              "150 Opening BINARY mode data connection for data.bin (1000 bytes).");
    EXPECT_EQ(own.ReadAll(), m_data);
    EXPECT_EQ(stranger.ReadAll(), "");
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Data transfer successfully.");

    ChangeSettings([](CSettingsSnapshot& settings) { settings.Server.SetServerFlag(1, SF_FXP); });
    port = PassivePort(Ask(*client, "PASV"));
    ASSERT_GT(port, 0);
    stranger = DataSocket::ConnectTo(port, 0, "127.0.0.2");
    EXPECT_EQ(Ask(*client, "RETR data.bin"),
              "150 Opening BINARY mode data connection for data.bin (1000 bytes).");
    EXPECT_EQ(stranger.ReadAll(), m_data);
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Data transfer successfully.");
}

// The active connect logs its socket before it tries, so a refused attempt
// shows the socket line without the connect line.
TEST_F(DownloadTest, RefusedActiveConnectStillLogsItsSocket) {
    AddBob();
    StartEngine();
    auto client = LoggedIn();
    int port = 0;
    DataSocket::Listen(&port); // closed again at once: nobody answers there
    EXPECT_EQ(Ask(*client, PortCommand(port)), "200 PORT command OK.");
    EXPECT_EQ(Ask(*client, "RETR data.bin"), "425 Cannot create data connection.");
    bool socketLine = false;
    for (const auto& line : m_log.Lines.Items())
        if (line.UserID == "bob" && line.Text.ends_with("] = socket()") && line.Text.front() == '[')
            socketLine = true;
    EXPECT_TRUE(socketLine);
    EXPECT_FALSE(HasLogText("connect([127.0.0.1])"));
}

// A line that no log takes is not made: what reaches the log writer follows
// the server's log and the account's, each in its file or its window.
TEST_F(DownloadTest, OnlyLinesThatSomeLogTakesReachTheWriter) {
    struct Case {
        const char* name;
        int serverOn;
        DWORD serverFile;
        DWORD serverScreen;
        int accountOn;
        DWORD accountFile;
        bool commands; // "RETR data.bin"
        bool steps;    // the data connection's "[n] = socket()"
    };
    const Case cases[] = {
        {"the default server log", 1, LOG_COMMAND | LOG_REPLY, LOG_COMMAND | LOG_REPLY, 0, 0, true,
         false},
        {"the steps only in the window", 1, LOG_COMMAND, LOG_SERVER, 0, 0, true, true},
        {"every log off", 0, LOG_CATEGORIES, LOG_CATEGORIES, 0, LOG_CATEGORIES, false, false},
        {"the account's log takes the steps", 0, 0, 0, 1, LOG_SERVER, false, true},
    };
    AddBob();
    StartEngine();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ChangeSettings([&](CSettingsSnapshot& settings) {
            CLogConfig& server = settings.Server.Log;
            server.IsWrite = row.serverOn;
            server.Flags = LOG_SINGLE_FILE | row.serverFile | row.serverScreen << LOG_SCREEN_SHIFT;
            CLogConfig& account = settings.Users.FindUser("bob")->Log;
            account.IsWrite = row.accountOn;
            account.Flags = LOG_SINGLE_FILE | row.accountFile;
        });
        m_log.Lines.Clear();
        auto client = LoggedIn();
        EXPECT_EQ(RunPassive(*client, "RETR data.bin").Data, m_data);
        bool commands = false;
        bool steps = false;
        for (const auto& line : m_log.Lines.Items()) {
            commands = commands || line.Text == "RETR data.bin";
            steps = steps || (line.Text.ends_with("] = socket()") && line.UserID == "bob");
        }
        EXPECT_EQ(commands, row.commands);
        EXPECT_EQ(steps, row.steps);
    }
}

TEST_F(DownloadTest, PassiveConnectionFromAnotherAddressIsNotTaken) {
    AddBob();
    StartEngine();
    auto client = LoggedIn();
    const std::string reply = Ask(*client, "PASV");
    std::string address;
    const int port = PassivePort(reply, &address);
    ASSERT_GT(port, 0) << reply;
    EXPECT_EQ(address, "127.0.0.1");
    // A stranger from another loopback address comes first.
    DataSocket stranger(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7F000002);
    ASSERT_EQ(::bind(stranger.fd(), reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(stranger.fd(), reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    EXPECT_TRUE(client->Send("RETR text.txt\r\n"));
    EXPECT_EQ(stranger.ReadToClose().value_or("<still open>"), ""); // closed without data
    DataSocket data = DataSocket::ConnectTo(port);
    EXPECT_EQ(client->ReadLine().value_or("<none>"),
              "150 Opening ASCII mode data connection for text.txt (5 bytes).");
    EXPECT_EQ(data.ReadAll(), std::string("a\r\r\nb\r\n", 7));
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Data transfer successfully.");
}

} // namespace
} // namespace bv::test
