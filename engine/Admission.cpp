// Address rules, connection limits and the speed limit.
#include <string_view>

#include "engine/FtpEngine.h"
#include "engine/OnLineClient.h"
#include "engine/OnLineClientManager.h"
#include "engine/TextFormat.h"
#include "store/Snapshot.h"
#include "store/StoreName.h"

namespace bv {
namespace {

constexpr std::size_t kAddressParts = 4;

// The dotted parts of a text: empty pieces are skipped, each part is trimmed;
// nothing when a part is blank.
bool SplitDotted(const std::string& text, std::vector<std::string>& parts) {
    // For example, "1..2. 3 .4" gives 1, 2, 3, 4, while "1. .2" fails because a piece holds only
    // blanks.
    parts.clear();
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('.', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view piece = std::string_view(text).substr(start, end - start);
        if (!piece.empty()) {
            std::string part = TrimBlanks(piece);
            if (part.empty())
                return false;
            parts.push_back(std::move(part));
        }
        // When the last piece ends at the text's end, start passes the size and the loop stops.
        start = end + 1;
    }
    return true;
}

} // namespace

bool COnLineClientManager::MatchIPPart(const std::string& p, const std::string& a) {
    if (p == a)
        return true;
    switch (p.size()) {
    case 1:
        if (p == "*")
            return true;
        return p == "?" && a.size() == 1;
    case 2:
        if (p == "??")
            return a.size() == 2;
        if (a.size() != 2)
            return false;
        if (p[0] == '?')
            return p[1] == a[1];
        if (p[1] == '?')
            return p[0] == a[0];
        return false;
    case 3:
        if (a.size() != 3)
            return false;
        for (std::size_t i = 0; i < 3; ++i)
            if (p[i] != '?' && p[i] != a[i])
                return false;
        return true;
    default:
        return false;
    }
}

bool COnLineClientManager::MatchIP(const std::string& pattern, const std::string& address) {
    if (pattern.empty() || address.empty())
        return false;
    std::vector<std::string> patternParts;
    std::vector<std::string> addressParts;
    if (!SplitDotted(pattern, patternParts) || !SplitDotted(address, addressParts))
        return false;
    if (patternParts.size() != kAddressParts || addressParts.size() != kAddressParts)
        return false;
    for (std::size_t i = 0; i < kAddressParts; ++i)
        if (!MatchIPPart(patternParts[i], addressParts[i]))
            return false;
    return true;
}

// The first enabled rule that matches decides. With no match, or an empty list, the address is
// allowed.
bool COnLineClientManager::CheckIPRules(const std::vector<CIPItem>& rules, const std::string& ip) {
    for (const auto& rule : rules) {
        if (rule.IsDisabled())
            continue;
        if (MatchIP(rule.Address, ip))
            return rule.IsAllow() != 0;
    }
    return true;
}

bool COnLineClientManager::CheckServerIP(const CSettingsSnapshot& settings,
                                         const std::string& ip) const {
    return CheckIPRules(settings.Server.IPItems, ip);
}

bool COnLineClientManager::CheckGroupIP(const CSettingsSnapshot& settings,
                                        const std::string& groupName, const std::string& ip) const {
    const CGroup* group = settings.Groups.FindGroup(groupName);
    // An unknown group sets no address rules.
    return !group || CheckIPRules(group->IPItems, ip);
}

bool COnLineClientManager::CheckUserIP(const CSettingsSnapshot& settings, const std::string& userId,
                                       const std::string& ip) const {
    const CUser* account = settings.Users.FindUser(userId);
    // Unlike a group, an unknown account is refused.
    return account && CheckIPRules(account->IPItems, ip);
}

bool COnLineClientManager::CheckUserLimit(const CSettingsSnapshot& settings,
                                          const std::string& userId,
                                          const COnLineClient* asking) const {
    const CUser* account = settings.Users.FindUser(userId);
    if (!account)
        return false;
    if (account->IsDisabled())
        return false;
    // A stored ID that the store now refuses stays in the file but cannot log in.
    if (!IsValidStoreName(userId)) {
        m_engine.ServerLog(LIF_SERVER | LIF_ERROR,
                           InvalidStoreNameText("Account ID", userId) + "; it cannot log in");
        return false;
    }
    // A limit of 0 or less means no limit.
    if (account->MaxConnect <= 0)
        return true;
    // Logged-in sessions and the one asking; a session that only named the
    // account does not hold a place.
    const int count = CountLoggedInClients(userId, nullptr, asking) + 1;
    // For example, MaxConnect 2 with 1 counted session gives 2 and is admitted; with 2 counted it
    // gives 3 and is refused.
    return count <= account->MaxConnect;
}

bool COnLineClientManager::CheckUserIPLimit(const CSettingsSnapshot& settings,
                                            const std::string& userId, const std::string& ip,
                                            const COnLineClient* asking) const {
    const CUser* account = settings.Users.FindUser(userId);
    if (!account)
        return false;
    // A limit of 0 or less means no limit; otherwise the count is the account's logged-in sessions
    // from this address, plus the one asking.
    if (account->AllowIPCount <= 0)
        return true;
    const int count = CountLoggedInClients(userId, &ip, asking) + 1;
    return count <= account->AllowIPCount;
}

bool COnLineClientManager::CheckGroupLimit(const CSettingsSnapshot& settings,
                                           const std::string& groupName) const {
    const CGroup* group = settings.Groups.FindGroup(groupName);
    if (!group)
        return false;
    if (group->MaxConnectUser <= 0)
        return true;
    // Compares with < rather than adding one: with MaxConnectUser 3, a fourth is refused once 3
    // group-mode sessions are counted.
    return CountGroupModeClients(groupName) < group->MaxConnectUser;
}

int COnLineClientManager::GetMaxSpeed(const CSettingsSnapshot& settings, const std::string& userId,
                                      bool groupMode) const {
    const CUser* account = settings.Users.FindUser(userId);
    // An unknown account gets 0.
    if (!account)
        return 0;
    int limit = settings.Server.SendSpeed;
    auto tighten = [&limit](int other) {
        // A value of 0 or less sets no bound. A positive one replaces an unbounded limit or keeps
        // the smaller: server 0, group 500 and user 200 give 200.
        if (other > 0)
            limit = limit <= 0 ? other : std::min(limit, other);
    };
    if (groupMode && !account->GroupName.empty())
        if (const CGroup* group = settings.Groups.FindGroup(account->GroupName))
            tighten(group->MaxSpeed);
    // The account's own limit applies in every mode; the group's applies only in group mode.
    tighten(account->MaxSpeed);
    return limit;
}

} // namespace bv
