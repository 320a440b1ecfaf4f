/*
 * Turns a client's FTP path into a CClientPath under a root directory and opens names only beneath
 * an open root descriptor, refusing symbolic links on the way. ResolveClientPath joins the
 * argument to the current folder and normalises it, and MakeClientPath splits the result against
 * the root. OpenBeneath then opens the relative part. It uses openat2 with RESOLVE_BENEATH when
 * the kernel has it, otherwise a walk of one component at a time. g_hasOpenat2 records which of
 * the two works, and SetBeneathWalkForced can force the walk.
 */
#include "engine/ClientPath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace bv {
namespace {

// 1: the kernel has openat2, 0: it has not (ENOSYS seen), -1: not yet known.
std::atomic<int> g_hasOpenat2{-1};
std::atomic<bool> g_walkForced{false};

// Empty pieces are dropped: "/a//b/" gives "a" and "b".
std::vector<std::string> SplitComponents(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = path.find('/', start);
        const std::string part =
            path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty())
            parts.push_back(part);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts;
}

// "/a/b" gives "/a"; "/a" and a text with no slash give "/".
std::string FolderOf(const std::string& full) {
    const auto cut = full.rfind('/');
    if (cut == std::string::npos || cut == 0)
        return "/";
    return full.substr(0, cut);
}

// Without openat2: one component at a time, never following a link.
UniqueFd WalkBeneath(int rootFd, const std::string& relative, int flags, mode_t mode) {
    const auto parts = SplitComponents(relative);
    // A root that will not open as a folder fails before any component is tried.
    UniqueFd current(::openat(rootFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid())
        return {};
    if (parts.empty())
        return UniqueFd(::openat(rootFd, ".", flags | O_CLOEXEC));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] == "..") {
            // Refused rather than followed, so the walk never climbs above the root.
            errno = EXDEV;
            return {};
        }
        const bool last = i + 1 == parts.size();
        const int stepFlags = last ? (flags | O_NOFOLLOW | O_CLOEXEC)
                                   : (O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        UniqueFd next(::openat(current.get(), parts[i].c_str(), stepFlags, mode));
        if (!next.valid()) {
            // O_NOFOLLOW with O_DIRECTORY names a link ENOTDIR; it is a link all the same.
            if (errno == ENOTDIR && !last) {
                struct stat status {};
                if (::fstatat(current.get(), parts[i].c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISLNK(status.st_mode))
                    errno = ELOOP;
            }
            return {};
        }
        if (last && (flags & O_PATH)) {
            // O_PATH with O_NOFOLLOW opens the link itself: refuse it here.
            struct stat status {};
            if (::fstat(next.get(), &status) == 0 && S_ISLNK(status.st_mode)) {
                errno = ELOOP;
                return {};
            }
        }
        current = std::move(next);
    }
    return current;
}

} // namespace

void SetBeneathWalkForced(bool forced) {
    g_walkForced.store(forced);
}

std::string NormalisePhysicalPath(const std::string& path) {
    std::string text = path;
    for (auto& c : text)
        if (c == '\\')
            c = '/';
    // Returns an empty string for a path that is not absolute, which callers take as invalid.
    if (text.empty() || text[0] != '/')
        return {};
    std::vector<std::string> kept;
    for (auto& part : SplitComponents(text)) {
        if (part == ".")
            continue;
        if (part == "..") {
            // ".." at the top is dropped, so "/a/../../b" gives "/b".
            if (!kept.empty())
                kept.pop_back();
            continue;
        }
        kept.push_back(std::move(part));
    }
    std::string result;
    for (const auto& part : kept)
        result += "/" + part;
    return result.empty() ? std::string("/") : result;
}

bool IsInsideRoot(const std::string& root, const std::string& full) {
    if (full == root)
        return true;
    if (full.compare(0, root.size(), root) != 0)
        return false;
    // The root must end where a folder ends: root "/srv/ftp" holds "/srv/ftp/a" but not
    // "/srv/ftpx"; root "/" holds every absolute path.
    return root.back() == '/' || (full.size() > root.size() && full[root.size()] == '/');
}

Result<CClientPath> MakeClientPath(const std::string& root, const std::string& full) {
    const std::string base = NormalisePhysicalPath(root);
    if (base.empty())
        return Error{"root", EINVAL};
    // `full` is compared as given, so it must already be normalised.
    if (!IsInsideRoot(base, full))
        return Error{"beneath", EXDEV};
    CClientPath path;
    path.Full = full;
    if (full != base)
        path.Relative = full.substr(base == "/" ? 1 : base.size() + 1);
    if (path.IsRoot()) {
        path.Folder = full;
    } else {
        path.Folder = FolderOf(full);
        const auto cut = path.Relative.rfind('/');
        path.FolderRelative =
            cut == std::string::npos ? std::string() : path.Relative.substr(0, cut);
        path.Name = cut == std::string::npos ? path.Relative : path.Relative.substr(cut + 1);
    }
    return path;
}

