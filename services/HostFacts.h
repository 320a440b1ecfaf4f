#pragma once
// Facts about this host that the mail report shows: its local IPv4 addresses
// and the free space of the file systems that hold the server's folders.
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// The addresses of the interfaces that are up, in the system's order, without
// 127.0.0.1; "127.0.0.1" alone when there is no other.
std::vector<std::string> GetLocalIPv4Addresses();

// Mount points listed in a mounts table (the text of /proc/self/mounts), with
// the table's octal escapes (\040 for a blank) undone.
std::vector<std::string> ParseMountPoints(std::string_view mountsText);
// The mount point that holds an absolute path: the longest one that is the path
// itself or one of its parent folders. Empty for a relative or empty path.
std::string MountPointOf(const std::string& path, const std::vector<std::string>& mountPoints);

// One line "%s: %s / %s\r\n" (mount point, free KB, total KB) for each file system
// that holds one of the paths, in mount-point order. A file system whose size
// cannot be read is left out.
std::string GetFileSystemUsageText(const std::vector<std::string>& paths);

} // namespace bv
