#pragma once
// Builds expected settings-file bytes by hand, independently of the archive
// writer, so fixtures show the layout field by field.
#include <cstdint>
#include <initializer_list>
#include <string>

struct ConfBytes {
    std::string s;

    ConfBytes& raw(std::initializer_list<int> values) {
        for (int v : values)
            s += static_cast<char>(v);
        return *this;
    }
    ConfBytes& num(std::uint32_t v) {
        return raw({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)});
    }
    // Texts shorter than 255 bytes: a one-byte length, then the bytes.
    ConfBytes& text(const std::string& t) {
        s += static_cast<char>(t.size());
        s += t;
        return *this;
    }
    ConfBytes& bytes(const std::string& b) {
        s += b;
        return *this;
    }
};

// The common 19-byte header of the settings files.
inline std::string ConfHeaderBytes() {
    return std::string("Brevaned\0\r\n\xFF\x01\x00\x03\x83\x08\x00\x00", 19);
}