Result<CClientPath> ResolveClientPath(const std::string& root, const std::string& curDir,
                                      const std::string& argument) {
    // A NUL would cut the name short when passed to the kernel.
    if (argument.find('\0') != std::string::npos)
        return Error{"name", EINVAL};
    std::string joined;
    if (!argument.empty() && (argument[0] == '/' || argument[0] == '\\'))
        joined = root + argument;
    else if (curDir == "/" || curDir == "\\" || curDir.empty())
        joined = root + "/" + argument;
    else
        joined = root + curDir + "/" + argument;
    // For example, root "/srv/ftp", current folder "/pub" and argument "../../x" give "/srv/ftp/x"
    // after "/pub" is left. "../../../x" goes above the root and MakeClientPath refuses it with
    // EXDEV.
    const std::string full = NormalisePhysicalPath(joined);
    if (full.empty())
        return Error{"root", EINVAL};
    auto path = MakeClientPath(root, full);
    if (path)
        path->TrailingSeparator =
            !argument.empty() && (argument.back() == '/' || argument.back() == '\\');
    return path;
}

UniqueFd OpenRoot(const std::string& root) {
    return UniqueFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

Result<UniqueFd> OpenBeneath(int rootFd, const std::string& relative, int flags, mode_t mode) {
    if (!g_walkForced.load() && g_hasOpenat2.load() != 0) {
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        // openat2 refuses a mode unless the flags create a file.
        if (flags & O_CREAT)
            how.mode = mode;
        const std::string name = relative.empty() ? std::string(".") : relative;
        const long fd = ::syscall(SYS_openat2, rootFd, name.c_str(), &how, sizeof how);
        if (fd >= 0) {
            g_hasOpenat2.store(1);
            return UniqueFd(static_cast<int>(fd));
        }
        if (errno != ENOSYS) {
            // Any other error still proves that openat2 exists, so its error is returned as is,
            // without falling back to the walk.
            g_hasOpenat2.store(1);
            return Error::FromErrno("openat2");
        }
        // ENOSYS marks the kernel as lacking openat2, so this call and every later one use the
        // walk.
        g_hasOpenat2.store(0);
    }
    UniqueFd file = WalkBeneath(rootFd, relative, flags, mode);
    if (!file.valid())
        return Error::FromErrno("openat");
    return file;
}

bool StatBeneath(int rootFd, const std::string& relative, struct stat* status) {
    const auto handle = OpenBeneath(rootFd, relative, O_PATH);
    return handle && ::fstat(handle->get(), status) == 0;
}

bool AllowOwnerWritingBeneath(int rootFd, const std::string& relative) {
    const auto handle = OpenBeneath(rootFd, relative, O_PATH);
    struct stat status {};
    if (!handle || ::fstat(handle->get(), &status) != 0 ||
        !(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)))
        return false;
    if (status.st_mode & S_IWUSR)
        return true;
    // The handle names the entry the walk found, so the change cannot be
    // led elsewhere by a name swapped in meanwhile.
    const std::string named = "/proc/self/fd/" + std::to_string(handle->get());
    // Keeps the permission, set-ID and sticky bits and adds owner write.
    return ::chmod(named.c_str(), (status.st_mode | S_IWUSR) & 07777) == 0;
}

bool IsLinkBeneath(int rootFd, const std::string& relative) {
    // The root itself is never reported as a link.
    if (relative.empty())
        return false;
    const auto cut = relative.rfind('/');
    const std::string folder = cut == std::string::npos ? std::string() : relative.substr(0, cut);
    const std::string name = cut == std::string::npos ? relative : relative.substr(cut + 1);
    const auto parent = OpenBeneath(rootFd, folder, O_PATH | O_DIRECTORY);
    struct stat status {};
    // The parent is opened beneath the root with links refused; the last name is examined without
    // being followed.
    return parent && ::fstatat(parent->get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(status.st_mode);
}

std::optional<CClientPath> ResolveLinkBeneath(const std::string& root, int rootFd,
                                              const CClientPath& link, LinkTargets targets) {
    if (link.IsRoot())
        return std::nullopt;
    const auto parent = OpenBeneath(rootFd, link.FolderRelative, O_PATH | O_DIRECTORY);
    if (!parent)
        return std::nullopt;
    char buffer[4096];
    const ssize_t length = ::readlinkat(parent->get(), link.Name.c_str(), buffer, sizeof buffer);
    // A length that fills the buffer may be cut short, so it is refused.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer)
        return std::nullopt;
    const std::string target(buffer, static_cast<std::size_t>(length));
    const std::string full =
        NormalisePhysicalPath(target[0] == '/' ? target : link.Folder + "/" + target);
    if (full.empty())
        return std::nullopt;
    auto resolved = MakeClientPath(root, full);
    if (!resolved)
        return std::nullopt;
    struct stat status {};
    // The target must also open beneath the root, so a link in the target's path fails here.
    if (!StatBeneath(rootFd, resolved->Relative, &status))
        return std::nullopt;
    const bool folderTaken = targets == LinkTargets::FilesAndFolders && S_ISDIR(status.st_mode);
    // A regular file is always taken; a folder is taken only when `targets` is FilesAndFolders.
    if (!S_ISREG(status.st_mode) && !folderTaken)
        return std::nullopt;
    return *resolved;
}

} // namespace bv
