#pragma once
// The statistics record that the server hands to the statistics library, one
// per finished transfer, login span, folder stay or service run. Both sides
// use this exact 1072-byte layout: little-endian integers, 32-bit calendar
// times, 64-bit counts as their lower half followed by their upper half, and
// 260-byte texts that always end in a 0 byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/Utf8Cut.h"

namespace bv {

inline constexpr std::int32_t DBI_DBINFORMATION = 1;
inline constexpr std::int32_t DBI_FTPSERVICE = 2;
inline constexpr std::int32_t DBI_FILEUPLOAD_ACCOUNT = 3;
inline constexpr std::int32_t DBI_FILEDOWNLOAD_ACCOUNT = 4;
inline constexpr std::int32_t DBI_FILEUPLOAD_GROUP = 5;
inline constexpr std::int32_t DBI_FILEDOWNLOAD_GROUP = 6;
inline constexpr std::int32_t DBI_FILEUPLOAD_OTHER = 7;
inline constexpr std::int32_t DBI_FILEDOWNLOAD_OTHER = 8;
inline constexpr std::int32_t DBI_LOGINOUTTIME_ACCOUNT = 9;
inline constexpr std::int32_t DBI_LOGINOUTTIME_GROUP = 10;
inline constexpr std::int32_t DBI_LOGINOUTTIME_OTHER = 11;

inline constexpr std::size_t kDBTextSize = 260;
inline constexpr std::size_t kDBItemSize = 1072;

using DBText = char[kDBTextSize];

// Types 1 and 2: one run of the service (times are 0 in type 1).
struct CDBServiceFields {
    std::uint32_t timeStart;
    std::uint32_t timeEnd;
    std::uint32_t dwConnectionsLo, dwConnectionsHi;
    std::uint32_t dwUploadsLo, dwUploadsHi;
    std::uint32_t dwDownloadsLo, dwDownloadsHi;
};

// Types 3 and 4: a transfer in the account's own space.
struct CDBFileAccountFields {
    DBText szID;
    DBText szFileName;
    DBText szFileExt;
    std::uint32_t timeStart;
    std::uint32_t timeEnd;
    std::uint32_t dwUnused;
    std::uint32_t dwSizeLo, dwSizeHi;
    std::int32_t bSuccess;
};

// Types 5 to 8: a transfer in the group folder (owner = group name) or in
// another member's home (owner = that member's account ID).
struct CDBFileOtherFields {
    DBText szOwner;
    DBText szID;
    DBText szFileName;
    DBText szFileExt;
    std::uint32_t timeStart;
    std::uint32_t timeEnd;
    std::uint32_t dwSizeLo, dwSizeHi;
    std::int32_t bSuccess;
};

// Type 9: a session from login to its end.
struct CDBLoginAccountFields {
    DBText szID;
    std::uint32_t timeLogin;
    std::uint32_t timeLogout;
    std::uint32_t dwSeconds;
};

// Types 10 and 11: a stay in the group folder or in another member's home.
struct CDBLoginOtherFields {
    DBText szOwner;
    DBText szID;
    std::uint32_t timeIn;
    std::uint32_t timeOut;
    std::uint32_t dwSeconds;
};

class CDBItem {
public:
    CDBItem() { std::memset(u.raw, 0, sizeof(u.raw)); }

    std::int32_t nType = 0;
    std::uint32_t dwNotUsed = 0;
    union {
        unsigned char raw[kDBItemSize - 8];
        CDBServiceFields service;
        CDBFileAccountFields file;
        CDBFileOtherFields fileOther;
        CDBLoginAccountFields login;
        CDBLoginOtherFields loginOther;
    } u;
};

static_assert(sizeof(CDBItem) == kDBItemSize);
static_assert(offsetof(CDBItem, u) == 8);
static_assert(offsetof(CDBFileAccountFields, timeStart) + 8 == 788);
static_assert(offsetof(CDBFileAccountFields, dwSizeLo) + 8 == 800);
static_assert(offsetof(CDBFileAccountFields, bSuccess) + 8 == 808);
static_assert(offsetof(CDBFileOtherFields, timeStart) + 8 == 1048);
static_assert(offsetof(CDBFileOtherFields, dwSizeLo) + 8 == 1056);
static_assert(offsetof(CDBFileOtherFields, bSuccess) + 8 == 1064);
static_assert(offsetof(CDBLoginAccountFields, dwSeconds) + 8 == 276);
static_assert(offsetof(CDBLoginOtherFields, timeIn) + 8 == 528);
static_assert(offsetof(CDBLoginOtherFields, dwSeconds) + 8 == 536);

// Fills a text field: at most 259 bytes, cut on a character boundary, then 0s.
inline void SetDBText(DBText& field, std::string_view text) {
    std::string_view kept = CutUtf8(text, kDBTextSize - 1);
    std::memset(field, 0, kDBTextSize);
    if (!kept.empty())
        std::memcpy(field, kept.data(), kept.size());
}

// Reads a text field; a field without its 0 byte is read to its end.
inline std::string GetDBText(const DBText& field) {
    return std::string(field, ::strnlen(field, kDBTextSize));
}

inline void SetDBCount(std::uint32_t& lo, std::uint32_t& hi, std::uint64_t value) {
    lo = static_cast<std::uint32_t>(value);
    hi = static_cast<std::uint32_t>(value >> 32);
}

inline std::uint64_t GetDBCount(std::uint32_t lo, std::uint32_t hi) {
    return (static_cast<std::uint64_t>(hi) << 32) | lo;
}

// The file name of a transfer's path: the text after its last "/" (a client's
// "\" has already become "/"); empty when the path has no "/".
inline std::string_view DBFileNameOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
}

// The extension of a file name: the text after its last "."; empty when none.
inline std::string_view DBFileExtOf(std::string_view fileName) {
    std::size_t dot = fileName.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : fileName.substr(dot + 1);
}

} // namespace bv
