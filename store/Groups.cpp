#include "Groups.h"

#include "FileIO.h"
#include "ProfileRecords.h"
#include "StoreGlobals.h"
#include "StoreName.h"

namespace bv {
namespace {

constexpr std::size_t kMinIPItemSize = kArchiveMinTextSize + kArchiveNumberSize;
constexpr std::size_t kMinGroupDirItemSize = kArchiveMinTextSize + 2 * kArchiveNumberSize;
// Seven texts and eight numbers: the least a group record can take.
constexpr std::size_t kMinGroupRecordSize = 7 * kArchiveMinTextSize + 8 * kArchiveNumberSize;

// The file name of a one-record file: `pattern` with its "%s" replaced by `name`.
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

} // namespace

bool CGroup::PrepareNameForSave() {
    GroupName = TrimText(GroupName);
    if (GroupName.empty())
        return false;
    if (!IsValidStoreName(GroupName)) {
        LastError = InvalidStoreNameText("Group name", GroupName);
        return false;
    }
    return true;
}

bool CGroup::Load2Archive(CArchiveReader& ar) {
    ar.Read(GroupName);
    ar.Read(HomePath);
    ar.Read(MaxConnectUser);
    ar.Read(MaxSpeed);
    ar.Read(RootShowID);
    ar.Read(Comment);
    ar.Read(LoginMsgFile);
    ar.Read(LoginMsgText);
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
    DWORD dirCount = ar.ReadCount(kMinGroupDirItemSize);
    for (DWORD i = 0; i < dirCount && !ar.Failed(); ++i) {
        CGroupDirItem item;
        ar.Read(item.Path);
        ar.Read(item.State);
        ar.Read(item.Quota);
        if (!ar.Failed())
            DirItems.push_back(std::move(item));
    }
    if (ar.Failed()) {
        LastError = ar.ErrorText();
        return false;
    }
    GroupName = TrimText(GroupName);
    if (GroupName.empty())
        return false;
    if (!IsValidStoreName(GroupName)) {
        LastError = InvalidStoreNameText("Group name", GroupName);
        return false;
    }
    return true;
}

bool CGroup::Save2Archive(CArchiveWriter& ar) {
    if (!PrepareNameForSave())
        return false;
    ar.WriteString(GroupName);
    ar.WriteString(HomePath);
    ar.WriteInt(MaxConnectUser);
    ar.WriteInt(MaxSpeed);
    ar.WriteInt(RootShowID);
    ar.WriteString(Comment);
    ar.WriteString(LoginMsgFile);
    ar.WriteString(LoginMsgText);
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
    for (const CGroupDirItem& item : DirItems) {
        ar.WriteString(item.Path);
        ar.WriteDWord(item.State);
        ar.WriteInt(item.Quota);
    }
    return true;
}

bool CGroup::Load2Registry(const std::string& sectionArgument) {
    CProfile* profile = AppProfile();
    if (!profile) {
        LastError = "CGroup::Load2Registry(), Read fault - pApp == NULL";
        return false;
    }
    const CProfile& p = *profile;
    std::string section = sectionArgument.empty() ? kSectionPrefix + GroupName : sectionArgument;
    std::string name = TrimText(p.GetString(section, "GroupName", ""));
    if (name.empty())
        return false;
    if (!IsValidStoreName(name)) {
        LastError = InvalidStoreNameText("Group name", name);
        return false;
    }
    GroupName = name;
    HomePath = p.GetString(section, "HomePath", "");
    MaxConnectUser = p.GetInt(section, "MaxConnectUser", 0);
    MaxSpeed = p.GetInt(section, "MaxSpeed", 0);
    RootShowID = p.GetInt(section, "RootShowID", 0);
    Comment = ProfileToMultiLine(p.GetString(section, "Comment", ""));
    LoginMsgFile = p.GetString(section, "LoginMsgFile", "");
    LoginMsgText = ProfileToMultiLine(p.GetString(section, "LoginMsgText", ""));
    ICLFileName = p.GetString(section, "ICLFileName", "");
    ICLIndex = p.GetInt(section, "ICLIndex", -1);
    Log.IsWrite = p.GetInt(section, "Log.IsWrite", 0);
    Log.PathName = p.GetString(section, "Log.PathName", "");
    LoadLogFlagsFromProfile(p, section, Log);
    LoadIPItemsFromProfile(p, section, IPItems);
    LoadDirItemsFromProfile(p, section, DirItems);
    return true;
}

bool CGroup::Save2Registry(const std::string& sectionArgument) {
    CProfile* profile = AppProfile();
    if (!profile) {
        LastError = "App's NULL";
        return false;
    }
    if (!PrepareNameForSave())
        return false;
    std::string section = sectionArgument.empty() ? kSectionPrefix + GroupName : sectionArgument;
    ProfileWriter w(*profile, section);
    w.Text("GroupName", GroupName);
    w.Text("HomePath", HomePath);
    w.Int("MaxConnectUser", MaxConnectUser);
    w.Int("MaxSpeed", MaxSpeed);
    w.Int("RootShowID", RootShowID);
    w.MultiLine("Comment", Comment);
    w.Text("LoginMsgFile", LoginMsgFile);
    w.MultiLine("LoginMsgText", LoginMsgText);
    w.Text("ICLFileName", ICLFileName);
    w.Int("ICLIndex", ICLIndex);
    w.Int("Log.IsWrite", Log.IsWrite);
    w.Text("Log.PathName", Log.PathName);
    w.Flags("Log.Flags", Log.Flags);
    w.IPItems(IPItems);
    w.DirItems(DirItems);
    return w.Finish(LastError);
}

bool CGroup::Load2File(const std::string& folder, const std::string& pattern) {
    if (!PrepareNameForSave())
        return false;
    std::string path = RecordFilePath(folder, FormatRecordFileName(pattern, GroupName));
    auto bytes = ReadWholeFile(path);
    if (!bytes) {
        LastError = "'" + path + "', Open false";
        return false;
    }
    CArchiveReader ar(bytes.value());
    return Load2Archive(ar);
}

bool CGroup::Save2File(const std::string& folder, const std::string& pattern) {
    if (!PrepareNameForSave())
        return false;
    std::string path = RecordFilePath(folder, FormatRecordFileName(pattern, GroupName));
    CArchiveWriter ar;
    if (!Save2Archive(ar))
        return false;
    if (!WriteFileAtomically(path, ar.Bytes())) {
        LastError = "'" + path + "', Create false";
        return false;
    }
    return true;
}

void CGroup::Copy(const CGroup& source) {
    if (this == &source)
        return;
    std::string lastError = std::move(LastError);
    *this = source;
    LastError = std::move(lastError);
}

bool CGroup::StoredFieldsEqual(const CGroup& o) const {
    return GroupName == o.GroupName && HomePath == o.HomePath &&
           MaxConnectUser == o.MaxConnectUser && MaxSpeed == o.MaxSpeed &&
           RootShowID == o.RootShowID && Comment == o.Comment && LoginMsgFile == o.LoginMsgFile &&
           LoginMsgText == o.LoginMsgText && ICLFileName == o.ICLFileName &&
           ICLIndex == o.ICLIndex && Log == o.Log && IPItems == o.IPItems &&
           DirItems.size() == o.DirItems.size() &&
           std::equal(DirItems.begin(), DirItems.end(), o.DirItems.begin(),
                      [](const CDirItem& a, const CDirItem& b) { return a == b; });
}

CGroup* CGroupManager::GetGroup(int index) {
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_groups[static_cast<std::size_t>(index)].get();
}

const CGroup* CGroupManager::GetGroup(int index) const {
    return const_cast<CGroupManager*>(this)->GetGroup(index);
}

int CGroupManager::FindGroupIndex(const std::string& name) const {
    for (std::size_t i = 0; i < m_groups.size(); ++i) {
        if (m_groups[i] && m_groups[i]->GroupName == name)
            return static_cast<int>(i);
    }
    return -1;
}

CGroup* CGroupManager::FindGroup(const std::string& name) {
    return GetGroup(FindGroupIndex(name));
}

const CGroup* CGroupManager::FindGroup(const std::string& name) const {
    return GetGroup(FindGroupIndex(name));
}

bool CGroupManager::AddGroup(std::unique_ptr<CGroup> group) {
    if (!group) {
        LastError = "CGroupManager::AddGroup() : NULL pointer";
        return false;
    }
    if (!IsValidStoreName(group->GroupName)) {
        LastError = InvalidStoreNameText("Group name", group->GroupName);
        return false;
    }
    m_groups.push_back(std::move(group));
    return true;
}

bool CGroupManager::RemoveGroupAt(int index) {
    if (!GetGroup(index))
        return false;
    m_groups.erase(m_groups.begin() + index);
    return true;
}

bool CGroupManager::RemoveGroup(const std::string& name) {
    return RemoveGroupAt(FindGroupIndex(name));
}

void CGroupManager::SetGroup(int index, const CGroup& group) {
    if (CGroup* target = GetGroup(index))
        target->Copy(group);
}

void CGroupManager::UpdateGroup(const std::string& name, const CGroup& group) {
    SetGroup(FindGroupIndex(name), group);
}

void CGroupManager::Copy(const CGroupManager& source) {
    if (this == &source)
        return;
    std::vector<std::unique_ptr<CGroup>> groups;
    groups.reserve(source.m_groups.size());
    for (const auto& group : source.m_groups) {
        if (!group)
            continue;
        auto copy = std::make_unique<CGroup>();
        copy->Copy(*group);
        groups.push_back(std::move(copy));
    }
    m_groups = std::move(groups);
}

bool CGroupManager::Load2File(const std::string& folder) {
    return LoadConfFile(folder, kFileName, Header, LastError, [this](CArchiveReader& ar) {
        bool result = true;
        DWORD count = ar.ReadCount(kMinGroupRecordSize);
        // An archive error ends the reading: what follows it cannot be trusted.
        for (DWORD i = 0; i < count && !ar.Failed(); ++i) {
            auto group = std::make_unique<CGroup>();
            if (group->Load2Archive(ar)) {
                m_groups.push_back(std::move(group));
                continue;
            }
            result = false;
            if (!group->LastError.empty())
                LastError = group->LastError;
        }
        return result && !ar.Failed();
    });
}

bool CGroupManager::Save2File(const std::string& folder) {
    return SaveConfFile(folder, kFileName, LastError, [this](CArchiveWriter& ar) {
        ar.WriteDWord(static_cast<DWORD>(m_groups.size()));
        for (const auto& group : m_groups) {
            if (!group) {
                LastError = "CGroupManager::Save2File() : NULL pointer";
                return false;
            }
            // A refused record would leave fewer records than counted; the
            // file is then not replaced at all.
            if (!group->Save2Archive(ar)) {
                LastError = group->LastError.empty()
                                ? "CGroupManager::Save2File() : a group has no name"
                                : group->LastError;
                return false;
            }
        }
        return true;
    });
}

bool CGroupManager::Load2Registry() {
    CProfile* profile = AppProfile();
    if (!profile) {
        LastError = "CGroupManager::Load2Registry(), Read fault - pApp == NULL";
        return false;
    }
    bool result = true;
    int count = profile->GetInt(kSectionName, "Group.Count", 0);
    for (int i = 0; i < count; ++i) {
        std::string section =
            profile->GetString(kSectionName, "Group.index_" + std::to_string(i), "");
        if (section.empty())
            continue;
        auto group = std::make_unique<CGroup>();
        if (group->Load2Registry(section))
            m_groups.push_back(std::move(group));
        else
            result = false;
    }
    return result;
}

bool CGroupManager::Save2Registry() {
    CProfile* profile = AppProfile();
    if (!profile) {
        LastError = "CGroupManager::Save2Registry(), Read fault - pApp == NULL";
        return false;
    }
    // Every name is checked before anything is written, so a refused group
    // never leaves a count that disagrees with the index keys.
    for (const auto& group : m_groups) {
        if (!group) {
            LastError = "CGroupManager::Save2Registry() : NULL pointer";
            return false;
        }
        std::string name = TrimText(group->GroupName);
        if (name.empty()) {
            LastError = "CGroupManager::Save2Registry() : a group has no name";
            return false;
        }
        if (!IsValidStoreName(name)) {
            LastError = InvalidStoreNameText("Group name", name);
            return false;
        }
    }
    ProfileWriter w(*profile, kSectionName);
    w.Int("Group.Count", GetCount());
    bool result = true;
    for (std::size_t i = 0; i < m_groups.size(); ++i) {
        CGroup& group = *m_groups[i];
        std::string section = CGroup::kSectionPrefix + TrimText(group.GroupName);
        w.Text("Group.index_" + std::to_string(i), section);
        if (!group.Save2Registry(section)) {
            LastError = group.LastError;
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
