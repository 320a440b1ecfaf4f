#pragma once
// Language packs are shared libraries named GLOSSKIT_*.so beside the program.
// The first whose language matches the user's replaces the built-in texts for
// the whole run; it stays loaded until exit.
#include <cstdint>
#include <functional>
#include <string>

#include "resources/LanguageIds.h"

namespace bv {

// What a pack exports, by these names (C linkage):
//   const uint32_t dwLangID;       low 16 bits: the language id it carries
//   const char szLangName[];        its language's name
//   const bv::res::StringEntry GlosskitStrings[]; const uint32_t GlosskitStringCount;
//   const unsigned char GlosskitResources[];  optional: its resource tree
//                                             (pictures, dialog texts)
inline constexpr const char* kPackLangIdSymbol = "dwLangID";
inline constexpr const char* kPackLangNameSymbol = "szLangName";
inline constexpr const char* kPackStringsSymbol = "GlosskitStrings";
inline constexpr const char* kPackStringCountSymbol = "GlosskitStringCount";

// The language ids come from the table the updater shares.
using res::kLangEnglishUS;
using res::kLangKorean;
using res::LanguageIdFromLocale;
using res::UserDefaultLanguageId;

// TRUE when `text` has the same printf conversions, in the same order, as
// `builtIn` (for a text with Qt's numbered markers: the same markers, in any
// order): a pack text that fails this is never handed to a formatter.
bool SameConversions(const char* builtIn, const char* text);

struct CLanguagePackResult {
    void* handle = nullptr; // the loaded pack, or nullptr when none matched
    std::string path;
    std::string name;
};

// Called for a pack file that cannot be loaded: the system error and the path.
using PackLoadFailure = std::function<void(int error, const std::string& detail)>;

// Looks through `programDir` for packs in name order and installs the first
// match's strings in the string table and its resource tree in the resource
// module; a pack text whose conversions differ from the built-in text of its
// id is left out, so that id keeps the built-in text, and every resource the
// pack lacks comes from the program's own.
CLanguagePackResult LoadLanguagePack(const std::string& programDir, std::uint16_t userLanguage,
                                     const PackLoadFailure& onFailure);

} // namespace bv
