#pragma once
// Groups: a group folder shared by its member accounts, with its own rules,
// limits, login message and log; stored in "Groups.conf" or in INI sections.
#include <memory>
#include <string>
#include <vector>

#include "store/ConfFile.h"
#include "store/RecordManager.h"
#include "store/Records.h"

namespace bv {

struct GroupListTraits;

class CGroup : public CStoredRecord<CGroup, GroupListTraits> {
public:
    static constexpr const char* kSectionPrefix = "GROUP_";

    std::string GroupName; // the key of every lookup
    std::string HomePath;  // the group folder
    int MaxConnectUser = 0;
    int MaxSpeed = 0; // KB/s
    int RootShowID = 0;
    std::string Comment; // multi-line
    std::string LoginMsgFile;
    std::string LoginMsgText; // multi-line
    std::string ICLFileName;
    int ICLIndex = -1;
    CLogConfig Log;
    std::vector<CIPItem> IPItems;
    std::vector<CGroupDirItem> DirItems;

    void ClearIPItems() { IPItems.clear(); }
    void ClearDirItems() { DirItems.clear(); }

    // One record of "Groups.conf". The loader reads the record whole before it
    // refuses an empty or unusable name, so the records after it stay readable.
    bool Load2Archive(CArchiveReader& ar);
    bool Save2Archive(CArchiveWriter& ar);

    // Load2File, Save2File, Load2Registry, Save2Registry (an empty section
    // means "GROUP_<key>") and Copy come with CStoredRecord.
    bool StoredFieldsEqual(const CGroup& other) const;

private:
    friend class CStoredRecord<CGroup, GroupListTraits>;
    bool LoadSection(const CProfile& p, const std::string& section);
    bool WriteSection(ProfileWriter& w) const;
};

// What the group list keeps apart from the account list.
struct GroupListTraits {
    static constexpr auto kKey = &CGroup::GroupName;
    static constexpr const char* kKeyKind = "Group name";
    static constexpr const char* kFileName = "Groups.conf";
    static constexpr const char* kSectionName = "Groups.conf";
    static constexpr const char* kCountKey = "Group.Count";
    static constexpr const char* kIndexKeyPrefix = "Group.index_";
    static constexpr const char* kIndexSectionPrefix = CGroup::kSectionPrefix;
    // Seven texts and eight numbers: the least a group record can take.
    static constexpr std::size_t kMinRecordSize = 7 * kArchiveMinTextSize + 8 * kArchiveNumberSize;

    // A folder rule holds its quota in the record.
    static constexpr bool kDirQuotaInRecord = true;
    // LastError texts: "<class>::<function>()" and what went wrong.
    static constexpr const char* kManagerName = "CGroupManager";
    static constexpr const char* kRecordName = "CGroup";
    static constexpr const char* kAddName = "AddGroup";
    static constexpr const char* kNoKeyText = "a group has no name";

    // "Groups.conf" ends with its last record.
    static bool LoadTrailer(CArchiveReader&, const std::vector<CGroup*>&) { return true; }
    static bool SaveTrailer(CArchiveWriter&, const std::vector<std::unique_ptr<CGroup>>&) {
        return true;
    }
};

class CGroupManager : public CRecordManager<CGroup, GroupListTraits> {
public:
    // nullptr when the index is not from 0 to count - 1.
    CGroup* GetGroup(int index) { return GetRecord(index); }
    const CGroup* GetGroup(int index) const { return GetRecord(index); }
    // Exact, case-sensitive comparison; the first group of that name.
    int FindGroupIndex(const std::string& name) const { return FindRecordIndex(name); }
    CGroup* FindGroup(const std::string& name) { return GetRecord(FindRecordIndex(name)); }
    const CGroup* FindGroup(const std::string& name) const {
        return GetRecord(FindRecordIndex(name));
    }
    bool IsExistGroup(const std::string& name) const { return FindRecordIndex(name) >= 0; }

    // Takes the group; FALSE (with LastError) for no group or a name that may
    // not become a section or file name.
    bool AddGroup(std::unique_ptr<CGroup> group) { return AddRecord(std::move(group)); }
    bool RemoveGroupAt(int index) { return RemoveRecordAt(index); }
    bool RemoveGroup(const std::string& name) { return RemoveRecordAt(FindRecordIndex(name)); }
    // FALSE (with LastError), changing nothing, for an index out of range or a
    // new key AddRecord would refuse.
    bool SetGroup(int index, const CGroup& group) { return SetRecord(index, group); }
    bool UpdateGroup(const std::string& name, const CGroup& group) {
        return SetRecord(FindRecordIndex(name), group);
    }
};

} // namespace bv
