// Splitting a command's argument into its pieces: what counts as a piece.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Text.h"

using namespace bv;

namespace {

TEST(TextSplit, BlanksBetweenSeparatorsAreAPieceNothingIsNone) {
    struct Row {
        const char* text;
        std::vector<std::string> pieces;
        std::vector<std::string> trimmed; // without the empty pieces
    };
    const Row rows[] = {
        {"127, ,0,0,1,9,234",
         {"127", "", "0", "0", "1", "9", "234"},
         {"127", "0", "0", "1", "9", "234"}},
        {"127,,0", {"127", "0"}, {"127", "0"}},
        {",a,", {"a"}, {"a"}},
        {" , a ,\t", {"", "a", ""}, {"a"}},
        {"", {}, {}},
        {",,,", {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(SplitPieces(row.text, ","), row.pieces);
        EXPECT_EQ(SplitTrimmed(row.text, ","), row.trimmed);
    }
}

} // namespace
