/*
 * Keeps the security-event definitions in the global manager and moves them between built-in
 * tables, the binary conf file and four INI sections. Four fixed slot tables give each category
 * its built-in ids, resource strings and flags, and a table's size is the record count that the
 * file loader, the file saver and the INI loader all use, since the file holds no counts.
 * Load2File reads the switches and then the four categories in a fixed order, falling back to
 * built-in definitions for whatever fails. The INI path rebuilds any unreadable record from its
 * slot, and FindEvent routes an id to its category list by the id's high byte.
 */
#include "store/SecureEvents.h"

#include <span>

#include "resources/StringTable.h"
#include "store/Profile.h"
#include "store/ProfileRecords.h"
#include "store/StoreGlobals.h"

namespace bv {

// The one manager the program shares.
CSecureManager g_SecureManager;

namespace {

// One slot of a category's built-in set: the id, the string-table entry that
// holds its name and text, and its flag word.
struct BuiltinSlot {
    // The id's high byte must match this table's category, or FindEvent and IsValidID look in
    // another list.
    WORD id;
    // The resource holds the name, a TAB, then the text; BuiltinEvent splits it.
    unsigned stringId;
    // Low nibble is the SEF_ category bit, plus SEF_SOUND, SEF_POPUP or SEF_DEF_SOUND; 0x51, for
    // example, is SEF_SERVER, SEF_SOUND and SEF_DEF_SOUND.
    DWORD flags;
};

// Slot order is the file's record order and the INI index, not id order: 0x109 comes before 0x108
// here.
constexpr BuiltinSlot kServerSlots[] = {
    {SEID_SERVER_BLACKLIST, 33001, 0x51},       {SEID_SERVER_NO_ACCOUNT, 33002, 0x21},
    {SEID_SERVER_UNKNOWN_COMMAND, 33003, 0x01}, {SEID_SERVER_BAD_PASSWORD, 33004, 0x21},
    {SEID_SERVER_CONNECT_LIMIT, 33005, 0x21},   {SEID_SERVER_FXP, 33006, 0x21},
    {SEID_SERVER_PASSIVE, 33007, 0x01},         {SEID_SERVER_IP_DENIED, 33008, 0x21},
    {SEID_SERVER_SYSTEM_ERROR, 33009, 0x01},
};
constexpr BuiltinSlot kGroupSlots[] = {
    {SEID_GROUP_LOGIN, 33010, 0x52},         {SEID_GROUP_LOGOUT, 33011, 0x52},
    {SEID_GROUP_UPLOAD, 33012, 0x02},        {SEID_GROUP_DOWNLOAD, 33013, 0x02},
    {SEID_GROUP_APPEND, 33014, 0x02},        {SEID_GROUP_DELETE, 33015, 0x02},
    {SEID_GROUP_CONNECT_LIMIT, 33016, 0x52}, {SEID_GROUP_FOLDER_QUOTA, 33017, 0x22},
    {SEID_GROUP_FOLDER_RIGHTS, 33018, 0x22}, {SEID_GROUP_FILE_RIGHTS, 33019, 0x22},
    {SEID_GROUP_IP_DENIED, 33020, 0x22},
};
// The last two slots take strings 33043 and 33044, after the other table's range.
constexpr BuiltinSlot kUserSlots[] = {
    {SEID_USER_LOGIN, 33021, 0x54},         {SEID_USER_LOGOUT, 33022, 0x54},
    {SEID_USER_UPLOAD, 33023, 0x04},        {SEID_USER_DOWNLOAD, 33024, 0x04},
    {SEID_USER_APPEND, 33025, 0x04},        {SEID_USER_DELETE, 33026, 0x04},
    {SEID_USER_CONNECT_LIMIT, 33027, 0x54}, {SEID_USER_FOLDER_QUOTA, 33028, 0x24},
    {SEID_USER_FOLDER_RIGHTS, 33029, 0x24}, {SEID_USER_FILE_RIGHTS, 33030, 0x24},
    {SEID_USER_IP_DENIED, 33031, 0x24},     {SEID_USER_IP_CONNECT_LIMIT, 33043, 0x54},
    {SEID_USER_ACCOUNT_QUOTA, 33044, 0x24},
};
// The last slot uses string 33044, as the user account-quota slot does, so both get the same name
// and text.
constexpr BuiltinSlot kOtherSlots[] = {
    {SEID_OTHER_LOGIN, 33032, 0x58},         {SEID_OTHER_LOGOUT, 33033, 0x58},
    {SEID_OTHER_UPLOAD, 33034, 0x08},        {SEID_OTHER_DOWNLOAD, 33035, 0x08},
    {SEID_OTHER_APPEND, 33036, 0x08},        {SEID_OTHER_DELETE, 33037, 0x08},
    {SEID_OTHER_CONNECT_LIMIT, 33038, 0x58}, {SEID_OTHER_FOLDER_QUOTA, 33039, 0x28},
    {SEID_OTHER_FOLDER_RIGHTS, 33040, 0x28}, {SEID_OTHER_FILE_RIGHTS, 33041, 0x28},
    {SEID_OTHER_IP_DENIED, 33042, 0x58},     {SEID_OTHER_ACCOUNT_QUOTA, 33044, 0x28},
};

struct CategoryInfo {
    const char* section;
    std::span<const BuiltinSlot> slots;
};

// Indexed by Category, so the rows must follow kServer, kGroup, kUser, kOther.
const CategoryInfo kCategories[CSecureManager::kCategoryCount] = {
    {"SecureServerEvent", kServerSlots},
    {"SecureGroupEvent", kGroupSlots},
    {"SecureUserEvent", kUserSlots},
    {"SecureOtherEvent", kOtherSlots},
};

// The id's high byte names its category; the low byte runs from 1 to the
// category's count.
int CategoryOf(WORD id) {
    // Example: 0x30B gives high byte 3 and category 2 (kUser); 0x501 or 0x0A gives -1.
    int high = id >> 8;
    return high >= 1 && high <= CSecureManager::kCategoryCount ? high - 1 : -1;
}

std::string Key(const char* name, int index) {
    // Example: Key("FontSize", 3) gives "FontSize[3]", the INI key of record 3.
    return std::string(name) + "[" + std::to_string(index) + "]";
}

} // namespace

bool CSecureEventNotify::IsValidID() const {
    int category = CategoryOf(SecureEventID);
    if (category < 0)
        return false;
    // Only the range is checked; each table holds the ids 1 to its count, so 0x20B passes (11
    // group slots) and 0x20C fails.
    int kind = SecureEventID & 0xFF;
    return kind >= 1 && kind <= CSecureManager::RecordCount(CSecureManager::Category(category));
}

bool CSecureEvent::Load2Archive(CArchiveReader& ar) {
    ar.Read(nFlags);
    // The id is stored as two bytes, low first; on a short read it keeps its previous value.
    unsigned char id[2] = {0, 0};
    if (ar.ReadBytes(id, sizeof id))
        SecureEventID = static_cast<WORD>(id[0] | (id[1] << 8));
    ar.Read(EventName);
    ar.Read(SndFileName);
    ar.Read(SndDefValue);
    ar.Read(TextColor);
    ar.Read(BGColor);
    ar.Read(FontSize);
    ar.Read(DelayTime);
    ar.Read(FontName);
    ar.Read(EventText);
    // Success is judged once, from the archive's failure state after the last field.
    return !ar.Failed();
}

bool CSecureEvent::Save2Archive(CArchiveWriter& ar) const {
    ar.WriteDWord(nFlags);
    // Field order and the two-byte id layout must match Load2Archive exactly.
    const unsigned char id[2] = {static_cast<unsigned char>(SecureEventID & 0xFF),
                                 static_cast<unsigned char>(SecureEventID >> 8)};
    ar.WriteBytes(id, sizeof id);
    ar.WriteString(EventName);
    ar.WriteString(SndFileName);
    ar.WriteInt(SndDefValue);
    ar.WriteDWord(TextColor);
    ar.WriteDWord(BGColor);
    ar.WriteInt(FontSize);
    ar.WriteInt(DelayTime);
    ar.WriteString(FontName);
    ar.WriteString(EventText);
    return true;
}

bool CSecureEvent::Load2Registry(const CProfile& p, const std::string& section, int i) {
    // Stored as hex text; the default "00000050" is SEF_SOUND and SEF_DEF_SOUND with no category
    // bit.
    nFlags = HexString2DWord(p.GetString(section, Key("nFlags", i), "00000050"));
    SndFileName = p.GetString(section, Key("SndFileName", i), "");
    TextColor = static_cast<DWORD>(
        p.GetInt(section, Key("TextColor", i), static_cast<int>(kDefaultTextColor)));
    BGColor =
        static_cast<DWORD>(p.GetInt(section, Key("BGColor", i), static_cast<int>(kDefaultBGColor)));
    FontSize = p.GetInt(section, Key("FontSize", i), kDefaultFontSize);
    DelayTime = p.GetInt(section, Key("DelayTime", i), kDefaultDelayTime);
    FontName = p.GetString(section, Key("FontName", i), "Arial");
    SndDefValue = p.GetInt(section, Key("SndDefValue", i), kDefaultSndDefValue);
    SecureEventID = static_cast<WORD>(p.GetInt(section, Key("SecureEventID", i), 0));
    EventName = p.GetString(section, Key("EventName", i), "");
    EventText = ProfileToMultiLine(p.GetString(section, Key("EventText", i), ""));
    // The keys stay in the definition even on failure; LoadEvents2Registry then resets it and
    // takes the slot's identity.
    return SecureEventID != 0 && !EventName.empty();
}

void CSecureEvent::Save2Registry(ProfileWriter& w, int i) const {
    w.Flags(Key("nFlags", i), nFlags);
    w.Text(Key("SndFileName", i), SndFileName);
    w.Int(Key("TextColor", i), static_cast<int>(TextColor));
    w.Int(Key("BGColor", i), static_cast<int>(BGColor));
    w.Int(Key("FontSize", i), FontSize);
    w.Int(Key("DelayTime", i), DelayTime);
    w.Text(Key("FontName", i), FontName);
    w.Int(Key("SndDefValue", i), SndDefValue);
    w.Int(Key("SecureEventID", i), SecureEventID);
    w.Text(Key("EventName", i), EventName);
    w.Text(Key("EventText", i), EventTextToProfile(EventText));
}

std::string EventTextToProfile(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Example: "a\r\nb" becomes "a\tb"; a lone LF also becomes TAB and a lone CR is dropped.
        if (c == '\r')
            continue;
        out += c == '\n' ? '\t' : c;
    }
    return out;
}

