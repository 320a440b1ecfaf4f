#pragma once
// User accounts of the FTP service, stored in "Users.conf" or in INI sections,
// and the folder-rule changes of SITE CHMOD.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/ConfFile.h"
#include "store/PasswordHash.h"
#include "store/RecordManager.h"
#include "store/Records.h"

namespace bv {

// CUser::State bits.
inline constexpr DWORD USER_DISABLED = 0x1;
inline constexpr DWORD USER_NO_VIRTUAL_PORT_IP = 0x2;
inline constexpr DWORD USER_NO_SITE_CHMOD = 0x4;
inline constexpr DWORD USER_VIRTUAL_DIR = 0x8;
inline constexpr DWORD USER_AUTO_RUN = 0x10;

struct UserListTraits;

class CUser : public CStoredRecord<CUser, UserListTraits> {
public:
    // The manager's index keys name sections "User_<ID>"; section names ignore
    // letter case, so the record's own default "USER_<ID>" is the same section.
    static constexpr const char* kSectionPrefix = "USER_";

    std::vector<CIPItem> IPItems;
    std::vector<CUserDirItem> DirItems;
    DWORD State = 0;
    std::string ID; // the key of every lookup
    std::string HomePath;
    std::string GroupName; // empty = no group
    std::string Note;      // multi-line
    std::string LoginMsgFile;
    std::string LoginMsgText; // multi-line
    int MaxConnect = 0;
    int AllowIPCount = 0;
    int MaxSpeed = 0; // KB/s
    int UpRatios = 0;
    int DownRatios = 0;
    int MaxQuota = 0; // MB
    CLogConfig Log;
    std::string ICLFileName;
    int ICLIndex = -1;
    std::vector<std::string> VirtualDir;
    std::string MMAutoRunExt;

    int IsDisabled() const { return (State & USER_DISABLED) ? 1 : 0; }
    int IsNoVirtualPortIP() const { return (State & USER_NO_VIRTUAL_PORT_IP) ? 1 : 0; }
    int IsNoSiteChmod() const { return (State & USER_NO_SITE_CHMOD) ? 1 : 0; }
    int IsVirtualDirOn() const { return (State & USER_VIRTUAL_DIR) ? 1 : 0; }
    int IsAutoRun() const { return (State & USER_AUTO_RUN) ? 1 : 0; }
    void SetDisabled(int flag) { SetStateBit(flag, USER_DISABLED); }
    void SetNoVirtualPortIP(int flag) { SetStateBit(flag, USER_NO_VIRTUAL_PORT_IP); }
    void SetNoSiteChmod(int flag) { SetStateBit(flag, USER_NO_SITE_CHMOD); }
    void SetVirtualDirOn(int flag) { SetStateBit(flag, USER_VIRTUAL_DIR); }
    void SetAutoRun(int flag) { SetStateBit(flag, USER_AUTO_RUN); }

    void ClearIPItems() { IPItems.clear(); }
    void ClearDirItems() { DirItems.clear(); }

    // Passwords. The stored form is a salted hash; an editor's new clear
    // password is held only until the next save hashes it. A stored form of
    // the older scrambled kind is still accepted; its hash is made on worker
    // threads after the load (StartPasswordUpgrade), and until it is made a
    // save keeps the older form. A stored form that cannot be read refuses
    // every login.
    void SetPassword(std::string_view clear);
    // The login check: TRUE when `clear` is the password. An account without a
    // password accepts any text (the caller adds the anonymous e-mail rule).
    bool CheckPassword(std::string_view clear) const;
    // No password at all (not an unreadable one).
    bool HasEmptyPassword() const;
    // The stored password could not be decoded; every login is refused.
    bool IsPasswordUnreadable() const { return m_passwdUnreadable; }
    // The stored form as read from or last written to the settings.
    const std::string& StoredPassword() const { return m_storedPasswd; }
    // Takes a stored form read from the settings and classifies it.
    void SetStoredPassword(std::string stored);
    // Makes the stored form from a pending clear password: its hash when one
    // was made, the older stored form while that one waits for its hash, else
    // a hash made now. FALSE (with LastError) when the hash could not be made.
    bool PrepareStoredPassword();
    // The clear password waiting for its hash; nullptr when none waits.
    const std::shared_ptr<CPendingPassword>& PendingPassword() const { return m_pendingPasswd; }
    // Takes the pending password's hash as the stored form when it has been
    // made; TRUE when it was taken.
    bool ApplyPendingHash();

    // The older stored form of a password; kept to read files of that kind.
    static std::string ScramblePassword(std::string_view clear);
    static std::string UnscramblePassword(std::string_view stored);

    // One record of "Users.conf" (folder rules without their quotas).
    bool Load2Archive(CArchiveReader& ar);
    bool Save2Archive(CArchiveWriter& ar);

