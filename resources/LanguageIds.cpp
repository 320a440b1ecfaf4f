/*
 * Maps POSIX locale names to numeric language ids and back through two tables: kTerritories for a
 * language in a given country and kLanguages for a bare language. A locale is split into language,
 * territory and modifier, and its case is normalised. It is tried against kTerritories with and
 * then without its modifier, then by language alone, and gives kLangEnglishUS when nothing
 * matches. The reverse lookup tries the same tables in the same order, then the primary-language
 * bits. UserDefaultLanguageId feeds the environment's locale into the forward lookup.
 */
#include "resources/LanguageIds.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace bv::res {

namespace {

// A primary language id is the low ten bits of a language id.
constexpr std::uint16_t kPrimaryLanguageMask = 0x03FF;

struct LanguageRow {
    std::string_view code;
    std::uint16_t id;
};

// A bare language, and a language in a country not listed below: the id of
// the language in its main country.
constexpr LanguageRow kLanguages[] = {
    {"ar", 0x0401}, {"bg", 0x0402}, {"ca", 0x0403}, {"zh", 0x0804}, {"cs", 0x0405}, {"da", 0x0406},
    {"de", 0x0407}, {"el", 0x0408}, {"en", 0x0409}, {"es", 0x0C0A}, {"fi", 0x040B}, {"fr", 0x040C},
    {"he", 0x040D}, {"hu", 0x040E}, {"is", 0x040F}, {"it", 0x0410}, {"ja", 0x0411}, {"ko", 0x0412},
    {"nl", 0x0413}, {"nb", 0x0414}, {"no", 0x0414}, {"pl", 0x0415}, {"pt", 0x0416}, {"ro", 0x0418},
    {"ru", 0x0419}, {"hr", 0x041A}, {"sk", 0x041B}, {"sq", 0x041C}, {"sv", 0x041D}, {"th", 0x041E},
    {"tr", 0x041F}, {"ur", 0x0420}, {"id", 0x0421}, {"uk", 0x0422}, {"be", 0x0423}, {"sl", 0x0424},
    {"et", 0x0425}, {"lv", 0x0426}, {"lt", 0x0427}, {"fa", 0x0429}, {"vi", 0x042A}, {"hy", 0x042B},
    {"eu", 0x042D}, {"mk", 0x042F}, {"af", 0x0436}, {"ka", 0x0437}, {"hi", 0x0439}, {"ms", 0x043E},
    {"kk", 0x043F}, {"sw", 0x0441}, {"bn", 0x0445}, {"ta", 0x0449}, {"gl", 0x0456}, {"nn", 0x0814},
    {"sr", 0x281A},
};

// A language in a country whose id differs from the bare language's.
constexpr LanguageRow kTerritories[] = {
    // Chinese
    {"zh_TW", 0x0404},
    {"zh_HK", 0x0C04},
    {"zh_SG", 0x1004},
    {"zh_MO", 0x1404},
    // English
    {"en_GB", 0x0809},
    {"en_AU", 0x0C09},
    {"en_CA", 0x1009},
    {"en_NZ", 0x1409},
    {"en_IE", 0x1809},
    {"en_ZA", 0x1C09},
    {"en_JM", 0x2009},
    {"en_BZ", 0x2809},
    {"en_TT", 0x2C09},
    {"en_ZW", 0x3009},
    {"en_PH", 0x3409},
    {"en_IN", 0x4009},
    {"en_MY", 0x4409},
    {"en_SG", 0x4809},
    // German
    {"de_CH", 0x0807},
    {"de_AT", 0x0C07},
    {"de_LU", 0x1007},
    {"de_LI", 0x1407},
    // French
    {"fr_BE", 0x080C},
    {"fr_CA", 0x0C0C},
    {"fr_CH", 0x100C},
    {"fr_LU", 0x140C},
    {"fr_MC", 0x180C},
    // Spanish
    {"es_MX", 0x080A},
    {"es_GT", 0x100A},
    {"es_CR", 0x140A},
    {"es_PA", 0x180A},
    {"es_DO", 0x1C0A},
    {"es_VE", 0x200A},
    {"es_CO", 0x240A},
    {"es_PE", 0x280A},
    {"es_AR", 0x2C0A},
    {"es_EC", 0x300A},
    {"es_CL", 0x340A},
    {"es_UY", 0x380A},
    {"es_PY", 0x3C0A},
    {"es_BO", 0x400A},
    {"es_SV", 0x440A},
    {"es_HN", 0x480A},
    {"es_NI", 0x4C0A},
    {"es_PR", 0x500A},
    {"es_US", 0x540A},
    // Portuguese, Dutch, Italian, Swedish, Malay
    {"pt_PT", 0x0816},
    {"nl_BE", 0x0813},
    {"it_CH", 0x0810},
    {"sv_FI", 0x081D},
    {"ms_BN", 0x083E},
    // Arabic
    {"ar_IQ", 0x0801},
    {"ar_EG", 0x0C01},
    {"ar_LY", 0x1001},
    {"ar_DZ", 0x1401},
    {"ar_MA", 0x1801},
    {"ar_TN", 0x1C01},
    {"ar_OM", 0x2001},
    {"ar_YE", 0x2401},
    {"ar_SY", 0x2801},
    {"ar_JO", 0x2C01},
    {"ar_LB", 0x3001},
    {"ar_KW", 0x3401},
    {"ar_AE", 0x3801},
    {"ar_BH", 0x3C01},
    {"ar_QA", 0x4001},
    // Serbian, Croatian and Bosnian share one primary language; the
    // modifier names the script.
    {"sr_RS@latin", 0x241A},
    {"sr_ME", 0x301A},
    {"sr_ME@latin", 0x2C1A},
    {"hr_BA", 0x101A},
    {"bs_BA", 0x141A},
    // Valencian
    {"ca_ES@valencia", 0x0803},
};

} // namespace

