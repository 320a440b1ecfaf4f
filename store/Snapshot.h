#pragma once
// Session threads read the settings while an editor replaces them: they read
// immutable snapshots instead of the live objects. A reader keeps one
// snapshot for the length of one command.
#include <memory>
#include <mutex>
#include <string>

#include "store/Groups.h"
#include "store/ServerConfig.h"
#include "store/Users.h"

namespace bv {

struct CSettingsSnapshot {
    CServerConfig Server;
    CGroupManager Groups;
    CUserManager Users;
};

// The snapshot last published; never nullptr (defaults before the first one).
std::shared_ptr<const CSettingsSnapshot> CurrentSettings();

// Deep-copies g_ServerConfig, g_GroupManager and g_UserManager under the write
// lock and makes the copy current. Call it without holding the write lock.
void PublishSettings();

// Taken by whoever changes the live objects (editors copying back, load-all,
// save-all, SITE CHMOD), so no change runs while another is being copied.
std::unique_lock<std::mutex> LockSettingsForWrite();

// The result of ChmodUserDirItem when no account has the ID.
inline constexpr int kChmodNoAccount = -3;

// SITE CHMOD on the live account `userId`: ChmodDirItem on its folder rules,
// then a new snapshot is published when the change was made. Returns
// ChmodDirItem's result, or kChmodNoAccount.
int ChmodUserDirItem(const std::string& userId, const std::string& path, DWORD state);

} // namespace bv
