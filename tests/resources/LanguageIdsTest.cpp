// Locale names to the language ids that language packs and the update
// manifest carry: the language and its country together.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "resources/LanguageIds.h"

using namespace bv::res;

TEST(LanguageIds, LocalesGiveTheIdOfTheirLanguageInTheirCountry) {
    const struct {
        const char* locale;
        std::uint16_t id;
    } cases[] = {
        {"ko_KR.UTF-8", 0x0412},
        {"en_US.UTF-8", 0x0409},
        {"en_GB.UTF-8", 0x0809},
        {"en_AU", 0x0C09},
        {"zh_CN.GB18030", 0x0804},
        {"zh_TW.UTF-8", 0x0404},
        {"zh_HK.UTF-8", 0x0C04},
        {"pt_BR.UTF-8", 0x0416},
        {"pt_PT.UTF-8", 0x0816},
        {"nl_NL.UTF-8", 0x0413},
        {"nl_BE.UTF-8", 0x0813},
        {"sv_SE.UTF-8", 0x041D},
        {"de_AT.UTF-8", 0x0C07},
        {"fr_CA.UTF-8", 0x0C0C},
        {"es_MX.UTF-8", 0x080A},
        {"ja_JP.eucJP", 0x0411},
        {"sr_RS", 0x281A},
        {"sr_RS@latin", 0x241A},
        {"ca_ES.UTF-8@valencia", 0x0803},
        // Written in other cases, the names still match.
        {"EN_gb.utf8", 0x0809},
        // A bare language, or a country without an id of its own: the
        // language in its main country.
        {"ko", 0x0412},
        {"pt", 0x0416},
        {"nl", 0x0413},
        {"en_XX.UTF-8", 0x0409},
        {"de_BE.UTF-8", 0x0407},
        {"sv_AX.UTF-8", 0x041D},
        // No language, or one not in the table: English.
        {"C", 0x0409},
        {"C.UTF-8", 0x0409},
        {"POSIX", 0x0409},
        {"", 0x0409},
        {"tlh_XX", 0x0409},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(LanguageIdFromLocale(c.locale), c.id);
    }
}

// The language code names the language whatever the country, for Qt's
// own translations.
TEST(LanguageIds, TheCodeOfAnIdIsItsLanguage) {
    const struct {
        std::uint16_t id;
        const char* code;
    } cases[] = {
        {0x0412, "ko"}, {0x0809, "en"}, {0x0404, "zh"}, {0x0816, "pt"},
        {0x041A, "hr"}, {0x241A, "sr"}, {0x0C07, "de"}, {0x7FFF, "en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(LanguageCode(c.id), c.code);
    }
}

// LC_ALL before LC_MESSAGES before LANG, as the C library reads them.
TEST(LanguageIds, TheUsersLanguageComesFromTheFirstVariableSet) {
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string saved[3];
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        const char* value = std::getenv(names[i]);
        had[i] = value != nullptr;
        saved[i] = value ? value : "";
    }
    ::unsetenv("LC_ALL");
    ::setenv("LC_MESSAGES", "zh_TW.UTF-8", 1);
    ::setenv("LANG", "en_GB.UTF-8", 1);
    EXPECT_EQ(UserDefaultLanguageId(), 0x0404);
    ::setenv("LC_ALL", "nl_NL.UTF-8", 1);
    EXPECT_EQ(UserDefaultLanguageId(), 0x0413);
    for (int i = 0; i < 3; ++i) {
        if (had[i])
            ::setenv(names[i], saved[i].c_str(), 1);
        else
            ::unsetenv(names[i]);
    }
}
