// The libraries the program loads at run time and lets go again: the skin
// plug-in, the Korean language pack and the plug-in the host tests load. A
// library with a symbol bound STB_GNU_UNIQUE (what GCC makes of some template
// statics of the standard library) is never unloaded by glibc, so none may
// have one, and each must be gone once it is closed.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The names of the symbols bound STB_GNU_UNIQUE in a 64-bit ELF file's
// symbol tables; "<unreadable>" when it is no such file.
std::vector<std::string> UniqueSymbols(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    const std::vector<std::string> unreadable = {"<unreadable>"};
    Elf64_Ehdr header{};
    if (bytes.size() < sizeof header)
        return unreadable;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
        header.e_shoff + std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr) > bytes.size())
        return unreadable;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), bytes.data() + header.e_shoff,
                sections.size() * sizeof(Elf64_Shdr));
    std::vector<std::string> found;
    for (const auto& table : sections) {
        if ((table.sh_type != SHT_DYNSYM && table.sh_type != SHT_SYMTAB) ||
            table.sh_link >= sections.size() || table.sh_offset + table.sh_size > bytes.size())
            continue;
        const Elf64_Shdr& names = sections[table.sh_link];
        for (std::uint64_t at = 0; at + sizeof(Elf64_Sym) <= table.sh_size;
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol{};
            std::memcpy(&symbol, bytes.data() + table.sh_offset + at, sizeof symbol);
            if (ELF64_ST_BIND(symbol.st_info) != STB_GNU_UNIQUE)
                continue;
            const std::uint64_t name = names.sh_offset + symbol.st_name;
            found.push_back(name < bytes.size() ? std::string(bytes.c_str() + name) : "?");
        }
    }
    return found;
}

// The reading finds them where they are: the C++ library has many.
TEST(UnloadableLibraries, UniqueSymbolsAreFoundInTheCxxLibrary) {
    void* cxx = ::dlopen("libstdc++.so.6", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(cxx, nullptr) << ::dlerror();
    link_map* map = nullptr;
    ASSERT_EQ(::dlinfo(cxx, RTLD_DI_LINKMAP, &map), 0) << ::dlerror();
    const std::string path = map->l_name;
    ::dlclose(cxx);
    EXPECT_GT(UniqueSymbols(path).size(), 10u) << path;
}

TEST(UnloadableLibraries, HaveNoUniqueSymbolsAndUnloadWhenClosed) {
    struct Library {
        const char* name;
        const char* path;
    };
    const Library libraries[] = {
        {"skin plug-in", SKIN_PLUGIN_PATH},
        {"Korean language pack", KOREAN_PACK_PATH},
        {"host test plug-in", HOST_TEST_PLUGIN_PATH},
    };
    for (const auto& library : libraries) {
        SCOPED_TRACE(library.name);
        EXPECT_EQ(UniqueSymbols(library.path), std::vector<std::string>{});
        void* handle = ::dlopen(library.path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << ::dlerror();
        EXPECT_EQ(::dlclose(handle), 0);
        void* still = ::dlopen(library.path, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(still, nullptr) << "still loaded after it was closed";
        if (still)
            ::dlclose(still);
    }
}

} // namespace
