// A minimal language pack for the loader tests.
#include <cstdint>

#include "resources/StringTable.h"

extern "C" {
// These are exported with C names and default visibility, so the loader can find the pack's
// language id, name and string table by symbol.
__attribute__((visibility("default"))) extern const std::uint32_t dwLangID = TEST_PACK_LANG_ID;
__attribute__((visibility("default"))) extern const char szLangName[] = "Test language";
__attribute__((visibility("default"))) extern const bv::res::StringEntry GlosskitStrings[] = {
    {1302, "pack text 1302"},
};
// The count equals the number of entries in GlosskitStrings.
__attribute__((visibility("default"))) extern const std::uint32_t GlosskitStringCount = 1;
}
