#pragma once
// Cutting a UTF-8 text to a byte limit without leaving half a character.
#include <cstddef>
#include <string_view>

namespace bv {

// The longest prefix of `text` of at most `maxBytes` bytes that does not end
// inside a UTF-8 character, so a cut never leaves half a character behind.
// A character takes at most four bytes, so at most three are given back, even
// for bytes that are not UTF-8.
inline std::string_view CutUtf8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = maxBytes;
    while (end > 0 && maxBytes - end < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace bv
