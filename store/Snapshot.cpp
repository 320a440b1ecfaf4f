#include "store/Snapshot.h"

#include "store/StoreGlobals.h"

namespace bv {
namespace {

// Serialises every change of the live settings objects and the copies taken
// of them for a snapshot.
std::mutex g_writeMutex;

// Guards g_current only; held just long enough to copy or swap the pointer.
std::mutex g_currentMutex;
std::shared_ptr<const CSettingsSnapshot> g_current;

// The caller holds g_writeMutex.
void PublishLocked() {
    auto snapshot = std::make_shared<CSettingsSnapshot>();
    snapshot->Server.Copy(g_ServerConfig);
    snapshot->Groups.Copy(g_GroupManager);
    snapshot->Users.Copy(g_UserManager);
    std::shared_ptr<const CSettingsSnapshot> published = std::move(snapshot);
    std::lock_guard lock(g_currentMutex);
    g_current.swap(published);
    // The old snapshot is freed outside the lock, by its last reader.
}

} // namespace

std::shared_ptr<const CSettingsSnapshot> CurrentSettings() {
    {
        std::lock_guard lock(g_currentMutex);
        if (g_current)
            return g_current;
    }
    auto defaults = std::make_shared<const CSettingsSnapshot>();
    std::lock_guard lock(g_currentMutex);
    if (!g_current)
        g_current = std::move(defaults);
    return g_current;
}

void PublishSettings() {
    std::lock_guard lock(g_writeMutex);
    PublishLocked();
}

std::unique_lock<std::mutex> LockSettingsForWrite() {
    return std::unique_lock<std::mutex>(g_writeMutex);
}

int ChmodUserDirItem(const std::string& userId, const std::string& path, DWORD state) {
    std::lock_guard lock(g_writeMutex);
    CUser* user = g_UserManager.FindUser(userId);
    if (!user)
        return kChmodNoAccount;
    int result = ChmodDirItem(&user->DirItems, path, state);
    if (result >= 0)
        PublishLocked();
    return result;
}

} // namespace bv
