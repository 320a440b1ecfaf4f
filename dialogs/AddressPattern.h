#pragma once
// The texts an address rule or an address field accepts. Rules keep the
// forms the session engine's matcher understands: four dot-separated parts of
// one to three digits or '?', or a single '*'.
#include <optional>
#include <string>
#include <string_view>

namespace bv {

// The rule pattern with its white space trimmed around the text and around
// each part; nullopt when it is not a pattern the matcher can use.
std::optional<std::string> NormaliseIPPattern(std::string_view text);

// A plain dotted address (every part 0..255, no wildcards), trimmed the same
// way; nullopt when it is not one.
std::optional<std::string> NormaliseIPAddress(std::string_view text);

// 10/8, 172.16/12 or 192.168/16.
bool IsPrivateIPv4(std::string_view address);

} // namespace bv
