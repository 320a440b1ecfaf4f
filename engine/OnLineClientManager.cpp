#include "engine/OnLineClientManager.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/FtpEngine.h"
#include "engine/OnLineClient.h"
#include "store/PasswordHash.h"
#include "store/Snapshot.h"

namespace bv {
namespace {

// How long a stop looks for the thread's end: this many looks, this far apart.
constexpr int kFinishedLooks = 10;
constexpr auto kFinishedLookGap = std::chrono::milliseconds(10);

// Stops a session's thread; the thread keeps the session alive until it ends.
// The stop is set before the connection is shut down, so the thread ends
// without the close report; the shutdown also ends a reply that waits for a
// client that does not read. A thread that has not finished after the looks
// ends by itself. On the session's own thread (its close report) the thread
// cannot finish while it waits here, so it does not look.
void TellSessionToStop(COnLineClient& client) {
    COnLineClientThread& thread = client.Thread();
    thread.SetStop();
    thread.SignalTerminate();
    client.CloseControlSocket();
}

// Looks until every one of the sessions' threads has finished, or the looks
// are used up; the threads were told to stop first, all of them, so a
// thousand sessions cost one round of looks, not a thousand.
void LookForFinishedThreads(const std::vector<SessionPtr>& sessions) {
    auto allFinished = [&sessions] {
        return std::all_of(sessions.begin(), sessions.end(), [](const SessionPtr& client) {
            return !client || client->Thread().IsCurrent() || client->Thread().IsFinished();
        });
    };
    for (int look = 0; look < kFinishedLooks && !allFinished(); ++look)
        std::this_thread::sleep_for(kFinishedLookGap);
}

} // namespace

bool COnLineClientManager::AddClient(SessionPtr client) {
    if (!client)
        return false;
    std::lock_guard lock(m_listLock);
    m_clients.push_back(std::move(client));
    return true;
}

int COnLineClientManager::GetCount() const {
    std::lock_guard lock(m_listLock);
    return static_cast<int>(m_clients.size());
}

SessionPtr COnLineClientManager::GetClient(int index) const {
    std::lock_guard lock(m_listLock);
    if (index < 0 || index >= static_cast<int>(m_clients.size()))
        return nullptr;
    return m_clients[static_cast<std::size_t>(index)];
}

SessionPtr COnLineClientManager::FindClientByID(DWORD sessionId) const {
    std::lock_guard lock(m_listLock);
    for (const auto& client : m_clients)
        if (client && client->Status().SessionID() == sessionId)
            return client;
    return nullptr;
}

std::vector<SessionPtr> COnLineClientManager::GetClients() const {
    std::lock_guard lock(m_listLock);
    return m_clients;
}

bool COnLineClientManager::RemoveClient(const COnLineClient* client) {
    SessionPtr removed;
    {
        std::lock_guard lock(m_listLock);
        auto it = std::find_if(m_clients.begin(), m_clients.end(),
                               [client](const SessionPtr& entry) { return entry.get() == client; });
        if (it == m_clients.end())
            return false;
        removed = std::move(*it);
        m_clients.erase(it);
    }
    TellSessionToStop(*removed);
    LookForFinishedThreads({removed});
    return true;
}

void COnLineClientManager::DisconnectAll() {
    for (const auto& client : GetClients())
        if (client)
            client->Close();
}

void COnLineClientManager::CloseAll() {
    std::vector<SessionPtr> all;
    {
        std::lock_guard lock(m_listLock);
        all.swap(m_clients);
    }
    for (const auto& client : all)
        if (client)
            TellSessionToStop(*client);
    LookForFinishedThreads(all);
}

// A hash of no account's password: a password for an account that does not
// exist, or whose stored text cannot be read, is checked against it, so the
// refusal costs what a wrong password costs and its timing tells nothing
// about which accounts exist.
const std::string& COnLineClientManager::DummyPasswordHash() {
    static const std::string hash = HashPassword("no account has this password").value_or("");
    return hash;
}

std::string COnLineClientManager::GetStoredPassword(const CSettingsSnapshot& settings,
                                                    const std::string& userId) const {
    const CUser* account = settings.Users.FindUser(userId);
    if (!account || account->IsPasswordUnreadable())
        return DummyPasswordHash();
    return account->StoredPassword();
}

void COnLineClientManager::SetClientInfo(COnLineClient& client,
                                         const CSettingsSnapshot& settings) const {
    const CUser* account = settings.Users.FindUser(client.Status().UserID());
    if (!account)
        return;
    const CGroup* group = settings.Groups.FindGroup(account->GroupName);
    client.Status().SetHomeInfo(account->HomePath, group ? group->GroupName : std::string(),
                                group ? group->HomePath : std::string(), group != nullptr);
}

int COnLineClientManager::CountUserClients(const std::string& userId, int* totals) const {
    std::lock_guard lock(m_listLock);
    int count = 0;
    for (const auto& client : m_clients) {
        if (!client || client->Status().UserID() != userId)
            continue;
        ++count;
        if (totals) {
            totals[0] += 1;
            totals[1] += client->Status().FilesUp();
            totals[2] += client->Status().FilesDown();
        }
    }
    return count;
}

int COnLineClientManager::CountGroupModeClients(const std::string& groupName) const {
    std::lock_guard lock(m_listLock);
    return static_cast<int>(
        std::count_if(m_clients.begin(), m_clients.end(), [&](const SessionPtr& client) {
            return client && client->Status().IsState(CS_GROUP_MODE) &&
                   client->Status().GroupName() == groupName;
        }));
}

int COnLineClientManager::CountLoggedInClients(const std::string& userId, const std::string* ip,
                                               const COnLineClient* asking) const {
    std::lock_guard lock(m_listLock);
    return static_cast<int>(
        std::count_if(m_clients.begin(), m_clients.end(), [&](const SessionPtr& client) {
            return client && client.get() != asking && client->Status().IsOption(OPT_LOGGED_IN) &&
                   (!ip || client->Status().IP() == *ip) && client->Status().UserID() == userId;
        }));
}

bool COnLineClientManager::GetTransferInfo(int index, CTransferInfo* info) const {
    if (!info)
        return false;
    SessionPtr client = GetClient(index);
    if (!client)
        return false;
    info->State = CSessionState::From(client->Status().State());
    info->SessionID = client->Status().SessionID();
    info->UserID = client->Status().UserID();
    const CTransferTiming timing = client->Transfers().Timing();
    info->BytesDone = timing.Bytes;
    info->FileSize = timing.Size;
    info->StartClock = timing.StartClock;
    info->LastClock = timing.LastClock;
    // The working path of the mode the session is in.
    info->Path = client->ModeView().Path;
    info->SpeedLimit = GetMaxSpeed(*m_engine.Settings(), info->UserID, info->State.InGroup());
    return true;
}

bool COnLineClientManager::PostToMonitor(DWORD sessionId, const EngineLogLine& line) const {
    // The list's lock, then the session's monitor lock.
    std::lock_guard lock(m_listLock);
    for (const auto& client : m_clients)
        if (client && client->Status().SessionID() == sessionId)
            return client->PostToMonitor(line);
    return false;
}

int COnLineClientManager::CheckIdleSessions(std::time_t now) {
    const int minutes = m_engine.Settings()->Server.IdleTimeOut;
    if (minutes <= 0)
        return 0;
    int ended = 0;
    for (const auto& client : GetClients()) {
        if (client && !client->IsClosing() &&
            now - client->Status().LastCommandTime() >= static_cast<std::time_t>(minutes) * 60) {
            client->Close();
            ++ended;
        }
    }
    return ended;
}

bool COnLineClientManager::DisconnectSession(DWORD sessionId, bool blackList) {
    SessionPtr client = FindClientByID(sessionId);
    if (!client)
        return false;
    if (blackList)
        AddBlackList(client->Status().UserID(), client->Status().IP());
    client->Close();
    return true;
}

bool COnLineClientManager::AddBlackList(const std::string& userId, const std::string& ip) {
    std::lock_guard lock(m_blackListLock);
    for (const auto& entry : m_blackList)
        if (entry.UserID == userId && entry.IPAddress == ip)
            return true;
    CBlackListEntry entry;
    entry.IPAddress = ip;
    entry.UserID = userId;
    m_blackList.push_back(std::move(entry));
    return true;
}

bool COnLineClientManager::ChangeBlackList(std::size_t index, const std::string& userId,
                                           const std::string& ip) {
    std::lock_guard lock(m_blackListLock);
    if (index >= m_blackList.size())
        return false;
    m_blackList[index].UserID = userId;
    m_blackList[index].IPAddress = ip;
    return true;
}

bool COnLineClientManager::RemoveBlackList(const std::string& userId, const std::string& ip) {
    std::lock_guard lock(m_blackListLock);
    auto it =
        std::find_if(m_blackList.begin(), m_blackList.end(), [&](const CBlackListEntry& entry) {
            return entry.UserID == userId && entry.IPAddress == ip;
        });
    if (it == m_blackList.end())
        return false;
    m_blackList.erase(it);
    return true;
}

bool COnLineClientManager::IsBlackListed(const std::string& userId, const std::string& ip) const {
    std::lock_guard lock(m_blackListLock);
    return std::any_of(m_blackList.begin(), m_blackList.end(), [&](const CBlackListEntry& entry) {
        return entry.UserID == userId && entry.IPAddress == ip;
    });
}

void COnLineClientManager::ClearBlackList() {
    std::lock_guard lock(m_blackListLock);
    m_blackList.clear();
}

std::vector<CBlackListEntry> COnLineClientManager::GetBlackList() const {
    std::lock_guard lock(m_blackListLock);
    return m_blackList;
}

} // namespace bv
