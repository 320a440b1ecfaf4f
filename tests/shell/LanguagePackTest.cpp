#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "FileBytes.h"
#include "TempDir.h"
#include "resources/StringTable.h"
#include "resources/module/ResourceModule.h"
#include "shell/LanguagePack.h"

using namespace bv;

namespace {

constexpr const char* kBuiltInNotice = "Copyright (C) Norvask. All rights reserved.";

std::string AboutNotice() {
    return res::ResourceModule::DialogText(100, 1180).toStdString();
}

} // namespace

TEST(LanguagePack, LocaleToLanguageId) {
    EXPECT_EQ(LanguageIdFromLocale("ko_KR.UTF-8"), kLangKorean);
    EXPECT_EQ(LanguageIdFromLocale("ko"), kLangKorean);
    EXPECT_EQ(LanguageIdFromLocale("en_US.UTF-8"), kLangEnglishUS);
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

// A pack is code run as the program's user: one that someone else owns or
// that others can write is refused and reported, for the right language too;
// so is a FIFO under a pack's name, without waiting for a writer, and a link
// to a good pack kept elsewhere (the loader would open the name again).
TEST(LanguagePack, PlantedPacksAreRefused) {
    const struct {
        const char* what;
        mode_t mode;
        uid_t owner;
        bool link = false;
    } rows[] = {
        {"writable by all", 0666, ::geteuid()},
        {"writable by the group", 0775, ::geteuid()},
        {"another user's", 0755, 65534},
        {"a FIFO", 0, ::geteuid()},
        {"a link to a good pack", 0644, ::geteuid(), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.owner != ::geteuid() && ::geteuid() != 0)
            continue; // only root can give a file away
        TempDir dir;
        TempDir elsewhere;
        const std::string path = dir.file("GLOSSKIT_PLANTED.so");
        if (row.link) {
            const std::string target = elsewhere.file("GLOSSKIT_GOOD.so");
            std::filesystem::copy_file(TEST_PACK_PATH, target);
            ASSERT_EQ(::chmod(target.c_str(), row.mode), 0);
            std::filesystem::create_symlink(target, path);
        } else if (row.mode == 0) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else {
            std::filesystem::copy_file(TEST_PACK_PATH, path);
            ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
            ASSERT_EQ(::chown(path.c_str(), row.owner, static_cast<gid_t>(-1)), 0);
        }
        std::vector<std::string> failures;
        CLanguagePackResult pack =
            LoadLanguagePack(dir.path(), kLangKorean,
                             [&](int, const std::string& detail) { failures.push_back(detail); });
        EXPECT_EQ(pack.handle, nullptr);
        // (The loader itself would wait on the FIFO for a writer.)
        if (row.mode != 0) {
            EXPECT_EQ(::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
        }
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].rfind(path + " (", 0), 0u) << failures[0];
        EXPECT_EQ(res::LoadString(1302), "환경 설정 저장 실패");
    }
}

