// The main window's poster: events from many threads reach the window in the
// order each thread posted them, also while a handler runs a loop of its own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "guibase/GuiEvents.h"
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
    std::vector<int> Others;          // the types of the other events, in order
    std::uint64_t SecurityEvents = 0; // the security events, repeats counted
    std::function<void(const CNumberedEvent&)> OnEvent;

protected:
    void customEvent(QEvent* event) override {
        if (event->type() != kNumbered) {
            Others.push_back(event->type());
            if (static_cast<int>(event->type()) == kSecurityEventEvent)
                SecurityEvents += static_cast<CSecurityEventEvent*>(event)->Notice->Repeats;
            return;
        }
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

CLogRecordEvent* SessionLine(DWORD session) {
    auto item = std::make_shared<CLogItem>();
    item->m_dwObjectID = session;
    item->m_strText = std::string(200, 'n');
    return new CLogRecordEvent(std::move(item));
}

TEST_F(MainWindowPosterTest, PastItsLimitTheQueueDropsOnlyWhatMerelyShowsAndCountsIt) {
    MainWindowPoster().SetWaitingLimit(16 * 1024);
    MainWindowPoster().TakeDropped();
    constexpr int kFlood = 2000;
    // Posted from another thread while the window's thread is busy, as
    // flooding sessions do: nothing waits, and what waits stays bounded.
    std::thread sessions([] {
        for (int n = 0; n < kFlood; ++n) {
            MainWindowPoster().Post(SessionLine(7));
            auto notice = std::make_unique<CSecureEventNotify>();
            notice->SecureEventID = SEID_SERVER_UNKNOWN_COMMAND;
            notice->SessionID = 7;
            MainWindowPoster().Post(new CSecurityEventEvent(std::move(notice)));
            MainWindowPoster().Post(new CSessionWindowEvent(CSessionWindowEvent::Log, 7, 0,
                                                            std::make_unique<CLogItem>()));
            MainWindowPoster().Post(new CSessionWindowEvent(CSessionWindowEvent::Refresh, 7, 1));
        }
        // What the windows cannot do without still goes past the limit.
        auto own = std::make_shared<CLogItem>();
        own->m_strText = "server line";
        MainWindowPoster().Post(new CLogRecordEvent(std::move(own)));
        MainWindowPoster().Post(new CServerNotifyEvent(NOTIFY_SESSION_FLAG | 2, 7));
        MainWindowPoster().Post(new CSessionWindowEvent(CSessionWindowEvent::Close, 7));
        MainWindowPoster().Post(new CNumberedEvent(0, 0));
    });
    sessions.join();
    ProcessUntil([&] { return !window.Seen.empty(); });
    MainWindowPoster().SetWaitingLimit(CMainWindowPoster::kDefaultWaitingLimit);

    const std::uint64_t dropped = MainWindowPoster().TakeDropped();
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(MainWindowPoster().TakeDropped(), 0u); // counted once
    // Every copy either arrived or was counted; every security event arrived,
    // its repeats merged into one of its kind past the bound; the refreshes
    // waited one at a time, and the last events arrived whole.
    const auto count = [&](int type) {
        return std::count(window.Others.begin(), window.Others.end(), type);
    };
    EXPECT_EQ(std::uint64_t(count(kLogRecordEvent) - 1 + count(kSessionWindowEvent) - 2) + dropped,
              std::uint64_t(2 * kFlood));
    EXPECT_EQ(window.SecurityEvents, std::uint64_t(kFlood));
    EXPECT_LT(count(kSecurityEventEvent), kFlood);
    ASSERT_GE(window.Others.size(), 3u);
    EXPECT_EQ(window.Others[window.Others.size() - 3], kLogRecordEvent);
    EXPECT_EQ(window.Others[window.Others.size() - 2], kServerNotifyEvent);
    EXPECT_EQ(window.Others.back(), kSessionWindowEvent);
}

TEST_F(MainWindowPosterTest, OnceTheQueueDrainsNothingMoreIsDropped) {
    MainWindowPoster().SetWaitingLimit(16 * 1024);
    MainWindowPoster().TakeDropped();
    // A flood that meets the bound while the window's thread takes nothing.
    std::thread([] {
        for (int n = 0; n < 1000; ++n)
            MainWindowPoster().Post(SessionLine(7));
        MainWindowPoster().Post(new CNumberedEvent(0, 0));
    }).join();
    ProcessUntil([&] { return window.Seen.size() == 1; });
    const auto delivered = window.Others.size();
    EXPECT_LT(delivered, 1000u);
    EXPECT_EQ(MainWindowPoster().TakeDropped(), 1000u - delivered);

    // Drained: the same session's lines, and another's, arrive again, each
    // (as many as fit a session's share of the bound).
    std::thread([] {
        for (int n = 0; n < 4; ++n) {
            MainWindowPoster().Post(SessionLine(7));
            MainWindowPoster().Post(SessionLine(8));
        }
        MainWindowPoster().Post(new CNumberedEvent(0, 1));
    }).join();
    ProcessUntil([&] { return window.Seen.size() == 2; });
    MainWindowPoster().SetWaitingLimit(CMainWindowPoster::kDefaultWaitingLimit);
    EXPECT_EQ(window.Others.size(), delivered + 8);
    EXPECT_EQ(MainWindowPoster().TakeDropped(), 0u);
}

} // namespace
} // namespace bv
