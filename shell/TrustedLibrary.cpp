/*
 * Checks a shared library on an open descriptor, reads a 32-bit exported value from its ELF
 * dynamic symbol table without loading it, and only then loads it. Open must succeed first,
 * because ReadExportedWord and Load both need the descriptor kept in m_fd. Load closes that
 * descriptor after dlopen, so a further read needs a new Open. Any failing check leaves the state
 * as if nothing were open.
 */
#include "shell/TrustedLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "resources/StringIds.h"
#include "resources/StringTable.h"

namespace bv {

namespace {

// A symbol or string table larger than this is no library of ours.
constexpr std::uint64_t kMaxTableBytes = 16u << 20;

// The loop continues after short reads. End of file (0) or an error returns false, so a truncated
// file fails the whole read.
bool ReadAt(int fd, void* to, std::size_t size, std::uint64_t offset) {
    auto* out = static_cast<char*>(to);
    while (size > 0) {
        ssize_t got = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (got <= 0)
            return false;
        out += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

// Comparing size against fileSize - offset after bounding offset avoids overflow in offset + size.
// For example, offset 100 and size 50 in a 120-byte file fail, because 50 > 20.
bool Inside(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
    return offset <= fileSize && size <= fileSize - offset;
}

} // namespace

CTrustedLibrary::~CTrustedLibrary() {
    Close();
}

void CTrustedLibrary::Close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool CTrustedLibrary::Open(const std::string& path, std::string& why) {
    // Any descriptor from an earlier Open is dropped first.
    Close();
    // Non-blocking, so that a FIFO planted under the name cannot hold the open;
    // not through a symbolic link, since the loader opens the name again and a
    // link could lead it into a folder someone else may change meanwhile.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    struct stat info {};
    // ELOOP here means the final path component is a symbolic link, which is refused by O_NOFOLLOW
    // and reported as not a regular file.
    if (fd < 0 && errno == ELOOP) {
        why = res::LoadString(ids::kPluginNotRegularFile);
    } else if (fd < 0 || ::fstat(fd, &info) != 0) {
        why = res::LoadString(ids::kPluginUnreadable);
    } else if (!S_ISREG(info.st_mode)) {
        why = res::LoadString(ids::kPluginNotRegularFile);
    } else if (info.st_mode & (S_IWGRP | S_IWOTH)) {
        // Group or other write permission is refused, whoever the owner is.
        why = res::LoadString(ids::kPluginWritableByOthers);
    } else if (info.st_uid != ::geteuid() && info.st_uid != 0) {
        why = res::LoadString(ids::kPluginOtherOwner);
    } else {
        m_fd = fd;
        return true;
    }
    if (fd >= 0)
        ::close(fd);
    return false;
}

std::optional<std::uint32_t> CTrustedLibrary::ReadExportedWord(const char* symbol) const {
    struct stat info {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0)
        return std::nullopt;
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    ElfW(Ehdr) header{};
    // The header must carry the ELF magic, have the same class as this process's pointer width,
    // use the native section header size, and have its section table inside the file.
    if (!ReadAt(m_fd, &header, sizeof header, 0) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
        header.e_shentsize != sizeof(ElfW(Shdr)) ||
        !Inside(header.e_shoff, std::uint64_t{header.e_shnum} * sizeof(ElfW(Shdr)), fileSize))
        return std::nullopt;
    std::vector<ElfW(Shdr)> sections(header.e_shnum);
    if (!ReadAt(m_fd, sections.data(), sections.size() * sizeof(ElfW(Shdr)), header.e_shoff))
        return std::nullopt;
    const auto readable = [&](const ElfW(Shdr) & section) {
        return section.sh_type != SHT_NOBITS && section.sh_size <= kMaxTableBytes &&
               Inside(section.sh_offset, section.sh_size, fileSize);
    };
    for (const ElfW(Shdr) & table : sections) {
        // Only dynamic symbol sections are searched, and only those whose linked string table
        // index exists.
        if (table.sh_type != SHT_DYNSYM || table.sh_link >= sections.size())
            continue;
        const ElfW(Shdr)& names = sections[table.sh_link];
        // Tables of NOBITS type, tables over 16 MiB and tables reaching past the file's end end
        // the search with nothing.
        if (!readable(table) || !readable(names))
            return std::nullopt;
        // Integer division drops any trailing partial entry.
        std::vector<ElfW(Sym)> symbols(table.sh_size / sizeof(ElfW(Sym)));
        std::string text(names.sh_size, '\0');
        if (!ReadAt(m_fd, symbols.data(), symbols.size() * sizeof(ElfW(Sym)), table.sh_offset) ||
            !ReadAt(m_fd, text.data(), text.size(), names.sh_offset))
            return std::nullopt;
        for (const ElfW(Sym) & entry : symbols) {
            // std::string keeps a terminating nul after its size, so strcmp stops inside the
            // buffer.
            if (entry.st_name >= text.size() ||
                std::strcmp(text.c_str() + entry.st_name, symbol) != 0)
                continue;
            // The first symbol with a matching name decides the result. An undefined symbol or one
            // in an absent section gives nothing.
            if (entry.st_shndx == SHN_UNDEF || entry.st_shndx >= sections.size())
                return std::nullopt;
            const ElfW(Shdr)& home = sections[entry.st_shndx];
            std::uint32_t value = 0;
            // The symbol's address becomes a file offset as sh_offset + (st_value - sh_addr). For
            // example, a section at address 0x2000 and offset 0x1000 with value 0x2010 is read at
            // 0x1010. All 4 bytes must lie inside the section.
            if (!readable(home) || entry.st_value < home.sh_addr ||
                !Inside(entry.st_value - home.sh_addr, sizeof value, home.sh_size) ||
                !ReadAt(m_fd, &value, sizeof value,
                        home.sh_offset + (entry.st_value - home.sh_addr)))
                return std::nullopt;
            return value;
        }
    }
    return std::nullopt;
}

void* CTrustedLibrary::Load(const std::string& path) {
    if (m_fd < 0)
        return nullptr;
    // Loaded by its name, so that the library finds itself where it lies
    // (dladdr); whoever could swap the file between the check and here could
    // write the program folder, and so the program itself.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The descriptor is closed whether or not dlopen succeeded.
    Close();
    return handle;
}

} // namespace bv
