// The used space of a home, measured by a walk of every folder beneath it,
// never through a link: a tree deeper than the descriptors the process may
// hold is measured whole, and the other sessions keep theirs meanwhile.
#include <sys/resource.h>

#include <filesystem>
#include <future>

#include "TransferFixture.h"
#include "engine/UsedSpaceWalk.h"

namespace bv::test {
namespace {

constexpr int kChainDepth = 1500;
// The usual limit of a process's descriptors, below the chain's depth.
constexpr rlim_t kDescriptorLimit = 1024;
constexpr std::size_t kMB = 1024 * 1024;

// Lowers the process's descriptor limit for one test.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = std::min(limit, m_saved.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    rlimit m_saved{};
};

// `depth` folders each named "d" inside the last, with `bytes` bytes in a
// file at the bottom; made from descriptors, as no path names them cheaply.
void MakeChain(const std::string& top, int depth, std::size_t bytes) {
    UniqueFd folder(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int level = 0; level < depth && folder.valid(); ++level) {
        ASSERT_EQ(::mkdirat(folder.get(), "d", 0755), 0);
        folder = UniqueFd(::openat(folder.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    ASSERT_TRUE(folder.valid());
    UniqueFd file(::openat(folder.get(), "bottom.bin", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(file.valid());
    const std::string block(bytes, 'b');
    ASSERT_EQ(::write(file.get(), block.data(), block.size()), static_cast<ssize_t>(block.size()));
}

// Descriptors the process holds now.
std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// A comb: a chain of folders far deeper than the walk holds open, with a side
// folder made before and one made after each link of the chain. Whichever
// order a folder lists its entries in, the walk comes back to side folders
// of links it let go of on its way down, and must open them again from the
// nearest folder it still holds.
TEST(UsedSpaceWalkTest, ACombOfSideFoldersOnADeepChainIsMeasuredWhole) {
    constexpr int kDepth = static_cast<int>(3 * kUsedSpaceHeldFolders);
    TempDir top;
    std::filesystem::path link = top.path();
    std::uintmax_t expected = 0;
    for (int level = 0; level < kDepth; ++level) {
        // Sizes that tell every folder's share apart.
        const std::size_t before = static_cast<std::size_t>(level) + 1;
        const std::size_t after = 1000 * (static_cast<std::size_t>(level) + 1);
        WriteFile((link / "a" / "f").string(), std::string(before, 'a'));
        std::filesystem::create_directory(link / "d");
        WriteFile((link / "z" / "f").string(), std::string(after, 'z'));
        expected += before + after;
        link /= "d";
    }
    WriteFile((link / "bottom.bin").string(), std::string(7, 'b'));
    expected += 7;

    const std::size_t heldBefore = OpenDescriptors();
    std::size_t mostHeld = 0;
    const std::uintmax_t measured = UsedBytesBeneath(top.path(), [&] {
        mostHeld = std::max(mostHeld, OpenDescriptors() - heldBefore);
        return false;
    });
    EXPECT_EQ(measured, expected);
    EXPECT_LE(mostHeld, kUsedSpaceHeldFolders);
    EXPECT_EQ(OpenDescriptors(), heldBefore);
}

class UsedSpaceTest : public TransferTest {};

TEST_F(UsedSpaceTest, AChainDeeperThanTheDescriptorsIsMeasuredWhileOthersTransfer) {
    MakeChain(Home(), kChainDepth, 3 * kMB);
    const std::string payload = PatternBytes(256 * 1024);
    TempDir otherHome;
    WriteFile(otherHome.file("x.bin"), payload);
    // A link to a folder elsewhere is not walked: its bytes are not the home's.
    WriteFile(otherHome.file("more/big.bin"), std::string(2 * kMB, 'm'));
    std::filesystem::create_symlink(otherHome.file("more"), Home("linked"));
    AddUser("bob", "secret", [](CUser& user) { user.MaxQuota = 100; });
    AddUser("amy", "secret", [&otherHome](CUser& user) { user.HomePath = otherHome.path(); });
    const DescriptorLimit limit(kDescriptorLimit);
    StartEngine();

    // Each SITE QUOTA walks the chain again (after its reply, which shows
    // the last walk's measure).
    auto bob = LoggedIn();
    auto walks = std::async(std::launch::async, [this, &bob] {
        std::string last;
        for (int round = 0; round < 10; ++round)
            last = Ask(*bob, "SITE QUOTA");
        return last;
    });
    auto amy = LoggedIn("amy");
    int transfers = 0;
    do {
        SCOPED_TRACE(transfers);
        const auto result = RunPassive(*amy, "RETR x.bin");
        EXPECT_EQ(result.Final, "226 Data transfer successfully.");
        EXPECT_EQ(result.Data, payload);
        // A new connection is still greeted.
        Connect();
        ++transfers;
    } while (walks.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready ||
             transfers < 5);
    EXPECT_EQ(walks.get(), "200 Quota(use/limit): 3/100)MB,  Ratios(up/down): 0/0");
}

} // namespace
} // namespace bv::test
