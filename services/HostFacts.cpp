/*
 * Builds the text of free and total space for the file systems that hold a set of paths. The mount
 * table is read and parsed into mount points, with octal escapes undone. Each absolute path is
 * matched to the longest mount point that contains it, and each distinct mount point gets one
 * "point: free / total" line. A table that cannot be opened, or a mount whose space cannot be
 * read, goes to the optional reporter; that mount is then left out.
 */
#include "services/HostFacts.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "resources/LogCodes.h"
#include "store/SystemUtil.h"

namespace bv {
namespace {
std::string Unescape(std::string_view field) {
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Only a backslash followed by three octal digits is an escape: "\040" gives 0*64 + 4*8 +
        // 0 = 32, a space. Any other backslash is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) &&
            octal(field[i + 2]) && octal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}
} // namespace

std::vector<std::string> ParseMountPoints(std::string_view mountsText) {
    std::vector<std::string> points;
    std::istringstream lines{std::string(mountsText)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device, point;
        // The second whitespace-separated field is the mount point; lines with fewer than two
        // fields are skipped.
        if (fields >> device >> point)
            points.push_back(Unescape(point));
    }
    return points;
}

std::string MountPointOf(const std::string& path, const std::vector<std::string>& mountPoints) {
    if (path.empty() || path.front() != '/')
        return {};
    std::string best;
    for (const std::string& point : mountPoints) {
        if (point.empty() || point.front() != '/')
            continue;
        // A mount point holds the path only at a '/' boundary, so "/home" holds "/home/a" but not
        // "/homework"; "/" holds every absolute path.
        bool holds = point == "/" || (path.compare(0, point.size(), point) == 0 &&
                                      (path.size() == point.size() || path[point.size()] == '/'));
        if (holds && (best.empty() || point.size() > best.size()))
            best = point;
    }
    return best;
}

std::string GetFileSystemUsageText(const std::vector<std::string>& paths,
                                   const HostFactsReporter& report,
                                   const std::string& mountsTable) {
    std::ifstream table(mountsTable);
    // When the table cannot be opened, the reported error falls back to ENOENT if errno is 0. The
    // empty text read afterwards gives no mount points and an empty result.
    if (!table && report)
        report(ECODE_CFILE_OPEN, errno ? errno : ENOENT, mountsTable);
    std::string text((std::istreambuf_iterator<char>(table)), std::istreambuf_iterator<char>());
    std::vector<std::string> mountPoints = ParseMountPoints(text);
    // The set collapses paths on the same mount into one line and sorts the lines by mount point.
    std::set<std::string> used;
    for (const std::string& path : paths) {
        std::string point = MountPointOf(path, mountPoints);
        if (!point.empty())
            used.insert(point);
    }
    std::string lines;
    for (const std::string& point : used) {
        // The one disk-space helper, so the mail shows the free space the
        // window shows: all free bytes, not only what a user may still fill.
        std::string totalKB, freeKB;
        // errno is cleared so the report carries the helper's own error, or 0 when it set none.
        errno = 0;
        if (!GetDiskSpaceText(point, totalKB, freeKB)) {
            if (report)
                report(ECODE_FOLDER_NOTFOUND, errno, point);
            continue;
        }
        lines += point + ": " + freeKB + " / " + totalKB + "\r\n";
    }
    return lines;
}

} // namespace bv
