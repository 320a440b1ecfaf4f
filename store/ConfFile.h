#pragma once
// What the four settings files share: the 19-byte header, the load and save
// frames, and the small text conversions of INI mode.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Archive.h"

namespace bv {

inline constexpr std::size_t kConfHeaderSize = 19;
inline constexpr std::size_t kConfIdentitySize = 12;
using ConfHeader = std::array<std::uint8_t, kConfHeaderSize>;

// "Brevaned", NUL, CR LF, 0xFF, then version 1.0.3 revision 2179.
extern const ConfHeader g_ConfFileHeader;

// Reads a flag word written as "%08X"; the empty text gives 0xFFFFFFFF.
DWORD HexString2DWord(std::string_view text);
// "%08X" of a flag word.
std::string DWord2HexString(DWORD value);

// Leading and trailing white space removed.
std::string TrimText(std::string_view text);
// INI form of a multi-line text: CR LF becomes TAB, and back.
std::string MultiLineToProfile(std::string_view text);
std::string ProfileToMultiLine(std::string_view text);

// Loads `name` in `folder`: checks the header, keeps it in `header`, and calls
// `readBody`. An archive error sets `lastError` to its text. A file that fails
// to load after it was opened is copied aside as "<name>.damaged".
bool LoadConfFile(std::string_view folder, std::string_view name, ConfHeader& header,
                  std::string& lastError, const std::function<bool(CArchiveReader&)>& readBody);

// Writes `name` in `folder`: the header, then what `writeBody` adds. The file is
// replaced only when the body was written whole, so a refused record never
// leaves a half-written file behind.
bool SaveConfFile(std::string_view folder, std::string_view name, std::string& lastError,
                  const std::function<bool(CArchiveWriter&)>& writeBody);

} // namespace bv
