#include "Users.h"

#include <algorithm>
#include <map>

#include "FileIO.h"
#include "PasswordHash.h"
#include "ProfileRecords.h"
#include "StoreGlobals.h"
#include "StoreName.h"
#include "StoredSecret.h"

namespace bv {
namespace {

constexpr std::size_t kMinIPItemSize = kArchiveMinTextSize + kArchiveNumberSize;
constexpr std::size_t kMinUserDirItemSize = kArchiveMinTextSize + kArchiveNumberSize;
// Ten texts and thirteen numbers: the least an account record can take.
constexpr std::size_t kMinUserRecordSize = 10 * kArchiveMinTextSize + 13 * kArchiveNumberSize;
// Record index and rule count.
constexpr std::size_t kMinQuotaEntrySize = 2 * kArchiveNumberSize;

std::string FormatRecordFileName(const std::string& pattern, const std::string& name) {
    std::string fileName = pattern;
    std::size_t at = fileName.find("%s");
    if (at != std::string::npos)
        fileName.replace(at, 2, name);
    return fileName;
}

std::string RecordFilePath(const std::string& folder, const std::string& fileName) {
    return folder.empty() ? fileName : JoinPath(folder, fileName);
}

char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return FoldCase(x) == FoldCase(y);
           });
}

} // namespace

// ---- passwords ---------------------------------------------------------------

std::string CUser::ScramblePassword(std::string_view clear) {
    return ScrambleStoredText(clear);
}

std::string CUser::UnscramblePassword(std::string_view stored) {
    return UnscrambleStoredText(stored);
}

void CUser::SetPassword(std::string_view clear) {
    m_pendingPasswd = std::string(clear);
    m_passwdUnreadable = false;
}

void CUser::SetStoredPassword(std::string stored) {
    m_pendingPasswd.reset();
    m_passwdUnreadable = false;
    m_storedPasswd = std::move(stored);
    if (m_storedPasswd.empty() || IsPasswordHash(m_storedPasswd))
        return;
    // The older scrambled form: its clear text is checked until the next save
    // replaces it by a hash. A text that decodes to nothing is damaged too, as
    // an empty password is always stored as an empty text.
    std::string clear =
        IsValidScrambledText(m_storedPasswd) ? UnscrambleStoredText(m_storedPasswd) : std::string();
    if (clear.empty()) {
        m_passwdUnreadable = true;
        LastError = "The stored password of account '" + ID + "' cannot be decoded";
        return;
    }
    m_pendingPasswd = std::move(clear);
}

bool CUser::HasEmptyPassword() const {
    if (m_pendingPasswd)
        return m_pendingPasswd->empty();
    return m_storedPasswd.empty() && !m_passwdUnreadable;
}

bool CUser::CheckPassword(std::string_view clear) const {
    if (m_passwdUnreadable)
        return false;
    if (m_pendingPasswd)
        return m_pendingPasswd->empty() || EqualTextsConstantTime(clear, *m_pendingPasswd);
    if (m_storedPasswd.empty())
        return true;
    return VerifyPasswordHash(clear, m_storedPasswd);
}

bool CUser::PrepareStoredPassword() {
    if (!m_pendingPasswd)
        return true;
    if (m_pendingPasswd->empty()) {
        m_storedPasswd.clear();
        m_pendingPasswd.reset();
        return true;
    }
    auto hash = HashPassword(*m_pendingPasswd);
    if (!hash) {
        LastError = "The password of account '" + ID + "' could not be hashed";
        return false;
    }
    m_storedPasswd = std::move(*hash);
    m_pendingPasswd.reset();
    return true;
}

// ---- one account -------------------------------------------------------------

bool CUser::PrepareIDForSave() {
    ID = TrimText(ID);
    if (ID.empty())
        return false;
    if (!IsValidStoreName(ID)) {
        LastError = InvalidStoreNameText("Account ID", ID);
        return false;
    }
    return true;
}

