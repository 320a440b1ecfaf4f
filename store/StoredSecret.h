#pragma once
// The stored form of the mail and SOCKS credentials: each byte combined with one
// constant, then Base64. It only keeps the text from being read at a glance;
// the peers need the clear text back, so it cannot be a hash.
#include <string>
#include <string_view>

namespace bv {

// The one scrambling constant of every settings file and of the seeding library.
inline constexpr unsigned char kStoredSecretKey = 0x5A;

std::string ScrambleStoredText(std::string_view clear);
// An empty or invalid stored text gives the empty text.
std::string UnscrambleStoredText(std::string_view stored);
// TRUE when `stored` is empty or decodes; tells a damaged stored text from an
// empty password.
bool IsValidScrambledText(std::string_view stored);

} // namespace bv
