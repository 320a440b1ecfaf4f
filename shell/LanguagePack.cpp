#include "shell/LanguagePack.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fnmatch.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/FileIO.h"
#include "resources/StringTable.h"

namespace bv {

std::uint16_t LanguageIdFromLocale(const std::string& locale) {
    std::string_view language(locale);
    language = language.substr(0, language.find_first_of("_.@"));
    struct Row {
        std::string_view code;
        std::uint16_t id;
    };
    static constexpr Row kLanguages[] = {
        {"ko", kLangKorean}, {"en", kLangEnglishUS}, {"ja", 0x0411}, {"zh", 0x0804}, {"de", 0x0407},
        {"fr", 0x040C},      {"es", 0x0C0A},         {"it", 0x0410}, {"ru", 0x0419}, {"pt", 0x0416},
    };
    for (const Row& row : kLanguages)
        if (row.code == language)
            return row.id;
    return kLangEnglishUS;
}

std::uint16_t UserDefaultLanguageId() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return LanguageIdFromLocale(value);
    }
    return kLangEnglishUS;
}

CLanguagePackResult LoadLanguagePack(const std::string& programDir, std::uint16_t userLanguage,
                                     const PackLoadFailure& onFailure) {
    CLanguagePackResult result;
    DIR* dir = ::opendir(programDir.c_str());
    if (!dir)
        return result;
    while (dirent* entry = ::readdir(dir)) {
        if (::fnmatch("GLOSSKIT_*.so", entry->d_name, 0) != 0)
            continue;
        std::string path = JoinPath(programDir, entry->d_name);
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            if (onFailure)
                onFailure(ENOEXEC, path);
            continue;
        }
        auto* langId = static_cast<const std::uint32_t*>(::dlsym(handle, kPackLangIdSymbol));
        auto* strings = static_cast<const res::StringEntry*>(::dlsym(handle, kPackStringsSymbol));
        auto* count = static_cast<const std::uint32_t*>(::dlsym(handle, kPackStringCountSymbol));
        if (langId && (*langId & 0xFFFF) == userLanguage) {
            if (strings && count)
                res::SetLanguageTable(strings, *count);
            auto* name = static_cast<const char*>(::dlsym(handle, kPackLangNameSymbol));
            result.handle = handle;
            result.path = path;
            result.name = name ? name : "";
            break;
        }
        ::dlclose(handle);
    }
    ::closedir(dir);
    return result;
}

} // namespace bv
