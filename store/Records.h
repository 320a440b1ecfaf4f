#pragma once
// The small records shared by the server settings, the groups and the accounts:
// address rules, folder rules, log options and mail-report options.
#include <string>
#include <vector>

#include "store/Archive.h"

namespace bv {

// CIPItem::State bits.
inline constexpr DWORD IP_ALLOW = 0x1;
inline constexpr DWORD IP_DISABLED = 0x4;

class CIPItem {
public:
    std::string Address;
    DWORD State = 0; // deny, switched on

    int IsAllow() const { return (State & IP_ALLOW) ? 1 : 0; }
    int IsDisabled() const { return (State & IP_DISABLED) ? 1 : 0; }
    void SetAllow(int flag) { SetStateBit(flag, IP_ALLOW); }
    void SetDisabled(int flag) { SetStateBit(flag, IP_DISABLED); }

    bool operator==(const CIPItem&) const = default;

private:
    void SetStateBit(int flag, DWORD bit) { State = flag ? (State | bit) : (State & ~bit); }
};

// Folder rights (CDirItem::State).
inline constexpr DWORD DIR_READ = 0x1;
inline constexpr DWORD DIR_WRITE = 0x2;
inline constexpr DWORD DIR_APPEND = 0x4;
inline constexpr DWORD DIR_DELETE = 0x8;
inline constexpr DWORD DIR_EXEC = 0x10;
inline constexpr DWORD DIR_LIST = 0x20;
inline constexpr DWORD DIR_MKDIR = 0x40;
inline constexpr DWORD DIR_RMDIR = 0x80;
inline constexpr DWORD DIR_CHDIR = 0x100;
inline constexpr DWORD DIR_INHERIT = 0x200;
inline constexpr DWORD DIR_LINK = 0x400;
inline constexpr DWORD DIR_DISABLED = 0x10000000;
inline constexpr DWORD DIR_CHMOD = 0x20000000;
// The members' rights of an account's rule stand this far left of its own.
inline constexpr int DIR_GROUP_SHIFT = 12;

class CDirItem {
public:
    std::string Path;
    DWORD State = 0;
    int Quota = 0; // MB, 0 = no limit

    int IsDisabled() const { return TestBits(DIR_DISABLED) ? 1 : 0; }
    int IsChmodAllowed() const { return TestBits(DIR_CHMOD) ? 1 : 0; }
    void SetDisabled(int flag) { SetBits(flag, DIR_DISABLED); }
    void SetChmodAllowed(int flag) { SetBits(flag, DIR_CHMOD); }
    void SetBits(int flag, DWORD bits) { State = flag ? (State | bits) : (State & ~bits); }
    bool TestBits(DWORD bits) const { return (State & bits) != 0; }

    bool operator==(const CDirItem&) const = default;

protected:
    explicit CDirItem(DWORD state) : State(state) {}

public:
    CDirItem() = default;
};

// A group's folder rule: the members' rights inside the group folder.
class CGroupDirItem : public CDirItem {
public:
    static constexpr DWORD kDefaultState = 0x123; // read, write, list, enter

    CGroupDirItem() : CDirItem(kDefaultState) {}

    void SetRight(int flag, DWORD bits) { SetBits(flag, bits); }
    bool HasRight(DWORD bits) const { return TestBits(bits); }
    std::string GetRightsText() const;
};

// An account's folder rule: its own rights, and the rights of its group's other
// members when they visit this home.
class CUserDirItem : public CDirItem {
public:
    static constexpr DWORD kDefaultState = 0x123123;

    CUserDirItem() : CDirItem(kDefaultState) {}

