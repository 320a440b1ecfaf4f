/*
 * Tests for CProfile, an INI store kept in memory and written to its path by Flush. Sections and
 * keys are looked up without regard to letter case, and missing keys give the caller's default.
 * Writing an existing key replaces it where it stands. Names and values that would break the line
 * format are refused. Long values are cut on a character boundary, and multi-line texts are stored
 * on one line with TAB for each break.
 */
#include <gtest/gtest.h>

#include "FileBytes.h"
#include "TempDir.h"
#include "store/ConfFile.h"
#include "store/Profile.h"

using namespace bv;

TEST(Profile, RoundTripWithCaseInsensitiveNamesAndDefaults) {
    TempDir dir;
    std::string path = dir.file("brevaned.ini");
    {
        CProfile profile(path);
        EXPECT_TRUE(profile.WriteString("Server.conf", "Log.PathName", "/var/log/bv"));
        EXPECT_TRUE(profile.WriteInt("Server.conf", "Port", -21));
        EXPECT_TRUE(profile.WriteString("Server.conf", "Empty", ""));
        EXPECT_TRUE(profile.WriteString("Users.conf", "User.Count", "0"));
        EXPECT_TRUE(profile.Flush());
    }
    CProfile profile(path);
    EXPECT_EQ(profile.GetString("SERVER.CONF", "log.pathname", "x"), "/var/log/bv");
    EXPECT_EQ(profile.GetInt("server.conf", "PORT", 0), -21);
    EXPECT_EQ(profile.GetString("Server.conf", "Empty", "default"), "");
    EXPECT_EQ(profile.GetString("Server.conf", "Missing", "default"), "default");
    EXPECT_EQ(profile.GetInt("Server.conf", "Missing", 7400), 7400);
    // The key exists with an empty value, so GetInt gives 0 rather than the default of 5.
    EXPECT_EQ(profile.GetInt("Server.conf", "Empty", 5), 0);

    // Writing one key replaces it in place and keeps the rest of the file.
    EXPECT_TRUE(profile.WriteInt("server.conf", "port", 2121));
    EXPECT_TRUE(profile.Flush());
    // Sections and keys keep the order they were first written in. The rewritten key stays in its
    // old place but takes the spelling of the latest write, "port".
    std::string text = ReadBytes(path);
    EXPECT_EQ(text, "[Server.conf]\nLog.PathName=/var/log/bv\nport=2121\nEmpty=\n"
                    "[Users.conf]\nUser.Count=0\n");
}

TEST(Profile, ReadsHandWrittenFiles) {
    TempDir dir;
    std::string path = dir.file("hand.ini");
    // A hand-written file may have a comment line, CR LF line ends and blanks around keys and
    // values. A value is split only at the first '=', so "key=v=w" reads as "v=w".
    WriteBytes(path, "; comment\r\n[Groups.conf]\r\n  Group.Count = 2 \r\nGroup.index_0=GROUP_a\r\n"
                     "[Other]\r\nkey=v=w\r\n");
    CProfile profile(path);
    EXPECT_EQ(profile.GetInt("Groups.conf", "Group.Count", 0), 2);
    EXPECT_EQ(profile.GetString("groups.conf", "group.INDEX_0", ""), "GROUP_a");
    EXPECT_EQ(profile.GetString("Other", "key", ""), "v=w");
    // The key is present, but "GROUP_a" is not a number, so it reads as 0, not as the default 9.
    EXPECT_EQ(profile.GetInt("Groups.conf", "Group.index_0", 9), 0);
}

TEST(Profile, RefusesValuesThatWouldInjectKeys) {
    TempDir dir;
    CProfile profile(dir.file("a.ini"));
    EXPECT_FALSE(profile.WriteString("S", "Note", "line\r\nInjected=1"));
    EXPECT_FALSE(profile.WriteString("S", "Note", "line\nx"));
    EXPECT_FALSE(profile.WriteString("S]", "Note", "v"));
    EXPECT_FALSE(profile.WriteString("S", "a=b", "v"));
    // A refused write leaves nothing behind: neither the key nor anything from inside the value
    // reaches the section.
    EXPECT_FALSE(profile.HasKey("S", "Note"));
    EXPECT_FALSE(profile.HasKey("S", "Injected"));
}

TEST(Profile, LongValuesAreCut) {
    TempDir dir;
    CProfile profile(dir.file("a.ini"));
    ASSERT_TRUE(profile.WriteString("S", "K", std::string(5000, 'v')));
    // Any long value is cut to kMaxValueLength bytes. With one-byte 'v' characters, that is
    // exactly the limit.
    EXPECT_EQ(profile.GetString("S", "K", "").size(), CProfile::kMaxValueLength);
}

// A long text is cut before the character that would pass the limit, never
// inside it: the cut text reaches clients and is written back at the next save.
TEST(Profile, LongValuesAreCutOnACharacterBoundary) {
    auto repeated = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    const std::string syllable = "\xEA\xB0\x80";  // U+AC00, three bytes
    const std::string emoji = "\xF0\x9F\x98\x80"; // U+1F600, four bytes
    struct Row {
        const char* name;
        std::string stored;
        std::string expected;
    };
    // The rows imply a limit of 4095 bytes. For example, "abc" plus 1364 three-byte syllables is 3
    // + 4092 = 4095, which ends exactly at the limit. "a" plus 1365 syllables would take 4096, so
    // the cut keeps 1364. Four-byte characters stop at 1023 (4092 bytes). A run of continuation
    // bytes backs up three from the limit and then stops.
    const Row rows[] = {
        {"one letter, then syllables", "a" + repeated(syllable, 2000),
         "a" + repeated(syllable, 1364)},
        {"two letters, then syllables", "ab" + repeated(syllable, 2000),
         "ab" + repeated(syllable, 1364)},
        {"a syllable ends at the limit", "abc" + repeated(syllable, 2000),
         "abc" + repeated(syllable, 1364)},
        {"four-byte characters", repeated(emoji, 2000), repeated(emoji, 1023)},
        {"bytes that are not UTF-8 lose at most three more", std::string(5000, '\x80'),
         std::string(4092, '\x80')},
    };
    TempDir dir;
    CProfile profile(dir.file("a.ini"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(profile.WriteString("S", "LoginMsgText", row.stored));
        EXPECT_EQ(profile.GetString("S", "LoginMsgText", ""), row.expected);
    }
}

TEST(Profile, MultiLineTextsUseTab) {
    struct Row {
        const char* name;
        const char* text;
        const char* stored;
    } rows[] = {
        {"cr_lf", "first\r\nsecond", "first\tsecond"},
        {"lone_lf", "first\nsecond", "first\tsecond"},
        {"lone_cr", "first\rsecond", "first\tsecond"},
        {"empty_line", "a\n\nb", "a\t\tb"},
        {"lf_cr", "a\n\rb", "a\t\tb"},
        {"typed_tab", "a\tb", "a\tb"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MultiLineToProfile(row.text), row.stored);
    }
    // Every TAB, typed or stored for a break, comes back as CR LF.
    EXPECT_EQ(ProfileToMultiLine("first\t\tsecond"), "first\r\n\r\nsecond");
}

TEST(Profile, FlushThatCannotWriteFails) {
    TempDir dir;
    // The parent path is made an ordinary file, so no INI file can be created beneath it.
    // WriteString still succeeds because it changes only the copy in memory.
    CProfile profile(dir.file("missing-folder-is-a-file/a.ini"));
    WriteBytes(dir.file("missing-folder-is-a-file"), "x");
    ASSERT_TRUE(profile.WriteString("S", "K", "v"));
    EXPECT_FALSE(profile.Flush());
}