const char* CSecureManager::SectionName(Category category) {
    return kCategories[category].section;
}

int CSecureManager::RecordCount(Category category) {
    return static_cast<int>(kCategories[category].slots.size());
}

CSecureEvent CSecureManager::BuiltinEvent(Category category, int index) {
    CSecureEvent event;
    // An index out of range gives a default event whose id is 0.
    if (index < 0 || index >= RecordCount(category))
        return event;
    const BuiltinSlot& slot = kCategories[category].slots[static_cast<std::size_t>(index)];
    event.SecureEventID = slot.id;
    event.nFlags = slot.flags;
    std::string entry = res::LoadString(slot.stringId);
    std::size_t tab = entry.find('\t');
    // Without a TAB the whole entry is the text and the name stays empty; stored that way in the
    // INI, it fails Load2Registry and is rebuilt from this slot.
    if (tab == std::string::npos) {
        event.EventText = entry;
    } else {
        event.EventName = entry.substr(0, tab);
        event.EventText = entry.substr(tab + 1);
    }
    return event;
}

CSecureManager::EventList& CSecureManager::List(Category category) {
    switch (category) {
    case kServer:
        return ServerEvents;
    case kGroup:
        return GroupEvents;
    case kUser:
        return UserEvents;
    // Any value past kUser, kCategoryCount included, reaches OtherEvents.
    default:
        return OtherEvents;
    }
}

