// The main window's poster: events from many threads reach the window in the
// order each thread posted them, also while a handler runs a loop of its own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "guibase/MainWindowPoster.h"

namespace bv {
namespace {

const QEvent::Type kNumbered = static_cast<QEvent::Type>(QEvent::registerEventType());

struct CNumberedEvent : QEvent {
    CNumberedEvent(int source, int number) : QEvent(kNumbered), Source(source), Number(number) {}
    int Source;
    int Number;
};

class CRecordingWindow : public QObject {
public:
    std::vector<std::pair<int, int>> Seen;
    std::function<void(const CNumberedEvent&)> OnEvent;

protected:
    void customEvent(QEvent* event) override {
        if (event->type() != kNumbered)
            return;
        const auto& numbered = *static_cast<CNumberedEvent*>(event);
        Seen.emplace_back(numbered.Source, numbered.Number);
        if (OnEvent)
            OnEvent(numbered);
    }
};

// Runs the event loop until `done` holds.
void ProcessUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

class MainWindowPosterTest : public ::testing::Test {
protected:
    void SetUp() override { MainWindowPoster().SetTarget(&window); }
    void TearDown() override { MainWindowPoster().SetTarget(nullptr); }
    CRecordingWindow window;
};

TEST_F(MainWindowPosterTest, EventsFromManyThreadsArriveInEachThreadsOrder) {
    constexpr int kThreads = 6;
    constexpr int kEach = 2000;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([t] {
            for (int n = 0; n < kEach; ++n)
                MainWindowPoster().Post(new CNumberedEvent(t, n));
        });
    for (auto& poster : posters)
        poster.join();
    ProcessUntil([&] { return window.Seen.size() >= std::size_t(kThreads * kEach); });

    ASSERT_EQ(window.Seen.size(), std::size_t(kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    for (const auto& [source, number] : window.Seen) {
        ASSERT_EQ(number, next[std::size_t(source)]) << "thread " << source;
        ++next[std::size_t(source)];
    }
}

TEST_F(MainWindowPosterTest, AHandlerWithALoopOfItsOwnStillGetsTheEventsThatFollow) {
    // The first event's handler waits in a loop of its own (as a question to
    // the user does) for the events posted meanwhile from another thread.
    static constexpr int kLater = 50;
    bool allInsideTheLoop = false;
    window.OnEvent = [&](const CNumberedEvent& event) {
        if (event.Number != 0)
            return;
        window.OnEvent = nullptr;
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (window.Seen.size() == std::size_t(kLater + 2))
                loop.quit();
        });
        check.start(1);
        std::thread poster([] {
            for (int n = 2; n < kLater + 2; ++n)
                MainWindowPoster().Post(new CNumberedEvent(0, n));
        });
        loop.exec();
        poster.join();
        allInsideTheLoop = window.Seen.size() == std::size_t(kLater + 2);
    };
    MainWindowPoster().Post(new CNumberedEvent(0, 0));
    MainWindowPoster().Post(new CNumberedEvent(0, 1));
    ProcessUntil([&] { return window.Seen.size() >= std::size_t(kLater + 2); });

    EXPECT_TRUE(allInsideTheLoop);
    ASSERT_EQ(window.Seen.size(), std::size_t(kLater + 2));
    for (int n = 0; n < kLater + 2; ++n)
        EXPECT_EQ(window.Seen[std::size_t(n)].second, n);
}

TEST_F(MainWindowPosterTest, WithoutAWindowEventsAreDroppedAndLaterOnesArrive) {
    MainWindowPoster().SetTarget(nullptr);
    MainWindowPoster().Post(new CNumberedEvent(0, 0));
    MainWindowPoster().SetTarget(&window);
    MainWindowPoster().Post(new CNumberedEvent(0, 1));
    ProcessUntil([&] { return !window.Seen.empty(); });
    QCoreApplication::processEvents();

    ASSERT_EQ(window.Seen.size(), 1u);
    EXPECT_EQ(window.Seen[0].second, 1);
}

} // namespace
} // namespace bv
