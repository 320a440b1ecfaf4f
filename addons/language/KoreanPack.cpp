// GLOSSKIT_KOR: the Korean language pack. With a Korean user the server takes
// these texts in place of its built-in ones, id by id; every id not here (and
// every text whose format differs from the built-in one) keeps the built-in
// text, so log lines, log file headers and FTP replies come out in Korean.
// It also carries its own pictures (the window, tray and state icons and the
// about icons) and the about box's notice, as a resource tree of its own,
// and its own version stamp (GLOSSKIT_KOR.so.version) for the updater.
#include <cstdint>

#include "resources/StringTable.h"

#define PACK_EXPORT __attribute__((visibility("default")))

namespace {

// The pack's application object: a pack has no behaviour of its own.
class CLanguageDllApp {
public:
    CLanguageDllApp() {}
    ~CLanguageDllApp() {}
};

CLanguageDllApp theApp;

} // namespace

extern "C" {
PACK_EXPORT extern const std::uint32_t dwLangID = 0x00000412;
PACK_EXPORT extern const char szLangName[] = "Korean (한국어)";
PACK_EXPORT extern const bv::res::StringEntry GlosskitStrings[] = {
#include "addons/language/KoreanStrings.inc"
};
PACK_EXPORT extern const std::uint32_t GlosskitStringCount =
    sizeof GlosskitStrings / sizeof GlosskitStrings[0];
}

// GlosskitResources and GlosskitResourcesSize: the pack's resource tree.
#include "GlosskitResources.inc"
