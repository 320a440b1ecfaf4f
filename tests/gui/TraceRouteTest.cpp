// The trace route dialog against the loopback address, the broadcast address
// and a system that refuses every ICMP socket.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AppTestSupport.h"
#include "ThreadNice.h"
#include "engine/IcmpNameLookup.h"
#include "resources/StringTable.h"
#include "services/OSCallError.h"
#include "services/WriteLogManager.h"
#include "shell/TraceRouteDlg.h"
#include "toolkit/FullRowList.h"

using namespace bv;

namespace {

// Puts a socket opener in place for one test and the system's back after.
class ScopedSocketOpener {
public:
    explicit ScopedSocketOpener(CIcmpNameLookup::SocketOpener opener) {
        CIcmpNameLookup::SetSocketOpener(std::move(opener));
    }
    ~ScopedSocketOpener() { CIcmpNameLookup::SetSocketOpener({}); }
};

int Refuse(int) {
    errno = EACCES;
    return -1;
}

QPushButton* Button(const CIPTracertDlg& dialog, const QString& text) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

} // namespace

TEST(TraceRoute, LoopbackShowsTwoHopsAndCompletes) {
    CIPTracertDlg dialog;
    dialog.SetHost(QStringLiteral("  127.0.0.1 "), true);
    dialog.show();
    ASSERT_TRUE(ProcessUntil([&] {
        return !dialog.Lines().isEmpty() &&
               dialog.Lines().last() == QStringLiteral("Trace complete.");
    }));
    const QStringList lines = dialog.Lines();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Tracing: ")))
        << lines.first().toStdString();
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("TTL 30 Size 64")));
    // The target answers at TTL 1, which does not end the trace, and again
    // at TTL 2, which does: two hops.
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
    for (int ttl : {1, 2}) {
        const QString& hop = lines.at(ttl);
        EXPECT_TRUE(hop.startsWith(QStringLiteral("  %1 ").arg(ttl))) << hop.toStdString();
        EXPECT_TRUE(hop.contains(QStringLiteral("127.0.0.1"))) << hop.toStdString();
    }
    ASSERT_TRUE(ProcessUntil([&] { return !dialog.IsBusy(); }));
    // The hop lines' numbers stand in columns: the list draws them in a
    // fixed-pitch font.
    const QFontMetrics metrics(dialog.List()->font());
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("1")),
              metrics.horizontalAdvance(QStringLiteral("W")));
    std::filesystem::create_directories(BV_ARTIFACT_DIR);
    EXPECT_TRUE(dialog.grab().save(QStringLiteral(BV_ARTIFACT_DIR "/trace-route.png")));
}

// In a dialog narrower than its lines, each line added widens the one column
// to the line: nothing is cut, and the list scrolls to the line's end.
TEST(TraceRoute, ALineWiderThanTheListWidensItsColumnAndScrolls) {
    CIPTracertDlg dialog;
    dialog.resize(dialog.minimumSizeHint().width(), 300);
    // Large letters make the hop lines wider than the list.
    QFont large = dialog.List()->font();
    large.setPointSize(large.pointSize() * 2);
    dialog.List()->setFont(large);
    dialog.List()->verticalHeader()->setDefaultSectionSize(QFontMetrics(large).height() + 4);
    dialog.SetHost(QStringLiteral("127.0.0.1"), true);
    dialog.show();
    ASSERT_TRUE(ProcessUntil([&] {
        return !dialog.Lines().isEmpty() &&
               dialog.Lines().last() == QStringLiteral("Trace complete.");
    }));
    ASSERT_TRUE(ProcessUntil([&] { return !dialog.IsBusy(); }));
    tk::CFullRowListCtrl* list = dialog.List();
    const QFontMetrics metrics(list->font());
    int widest = 0;
    for (const QString& line : dialog.Lines())
        widest = std::max(widest, metrics.horizontalAdvance(line));
    ASSERT_GT(widest, list->viewport()->width());
    EXPECT_GE(list->columnWidth(0), widest);
    QScrollBar* bar = list->horizontalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    EXPECT_GE(list->columnWidth(0) - bar->value(), list->viewport()->width() - 1);
    EXPECT_TRUE(dialog.grab().save(QStringLiteral(BV_ARTIFACT_DIR "/trace-route-narrow.png")));
}

