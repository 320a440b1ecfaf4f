#include "StoreGlobals.h"

#include <memory>

#include "Groups.h"
#include "Profile.h"
#include "SecureEvents.h"
#include "ServerConfig.h"
#include "Snapshot.h"
#include "Users.h"

namespace bv {

int g_bIniMode = 0;
std::string g_strDataDir;
std::string g_strIniPath;

CServerConfig g_ServerConfig;
CGroupManager g_GroupManager;
CUserManager g_UserManager;

namespace {
std::unique_ptr<CProfile> g_profile;
}

CProfile* AppProfile() {
    if (g_strIniPath.empty())
        return nullptr;
    if (!g_profile || g_profile->Path() != g_strIniPath)
        g_profile = std::make_unique<CProfile>(g_strIniPath);
    return g_profile.get();
}

void ResetAppProfile() {
    g_profile.reset();
}

bool LoadAllSettings() {
    bool ok = true;
    {
        auto lock = LockSettingsForWrite();
        if (g_bIniMode) {
            ResetAppProfile();
            ok &= g_ServerConfig.Load2Registry(CServerConfig::kSectionName);
            ok &= g_GroupManager.Load2Registry();
            ok &= g_UserManager.Load2Registry();
            ok &= g_SecureManager.Load2Registry();
        } else {
            ok &= g_ServerConfig.Load2File(g_strDataDir);
            ok &= g_GroupManager.Load2File(g_strDataDir);
            ok &= g_UserManager.Load2File(g_strDataDir);
            ok &= g_SecureManager.Load2File(g_strDataDir);
        }
    }
    PublishSettings();
    return ok;
}

bool SaveAllSettings() {
    bool ok = true;
    {
        auto lock = LockSettingsForWrite();
        if (g_bIniMode) {
            ok &= g_ServerConfig.Save2Registry(CServerConfig::kSectionName);
            ok &= g_GroupManager.Save2Registry();
            ok &= g_UserManager.Save2Registry();
            ok &= g_SecureManager.Save2Registry();
        } else {
            ok &= g_ServerConfig.Save2File(g_strDataDir);
            ok &= g_GroupManager.Save2File(g_strDataDir);
            ok &= g_UserManager.Save2File(g_strDataDir);
            ok &= g_SecureManager.Save2File(g_strDataDir);
        }
    }
    PublishSettings();
    return ok;
}

} // namespace bv
