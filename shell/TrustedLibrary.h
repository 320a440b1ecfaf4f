#pragma once
// Plug-ins and language packs are code the program runs as its own user, often
// root: a library is checked on an open descriptor (a FIFO under its name
// cannot hold the open) before the loader sees it.
#include <cstdint>
#include <optional>
#include <string>

namespace bv {

class CTrustedLibrary {
public:
    CTrustedLibrary() = default;
    CTrustedLibrary(const CTrustedLibrary&) = delete;
    CTrustedLibrary& operator=(const CTrustedLibrary&) = delete;
    ~CTrustedLibrary();

    // Opens `path` without blocking and without following a symbolic link at
    // its end, and keeps it only when it is a regular file
    // that neither group nor others can write, owned by us or by root;
    // otherwise `why` says what is wrong and the descriptor is closed.
    bool Open(const std::string& path, std::string& why);
    // The value of an exported 32-bit datum read from the file's dynamic
    // symbol table, without running anything of it; nothing for a file that
    // is not a shared library of this machine or lacks the export.
    std::optional<std::uint32_t> ReadExportedWord(const char* symbol) const;
    // dlopen of the checked file (`path`, as given to Open); nullptr when the
    // loader refuses it. Closes the descriptor.
    void* Load(const std::string& path);
    void Close();

private:
    int m_fd = -1;
};

} // namespace bv
