#include "store/PasswordHash.h"

#include <crypt.h>
#include <memory>

namespace bv {
namespace {

// yescrypt with the library's default cost.
constexpr const char* kHashPrefix = "$y$";

bool HoldsZeroByte(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

} // namespace

std::optional<std::string> HashPassword(std::string_view clear) {
    if (HoldsZeroByte(clear))
        return std::nullopt;
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!::crypt_gensalt_rn(kHashPrefix, 0, nullptr, 0, salt, sizeof salt))
        return std::nullopt;
    // crypt_data is large; it does not belong on a session thread's stack.
    auto data = std::make_unique<crypt_data>();
    std::string text(clear);
    const char* hash = ::crypt_r(text.c_str(), salt, data.get());
    if (!hash || hash[0] != kPasswordHashMark)
        return std::nullopt;
    return std::string(hash);
}

bool VerifyPasswordHash(std::string_view clear, const std::string& hash) {
    if (!IsPasswordHash(hash) || HoldsZeroByte(clear))
        return false;
    auto data = std::make_unique<crypt_data>();
    std::string text(clear);
    const char* computed = ::crypt_r(text.c_str(), hash.c_str(), data.get());
    // A hash the library cannot read gives NULL or a text starting with '*'.
    if (!computed || computed[0] != kPasswordHashMark)
        return false;
    return EqualTextsConstantTime(computed, hash);
}

bool EqualTextsConstantTime(std::string_view a, std::string_view b) {
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace bv
