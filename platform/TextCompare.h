#pragma once
// Comparison of command words, names and URL schemes, which the server and
// the updater both take in any case.
#include <string_view>

namespace bv {

// Whether `a` and `b` are the same text but for the case of their letters
// (std::tolower, so ASCII letters under the C locale).
bool EqualsNoCase(std::string_view a, std::string_view b);

} // namespace bv
