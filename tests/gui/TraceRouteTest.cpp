// The trace route dialog against the loopback address, and with a system
// that refuses every ICMP socket.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QApplication>
#include <cerrno>
#include <filesystem>

#include "AppTestSupport.h"
#include "engine/IcmpNameLookup.h"
#include "shell/TraceRouteDlg.h"
#include "toolkit/FullRowList.h"

using namespace bv;

TEST(TraceRoute, LoopbackShowsItsHopAndCompletes) {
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
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("  1 "))) << lines.at(1).toStdString();
    EXPECT_TRUE(lines.at(1).contains(QStringLiteral("127.0.0.1"))) << lines.at(1).toStdString();
    // The target's answer at TTL 1 does not end the trace; at TTL 2 it does.
    EXPECT_EQ(lines.size(), 4);
    ASSERT_TRUE(ProcessUntil([&] { return !dialog.IsBusy(); }));
    std::filesystem::create_directories(BV_ARTIFACT_DIR);
    EXPECT_TRUE(dialog.grab().save(QStringLiteral(BV_ARTIFACT_DIR "/trace-route.png")));
}

TEST(TraceRoute, RefusedIcmpSocketsShowTheMessageAndReturnToIdle) {
    CIcmpNameLookup::SetSocketOpener([](int) {
        errno = EACCES;
        return -1;
    });
    CIPTracertDlg dialog;
    dialog.SetHost(QStringLiteral("127.0.0.1"), true);
    dialog.show();
    const bool shown = ProcessUntil([&] {
        return dialog.Lines().contains(QStringLiteral("Trace: Error - ICMP Open Failed")) &&
               !dialog.IsBusy();
    });
    CIcmpNameLookup::SetSocketOpener({});
    EXPECT_TRUE(shown);
}
