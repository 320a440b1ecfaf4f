#include "resources/LanguageIds.h"

#include <cstdlib>
#include <string_view>

namespace bv::res {

std::uint16_t LanguageIdFromLocale(const std::string& locale) {
    std::string_view language(locale);
    language = language.substr(0, language.find_first_of("_.@"));
    struct Row {
        std::string_view code;
        std::uint16_t id;
    };
    static constexpr Row kLanguages[] = {
        {"ko", kLangKorean}, {"en", kLangEnglishUS}, {"ja", 0x0411}, {"zh", 0x0804}, {"de", 0x0407},
        {"fr", 0x040C},      {"es", 0x0C0A},         {"it", 0x0410}, {"ru", 0x0419}, {"pt", 0x0416},
    };
    for (const Row& row : kLanguages)
        if (row.code == language)
            return row.id;
    return kLangEnglishUS;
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
