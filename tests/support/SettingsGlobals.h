#pragma once
// Tests of load-all and save-all work on the live settings objects; each
// starts from the defaults and leaves them behind.
#include "store/Groups.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "store/Users.h"

namespace bv {

inline void ResetSettingsGlobals() {
    auto lock = LockSettingsForWrite();
    g_ServerConfig = CServerConfig();
    g_GroupManager = CGroupManager();
    g_UserManager = CUserManager();
}

// Back to no settings place, with the defaults published.
inline void ForgetSettingsPlace() {
    ResetSettingsGlobals();
    g_strIniPath.clear();
    g_strDataDir.clear();
    g_bIniMode = 0;
    ResetAppProfile();
    PublishSettings();
}

} // namespace bv
