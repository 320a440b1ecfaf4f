#pragma once
// Reading and writing the rule lists and keys that several INI sections share.
#include <string>
#include <vector>

#include "store/ConfFile.h"
#include "store/Profile.h"
#include "store/Records.h"

namespace bv {

// How many items of a list a section holds: the value of `countKey`, but no
// more than the indexes from 0 whose first key (`firstKeyPrefix` and the
// index) is in the section. A count is never walked or reserved for beyond
// what the file holds. FALSE, with `lastError` naming the section and the
// key, when the count names more items than that: the file is damaged, and
// the items before the first missing one are still read.
bool ReadProfileListLength(const CProfile& profile, const std::string& section,
                           const std::string& countKey, const std::string& firstKeyPrefix,
                           int& length, std::string& lastError);

// Appends the rules "IPItem.Address_%d"/"IPItem.State_%d" up to "IPItem.Count";
// an empty address skips the index, a missing state gives an allow rule
// switched off. FALSE (with `lastError`) for a count past the rules present.
bool LoadIPItemsFromProfile(const CProfile& profile, const std::string& section,
                            std::vector<CIPItem>& items, std::string& lastError);

// Appends "DirItem.Path_%d"/"State_%d"/"Quota_%d" up to "DirItem.Count"; an empty
// path skips the index, a missing state gives a switched-off rule without rights.
// FALSE (with `lastError`) for a count past the rules present.
template <typename Item>
bool LoadDirItemsFromProfile(const CProfile& profile, const std::string& section,
                             std::vector<Item>& items, std::string& lastError) {
    int count = 0;
    const bool whole =
        ReadProfileListLength(profile, section, "DirItem.Count", "DirItem.Path_", count, lastError);
    for (int i = 0; i < count; ++i) {
        std::string index = std::to_string(i);
        std::string path = profile.GetString(section, "DirItem.Path_" + index, "");
        if (path.empty())
            continue;
        Item item;
        item.Path = path;
        std::string state = profile.GetString(section, "DirItem.State_" + index, "");
        item.State = state.empty() ? DIR_DISABLED : HexString2DWord(state);
        item.Quota = profile.GetInt(section, "DirItem.Quota_" + index, 0);
        items.push_back(std::move(item));
    }
    return whole;
}

// "Log.Flags": a missing or empty value adds the construction bits to `log`.
void LoadLogFlagsFromProfile(const CProfile& profile, const std::string& section, CLogConfig& log);

// Writes keys of one section; every write is tried, a failed one only marks the
// result, and Finish saves the file.
class ProfileWriter {
public:
    ProfileWriter(CProfile& profile, std::string section)
        : m_profile(profile), m_section(std::move(section)) {}

    void Text(const std::string& key, const std::string& value) {
        m_failed |= !m_profile.WriteString(m_section, key, value);
    }
    void MultiLine(const std::string& key, const std::string& value) {
        Text(key, MultiLineToProfile(value));
    }
    void Int(const std::string& key, int value) {
        m_failed |= !m_profile.WriteInt(m_section, key, value);
    }
    void Flags(const std::string& key, DWORD value) { Text(key, DWord2HexString(value)); }
    void IPItems(const std::vector<CIPItem>& items);
    template <typename Item> void DirItems(const std::vector<Item>& items) {
        Int("DirItem.Count", static_cast<int>(items.size()));
        for (std::size_t i = 0; i < items.size(); ++i) {
            std::string index = std::to_string(i);
            Text("DirItem.Path_" + index, items[i].Path);
            Flags("DirItem.State_" + index, items[i].State);
            Int("DirItem.Quota_" + index, items[i].Quota);
        }
    }

    // Saves the file; FALSE with "Write fault - registry" when anything failed.
    bool Finish(std::string& lastError);

private:
    CProfile& m_profile;
    std::string m_section;
    bool m_failed = false;
};

} // namespace bv
