#pragma once
// Moving a regular file to another file system, where a rename cannot.
#include <string>

namespace bv {

// Copies the regular file `fromName` in the folder `fromParent` to the new
// name `toName` in `toParent` (never replacing one), then removes the
// original. Nothing changes when a step fails: FALSE with errno set.
bool MoveAcrossFileSystems(int fromParent, const std::string& fromName, int toParent,
                           const std::string& toName);

} // namespace bv
