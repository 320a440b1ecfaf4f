#include "engine/Rights.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/AccountSpace.h"
#include "engine/OnLineClientManager.h"
#include "platform/UniqueFd.h"
#include "store/Snapshot.h"

namespace bv {
namespace {

constexpr const char* kDefaultUserText = "rwxrwx";
constexpr const char* kDefaultGroupText = "---rwx";

// Which bit set of a rule speaks for the owner: an account's and a group's
// own bits, or the members' bits of an account's rule.
struct RuleView {
    const CDirItem* Item;
    int Shift;
    bool Grants(DWORD bits) const { return Item->TestBits(bits << Shift); }
    bool Inherits() const { return Item->TestBits(DIR_INHERIT << Shift); }
};

std::vector<RuleView> RulesOf(const CSettingsSnapshot& settings, const CRightsOwner& owner,
                              bool* found) {
    std::vector<RuleView> rules;
    *found = false;
    if (owner.Kind == RightsKind::Group) {
        if (const CGroup* group = settings.Groups.FindGroup(owner.Name)) {
            *found = true;
            for (const auto& item : group->DirItems)
                rules.push_back({&item, 0});
        }
        return rules;
    }
    if (const CUser* account = settings.Users.FindUser(owner.Name)) {
        *found = true;
        const int shift = owner.Kind == RightsKind::OtherHome ? DIR_GROUP_SHIFT : 0;
        for (const auto& item : account->DirItems)
            rules.push_back({&item, shift});
    }
    return rules;
}

// TRUE when the rule names one of the path's ancestors. The walk cuts the
// path back one folder at a time; the file-system root "/" plays the part of
// a drive root and is compared once, last.
bool NamesAncestor(const std::string& rulePath, const std::string& path) {
    std::string text = path;
    for (;;) {
        const auto cut = text.rfind('/');
        if (cut == std::string::npos || text == "/")
            return false;
        text = cut == 0 ? std::string("/") : text.substr(0, cut);
        if (rulePath == text)
            return true;
    }
}

// TRUE when the rule path names `folder` or a path beneath it; a trailing
// separator of the rule's path does not count.
bool NamesAtOrBelow(const std::string& rulePath, const std::string& folder) {
    std::string path = rulePath;
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            (folder.back() == '/' || path[folder.size()] == '/'));
}

// The rule that decides the rights texts: the first in list order that names
// the path itself or, inheriting, one of its ancestors. The texts look at the
// rule's own inherit bit only.
const CDirItem* TextRule(const std::vector<RuleView>& rules, const std::string& path) {
    for (const auto& rule : rules) {
        if (rule.Item->IsDisabled())
            continue;
        if (rule.Item->Path == path)
            return rule.Item;
        if (rule.Item->TestBits(DIR_INHERIT) && NamesAncestor(rule.Item->Path, path))
            return rule.Item;
    }
    return nullptr;
}

std::string ThreeLetters(const CDirItem& item, int shift, DWORD r, DWORD w, DWORD x) {
    std::string text(3, '-');
    if (item.TestBits(r << shift))
        text[0] = 'r';
    if (item.TestBits(w << shift))
        text[1] = 'w';
    if (item.TestBits(x << shift))
        text[2] = 'x';
    return text;
}

constexpr DWORD kFileWriteBits = DIR_WRITE | DIR_APPEND | DIR_DELETE;
constexpr DWORD kDirWriteBits = DIR_MKDIR | DIR_RMDIR;

std::string ModeText(const CSettingsSnapshot& settings, const CRightsOwner& owner,
                     const std::string& path, bool files) {
    const bool group = owner.Kind == RightsKind::Group;
    const std::string fallback = group ? kDefaultGroupText : kDefaultUserText;
    bool found = false;
    // The texts read an account's own rules in every user form.
    CRightsOwner reader = owner;
    if (reader.Kind == RightsKind::OtherHome)
        reader.Kind = RightsKind::User;
    const auto rules = RulesOf(settings, reader, &found);
    if (!found || path.empty())
        return fallback;
    const CDirItem* rule = TextRule(rules, path);
    if (!rule)
        return fallback;
    const DWORD r = files ? DIR_READ : DIR_LIST;
    const DWORD w = files ? kFileWriteBits : kDirWriteBits;
    const DWORD x = files ? DIR_LINK : DIR_CHDIR;
    if (group)
        return "---" + ThreeLetters(*rule, 0, r, w, x);
    return ThreeLetters(*rule, 0, r, w, x) + ThreeLetters(*rule, DIR_GROUP_SHIFT, r, w, x);
}

// The one rights walk of the three checks; the owner says whose rules and
// which of their bit sets decide.
bool CheckRights(const CSettingsSnapshot& settings, const CRightsOwner& owner,
                 const std::string& path, DWORD bits) {
    bool found = false;
    const auto rules = RulesOf(settings, owner, &found);
    if (!found || path.empty() || bits == 0)
        return false;
    // A rule for the folder itself decides before any inherited one.
    for (const auto& rule : rules)
        if (!rule.Item->IsDisabled() && rule.Item->Path == path)
            return rule.Grants(bits);
    // Otherwise the first inheriting rule in list order that names any
    // ancestor decides, even when a later one names a nearer ancestor.
    for (const auto& rule : rules)
        if (!rule.Item->IsDisabled() && rule.Inherits() && NamesAncestor(rule.Item->Path, path))
            return rule.Grants(bits);
    return true;
}

// The quota of the rule for `folder` itself, in list order; 0 when no rule
// limits it, nullopt when the owner is unknown or the folder empty.
std::optional<int> QuotaRuleOf(const CSettingsSnapshot& settings, const CRightsOwner& owner,
                               const std::string& folder) {
    bool found = false;
    const auto rules = RulesOf(settings, owner, &found);
    if (!found || folder.empty())
        return std::nullopt;
    const bool account = owner.Kind != RightsKind::Group;
    for (const auto& rule : rules) {
        if (rule.Item->IsDisabled())
            continue;
        std::string rulePath = rule.Item->Path;
        if (account) {
            if (rulePath.empty())
                continue;
            if (rulePath.back() == '/' || rulePath.back() == '\\')
                rulePath.pop_back();
        }
        if (rulePath == folder)
            return std::max(rule.Item->Quota, 0);
    }
    return 0;
}

// The one quota walk of the three checks.
bool CheckQuotaOf(const CSettingsSnapshot& settings, const CRightsOwner& owner,
                  const std::string& folder, int* left, unsigned long long discount) {
    if (left)
        *left = 0;
    const std::optional<int> quota = QuotaRuleOf(settings, owner, folder);
    if (!quota)
        return false;
    if (*quota == 0)
        return true;
    const unsigned long long bytes = GetFolderSizeBytes(folder);
    const int free = MBLeftUnderQuota(*quota, bytes - std::min(bytes, discount));
    if (left)
        *left = free;
    return free > 0;
}

} // namespace

