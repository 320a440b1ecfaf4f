/*
 * Wraps statvfs, stat and realpath, and the installed sound player, for the store. Both disk-size
 * calls share FileSystemBytes and reduce its byte counts to KB texts or MB numbers. The mount
 * point is found by climbing to an existing folder and then upward while the device id stays the
 * same. Sounds go through an atomic pointer that starts at a silent player.
 */
#include "store/SystemUtil.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace bv {
namespace {

constexpr unsigned long long kKilo = 1024;

// The whole size and all free bytes of the file system, not only what an
// unprivileged user may still fill.
bool FileSystemBytes(const std::string& folder, unsigned long long& total,
                     unsigned long long& free) {
    struct statvfs info {};
    if (folder.empty() || ::statvfs(folder.c_str(), &info) != 0)
        return false;
    // f_blocks and f_bfree count fragments of f_frsize bytes, and f_bfree includes the blocks kept
    // back for privileged users.
    total = static_cast<unsigned long long>(info.f_blocks) * info.f_frsize;
    free = static_cast<unsigned long long>(info.f_bfree) * info.f_frsize;
    return true;
}

class CSilentSoundPlayer final : public ISoundPlayer {
public:
    bool PlayWaveResource(unsigned) override { return false; }
    bool PlayWaveFile(const std::string&) override { return false; }
};

CSilentSoundPlayer g_silentPlayer;
std::atomic<ISoundPlayer*> g_soundPlayer{&g_silentPlayer};

} // namespace

bool GetDiskSpaceText(const std::string& folder, std::string& total, std::string& free) {
    unsigned long long totalBytes = 0, freeBytes = 0;
    if (!FileSystemBytes(folder, totalBytes, freeBytes))
        return false;
    // Integer division rounds down, so 1536 bytes becomes "1".
    total = std::to_string(totalBytes / kKilo);
    free = std::to_string(freeBytes / kKilo);
    return true;
}

bool GetDiskSpace(const std::string& folder, DWORD* total, DWORD* free) {
    unsigned long long totalBytes = 0, freeBytes = 0;
    if (!FileSystemBytes(folder, totalBytes, freeBytes))
        return false;
    if (total)
        *total = static_cast<DWORD>(totalBytes / kKilo / kKilo);
    if (free)
        *free = static_cast<DWORD>(freeBytes / kKilo / kKilo);
    return true;
}

bool GetFileSystemRoot(const std::string& path, std::string& mountPoint) {
    if (path.empty() || path.front() != '/')
        return false;
    // Up to the nearest folder that exists; a refusal other than "not there"
    // means the path cannot be told apart from any other.
    std::filesystem::path existing = std::filesystem::path(path).lexically_normal();
    struct stat info {};
    while (::stat(existing.c_str(), &info) != 0) {
        if ((errno != ENOENT && errno != ENOTDIR) || existing == existing.root_path())
            return false;
        existing = existing.parent_path();
    }
    char resolved[PATH_MAX];
    // The second stat reloads info for the resolved path, because the loop below compares each
    // parent's st_dev with it.
    if (!::realpath(existing.c_str(), resolved) || ::stat(resolved, &info) != 0)
        return false;
    // The topmost folder still on the same device is where it is mounted.
    std::filesystem::path root = resolved;
    while (root != root.root_path()) {
        struct stat parent {};
        // Example: for /mnt/data/logs, where /mnt is on another device, the walk stops at
        // /mnt/data.
        if (::stat(root.parent_path().c_str(), &parent) != 0 || parent.st_dev != info.st_dev)
            break;
        root = root.parent_path();
    }
    mountPoint = root.string();
    return true;
}

void SetSoundPlayer(ISoundPlayer* player) {
    // nullptr falls back to the silent player, so the loads below always reach a player.
    g_soundPlayer.store(player ? player : &g_silentPlayer, std::memory_order_release);
}

bool PlayWaveResource(unsigned id) {
    return g_soundPlayer.load(std::memory_order_acquire)->PlayWaveResource(id);
}

bool PlayWaveFile(const std::string& path) {
    return g_soundPlayer.load(std::memory_order_acquire)->PlayWaveFile(path);
}

bool ResolveShortcut(const char* path, std::string& target) {
    target.clear();
    struct stat info {};
    // lstat examines the link itself; stat would follow it, and S_ISLNK would never match.
    if (!path || ::lstat(path, &info) != 0 || !S_ISLNK(info.st_mode))
        return false;
    // realpath with nullptr allocates its result, and the unique_ptr frees it on every return.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path, nullptr), &std::free);
    if (!resolved)
        return false;
    target = resolved.get();
    return true;
}

} // namespace bv
