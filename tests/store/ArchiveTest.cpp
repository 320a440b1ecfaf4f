/*
 * Checks the byte format of CArchiveWriter and CArchiveReader. A string's length grows from one
 * byte to an escaped word to an escaped dword, and numbers are four bytes little-endian. A marker
 * switches to UTF-16 text, which reads back as UTF-8. Corrupt input sets a lasting failure rather
 * than reading past the end, and counts larger than the data are checked through ReadIPItems and
 * ItemsThatFit.
 */
#include <gtest/gtest.h>

#include "store/Archive.h"
#include "store/Records.h"

using namespace bv;

namespace {

// Each value is cut to one char, so 0xFF gives the byte FF.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

} // namespace

// FF escapes to a word and a word of FFFF escapes to a dword, so a word holds at most 0xFFFD.
// 0xFFFE is left to the UTF-16 marker FF FE FF, and 255 is written FF FF 00.
TEST(Archive, LengthPrefixBoundariesBothWays) {
    struct Row {
        const char* name;
        std::size_t length;
        std::string prefix;
    } rows[] = {
        {"empty", 0, Bytes({0x00})},
        {"one_byte_max", 254, Bytes({0xFE})},
        {"word_min", 255, Bytes({0xFF, 0xFF, 0x00})},
        {"word_max", 0xFFFD, Bytes({0xFF, 0xFD, 0xFF})},
        {"dword_min", 0xFFFE, Bytes({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00})},
        {"dword_large", 0x10000, Bytes({0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text(row.length, 'x');
        CArchiveWriter writer;
        writer.WriteString(text);
        ASSERT_EQ(writer.Bytes().size(), row.prefix.size() + row.length);
        EXPECT_EQ(writer.Bytes().substr(0, row.prefix.size()), row.prefix);

        CArchiveReader reader(writer.Bytes());
        EXPECT_EQ(reader.ReadString(), text);
        EXPECT_FALSE(reader.Failed());
        EXPECT_EQ(reader.Remaining(), 0u);
    }
}

TEST(Archive, NumbersAreLittleEndianTwosComplement) {
    CArchiveWriter writer;
    writer.WriteInt(-1);
    writer.WriteDWord(0x883);
    EXPECT_EQ(writer.Bytes(), Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x83, 0x08, 0x00, 0x00}));
    CArchiveReader reader(writer.Bytes());
    EXPECT_EQ(reader.ReadInt(), -1);
    EXPECT_EQ(reader.ReadDWord(), 0x883u);
}

TEST(Archive, ReadsTextStoredAsUtf16) {
    // Marker FF FE FF, then 3 characters: 'A', U+D55C (Hangul), U+1F600 as a pair.
    std::string bytes =
        Bytes({0xFF, 0xFE, 0xFF, 0x04, 'A', 0x00, 0x5C, 0xD5, 0x3D, 0xD8, 0x00, 0xDE});
    // The length byte is 4, not 3, because it counts UTF-16 units and U+1F600 takes two of them.
    CArchiveReader reader(bytes);
    EXPECT_EQ(reader.ReadString(), "A\xED\x95\x9C\xF0\x9F\x98\x80");
    EXPECT_FALSE(reader.Failed());

    // A lone surrogate becomes U+FFFD rather than invalid UTF-8.
    std::string loneBytes = Bytes({0xFF, 0xFE, 0xFF, 0x01, 0x00, 0xD8});
    CArchiveReader lone(loneBytes);
    EXPECT_EQ(lone.ReadString(), "\xEF\xBF\xBD");
}

TEST(Archive, CorruptInputFailsWithoutReadingPastTheEnd) {
    struct Row {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"prefix_longer_than_data", Bytes({0x05, 'a', 'b'})},
        {"word_prefix_cut", Bytes({0xFF, 0x10})},
        {"dword_length_huge", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"utf16_length_past_end", Bytes({0xFF, 0xFE, 0xFF, 0x10, 'a', 0x00})},
        {"utf16_marker_twice", Bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF})},
        {"empty", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CArchiveReader reader(row.bytes);
        // Each row ends or contradicts itself before the string is whole: a length past the data,
        // a cut word, a length of 0x7FFFFFFF, a second marker, or no byte at all.
        EXPECT_EQ(reader.ReadString(), "");
        EXPECT_TRUE(reader.Failed());
        EXPECT_FALSE(reader.ErrorText().empty());
        // Once failed, every later read fails too and yields nothing.
        EXPECT_EQ(reader.ReadInt(), 0);
    }
}

TEST(Archive, CountLargerThanTheDataKeepsTheItemsThatAreThere) {
    CArchiveWriter writer;
    writer.WriteDWord(1000000);
    writer.WriteString("10.*.*.*");
    writer.WriteDWord(IP_ALLOW);
    writer.WriteString("192.168.*.*");
    writer.WriteDWord(0);
    CArchiveReader reader(writer.Bytes());
    std::vector<CIPItem> items;
    // The count promises a million items. The two that are there are kept, and the read of a third
    // sets the failure.
    ReadIPItems(reader, items);
    EXPECT_TRUE(reader.Failed());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].Address, "192.168.*.*");

    // What a reader may reserve is bounded by the data, not by the count.
    CArchiveWriter huge;
    huge.WriteDWord(0xFFFFFFFF);
    huge.WriteString("abcd");
    CArchiveReader bounded(huge.Bytes());
    DWORD count = bounded.ReadCount();
    EXPECT_EQ(count, 0xFFFFFFFFu);
    // Five bytes remain, one length byte plus abcd, so at five bytes an item only one fits,
    // whatever the count says.
    EXPECT_EQ(bounded.ItemsThatFit(count, 5), 1u);
    EXPECT_EQ(bounded.ItemsThatFit(0, 5), 0u);
    EXPECT_FALSE(bounded.Failed());
}