// A visited member's texts are that account's, as for its own listings.
std::string CRightsOwner::FileModeText(const CSettingsSnapshot& settings,
                                       const std::string& folder) const {
    if (Kind == RightsKind::Group)
        return COnLineClientManager::GetGroupFileModeText(settings, Name, folder);
    return COnLineClientManager::GetUserFileModeText(settings, Name, folder);
}

std::string CRightsOwner::DirModeText(const CSettingsSnapshot& settings,
                                      const std::string& folder) const {
    if (Kind == RightsKind::Group)
        return COnLineClientManager::GetGroupDirModeText(settings, Name, folder);
    return COnLineClientManager::GetUserDirModeText(settings, Name, folder);
}

bool CRightsOwner::Check(const CSettingsSnapshot& settings, const std::string& path,
                         DWORD bits) const {
    switch (Kind) {
    case RightsKind::Group:
        return COnLineClientManager::CheckGroupDirRight(settings, Name, path, bits);
    case RightsKind::OtherHome:
        return COnLineClientManager::CheckOtherHomeRight(settings, Name, path, bits);
    case RightsKind::User:
        break;
    }
    return COnLineClientManager::CheckUserDirRight(settings, Name, path, bits);
}

bool CRightsOwner::CheckQuota(const CSettingsSnapshot& settings, const std::string& folder,
                              int* left, unsigned long long discount) const {
    switch (Kind) {
    case RightsKind::Group:
        return COnLineClientManager::CheckGroupQuota(settings, Name, folder, left, discount);
    case RightsKind::OtherHome:
        return COnLineClientManager::CheckOtherHomeQuota(settings, Name, folder, left, discount);
    case RightsKind::User:
        break;
    }
    return COnLineClientManager::CheckUserQuota(settings, Name, folder, left, discount);
}

bool COnLineClientManager::CheckUserDirRight(const CSettingsSnapshot& settings,
                                             const std::string& userId, const std::string& path,
                                             DWORD bits) {
    return CheckRights(settings, {RightsKind::User, userId}, path, bits);
}

bool COnLineClientManager::CheckGroupDirRight(const CSettingsSnapshot& settings,
                                              const std::string& groupName, const std::string& path,
                                              DWORD bits) {
    return CheckRights(settings, {RightsKind::Group, groupName}, path, bits);
}

