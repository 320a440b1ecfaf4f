#pragma once
// The folder rights and quota checks, and the rights texts of the listings.
// Every check answers from the folder rules of one owner: an account (its own
// rights), a group, or an account whose home another member visits (the
// members' rights of its rules). The checks keep no state and say nothing
// themselves; the caller replies and posts.
#include <optional>
#include <string>
#include <vector>

#include "store/Records.h"

namespace bv {

struct CSettingsSnapshot;

// Whose rules decide, and with which of their bit sets.
enum class RightsKind { User, Group, OtherHome };

struct CRightsOwner {
    RightsKind Kind = RightsKind::User;
    std::string Name; // account ID, group name, or the visited member's ID

    // The rights and quota checks of COnLineClientManager for this owner.
    // TRUE when the rules allow any of `bits` on `path` (a physical path).
    bool Check(const CSettingsSnapshot& settings, const std::string& path, DWORD bits) const;
    // TRUE when an upload into `folder` may start; `left` gets the MB still
    // free under a limit, 0 without one, -1 when the limit is reached.
    // `discount` bytes of the folder are not counted (a file about to be replaced).
    bool CheckQuota(const CSettingsSnapshot& settings, const std::string& folder, int* left,
                    unsigned long long discount = 0) const;
    // The quota in MB of the rule for `folder` itself, which CheckQuota
    // measures against: 0 when none limits it; nullopt when the owner is
    // unknown or the folder empty, which CheckQuota refuses.
    std::optional<int> FolderQuotaMB(const CSettingsSnapshot& settings,
                                     const std::string& folder) const;
    // Six-character rights texts of the files in `folder` and of `folder` itself.
    std::string FileModeText(const CSettingsSnapshot& settings, const std::string& folder) const;
    std::string DirModeText(const CSettingsSnapshot& settings, const std::string& folder) const;
};

// The MB still free under a quota of `quotaMB` when `usedBytes` are used,
// whole MB counted; -1 when it is reached.
int MBLeftUnderQuota(int quotaMB, unsigned long long usedBytes);

// The regular files directly in the folder, in bytes; 0 when unreadable.
unsigned long long GetFolderSizeBytes(const std::string& folder);

// Any account's or group's rule, enabled or not, that names `folder` or a
// path beneath it.
bool HasRuleAtOrBelow(const CSettingsSnapshot& settings, const std::string& folder);

// The rule that decides the rights of `path` as Check walks the rules: the
// enabled rule for the path itself, else the first enabled inheriting rule
// that names an ancestor; nullptr when none decides.
const CDirItem* DecidingUserRule(const std::vector<CUserDirItem>& rules, const std::string& path);

} // namespace bv
