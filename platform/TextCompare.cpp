/*
 * Rejects texts of different lengths, then compares them byte by byte, calling std::tolower only
 * on bytes that differ.
 */
#include "platform/TextCompare.h"

#include <cctype>

namespace bv {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y && std::tolower(x) != std::tolower(y))
            return false;
    }
    return true;
}

} // namespace bv
