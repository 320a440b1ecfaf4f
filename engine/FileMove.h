#pragma once
// Moving a regular file to another file system, where a rename cannot.
#include <functional>
#include <string>

namespace bv {

// Copies the regular file `fromName` in the folder `fromParent` to the new
// name `toName` in `toParent` (never replacing one), then removes the
// original. Holes stay holes, and a copy that the target's file system has
// no room for is not begun. `stopping` is asked between blocks; when it says
// so the copy ends (ECANCELED). Nothing changes when a step fails: FALSE with
// errno set, the source whole.
bool MoveAcrossFileSystems(int fromParent, const std::string& fromName, int toParent,
                           const std::string& toName, const std::function<bool()>& stopping = {});

} // namespace bv
