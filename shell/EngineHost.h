#pragma once
// The FTP engine as the program holds it: made at start-up with the bridges
// to the services and the sink that posts its notices to the main window,
// started and stopped listening, stopped at exit; and the window side's one
// way to the engine's sessions, its state and its temporary black list.
#include <QObject>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "guibase/MainWindowPoster.h"
#include "shell/ServiceBridges.h"
#include "shell/SessionSource.h"
#include "shell/XdgOpener.h"

namespace bv {

class CFtpEngine;

class CEngineHost : public QObject, public IEngineHost {
    Q_OBJECT
public:
    CEngineHost();
    ~CEngineHost() override;

    // Makes the engine with the host's addresses of now; `listenThread` has
    // the listener wait for connections on a thread of its own.
    void Create(bool listenThread);
    // nullptr before Create and after Release.
    CFtpEngine* Engine() const { return m_engine.get(); }
    // The services' way to the engine (log, statistics, report).
    CServiceBridges& Bridges() { return m_bridges; }
    void SetServerStart(std::time_t start);

    // FALSE when the listening socket cannot be opened.
    bool StartListen();
    void StopListen();
    void SetServiceStopped(bool stopped);
    // Reopens the listening socket when it has gone.
    void SelfCheck();
    // The host's addresses, as the engine last read them.
    std::vector<std::string> LocalIPs() const;
    // Stops listening, disconnects every session and waits until every
    // session thread has ended; again, it does nothing.
    void Stop();
    // The services no longer reach the engine, and it goes.
    void Release();
    // The clock of the idle sweep; tests move it forward.
    void SetClock(std::function<std::time_t()> clock) { m_clock = std::move(clock); }

    // IEngineHost
    int OnlineCount() const override;
    bool IsListening() const override;
    bool IsServiceStopped() const override;
    std::string BoundHomeIP() const override;
    int BoundPort() const override;
    std::vector<std::string> RefreshLocalIPs() override;
    void RestartListening() override;
    void CheckIdleSessions() override;
    std::string SessionTitle(DWORD sessionId) const override;
    bool DisconnectSession(DWORD sessionId, bool blackList) override;
    bool BlackListSession(DWORD sessionId) override;
    CServerCounters ServerCounters() const override;
    std::vector<CBlackListEntry> BlackList() const override;
    bool AddBlackList(const std::string& userId, const std::string& ip) override;
    bool RemoveBlackList(const std::string& userId, const std::string& ip) override;
    bool ChangeBlackList(int index, const std::string& userId, const std::string& ip) override;
    // ISessionSource
    std::vector<CSessionListEntry> ListSessions() const override;
    bool GetSessionListEntry(DWORD sessionId, CSessionListEntry* entry) const override;
    int SessionCount() const override;
    bool GetTransferInfo(int index, CTransferInfo* info) const override;
    bool GetSessionWindowInfo(DWORD sessionId, CSessionWindowInfo* info) const override;
    void SetSessionMonitored(DWORD sessionId, bool monitored) override;

signals:
    // A session was put on the temporary black list.
    void blackListChanged();

private:
    CServiceBridges m_bridges;
    CQtEngineSink m_sink;
    CXdgOpener m_opener;
    std::unique_ptr<CFtpEngine> m_engine;
    std::function<std::time_t()> m_clock;
    std::time_t m_timeServerStart = 0;
};

} // namespace bv
