#pragma once
// Group names and account IDs become INI section names and parts of log file
// names, so they may hold nothing that ends a section name or names a folder.
#include <string>
#include <string_view>

namespace bv {

inline bool IsValidStoreName(std::string_view name) {
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == '[' || c == ']')
            return false;
    }
    return true;
}

// The name with control characters written as "\xNN", for messages and logs.
inline std::string PrintableStoreName(std::string_view name) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// What an INI section name cannot hold: it would end the name or the line.
inline bool FitsIniSection(std::string_view name) {
    return name.find_first_of("]\r\n") == std::string_view::npos;
}

// `kind` is "Group name" or "Account ID".
inline std::string InvalidStoreNameText(std::string_view kind, std::string_view name) {
    return std::string(kind) + " '" + PrintableStoreName(name) +
           "' holds a character that is not allowed ('/', '\\', '[', ']' or a control "
           "character)";
}

} // namespace bv
