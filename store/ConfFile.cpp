#include "store/ConfFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "platform/FileIO.h"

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

std::string MultiLineToProfile(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The window's text boxes hand over bare LFs; a value must stay on
        // one line whichever break it holds.
        if (text[i] == '\r' || text[i] == '\n') {
            out += '\t';
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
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

namespace {

std::mutex g_guardLock;
// Settings files that failed to load and could not be copied aside: a save
// over them would destroy what may still be recovered.
std::set<std::string> g_guardedFiles;

} // namespace

// The stored failure texts stay the program's own; the system's reason goes to
// the diagnostics of whoever runs the server. A file that is not there yet is
// the first start, not a fault worth a line.
std::string OpenFalseText(const std::string& path, int error) {
    std::string text = "'" + path + "', Open false";
    if (error != ENOENT)
        std::fprintf(stderr, "Brevaned: %s: %s\n", text.c_str(), std::strerror(error));
    return text;
}

std::string CreateFalseText(const std::string& path, const Error& error) {
    std::string text = "'" + path + "', Create false";
    std::fprintf(stderr, "Brevaned: %s: %s\n", text.c_str(), error.Describe().c_str());
    return text;
}

std::string KeepDamagedFile(const std::string& path, const std::string& reason) {
    auto kept = KeepDamagedCopy(path);
    if (kept) {
        UnguardFile(path);
        return "'" + path + "' could not be read (" + reason + "); it is kept as '" + path +
               ".damaged'";
    }
    // A file that is gone holds nothing a save could destroy.
    if (kept.error().code != ENOENT)
        GuardFile(path);
    return "'" + path + "' could not be read (" + reason + "); no copy could be kept (" +
           kept.error().Describe() + "), so it is not saved over";
}

void GuardFile(const std::string& path) {
    std::lock_guard lock(g_guardLock);
    g_guardedFiles.insert(path);
}

void UnguardFile(const std::string& path) {
    std::lock_guard lock(g_guardLock);
    g_guardedFiles.erase(path);
}

bool IsFileGuarded(const std::string& path) {
    std::lock_guard lock(g_guardLock);
    return g_guardedFiles.count(path) != 0;
}

std::string GuardedFileText(const std::string& path) {
    return "'" + path + "' failed to load and has no copy; it is not saved over";
}

bool LoadConfFile(std::string_view folder, std::string_view name, ConfHeader& header,
                  std::string& lastError, const std::function<bool(CArchiveReader&)>& readBody) {
    if (folder.empty())
        return false;
    std::string path = JoinPath(folder, name);
    auto bytes = ReadWholeFile(path);
    if (!bytes) {
        lastError = OpenFalseText(path, bytes.error().code);
        // A file that exists but cannot be read must not be replaced unseen.
        if (bytes.error().code == ENOENT)
            UnguardFile(path);
        else
            GuardFile(path);
        return false;
    }
    UnguardFile(path);
    CArchiveReader reader(bytes.value());
    header.fill(0);
    bool headerRead = reader.ReadBytes(header.data(), kConfHeaderSize);
    if (!headerRead ||
        std::memcmp(header.data(), g_ConfFileHeader.data(), kConfIdentitySize) != 0) {
        lastError = KeepDamagedFile(path, "not a settings file of this program");
        return false;
    }
    // What the body's reader sets is its reason; an earlier text is not.
    std::string previous = std::exchange(lastError, std::string());
    bool result = readBody(reader);
    if (result && !reader.Failed()) {
        lastError = std::move(previous);
        return true;
    }
    std::string reason = reader.Failed() ? reader.ErrorText() : lastError;
    if (reason.empty())
        reason = "a record was refused";
    lastError = KeepDamagedFile(path, reason);
    return false;
}

bool SaveConfFile(std::string_view folder, std::string_view name, std::string& lastError,
                  const std::function<bool(CArchiveWriter&)>& writeBody) {
    if (folder.empty())
        return false;
    std::string path = JoinPath(folder, name);
    if (IsFileGuarded(path)) {
        lastError = GuardedFileText(path);
        return false;
    }
    CArchiveWriter writer;
    writer.WriteBytes(g_ConfFileHeader.data(), kConfHeaderSize);
    if (!writeBody(writer))
        return false;
    auto made = MakeFolders(std::string(folder));
    if (!made) {
        lastError = CreateFalseText(path, made.error());
        return false;
    }
    auto written = WriteFileAtomically(path, writer.Bytes());
    if (!written) {
        lastError = CreateFalseText(path, written.error());
        return false;
    }
    return true;
}

} // namespace bv
