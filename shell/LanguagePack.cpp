#include "shell/LanguagePack.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/FileIO.h"
#include "resources/StringTable.h"
#include "resources/module/ResourceModule.h"
#include "shell/TrustedLibrary.h"

namespace bv {

namespace {

// The conversions of a printf format, each as written ("%ld", "%I64u", "%.1f");
// "%%" is no conversion.
std::vector<std::string> Conversions(const char* format) {
    std::vector<std::string> found;
    for (const char* p = format; *p; ++p) {
        if (*p != '%')
            continue;
        const char* start = p++;
        if (*p == '%')
            continue;
        while (*p && !std::isalpha(static_cast<unsigned char>(*p)))
            ++p;
        // Length modifiers, then the conversion letter.
        while (*p && std::strchr("hlLqjztI", *p)) {
            if (*p == 'I' && p[1] == '6' && p[2] == '4')
                p += 2;
            ++p;
        }
        if (!*p) {
            found.emplace_back(start); // a broken tail never matches a good one
            break;
        }
        found.emplace_back(start, static_cast<std::size_t>(p - start + 1));
    }
    return found;
}

// Qt's numbered markers ("%1", "%12"), sorted: a '%' with one or two digits
// that nothing of a printf conversion follows (a "%5ld" is a width). A text
// holding them is filled by QString::arg, which fills by number, so a
// translation may reorder them.
std::vector<std::string> NumberedMarkers(const char* text) {
    std::vector<std::string> found;
    for (const char* p = text; *p; ++p) {
        if (*p != '%' || p[1] < '1' || p[1] > '9')
            continue;
        const char* end = p + 2;
        if (std::isdigit(static_cast<unsigned char>(*end)))
            ++end;
        const auto next = static_cast<unsigned char>(*end);
        if (std::isalnum(next) || next == '.' || next == '$')
            continue;
        found.emplace_back(p, end);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The pack's table with the unusable texts left out; it refers to the pack's
// texts, which stay loaded for the whole run.
std::vector<res::StringEntry> g_packStrings;

} // namespace

bool SameConversions(const char* builtIn, const char* text) {
    if (std::vector<std::string> markers = NumberedMarkers(builtIn); !markers.empty())
        return markers == NumberedMarkers(text);
    return Conversions(builtIn) == Conversions(text);
}

CLanguagePackResult LoadLanguagePack(const std::string& programDir, std::uint16_t userLanguage,
                                     const PackLoadFailure& onFailure) {
    CLanguagePackResult result;
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(programDir.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (::fnmatch("GLOSSKIT_*.so", entry->d_name, 0) == 0)
                names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& file : names) {
        std::string path = JoinPath(programDir, file);
        // A pack runs as code the moment it is loaded: it gets the plug-ins'
        // owner and mode check, and its language is read from the file, so
        // that only the pack of the user's language is ever loaded.
        CTrustedLibrary library;
        std::string why;
        if (!library.Open(path, why)) {
            if (onFailure)
                onFailure(EPERM, path + " (" + why + ")");
            continue;
        }
        const std::optional<std::uint32_t> fileLangId = library.ReadExportedWord(kPackLangIdSymbol);
        if (!fileLangId) {
            if (onFailure)
                onFailure(ENOEXEC, path);
            continue;
        }
        if ((*fileLangId & 0xFFFF) != userLanguage)
            continue;
        void* handle = library.Load(path);
        if (!handle) {
            if (onFailure)
                onFailure(ENOEXEC, path);
            continue;
        }
        auto* langId = static_cast<const std::uint32_t*>(::dlsym(handle, kPackLangIdSymbol));
        auto* strings = static_cast<const res::StringEntry*>(::dlsym(handle, kPackStringsSymbol));
        auto* count = static_cast<const std::uint32_t*>(::dlsym(handle, kPackStringCountSymbol));
        if (langId && (*langId & 0xFFFF) == userLanguage) {
            if (strings && count) {
                g_packStrings.clear();
                for (std::uint32_t i = 0; i < *count; ++i) {
                    const res::StringEntry& entry = strings[i];
                    if (!entry.text)
                        continue;
                    std::string builtIn = res::BuiltInString(entry.id);
                    if (SameConversions(builtIn.c_str(), entry.text))
                        g_packStrings.push_back(entry);
                }
                res::SetLanguageTable(g_packStrings.data(), g_packStrings.size());
            }
            if (auto* resources =
                    static_cast<const unsigned char*>(::dlsym(handle, res::kPackResourcesSymbol)))
                res::ResourceModule::InstallLanguageResources(resources);
            auto* name = static_cast<const char*>(::dlsym(handle, kPackLangNameSymbol));
            result.handle = handle;
            result.path = path;
            result.name = name ? name : "";
            break;
        }
        ::dlclose(handle);
    }
    return result;
}

} // namespace bv
