// The transfer monitor: its row texts, and the rows of two transfers running
// at once through the real engine with curl on loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "AppTestSupport.h"
#include "ListClicks.h"
#include "LiveAppFixture.h"
#include "engine/FtpEngine.h"
#include "engine/OnLineClient.h"
#include "resources/module/ResourceModule.h"
#include "shell/BVSApp.h"
#include "shell/BVSMainFrame.h"
#include "shell/CommandIds.h"
#include "shell/SessionMenu.h"
#include "shell/SessionSource.h"
#include "shell/TransferMonitor.h"
#include "store/Groups.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "store/Users.h"
#include "toolkit/FullRowList.h"

using namespace bv;

// Each case feeds one CTransferInfo through FormatTransferRow and checks the three outputs
// together: direction, image number and the progress text, where downloads read "Send" and uploads
// read "Recv".
TEST(TransferRow, TextsImagesAndRemainingTime) {
    struct Case {
        const char* name;
        CTransferInfo info;
        CTransferRow::Kind direction;
        int image;
        const char* text;
    };
    // Builds the state from the three running flags. StartClock is fixed at 1000, so ms is exactly
    // LastClock minus StartClock, the elapsed time. SpeedLimit 200 is what appears in the brackets
    // after the speed.
    auto info = [](bool stor, bool retr, bool appe, unsigned long long done,
                   unsigned long long size, int ms) {
        CTransferInfo i;
        i.State = CSessionState::From((stor ? CS_STOR_RUNNING : 0) | (retr ? CS_RETR_RUNNING : 0) |
                                      (appe ? CS_APPE_RUNNING : 0));
        i.BytesDone = done;
        i.FileSize = size;
        i.StartClock = 1000;
        i.LastClock = 1000 + ms;
        i.SpeedLimit = 200;
        return i;
    };
    // A group-mode download shows image 6 instead of 3, and adding CS_OTHER_HOME shows 9. A STOR
    // in virtual mode stays an upload but shows 11.
    CTransferInfo group = info(false, true, false, 0, 0, 0);
    group.State = CSessionState::From(CS_RETR_RUNNING | CS_GROUP_MODE);
    CTransferInfo other = group;
    other.State = CSessionState::From(CS_RETR_RUNNING | CS_GROUP_MODE | CS_OTHER_HOME);
    CTransferInfo virt = info(true, false, false, 0, 0, 0);
    virt.State = CSessionState::From(CS_STOR_RUNNING | CS_VIRTUAL_MODE);
    CTransferInfo back = info(false, true, false, 10, 100, 0);
    // LastClock 0 is before StartClock 1000, so the elapsed time is negative and the row keeps
    // only its percent and bytes, as the under-a-second case does.
    back.LastClock = 0; // a clock that went back shows no speed
    // Worked example, ten percent: 1024000 bytes in 10000 ms is 102400 B/s, shown as 100 KB/s. The
    // remaining 9216000 bytes at that rate take 90 s, shown as 0:1:30. Past its size: 300000 B in
    // 1 s is 292.97 KB/s, cut to 292, and 30000%. Uploads show only a byte count, never a percent.
    const Case cases[] = {
        {"first second", info(false, true, false, 500, 1000, 900), CTransferRow::Down, 3,
         " 50% [500/1000 Byte]"},
        {"ten percent in ten seconds", info(false, true, false, 1024000, 10240000, 10000),
         CTransferRow::Down, 3, "Send 100[200] KB/s, 0:1:30,  10% [1024000/10240000 Byte]"},
        {"unknown size", info(false, true, false, 4096, 0, 2000), CTransferRow::Down, 3,
         "Send 2[200] KB/s, 0:0:0,  0% [4096/0 Byte]"},
        {"slower than 1 KB/s", info(false, true, false, 900, 100000, 5000), CTransferRow::Down, 3,
         "Send 0[200] KB/s, 0:0:0,  0% [900/100000 Byte]"},
        {"past its size", info(false, true, false, 300000, 1000, 1000), CTransferRow::Down, 3,
         "Send 292[200] KB/s, 0:0:0,  30000% [300000/1000 Byte]"},
        {"upload", info(true, false, false, 204800, 0, 2000), CTransferRow::Up, 2,
         "Recv 100[200] KB/s 204800 Byte"},
        {"append counts as upload", info(false, false, true, 10, 0, 0), CTransferRow::Up, 2,
         " 10 Byte"},
        {"group folder", group, CTransferRow::Down, 6, " 0% [0/0 Byte]"},
        {"another member's home", other, CTransferRow::Down, 9, " 0% [0/0 Byte]"},
        {"virtual folder", virt, CTransferRow::Up, 11, " 0 Byte"},
        {"clock went back", back, CTransferRow::Down, 3, " 10% [10/100 Byte]"},
        {"idle", info(false, false, false, 0, 0, 0), CTransferRow::None, 0, ""},
    };
    // Progress is compared as std::string so a failing case prints readable text.
    for (const Case& c : cases) {
        CTransferRow row = FormatTransferRow(c.info);
        EXPECT_EQ(row.Direction, c.direction) << c.name;
        EXPECT_EQ(row.Image, c.image) << c.name;
        EXPECT_EQ(row.Progress.toStdString(), c.text) << c.name;
    }
}

