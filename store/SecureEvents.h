#pragma once
// Security events: the ids of the notable situations the server reports, the
// notice one such situation produces, and the configured definitions that say
// how the main window shows each kind (pop-up, sound), with their stored forms
// in "SecureManager.conf" and in four INI sections.
#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "store/Archive.h"
#include "store/ConfFile.h"

namespace bv {

class CProfile;
class ProfileWriter;

using WORD = std::uint16_t;

// Event ids: the high byte is the category, the low byte the kind.
// The server and connections.
inline constexpr WORD SEID_SERVER_BLACKLIST = 0x101;
inline constexpr WORD SEID_SERVER_NO_ACCOUNT = 0x102;
inline constexpr WORD SEID_SERVER_UNKNOWN_COMMAND = 0x103;
inline constexpr WORD SEID_SERVER_BAD_PASSWORD = 0x104;
inline constexpr WORD SEID_SERVER_CONNECT_LIMIT = 0x105;
inline constexpr WORD SEID_SERVER_FXP = 0x106;
inline constexpr WORD SEID_SERVER_PASSIVE = 0x107;
inline constexpr WORD SEID_SERVER_SYSTEM_ERROR = 0x108;
inline constexpr WORD SEID_SERVER_IP_DENIED = 0x109;
// The group folder.
inline constexpr WORD SEID_GROUP_LOGIN = 0x201;
inline constexpr WORD SEID_GROUP_LOGOUT = 0x202;
inline constexpr WORD SEID_GROUP_UPLOAD = 0x203;
inline constexpr WORD SEID_GROUP_DOWNLOAD = 0x204;
inline constexpr WORD SEID_GROUP_APPEND = 0x205;
inline constexpr WORD SEID_GROUP_DELETE = 0x206;
inline constexpr WORD SEID_GROUP_CONNECT_LIMIT = 0x207;
inline constexpr WORD SEID_GROUP_FOLDER_QUOTA = 0x208;
inline constexpr WORD SEID_GROUP_FOLDER_RIGHTS = 0x209;
inline constexpr WORD SEID_GROUP_FILE_RIGHTS = 0x20A;
inline constexpr WORD SEID_GROUP_IP_DENIED = 0x20B;
// The session's own account, in normal mode and in virtual folders.
inline constexpr WORD SEID_USER_LOGIN = 0x301;
inline constexpr WORD SEID_USER_LOGOUT = 0x302;
inline constexpr WORD SEID_USER_UPLOAD = 0x303;
inline constexpr WORD SEID_USER_DOWNLOAD = 0x304;
inline constexpr WORD SEID_USER_APPEND = 0x305;
inline constexpr WORD SEID_USER_DELETE = 0x306;
inline constexpr WORD SEID_USER_CONNECT_LIMIT = 0x307;
inline constexpr WORD SEID_USER_FOLDER_QUOTA = 0x308;
inline constexpr WORD SEID_USER_FOLDER_RIGHTS = 0x309;
inline constexpr WORD SEID_USER_FILE_RIGHTS = 0x30A;
inline constexpr WORD SEID_USER_IP_DENIED = 0x30B;
inline constexpr WORD SEID_USER_IP_CONNECT_LIMIT = 0x30C;
inline constexpr WORD SEID_USER_ACCOUNT_QUOTA = 0x30D;
// Another member's home.
inline constexpr WORD SEID_OTHER_LOGIN = 0x401;
inline constexpr WORD SEID_OTHER_LOGOUT = 0x402;
inline constexpr WORD SEID_OTHER_UPLOAD = 0x403;
inline constexpr WORD SEID_OTHER_DOWNLOAD = 0x404;
inline constexpr WORD SEID_OTHER_APPEND = 0x405;
inline constexpr WORD SEID_OTHER_DELETE = 0x406;
inline constexpr WORD SEID_OTHER_CONNECT_LIMIT = 0x407; // configurable, raised by nothing
inline constexpr WORD SEID_OTHER_FOLDER_QUOTA = 0x408;
inline constexpr WORD SEID_OTHER_FOLDER_RIGHTS = 0x409;
inline constexpr WORD SEID_OTHER_FILE_RIGHTS = 0x40A;
inline constexpr WORD SEID_OTHER_IP_DENIED = 0x40B;
inline constexpr WORD SEID_OTHER_ACCOUNT_QUOTA = 0x40C;

// CSecureEvent::nFlags bits. The category bits are carried, stored and copied
// but tested by nothing.
inline constexpr DWORD SEF_SERVER = 0x1;
inline constexpr DWORD SEF_GROUP = 0x2;
inline constexpr DWORD SEF_USER = 0x4;
inline constexpr DWORD SEF_OTHER = 0x8;
inline constexpr DWORD SEF_SOUND = 0x10;
inline constexpr DWORD SEF_POPUP = 0x20;
inline constexpr DWORD SEF_DEF_SOUND = 0x40; // the built-in sound SndDefValue, not SndFileName

// CSecureManager::SelCustomEvent bits: the two global switches.
inline constexpr DWORD SCE_SOUND = 0x1;
inline constexpr DWORD SCE_POPUP = 0x2;

// One event that happened. Made on the heap by the poster; whoever holds it
// last deletes it.
class CSecureEventNotify {
public:
    WORD SecureEventID = 0;
    DWORD SessionID = 0; // 0 for events of the server itself
    std::string UserID;  // for SEID_SERVER_SYSTEM_ERROR: the error text
    std::string GroupName;
    std::string MemberID; // the member whose home the session is in
    std::string IPAddress;
    std::string HostName;
    std::time_t Time = std::time(nullptr);
    // How many events of this kind of this session it stands for: more than
    // 1 when they came faster than the window took them.
    std::uint32_t Repeats = 1;