bool CUser::Load2Archive(CArchiveReader& ar) {
    ar.Read(State);
    ar.Read(ID);
    std::string stored;
    if (ar.Read(stored))
        SetStoredPassword(std::move(stored));
    ar.Read(HomePath);
    ar.Read(GroupName);
    ar.Read(Note);
    ar.Read(LoginMsgFile);
    ar.Read(LoginMsgText);
    ar.Read(MaxConnect);
    ar.Read(MaxSpeed);
    ar.Read(AllowIPCount);
    ar.Read(UpRatios);
    ar.Read(DownRatios);
    ar.Read(MaxQuota);
    ar.Read(ICLFileName);
    ar.Read(ICLIndex);
    ar.Read(Log.IsWrite);
    ar.Read(Log.PathName);
    ar.Read(Log.Flags);
    DWORD ipCount = ar.ReadCount(kMinIPItemSize);
    for (DWORD i = 0; i < ipCount && !ar.Failed(); ++i) {
        CIPItem item;
        ar.Read(item.Address);
        ar.Read(item.State);
        if (!ar.Failed())
            IPItems.push_back(std::move(item));
    }
    DWORD dirCount = ar.ReadCount(kMinUserDirItemSize);
    for (DWORD i = 0; i < dirCount && !ar.Failed(); ++i) {
        CUserDirItem item;
        ar.Read(item.Path);
        ar.Read(item.State);
        if (!ar.Failed())
            DirItems.push_back(std::move(item));
    }
    DWORD virtualCount = ar.ReadCount(kArchiveMinTextSize);
    for (DWORD i = 0; i < virtualCount && !ar.Failed(); ++i) {
        std::string folder;
        if (ar.Read(folder))
            VirtualDir.push_back(std::move(folder));
    }
    ar.Read(MMAutoRunExt);
    if (ar.Failed()) {
        LastError = ar.ErrorText();
        return false;
    }
    ID = TrimText(ID);
    if (ID.empty())
        return false;
    if (!IsValidStoreName(ID)) {
        LastError = InvalidStoreNameText("Account ID", ID);
        return false;
    }
    return true;
}

bool CUser::Save2Archive(CArchiveWriter& ar) {
    if (!PrepareIDForSave() || !PrepareStoredPassword())
        return false;
    ar.WriteDWord(State);
    ar.WriteString(ID);
    ar.WriteString(m_storedPasswd);
    ar.WriteString(HomePath);
    ar.WriteString(GroupName);
    ar.WriteString(Note);
    ar.WriteString(LoginMsgFile);
    ar.WriteString(LoginMsgText);
    ar.WriteInt(MaxConnect);
    ar.WriteInt(MaxSpeed);
    ar.WriteInt(AllowIPCount);
    ar.WriteInt(UpRatios);
    ar.WriteInt(DownRatios);
    ar.WriteInt(MaxQuota);
    ar.WriteString(ICLFileName);
    ar.WriteInt(ICLIndex);
    ar.WriteInt(Log.IsWrite);
    ar.WriteString(Log.PathName);
    ar.WriteDWord(Log.Flags);
    ar.WriteInt(static_cast<int>(IPItems.size()));
    for (const CIPItem& item : IPItems) {
        ar.WriteString(item.Address);
        ar.WriteDWord(item.State);
    }
    ar.WriteInt(static_cast<int>(DirItems.size()));
    for (const CUserDirItem& item : DirItems) {
        ar.WriteString(item.Path);
        ar.WriteDWord(item.State);
    }
    ar.WriteInt(static_cast<int>(VirtualDir.size()));
    for (const std::string& folder : VirtualDir)
        ar.WriteString(folder);
    ar.WriteString(MMAutoRunExt);
    return true;
}

bool CUser::Load2Registry(const std::string& sectionArgument) {
    CProfile* profile = AppProfile();
    if (!profile) {
        LastError = "CUser::Load2Registry(), Read fault - pApp == NULL";
        return false;
    }
    const CProfile& p = *profile;
    std::string section = sectionArgument.empty() ? kSectionPrefix + ID : sectionArgument;
    State = static_cast<DWORD>(p.GetInt(section, "State", 0));
    std::string id = TrimText(p.GetString(section, "ID", ""));
    if (id.empty())
        return false;
    if (!IsValidStoreName(id)) {
        LastError = InvalidStoreNameText("Account ID", id);
        return false;
    }
    ID = id;
    SetStoredPassword(p.GetString(section, "Passwd", ""));
    HomePath = p.GetString(section, "HomePath", "");
    GroupName = p.GetString(section, "GroupName", "");
    Note = ProfileToMultiLine(p.GetString(section, "Note", ""));
    LoginMsgFile = p.GetString(section, "LoginMsgFile", "");
    LoginMsgText = ProfileToMultiLine(p.GetString(section, "LoginMsgText", ""));
    MaxConnect = p.GetInt(section, "MaxConnect", 0);
    MaxSpeed = p.GetInt(section, "MaxSpeed", 0);
    AllowIPCount = p.GetInt(section, "AllowIPCount", 0);
    UpRatios = p.GetInt(section, "UpRatios", 0);
    DownRatios = p.GetInt(section, "DownRatios", 0);
    MaxQuota = p.GetInt(section, "MaxQuota", 0);
    ICLFileName = p.GetString(section, "ICLFileName", "");
    ICLIndex = p.GetInt(section, "ICLIndex", -1);
    Log.IsWrite = p.GetInt(section, "Log.IsWrite", 0);
    Log.PathName = p.GetString(section, "Log.PathName", "");
    LoadLogFlagsFromProfile(p, section, Log);
    LoadIPItemsFromProfile(p, section, IPItems);
    LoadDirItemsFromProfile(p, section, DirItems);
    int virtualCount = p.GetInt(section, "VirtualDir.Count", 0);
    for (int i = 0; i < virtualCount; ++i)
        VirtualDir.push_back(p.GetString(section, "VirtualDir.Path_" + std::to_string(i), ""));
    MMAutoRunExt = p.GetString(section, "MMAutoRunExt", "");
    return true;
}