const CSecureManager::EventList& CSecureManager::List(Category category) const {
    // Reuses the non-const switch and hands its list back as const.
    return const_cast<CSecureManager*>(this)->List(category);
}

void CSecureManager::SetDefaultEvents(Category category) {
    EventList& list = List(category);
    // Appends without clearing; ReplaceAllByBuiltins clears first.
    for (int i = 0; i < RecordCount(category); ++i)
        list.push_back(std::make_unique<CSecureEvent>(BuiltinEvent(category, i)));
}

void CSecureManager::DeleteAllEvents() {
    DeleteServerEvents();
    DeleteGroupEvents();
    DeleteUserEvents();
    DeleteOtherEvents();
}

void CSecureManager::ReplaceAllByBuiltins() {
    DeleteAllEvents();
    for (int c = 0; c < kCategoryCount; ++c)
        SetDefaultEvents(Category(c));
}

CSecureEvent* CSecureManager::FindEvent(WORD id) const {
    int category = CategoryOf(id);
    if (category < 0)
        return nullptr;
    // Linear search of one category; null entries are skipped and the first match wins if ids
    // repeat.
    for (const auto& event : List(Category(category)))
        if (event && event->SecureEventID == id)
            return event.get();
    return nullptr;
}

void CSecureManager::Copy(const CSecureManager& other) {
    // Without this, DeleteAllEvents would empty the lists about to be read.
    if (this == &other)
        return;
    DeleteAllEvents();
    SelCustomEvent = other.SelCustomEvent;
    for (int c = 0; c < kCategoryCount; ++c) {
        EventList& mine = List(Category(c));
        for (const auto& event : other.List(Category(c)))
            if (event)
                mine.push_back(std::make_unique<CSecureEvent>(*event));
    }
}