// Only the pack of the user's language is loaded: another language's pack is
// read for its language id and never run.
TEST(LanguagePack, PackOfAnotherLanguageIsNotLoaded) {
    TempDir dir;
    const std::string path = dir.file("GLOSSKIT_TEST.so");
    std::filesystem::copy_file(TEST_PACK_PATH, path);
    EXPECT_EQ(LoadLanguagePack(dir.path(), kLangEnglishUS, nullptr).handle, nullptr);
    EXPECT_EQ(::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    CLanguagePackResult pack = LoadLanguagePack(dir.path(), kLangKorean, nullptr);
    ASSERT_NE(pack.handle, nullptr);
    void* loaded = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(loaded, pack.handle);
    if (loaded)
        ::dlclose(loaded);
    res::SetLanguageTable(nullptr, 0);
}

TEST(LanguagePack, FormatsMustMatchTheBuiltInText) {
    const struct {
        const char* builtIn;
        const char* text;
        bool same;
    } rows[] = {
        {"File= %s (%I64u bytes)", "파일 = %s (%I64u 바이트)", true},
        {"%ld/%ld 100%%", "%ld / %ld", true},
        {"%.1f(%s)", "%.1f (%s)", true},
        {"%s[%ld]", "%ld[%s]", false},
        {"%s", "%s %s", false},
        {"%d", "%ld", false},
        {"no format", "%s", false},
        {"100%", "100%", true},
        // Texts filled by number: any order, but every number once.
        {"Disk [%1% Free]", "디스크 [%1% 여유]", true},
        {"Recv %1[%2] KB/s", "받기 %2[%1] KB/s", true},
        {"%1 KB", "%1킬로바이트", true},
        {"%1 KB", "%2 KB", false},
        {"T[%1/%2]", "T[%1]", false},
        {"%5ld ms", "%5ld 밀리초", true},
        {"%5ld ms", "%1 ms", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(SameConversions(row.builtIn, row.text), row.same);
    }
}

TEST(LanguagePack, KoreanPackMatchesKoreanUsersOnlyAndKeepsEveryText) {
    TempDir dir;
    std::filesystem::copy_file(KOREAN_PACK_PATH, dir.file("GLOSSKIT_KOR.so"));
    EXPECT_EQ(LoadLanguagePack(dir.path(), kLangEnglishUS, nullptr).handle, nullptr);
    EXPECT_EQ(res::LoadString(61321), "CDUP command successfully-[GroupMode].");
    EXPECT_EQ(AboutNotice(), kBuiltInNotice);

    CLanguagePackResult pack = LoadLanguagePack(dir.path(), kLangKorean, nullptr);
    ASSERT_NE(pack.handle, nullptr);
    EXPECT_EQ(pack.name, "Korean (한국어)");
    EXPECT_EQ(res::LoadString(61321), "CDUP 명령 성공 [GroupMode] 입니다.");
    // Every text of the pack whose id the program has passes the format check
    // (a formatted text without a built-in one to compare with is not used).
    auto* count = static_cast<const std::uint32_t*>(::dlsym(pack.handle, "GlosskitStringCount"));
    auto* strings = static_cast<const res::StringEntry*>(::dlsym(pack.handle, "GlosskitStrings"));
    ASSERT_TRUE(count && strings);
    EXPECT_EQ(*count, 133u);
    for (std::uint32_t i = 0; i < *count; ++i) {
        SCOPED_TRACE(strings[i].id);
        if (!res::BuiltInString(strings[i].id).empty()) {
            EXPECT_EQ(res::LoadString(strings[i].id), strings[i].text);
        }
    }
    // An id the pack keeps as built in.
    EXPECT_EQ(res::LoadString(61357), res::BuiltInString(61357));
    // The pack's own resources are installed with its texts: the about box's
    // notice is the pack's; a dialog text it lacks stays the program's.
    EXPECT_EQ(AboutNotice(), "Copyright (C) Norvask. 한국어판 - 모든 권리 보유.");
    EXPECT_TRUE(res::ResourceModule::DialogText(100, 1).isEmpty());
    res::SetLanguageTable(nullptr, 0);
    res::ResourceModule::InstallLanguageResources(nullptr);
    EXPECT_EQ(AboutNotice(), kBuiltInNotice);
}

TEST(LanguagePack, MismatchedFormatFallsBackPerText) {
    TempDir dir;
    std::filesystem::copy_file(BAD_FORMAT_PACK_PATH, dir.file("GLOSSKIT_BAD.so"));
    ASSERT_NE(LoadLanguagePack(dir.path(), kLangKorean, nullptr).handle, nullptr);
    // 61231 swaps its conversions and is not used; 61230 is.
    EXPECT_EQ(res::LoadString(61231), res::BuiltInString(61231));
    EXPECT_EQ(res::LoadString(61230), "포트=[%d]");
    res::SetLanguageTable(nullptr, 0);
}