bool CUser::Save2Registry(const std::string& sectionArgument) {
    CProfile* profile = AppProfile();
    if (!profile) {
        LastError = "App's NULL";
        return false;
    }
    if (!PrepareIDForSave() || !PrepareStoredPassword())
        return false;
    std::string section = sectionArgument.empty() ? kSectionPrefix + ID : sectionArgument;
    ProfileWriter w(*profile, section);
    w.Int("State", static_cast<int>(State));
    w.Text("ID", ID);
    w.Text("Passwd", m_storedPasswd);
    w.Text("HomePath", HomePath);
    w.Text("GroupName", GroupName);
    w.MultiLine("Note", Note);
    w.Text("LoginMsgFile", LoginMsgFile);
    w.MultiLine("LoginMsgText", LoginMsgText);
    w.Int("MaxConnect", MaxConnect);
    w.Int("MaxSpeed", MaxSpeed);
    w.Int("AllowIPCount", AllowIPCount);
    w.Int("UpRatios", UpRatios);
    w.Int("DownRatios", DownRatios);
    w.Int("MaxQuota", MaxQuota);
    w.Text("ICLFileName", ICLFileName);
    w.Int("ICLIndex", ICLIndex);
    w.Int("Log.IsWrite", Log.IsWrite);
    w.Text("Log.PathName", Log.PathName);
    w.Flags("Log.Flags", Log.Flags);
    w.IPItems(IPItems);
    w.DirItems(DirItems);
    w.Int("VirtualDir.Count", static_cast<int>(VirtualDir.size()));
    for (std::size_t i = 0; i < VirtualDir.size(); ++i)
        w.Text("VirtualDir.Path_" + std::to_string(i), VirtualDir[i]);
    w.Text("MMAutoRunExt", MMAutoRunExt);
    return w.Finish(LastError);
}

bool CUser::Load2File(const std::string& folder, const std::string& pattern) {
    if (!PrepareIDForSave())
        return false;
    std::string path = RecordFilePath(folder, FormatRecordFileName(pattern, ID));
    auto bytes = ReadWholeFile(path);
    if (!bytes) {
        LastError = "'" + path + "', Open false";
        return false;
    }
    CArchiveReader ar(bytes.value());
    return Load2Archive(ar);
}

bool CUser::Save2File(const std::string& folder, const std::string& pattern) {
    if (!PrepareIDForSave())
        return false;
    std::string path = RecordFilePath(folder, FormatRecordFileName(pattern, ID));
    CArchiveWriter ar;
    if (!Save2Archive(ar))
        return false;
    if (!WriteFileAtomically(path, ar.Bytes())) {
        LastError = "'" + path + "', Create false";
        return false;
    }
    return true;
}

void CUser::Copy(const CUser& source) {
    if (this == &source)
        return;
    std::string lastError = std::move(LastError);
    *this = source;
    LastError = std::move(lastError);
}

bool CUser::StoredFieldsEqual(const CUser& o) const {
    auto sameRules = [](const std::vector<CUserDirItem>& a, const std::vector<CUserDirItem>& b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(),
                          [](const CDirItem& x, const CDirItem& y) { return x == y; });
    };
    return State == o.State && ID == o.ID && m_storedPasswd == o.m_storedPasswd &&
           m_pendingPasswd == o.m_pendingPasswd && HomePath == o.HomePath &&
           GroupName == o.GroupName && Note == o.Note && LoginMsgFile == o.LoginMsgFile &&
           LoginMsgText == o.LoginMsgText && MaxConnect == o.MaxConnect &&
           AllowIPCount == o.AllowIPCount && MaxSpeed == o.MaxSpeed && UpRatios == o.UpRatios &&
           DownRatios == o.DownRatios && MaxQuota == o.MaxQuota && Log == o.Log &&
           ICLFileName == o.ICLFileName && ICLIndex == o.ICLIndex && IPItems == o.IPItems &&
           sameRules(DirItems, o.DirItems) && VirtualDir == o.VirtualDir &&
           MMAutoRunExt == o.MMAutoRunExt;
}

