#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "shell/SingleInstance.h"

using namespace bv;

namespace {

// Runs the event loop until `done` or a generous deadline.
template <typename Pred> bool ProcessUntil(Pred done) {
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace

TEST(SingleInstance, SecondStartRaisesTheFirstAndExitReachesIt) {
    QString key = QStringLiteral("brevaned-test-%1").arg(QCoreApplication::applicationPid());
    CSingleInstance first(key);
    ASSERT_TRUE(first.Claim());
    int raised = 0, exits = 0;
    QObject::connect(&first, &CSingleInstance::raiseRequested, [&] { ++raised; });
    QObject::connect(&first, &CSingleInstance::exitRequested, [&] { ++exits; });

    CSingleInstance second(key);
    EXPECT_FALSE(second.Claim());
    EXPECT_TRUE(ProcessUntil([&] { return raised == 1; }));

    EXPECT_TRUE(CSingleInstance::SendRequest(key, "EXIT"));
    EXPECT_TRUE(ProcessUntil([&] { return exits == 1; }));
}

TEST(SingleInstance, NobodyListeningMeansNoAnswer) {
    EXPECT_FALSE(CSingleInstance::SendRequest(QStringLiteral("brevaned-test-none"), "RAISE", 200));
}
