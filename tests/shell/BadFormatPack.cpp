// A Korean pack with one text whose conversions are swapped.
#include <cstdint>

#include "resources/StringTable.h"

extern "C" {
__attribute__((visibility("default"))) extern const std::uint32_t dwLangID = 0x00010412;
__attribute__((visibility("default"))) extern const char szLangName[] = "Bad format";
__attribute__((visibility("default"))) extern const bv::res::StringEntry GlosskitStrings[] = {
    {61230, "포트=[%d]"},
    {61231, "포트=[%d], IP=[%s]"},
};
__attribute__((visibility("default"))) extern const std::uint32_t GlosskitStringCount = 2;
}
