#pragma once
// printf-style formatting of the string table's texts, and the time stamps of
// the log lines.
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// The formats mostly come from the string table, so they are not literals.
std::string FormatText(const char* format, ...);
// "%Y-%m-%d(%H:%M:%S)" in local time.
std::string FormatLogTime(std::time_t when);
std::string TrimBlanks(std::string_view text);
// The pieces of `text` between any of the `separators`, trimmed, without the
// empty ones.
std::vector<std::string> SplitTrimmed(std::string_view text, std::string_view separators);

} // namespace bv
