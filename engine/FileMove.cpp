// Moving a regular file to another file system, where a rename cannot.
#include "engine/FileMove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/UniqueFd.h"

namespace bv {
namespace {

// The moved file's mode, as any file a client makes.
constexpr mode_t kNewFileMode = 0644;

// What a copy moves at a time: the stop flag is read between blocks.
constexpr std::size_t kCopyBlock = 1 << 20;

// Every byte of `length` at `offset` of `from` into `to` at the same offset.
bool CopyRange(int from, int to, off_t offset, off_t length, std::vector<char>& buffer,
               const std::function<bool()>& stopping) {
    while (length > 0) {
        if (stopping && stopping()) {
            errno = ECANCELED;
            return false;
        }
        const auto want = static_cast<std::size_t>(std::min<off_t>(length, kCopyBlock));
        const ssize_t got = ::pread(from, buffer.data(), want, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EIO; // the file shrank under the copy
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::pwrite(to, buffer.data() + done,
                                         static_cast<std::size_t>(got - done), offset + done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            done += put;
        }
        offset += got;
        length -= got;
    }
    return true;
}

// The data of `from` into `to`, holes left as holes; the size as the source's.
bool CopySparse(int from, int to, off_t size, const std::function<bool()>& stopping) {
    std::vector<char> buffer(kCopyBlock);
    off_t at = 0;
    while (at < size) {
        off_t data = ::lseek(from, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            break; // a hole to the end
        off_t hole = data < 0 ? size : ::lseek(from, data, SEEK_HOLE);
        if (data < 0) // the file system cannot say where its data is
            data = at;
        if (hole < 0 || hole > size)
            hole = size;
        if (!CopyRange(from, to, data, hole - data, buffer, stopping))
            return false;
        at = hole;
    }
    return ::ftruncate(to, size) == 0;
}

// FALSE (ENOSPC) when the file system of `folder` lacks the blocks `status` holds.
bool HasRoomFor(int folder, const struct stat& status) {
    struct statvfs space {};
    if (::fstatvfs(folder, &space) != 0)
        return true; // unknown: the copy finds out
    const auto needed = static_cast<unsigned long long>(status.st_blocks) * 512;
    const auto free = static_cast<unsigned long long>(space.f_bavail) * space.f_frsize;
    if (needed <= free)
        return true;
    errno = ENOSPC;
    return false;
}

} // namespace

bool MoveAcrossFileSystems(int fromParent, const std::string& fromName, int toParent,
                           const std::string& toName, const std::function<bool()>& stopping) {
    UniqueFd source(::openat(fromParent, fromName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!source.valid() || ::fstat(source.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        if (source.valid())
            errno = EXDEV;
        return false;
    }
    if (!HasRoomFor(toParent, status))
        return false;
    UniqueFd target(::openat(toParent, toName.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode));
    if (!target.valid())
        return false;
    bool copied = CopySparse(source.get(), target.get(), status.st_size, stopping);
    if (copied && ::fsync(target.get()) != 0)
        copied = false;
    if (copied && ::unlinkat(fromParent, fromName.c_str(), 0) == 0)
        return true;
    const int error = errno;
    ::unlinkat(toParent, toName.c_str(), 0);
    errno = error;
    return false;
}

} // namespace bv
