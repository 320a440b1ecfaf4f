#include "ConfFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "FileIO.h"

namespace bv {

const ConfHeader g_ConfFileHeader = {'B',  'r',  'e',  'v',  'a',  'n',  'e',  'd',  0x00, 0x0D,
                                     0x0A, 0xFF, 0x01, 0x00, 0x03, 0x83, 0x08, 0x00, 0x00};

DWORD HexString2DWord(std::string_view text) {
    if (text.empty())
        return 0xFFFFFFFF;
    DWORD value = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        char c = i < text.size() ? text[i] : ' ';
        DWORD digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<DWORD>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<DWORD>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<DWORD>(c - 'a' + 10);
        value |= digit;
        if (i < 7)
            value <<= 4;
    }
    return value;
}

std::string DWord2HexString(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

std::string TrimText(std::string_view text) {
    const char* blanks = " \t\r\n\v\f";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    std::size_t last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

std::string MultiLineToProfile(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += '\t';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string ProfileToMultiLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\t')
            out += "\r\n";
        else
            out += c;
    }
    return out;
}

bool LoadConfFile(std::string_view folder, std::string_view name, ConfHeader& header,
                  std::string& lastError, const std::function<bool(CArchiveReader&)>& readBody) {
    if (folder.empty())
        return false;
    std::string path = JoinPath(folder, name);
    auto bytes = ReadWholeFile(path);
    if (!bytes) {
        lastError = "'" + path + "', Open false";
        return false;
    }
    CArchiveReader reader(bytes.value());
    header.fill(0);
    bool headerRead = reader.ReadBytes(header.data(), kConfHeaderSize);
    if (!headerRead ||
        std::memcmp(header.data(), g_ConfFileHeader.data(), kConfIdentitySize) != 0) {
        (void)KeepDamagedCopy(path);
        return false;
    }
    bool result = readBody(reader);
    if (reader.Failed()) {
        lastError = reader.ErrorText();
        result = false;
    }
    if (!result)
        (void)KeepDamagedCopy(path);
    return result;
}

bool SaveConfFile(std::string_view folder, std::string_view name, std::string& lastError,
                  const std::function<bool(CArchiveWriter&)>& writeBody) {
    if (folder.empty())
        return false;
    std::string path = JoinPath(folder, name);
    CArchiveWriter writer;
    writer.WriteBytes(g_ConfFileHeader.data(), kConfHeaderSize);
    if (!writeBody(writer))
        return false;
    if (!MakeFolders(std::string(folder)) || !WriteFileAtomically(path, writer.Bytes())) {
        lastError = "'" + path + "', Create false";
        return false;
    }
    return true;
}

} // namespace bv
