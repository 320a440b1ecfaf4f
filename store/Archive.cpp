/*
 * Decodes and encodes the settings files' little-endian numbers and length-prefixed texts. Take is
 * the gate for every read: on a shortfall it records the first error and moves to the end, so
 * every later read fails without touching memory. ReadString reads a length prefix; when that
 * prefix is the 16-bit-text mark, a second prefix gives the count of UTF-16LE units, which are
 * turned into UTF-8. The Read overloads assign their field only while the archive has not failed,
 * and WriteString emits the narrow form of the same prefix.
 */
#include "store/Archive.h"

#include <algorithm>
#include <cstring>

namespace bv {
namespace {

constexpr unsigned char kLongPrefix = 0xFF;
constexpr std::uint64_t kWordEscape = 0xFFFF;
constexpr std::uint64_t kUnicodeMark = 0xFFFE;

// Encodes one code point as 1 to 4 UTF-8 bytes by range; e.g. U+00E9 is below 0x800, giving 0xC3
// 0xA9.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Texts stored as 16-bit characters become UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16LeToUtf8(const unsigned char* data, std::size_t units) {
    std::string out;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t unit = data[2 * i] | (data[2 * i + 1] << 8);
        // A high surrogate pairs only when another unit follows and that unit is a low surrogate;
        // e.g. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            std::uint32_t low = data[2 * i + 2] | (data[2 * i + 3] << 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // Any surrogate that reaches this line is unpaired.
        AppendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
    }
    return out;
}

} // namespace

void CArchiveReader::Fail(const char* why) {
    // Only the first message is kept, since later failures follow from it.
    if (m_error.empty())
        m_error = why;
}

bool CArchiveReader::Take(std::size_t count, const unsigned char*& out) {
    if (Failed())
        return false;
    if (count > Remaining()) {
        Fail("An unexpected end of file was encountered.");
        // After a failure, Remaining() reports zero, so ItemsThatFit allows no reservation.
        m_pos = m_bytes.size();
        return false;
    }
    out = reinterpret_cast<const unsigned char*>(m_bytes.data()) + m_pos;
    m_pos += count;
    return true;
}

bool CArchiveReader::ReadBytes(void* out, std::size_t count) {
    const unsigned char* data = nullptr;
    if (!Take(count, data))
        return false;
    std::memcpy(out, data, count);
    return true;
}

DWORD CArchiveReader::ReadDWord() {
    const unsigned char* b = nullptr;
    if (!Take(4, b))
        return 0;
    return static_cast<DWORD>(b[0]) | (static_cast<DWORD>(b[1]) << 8) |
           (static_cast<DWORD>(b[2]) << 16) | (static_cast<DWORD>(b[3]) << 24);
}

int CArchiveReader::ReadInt() {
    return static_cast<int>(ReadDWord());
}

DWORD CArchiveReader::ReadCount() {
    return ReadDWord();
}

std::size_t CArchiveReader::ItemsThatFit(DWORD count, std::size_t minItemSize) const {
    // A zero item size would divide by zero, so plain bytes are counted instead. E.g. 10 bytes
    // left, size 4, count 1000 gives 2.
    std::size_t room = minItemSize > 0 ? Remaining() / minItemSize : Remaining();
    return std::min<std::size_t>(count, room);
}

// One byte below 0xFF is the length; 0xFF is followed by a 16-bit length, whose
// value 0xFFFF is followed by a 32-bit one. The 16-bit value 0xFFFE is returned
// as the mark of a text of 16-bit characters.
std::uint64_t CArchiveReader::ReadLengthPrefix(bool& unicodeMark) {
    unicodeMark = false;
    const unsigned char* b = nullptr;
    if (!Take(1, b))
        return 0;
    if (b[0] != kLongPrefix)
        return b[0];
    if (!Take(2, b))
        return 0;
    std::uint64_t word = b[0] | (b[1] << 8);
    if (word == kUnicodeMark) {
        unicodeMark = true;
        return 0;
    }
    // E.g. bytes FF 2C 01 give 300; FF FF FF is followed by a 32-bit length.
    if (word != kWordEscape)
        return word;
    return ReadDWord();
}

std::string CArchiveReader::ReadString() {
    bool wide = false;
    std::uint64_t length = ReadLengthPrefix(wide);
    // A second mark in the count prefix would be ambiguous, so it is refused.
    if (!Failed() && wide) {
        bool markAgain = false;
        length = ReadLengthPrefix(markAgain);
        if (markAgain)
            Fail("A text was stored with a malformed length.");
    }
    if (Failed())
        return {};
    // Compared in 64 bits before any cast to size_t, so a huge stored length fails here instead of
    // wrapping.
    std::uint64_t bytes = wide ? length * 2 : length;
    if (bytes > Remaining()) {
        Fail("An unexpected end of file was encountered.");
        return {};
    }
    const unsigned char* data = nullptr;
    // This Take cannot fail, because the size was checked against Remaining() just above.
    Take(static_cast<std::size_t>(bytes), data);
    if (wide)
        return Utf16LeToUtf8(data, static_cast<std::size_t>(length));
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(bytes));
}

void CArchiveWriter::WriteDWord(DWORD value) {
    unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                          static_cast<unsigned char>(value >> 16),
                          static_cast<unsigned char>(value >> 24)};
    WriteBytes(b, 4);
}

void CArchiveWriter::WriteBytes(const void* data, std::size_t count) {
    m_bytes.append(static_cast<const char*>(data), count);
}

void CArchiveWriter::WriteString(std::string_view text) {
    std::uint64_t n = text.size();
    // Below 255 the length is one byte; below 0xFFFE it is FF plus 16 bits, e.g. 300 gives FF 2C
    // 01. The value 0xFFFE itself takes the 32-bit form, so the reader never mistakes it for the
    // 16-bit-text mark.
    if (n < kLongPrefix) {
        m_bytes += static_cast<char>(n);
    } else if (n < kUnicodeMark) {
        m_bytes += static_cast<char>(kLongPrefix);
        m_bytes += static_cast<char>(n & 0xFF);
        m_bytes += static_cast<char>((n >> 8) & 0xFF);
    } else {
        m_bytes += static_cast<char>(kLongPrefix);
        m_bytes += static_cast<char>(0xFF);
        m_bytes += static_cast<char>(0xFF);
        WriteDWord(static_cast<DWORD>(n));
    }
    m_bytes.append(text);
}

} // namespace bv

namespace bv {

bool CArchiveReader::Read(int& field) {
    // Read into a local first, so that a failed read leaves the caller's field unchanged.
    int value = ReadInt();
    if (!Failed())
        field = value;
    return !Failed();
}

bool CArchiveReader::Read(DWORD& field) {
    DWORD value = ReadDWord();
    if (!Failed())
        field = value;
    return !Failed();
}

bool CArchiveReader::Read(std::string& field) {
    std::string value = ReadString();
    if (!Failed())
        field = std::move(value);
    return !Failed();
}

} // namespace bv
