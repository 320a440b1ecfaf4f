#pragma once
// The updater's own texts by id, in English and Korean.
#include <cstdint>
#include <string>

namespace kestrin {

inline constexpr std::uint16_t kLangEnglish = 0x0409;
inline constexpr std::uint16_t kLangKorean = 0x0412;

// The user's language id, read from LC_ALL, LC_MESSAGES or LANG: Korean for a
// "ko" locale, English otherwise.
std::uint16_t UserLanguage();

// Chooses the language of the texts (English unless Korean is given).
void SetTextLanguage(std::uint16_t langId);
std::uint16_t TextLanguage();

// The text of `id` in the chosen language; empty for an unknown id.
const char* Text(unsigned id);

// printf-style formatting into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace kestrin
