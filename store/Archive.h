#pragma once
// The binary encodings of the settings files: 4-byte little-endian numbers and
// length-prefixed texts. Readers never throw and never read past the data: the
// first malformed or missing byte makes the archive fail, and every later read
// then fails too, so a record reader only checks once at its end.
#include <cstdint>
#include <string>
#include <string_view>

namespace bv {

using DWORD = std::uint32_t;

class CArchiveReader {
public:
    explicit CArchiveReader(std::string_view bytes) : m_bytes(bytes) {}

    int ReadInt();
    DWORD ReadDWord();
    std::string ReadString();
    // Reads a list count as stored. Readers take the items one by one and stop
    // at the first failed read, so a count larger than what the data holds
    // keeps the items that are there; no count is trusted for memory.
    DWORD ReadCount();
    // What a reader may reserve for `count` items of at least `minItemSize`
    // bytes: no more than the rest of the data can hold.
    std::size_t ItemsThatFit(DWORD count, std::size_t minItemSize) const;
    bool ReadBytes(void* out, std::size_t count);

    // Read into a field, which keeps its value when the read fails: a file that
    // ends early leaves the fields after the break at what they were.
    bool Read(int& field);
    bool Read(DWORD& field);
    bool Read(std::string& field);

    bool Failed() const { return !m_error.empty(); }
    // The archive error's message text, empty while nothing failed.
    const std::string& ErrorText() const { return m_error; }
    std::size_t Remaining() const { return m_bytes.size() - m_pos; }

private:
    bool Take(std::size_t count, const unsigned char*& out);
    std::uint64_t ReadLengthPrefix(bool& unicodeMark);
    void Fail(const char* why);

    std::string_view m_bytes;
    std::size_t m_pos = 0;
    std::string m_error;
};

class CArchiveWriter {
public:
    void WriteInt(int value) { WriteDWord(static_cast<DWORD>(value)); }
    void WriteDWord(DWORD value);
    void WriteString(std::string_view text);
    void WriteBytes(const void* data, std::size_t count);

    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

inline constexpr std::size_t kArchiveNumberSize = 4;
inline constexpr std::size_t kArchiveMinTextSize = 1;

} // namespace bv
