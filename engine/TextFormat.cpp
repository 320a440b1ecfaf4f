/*
 * Formats a time as the log's local-time stamp; strftime's returned length, 0 on failure, bounds
 * the string.
 */
#include "engine/TextFormat.h"

#include <ctime>

namespace bv {

std::string FormatLogTime(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d(%H:%M:%S)", &local);
    return std::string(text, length);
}

} // namespace bv
