// Every monitoring window open at once, closed one by one in a random order
// while sessions log in and leave: a window that has gone must never be
// reached again (the sanitizer build turns any such call into a failure).
#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "LiveAppFixture.h"
#include "shell/CommandIds.h"
#include "shell/SessionInfo.h"

namespace bv {
namespace {

class MonitoringWindows : public LiveAppTest {
protected:
    MonitoringWindows() : LiveAppTest("brevaned-window-churn") {}

    void Arrive() {
        auto client = std::make_unique<LineClient>(Port());
        LogIn(*client, "ann", "secret");
        clients.push_back(std::move(client));
    }
    void Leave(std::mt19937& random) {
        if (clients.empty())
            return;
        auto it = clients.begin() +
                  std::uniform_int_distribution<std::size_t>(0, clients.size() - 1)(random);
        (*it)->Send("QUIT");
        (*it)->ReadReply();
        clients.erase(it);
    }
    bool OnlineMatches() const { return app->EngineHost().ListSessions().size() == clients.size(); }

    std::vector<std::unique_ptr<LineClient>> clients;
};

TEST_F(MonitoringWindows, CloseInAnyOrderWhileSessionsComeAndGo) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int i = 0; i < 3; ++i)
            Arrive();
        ASSERT_TRUE(ProcessUntil([&] { return OnlineMatches(); }));

        for (int command :
             {cmd::kServerLog, cmd::kBlackList, cmd::kTransferMonitor, cmd::kConnectionBoard})
            ASSERT_TRUE(frame->Commands().Dispatch(command));
        ASSERT_NE(frame->Host().OpenGroupLogWindow("staff"), nullptr);
        for (const CSessionListEntry& entry : app->EngineHost().ListSessions())
            frame->Host().ShowSessionWindow(entry.SessionID);
        ASSERT_TRUE(ProcessPostedEvents());

        std::vector<QPointer<QMdiSubWindow>> open;
        for (QMdiSubWindow* window : frame->MdiArea()->subWindowList())
            open.emplace_back(window);
        ASSERT_GE(open.size(), 8u);
        std::shuffle(open.begin(), open.end(), random);

        // Between two closes a session leaves or a new one arrives, so that
        // the notices of both cross the closing windows.
        for (const QPointer<QMdiSubWindow>& window : open) {
            if (window)
                window->close();
            if (random() % 2)
                Leave(random);
            else
                Arrive();
            ProcessPostedEvents();
        }
        ASSERT_TRUE(ProcessUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return frame->MdiArea()->subWindowList().isEmpty() && OnlineMatches();
        }));
        while (!clients.empty())
            Leave(random);
        ASSERT_TRUE(ProcessUntil([&] { return OnlineMatches(); }));
    }
}

} // namespace
} // namespace bv
