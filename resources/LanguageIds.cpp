#include "resources/LanguageIds.h"

#include <cstdlib>
#include <string_view>

namespace bv::res {

namespace {

struct LanguageRow {
    std::string_view code;
    std::uint16_t id;
};

constexpr LanguageRow kLanguages[] = {
    {"ko", kLangKorean}, {"en", kLangEnglishUS}, {"ja", 0x0411}, {"zh", 0x0804}, {"de", 0x0407},
    {"fr", 0x040C},      {"es", 0x0C0A},         {"it", 0x0410}, {"ru", 0x0419}, {"pt", 0x0416},
};

} // namespace

std::uint16_t LanguageIdFromLocale(const std::string& locale) {
    std::string_view language(locale);
    language = language.substr(0, language.find_first_of("_.@"));
    for (const LanguageRow& row : kLanguages)
        if (row.code == language)
            return row.id;
    return kLangEnglishUS;
}

std::string LanguageCode(std::uint16_t id) {
    for (const LanguageRow& row : kLanguages)
        if (row.id == id)
            return std::string(row.code);
    return "en";
}

std::uint16_t UserDefaultLanguageId() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return LanguageIdFromLocale(value);
    }
    return kLangEnglishUS;
}

} // namespace bv::res
