#pragma once
// What the four settings files share: the 19-byte header, the load and save
// frames, and the small text conversions of INI mode.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Result.h"
#include "platform/Text.h"
#include "store/Archive.h"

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

// INI form of a multi-line text: each line break (CR LF, LF or CR) becomes
// one TAB; back, each TAB becomes CR LF.
std::string MultiLineToProfile(std::string_view text);
std::string ProfileToMultiLine(std::string_view text);

// "'<path>', Open false"; the system's error text goes to standard error.
std::string OpenFalseText(const std::string& path, int error);
// "'<path>', Create false"; the failed call and the system's error text go to
// standard error.
std::string CreateFalseText(const std::string& path, const Error& error);

// Copies a settings file that failed to load to "<path>.damaged" and returns
// the text that says so, naming the file, `reason` and the copy. When no copy
// can be made the file is guarded: saves refuse to replace it.
std::string KeepDamagedFile(const std::string& path, const std::string& reason);
// Guarded files are never replaced by a save (see KeepDamagedFile).
void GuardFile(const std::string& path);
void UnguardFile(const std::string& path);
bool IsFileGuarded(const std::string& path);
// The refusal of a save over a guarded file.
std::string GuardedFileText(const std::string& path);

// Loads `name` in `folder`: checks the header, keeps it in `header`, and calls
// `readBody`. Every failure sets `lastError`. A file that fails to load after
// it was opened is copied aside as "<name>.damaged", and `lastError` names the
// file, what went wrong and the copy.
bool LoadConfFile(std::string_view folder, std::string_view name, ConfHeader& header,
                  std::string& lastError, const std::function<bool(CArchiveReader&)>& readBody);

// Writes `name` in `folder`: the header, then what `writeBody` adds. The file is
// replaced only when the body was written whole, so a refused record never
// leaves a half-written file behind. A guarded file is not replaced.
bool SaveConfFile(std::string_view folder, std::string_view name, std::string& lastError,
                  const std::function<bool(CArchiveWriter&)>& writeBody);

} // namespace bv
