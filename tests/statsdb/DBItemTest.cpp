/*
 * Tests the fixed-layout statistics record CDBItem and its helpers. A record starts zeroed, text
 * is cut on UTF-8 character boundaries, paths are split into a file name and an extension, and
 * 64-bit counts are held as two 32-bit halves. It also tests the ODBC layer's UTF-8/UTF-16
 * conversion and character-counted cutting.
 */
#include <gtest/gtest.h>

#include <string>

#include "statsdb/DBItem.h"
#include "statsdb/Odbc.h"

TEST(DBItem, StartsAsTypeZeroFilledWithZeros) {
    bv::CDBItem item;
    EXPECT_EQ(item.nType, 0);
    for (unsigned char byte : item.u.raw)
        ASSERT_EQ(byte, 0);
}

TEST(DBItem, TextFieldsAreCutOnCharacterBoundaries) {
    struct Row {
        const char* name;
        std::string input;
        std::string expected;
    };
    // 100 characters of three bytes each make 300 bytes.
    const std::string hangul300 = [] {
        std::string text;
        for (int i = 0; i < 100; ++i)
            text += "가"; // three bytes each
        return text;
    }();
    // At most 259 bytes are kept, and the field's last byte stays zero in every row.
    const Row rows[] = {
        {"short", "it's.txt", "it's.txt"},
        {"ascii_300_bytes", std::string(300, 'a'), std::string(259, 'a')},
        {"exactly_259", std::string(259, 'b'), std::string(259, 'b')},
        // 259 bytes would end inside the 87th character: it goes whole.
        {"hangul_300_bytes", hangul300, hangul300.substr(0, 258)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bv::CDBItem item;
        bv::SetDBText(item.u.file.szFileName, row.input);
        EXPECT_EQ(bv::GetDBText(item.u.file.szFileName), row.expected);
        EXPECT_EQ(item.u.file.szFileName[bv::kDBTextSize - 1], '\0');
    }
}

// DBFileNameOf takes the text after the last '/', and gives empty text when there is no slash. The
// extension comes from the file name alone, after its last dot: "report.tar.gz" gives "gz", and
// the dot in "/a.b/file" is not looked at.
TEST(DBItem, FileNameAndExtensionOfAPath) {
    struct Row {
        const char* name;
        const char* path;
        const char* fileName;
        const char* ext;
    };
    const Row rows[] = {
        {"plain", "/home/kim/report.tar.gz", "report.tar.gz", "gz"},
        {"no_extension", "/home/kim/README", "README", ""},
        {"no_folder", "README.txt", "", ""},
        {"dotted_folder", "/a.b/file", "file", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string_view name = bv::DBFileNameOf(row.path);
        EXPECT_EQ(name, row.fileName);
        EXPECT_EQ(bv::DBFileExtOf(name), row.ext);
    }
}

TEST(DBItem, CountsSplitIntoLowerAndUpperHalves) {
    std::uint32_t lo = 0, hi = 0;
    // 0x1'8000'0002 splits into a lower half of 0x8000'0002 and an upper half of 1, and GetDBCount
    // joins them back.
    bv::SetDBCount(lo, hi, 0x1'8000'0002ull);
    EXPECT_EQ(lo, 0x8000'0002u);
    EXPECT_EQ(hi, 1u);
    EXPECT_EQ(bv::GetDBCount(lo, hi), 0x1'8000'0002ull);
}

TEST(OdbcText, Utf16RoundTripAndCharacterCut) {
    const std::string text = "it's 파일 😀.txt";
    EXPECT_EQ(bv::odbc::Utf16ToUtf8(bv::odbc::Utf8ToUtf16(text)), text);
    // The invalid byte 0xFF becomes U+FFFD, and conversion carries on with "a".
    EXPECT_EQ(bv::odbc::Utf8ToUtf16("\xff"
                                    "a"),
              u"\uFFFD"
              u"a");
    // The limit counts characters, not bytes: two Hangul characters are six bytes. A limit past
    // the end returns the whole text.
    EXPECT_EQ(bv::odbc::CutToCharacters("파일이름", 2), "파일");
    EXPECT_EQ(bv::odbc::CutToCharacters("ab", 5), "ab");
}