bool COnLineClientManager::CheckOtherHomeRight(const CSettingsSnapshot& settings,
                                               const std::string& memberId, const std::string& path,
                                               DWORD bits) {
    return CheckRights(settings, {RightsKind::OtherHome, memberId}, path, bits);
}

bool COnLineClientManager::CheckUserQuota(const CSettingsSnapshot& settings,
                                          const std::string& userId, const std::string& folder,
                                          int* left, unsigned long long replacedBytes) {
    return CheckQuotaOf(settings, {RightsKind::User, userId}, folder, left, replacedBytes);
}

bool COnLineClientManager::CheckGroupQuota(const CSettingsSnapshot& settings,
                                           const std::string& groupName, const std::string& folder,
                                           int* left, unsigned long long replacedBytes) {
    return CheckQuotaOf(settings, {RightsKind::Group, groupName}, folder, left, replacedBytes);
}

bool COnLineClientManager::CheckOtherHomeQuota(const CSettingsSnapshot& settings,
                                               const std::string& memberId,
                                               const std::string& folder, int* left,
                                               unsigned long long replacedBytes) {
    return CheckUserQuota(settings, memberId, folder, left, replacedBytes);
}

std::optional<int> CRightsOwner::FolderQuotaMB(const CSettingsSnapshot& settings,
                                               const std::string& folder) const {
    return QuotaRuleOf(settings, *this, folder);
}

int MBLeftUnderQuota(int quotaMB, unsigned long long usedBytes) {
    // Counted in 64 bits: a folder of huge files is full, never negative.
    const unsigned long long used = usedBytes / static_cast<unsigned long long>(kBytesPerMB);
    return used < static_cast<unsigned long long>(quotaMB) ? quotaMB - static_cast<int>(used) : -1;
}

int COnLineClientManager::GetFolderSizeMB(const std::string& folder) {
    return CAccountSpace::Megabytes(GetFolderSizeBytes(folder));
}

// Any account's or group's rule, enabled or not, at or beneath `folder`.
bool HasRuleAtOrBelow(const CSettingsSnapshot& settings, const std::string& folder) {
    for (int i = 0; i < settings.Users.GetCount(); ++i)
        for (const auto& rule : settings.Users.GetUser(i)->DirItems)
            if (NamesAtOrBelow(rule.Path, folder))
                return true;
    for (int i = 0; i < settings.Groups.GetCount(); ++i)
        for (const auto& rule : settings.Groups.GetGroup(i)->DirItems)
            if (NamesAtOrBelow(rule.Path, folder))
                return true;
    return false;
}

const CDirItem* DecidingUserRule(const std::vector<CUserDirItem>& rules, const std::string& path) {
    for (const auto& rule : rules)
        if (!rule.IsDisabled() && rule.Path == path)
            return &rule;
    for (const auto& rule : rules)
        if (!rule.IsDisabled() && rule.TestBits(DIR_INHERIT) && NamesAncestor(rule.Path, path))
            return &rule;
    return nullptr;
}

unsigned long long GetFolderSizeBytes(const std::string& folder) {
    UniqueFd handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!handle.valid())
        return 0;
    DIR* listing = ::fdopendir(handle.get());
    if (!listing)
        return 0;
    const int fd = handle.release(); // closedir closes it
    std::uint64_t total = 0;
    while (const dirent* entry = ::readdir(listing)) {
        struct stat status {};
        // A link is not a file of this folder; it is not followed.
        if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // A file counts as its size says; the sum stops at the largest count.
        if (S_ISREG(status.st_mode))
            total += std::min(static_cast<std::uint64_t>(status.st_size), UINT64_MAX - total);
    }
    ::closedir(listing);
    return total;
}

std::string COnLineClientManager::GetUserFileModeText(const CSettingsSnapshot& settings,
                                                      const std::string& userId,
                                                      const std::string& path) {
    return ModeText(settings, {RightsKind::User, userId}, path, true);
}

std::string COnLineClientManager::GetUserDirModeText(const CSettingsSnapshot& settings,
                                                     const std::string& userId,
                                                     const std::string& path) {
    return ModeText(settings, {RightsKind::User, userId}, path, false);
}

std::string COnLineClientManager::GetGroupFileModeText(const CSettingsSnapshot& settings,
                                                       const std::string& groupName,
                                                       const std::string& path) {
    return ModeText(settings, {RightsKind::Group, groupName}, path, true);
}

std::string COnLineClientManager::GetGroupDirModeText(const CSettingsSnapshot& settings,
                                                      const std::string& groupName,
                                                      const std::string& path) {
    return ModeText(settings, {RightsKind::Group, groupName}, path, false);
}

} // namespace bv
