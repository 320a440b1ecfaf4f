// A file moved between two file systems: /dev/shm (memory) and the temporary
// folder (disk) where they differ.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "engine/FileMove.h"
#include "platform/UniqueFd.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

class FileMoveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array,
        // and afterwards it holds the path of the folder it made.
        char pattern[] = "/dev/shm/bvmove.XXXXXX";
        if (!::mkdtemp(pattern))
            GTEST_SKIP() << "no /dev/shm";
        m_memory = pattern;
        struct stat a {
        }, b{};
        // Equal st_dev values mean both folders sit on one file system, where a move would not
        // cross file systems, so the test is skipped rather than run on the wrong case.
        if (::stat(m_memory.c_str(), &a) != 0 || ::stat(m_disk.path().c_str(), &b) != 0 ||
            a.st_dev == b.st_dev)
            GTEST_SKIP() << "/dev/shm and the temporary folder share a file system";
        // O_PATH descriptors only name the two folders; MoveAcrossFileSystems resolves the source
        // and target names relative to them.
        m_from = UniqueFd(::open(m_memory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        m_to = UniqueFd(::open(m_disk.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    void TearDown() override {
        std::error_code ignored;
        // m_memory stays empty when SetUp skipped before mkdtemp succeeded, so there is then
        // nothing in /dev/shm to remove.
        if (!m_memory.empty())
            fs::remove_all(m_memory, ignored);
    }
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        // A file that cannot be opened reads as an empty string, because the stream iterator
        // starts at its end.
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    std::string m_memory;
    TempDir m_disk;
    UniqueFd m_from;
    UniqueFd m_to;
};

TEST_F(FileMoveTest, CopiesThenRemoves) {
    const std::string bytes(200000, 'm');
    Write(m_memory + "/a.bin", bytes);
    ASSERT_TRUE(MoveAcrossFileSystems(m_from.get(), "a.bin", m_to.get(), "b.bin"));
    EXPECT_EQ(Read(m_disk.file("b.bin")), bytes);
    EXPECT_FALSE(fs::exists(m_memory + "/a.bin"));
}

TEST_F(FileMoveTest, NeverReplacesAndChangesNothingOnFailure) {
    Write(m_memory + "/a.bin", "new");
    Write(m_disk.file("b.bin"), "old");
    // The target already exists, so the move must fail with EEXIST and leave both files with their
    // old bytes.
    EXPECT_FALSE(MoveAcrossFileSystems(m_from.get(), "a.bin", m_to.get(), "b.bin"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Read(m_disk.file("b.bin")), "old");
    EXPECT_EQ(Read(m_memory + "/a.bin"), "new");

    // A folder is not copied.
    fs::create_directories(m_memory + "/folder");
    EXPECT_FALSE(MoveAcrossFileSystems(m_from.get(), "folder", m_to.get(), "folder"));
    EXPECT_TRUE(fs::exists(m_memory + "/folder"));
    EXPECT_FALSE(fs::exists(m_disk.file("folder")));
}

// A sparse file moves as one: its holes stay holes, so a file of a terabyte
// that holds a few bytes costs a few blocks on the other side.
TEST_F(FileMoveTest, HolesStayHoles) {
    // 1 << 40 bytes is 1 TiB; ftruncate extends the file to that size, leaving holes around "head"
    // at offset 0 and "mid" at 512 GiB.
    constexpr off_t kSize = off_t{1} << 40;
    {
        UniqueFd file(
            ::open((m_memory + "/sparse.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(file.valid());
        ASSERT_EQ(::pwrite(file.get(), "head", 4, 0), 4);
        ASSERT_EQ(::pwrite(file.get(), "mid", 3, kSize / 2), 3);
        if (::ftruncate(file.get(), kSize) != 0)
            GTEST_SKIP() << "no 1 TiB file in memory";
    }
    ASSERT_TRUE(MoveAcrossFileSystems(m_from.get(), "sparse.bin", m_to.get(), "sparse.bin"));
    EXPECT_FALSE(fs::exists(m_memory + "/sparse.bin"));
    const std::string moved = m_disk.file("sparse.bin");
    struct stat status {};
    ASSERT_EQ(::stat(moved.c_str(), &status), 0);
    EXPECT_EQ(status.st_size, kSize);
    // st_blocks counts 512-byte units, so the moved file must occupy under 64 MiB, which a copy
    // that wrote the holes out as zeros could not meet.
    EXPECT_LT(status.st_blocks * 512, 64 << 20);
    UniqueFd file(::open(moved.c_str(), O_RDONLY | O_CLOEXEC));
    char bytes[4] = {};
    ASSERT_EQ(::pread(file.get(), bytes, 4, 0), 4);
    EXPECT_EQ(std::string(bytes, 4), "head");
    ASSERT_EQ(::pread(file.get(), bytes, 3, kSize / 2), 3);
    EXPECT_EQ(std::string(bytes, 3), "mid");
    // The offset 4096 bytes past the middle lies inside a hole, so the bytes read there must be
    // zeros.
    ASSERT_EQ(::pread(file.get(), bytes, 4, kSize / 2 + 4096), 4);
    EXPECT_EQ(std::string(bytes, 4), std::string(4, '\0'));
}

// A copy the session's end stops leaves the source whole and no target.
TEST_F(FileMoveTest, StopsWhenAskedAndKeepsTheSource) {
    const std::string bytes(3 << 20, 's');
    Write(m_memory + "/a.bin", bytes);
    int asked = 0;
    // The callback returns false on its first call and true on every later one, so the copy may
    // begin and is then stopped.
    EXPECT_FALSE(MoveAcrossFileSystems(m_from.get(), "a.bin", m_to.get(), "b.bin",
                                       [&asked] { return ++asked > 1; }));
    EXPECT_EQ(errno, ECANCELED);
    EXPECT_GT(asked, 1);
    EXPECT_EQ(Read(m_memory + "/a.bin"), bytes);
    EXPECT_FALSE(fs::exists(m_disk.file("b.bin")));
}

} // namespace
} // namespace bv