bool CSecureManager::StoredFieldsEqual(const CSecureManager& other) const {
    if (SelCustomEvent != other.SelCustomEvent)
        return false;
    for (int c = 0; c < kCategoryCount; ++c) {
        const EventList& a = List(Category(c));
        const EventList& b = other.List(Category(c));
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            // Both null counts as equal, one null as different, otherwise the fields are compared.
            if (!a[i] || !b[i] ? a[i] != b[i] : !(*a[i] == *b[i]))
                return false;
        }
    }
    return true;
}

bool CSecureManager::LoadEvents(Category category, CArchiveReader& ar) {
    EventList& list = List(category);
    // Exactly RecordCount records are read per category, since the file stores no counts.
    for (int i = 0; i < RecordCount(category); ++i) {
        auto event = std::make_unique<CSecureEvent>();
        if (!event->Load2Archive(ar)) {
            // The whole list goes, including entries there before this load, and is refilled from
            // the built-ins.
            list.clear();
            SetDefaultEvents(category);
            return false;
        }
        list.push_back(std::move(event));
    }
    return true;
}

bool CSecureManager::Load2File(const std::string& folder) {
    if (folder.empty())
        return false;
    bool bodyReached = false;
    bool result = LoadConfFile(folder, kFileName, Header, LastError, [&](CArchiveReader& ar) {
        // Reached only once LoadConfFile has got as far as the body; this tells a body failure
        // from a file that never opened or was rejected.
        bodyReached = true;
        // A file that ends before the switches holds no usable definition either:
        // the built-in set keeps every event showing as it should.
        if (!ar.Read(SelCustomEvent)) {
            ReplaceAllByBuiltins();
            return false;
        }
        // Each category goes on from wherever the one before stopped.
        bool ok = LoadServerEvents(ar);
        // &= rather than && lets every later category still run after a failure, so each one falls
        // back to its built-ins instead of being skipped.
        ok &= LoadGroupEvents(ar);
        ok &= LoadUserEvents(ar);
        ok &= LoadOtherEvents(ar);
        return ok;
    });
    // A missing, unreadable or foreign file.
    if (!bodyReached)
        ReplaceAllByBuiltins();
    return result;
}

