#include <gtest/gtest.h>

#include "resources/StringTable.h"

using namespace bv::res;

TEST(StringTable, BuiltinTextsByIdAndLanguageTableInFront) {
    EXPECT_EQ(LoadString(1302), "환경 설정 저장 실패");
    EXPECT_EQ(LoadString(999999), "");
    EXPECT_FALSE(HasString(999999));

    static const StringEntry pack[] = {{1302, "Settings could not be saved"}};
    SetLanguageTable(pack, 1);
    EXPECT_EQ(LoadString(1302), "Settings could not be saved");
    // A text the pack lacks still comes from the built-in table.
    EXPECT_EQ(LoadString(1300), "환경 설정 읽기 실패 - 기본 설정으로 시작 합니다.");
    SetLanguageTable(nullptr, 0);
    EXPECT_EQ(LoadString(1302), "환경 설정 저장 실패");
}
