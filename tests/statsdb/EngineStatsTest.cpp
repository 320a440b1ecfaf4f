// Statistics end to end: what clients do through the FTP engine becomes rows
// of the statistics database, through the same bridges the program uses.
#include <gtest/gtest.h>

#include <thread>

#include "FeedRun.h"
#include "TransferFixture.h"
#include "shell/ServiceBridges.h"

using namespace statstest;

namespace {

// Each instance runs on one row of kBackends. SetUp stops early on a PostgreSQL row when
// PostgreSQLProblem reports something. It then makes a fresh data source with its tables before
// any feed opens it.
class EngineStatsOnBackend : public bv::test::TransferTest,
                             public ::testing::WithParamInterface<BackendRow> {
protected:
    void SetUp() override {
        bv::test::TransferTest::SetUp();
        if (GetParam().backend == Backend::PostgreSQL) {
            ASSERT_EQ(PostgreSQLProblem(), "");
        }
        m_dsn = MakeFreshDataSource(GetParam().backend);
        ASSERT_NE(m_dsn, "");
        ASSERT_TRUE(bv::CMDBManager::InitDatabase(m_dsn));
    }

    // The engine with the program's bridges as its statistics sink.
    void StartWithBridges() {
        // The Settings callback hands out the current snapshot under m_settingsLock, so the engine
        // always gets a whole snapshot.
        bv::EngineContext context;
        context.Sink = &m_sink;
        context.Log = &m_log;
        context.Stats = &m_bridges;
        context.Report = &m_report;
        context.Settings = [this] {
            std::lock_guard lock(m_settingsLock);
            return std::shared_ptr<const bv::CSettingsSnapshot>(m_settings);
        };
        context.LocalIPs = {"127.0.0.1"};
        m_engine = std::make_unique<bv::CFtpEngine>(std::move(context));
        // The bridges are the engine's Stats sink, and they are given the engine once it exists.
        m_bridges.SetEngine(m_engine.get());
        ASSERT_TRUE(m_engine->Listener().StartListen());
        m_port = m_engine->Listener().ListeningPort();
    }

    std::string m_dsn;
    bv::CServiceBridges m_bridges;
};

TEST_P(EngineStatsOnBackend, ADownloadAnUploadAndTheSessionLandAsRows) {
    bv::test::WriteFile(Home("report.final.pdf"), std::string(1234, 'r'));
    AddUser("bob", "secret");

    FeedRun run(m_dsn);
    ASSERT_TRUE(run.Start());
    // The feed has checked and opened its data source once it says so.
    ASSERT_EQ(run.log.WaitFor(2).size(), 2u);
    // The global feed pointer is set before the engine starts, so records sent through the bridges
    // reach this run's feed. It is cleared only after the engine is destroyed.
    bv::g_pDBDraventManager = &run.Feed();
    StartWithBridges();
    {
        auto client = LoggedIn();
        Transcript retr = RunPassive(*client, "RETR report.final.pdf");
        EXPECT_EQ(retr.Opening.substr(0, 4), "150 ");
        EXPECT_EQ(retr.Data.size(), 1234u);
        EXPECT_EQ(retr.Final.substr(0, 4), "226 ");

        bv::test::DataSocket data = Passive(*client);
        EXPECT_EQ(Ask(*client, "STOR notes.txt").substr(0, 4), "150 ");
        EXPECT_TRUE(data.SendAll(std::string(321, 'n')));
        data.Close();
        EXPECT_EQ(client->ReadLine().value_or("<none>").substr(0, 4), "226 ");
        EXPECT_EQ(Ask(*client, "QUIT").substr(0, 4), "221 ");
    }
    // The test waits until the one session is removed, so its logout record is queued before the
    // engine goes away.
    ASSERT_TRUE(WaitRemoved(1));
    m_engine.reset();
    // The closing records count one connection, one upload and one download, as the client did.
    // FlushItems writes what is queued before Stop.
    run.Shutdown(1, 2, 1, 1, 1);
    bv::g_pDBDraventManager = nullptr;

    auto downloads = TableRows(m_dsn, "FileDownload_Account");
    ASSERT_EQ(downloads.size(), 1u);
    // Column 3 is the extension after the last dot, so "report.final.pdf" gives "pdf". Column 7 is
    // the byte count.
    ASSERT_GE(downloads[0].size(), 9u);
    EXPECT_EQ(downloads[0][1].text, "bob");
    EXPECT_EQ(downloads[0][2].text, "report.final.pdf");
    EXPECT_EQ(downloads[0][3].text, "pdf");
    EXPECT_EQ(downloads[0][7].text, "1234");
    EXPECT_EQ(downloads[0][8].text, "Y");

    auto uploads = TableRows(m_dsn, "FileUpload_Account");
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_GE(uploads[0].size(), 9u);
    EXPECT_EQ(uploads[0][1].text, "bob");
    EXPECT_EQ(uploads[0][2].text, "notes.txt");
    EXPECT_EQ(uploads[0][3].text, "txt");
    EXPECT_EQ(uploads[0][7].text, "321");
    EXPECT_EQ(uploads[0][8].text, "Y");

    auto sessions = TableRows(m_dsn, "LoginoutTime_Account");
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0][1].text, "bob");
}

// The rows of finished transfers reach the database within the feed's
// cycles while the server runs, not only at its exit.
TEST_P(EngineStatsOnBackend, TransferRowsLandWhileTheServerRuns) {
    bv::test::WriteFile(Home("a.txt"), std::string(77, 'a'));
    AddUser("bob", "secret");

    FeedRun run(m_dsn);
    // A 100 ms period lets the rows land well within the polling loop below.
    run.Feed().SetPeriod(std::chrono::milliseconds(100));
    bv::g_pDBDraventManager = &run.Feed();
    // Sessions may finish transfers before the feed has checked its data source.
    StartWithBridges();
    ASSERT_TRUE(run.Start());
    auto client = LoggedIn();
    for (int i = 0; i < 3; ++i) {
        Transcript retr = RunPassive(*client, "RETR a.txt");
        EXPECT_EQ(retr.Final.substr(0, 4), "226 ");
    }
    std::vector<Row> rows;
    // The loop polls every 100 ms, up to 600 times, which is about a minute.
    for (int i = 0; i < 600 && rows.size() < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        rows = TableRows(m_dsn, "FileDownload_Account");
    }
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_EQ(Ask(*client, "QUIT").substr(0, 4), "221 ");
    client.reset();
    ASSERT_TRUE(WaitRemoved(1));
    m_engine.reset();
    // The closing records count three downloads and no uploads. The final check shows that the
    // flush at exit adds no download rows beyond the three written during the run.
    run.Shutdown(1, 2, 1, 0, 3);
    bv::g_pDBDraventManager = nullptr;
    EXPECT_EQ(TableRows(m_dsn, "FileDownload_Account").size(), 3u);
}

// One suite is made per backend row, named by the row's name.
INSTANTIATE_TEST_SUITE_P(Backends, EngineStatsOnBackend, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