// Enter in the address edit starts the trace, as the start button does, and
// the same key does not go on to press the stop button that the start made
// the default.
TEST(TraceRoute, EnterInTheAddressStartsTheTraceAndLetsItRun) {
    CIPTracertDlg dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* edit = dialog.findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("127.0.0.1"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(dialog.IsBusy() || !dialog.Lines().isEmpty());
    ASSERT_TRUE(ProcessUntil([&] {
        return !dialog.Lines().isEmpty() &&
               (dialog.Lines().last() == QStringLiteral("Trace complete.") ||
                dialog.Lines().last() == QStringLiteral("Trace Interrupted !"));
    }));
    const QStringList lines = dialog.Lines();
    EXPECT_FALSE(lines.contains(QStringLiteral("Trace Interrupted !")))
        << lines.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.at(1).contains(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(lines.last(), QStringLiteral("Trace complete."));
    ASSERT_TRUE(ProcessUntil([&] { return !dialog.IsBusy(); }));
    SaveShot(&dialog, "trace-route-enter.png");
}

TEST(TraceRoute, RefusedIcmpSocketsShowTheMessageAndReturnToIdle) {
    CIPTracertDlg dialog;
    ASSERT_TRUE(dialog.IsWorkerStarted());
    // The system refuses the sockets only after the dialog was made.
    ScopedSocketOpener refused(Refuse);
    dialog.SetHost(QStringLiteral("127.0.0.1"), true);
    dialog.show();
    EXPECT_TRUE(ProcessUntil([&] {
        return dialog.Lines().contains(QStringLiteral("Trace: Error - ICMP Open Failed")) &&
               !dialog.IsBusy();
    }));
}

TEST(TraceRoute, WithoutIcmpSocketsOnlyClosingRemainsAndTheFailureIsReported) {
    CWriteLogManager writer;
    std::vector<std::string> reported;
    writer.SetMainWindowPost(
        [&](std::shared_ptr<const CLogItem> item) { reported.push_back(item->m_strText); });
    g_pWriteLogManager = &writer;
    ScopedSocketOpener refused(Refuse);
    {
        CIPTracertDlg dialog;
        dialog.SetHost(QStringLiteral("127.0.0.1"), true);
        dialog.show();
        // The start the showing posts has had its turn.
        ASSERT_TRUE(ProcessUntil([&] { return dialog.isVisible(); }));
        ProcessPostedEvents();
        EXPECT_FALSE(dialog.IsWorkerStarted());
        EXPECT_TRUE(dialog.Lines().isEmpty());
        EXPECT_FALSE(dialog.IsBusy());
        EXPECT_FALSE(dialog.findChild<QLineEdit*>()->isEnabled());
        for (const char* text : {"시 작", "지우기"})
            EXPECT_FALSE(Button(dialog, QString::fromUtf8(text))->isEnabled()) << text;
        EXPECT_TRUE(Button(dialog, QStringLiteral("닫 기"))->isEnabled());
        SaveShot(&dialog, "trace-route-not-started.png");
    }
    g_pWriteLogManager = nullptr;
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0], OSCallErrorLine(ECODE_LOADLIBRARY, EACCES, std::strerror(EACCES)));
    EXPECT_EQ(reported[1], CIcmpNameLookup::kName);
}

TEST(TraceRoute, AnEchoThatCannotBeSentEndsTheTraceWithTheSystemsError) {
    CIPTracertDlg dialog;
    ASSERT_TRUE(dialog.IsWorkerStarted());
    // The worker yields as the server's other background threads do.
    EXPECT_TRUE(ProcessUntil([&] { return dialog.WorkerNice() == BackgroundNiceOfThisProcess(); }))
        << dialog.WorkerNice();
    dialog.SetHost(QStringLiteral("255.255.255.255"), true);
    dialog.show();
    // The worker posts its lines before it reports the trace ended, so
    // nothing more is on its way once the dialog is idle again.
    ASSERT_TRUE(ProcessUntil([&] { return dialog.Lines().size() >= 2 && !dialog.IsBusy(); }));
    // No name lookup, and no hop: sending to the broadcast address without
    // leave to broadcast is refused.
    EXPECT_EQ(dialog.Lines(),
              (QStringList{QStringLiteral("Tracing: 255.255.255.255 [Unkown] TTL 30 Size 64"),
                           QStringLiteral("Ping: Error - Status = %1").arg(EACCES)}));
    SaveShot(&dialog, "trace-route-error.png");
}

