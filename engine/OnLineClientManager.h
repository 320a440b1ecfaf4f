#pragma once
// The sessions that are online, the temporary black list, and the admission
// checks that count them.
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/EngineServices.h"
#include "engine/SessionStatus.h"
#include "store/Records.h"

namespace bv {

class COnLineClient;
class CFtpEngine;
struct CSettingsSnapshot;

// One temporary black-list entry: this account may not log in from this address.
struct CBlackListEntry {
    std::time_t Time = std::time(nullptr);
    std::string IPAddress;
    std::string UserID;
};

// One row of the file transfer monitor.
struct CTransferInfo {
    CSessionState State;
    unsigned long long BytesDone = 0;
    unsigned long long FileSize = 0;
    int LastClock = 0;
    int StartClock = 0;
    int SpeedLimit = 0;
    DWORD SessionID = 0;
    std::string Path;
    std::string UserID;
};

using SessionPtr = std::shared_ptr<COnLineClient>;

class COnLineClientManager {
public:
    explicit COnLineClientManager(CFtpEngine& engine) : m_engine(engine) {}
    COnLineClientManager(const COnLineClientManager&) = delete;
    COnLineClientManager& operator=(const COnLineClientManager&) = delete;

    // Session list. A session found here stays valid while the caller holds
    // the pointer, even after it has left the list.
    bool AddClient(SessionPtr client);
    int GetCount() const;
    SessionPtr GetClient(int index) const;
    SessionPtr FindClientByID(DWORD sessionId) const;
    std::vector<SessionPtr> GetClients() const;
    // Removes the session and tells its thread to stop, then looks every
    // 10 ms, at most 10 times, whether the thread has finished; FALSE when
    // not listed.
    bool RemoveClient(const COnLineClient* client);
    // Closes every session the way a disconnect does: each thread then ends
    // its session with the close line and the session-closed notices, and
    // takes it off the list.
    void DisconnectAll();
    // Shuts every session down, stops its thread and empties the list,
    // without the close reports: what is left when the engine goes.
    void CloseAll();
    // Copies the account's home and its group's name and folder into the session.
    void SetClientInfo(COnLineClient& client, const CSettingsSnapshot& settings) const;
    // The account's stored password, hashed; for an account that does not
    // exist or whose stored text cannot be read, a hash no password matches.
    std::string GetStoredPassword(const CSettingsSnapshot& settings,
                                  const std::string& userId) const;
    // The hash no password matches, made once with the hashing of the stored ones.
    static const std::string& DummyPasswordHash();
    // Sessions of that account; adds sessions, files up and files down into totals.
    int CountUserClients(const std::string& userId, int* totals = nullptr) const;
    int CountGroupModeClients(const std::string& groupName) const;
    // Logged-in sessions of the account other than `asking`, optionally only
    // those from one address.
    int CountLoggedInClients(const std::string& userId, const std::string* ip,
                             const COnLineClient* asking) const;
    bool GetTransferInfo(int index, CTransferInfo* info) const;
    // Hands a log line to the window attached to that session; FALSE when
    // there is no such session or window.
    bool PostToMonitor(DWORD sessionId, const EngineLogLine& line) const;
    // Ends every session idle for the configured time-out (minutes) at `now`;
    // the number ended.
    int CheckIdleSessions(std::time_t now);
    // The disconnect command of the management windows; with `blackList` the
    // account and address are also put on the black list. FALSE when no such
    // session is online.
    bool DisconnectSession(DWORD sessionId, bool blackList);

    // Temporary black list.
    bool AddBlackList(const std::string& userId, const std::string& ip);
    bool RemoveBlackList(const std::string& userId, const std::string& ip);
    // Gives the entry at `index` another account and address; its time stays.
    bool ChangeBlackList(std::size_t index, const std::string& userId, const std::string& ip);
    bool IsBlackListed(const std::string& userId, const std::string& ip) const;
    void ClearBlackList();
    std::vector<CBlackListEntry> GetBlackList() const;

