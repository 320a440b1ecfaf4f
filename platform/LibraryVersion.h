#pragma once
// The version of a shared library this program has loaded, as the setup
// wizards ask it of the widget library to choose their look.
#include <cstdint>

namespace bv {

// Major version in the high 16 bits, minor in the low 16 bits, read from the
// file name the loaded library resolves to ("libfoo.so.5.81" gives 5 and 81).
// 0 when unknown: no library of that name is loaded (none is loaded for the
// asking), or its file name carries no version.
std::uint32_t GetDllVersion(const char* name);

} // namespace bv
