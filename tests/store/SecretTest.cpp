/*
 * Covers the store's text helpers: hex text to a number, the profile's Base64 coder, and the
 * scrambling of stored passwords, including the inputs each one treats as invalid.
 */
#include <gtest/gtest.h>

#include "store/ConfFile.h"
#include "store/ProfileBase64.h"
#include "store/Records.h"
#include "store/StoredSecret.h"

using namespace bv;

TEST(HexString2DWord, ReadsTheFirstEightCharactersAsTheHighDigits) {
    struct Row {
        const char* text;
        DWORD expected;
    } rows[] = {
        {"100", 0x10000000},
        {"0000000a", 10},
        {"", 0xFFFFFFFF},
        {"123456789A", 0x12345678},
        {"zz", 0},
        {"00000100", 0x100},
        {"FFFFFFFF", 0xFFFFFFFF},
        {"0123abCD", 0x0123ABCD},
        {"1 2", 0x10200000},
    };
    // Up to eight characters are read as the leading hex digits, so "100" becomes 0x10000000 and
    // "123456789A" keeps only 0x12345678. A blank counts as a zero digit, "zz" gives 0, and empty
    // text gives 0xFFFFFFFF.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(HexString2DWord(row.text), row.expected);
    }
    EXPECT_EQ(DWord2HexString(0x01033033), "01033033");
}

TEST(ProfileBase64, StandardVectors) {
    struct Row {
        const char* clear;
        const char* encoded;
    } rows[] = {
        {"", ""}, {"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {"hello!?", "aGVsbG8hPw=="}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.clear);
        CProfileBase64 coder;
        std::string clear = row.clear;
        EXPECT_EQ(coder.Encode(reinterpret_cast<const unsigned char*>(clear.data()), clear.size()),
                  row.encoded);
        // DecodeData returns the byte count and GetData returns the bytes. A blank or a line break
        // anywhere in the input makes the count 0.
        std::size_t n = coder.DecodeData(row.encoded);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(coder.GetData()), n), clear);
    }
    CProfileBase64 coder;
    EXPECT_EQ(coder.DecodeData("TW Fu"), 0u);
    EXPECT_EQ(coder.DecodeData("TWFu\n"), 0u);
}

TEST(StoredSecret, ScrambleRoundTripAndInvalidStoredText) {
    for (const char* clear : {"secret", "p\xC3\xA4sswort", "a", "with space"}) {
        SCOPED_TRACE(clear);
        std::string stored = CMailConfig::ScramblePassword(clear);
        EXPECT_NE(stored, clear);
        // The stored form holds only the Base64 alphabet and '=' padding.
        EXPECT_EQ(stored.find_first_not_of(g_strBase64Alphabet + std::string("=")),
                  std::string::npos);
        EXPECT_EQ(CMailConfig::UnscramblePassword(stored), clear);
    }
    EXPECT_EQ(CMailConfig::ScramblePassword(""), "");
    EXPECT_EQ(CMailConfig::UnscramblePassword(""), "");
    // A blank or a line break is outside the alphabet: the text reads back as empty.
    EXPECT_EQ(CMailConfig::UnscramblePassword("ab cd"), "");
    EXPECT_EQ(CMailConfig::UnscramblePassword("abcd\r\n"), "");
    // Empty text counts as valid and reads back as empty.
    EXPECT_FALSE(IsValidScrambledText("ab cd"));
    EXPECT_TRUE(IsValidScrambledText(""));
}