// ---- folder rules --------------------------------------------------------------

CUserDirItem* FindDirItem(std::vector<CUserDirItem>* items, std::string_view path) {
    if (!items)
        return nullptr;
    for (CUserDirItem& item : *items) {
        if (EqualIgnoringCase(item.Path, path))
            return &item;
    }
    return nullptr;
}

const CUserDirItem* FindDirItem(const std::vector<CUserDirItem>* items, std::string_view path) {
    return FindDirItem(const_cast<std::vector<CUserDirItem>*>(items), path);
}

int ChmodDirItem(std::vector<CUserDirItem>* items, std::string_view path, DWORD state) {
    if (!items)
        return 0;
    if (CUserDirItem* item = FindDirItem(items, path)) {
        if (!item->IsChmodAllowed())
            return -2;
        item->State = state;
        return static_cast<int>(item - items->data());
    }
    CUserDirItem item;
    item.Path = std::string(path);
    item.State = state;
    item.SetChmodAllowed(1);
    items->insert(items->begin(), std::move(item));
    return 0;
}

// ---- the account list ----------------------------------------------------------

CUser* CUserManager::GetUser(int index) {
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_users[static_cast<std::size_t>(index)].get();
}

const CUser* CUserManager::GetUser(int index) const {
    return const_cast<CUserManager*>(this)->GetUser(index);
}

int CUserManager::FindUserIndex(const std::string& id) const {
    for (std::size_t i = 0; i < m_users.size(); ++i) {
        if (m_users[i] && m_users[i]->ID == id)
            return static_cast<int>(i);
    }
    return -1;
}

CUser* CUserManager::FindUser(const std::string& id) {
    return GetUser(FindUserIndex(id));
}

const CUser* CUserManager::FindUser(const std::string& id) const {
    return GetUser(FindUserIndex(id));
}

bool CUserManager::AddUser(std::unique_ptr<CUser> user) {
    if (!user) {
        LastError = "CUserManager::AddUser() : NULL pointer";
        return false;
    }
    if (!IsValidStoreName(user->ID)) {
        LastError = InvalidStoreNameText("Account ID", user->ID);
        return false;
    }
    m_users.push_back(std::move(user));
    return true;
}

bool CUserManager::RemoveUserAt(int index) {
    if (!GetUser(index))
        return false;
    m_users.erase(m_users.begin() + index);
    return true;
}

bool CUserManager::RemoveUser(const std::string& id) {
    return RemoveUserAt(FindUserIndex(id));
}

void CUserManager::SetUser(int index, const CUser& user) {
    if (CUser* target = GetUser(index))
        target->Copy(user);
}

void CUserManager::UpdateUser(const std::string& id, const CUser& user) {
    SetUser(FindUserIndex(id), user);
}

void CUserManager::Copy(const CUserManager& source) {
    if (this == &source)
        return;
    std::vector<std::unique_ptr<CUser>> users;
    users.reserve(source.m_users.size());
    for (const auto& user : source.m_users) {
        if (!user)
            continue;
        auto copy = std::make_unique<CUser>();
        copy->Copy(*user);
        users.push_back(std::move(copy));
    }
    m_users = std::move(users);
}

bool CUserManager::Load2File(const std::string& folder) {
    return LoadConfFile(folder, kFileName, Header, LastError, [this](CArchiveReader& ar) {
        bool result = true;
        DWORD count = ar.ReadCount(kMinUserRecordSize);
        // The account read from each record of the file, nullptr where a record
        // was refused: the quota trailer names accounts by record index.
        std::vector<CUser*> byRecord;
        byRecord.reserve(count);
        for (DWORD i = 0; i < count && !ar.Failed(); ++i) {
            auto user = std::make_unique<CUser>();
            if (user->Load2Archive(ar)) {
                byRecord.push_back(user.get());
                m_users.push_back(std::move(user));
            } else {
                byRecord.push_back(nullptr);
                result = false;
                if (!user->LastError.empty())
                    LastError = user->LastError;
            }
        }
        if (ar.Failed())
            return false;
        // Files written without quotas end here (or hold bytes older readers
        // ignored); only the mark makes the rest a trailer.
        std::string mark(kQuotaTrailerMark.size(), '\0');
        if (ar.Remaining() < mark.size() || !ar.ReadBytes(mark.data(), mark.size()) ||
            mark != kQuotaTrailerMark)
            return result;
        DWORD entries = ar.ReadCount(kMinQuotaEntrySize);
        for (DWORD e = 0; e < entries && !ar.Failed(); ++e) {
            DWORD record = ar.ReadDWord();
            DWORD rules = ar.ReadCount(kArchiveNumberSize);
            std::vector<int> quotas;
            for (DWORD r = 0; r < rules && !ar.Failed(); ++r)
                quotas.push_back(ar.ReadInt());
            if (ar.Failed())
                break;
            CUser* user = record < byRecord.size() ? byRecord[record] : nullptr;
            // Quotas apply only to the very rules they were written for.
            if (!user || user->DirItems.size() != quotas.size())
                continue;
            for (std::size_t r = 0; r < quotas.size(); ++r)
                user->DirItems[r].Quota = quotas[r];
        }
        return result && !ar.Failed();
    });
}

