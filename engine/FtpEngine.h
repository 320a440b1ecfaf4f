#pragma once
// The FTP service as one object: the listening socket, the online sessions and
// their threads, the counters, and the neighbours the engine reports to.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/AccountSpace.h"
#include "engine/EngineServices.h"
#include "engine/EngineSink.h"
#include "engine/HideSocketWnd.h"
#include "engine/OnLineClientManager.h"
#include "engine/PreLoginPlaces.h"
#include "engine/TransferWindow.h"
#include "platform/Result.h"

namespace bv {

struct CSettingsSnapshot;

struct EngineContext {
    IEngineSink* Sink = nullptr;         // nullptr: nothing is told to any window
    IEngineLog* Log = nullptr;           // nullptr: lines are dropped
    IStatsSink* Stats = nullptr;         // nullptr: no statistics feed
    IReportSink* Report = nullptr;       // nullptr: no mail report
    IPluginDirectory* Plugins = nullptr; // nullptr: no plug-in is loaded
    IFileOpener* Opener = nullptr;       // nullptr: uploaded files are never opened
    // Where sessions take their settings from; empty: the published snapshot.
    std::function<std::shared_ptr<const CSettingsSnapshot>()> Settings;
    // The host's IPv4 addresses; empty: read at start.
    std::vector<std::string> LocalIPs;
    // How the host's addresses are read, at start and at every refresh;
    // empty: from its interfaces as they are (GetLocalIPList).
    std::function<void(std::vector<std::string>&)> ReadLocalIPs;
    // How long a download waits for a client that takes nothing before it
    // ends as failed; tests shorten it.
    int DownloadStallMs = kDownloadStallMs;
    // The places of sessions not yet logged in, per address and in all (0:
    // the defaults), and how long a session may take to log in; tests
    // lower them.
    int PreLoginPerAddress = 0;
    int PreLoginTotal = 0;
    int LoginDeadlineMs = kLoginDeadlineSeconds * 1000;
};

class CFtpEngine {
public:
    explicit CFtpEngine(EngineContext context);
    // Stops listening, ends every session and waits for their threads.
    ~CFtpEngine();
    CFtpEngine(const CFtpEngine&) = delete;
    CFtpEngine& operator=(const CFtpEngine&) = delete;

    CHideSocketWnd& Listener() { return m_listener; }
    COnLineClientManager& Clients() { return m_clients; }

    std::shared_ptr<const CSettingsSnapshot> Settings() const;
    IEngineSink* Sink() const { return m_context.Sink; }
    IStatsSink* Stats() const { return m_context.Stats; }
    IReportSink* Report() const { return m_context.Report; }
    IPluginDirectory* Plugins() const { return m_context.Plugins; }
    IFileOpener* Opener() const { return m_context.Opener; }
    int DownloadStallMs() const { return m_context.DownloadStallMs; }
    int LoginDeadlineMs() const { return m_context.LoginDeadlineMs; }
    CPreLoginPlaces& PreLoginPlaces() { return *m_preLoginPlaces; }
    // A failed system call for the windows and the server log (kind ECODE_*,
    // errno, a detail such as the path); nothing without a sink.
    void ReportOSCallError(int kind, int code, const std::string& detail) const;
    // The same for a failure that names its call: the detail reads "call: path".
    void ReportOSCallError(int kind, const Error& failure, const std::string& path) const;

    // Log lines (the writer's AddLog / AddLogRes).
    void AddLog(DWORD objectId, DWORD flags, DWORD category, const std::string& userId,
                const std::string& groupName, const std::string& ip, const std::string& host,
                const std::string& text);
    void PostLog(EngineLogLine line);
    void ServerLog(DWORD flags, const std::string& text, const std::string& ip = {});

    // The host's IPv4 addresses, as dotted texts ("127.0.0.1" when none).
    std::vector<std::string> LocalIPs() const;
    void RefreshLocalIPs();

