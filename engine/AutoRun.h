#pragma once
// What the auto-run of uploaded files will never open: files that start
// programs. The account editor refuses these extensions up front, so an
// administrator is not left with a list the server silently ignores.
#include <string_view>

namespace bv {

// `extension` with its dot (".sh"); letter case is ignored.
bool StartsPrograms(std::string_view extension);

} // namespace bv