    // Load2File, Save2File, Load2Registry, Save2Registry (an empty section
    // means "USER_<key>") and Copy come with CStoredRecord.
    bool StoredFieldsEqual(const CUser& other) const;

private:
    friend class CStoredRecord<CUser, UserListTraits>;
    bool LoadSection(const CProfile& p, const std::string& section);
    // Hashes a pending clear password first.
    bool WriteSection(ProfileWriter& w);
    void SetStateBit(int flag, DWORD bit) { State = flag == 1 ? (State | bit) : (State & ~bit); }

    std::string m_storedPasswd;
    // A clear password that is to become a hash: set by an editor, or the
    // clear text of an older scrambled stored form. Shared with the copies.
    std::shared_ptr<CPendingPassword> m_pendingPasswd;
    bool m_passwdUnreadable = false;
};

// The first rule whose Path equals `path` ignoring letter case; nullptr when
// none (also for no list).
CUserDirItem* FindDirItem(std::vector<CUserDirItem>* items, std::string_view path);
const CUserDirItem* FindDirItem(const std::vector<CUserDirItem>* items, std::string_view path);

// The rule change of SITE CHMOD: 0 for no list; -2 when the rule exists but
// may not be changed; -4 when the list already holds kMaxChmodRules rules and
// the path has none; the rule's index after replacing its State; or 0 after
// putting a new rule (with DIR_CHMOD) at the front of the list.
int ChmodDirItem(std::vector<CUserDirItem>* items, std::string_view path, DWORD state);
// A client adds no rule to an account past this many: every rights check and
// every published copy of the accounts walks them all.
inline constexpr std::size_t kMaxChmodRules = 1000;

// The quota trailer of "Users.conf": this mark, a DWORD entry count, then per
// entry the DWORD index of the account record in the file, a DWORD rule count
// and one int quota per folder rule. Written only when a quota is set.
inline constexpr std::string_view kQuotaTrailerMark{"BVQUOTA\x01", 8};

// What the account list keeps apart from the group list.
struct UserListTraits {
    static constexpr auto kKey = &CUser::ID;
    static constexpr const char* kKeyKind = "Account ID";
    static constexpr const char* kFileName = "Users.conf";
    static constexpr const char* kSectionName = "Users.conf";
    static constexpr const char* kCountKey = "User.Count";
    static constexpr const char* kIndexKeyPrefix = "User.index_";
    static constexpr const char* kIndexSectionPrefix = "User_";
    // Ten texts and thirteen numbers: the least an account record can take.
    static constexpr std::size_t kMinRecordSize =
        10 * kArchiveMinTextSize + 13 * kArchiveNumberSize;

    // The folder-rule quotas stand in the file's trailer, not in the records.
    static constexpr bool kDirQuotaInRecord = false;
    // LastError texts: "<class>::<function>()" and what went wrong.
    static constexpr const char* kManagerName = "CUserManager";
    static constexpr const char* kRecordName = "CUser";
    static constexpr const char* kAddName = "AddUser";
    static constexpr const char* kNoKeyText = "an account has no ID";

    // The folder-rule quotas after the last record (kQuotaTrailerMark).
    static bool LoadTrailer(CArchiveReader& ar, const std::vector<CUser*>& byRecord);
    static bool SaveTrailer(CArchiveWriter& ar, const std::vector<std::unique_ptr<CUser>>& users);
};

// "Users.conf" keeps the folder-rule quotas in a trailer after the last record
// that readers without it never reach.
class CUserManager : public CRecordManager<CUser, UserListTraits> {
public:
    // nullptr when the index is not from 0 to count - 1.
    CUser* GetUser(int index) { return GetRecord(index); }
    const CUser* GetUser(int index) const { return GetRecord(index); }
    // Exact, case-sensitive comparison; the first account of that ID.
    int FindUserIndex(const std::string& id) const { return FindRecordIndex(id); }
    CUser* FindUser(const std::string& id) { return GetRecord(FindRecordIndex(id)); }
    const CUser* FindUser(const std::string& id) const { return GetRecord(FindRecordIndex(id)); }
    bool IsExistUser(const std::string& id) const { return FindRecordIndex(id) >= 0; }

    // Takes the account; FALSE (with LastError) for no account or an ID that
    // may not become a section or file name.
    bool AddUser(std::unique_ptr<CUser> user) { return AddRecord(std::move(user)); }
    bool RemoveUserAt(int index) { return RemoveRecordAt(index); }
    bool RemoveUser(const std::string& id) { return RemoveRecordAt(FindRecordIndex(id)); }
    // FALSE (with LastError), changing nothing, for an index out of range or a
    // new key AddRecord would refuse.
    bool SetUser(int index, const CUser& user) { return SetRecord(index, user); }
    bool UpdateUser(const std::string& id, const CUser& user) {
        return SetRecord(FindRecordIndex(id), user);
    }
};

} // namespace bv
