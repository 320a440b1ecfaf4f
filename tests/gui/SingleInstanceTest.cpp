// One instance per user and runtime folder: a later start asks the running
// one to raise its window and says "raised" only when it answered; another
// runtime folder has a pair of its own, whose end leaves the first's alone.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "TempDir.h"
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

QString TestKey() {
    return QStringLiteral("brevaned-test-%1").arg(QCoreApplication::applicationPid());
}

// The running instance, on a thread of its own as another process's would
// be, so that a start here can wait for its answer. With `raisesWindow` a
// window takes its raise requests.
class RunningInstance {
public:
    RunningInstance(const QString& key, bool raisesWindow) {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_context,
            [&] {
                m_instance = std::make_unique<CSingleInstance>(key);
                claimed = m_instance->Claim();
                if (raisesWindow)
                    QObject::connect(m_instance.get(), &CSingleInstance::raiseRequested,
                                     [this] { ++raised; });
                QObject::connect(m_instance.get(), &CSingleInstance::exitRequested,
                                 [this] { ++exits; });
            },
            Qt::BlockingQueuedConnection);
    }
    ~RunningInstance() {
        QThread* home = QThread::currentThread();
        QMetaObject::invokeMethod(
            &m_context,
            [&] {
                m_instance.reset();
                m_context.moveToThread(home);
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    bool claimed = false;
    std::atomic<int> raised{0};
    std::atomic<int> exits{0};

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<CSingleInstance> m_instance;
};

// Points XDG_RUNTIME_DIR at one folder after another; the test's own value
// comes back at the end.
class RuntimeFolders {
public:
    RuntimeFolders() {
        const char* value = std::getenv("XDG_RUNTIME_DIR");
        m_saved = value ? value : "";
    }
    ~RuntimeFolders() {
        if (m_saved.empty())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", m_saved.c_str(), 1);
    }
    void Use(const TempDir& folder) { ::setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1); }

private:
    std::string m_saved;
};

} // namespace

TEST(SingleInstance, SecondStartRaisesTheFirstSaysSoAndExitReachesIt) {
    TempDir folder;
    RuntimeFolders runtime;
    runtime.Use(folder);
    RunningInstance first(TestKey(), true);
    ASSERT_TRUE(first.claimed);
    EXPECT_TRUE(std::filesystem::exists(folder.file(TestKey().toStdString() + ".lock")));
    EXPECT_TRUE(std::filesystem::exists(folder.file(TestKey().toStdString() + ".socket")));

    CSingleInstance second(TestKey());
    EXPECT_FALSE(second.Claim());
    EXPECT_TRUE(second.OtherRaised());
    EXPECT_EQ(first.raised, 1);

    EXPECT_TRUE(CSingleInstance::SendRequest(TestKey(), "EXIT"));
    EXPECT_TRUE(ProcessUntil([&] { return first.exits == 1; }));
}

// A running instance with no window to raise (still starting) leaves the
// request unanswered: the later start does not claim a raised window.
TEST(SingleInstance, WithoutAWindowToRaiseTheSecondStartIsNotAnswered) {
    TempDir folder;
    RuntimeFolders runtime;
    runtime.Use(folder);
    RunningInstance first(TestKey(), false);
    ASSERT_TRUE(first.claimed);
    CSingleInstance second(TestKey());
    EXPECT_FALSE(second.Claim());
    EXPECT_FALSE(second.OtherRaised());
}

// An instance of another runtime folder is a first instance there; its end
// removes its own socket, and a later start beside the first still reaches
// the first.
TEST(SingleInstance, EachRuntimeFolderHasItsOwnPair) {
    TempDir folderA;
    TempDir folderB;
    const std::string socket = TestKey().toStdString() + ".socket";
    RuntimeFolders runtime;
    runtime.Use(folderA);
    RunningInstance first(TestKey(), true);
    ASSERT_TRUE(first.claimed);

    runtime.Use(folderB);
    {
        CSingleInstance other(TestKey());
        EXPECT_TRUE(other.Claim());
        EXPECT_TRUE(std::filesystem::exists(folderB.file(socket)));
    }
    EXPECT_FALSE(std::filesystem::exists(folderB.file(socket)));
    EXPECT_TRUE(std::filesystem::exists(folderA.file(socket)));
    EXPECT_EQ(first.raised, 0);

    runtime.Use(folderA);
    CSingleInstance third(TestKey());
    EXPECT_FALSE(third.Claim());
    EXPECT_TRUE(third.OtherRaised());
    EXPECT_EQ(first.raised, 1);
}

TEST(SingleInstance, NobodyListeningMeansNoAnswer) {
    TempDir folder;
    RuntimeFolders runtime;
    runtime.Use(folder);
    EXPECT_FALSE(CSingleInstance::SendRequest(QStringLiteral("brevaned-test-none"), "RAISE", 200));
    EXPECT_FALSE(CSingleInstance::AskToRaise(QStringLiteral("brevaned-test-none"), 200));
}
