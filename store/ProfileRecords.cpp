/*
 * Reads and writes the address rules and log flags that several INI sections share, and checks
 * list counts against the keys a section actually holds. ReadProfileListLength bounds each list
 * load, so LoadIPItemsFromProfile walks only the indexes it returns. ProfileWriter keeps the
 * result of each write, and Finish saves the file once and reports any failure.
 */
#include "store/ProfileRecords.h"

#include "store/StoreName.h"

namespace bv {

bool ReadProfileListLength(const CProfile& profile, const std::string& section,
                           const std::string& countKey, const std::string& firstKeyPrefix,
                           int& length, std::string& lastError) {
    const int count = profile.GetInt(section, countKey, 0);
    length = 0;
    // The loop stops at the first missing index. With a count of 5 and Address_0, _1 and _3
    // present, length is 2 and the call returns FALSE naming 2 items. A count of 0 or below gives
    // length 0 and TRUE.
    while (length < count && profile.HasKey(section, firstKeyPrefix + std::to_string(length)))
        ++length;
    if (length >= count)
        return true;
    lastError = "Section '" + PrintableStoreName(section) + "': '" + countKey + "' is " +
                std::to_string(count) + " but the section holds " + std::to_string(length) +
                (length == 1 ? " item" : " items");
    return false;
}

bool LoadIPItemsFromProfile(const CProfile& profile, const std::string& section,
                            std::vector<CIPItem>& items, std::string& lastError) {
    int count = 0;
    const bool whole = ReadProfileListLength(profile, section, "IPItem.Count", "IPItem.Address_",
                                             count, lastError);
    // The items before the damage are still appended; the FALSE from the length check is only
    // returned at the end.
    for (int i = 0; i < count; ++i) {
        std::string index = std::to_string(i);
        std::string address = profile.GetString(section, "IPItem.Address_" + index, "");
        if (address.empty())
            continue;
        CIPItem item;
        item.Address = address;
        std::string state = profile.GetString(section, "IPItem.State_" + index, "");
        item.State = state.empty() ? (IP_ALLOW | IP_DISABLED) : HexString2DWord(state);
        items.push_back(std::move(item));
    }
    return whole;
}

void LoadLogFlagsFromProfile(const CProfile& profile, const std::string& section, CLogConfig& log) {
    std::string flags = profile.GetString(section, "Log.Flags", "");
    // An empty value counts as missing, so the flags fall back to the defaults rather than to 0.
    if (flags.empty())
        log.ApplyDefaultFlags();
    else
        log.Flags = HexString2DWord(flags);
}

void ProfileWriter::IPItems(const std::vector<CIPItem>& items) {
    // The count matches the indexes written here. Keys at higher indexes from a longer earlier
    // list are not removed, but they lie beyond the count.
    Int("IPItem.Count", static_cast<int>(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::string index = std::to_string(i);
        Text("IPItem.Address_" + index, items[i].Address);
        Flags("IPItem.State_" + index, items[i].State);
    }
}

bool ProfileWriter::Finish(std::string& lastError) {
    // Flush runs even after a failed write, so the writes that succeeded are still saved; either
    // failure gives the same fixed message.
    if (!m_profile.Flush())
        m_failed = true;
    if (m_failed) {
        lastError = "Write fault - registry";
        return false;
    }
    return true;
}

} // namespace bv