bool CSecureManager::Save2File(const std::string& folder) {
    return SaveConfFile(folder, kFileName, LastError, [this](CArchiveWriter& ar) {
        // This order must match the Load2File lambda: switches, then server, group, user, other.
        ar.WriteDWord(SelCustomEvent);
        SaveServerEvents(ar);
        SaveGroupEvents(ar);
        SaveUserEvents(ar);
        SaveOtherEvents(ar);
        return true;
    });
}

void CSecureManager::SaveEvents(Category category, CArchiveWriter& ar) const {
    // The file holds a fixed number of records per category and no counts:
    // a slot this manager lacks is written as its built-in definition, so the
    // file always reads back.
    const EventList& list = List(category);
    for (int i = 0; i < RecordCount(category); ++i) {
        // Example: a user list of 10 entries writes them, then built-in slots 10 to 12 to reach
        // the 13 records.
        if (i < static_cast<int>(list.size()) && list[i])
            list[i]->Save2Archive(ar);
        else
            BuiltinEvent(category, i).Save2Archive(ar);
    }
}

void CSecureManager::LoadEvents2Registry(Category category, const CProfile& profile) {
    EventList& list = List(category);
    for (int i = 0; i < RecordCount(category); ++i) {
        auto event = std::make_unique<CSecureEvent>();
        // The INI index is the slot index, so record i is rebuilt from slot i.
        if (!event->Load2Registry(profile, SectionName(category), i)) {
            // Only the identity comes back; the flags stay 0 until the user sets them.
            CSecureEvent builtin = BuiltinEvent(category, i);
            // Reset drops whatever keys the failed read left behind.
            event->Reset();
            event->SecureEventID = builtin.SecureEventID;
            event->EventName = builtin.EventName;
            event->EventText = builtin.EventText;
        }
        list.push_back(std::move(event));
    }
}

bool CSecureManager::Load2Registry() {
    CProfile* profile = AppProfile();
    if (!profile) {
        LastError = "Read fault - pApp == NULL";
        return false;
    }
    SelCustomEvent =
        HexString2DWord(profile->GetString(SectionName(kServer), "SelCustomEvent", "00000003"));
    LoadServerEvents2Registry(*profile);
    LoadGroupEvents2Registry(*profile);
    LoadUserEvents2Registry(*profile);
    LoadOtherEvents2Registry(*profile);
    return true;
}

bool CSecureManager::Save2Registry() {
    CProfile* profile = AppProfile();
    if (!profile) {
        LastError = "App's NULL";
        return false;
    }
    // Every section is written; a failed one only marks the result.
    bool ok = SaveServerEvents2Registry(*profile);
    ok &= SaveGroupEvents2Registry(*profile);
    ok &= SaveUserEvents2Registry(*profile);
    ok &= SaveOtherEvents2Registry(*profile);
    return ok;
}

bool CSecureManager::SaveEvents2Registry(Category category, CProfile& profile) {
    ProfileWriter w(profile, SectionName(category));
    // Only the server section carries the switches, where Load2Registry looks for them.
    if (category == kServer)
        w.Flags("SelCustomEvent", SelCustomEvent);
    const EventList& list = List(category);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i])
            list[i]->Save2Registry(w, static_cast<int>(i));
    // Finish decides the result and fills LastError when the section was not written.
    return w.Finish(LastError);
}

} // namespace bv