    // TRUE for the ids of the four categories' tables only.
    bool IsValidID() const;
};

// The configured definition of one event kind.
class CSecureEvent {
public:
    static constexpr int kDefaultSndDefValue = 158;
    static constexpr DWORD kDefaultTextColor = 0;
    static constexpr DWORD kDefaultBGColor = 0xFFFFFF;
    static constexpr int kDefaultFontSize = 10;
    static constexpr int kDefaultDelayTime = 2; // units of 500 ms

    DWORD nFlags = 0;
    WORD SecureEventID = 0;
    std::string EventName;
    std::string SndFileName;               // a wave file to play
    int SndDefValue = kDefaultSndDefValue; // id of a built-in sound: 158, 159 or 160
    DWORD TextColor = kDefaultTextColor;   // 0x00BBGGRR
    DWORD BGColor = kDefaultBGColor;       // 0x00BBGGRR
    int FontSize = kDefaultFontSize;
    int DelayTime = kDefaultDelayTime;
    std::string FontName = "Arial";
    std::string EventText; // may hold CR LF

    bool IsFlag(DWORD bits) const { return (nFlags & bits) != 0; }
    void SetFlag(int set, DWORD bits) { nFlags = set == 1 ? (nFlags | bits) : (nFlags & ~bits); }
    void Reset() { *this = CSecureEvent(); }
    void Copy(const CSecureEvent& other) { *this = other; }

    // One record of the binary file. FALSE on an archive error.
    bool Load2Archive(CArchiveReader& ar);
    bool Save2Archive(CArchiveWriter& ar) const;
    // Record `index` of an INI section. The load fails when the record has no id
    // or no name; the keys read stay in the definition.
    bool Load2Registry(const CProfile& profile, const std::string& section, int index);
    void Save2Registry(ProfileWriter& writer, int index) const;

    bool operator==(const CSecureEvent&) const = default;
};

// The INI form of an event text: CR removed and LF written as TAB; reading
// turns every TAB back into CR LF.
std::string EventTextToProfile(const std::string& text);

// The definition store.
class CSecureManager {
public:
    static constexpr const char* kFileName = "SecureManager.conf";
    static constexpr DWORD kDefaultSelCustomEvent = SCE_SOUND | SCE_POPUP;

    enum Category { kServer, kGroup, kUser, kOther, kCategoryCount };
    using EventList = std::vector<std::unique_ptr<CSecureEvent>>;

    ConfHeader Header{}; // header of the file last read
    std::string LastError;
    DWORD SelCustomEvent = kDefaultSelCustomEvent;
    EventList ServerEvents;
    EventList GroupEvents;
    EventList UserEvents;
    EventList OtherEvents;

    CSecureManager() = default;
    CSecureManager(const CSecureManager&) = delete;
    CSecureManager& operator=(const CSecureManager&) = delete;

