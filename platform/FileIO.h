#pragma once
// Whole-file reads and crash-safe writes for settings and secrets.
#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/Result.h"

namespace bv {

inline constexpr mode_t kPrivateFileMode = 0600;
inline constexpr mode_t kPrivateFolderMode = 0700;

// Reads a whole regular file. A missing file fails with code ENOENT.
Result<std::string> ReadWholeFile(const std::string& path);

// Writes `bytes` to a temporary file beside `path`, syncs it and renames it over
// `path`, so a failed save leaves the old file as it was. The file gets `mode`.
Result<void> WriteFileAtomically(const std::string& path, std::string_view bytes,
                                 mode_t mode = kPrivateFileMode);

// Creates `folder` and any missing parents; new folders get `mode`.
Result<void> MakeFolders(const std::string& folder, mode_t mode = kPrivateFolderMode);

// Copies a settings file that failed to load to "<path>.damaged", so that the
// next save does not destroy what the user may still want to recover.
Result<void> KeepDamagedCopy(const std::string& path);

// Joins a folder and a name with exactly one '/'.
std::string JoinPath(std::string_view folder, std::string_view name);

} // namespace bv
