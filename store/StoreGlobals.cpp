#include "store/StoreGlobals.h"

#include <memory>

#include "store/ConfFile.h"
#include "store/Groups.h"
#include "store/Profile.h"
#include "store/SecureEvents.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/Users.h"

namespace bv {

int g_bIniMode = 0;
std::string g_strDataDir;
std::string g_strIniPath;

CServerConfig g_ServerConfig;
CGroupManager g_GroupManager;
CUserManager g_UserManager;

namespace {
std::unique_ptr<CProfile> g_profile;
std::vector<std::string> g_loadFailures;

void NoteFailure(bool loaded, const std::string& lastError) {
    if (!loaded && !lastError.empty())
        g_loadFailures.push_back(lastError);
}
} // namespace

const std::vector<std::string>& LastLoadFailures() {
    return g_loadFailures;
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
        g_loadFailures.clear();
        auto load = [&ok](bool loaded, const std::string& lastError) {
            NoteFailure(loaded, lastError);
            ok &= loaded;
        };
        // The definitions' loaders append to their lists, and the file holds
        // every definition the lists held: they are read into empty lists, as
        // at the program's start, also when settings are loaded again.
        g_SecureManager.DeleteAllEvents();
        if (g_bIniMode) {
            ResetAppProfile();
            CProfile* profile = AppProfile();
            if (profile && !profile->LastError().empty())
                g_loadFailures.push_back(profile->LastError());
            load(g_ServerConfig.Load2Registry(CServerConfig::kSectionName),
                 g_ServerConfig.LastError);
            load(g_GroupManager.Load2Registry(), g_GroupManager.LastError);
            load(g_UserManager.Load2Registry(), g_UserManager.LastError);
            load(g_SecureManager.Load2Registry(), g_SecureManager.LastError);
            // Records were lost: the file is copied aside before the next save
            // can replace it, or guarded from that save when no copy is made.
            if (!ok && profile && profile->LastError().empty()) {
                std::string reasons;
                for (const std::string& failure : g_loadFailures)
                    reasons += (reasons.empty() ? "" : "; ") + failure;
                g_loadFailures.assign(1, KeepDamagedFile(profile->Path(), reasons));
            }
        } else {
            load(g_ServerConfig.Load2File(g_strDataDir), g_ServerConfig.LastError);
            load(g_GroupManager.Load2File(g_strDataDir), g_GroupManager.LastError);
            load(g_UserManager.Load2File(g_strDataDir), g_UserManager.LastError);
            load(g_SecureManager.Load2File(g_strDataDir), g_SecureManager.LastError);
        }
    }
    PublishSettings();
    return ok;
}

bool SaveAllSettings(const HashProgress& progress) {
    PendingPasswords toHash;
    {
        auto lock = LockSettingsForWrite();
        for (int i = 0; i < g_UserManager.GetCount(); ++i) {
            const auto& pending = g_UserManager.GetUser(i)->PendingPassword();
            if (pending && pending->NeedsHashBeforeSave())
                toHash.push_back(pending);
        }
    }
    // Only the GUI thread changes passwords, so none the save needs appears
    // between here and the save itself.
    if (!toHash.empty())
        HashPasswordsInParallel(toHash, nullptr, progress);
    bool ok = true;
    {
        auto lock = LockSettingsForWrite();
        if (g_bIniMode) {
            // Every body writes into the profile; the file is written once.
            CProfile* profile = AppProfile();
            if (profile)
                profile->BeginUpdate();
            ok &= g_ServerConfig.Save2Registry(CServerConfig::kSectionName);
            ok &= g_GroupManager.Save2Registry();
            ok &= g_UserManager.Save2Registry();
            ok &= g_SecureManager.Save2Registry();
            if (profile)
                ok &= profile->EndUpdate();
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