    // The FTP service stopped at the user's request: accepts are refused and the
    // last session's end asks the program to exit.
    void SetServiceStopped(bool stopped);
    bool IsServiceStopped() const { return m_bServiceStopped.load(); }

    // Counters since start.
    std::uint64_t TotalConnections() const { return m_nTotalConnections.load(); }
    void CountConnection() { ++m_nTotalConnections; }
    std::uint64_t TotalUploads() const { return m_nTotalUploads.load(); }
    std::uint64_t TotalDownloads() const { return m_nTotalDownloads.load(); }
    void CountDownload() { ++m_nTotalDownloads; }
    void CountUpload() { ++m_nTotalUploads; }
    // Transfers running now, against the cores the process may run on:
    // with more of them than cores, their blocks are kept small enough to
    // stay in a core's cache.
    void TransferStarted() { m_nRunningTransfers.fetch_add(1, std::memory_order_relaxed); }
    void TransferEnded() { m_nRunningTransfers.fetch_sub(1, std::memory_order_relaxed); }
    bool MoreTransfersThanCores() const {
        return m_nRunningTransfers.load(std::memory_order_relaxed) > m_nCores;
    }
    int BoundPort() const { return m_nBoundPort.load(); }
    std::string BoundHomeIP() const;
    void SetBound(int port, const std::string& homeIp);

    // Where the service keeps its state, for the plug-in host table. Only the
    // GUI thread changes what the address list, the bound address and the
    // local addresses point at, and plug-ins read them there.
    struct StateAddresses {
        const std::string* BoundHomeIP;
        const std::atomic<int>* BoundPort;
        const std::vector<std::string>* LocalIPs;
        const std::atomic<bool>* ServiceStopped;
        const std::atomic<std::uint64_t>* TotalConnections;
        const std::atomic<std::uint64_t>* TotalUploads;
        const std::atomic<std::uint64_t>* TotalDownloads;
    };
    StateAddresses Addresses() const {
        return {&m_strBoundHomeIP,    &m_nBoundPort,    &m_localIPs,       &m_bServiceStopped,
                &m_nTotalConnections, &m_nTotalUploads, &m_nTotalDownloads};
    }

    // The one measure of each account's home that its sessions share.
    CAccountSpaces& AccountSpaces() { return m_accountSpaces; }
    // The one measure of each quota folder that every session writing into
    // it shares, whoever's rule gives the quota.
    CAccountSpaces& FolderSpaces() { return m_folderSpaces; }

    // A new unique session id.
    DWORD NextSessionID() { return m_nextSessionID.fetch_add(1); }

    // Session threads report here: started, and finished with their handle.
    void WorkerStarted();
    void WorkerFinished(std::thread handle);
    // Waits until every session thread has ended and joins them.
    void JoinWorkers();

private:
    void ReadLocalIPs(std::vector<std::string>& list) const;

    EngineContext m_context;
    std::atomic<bool> m_bServiceStopped{false};
    std::atomic<std::uint64_t> m_nTotalConnections{0};
    std::atomic<std::uint64_t> m_nTotalUploads{0};
    std::atomic<std::uint64_t> m_nTotalDownloads{0};
    std::atomic<int> m_nBoundPort{0};
    std::atomic<DWORD> m_nextSessionID{1};
    std::atomic<int> m_nRunningTransfers{0};
    CAccountSpaces m_accountSpaces;
    CAccountSpaces m_folderSpaces;
    int m_nCores = 1;
    // Shared with the places the sessions hold, which may outlive the engine.
    std::shared_ptr<CPreLoginPlaces> m_preLoginPlaces;

    // Guards the bound address and the local address list.
    mutable std::mutex m_addressLock;
    std::string m_strBoundHomeIP;
    std::vector<std::string> m_localIPs;

    // Guards the count of running session threads and the finished handles.
    mutable std::mutex m_workersLock;
    std::condition_variable m_workersDone;
    int m_nLiveWorkers = 0;
    std::vector<std::thread> m_finishedWorkers;

    COnLineClientManager m_clients;
    CHideSocketWnd m_listener;
};

} // namespace bv
