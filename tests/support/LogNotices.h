#pragma once
// Reads the log writer's notices of lines it could not keep back out of a
// log file.
#include <cctype>
#include <string>

#include "resources/StringTable.h"

// The sum of the counts of every notice made from text `id` in `bytes`.
// Notices may share their text before the count: only a count that this
// notice's text follows is its.
inline unsigned long long NoticeCount(const std::string& bytes, unsigned id) {
    const std::string text = bv::res::LoadString(id);
    const std::string before = text.substr(0, text.find("%llu"));
    const std::string after = text.substr(text.find("%llu") + 4);
    unsigned long long sum = 0;
    for (std::size_t at = bytes.find(before); at != std::string::npos;
         at = bytes.find(before, at + 1)) {
        const std::size_t digits = at + before.size();
        std::size_t end = digits;
        while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end])))
            ++end;
        if (end > digits && bytes.compare(end, after.size(), after) == 0)
            sum += std::stoull(bytes.substr(digits, end - digits));
    }
    return sum;
}