    void SetRight(int flag, DWORD bits) { SetBits(flag, bits); }
    bool HasRight(DWORD bits) const { return TestBits(bits); }
    void SetGroupRight(int flag, DWORD bits) { SetBits(flag, bits << DIR_GROUP_SHIFT); }
    bool HasGroupRight(DWORD bits) const { return TestBits(bits << DIR_GROUP_SHIFT); }
    std::string GetRightsText() const;
};

// Log option bits (CLogConfig::Flags); the screen set is the file set shifted.
inline constexpr DWORD LOG_TIME = 0x1;
inline constexpr DWORD LOG_IP = 0x2;
inline constexpr DWORD LOG_DOWNLOAD = 0x4;
inline constexpr DWORD LOG_UPLOAD = 0x8;
inline constexpr DWORD LOG_COMMAND = 0x10;
inline constexpr DWORD LOG_REPLY = 0x20;
inline constexpr DWORD LOG_SERVER = 0x40;
inline constexpr DWORD LOG_CATEGORIES =
    LOG_DOWNLOAD | LOG_UPLOAD | LOG_COMMAND | LOG_REPLY | LOG_SERVER;
inline constexpr int LOG_SCREEN_SHIFT = 12;
inline constexpr DWORD LOG_SINGLE_FILE = 0x01000000;
inline constexpr DWORD LOG_DAILY_FILE = 0x02000000;
inline constexpr DWORD LOG_WEEKLY_FILE = 0x04000000;
inline constexpr DWORD LOG_DELETE_AT_START = 0x10000000;
inline constexpr DWORD LOG_DELETE_AFTER_DAY = 0x20000000;
inline constexpr DWORD LOG_DELETE_AFTER_WEEK = 0x40000000;

class CLogConfig {
public:
    int IsWrite = 0;
    std::string PathName;
    DWORD Flags = 0;

    CLogConfig() { ApplyDefaultFlags(); }

    // What construction does to Flags; the INI readers apply it again when the
    // "Log.Flags" key is missing or empty.
    void ApplyDefaultFlags();

    // Only a flag of exactly 1 sets; any other value clears.
    void SetFileFlag(int flag, DWORD bits) { Set(flag, bits); }
    bool IsFileFlag(DWORD bits) const { return (Flags & bits) != 0; }
    void SetFileMode(int flag, DWORD bits) { Set(flag, bits); }
    bool IsFileMode(DWORD bits) const { return (Flags & bits) != 0; }
    void SetScreenFlag(int flag, DWORD bits) { Set(flag, bits << LOG_SCREEN_SHIFT); }
    bool IsScreenFlag(DWORD bits) const { return (Flags & (bits << LOG_SCREEN_SHIFT)) != 0; }
    // Whether the log, in its file or in its window, takes a line of
    // `category` (LOG_*): a raw line whatever the categories, and nothing
    // while the log is off.
    bool TakesLine(bool raw, DWORD category) const {
        if (!IsWrite)
            return false;
        return raw || (category & LOG_CATEGORIES & (Flags | Flags >> LOG_SCREEN_SHIFT)) != 0;
    }

    void SetWrite(int flag) { IsWrite = flag == 1 ? 1 : 0; }
    void SetPathName(const std::string& path) { PathName = path; }
    const std::string& GetPathName() const { return PathName; }
    void Copy(const CLogConfig& source) { *this = source; }

    bool operator==(const CLogConfig&) const = default;

private:
    void Set(int flag, DWORD bits) { Flags = flag == 1 ? (Flags | bits) : (Flags & ~bits); }
};

// Subject encodings of the report mail.
inline constexpr int MAIL_SUBJECT_BASE64 = 0;
inline constexpr int MAIL_SUBJECT_QUOTED_PRINTABLE = 1;
inline constexpr int MAIL_SUBJECT_8BIT = 2;

class CMailConfig {
public:
    int IsAuthenticate = 0;
    std::string ID;     // clear in memory, scrambled when stored
    std::string Passwd; // clear in memory, scrambled when stored
    int IsUse = 0;
    std::string Domain;
    int Port = 25;
    int SendTime = 30; // minutes between reports
    int SubEncodeType = MAIL_SUBJECT_BASE64;
    std::string Receiver;
    std::string Sender;
    int IsAttachMode = 0;

    static std::string ScramblePassword(std::string_view clear);
    static std::string UnscramblePassword(std::string_view stored);

    bool operator==(const CMailConfig&) const = default;
};

// The settings files store an address-rule list as a count, then each rule's
// address and state. A failed read ends the list and keeps the rules before it.
void ReadIPItems(CArchiveReader& ar, std::vector<CIPItem>& items);
void WriteIPItems(CArchiveWriter& ar, const std::vector<CIPItem>& items);

// The log options in a settings file: IsWrite, PathName, Flags.
void ReadLogConfig(CArchiveReader& ar, CLogConfig& log);
void WriteLogConfig(CArchiveWriter& ar, const CLogConfig& log);

} // namespace bv