bool CUserManager::Save2File(const std::string& folder) {
    return SaveConfFile(folder, kFileName, LastError, [this](CArchiveWriter& ar) {
        ar.WriteDWord(static_cast<DWORD>(m_users.size()));
        for (const auto& user : m_users) {
            if (!user) {
                LastError = "CUserManager::Save2File() : NULL pointer";
                return false;
            }
            // A refused record would leave fewer records than counted; the
            // file is then not replaced at all.
            if (!user->Save2Archive(ar)) {
                LastError = user->LastError.empty()
                                ? "CUserManager::Save2File() : an account has no ID"
                                : user->LastError;
                return false;
            }
        }
        std::vector<DWORD> withQuotas;
        for (std::size_t i = 0; i < m_users.size(); ++i) {
            const auto& rules = m_users[i]->DirItems;
            if (std::any_of(rules.begin(), rules.end(),
                            [](const CUserDirItem& rule) { return rule.Quota != 0; }))
                withQuotas.push_back(static_cast<DWORD>(i));
        }
        if (withQuotas.empty())
            return true;
        ar.WriteBytes(kQuotaTrailerMark.data(), kQuotaTrailerMark.size());
        ar.WriteDWord(static_cast<DWORD>(withQuotas.size()));
        for (DWORD record : withQuotas) {
            const auto& rules = m_users[record]->DirItems;
            ar.WriteDWord(record);
            ar.WriteDWord(static_cast<DWORD>(rules.size()));
            for (const CUserDirItem& rule : rules)
                ar.WriteInt(rule.Quota);
        }
        return true;
    });
}

bool CUserManager::Load2Registry() {
    CProfile* profile = AppProfile();
    if (!profile) {
        LastError = "CUserManager::Load2Registry(), Read fault - pApp == NULL";
        return false;
    }
    bool result = true;
    int count = profile->GetInt(kSectionName, "User.Count", 0);
    for (int i = 0; i < count; ++i) {
        std::string section =
            profile->GetString(kSectionName, "User.index_" + std::to_string(i), "");
        if (section.empty())
            continue;
        auto user = std::make_unique<CUser>();
        if (user->Load2Registry(section))
            m_users.push_back(std::move(user));
        else
            result = false;
    }
    return result;
}

bool CUserManager::Save2Registry() {
    CProfile* profile = AppProfile();
    if (!profile) {
        LastError = "CUserManager::Save2Registry(), Read fault - pApp == NULL";
        return false;
    }
    // Every ID is checked before anything is written, so a refused account
    // never leaves a count that disagrees with the index keys.
    for (const auto& user : m_users) {
        if (!user) {
            LastError = "CUserManager::Save2Registry() : NULL pointer";
            return false;
        }
        std::string id = TrimText(user->ID);
        if (id.empty()) {
            LastError = "CUserManager::Save2Registry() : an account has no ID";
            return false;
        }
        if (!IsValidStoreName(id)) {
            LastError = InvalidStoreNameText("Account ID", id);
            return false;
        }
    }
    ProfileWriter w(*profile, kSectionName);
    w.Int("User.Count", GetCount());
    bool result = true;
    for (std::size_t i = 0; i < m_users.size(); ++i) {
        CUser& user = *m_users[i];
        std::string section = kIndexSectionPrefix + TrimText(user.ID);
        w.Text("User.index_" + std::to_string(i), section);
        if (!user.Save2Registry(section)) {
            LastError = user.LastError;
            result = false;
        }
    }
    std::string writeError;
    if (!w.Finish(writeError)) {
        LastError = writeError;
        result = false;
    }
    return result;
}

} // namespace bv
