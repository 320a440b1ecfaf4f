#pragma once
// Account passwords are kept as salted slow hashes (yescrypt through libcrypt),
// never in a form the clear text can be recovered from.
#include <optional>
#include <string>
#include <string_view>

namespace bv {

// A stored hash starts with '$', which the Base64 alphabet of the older
// scrambled form lacks, so the two forms are told apart by their first byte.
inline constexpr char kPasswordHashMark = '$';

inline bool IsPasswordHash(std::string_view stored) {
    return !stored.empty() && stored.front() == kPasswordHashMark;
}

// A fresh salted hash of `clear`; nothing when the library refuses (a clear
// text holding a zero byte is refused too, as it would be cut short).
std::optional<std::string> HashPassword(std::string_view clear);

// TRUE when `clear` hashes to `hash` under the hash's own salt and settings.
bool VerifyPasswordHash(std::string_view clear, const std::string& hash);

// Compares without stopping at the first difference, so the time a refused
// login takes tells nothing about the stored text.
bool EqualTextsConstantTime(std::string_view a, std::string_view b);

} // namespace bv
