// The one case-blind compare of command words, user and session names and
// URL schemes, for the server and the updater alike.
#include <gtest/gtest.h>

#include <string_view>

#include "platform/TextCompare.h"

using namespace bv;

namespace {

struct SCase {
    std::string_view a;
    std::string_view b;
    bool equal;
};

TEST(TextCompare, LettersMatchInEitherCaseAndNothingElseIsFolded) {
    const SCase cases[] = {
        {"", "", true},
        {"RETR", "retr", true},
        {"HTTP://", "http://", true},
        {"Session_01", "sESSION_01", true},
        {"user", "users", false},
        {"user", "", false},
        {"retr", "rest", false},
        // Characters 0x20 from each other that are not a letter and its capital.
        {"@[\\]^", "`{|}~", false},
        // Bytes above ASCII are compared as they are.
        {"\xC4", "\xE4", false},
        {"\xC3\xA4", "\xC3\xA4", true},
        // A NUL is a byte like the others, not the end of the text.
        {std::string_view("a\0b", 3), std::string_view("A\0B", 3), true},
        {std::string_view("a\0b", 3), std::string_view("a\0c", 3), false},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal) << "\"" << c.a << "\" and \"" << c.b << "\"";
        EXPECT_EQ(EqualsNoCase(c.b, c.a), c.equal) << "\"" << c.b << "\" and \"" << c.a << "\"";
    }
}

} // namespace
