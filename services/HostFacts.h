#pragma once
// Facts about this host that the mail report shows: its local IPv4 addresses
// (platform/LocalAddresses.h) and the free space of the file systems that
// hold the server's folders.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LocalAddresses.h"

namespace bv {

// Mount points listed in a mounts table (the text of /proc/self/mounts), with
// the table's octal escapes (\040 for a blank) undone.
std::vector<std::string> ParseMountPoints(std::string_view mountsText);
// The mount point that holds an absolute path: the longest one that is the path
// itself or one of its parent folders. Empty for a relative or empty path.
std::string MountPointOf(const std::string& path, const std::vector<std::string>& mountPoints);

// One line "%s: %s / %s\r\n" (mount point, free KB, total KB) for each file system
// that holds one of the paths, in mount-point order. A file system whose size
// cannot be read is left out and reported (kind ECODE_*, errno, the mount point
// or the table that could not be read), when `report` is set.
using HostFactsReporter = std::function<void(int kind, int error, const std::string& name)>;
std::string GetFileSystemUsageText(const std::vector<std::string>& paths,
                                   const HostFactsReporter& report = {},
                                   const std::string& mountsTable = "/proc/self/mounts");

} // namespace bv
