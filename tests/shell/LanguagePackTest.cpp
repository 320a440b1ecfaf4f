#include <gtest/gtest.h>

#include <filesystem>

#include "FileBytes.h"
#include "TempDir.h"
#include "resources/StringTable.h"
#include "shell/LanguagePack.h"

using namespace bv;

TEST(LanguagePack, LocaleToLanguageId) {
    EXPECT_EQ(LanguageIdFromLocale("ko_KR.UTF-8"), kLangKorean);
    EXPECT_EQ(LanguageIdFromLocale("ko"), kLangKorean);
    EXPECT_EQ(LanguageIdFromLocale("en_GB.UTF-8"), kLangEnglishUS);
    EXPECT_EQ(LanguageIdFromLocale("C"), kLangEnglishUS);
    EXPECT_EQ(LanguageIdFromLocale(""), kLangEnglishUS);
}

TEST(LanguagePack, MatchingPackReplacesTextsAndBrokenFilesAreReported) {
    TempDir dir;
    std::filesystem::copy_file(TEST_PACK_PATH, dir.file("GLOSSKIT_TEST.so"));
    WriteBytes(dir.file("GLOSSKIT_BROKEN.so"), "not a library");
    WriteBytes(dir.file("OTHER.so"), "ignored: wrong name");

    std::vector<std::string> failures;
    auto onFailure = [&](int, const std::string& detail) { failures.push_back(detail); };

    // Another language: every pack is passed over and the texts stay.
    CLanguagePackResult none = LoadLanguagePack(dir.path(), kLangEnglishUS, onFailure);
    EXPECT_EQ(none.handle, nullptr);
    EXPECT_EQ(res::LoadString(1302), "환경 설정 저장 실패");
    EXPECT_EQ(failures, std::vector<std::string>{dir.file("GLOSSKIT_BROKEN.so")});

    failures.clear();
    CLanguagePackResult pack = LoadLanguagePack(dir.path(), kLangKorean, onFailure);
    ASSERT_NE(pack.handle, nullptr);
    EXPECT_EQ(pack.name, "Test language");
    EXPECT_EQ(res::LoadString(1302), "pack text 1302");
    EXPECT_EQ(res::LoadString(1300), "환경 설정 읽기 실패 - 기본 설정으로 시작 합니다.");
    res::SetLanguageTable(nullptr, 0);
}
