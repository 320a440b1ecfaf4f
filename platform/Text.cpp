/*
 * Formats printf-style text, rewriting the string table's "I64" size only when the format contains
 * it, and tries a stack buffer before a heap one. Trimming and splitting work on views and copy
 * only the pieces they return.
 */
#include "platform/Text.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace bv {
namespace {

std::string FormatList(const char* format, va_list args) {
    va_list copy;
    // The first vsnprintf consumes the copy, which leaves args whole for the second pass.
    va_copy(copy, args);
    char small[512];
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0)
        return {};
    // needed excludes the terminator: a length of 511 fits, while 512 was cut short and goes to a
    // heap buffer of 513.
    if (static_cast<std::size_t>(needed) < sizeof small)
        return std::string(small, static_cast<std::size_t>(needed));
    std::vector<char> large(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(large.data(), large.size(), format, args);
    return std::string(large.data(), static_cast<std::size_t>(needed));
}

// The string table writes 64-bit numbers as "%I64u"; the C library spells the
// size "ll". Only a conversion's size is rewritten, never the text around it.
std::string PortableFormat(const char* format) {
    std::string result;
    for (const char* p = format; *p;) {
        if (*p != '%') {
            result.push_back(*p++);
            continue;
        }
        result.push_back(*p++);
        // Flags, width and precision are copied first, so "%-10I64u" becomes "%-10llu".
        while (*p && std::strchr("-+ #0123456789.*", *p))
            result.push_back(*p++);
        if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
            result += "ll";
            p += 3;
        } else if (*p == '%') {
            result.push_back(*p++);
        }
    }
    return result;
}

} // namespace

std::string FormatText(const char* format, ...) {
    // Every reply is formatted here: the format is copied only when rewritten.
    std::string portable;
    // The search is only a cheap test; PortableFormat still rewrites nothing but conversion sizes.
    if (std::strstr(format, "I64"))
        portable = PortableFormat(format);
    va_list args;
    va_start(args, format);
    std::string text = FormatList(portable.empty() ? format : portable.c_str(), args);
    va_end(args);
    return text;
}

std::string_view TrimView(std::string_view text, std::string_view blanks) {
    const auto first = text.find_first_not_of(blanks);
    // Empty or all-blank text gives an empty view.
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::string TrimBlanks(std::string_view text, std::string_view blanks) {
    return std::string(TrimView(text, blanks));
}

namespace {

// `keepBlank`: a stretch of blanks alone is an (empty) piece; a stretch with
// nothing in it never is.
std::vector<std::string> Split(std::string_view text, std::string_view separators, bool keepBlank) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Running up to size() lets a trailing separator end an empty last stretch. With ",", the text
    // "a, ,b," gives "a", "", "b" from SplitPieces and "a", "b" from SplitTrimmed.
    while (start <= text.size()) {
        const auto end = text.find_first_of(separators, start);
        const std::string_view stretch = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::string piece = TrimBlanks(stretch);
        if (!piece.empty() || (keepBlank && !stretch.empty()))
            pieces.push_back(std::move(piece));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return pieces;
}

} // namespace

std::vector<std::string> SplitTrimmed(std::string_view text, std::string_view separators) {
    return Split(text, separators, false);
}

std::vector<std::string> SplitPieces(std::string_view text, std::string_view separators) {
    return Split(text, separators, true);
}

std::string ToLower(std::string_view text) {
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

} // namespace bv