namespace {

// Runs a live server through LiveAppTest under the name "brevaned-xfer". The tests use its frame,
// files, home, download, upload, Port and WriteFile.
class TransferMonitor : public LiveAppTest {
protected:
    TransferMonitor() : LiveAppTest("brevaned-xfer") {}
    // The monitor, opened by its command; nullptr when it did not open.
    CAccessFileView* OpenMonitor() {
        // A command that does not dispatch yields nullptr. Otherwise the monitor is the document
        // whose title is resource text 110, and a view of another type also yields nullptr.
        if (!frame->Commands().Dispatch(cmd::kTransferMonitor))
            return nullptr;
        CBVSDoc* doc = frame->Host().FindDocumentByTitle(res::ResourceModule::Text(110));
        return doc ? dynamic_cast<CAccessFileView*>(doc->View()) : nullptr;
    }
};

} // namespace

TEST_F(TransferMonitor, TwoParallelTransfersGiveTwoRowsAndTheirCounts) {
    // 2 MiB is 2097152 bytes, the file size the download row's pattern expects.
    constexpr std::size_t kSize = 2 * 1024 * 1024;
    // big.bin is served to curl's download. up.bin is the local source for curl's upload and is
    // stored on the server as sent.bin.
    WriteFile(files + "/big.bin", kSize);
    WriteFile(home.Dir().file("up.bin"), kSize);
    ASSERT_TRUE(frame->Commands().Dispatch(cmd::kTransferMonitor));
    CBVSDoc* doc = frame->Host().FindDocumentByTitle(res::ResourceModule::Text(110));
    ASSERT_NE(doc, nullptr);
    auto* view = dynamic_cast<CAccessFileView*>(doc->View());
    ASSERT_NE(view, nullptr);
    // The monitor opens before any client connects, so it must start empty.
    EXPECT_EQ(view->Rows()->rowCount(), 0);
    // The frame opens at 590 x 400 and its first showing shrinks it to the
    // form, whose design area is smaller.
    const QSize design = view->FormDesignSize();
    ASSERT_TRUE(design.isValid());
    EXPECT_LT(design.width(), 590);
    EXPECT_LT(design.height(), 400);
    // The resize happens on first showing, so the test waits until the view has taken exactly the
    // form's design size.
    EXPECT_TRUE(ProcessUntil([&] { return view->isVisible() && view->size() == design; }))
        << view->width() << "x" << view->height() << " for " << design.width() << "x"
        << design.height();
    EXPECT_LT(doc->Frame()->width(), 590);
    EXPECT_LT(doc->Frame()->height(), 400);

    // curl's -sS keeps the output quiet but still prints errors to stderr, and the failure message
    // below reports that stderr.
    const QString base = QStringLiteral("ftp://127.0.0.1:%1/").arg(Port());
    download.start(QStringLiteral("curl"),
                   {QStringLiteral("-sS"), QStringLiteral("-u"), QStringLiteral("ann:secret"),
                    base + QStringLiteral("big.bin"), QStringLiteral("-o"),
                    QString::fromStdString(home.Dir().file("got.bin"))});
    upload.start(QStringLiteral("curl"),
                 {QStringLiteral("-sS"), QStringLiteral("-u"), QStringLiteral("ann:secret"),
                  QStringLiteral("-T"), QString::fromStdString(home.Dir().file("up.bin")),
                  base + QStringLiteral("sent.bin")});
    ASSERT_TRUE(download.waitForStarted());
    ASSERT_TRUE(upload.waitForStarted());

    // Both running and past their first second: a speed shows.
    tk::FullRowProxyModel& model = *view->Rows();
    // Counts rows whose progress column holds "KB/s". A row shows a speed only after its first
    // second, as the first-second case above shows.
    auto rowsWithSpeed = [&] {
        int withSpeed = 0;
        for (int r = 0; r < model.rowCount(); ++r)
            if (model.Row(r).cells.value(1).contains(QStringLiteral("KB/s")))
                ++withSpeed;
        return withSpeed;
    };
    // Waits for one upload, one download and both speeds. On failure it prints the counts, each
    // curl's state, exit code and stderr, and every row's cells.
    ASSERT_TRUE(ProcessUntil([&] {
        return view->Uploads() == 1 && view->Downloads() == 1 && rowsWithSpeed() == 2;
    })) << view->Uploads()
        << " up, " << view->Downloads() << " down, " << model.rowCount() << " rows; curl "
        << download.state() << "/" << download.exitCode() << " " << upload.state() << "/"
        << upload.exitCode() << " " << download.readAllStandardError().toStdString()
        << upload.readAllStandardError().toStdString() << [&] {
               std::string rows;
               for (int r = 0; r < model.rowCount(); ++r)
                   rows += " | " + model.Row(r).cells.join(',').toStdString();
               return rows;
           }();
    ASSERT_EQ(model.rowCount(), 2);
    QStringList paths;
    // Column 0 is the login name and column 2 the file path. Row data must be nonzero because it
    // carries the session id.
    for (int r = 0; r < 2; ++r) {
        const tk::ListRow& row = model.Row(r);
        EXPECT_EQ(row.cells.value(0), QStringLiteral("ann"));
        EXPECT_NE(row.data, 0u);
        paths << row.cells.value(2);
        const QString text = row.cells.value(1);
        // Image 3 marks the download row. Its pattern requires the live limit of 64 in brackets
        // and a total of 2097152. The other row is the upload, which has no total.
        if (row.image == 3)
            EXPECT_TRUE(
                QRegularExpression(
                    QStringLiteral(
                        R"(^Send \d+\[64\] KB/s, \d+:\d+:\d+,  \d+% \[\d+/2097152 Byte\]$)"))
                    .match(text)
                    .hasMatch())
                << text.toStdString();
        else
            EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^Recv \d+\[64\] KB/s \d+ Byte$)"))
                            .match(text)
                            .hasMatch())
                << text.toStdString();
    }
    // Each path must appear once: one row per transfer and no duplicates.
    EXPECT_EQ(paths.filter(QStringLiteral("big.bin")).size(), 1) << paths.join(',').toStdString();
    EXPECT_EQ(paths.filter(QStringLiteral("sent.bin")).size(), 1) << paths.join(',').toStdString();
    EXPECT_EQ(view->findChildren<QLabel*>().size() >= 4, true);
    std::filesystem::create_directories(BV_ARTIFACT_DIR);
    EXPECT_TRUE(doc->Frame()->grab().save(QStringLiteral(BV_ARTIFACT_DIR "/transfer-monitor.png")));

    // Ending the transfers empties the list and zeroes both counts.
    download.kill();
    upload.kill();
    download.waitForFinished(5000);
    upload.waitForFinished(5000);
    ASSERT_TRUE(ProcessUntil(
        [&] { return model.rowCount() == 0 && view->Uploads() == 0 && view->Downloads() == 0; }));
}

