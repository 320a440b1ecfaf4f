#pragma once
// The one path routine: a client's FTP path, the root of the session's mode
// and its current folder become a physical path inside the root, and every
// file access goes beneath the root's descriptor without passing through a
// symbolic link.
#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/Result.h"
#include "platform/UniqueFd.h"

namespace bv {

struct CClientPath {
    std::string Full;               // physical path, normalised; the root itself or below it
    std::string Relative;           // below the root, without a leading "/"; empty for the root
    std::string Folder;             // physical folder that holds Full (the root for the root)
    std::string FolderRelative;     // that folder below the root
    std::string Name;               // the last component; empty for the root
    bool TrailingSeparator = false; // the argument ended with "/" or "\"
    bool IsRoot() const { return Relative.empty(); }
    // A name followed by a separator names a folder's contents, never an
    // entry: commands that act on one entry treat it as missing. The root,
    // named by "/" itself, stays the root.
    bool NamesNoEntry() const { return TrailingSeparator && !IsRoot(); }
};

// Normalises a physical path as the full-path step does: "\" is read as "/",
// empty and "." components go, ".." takes one back (never above "/"). An
// empty text or a relative one gives an empty result.
std::string NormalisePhysicalPath(const std::string& path);

// The containment rule: TRUE when `full` is `root` or lies below it.
bool IsInsideRoot(const std::string& root, const std::string& full);

// Joins an argument as the client gave it: an absolute argument ("/" or "\"
// first) to the root, any other to the root and the current folder (a
// current folder of "/" or "\" is the root). Nothing when the result leaves
// the root or the root is not an absolute path (the error says which).
Result<CClientPath> ResolveClientPath(const std::string& root, const std::string& curDir,
                                      const std::string& argument);
// The same for a physical path already inside the root.
Result<CClientPath> MakeClientPath(const std::string& root, const std::string& full);

// The root's directory, opened to walk beneath; invalid (errno set) on failure.
UniqueFd OpenRoot(const std::string& root);
// Opens `relative` beneath `rootFd`, refusing every symbolic link on the way
// and at the end (errno ELOOP) and any way out of the root (errno EXDEV).
// `mode` is the permission of a file that O_CREAT makes. The error names the
// call that failed and its errno.
Result<UniqueFd> OpenBeneath(int rootFd, const std::string& relative, int flags, mode_t mode = 0);
// Status of `relative` beneath `rootFd` (a symbolic link reads as missing).
bool StatBeneath(int rootFd, const std::string& relative, struct stat* status);
// TRUE when `relative` beneath `rootFd` is a symbolic link (its parent
// reached without passing through one).
bool IsLinkBeneath(int rootFd, const std::string& relative);
// Gives the file or folder `relative` beneath `rootFd` its owner's write
// permission, this platform's form of an entry without the read-only
// attribute. FALSE when it is no file or folder (a link is never changed)
// or the change was refused.
bool AllowOwnerWritingBeneath(int rootFd, const std::string& relative);

// What a symbolic link may lead to for it to be followed.
enum class LinkTargets { Files, FilesAndFolders };

// The target of the symbolic link at `link`, when it is a regular file (or,
// with FilesAndFolders, a folder) inside the same root reached without
// passing through a further link.
std::optional<CClientPath> ResolveLinkBeneath(const std::string& root, int rootFd,
                                              const CClientPath& link,
                                              LinkTargets targets = LinkTargets::Files);

// Tests switch the walk without openat2 on to exercise it where openat2 exists.
void SetBeneathWalkForced(bool forced);

} // namespace bv