TEST(TraceRoute, AnUnansweredHopShowsItsWaitAndClosingWakesAWaitingProbe) {
    // A raw socket of an unused protocol: its echoes reach the loopback
    // address, which never answers them.
    constexpr int kUnusedProtocol = 253;
    const int probe = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, kUnusedProtocol);
    if (probe < 0)
        GTEST_SKIP() << "no raw sockets here";
    ::close(probe);
    ScopedSocketOpener silent([](int type) {
        if (type != SOCK_RAW)
            return Refuse(type);
        return ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, kUnusedProtocol);
    });
    auto dialog = std::make_unique<CIPTracertDlg>();
    ASSERT_TRUE(dialog->IsWorkerStarted());
    dialog->SetHost(QStringLiteral("127.0.0.1"), true);
    dialog->show();
    ASSERT_TRUE(ProcessUntil([&] { return dialog->Lines().size() >= 2; },
                             CIPTracertDlg::kProbeTimeoutMs * 4));
    const QString hop = dialog->Lines().at(1);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral(R"(^  1 +(\d+) ms from 0\.0\.0\.0 $)")).match(hop);
    ASSERT_TRUE(match.hasMatch()) << hop.toStdString();
    EXPECT_GE(match.captured(1).toInt(), CIPTracertDlg::kProbeTimeoutMs) << hop.toStdString();
    SaveShot(dialog.get(), "trace-route-unanswered.png");
    dialog.reset();

    // A probe that would wait longer than the test may run: closing the
    // dialog returns only because it wakes the probe, not because the wait
    // ran out.
    constexpr int kLongerThanTheTestRuns = 30 * 60 * 1000;
    dialog = std::make_unique<CIPTracertDlg>();
    dialog->SetProbeTimeout(kLongerThanTheTestRuns);
    dialog->SetHost(QStringLiteral("127.0.0.1"), true);
    dialog->show();
    ASSERT_TRUE(ProcessUntil([&] { return dialog->Lines().size() == 1 && dialog->IsBusy(); }));
    dialog.reset();
}

// The dialog's caption, labels and buttons come from the string table, so a
// language pack's table in front of it renames them; texts it lacks stay.
TEST(TraceRoute, LanguageTableRenamesTheDialogsTexts) {
    static const res::StringEntry pack[] = {{41060, "Trace route"},
                                            {41061, "Domain or IP address"},
                                            {41062, "Start"},
                                            {41066, "Close"}};
    {
        res::SetLanguageTable(pack, std::size(pack));
        CIPTracertDlg dialog;
        res::SetLanguageTable(nullptr, 0);
        EXPECT_EQ(dialog.windowTitle(), "Trace route");
        EXPECT_TRUE(LabelTexts(dialog).contains("Domain or IP address"));
        EXPECT_TRUE(LabelTexts(dialog).contains(QString::fromUtf8("경로 목록")));
        EXPECT_NE(Button(dialog, "Start"), nullptr);
        EXPECT_NE(Button(dialog, "Close"), nullptr);
        EXPECT_NE(Button(dialog, QString::fromUtf8("지우기")), nullptr);
        dialog.show();
        SaveShot(&dialog, "trace-route-language-table.png");
    }
    CIPTracertDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("연결 경로 보기"));
    EXPECT_TRUE(LabelTexts(dialog).contains(QString::fromUtf8("도메인 또는 IP 주소")));
    EXPECT_NE(Button(dialog, QString::fromUtf8("시 작")), nullptr);
    EXPECT_NE(Button(dialog, QString::fromUtf8("닫 기")), nullptr);
}