// A row outlives its session until the next refresh: a command on it then
// finds no session and opens nothing, neither by the double-click nor by the
// menu's two window entries.
TEST_F(TransferMonitor, ACommandOnTheRowOfAnEndedSessionOpensNothing) {
    WriteFile(files + "/big.bin", 2 * 1024 * 1024);
    CAccessFileView* view = OpenMonitor();
    ASSERT_NE(view, nullptr);
    tk::FullRowProxyModel& model = *view->Rows();
    // The starting number of MDI windows, compared after each command to prove that none opened.
    const int windows = static_cast<int>(frame->MdiArea()->subWindowList().size());

    struct Way {
        const char* name;
        int command; // 0: the double-click
    };
    // One download per way, all through the same monitor.
    const Way ways[] = {{"double-click", 0},
                        {"session window", ID_SESSION_WINDOW},
                        {"session frame", ID_SESSION_FRAME}};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        download.start(QStringLiteral("curl"),
                       {QStringLiteral("-sS"), QStringLiteral("-u"), QStringLiteral("ann:secret"),
                        QStringLiteral("ftp://127.0.0.1:%1/big.bin").arg(Port()),
                        QStringLiteral("-o"), QStringLiteral("/dev/null")});
        ASSERT_TRUE(download.waitForStarted());
        // The previous pass waited for the list to empty, so a single row here belongs to the
        // session just started.
        ASSERT_TRUE(ProcessUntil([&] { return model.rowCount() == 1; }));
        // The row's data is the engine's session id, used to check that the engine has dropped it.
        const auto session = static_cast<DWORD>(model.Row(0).data);
        const QRect row = view->List()->visualRect(model.index(0, 0));
        // Selecting the row makes the menu commands act on it.
        QTest::mouseClick(view->List()->viewport(), Qt::LeftButton, {}, row.center());
        ASSERT_EQ(view->List()->GetCurSel(), 0);

        // The client drops; no event runs, so the row stays.
        download.kill();
        download.waitForFinished(5000);
        CSessionListEntry entry;
        // Polls for up to ten seconds until the engine no longer lists the session, then asserts
        // that it is gone.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (frame->EngineHost().GetSessionListEntry(session, &entry) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_FALSE(frame->EngineHost().GetSessionListEntry(session, &entry));
        // The row must still be present, because nothing has refreshed the list since the session
        // ended.
        ASSERT_EQ(model.rowCount(), 1);

        if (way.command == 0)
            QTest::mouseDClick(view->List()->viewport(), Qt::LeftButton, {}, row.center());
        else
            view->RunCommand(way.command);
        // Nothing may open anywhere: no session window, no new MDI child and no top-level
        // CSOFrame.
        EXPECT_EQ(frame->Host().FindSessionWindow(session), nullptr);
        EXPECT_EQ(static_cast<int>(frame->MdiArea()->subWindowList().size()), windows);
        for (QWidget* window : QApplication::topLevelWidgets())
            EXPECT_EQ(qobject_cast<CSOFrame*>(window), nullptr);
        // Waits for the refresh to drop the stale row before the next pass starts its download.
        ASSERT_TRUE(ProcessUntil([&] { return model.rowCount() == 0; }));
    }
}

