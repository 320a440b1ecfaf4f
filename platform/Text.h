#pragma once
// The program's text helpers: printf-style formatting of the string table's
// texts, trimming, splitting and case folding. Case folding and comparing
// follow std::tolower, so ASCII letters under the C locale.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TextCompare.h"
#include "platform/Utf8Cut.h"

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

} // namespace bv
