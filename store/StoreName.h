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

// `kind` is "Group name" or "Account ID".
inline std::string InvalidStoreNameText(std::string_view kind, std::string_view name) {
    return std::string(kind) + " '" + std::string(name) +
           "' holds a character that is not allowed ('/', '\\', '[', ']' or a control "
           "character)";
}

} // namespace bv
