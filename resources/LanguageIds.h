#pragma once
// The one table from locale names to language ids (primary language plus
// sub-language, as language packs carry them). The server's pack loader and
// the updater both read the user's language through it.
#include <cstdint>
#include <string>

namespace bv::res {

inline constexpr std::uint16_t kLangKorean = 0x0412;
inline constexpr std::uint16_t kLangEnglishUS = 0x0409;

// The language id of a locale name, language[_territory][.codeset][@modifier]:
// "ko_KR.UTF-8" gives 0x0412, "en_GB" 0x0809, "zh_TW" 0x0404; a bare language,
// or one in a country without an id of its own, the language's id in its
// main country ("pt" 0x0416); unknown, "C" or "POSIX" gives English (US).
std::uint16_t LanguageIdFromLocale(const std::string& locale);
// The language code of a language id ("ko" for Korean, "en" for 0x0809);
// "en" for one not in the table.
std::string LanguageCode(std::uint16_t id);
// The user's language from LC_ALL, LC_MESSAGES or LANG, the first one set.
std::uint16_t UserDefaultLanguageId();

} // namespace bv::res
