#include "platform/LibraryVersion.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

namespace bv {
namespace {

constexpr std::string_view kSharedSuffix = ".so.";
constexpr std::uint32_t kHalfMask = 0xFFFF;

// The numbers after ".so." in a file name; false when the first is missing.
bool VersionOfFileName(std::string_view path, std::uint32_t& major, std::uint32_t& minor) {
    std::string_view name = path.substr(path.find_last_of('/') + 1);
    std::size_t at = name.rfind(kSharedSuffix);
    if (at == std::string_view::npos)
        return false;
    std::string_view rest = name.substr(at + kSharedSuffix.size());
    auto readNumber = [&rest](std::uint32_t& value) {
        std::size_t digits = 0;
        value = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
            value = value * 10 + static_cast<std::uint32_t>(rest[digits] - '0');
            ++digits;
        }
        rest.remove_prefix(digits);
        return digits > 0;
    };
    if (!readNumber(major))
        return false;
    minor = 0;
    if (!rest.empty() && rest.front() == '.') {
        rest.remove_prefix(1);
        readNumber(minor);
    }
    return true;
}

} // namespace

std::uint32_t GetDllVersion(const char* name) {
    if (!name || !*name)
        return 0;
    // RTLD_NOLOAD only finds a library already loaded, by path or by soname,
    // and takes one more reference to it, given back below.
    void* handle = ::dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return 0;
    std::string path;
    link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
        path = map->l_name;
    ::dlclose(handle);
    // The soname is a link to the file whose name carries the whole version.
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        path = resolved;
        std::free(resolved);
    }
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    if (!VersionOfFileName(path, major, minor))
        return 0;
    return (major & kHalfMask) << 16 | (minor & kHalfMask);
}

} // namespace bv
