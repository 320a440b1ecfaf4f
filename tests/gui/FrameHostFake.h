/*
 * Gives window tests one object that serves as both the main window's host and the engine's host.
 * Queries report a server that is listening and running, with no sessions, no black list entries
 * and default counters. Each setup or session action does nothing and returns false. A test
 * derives from it and overrides only the calls its scenario needs.
 */
#pragma once
// A program and an engine around a main window that answer nothing: each
// window test's fake overrides what it needs.
#include <string>
#include <vector>

#include "shell/BVSMainFrame.h"
#include "shell/SessionSource.h"

namespace bv {

class FrameHostFake : public IMainFrameHost, public IEngineHost {
public:
    // IMainFrameHost
    void ExitCommand(bool) override {}
    bool OpenServerSetupAtLogOptions() override { return false; }
    bool OpenGroupSetupAt(const std::string&, int) override { return false; }
    bool OpenUserSetupAt(const std::string&, int) override { return false; }
    // IEngineHost
    int OnlineCount() const override { return 0; }
    bool IsListening() const override { return true; }
    bool IsServiceStopped() const override { return false; }
    std::string BoundHomeIP() const override { return ""; }
    // Port 21 comes with an empty home IP, so anything that shows the bound address gets a port
    // but no address.
    int BoundPort() const override { return 21; }
    std::vector<std::string> RefreshLocalIPs() override { return {}; }
    void RestartListening() override {}
    void CheckIdleSessions() override {}
    // Names a session by its id in decimal: session 7 gives "7".
    std::string SessionTitle(DWORD sessionId) const override { return std::to_string(sessionId); }
    bool DisconnectSession(DWORD, bool) override { return false; }
    bool BlackListSession(DWORD) override { return false; }
    CServerCounters ServerCounters() const override { return {}; }
    std::vector<CBlackListEntry> BlackList() const override { return {}; }
    bool AddBlackList(const std::string&, const std::string&) override { return false; }
    bool RemoveBlackList(const std::string&, const std::string&) override { return false; }
    bool ChangeBlackList(int, const std::string&, const std::string&) override { return false; }
    // ISessionSource
    std::vector<CSessionListEntry> ListSessions() const override { return {}; }
    // Returns false without writing through the pointer, so callers must not read the entry
    // afterwards.
    bool GetSessionListEntry(DWORD, CSessionListEntry*) const override { return false; }
    int SessionCount() const override { return 0; }
    bool GetTransferInfo(int, CTransferInfo*) const override { return false; }
    bool GetSessionWindowInfo(DWORD, CSessionWindowInfo*) const override { return false; }
    void SetSessionMonitored(DWORD, bool) override {}
};

} // namespace bv
