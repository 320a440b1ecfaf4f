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
        char pattern[] = "/dev/shm/bvmove.XXXXXX";
        if (!::mkdtemp(pattern))
            GTEST_SKIP() << "no /dev/shm";
        m_memory = pattern;
        struct stat a {
        }, b{};
        if (::stat(m_memory.c_str(), &a) != 0 || ::stat(m_disk.path().c_str(), &b) != 0 ||
            a.st_dev == b.st_dev)
            GTEST_SKIP() << "/dev/shm and the temporary folder share a file system";
        m_from = UniqueFd(::open(m_memory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        m_to = UniqueFd(::open(m_disk.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    void TearDown() override {
        std::error_code ignored;
        if (!m_memory.empty())
            fs::remove_all(m_memory, ignored);
    }
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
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

} // namespace
} // namespace bv
