#pragma once
// The time stamps of the log lines, beside the program's text helpers.
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Text.h"

namespace bv {

// "%Y-%m-%d(%H:%M:%S)" in local time.
std::string FormatLogTime(std::time_t when);

} // namespace bv
