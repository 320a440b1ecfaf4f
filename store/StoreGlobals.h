#pragma once
// The live settings objects, where they are kept, and loading and saving them all.
#include <string>
#include <vector>

#include "store/PasswordHash.h"

namespace bv {

class CServerConfig;
class CGroupManager;
class CUserManager;
class CProfile;

// 1: the settings live in the INI file g_strIniPath; 0: in the four files of g_strDataDir.
extern int g_bIniMode;
extern std::string g_strDataDir;
extern std::string g_strIniPath;

extern CServerConfig g_ServerConfig;
extern CGroupManager g_GroupManager;
extern CUserManager g_UserManager;

// The INI file of INI mode, read when first asked for; nullptr while no INI file
// is set. Used on the GUI thread only.
CProfile* AppProfile();
// Forgets the cached INI file so the next AppProfile() reads it again.
void ResetAppProfile();

// Loads every settings body in order, whatever the earlier ones returned; FALSE
// when any failed (what was read stays, the rest keeps its defaults). Takes the
// settings write lock and publishes a new snapshot at its end.
bool LoadAllSettings();
// What the last LoadAllSettings found wrong: one text per failed file, naming
// it and the copy kept of it ("NAME.damaged").
const std::vector<std::string>& LastLoadFailures();
// Saves every settings body; FALSE when any failed. Takes the settings write
// lock; publishes a new snapshot, as saving turns new passwords into hashes.
// The hashes a save must make (new passwords) are made first, over all cores
// and without the write lock; `progress` hears how far they have come.
bool SaveAllSettings(const HashProgress& progress = {});

} // namespace bv