// The session menu answers a right click on a row of the list only: below
// the rows, on the header and on the form around the list it shows nothing.
TEST_F(TransferMonitor, RightClickAwayFromTheRowsShowsNoSessionMenu) {
    WriteFile(files + "/big.bin", 2 * 1024 * 1024);
    CAccessFileView* view = OpenMonitor();
    ASSERT_NE(view, nullptr);
    // The frame must be shown and exposed before synthesized clicks can reach its widgets.
    view->Document().Frame()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->Document().Frame()));
    tk::FullRowProxyModel& model = *view->Rows();
    download.start(QStringLiteral("curl"),
                   {QStringLiteral("-sS"), QStringLiteral("-u"), QStringLiteral("ann:secret"),
                    QStringLiteral("ftp://127.0.0.1:%1/big.bin").arg(Port()), QStringLiteral("-o"),
                    QStringLiteral("/dev/null")});
    ASSERT_TRUE(download.waitForStarted());
    ASSERT_TRUE(ProcessUntil([&] { return model.rowCount() == 1; }));
    tk::CFullRowListCtrl* list = view->List();
    // The "UP : " label stands for the form around the list, as a spot outside the list widget.
    QLabel* upLabel = nullptr;
    for (QLabel* label : view->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("UP : "))
            upLabel = label;
    ASSERT_NE(upLabel, nullptr);
    const QRect row = list->visualRect(model.index(0, 0));
    // Each spot names a widget and a point inside it, and a right click there must show no menu.
    // The row's centre and 0 are passed alongside.
    ExpectNoMenuAtSpots(
        list, row.center(), 0,
        {{"below the rows", list->viewport(), QPoint(row.center().x(), row.bottom() + 30), true},
         {"the header", list->horizontalHeader(), QPoint(10, 5), false},
         {"the form beside the list", upLabel, QPoint(2, 2), false}});
    // On the row: its session's menu.
    ClickAt(list->viewport(), Qt::RightButton, row.center());
    ASSERT_TRUE(ProcessUntil([] { return ShownMenu() != nullptr; }));
    EXPECT_EQ(list->GetCurSel(), 0);
    SaveShot(ShownMenu(), "transfer-monitor-session-menu.png");
    // Closes the menu so it does not stay open after the test.
    ShownMenu()->close();
}