    bool IsSelCustomEvent(DWORD bits) const { return (SelCustomEvent & bits) != 0; }
    void SetSelCustomEvent(int set, DWORD bits) {
        SelCustomEvent = set == 1 ? (SelCustomEvent | bits) : (SelCustomEvent & ~bits);
    }

    // The definition of that id, found in the list its high byte names; nullptr
    // when there is none.
    CSecureEvent* FindEvent(WORD id) const;

    // Replaces SelCustomEvent and all four lists by deep copies of the other's.
    void Copy(const CSecureManager& other);

    // Every failure but an empty folder leaves a usable set: what could not be
    // read is replaced by the built-in definitions, and the result is FALSE.
    bool Load2File(const std::string& folder);
    bool Save2File(const std::string& folder);
    bool Load2Registry();
    bool Save2Registry();

    // The four categories' own members: the built-in set, the file records
    // (a record that fails ends the category, which then holds its built-in
    // definitions, and gives FALSE), the INI records (a record that cannot be
    // read is rebuilt from its slot) and emptying the list.
    void SetDefaultServerEvents() { SetDefaultEvents(kServer); }
    void SetDefaultGroupEvents() { SetDefaultEvents(kGroup); }
    void SetDefaultUserEvents() { SetDefaultEvents(kUser); }
    void SetDefaultOtherEvents() { SetDefaultEvents(kOther); }
    void DeleteServerEvents() { ServerEvents.clear(); }
    void DeleteGroupEvents() { GroupEvents.clear(); }
    void DeleteUserEvents() { UserEvents.clear(); }
    void DeleteOtherEvents() { OtherEvents.clear(); }
    void DeleteAllEvents();
    bool LoadServerEvents(CArchiveReader& ar) { return LoadEvents(kServer, ar); }
    bool LoadGroupEvents(CArchiveReader& ar) { return LoadEvents(kGroup, ar); }
    bool LoadUserEvents(CArchiveReader& ar) { return LoadEvents(kUser, ar); }
    bool LoadOtherEvents(CArchiveReader& ar) { return LoadEvents(kOther, ar); }
    void SaveServerEvents(CArchiveWriter& ar) const { SaveEvents(kServer, ar); }
    void SaveGroupEvents(CArchiveWriter& ar) const { SaveEvents(kGroup, ar); }
    void SaveUserEvents(CArchiveWriter& ar) const { SaveEvents(kUser, ar); }
    void SaveOtherEvents(CArchiveWriter& ar) const { SaveEvents(kOther, ar); }
    void LoadServerEvents2Registry(const CProfile& p) { LoadEvents2Registry(kServer, p); }
    void LoadGroupEvents2Registry(const CProfile& p) { LoadEvents2Registry(kGroup, p); }
    void LoadUserEvents2Registry(const CProfile& p) { LoadEvents2Registry(kUser, p); }
    void LoadOtherEvents2Registry(const CProfile& p) { LoadEvents2Registry(kOther, p); }
    // FALSE (with LastError) when the section could not be written.
    bool SaveServerEvents2Registry(CProfile& p) { return SaveEvents2Registry(kServer, p); }
    bool SaveGroupEvents2Registry(CProfile& p) { return SaveEvents2Registry(kGroup, p); }
    bool SaveUserEvents2Registry(CProfile& p) { return SaveEvents2Registry(kUser, p); }
    bool SaveOtherEvents2Registry(CProfile& p) { return SaveEvents2Registry(kOther, p); }

    EventList& List(Category category);
    const EventList& List(Category category) const;

    // Equal SelCustomEvent and equal definitions in every list.
    bool StoredFieldsEqual(const CSecureManager& other) const;

    // The category's INI section, record count and built-in table.
    static const char* SectionName(Category category);
    static int RecordCount(Category category);
    // The built-in definition of slot `index` of the category.
    static CSecureEvent BuiltinEvent(Category category, int index);

private:
    void SetDefaultEvents(Category category);
    void ReplaceAllByBuiltins();
    bool LoadEvents(Category category, CArchiveReader& ar);
    // The category's slots in list order; a missing one as its built-in.
    void SaveEvents(Category category, CArchiveWriter& ar) const;
    void LoadEvents2Registry(Category category, const CProfile& profile);
    bool SaveEvents2Registry(Category category, CProfile& profile);
};

extern CSecureManager g_SecureManager;

} // namespace bv
