#pragma once
// The program's text helpers: printf-style formatting of the string table's
// texts, trimming, splitting and case folding. Case folding and comparing
// follow std::tolower, so ASCII letters under the C locale.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TextCompare.h"

namespace bv {

// Blanks, tabs, line ends, vertical tabs and form feeds, as isspace() has them.
inline constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
// Blanks, tabs and line ends only.
inline constexpr std::string_view kBlanksAndLineEnds = " \t\r\n";

// The formats mostly come from the string table, so they are not literals.
std::string FormatText(const char* format, ...);
// `text` without the leading and trailing characters of `blanks`: a view into
// `text`, and a copy.
std::string_view TrimView(std::string_view text, std::string_view blanks = kWhiteSpace);
std::string TrimBlanks(std::string_view text, std::string_view blanks = kWhiteSpace);
// The pieces of `text` between any of the `separators`, trimmed, without the
// empty ones.
std::vector<std::string> SplitTrimmed(std::string_view text, std::string_view separators);
// The same, but a stretch of blanks between two separators is a piece, an
// empty one once trimmed; only a stretch with nothing in it is left out.
std::vector<std::string> SplitPieces(std::string_view text, std::string_view separators);
std::string ToLower(std::string_view text);

// The longest prefix of `text` of at most `maxBytes` bytes that does not end
// inside a UTF-8 character, so a cut never leaves half a character behind.
inline std::string_view CutUtf8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace bv
