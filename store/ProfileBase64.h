#pragma once
// The Base64 coder of the stored passwords.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

extern const char g_strBase64Alphabet[];

class CProfileBase64 {
public:
    virtual ~CProfileBase64() = default;

    // Decodes `text` into `buffer`, which must hold text.size() + 1 bytes; it is
    // zero-filled first. Returns the number of bytes written, 0 for invalid text.
    virtual std::size_t Decode(std::string_view text, unsigned char* buffer);
    virtual std::string Encode(const unsigned char* data, std::size_t length);

    // Decodes into the coder's own buffer, read through GetData until the next call.
    std::size_t DecodeData(std::string_view text);
    const unsigned char* GetData() const { return m_output.data(); }

private:
    std::vector<unsigned char> m_output;
};

} // namespace bv
