/*
 * Tests for the system helpers: disk space of the file system holding a folder, following symbolic
 * links to their full target, sending sounds to an installed player, and finding where a path's
 * file system is mounted. Disk space comes in whole megabytes and as kilobyte text. Expected
 * values come from statvfs and std::filesystem, so they match the machine running the test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/statvfs.h>
#include <unistd.h>

#include "TempDir.h"
#include "store/SystemUtil.h"

using namespace bv;

TEST(SystemUtil, DiskSpaceIsThatOfTheFileSystemHoldingTheFolder) {
    TempDir dir;
    struct statvfs info {};
    ASSERT_EQ(::statvfs(dir.path().c_str(), &info), 0);
    // Block counts times fragment size give bytes. The products are widened to 64 bits first, so
    // large disks do not overflow.
    const unsigned long long totalBytes =
        static_cast<unsigned long long>(info.f_blocks) * info.f_frsize;
    const unsigned long long freeBytes =
        static_cast<unsigned long long>(info.f_bfree) * info.f_frsize;

    DWORD totalMB = 0, freeMB = 0;
    ASSERT_TRUE(GetDiskSpace(dir.path(), &totalMB, &freeMB));
    // Megabytes are bytes shifted right by 20, dropping the remainder: 5368709120 bytes give 5120.
    EXPECT_EQ(totalMB, static_cast<DWORD>(totalBytes >> 20));
    // Other programs write meanwhile; free space may move a little.
    EXPECT_NEAR(double(freeMB), double(freeBytes >> 20), 256.0);
    EXPECT_LE(freeMB, totalMB);

    std::string totalText, freeText;
    ASSERT_TRUE(GetDiskSpaceText(dir.path(), totalText, freeText));
    // The text form is in kilobytes, bytes shifted right by 10, so the 256 MB tolerance becomes
    // 256 * 1024 here.
    EXPECT_EQ(totalText, std::to_string(totalBytes >> 10));
    EXPECT_NEAR(std::stod(freeText), double(freeBytes >> 10), 256.0 * 1024);
}

TEST(SystemUtil, DiskSpaceOfAMissingFolderFailsAndChangesNothing) {
    TempDir dir;
    // A missing folder and an empty path both fail, and the outputs keep the values they had: 7
    // and 8, or "t" and "f".
    for (const std::string& folder : {dir.file("missing"), std::string()}) {
        SCOPED_TRACE(folder);
        DWORD totalMB = 7, freeMB = 8;
        EXPECT_FALSE(GetDiskSpace(folder, &totalMB, &freeMB));
        EXPECT_EQ(totalMB, 7u);
        EXPECT_EQ(freeMB, 8u);
        std::string totalText = "t", freeText = "f";
        EXPECT_FALSE(GetDiskSpaceText(folder, totalText, freeText));
        EXPECT_EQ(totalText, "t");
        EXPECT_EQ(freeText, "f");
    }
}

TEST(SystemUtil, ResolveShortcutFollowsLinksToTheirFullTarget) {
    TempDir dir;
    // Expected targets are built on the canonical temp folder, so they still match if the temp
    // path itself passes through a link. A relative link resolves against the link's own folder,
    // and a chain is followed to its last target.
    const std::string base = std::filesystem::canonical(dir.path()).string();
    std::ofstream(dir.file("report.txt")) << "data";
    std::filesystem::create_directory(dir.file("folder"));
    ASSERT_EQ(::symlink(dir.file("report.txt").c_str(), dir.file("absolute.lnk").c_str()), 0);
    ASSERT_EQ(::symlink("report.txt", dir.file("relative.lnk").c_str()), 0);
    ASSERT_EQ(::symlink("folder", dir.file("folder.lnk").c_str()), 0);
    ASSERT_EQ(::symlink("relative.lnk", dir.file("chain.lnk").c_str()), 0);
    ASSERT_EQ(::symlink("gone.txt", dir.file("dangling.lnk").c_str()), 0);
    ASSERT_EQ(::symlink("loop.lnk", dir.file("loop.lnk").c_str()), 0);

    struct Row {
        const char* name;
        std::string path;
        bool ok;
        std::string target;
    } rows[] = {
        {"absolute link", dir.file("absolute.lnk"), true, base + "/report.txt"},
        {"relative link", dir.file("relative.lnk"), true, base + "/report.txt"},
        {"link to a folder", dir.file("folder.lnk"), true, base + "/folder"},
        {"link to a link", dir.file("chain.lnk"), true, base + "/report.txt"},
        {"dangling link", dir.file("dangling.lnk"), false, ""},
        {"link to itself", dir.file("loop.lnk"), false, ""},
        {"ordinary file", dir.file("report.txt"), false, ""},
        {"missing path", dir.file("nothing"), false, ""},
    };
    // On every failing row, and for a null path, the target must come back empty rather than keep
    // "previous".
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string target = "previous";
        EXPECT_EQ(ResolveShortcut(row.path.c_str(), target), row.ok);
        EXPECT_EQ(target, row.target);
    }
    std::string target = "previous";
    EXPECT_FALSE(ResolveShortcut(nullptr, target));
}

namespace {
// Records the last id and path it is handed and reports success, so the test can see what reached
// the player.
class CRecordingPlayer : public ISoundPlayer {
public:
    bool PlayWaveResource(unsigned id) override {
        lastId = id;
        return true;
    }
    bool PlayWaveFile(const std::string& path) override {
        lastPath = path;
        return true;
    }
    unsigned lastId = 0;
    std::string lastPath;
};
} // namespace

// Without a player both calls return false. After SetSoundPlayer the calls go to it, and passing
// nullptr silences them again.
TEST(SystemUtil, SoundsGoToTheInstalledPlayerAndAreSilentWithout) {
    EXPECT_FALSE(PlayWaveResource(158));
    EXPECT_FALSE(PlayWaveFile("/tmp/alert.wav"));
    CRecordingPlayer player;
    SetSoundPlayer(&player);
    EXPECT_TRUE(PlayWaveResource(159));
    EXPECT_TRUE(PlayWaveFile("/tmp/alert.wav"));
    EXPECT_EQ(player.lastId, 159u);
    EXPECT_EQ(player.lastPath, "/tmp/alert.wav");
    SetSoundPlayer(nullptr);
    EXPECT_FALSE(PlayWaveResource(160));
}

TEST(SystemUtil, FileSystemRootIsWhereThePathsFileSystemIsMounted) {
    TempDir dir;
    std::ofstream(dir.file("motd.txt")) << "hello";
    ASSERT_EQ(::symlink("/proc", dir.file("proc.lnk").c_str()), 0);
    // The temp folder's root differs between machines, so it is taken from the function itself and
    // only checked to be a prefix of the canonical folder path.
    std::string tempRoot;
    ASSERT_TRUE(GetFileSystemRoot(dir.path(), tempRoot));
    const std::string canonical = std::filesystem::canonical(dir.path()).string();
    EXPECT_EQ(canonical.rfind(tempRoot, 0), 0u) << tempRoot << " holds " << canonical;

    struct Row {
        const char* name;
        std::string path;
        bool ok;
        std::string root;
    } rows[] = {
        {"the root", "/", true, "/"},
        {"a file system of its own", "/proc", true, "/proc"},
        {"a file", dir.file("motd.txt"), true, tempRoot},
        {"a folder still to be made", dir.file("logs/2024"), true, tempRoot},
        {"dots folded first", dir.file("logs/../motd.txt"), true, tempRoot},
        {"a link leads to its target's", dir.file("proc.lnk"), true, "/proc"},
        {"relative", "logs/server", false, "previous"},
        {"empty", "", false, "previous"},
    };
    // A file, a folder not yet made, and a path with .. all give the temp folder's root, while a
    // link gives its target's. Relative and empty paths fail and leave root as it was.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string root = "previous";
        EXPECT_EQ(GetFileSystemRoot(row.path, root), row.ok);
        EXPECT_EQ(root, row.root);
    }
}
