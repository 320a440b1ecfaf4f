#pragma once
// Groups: a group folder shared by its member accounts, with its own rules,
// limits, login message and log; stored in "Groups.conf" or in INI sections.
#include <memory>
#include <string>
#include <vector>

#include "ConfFile.h"
#include "Records.h"

namespace bv {

class CGroup {
public:
    static constexpr const char* kSectionPrefix = "GROUP_";

    std::string LastError;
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
    // One group's INI section; an empty section means "GROUP_<name>".
    bool Load2Registry(const std::string& section);
    bool Save2Registry(const std::string& section);
    // One record without header in a file of its own, named by `pattern` with
    // "%s" standing for the group name.
    bool Load2File(const std::string& folder, const std::string& pattern);
    bool Save2File(const std::string& folder, const std::string& pattern);

    // Every field but LastError.
    void Copy(const CGroup& source);
    bool StoredFieldsEqual(const CGroup& other) const;

private:
    // Trims GroupName and checks it; sets LastError when it is unusable.
    bool PrepareNameForSave();
};

class CGroupManager {
public:
    static constexpr const char* kFileName = "Groups.conf";
    static constexpr const char* kSectionName = "Groups.conf";

    ConfHeader Header{};
    std::string LastError;

    CGroupManager() = default;
    CGroupManager(const CGroupManager& other) { Copy(other); }
    CGroupManager& operator=(const CGroupManager& other) {
        Copy(other);
        return *this;
    }
    CGroupManager(CGroupManager&&) = default;
    CGroupManager& operator=(CGroupManager&&) = default;

    bool Load2File(const std::string& folder);
    bool Save2File(const std::string& folder);
    bool Load2Registry();
    bool Save2Registry();

    int GetCount() const { return static_cast<int>(m_groups.size()); }
    // nullptr when the index is not from 0 to count - 1.
    CGroup* GetGroup(int index);
    const CGroup* GetGroup(int index) const;
    // Exact, case-sensitive comparison; the first group of that name.
    int FindGroupIndex(const std::string& name) const;
    CGroup* FindGroup(const std::string& name);
    const CGroup* FindGroup(const std::string& name) const;
    bool IsExistGroup(const std::string& name) const { return FindGroupIndex(name) >= 0; }

    // Takes the group; FALSE (with LastError) for no group or a name that may
    // not become a section or file name.
    bool AddGroup(std::unique_ptr<CGroup> group);
    bool RemoveGroupAt(int index);
    bool RemoveGroup(const std::string& name);
    void SetGroup(int index, const CGroup& group);
    void UpdateGroup(const std::string& name, const CGroup& group);

    // Deep copies of the source's groups replace this manager's; Header and
    // LastError stay.
    void Copy(const CGroupManager& source);

private:
    std::vector<std::unique_ptr<CGroup>> m_groups;
};

} // namespace bv
