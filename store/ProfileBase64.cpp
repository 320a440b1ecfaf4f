/*
 * Converts between bytes and Base64 text over the 64-character alphabet, with '=' padding. Both
 * directions stream through a bit accumulator: Encode takes in 8 bits per byte and gives out 6 at
 * a time, and Decode takes in 6 bits per character, looked up in a table built at compile time,
 * and gives out 8 at a time. DecodeData sizes the coder's own buffer as Decode requires, so
 * GetData reads its result.
 */
#include "store/ProfileBase64.h"

#include <array>
#include <cstring>

namespace bv {

const char g_strBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace {

constexpr unsigned char kInvalid = 0xFF;
constexpr unsigned char kPadding = 0xFE;

// Each byte outside the alphabet maps to kInvalid and '=' to kPadding, so one lookup tells the
// three cases apart.
constexpr std::array<unsigned char, 256> MakeDecodeTable() {
    std::array<unsigned char, 256> table{};
    for (auto& entry : table)
        entry = kInvalid;
    for (unsigned i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(g_strBase64Alphabet[i])] = static_cast<unsigned char>(i);
    table['='] = kPadding;
    return table;
}

constexpr auto kDecodeTable = MakeDecodeTable();

} // namespace

std::string CProfileBase64::Encode(const unsigned char* data, std::size_t length) {
    std::string text;
    if (!data || length == 0)
        return text;
    unsigned bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < length; ++i) {
        bits = (bits << 8) | data[i];
        count += 8;
        while (count >= 6) {
            count -= 6;
            text += g_strBase64Alphabet[(bits >> count) & 0x3F];
        }
    }
    // A trailing partial group is padded with zero bits. For the one byte 0x4D, the loop emits
    // index 19 ('T') and keeps 2 bits, then this emits (0x4D << 4) & 0x3F = 16 ('Q'), padded to
    // "TQ==".
    if (count > 0)
        text += g_strBase64Alphabet[(bits << (6 - count)) & 0x3F];
    while (text.size() % 4 != 0)
        text += '=';
    return text;
}

std::size_t CProfileBase64::Decode(std::string_view text, unsigned char* buffer) {
    if (!buffer || text.empty())
        return 0;
    // The extra byte leaves a zero after the decoded bytes, which number at most three for every
    // four characters.
    std::memset(buffer, 0, text.size() + 1);
    unsigned bits = 0;
    int count = 0;
    std::size_t written = 0;
    for (char c : text) {
        unsigned char value = kDecodeTable[static_cast<unsigned char>(c) & 0x7F];
        if (value == kInvalid)
            return 0;
        // '=' adds no bits wherever it stands; leftover bits that never make a full byte are
        // dropped.
        if (value == kPadding)
            continue;
        bits = ((bits << 6) | value) & 0xFFFFFF;
        count += 6;
        if (count >= 8) {
            count -= 8;
            buffer[written++] = static_cast<unsigned char>(bits >> count);
        }
    }
    return written;
}

std::size_t CProfileBase64::DecodeData(std::string_view text) {
    // Decode needs text.size() + 1 bytes, so each call replaces the previous output.
    m_output.assign(text.size() + 1, 0);
    return Decode(text, m_output.data());
}

} // namespace bv
