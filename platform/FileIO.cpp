/*
 * Reads and writes whole files with POSIX calls, and returns each failure as a Result that names
 * the failed call and keeps errno. A save fills, syncs and closes a temporary file beside the
 * target, renames it over the target, and then syncs the folder. A scope guard unlinks the
 * temporary file on any return before the rename succeeds.
 */
#include "platform/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/UniqueFd.h"

namespace bv {

Result<std::string> ReadWholeFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return Error::FromErrno("open");
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return Error::FromErrno("fstat");
    // The type check runs before any read, so a folder, pipe or device fails with EINVAL.
    if (!S_ISREG(st.st_mode))
        return Error{"not a regular file", EINVAL};
    std::string bytes;
    // The size only reserves space: the loop reads until read returns 0, so the result is whatever
    // the file holds at that moment.
    bytes.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return Error::FromErrno("read");
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
}

static Result<void> WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return Error::FromErrno("write");
        }
        bytes.remove_prefix(static_cast<size_t>(put));
    }
    return {};
}

Result<void> WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
    std::string temp = path + ".XXXXXX";
    // mkostemp replaces the six X's in place, which is why the buffer is passed in; temp then
    // names the real file for fchmod, rename and the guard.
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid())
        return Error::FromErrno("mkostemp");
    // Until the rename succeeds the temporary file is ours to remove.
    struct TempGuard {
        std::string name;
        bool keep = false;
        ~TempGuard() {
            if (!keep)
                ::unlink(name.c_str());
        }
    } guard{temp};

    if (::fchmod(fd.get(), mode) != 0)
        return Error::FromErrno("fchmod");
    if (auto written = WriteAll(fd.get(), bytes); !written)
        return written;
    if (::fsync(fd.get()) != 0)
        return Error::FromErrno("fsync");
    // Closing through release stops UniqueFd from closing the descriptor a second time, and it
    // lets a close error fail the save.
    if (::close(fd.release()) != 0)
        return Error::FromErrno("close");
    if (::rename(temp.c_str(), path.c_str()) != 0)
        return Error::FromErrno("rename");
    // This is set only after the rename, so every earlier return unlinks the temporary file
    // through the guard.
    guard.keep = true;

    // The rename itself is durable only once the folder is synced.
    std::string folder = path.substr(0, path.find_last_of('/') + 1);
    UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
    return {};
}

Result<void> MakeFolders(const std::string& folder, mode_t mode) {
    if (folder.empty())
        return Error{"empty folder", EINVAL};
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Each '/' after the first character ends a prefix to create: "/a/b" makes "/a" and then
        // "/a/b", and "a/b" makes "a" and then "a/b".
        size_t next = folder.find('/', pos + 1);
        partial = folder.substr(0, next);
        pos = next;
        if (partial.empty() || partial == "/")
            continue;
        if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST)
            return Error::FromErrno("mkdir");
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return Error::FromErrno("stat");
    if (!S_ISDIR(st.st_mode))
        return Error{"not a folder", ENOTDIR};
    return {};
}

Result<void> KeepDamagedCopy(const std::string& path) {
    auto bytes = ReadWholeFile(path);
    if (!bytes)
        return bytes.error();
    return WriteFileAtomically(path + ".damaged", bytes.value(), kPrivateFileMode);
}

// For example, "/home/u//" and "/x" give "/home/u/x". A lone "/" is kept, so "/" and "x" give
// "/x".
std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string joined(folder);
    while (joined.size() > 1 && joined.back() == '/')
        joined.pop_back();
    if (!joined.empty() && joined.back() != '/')
        joined += '/';
    while (!name.empty() && name.front() == '/')
        name.remove_prefix(1);
    joined += name;
    return joined;
}

} // namespace bv