std::uint16_t LanguageIdFromLocale(const std::string& locale) {
    // language[_territory][.codeset][@modifier]
    std::string_view name(locale);
    // The modifier keeps its '@': "sr_ME.UTF-8@latin" gives the name "sr_ME" and the modifier
    // "@latin", so the modifier appends straight onto the pair.
    const std::size_t at = name.find('@');
    const std::string_view modifier = at == std::string_view::npos ? "" : name.substr(at);
    // Both finds may return npos, which leaves the whole name; a '@' that comes before any '.'
    // cuts the name there.
    name = name.substr(0, std::min(name.find('.'), at));
    const std::size_t underscore = name.find('_');
    // The language is lowercased and the territory uppercased, so "EN_gb" matches the row "en_GB".
    std::string language(name.substr(0, underscore));
    for (char& c : language)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (underscore != std::string_view::npos) {
        std::string territory(name.substr(underscore + 1));
        for (char& c : territory)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string pair = language + "_" + territory;
        const std::string withModifier = pair + std::string(modifier);
        // The form with the modifier is tried first: "ca_ES@valencia" finds its own row, while
        // "de_DE@euro" matches neither form and falls back to "de". Without a modifier, both forms
        // are the same.
        for (const std::string& wanted : {withModifier, pair})
            for (const LanguageRow& row : kTerritories)
                if (row.code == wanted)
                    return row.id;
    }
    for (const LanguageRow& row : kLanguages)
        if (row.code == language)
            return row.id;
    // An unlisted language, and an empty or "C" locale, end here.
    return kLangEnglishUS;
}

std::string LanguageCode(std::uint16_t id) {
    // The language of the id itself first: Croatian and Serbian share a
    // primary language.
    for (const LanguageRow& row : kTerritories)
        if (row.id == id)
            return std::string(row.code.substr(0, row.code.find('_')));
    // Rows are searched in table order, so 0x0414, which "nb" and "no" share, gives "nb".
    for (const LanguageRow& row : kLanguages)
        if (row.id == id)
            return std::string(row.code);
    // Only the low ten bits are compared: 0x4407 & 0x03FF is 0x0007, the same as for "de", so it
    // gives "de". When rows share primary bits the first row wins, so "hr" comes before "sr".
    for (const LanguageRow& row : kLanguages)
        if ((row.id & kPrimaryLanguageMask) == (id & kPrimaryLanguageMask))
            return std::string(row.code);
    // This is reached by an id whose primary bits match no row.
    return "en";
}

std::uint16_t UserDefaultLanguageId() {
    // The first variable that is set and not empty decides, even when its locale is unknown; the
    // later variables are then not read.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return LanguageIdFromLocale(value);
    }
    return kLangEnglishUS;
}

} // namespace bv::res
