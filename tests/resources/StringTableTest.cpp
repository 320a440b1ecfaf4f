#include <gtest/gtest.h>

#include <map>
#include <string>

#include "resources/StringIds.h"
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

namespace {

// The built-in texts as the table is built from them.
constexpr StringEntry kAllBuiltin[] = {
#include "resources/strings/board.inc"
#include "resources/strings/commands.inc"
#include "resources/strings/dialogs.inc"
#include "resources/strings/editors.inc"
#include "resources/strings/engine.inc"
#include "resources/strings/events.inc"
#include "resources/strings/logwriter.inc"
#include "resources/strings/mail.inc"
#include "resources/strings/shell.inc"
#include "resources/strings/stats.inc"
#include "resources/strings/store.inc"
#include "resources/strings/toolkit.inc"
#include "resources/strings/windows.inc"
};

} // namespace

// An id may appear in more than one area's file only with the same text:
// otherwise one of the two texts would silently never be shown.
TEST(StringTable, AnIdNamesOneText) {
    std::map<unsigned, std::string> seen;
    for (const StringEntry& entry : kAllBuiltin) {
        auto [it, added] = seen.emplace(entry.id, entry.text);
        EXPECT_TRUE(added || it->second == entry.text) << "id " << entry.id;
        EXPECT_EQ(BuiltInString(entry.id), it->second) << "id " << entry.id;
    }
    // The dialogs' and controls' own texts, each reachable by its id.
    for (unsigned id : {40000u, 40054u, 40238u, 40257u, 40800u})
        EXPECT_TRUE(HasString(id)) << id;
}

// Every name the build made from the table's files reaches a text of the
// built-in table, and no two names share an id.
TEST(StringTable, EveryNamedIdHasItsText) {
    struct NamedId {
        const char* name;
        unsigned id;
    };
    static constexpr NamedId kNamed[] = {
#include "resources/StringIdNames.inc"
    };
    std::map<unsigned, std::string> names;
    for (const NamedId& named : kNamed) {
        EXPECT_FALSE(BuiltInString(named.id).empty()) << named.name << " = " << named.id;
        auto [it, added] = names.emplace(named.id, named.name);
        EXPECT_TRUE(added) << named.name << " and " << it->second << " name " << named.id;
    }
    ASSERT_FALSE(names.empty());
    // A name is the id the code used to spell as a number.
    EXPECT_EQ(bv::ids::kMaxConnections, 40018u);
    EXPECT_EQ(LoadString(bv::ids::kMaxConnections), "최대 접속 수");
    EXPECT_EQ(LoadString(bv::ids::kListenSelfCheck), "Oops! Selfchecking......");
}
