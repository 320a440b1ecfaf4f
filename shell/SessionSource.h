#pragma once
// What the window side reads of the engine and asks of it. The sessions are
// read only by the session model (SessionTableModel.h), which every window
// reads in turn; the rest is the server's state and the few actions the
// windows take on sessions and on the temporary black list.
#include <string>
#include <vector>

#include "engine/OnLineClientManager.h"
#include "shell/SessionInfo.h"

namespace bv {

class ISessionSource {
public:
    virtual ~ISessionSource() = default;
    // Every online session in list order, each copied under its own locks,
    // and one session by its id (FALSE when it is not online).
    virtual std::vector<CSessionListEntry> ListSessions() const = 0;
    virtual bool GetSessionListEntry(DWORD sessionId, CSessionListEntry* entry) const = 0;
    // The running transfers: the number of online sessions, and the transfer
    // record of the session at an index (FALSE when the index is gone).
    virtual int SessionCount() const = 0;
    virtual bool GetTransferInfo(int index, CTransferInfo* info) const = 0;
    // A copy of what a session window shows of that session; FALSE when it
    // is not online.
    virtual bool GetSessionWindowInfo(DWORD sessionId, CSessionWindowInfo* info) const = 0;
    // Tells the session whether a window follows it.
    virtual void SetSessionMonitored(DWORD sessionId, bool monitored) = 0;
};

class IEngineHost : public ISessionSource {
public:
    virtual int OnlineCount() const = 0;
    virtual bool IsListening() const = 0;
    virtual bool IsServiceStopped() const = 0;
    virtual std::string BoundHomeIP() const = 0;
    virtual int BoundPort() const = 0;
    // Reads the host's addresses again and returns them.
    virtual std::vector<std::string> RefreshLocalIPs() = 0;
    // Stops listening and starts again with the settings in force.
    virtual void RestartListening() = 0;
    // Closes sessions idle longer than the idle time-out.
    virtual void CheckIdleSessions() = 0;
    // The caption of a session's window.
    virtual std::string SessionTitle(DWORD sessionId) const = 0;
    // Disconnects a session, also black-listing it; FALSE when it is gone.
    virtual bool DisconnectSession(DWORD sessionId, bool blackList) = 0;
    // Puts a session's account and address on the temporary black list.
    virtual bool BlackListSession(DWORD sessionId) = 0;
    virtual CServerCounters ServerCounters() const = 0;
    // The temporary black list, in the order of adding.
    virtual std::vector<CBlackListEntry> BlackList() const = 0;
    virtual bool AddBlackList(const std::string& userId, const std::string& ip) = 0;
    virtual bool RemoveBlackList(const std::string& userId, const std::string& ip) = 0;
    virtual bool ChangeBlackList(int index, const std::string& userId, const std::string& ip) = 0;
};

} // namespace bv
