// The speed limit's pacing and the stall rule, on a made-up clock.
#include <gtest/gtest.h>

#include "engine/TransferWindow.h"

namespace bv::test {
namespace {

using std::chrono::milliseconds;

const TransferTime kStart{std::chrono::hours(1)};

// Sends blocks of `block` whenever the pacer allows, stepping the clock by
// `step`; the bytes sent by each time in `marks` (from the window's start),
// the sends at that very time included.
std::vector<long long> SentBy(long long budget, long long block, milliseconds step,
                              const std::vector<milliseconds>& marks) {
    CSpeedPacer pacer;
    pacer.StartWindow(kStart, budget);
    std::vector<long long> sent;
    long long total = 0;
    std::size_t next = 0;
    for (auto now = kStart; next < marks.size(); now += step) {
        for (long long allowed; (allowed = pacer.Allowed(now, block)) > 0;) {
            pacer.Count(allowed);
            total += allowed;
        }
        while (next < marks.size() && now - kStart >= marks[next]) {
            sent.push_back(total);
            ++next;
        }
    }
    return sent;
}

TEST(SpeedPacerTest, SpreadsTheBudgetEvenlyOverTheWindow) {
    constexpr long long kBudget = 1 << 20;
    const auto sent = SentBy(kBudget, 4096, milliseconds(1),
                             {milliseconds(0), milliseconds(250), milliseconds(500),
                              milliseconds(999), milliseconds(1000)});
    // One block ahead of the pace at every moment, never more.
    EXPECT_EQ(sent[0], 4096);
    for (std::size_t i = 1; i < 4; ++i) {
        const long long due = kBudget * std::vector<long long>{0, 250, 500, 999}[i] / 1000;
        EXPECT_GE(sent[i], due) << i;
        EXPECT_LE(sent[i], due + 4096) << i;
    }
    EXPECT_EQ(sent[4], kBudget); // the whole budget, and not a byte more
}

TEST(SpeedPacerTest, ABudgetBelowOneBlockGoesAtTheWindowsStart) {
    // 2 KB/s with blocks of 2048: one block per window, at once.
    const auto sent = SentBy(2048, 2048, milliseconds(1), {milliseconds(0), milliseconds(999)});
    EXPECT_EQ(sent, (std::vector<long long>{2048, 2048}));
}

TEST(SpeedPacerTest, TheLastBlockOfABudgetIsCutToWhatIsLeft) {
    // 5 KB/s with blocks of 4096: 4096, then the 1024 left, never 8192.
    const auto sent = SentBy(5120, 4096, milliseconds(1), {milliseconds(0), milliseconds(999)});
    EXPECT_EQ(sent, (std::vector<long long>{4096, 5120}));
}

TEST(SpeedPacerTest, ReadyAtIsWhenTheNextBlockIsAllowed) {
    CSpeedPacer pacer;
    pacer.StartWindow(kStart, 1 << 20);
    pacer.Count(pacer.Allowed(kStart, 4096));
    const TransferTime ready = pacer.ReadyAt(4096);
    EXPECT_GT(ready, kStart);
    EXPECT_EQ(pacer.Allowed(ready - milliseconds(1), 4096), 0);
    EXPECT_EQ(pacer.Allowed(ready, 4096), 4096);
    while (!pacer.IsSpent())
        pacer.Count(pacer.Allowed(pacer.WindowEnd(), 4096));
    EXPECT_EQ(pacer.ReadyAt(4096), pacer.WindowEnd());
}

TEST(SpeedPacerTest, ANewWindowForgetsTheLastOnesUseAndTakesTheNewLimit) {
    CSpeedPacer pacer;
    pacer.StartWindow(kStart, 4096);
    pacer.Count(4096);
    EXPECT_TRUE(pacer.IsSpent());
    pacer.StartWindow(pacer.WindowEnd(), 0);
    EXPECT_FALSE(pacer.IsLimited());
    EXPECT_EQ(pacer.Allowed(pacer.WindowEnd() - milliseconds(1000), 1 << 20), 1 << 20);
}

TEST(StallRuleTest, DownloadsGetFiveMinutesAndUploadsTheIdleTimeOutInSeconds) {
    // A client that pauses a download for less than five minutes keeps it.
    EXPECT_GE(milliseconds(kDownloadStallMs), std::chrono::minutes(5));
    EXPECT_EQ(StallLimit(TransferWay::Download, 0, kDownloadStallMs),
              milliseconds(kDownloadStallMs));
    EXPECT_EQ(StallLimit(TransferWay::Download, 5, 300000), milliseconds(300000));
    EXPECT_EQ(StallLimit(TransferWay::Upload, 0, 300000), milliseconds(0));
    EXPECT_EQ(StallLimit(TransferWay::Upload, -3, 300000), milliseconds(0));
    EXPECT_EQ(StallLimit(TransferWay::Upload, 2, 300000), milliseconds(2000));
    EXPECT_EQ(StallLimit(TransferWay::Upload, 2, 100), milliseconds(2000));
}

TEST(StallRuleTest, ProgressPushesTheDeadlineAndNoLimitNeverStalls) {
    CStallRule rule;
    rule.Start(kStart, milliseconds(100));
    EXPECT_FALSE(rule.IsStalled(kStart + milliseconds(99)));
    rule.Progress(kStart + milliseconds(50));
    EXPECT_FALSE(rule.IsStalled(kStart + milliseconds(149)));
    EXPECT_TRUE(rule.IsStalled(kStart + milliseconds(150)));
    EXPECT_EQ(rule.Deadline(), kStart + milliseconds(150));
    rule.SetLimit(milliseconds(200)); // a new limit counts from the same progress
    EXPECT_EQ(rule.Deadline(), kStart + milliseconds(250));
    rule.Start(kStart, milliseconds(0));
    EXPECT_FALSE(rule.IsStalled(kStart + std::chrono::hours(1000)));
    EXPECT_EQ(rule.Deadline(), TransferTime::max());
}

} // namespace
} // namespace bv::test
