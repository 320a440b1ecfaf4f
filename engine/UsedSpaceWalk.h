#pragma once
// The used space of a home: the bytes of every regular file beneath a folder.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace bv {

// A walk keeps no more folders than this open, however deep the tree: a
// chain of folders deeper than the descriptors a process may hold must not
// take them from the other sessions.
inline constexpr std::size_t kUsedSpaceHeldFolders = 16;

// Bytes of the files beneath `top`, never through a link below it. A folder
// that cannot be opened or read contributes nothing (or what it listed before
// the fault) and the walk goes on; `ending` is asked between folders and
// gives the walk up, with what it has counted.
std::uintmax_t UsedBytesBeneath(const std::string& top, const std::function<bool()>& ending);

} // namespace bv
