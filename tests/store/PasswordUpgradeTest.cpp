// Passwords loaded in the older scrambled form become hashes on worker
// threads after the load; saves never wait for them, and a hash is taken
// only by the very password it was made for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sys/resource.h>
#include <thread>

#include "FileBytes.h"
#include "ScrambledAccounts.h"
#include "SettingsGlobals.h"
#include "TempDir.h"
#include "store/PasswordHash.h"
#include "store/PasswordUpgrade.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "store/StoredSecret.h"

using namespace bv;

namespace {

// Only a guard against a hang; nothing here is timed.
constexpr std::chrono::minutes kHangGuard{10};

class PasswordUpgrade : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSettingsGlobals();
        g_bIniMode = 1;
        g_strIniPath = dir.file("Brevaned.ini");
        ResetAppProfile();
    }
    void TearDown() override {
        StopPasswordUpgrade();
        ForgetSettingsPlace();
    }
    void Load(int count) {
        WriteBytes(g_strIniPath, ScrambledAccountsIni(count));
        ResetAppProfile();
        ASSERT_TRUE(LoadAllSettings());
        ASSERT_EQ(g_UserManager.GetCount(), count);
    }
    // The accounts as the INI file now holds them.
    CUserManager Saved() {
        ResetAppProfile();
        CUserManager read;
        EXPECT_TRUE(read.Load2Registry());
        return read;
    }

    TempDir dir;
};

TEST_F(PasswordUpgrade, SaveAllDuringTheUpgradeKeepsEveryAccountInOneOfItsTwoForms) {
    constexpr int kAccounts = 2000;
    Load(kAccounts);
    StartPasswordUpgrade();
    // Sessions log in meanwhile against the clear text of the older form.
    auto settings = CurrentSettings();
    EXPECT_TRUE(settings->Users.FindUser("user7")->CheckPassword("pw-7"));
    EXPECT_FALSE(settings->Users.FindUser("user7")->CheckPassword("pw-8"));

    ASSERT_TRUE(SaveAllSettings());
    CUserManager saved = Saved();
    ASSERT_EQ(saved.GetCount(), kAccounts);
    int hashed = 0;
    for (int i = 0; i < kAccounts; ++i) {
        const CUser& user = *saved.GetUser(i);
        ASSERT_EQ(user.ID, ScrambledAccountId(i));
        const std::string& stored = user.StoredPassword();
        if (IsPasswordHash(stored)) {
            // A few are checked; each check costs a hash.
            if (hashed++ < 8) {
                EXPECT_TRUE(VerifyPasswordHash(ScrambledAccountPassword(i), stored)) << user.ID;
            }
        } else {
            EXPECT_EQ(stored, ScrambleStoredText(ScrambledAccountPassword(i))) << user.ID;
        }
    }
    StopPasswordUpgrade();
    // Stopped or not, every login still works.
    EXPECT_TRUE(CurrentSettings()->Users.FindUser("user1999")->CheckPassword("pw-1999"));
}

TEST_F(PasswordUpgrade, FinishedHashesBecomeTheStoredFormAndTheSaveWritesThem) {
    constexpr int kAccounts = 48;
    Load(kAccounts);
    StartPasswordUpgrade();
    ASSERT_TRUE(WaitPasswordUpgrade(kHangGuard));
    {
        auto lock = LockSettingsForWrite();
        for (int i = 0; i < kAccounts; ++i) {
            const CUser& user = *g_UserManager.GetUser(i);
            EXPECT_EQ(user.PendingPassword(), nullptr) << user.ID;
            EXPECT_TRUE(IsPasswordHash(user.StoredPassword())) << user.ID;
        }
    }
    // The new snapshot holds the hashes too, and logins check them.
    const CUser& published = *CurrentSettings()->Users.FindUser("user3");
    EXPECT_TRUE(IsPasswordHash(published.StoredPassword()));
    EXPECT_TRUE(published.CheckPassword("pw-3"));
    EXPECT_FALSE(published.CheckPassword("pw-4"));

    ASSERT_TRUE(SaveAllSettings());
    CUserManager saved = Saved();
    ASSERT_EQ(saved.GetCount(), kAccounts);
    for (int i = 0; i < kAccounts; ++i)
        EXPECT_EQ(saved.GetUser(i)->StoredPassword(), g_UserManager.GetUser(i)->StoredPassword());
    EXPECT_TRUE(saved.FindUser("user47")->CheckPassword("pw-47"));
}

