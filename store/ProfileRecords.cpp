#include "store/ProfileRecords.h"

namespace bv {

void LoadIPItemsFromProfile(const CProfile& profile, const std::string& section,
                            std::vector<CIPItem>& items) {
    int count = profile.GetInt(section, "IPItem.Count", 0);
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
}

void LoadLogFlagsFromProfile(const CProfile& profile, const std::string& section, CLogConfig& log) {
    std::string flags = profile.GetString(section, "Log.Flags", "");
    if (flags.empty())
        log.ApplyDefaultFlags();
    else
        log.Flags = HexString2DWord(flags);
}

void ProfileWriter::IPItems(const std::vector<CIPItem>& items) {
    Int("IPItem.Count", static_cast<int>(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::string index = std::to_string(i);
        Text("IPItem.Address_" + index, items[i].Address);
        Flags("IPItem.State_" + index, items[i].State);
    }
}

bool ProfileWriter::Finish(std::string& lastError) {
    if (!m_profile.Flush())
        m_failed = true;
    if (m_failed) {
        lastError = "Write fault - registry";
        return false;
    }
    return true;
}

} // namespace bv