    // Admission checks (TRUE = admitted).
    static bool MatchIP(const std::string& pattern, const std::string& address);
    static bool MatchIPPart(const std::string& pattern, const std::string& part);
    static bool CheckIPRules(const std::vector<CIPItem>& rules, const std::string& ip);
    bool CheckServerIP(const CSettingsSnapshot& settings, const std::string& ip) const;
    bool CheckGroupIP(const CSettingsSnapshot& settings, const std::string& groupName,
                      const std::string& ip) const;
    bool CheckUserIP(const CSettingsSnapshot& settings, const std::string& userId,
                     const std::string& ip) const;
    bool CheckUserLimit(const CSettingsSnapshot& settings, const std::string& userId,
                        const COnLineClient* asking) const;
    bool CheckUserIPLimit(const CSettingsSnapshot& settings, const std::string& userId,
                          const std::string& ip, const COnLineClient* asking) const;
    bool CheckGroupLimit(const CSettingsSnapshot& settings, const std::string& groupName) const;
    // Folder rights and quotas by an account's own rules, a group's rules,
    // or the members' rights of the rules of an account whose home is
    // visited (TRUE = allowed). A quota check's `left` gets the MB still free
    // under a limit, 0 without one, -1 when the limit is reached;
    // `replacedBytes` of the folder are not counted (a file an upload replaces).
    static bool CheckUserDirRight(const CSettingsSnapshot& settings, const std::string& userId,
                                  const std::string& path, DWORD bits);
    static bool CheckGroupDirRight(const CSettingsSnapshot& settings, const std::string& groupName,
                                   const std::string& path, DWORD bits);
    static bool CheckOtherHomeRight(const CSettingsSnapshot& settings, const std::string& memberId,
                                    const std::string& path, DWORD bits);
    static bool CheckUserQuota(const CSettingsSnapshot& settings, const std::string& userId,
                               const std::string& folder, int* left,
                               unsigned long long replacedBytes = 0);
    static bool CheckGroupQuota(const CSettingsSnapshot& settings, const std::string& groupName,
                                const std::string& folder, int* left,
                                unsigned long long replacedBytes = 0);
    static bool CheckOtherHomeQuota(const CSettingsSnapshot& settings, const std::string& memberId,
                                    const std::string& folder, int* left,
                                    unsigned long long replacedBytes = 0);
    // The regular files directly in the folder, in whole MB; 0 when unreadable.
    static int GetFolderSizeMB(const std::string& folder);
    // The six-letter rights texts of the listings' long lines, for the files
    // of a folder and for the folder itself, by an account's or a group's
    // folder rules.
    static std::string GetUserFileModeText(const CSettingsSnapshot& settings,
                                           const std::string& userId, const std::string& path);
    static std::string GetUserDirModeText(const CSettingsSnapshot& settings,
                                          const std::string& userId, const std::string& path);
    static std::string GetGroupFileModeText(const CSettingsSnapshot& settings,
                                            const std::string& groupName, const std::string& path);
    static std::string GetGroupDirModeText(const CSettingsSnapshot& settings,
                                           const std::string& groupName, const std::string& path);
    // The speed limit in KB/s (0: none); the group's limit counts only
    // while the session is in the group folder.
    int GetMaxSpeed(const CSettingsSnapshot& settings, const std::string& userId,
                    bool groupMode) const;
    // Held while a login is admitted and marked logged in.
    std::mutex& LoginLock() { return m_loginLock; }

private:
    CFtpEngine& m_engine;

    // Guards the session list.
    mutable std::mutex m_listLock;
    std::vector<SessionPtr> m_clients;

    // Guards the black list.
    mutable std::mutex m_blackListLock;
    std::vector<CBlackListEntry> m_blackList;

    std::mutex m_loginLock;
};

} // namespace bv
