#pragma once
// Language packs are shared libraries named GLOSSKIT_*.so beside the program.
// The first whose language matches the user's replaces the built-in texts for
// the whole run; it stays loaded until exit.
#include <cstdint>
#include <functional>
#include <string>

namespace bv {

// What a pack exports, by these names (C linkage):
//   const uint32_t dwLangID;       low 16 bits: the language id it carries
//   const char szLangName[];        its language's name
//   const bv::res::StringEntry GlosskitStrings[]; const uint32_t GlosskitStringCount;
inline constexpr const char* kPackLangIdSymbol = "dwLangID";
inline constexpr const char* kPackLangNameSymbol = "szLangName";
inline constexpr const char* kPackStringsSymbol = "GlosskitStrings";
inline constexpr const char* kPackStringCountSymbol = "GlosskitStringCount";

// Language ids of the locales a pack can be matched to (primary language plus
// sub-language, as the packs carry them).
inline constexpr std::uint16_t kLangKorean = 0x0412;
inline constexpr std::uint16_t kLangEnglishUS = 0x0409;

// The user's language from LC_ALL, LC_MESSAGES or LANG ("ko_KR.UTF-8" gives
// Korean); unknown or "C" gives English.
std::uint16_t UserDefaultLanguageId();
std::uint16_t LanguageIdFromLocale(const std::string& locale);

struct CLanguagePackResult {
    void* handle = nullptr; // the loaded pack, or nullptr when none matched
    std::string path;
    std::string name;
};

// Called for a pack file that cannot be loaded: the system error and the path.
using PackLoadFailure = std::function<void(int error, const std::string& detail)>;

// Looks through `programDir` for packs in directory order and installs the
// first match's strings in the string table.
CLanguagePackResult LoadLanguagePack(const std::string& programDir, std::uint16_t userLanguage,
                                     const PackLoadFailure& onFailure);

} // namespace bv
