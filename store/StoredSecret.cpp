/*
 * Turns credential text into its stored form and back: scrambling XORs each byte with
 * kStoredSecretKey and then Base64-encodes through CProfileBase64, and unscrambling decodes first
 * and then XORs. IsValidScrambledText uses the same decode step to tell a damaged stored text from
 * an empty one.
 */
#include "store/StoredSecret.h"

#include <vector>

#include "store/ProfileBase64.h"

namespace bv {

std::string ScrambleStoredText(std::string_view clear) {
    if (clear.empty())
        return {};
    std::vector<unsigned char> bytes(clear.begin(), clear.end());
    for (auto& b : bytes)
        b ^= kStoredSecretKey;
    CProfileBase64 coder;
    return coder.Encode(bytes.data(), bytes.size());
}

std::string UnscrambleStoredText(std::string_view stored) {
    if (stored.empty())
        return {};
    CProfileBase64 coder;
    std::size_t count = coder.DecodeData(stored);
    // A decode that yields no bytes counts as a failure, so it gives the empty text, the same as
    // empty input.
    if (count == 0)
        return {};
    std::string clear(reinterpret_cast<const char*>(coder.GetData()), count);
    for (auto& c : clear)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ kStoredSecretKey);
    // The clear text ends at its first zero byte.
    return clear.substr(0, clear.find('\0'));
}

bool IsValidScrambledText(std::string_view stored) {
    if (stored.empty())
        return true;
    CProfileBase64 coder;
    return coder.DecodeData(stored) > 0;
}

} // namespace bv