TEST_F(PasswordUpgrade, AHashIsTakenOnlyByThePasswordItWasMadeFor) {
    constexpr int kAccounts = 48;
    Load(kAccounts);
    // An editor's copy taken before the upgrade starts.
    CUserManager copy;
    {
        auto lock = LockSettingsForWrite();
        copy.Copy(g_UserManager);
    }
    StartPasswordUpgrade();
    // Sessions keep logging in on their own threads all the while.
    std::atomic<bool> done{false};
    std::atomic<int> refused{0};
    std::thread sessions([&] {
        while (!done) {
            auto settings = CurrentSettings();
            const CUser* user = settings->Users.FindUser("user5");
            if (!user || !user->CheckPassword("pw-5"))
                ++refused;
        }
    });
    copy.FindUser("user0")->SetPassword("new-0");
    {
        auto lock = LockSettingsForWrite();
        g_UserManager.Copy(copy);
    }
    PublishSettings();
    ASSERT_TRUE(WaitPasswordUpgrade(kHangGuard));
    done = true;
    sessions.join();
    EXPECT_EQ(refused, 0);

    {
        auto lock = LockSettingsForWrite();
        // The changed account keeps the editor's password.
        const CUser& changed = *g_UserManager.FindUser("user0");
        ASSERT_NE(changed.PendingPassword(), nullptr);
        EXPECT_EQ(changed.PendingPassword()->Clear(), "new-0");
        EXPECT_FALSE(changed.CheckPassword("pw-0"));
        // The copied-back accounts share their passwords with the upgrade,
        // so the save has no hash left to make for them.
        for (int i = 1; i < kAccounts; ++i) {
            const auto& pending = g_UserManager.GetUser(i)->PendingPassword();
            EXPECT_TRUE(!pending || !pending->NeedsHashBeforeSave()) << i;
        }
    }
    ASSERT_TRUE(SaveAllSettings());
    CUserManager saved = Saved();
    ASSERT_EQ(saved.GetCount(), kAccounts);
    for (int i = 0; i < kAccounts; ++i)
        EXPECT_TRUE(IsPasswordHash(saved.GetUser(i)->StoredPassword())) << i;
    EXPECT_TRUE(saved.FindUser("user0")->CheckPassword("new-0"));
    EXPECT_FALSE(saved.FindUser("user0")->CheckPassword("pw-0"));
    EXPECT_TRUE(saved.FindUser("user1")->CheckPassword("pw-1"));
}

TEST_F(PasswordUpgrade, ASaveHashesNewPasswordsAndReportsItsProgress) {
    const int count = static_cast<int>(2 * CoreCount());
    {
        auto lock = LockSettingsForWrite();
        for (int i = 0; i < count; ++i) {
            auto user = std::make_unique<CUser>();
            user->ID = ScrambledAccountId(i);
            user->SetPassword(ScrambledAccountPassword(i));
            ASSERT_TRUE(g_UserManager.AddUser(std::move(user)));
        }
    }
    std::size_t lastDone = 0, lastTotal = 0;
    int calls = 0;
    ASSERT_TRUE(SaveAllSettings([&](std::size_t done, std::size_t total) {
        EXPECT_GE(done, lastDone);
        lastDone = done;
        lastTotal = total;
        ++calls;
    }));
    EXPECT_GE(calls, 1);
    EXPECT_EQ(lastDone, static_cast<std::size_t>(count));
    EXPECT_EQ(lastTotal, static_cast<std::size_t>(count));
    CUserManager saved = Saved();
    ASSERT_EQ(saved.GetCount(), count);
    EXPECT_TRUE(saved.GetUser(count - 1)->CheckPassword(ScrambledAccountPassword(count - 1)));

    // Nothing left to hash: no progress at all.
    calls = 0;
    ASSERT_TRUE(SaveAllSettings([&](std::size_t, std::size_t) { ++calls; }));
    EXPECT_EQ(calls, 0);
}

TEST(ParallelHashing, AStopSetBeforehandMakesNoHash) {
    PendingPasswords work;
    for (int i = 0; i < 4; ++i)
        work.push_back(std::make_shared<CPendingPassword>("pw", EPendingOrigin::Editor));
    std::atomic<bool> stop{true};
    std::size_t reported = 99;
    HashPasswordsInParallel(work, &stop, [&](std::size_t done, std::size_t) { reported = done; });
    EXPECT_EQ(reported, 0u);
    for (const auto& pending : work)
        EXPECT_FALSE(pending->HasHash());

    stop = false;
    HashPasswordsInParallel(work, &stop);
    for (const auto& pending : work) {
        auto hash = pending->Hash();
        ASSERT_TRUE(hash);
        EXPECT_TRUE(VerifyPasswordHash("pw", *hash));
    }
}

// Resident anonymous memory, KiB: a region still kept would show here.
long ResidentAnonymousKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("RssAnon:", 0) == 0)
            return std::stol(line.substr(8));
    return -1;
}

long MinorFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

TEST(PasswordChecks, OverlappingChecksReuseTheHashMemoryAndGiveItBackAfterwards) {
    const auto hash = HashPassword("right");
    ASSERT_TRUE(hash);
    const long residentBefore = ResidentAnonymousKiB();
    const long faultsBefore = MinorFaults();

    constexpr int kThreads = 8;
    constexpr int kChecks = 4;
    std::atomic<int> ready{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            ++ready;
            while (ready.load() < kThreads)
                std::this_thread::yield();
            for (int i = 0; i < kChecks; ++i) {
                const bool right = (i % 2) == 0;
                if (VerifyPasswordHash(right ? "right" : "wrong", *hash) != right)
                    ++wrong;
            }
        });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(wrong.load(), 0);
    // A fresh region faults in each of its 4 KiB pages; a reused one none.
    const long freshFaults = kThreads * kChecks * ((16L << 20) / 4096);
    EXPECT_LT(MinorFaults() - faultsBefore, freshFaults / 2);
    // Less than one kept region, with room for a sanitizer's own bookkeeping
    // of the threads.
    EXPECT_LT(ResidentAnonymousKiB() - residentBefore, 16L << 10);
}

} // namespace
