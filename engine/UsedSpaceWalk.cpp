#include "engine/UsedSpaceWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/UniqueFd.h"

namespace bv {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// One folder on the walk's way down: its name in its parent, its descriptor
// while it is held, and the subfolders still to be walked.
struct WalkFolder {
    std::string Name;
    UniqueFd Fd;
    std::vector<std::string> Folders;
};

// Each folder is read whole when it is reached and opened from its parent by
// name, never through a link; when the walk comes back to a folder it no
// longer holds, the folder is opened again from the nearest one still held.
class CUsedSpaceWalk {
public:
    explicit CUsedSpaceWalk(const std::function<bool()>& ending) : m_ending(ending) {}

    std::uintmax_t BytesBeneath(const std::string& top) {
        // The home itself may be reached through a link; nothing beneath it is.
        UniqueFd topFd(::open(top.c_str(), kFolderFlags));
        if (!topFd.valid())
            return 0;
        Enter({}, std::move(topFd));
        while (!m_path.empty() && !m_ending()) {
            if (m_path.back().Folders.empty()) {
                Leave();
                continue;
            }
            std::string name = std::move(m_path.back().Folders.back());
            m_path.back().Folders.pop_back();
            const int parent = HeldFd(m_path.size() - 1);
            if (parent < 0) {
                // The folder went or moved: the rest of it cannot be reached.
                m_path.back().Folders.clear();
                continue;
            }
            UniqueFd inner(::openat(parent, name.c_str(), kFolderFlags | O_NOFOLLOW));
            if (inner.valid())
                Enter(std::move(name), std::move(inner));
        }
        return m_total;
    }

private:
    // Reads the folder's entries: the files' sizes are counted, the
    // subfolders kept to be walked.
    void Enter(std::string name, UniqueFd fd) {
        WalkFolder folder{std::move(name), std::move(fd), {}};
        UniqueFd readable(::openat(folder.Fd.get(), ".", kFolderFlags));
        DIR* listing = readable.valid() ? ::fdopendir(readable.get()) : nullptr;
        if (listing) {
            readable.release(); // closedir closes it
            while (const dirent* entry = ::readdir(listing)) {
                if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                    continue;
                struct stat status {};
                if (::fstatat(folder.Fd.get(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                if (S_ISREG(status.st_mode))
                    m_total += std::min(static_cast<std::uintmax_t>(status.st_size),
                                        UINTMAX_MAX - m_total);
                else if (S_ISDIR(status.st_mode))
                    folder.Folders.emplace_back(entry->d_name);
            }
            ::closedir(listing);
        }
        m_path.push_back(std::move(folder));
        ++m_held;
        LetGoOfTheHighest();
    }

    void Leave() {
        if (m_path.back().Fd.valid())
            --m_held;
        m_path.pop_back();
        m_firstHeld = std::min(m_firstHeld, m_path.size());
    }

    // The descriptor of the folder at `depth`, opened again by name from
    // the nearest folder above it still held; -1 when that fails.
    int HeldFd(std::size_t depth) {
        std::size_t from = depth;
        while (!m_path[from].Fd.valid())
            --from; // the top is always held
        for (std::size_t at = from + 1; at <= depth; ++at) {
            m_path[at].Fd = UniqueFd(::openat(m_path[at - 1].Fd.get(), m_path[at].Name.c_str(),
                                              kFolderFlags | O_NOFOLLOW));
            if (!m_path[at].Fd.valid())
                return -1;
            ++m_held;
            m_firstHeld = std::min(m_firstHeld, at);
        }
        const int fd = m_path[depth].Fd.get();
        LetGoOfTheHighest();
        return fd;
    }

    // The folders nearest the top (below the top itself) are let go first:
    // the walk needs them last.
    void LetGoOfTheHighest() {
        while (m_held > kUsedSpaceHeldFolders) {
            while (!m_path[m_firstHeld].Fd.valid())
                ++m_firstHeld;
            m_path[m_firstHeld].Fd.reset();
            --m_held;
            ++m_firstHeld;
        }
    }

    const std::function<bool()>& m_ending;
    std::vector<WalkFolder> m_path; // from the top down to the folder being walked
    std::size_t m_held = 0;         // folders of m_path with a descriptor
    std::size_t m_firstHeld = 1;    // no folder between the top and this one is held
    std::uintmax_t m_total = 0;
};

} // namespace

std::uintmax_t UsedBytesBeneath(const std::string& top, const std::function<bool()>& ending) {
    return CUsedSpaceWalk(ending).BytesBeneath(top);
}

} // namespace bv
