#include "engine/FtpEngine.h"

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <csignal>

#include "platform/LocalAddresses.h"
#include "platform/Text.h"
#include "store/Snapshot.h"

namespace bv {
namespace {

constexpr DWORD kLogServer = 0x40; // LOG_SERVER
// Malloc arenas the session threads share.
constexpr int kMallocArenas = 8;

} // namespace

CFtpEngine::CFtpEngine(EngineContext context)
    : m_context(std::move(context)), m_preLoginPlaces(std::make_shared<CPreLoginPlaces>(
                                         m_context.PreLoginPerAddress, m_context.PreLoginTotal)),
      m_clients(*this), m_listener(*this) {
    // Every session thread would otherwise get a malloc arena of its own (up
    // to eight per core), and each arena keeps the pieces its sessions freed:
    // rounds of logins and transfers grew the process. With only two, 300
    // sessions starting at once queued on the arenas' locks; eight keep them
    // apart, and the log writer hands the freed pages back.
    ::mallopt(M_ARENA_MAX, kMallocArenas);
    // sendfile takes no MSG_NOSIGNAL: a download to a data connection that a
    // disconnect has shut down must fail with EPIPE, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    cpu_set_t cores;
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0)
        m_nCores = std::max(1, CPU_COUNT(&cores));
    if (m_context.LocalIPs.empty())
        ReadLocalIPs(m_localIPs);
    else
        m_localIPs = m_context.LocalIPs;
}

void CFtpEngine::ReadLocalIPs(std::vector<std::string>& list) const {
    if (m_context.ReadLocalIPs)
        m_context.ReadLocalIPs(list);
    else
        GetLocalIPList(list);
}

CFtpEngine::~CFtpEngine() {
    m_listener.StopListenThread();
    m_listener.StopListen();
    m_clients.CloseAll();
    JoinWorkers();
}

std::shared_ptr<const CSettingsSnapshot> CFtpEngine::Settings() const {
    if (m_context.Settings)
        if (auto snapshot = m_context.Settings())
            return snapshot;
    return CurrentSettings();
}

void CFtpEngine::AddLog(DWORD objectId, DWORD flags, DWORD category, const std::string& userId,
                        const std::string& groupName, const std::string& ip,
                        const std::string& host, const std::string& text) {
    EngineLogLine line;
    line.ObjectID = objectId;
    line.Flags = flags;
    line.Category = category;
    line.UserID = userId;
    line.GroupName = groupName;
    line.IP = ip;
    line.Host = host;
    line.Text = text;
    PostLog(std::move(line));
}

void CFtpEngine::PostLog(EngineLogLine line) {
    if (m_context.Log)
        m_context.Log->PostLog(std::move(line));
}

void CFtpEngine::ServerLog(DWORD flags, const std::string& text, const std::string& ip) {
    AddLog(0, flags, kLogServer, {}, {}, ip, {}, text);
}

std::vector<std::string> CFtpEngine::LocalIPs() const {
    std::lock_guard lock(m_addressLock);
    return m_localIPs;
}

void CFtpEngine::RefreshLocalIPs() {
    // By the rule of the list made at start-up, so that a refresh changes
    // only what the host changed.
    std::vector<std::string> addresses;
    ReadLocalIPs(addresses);
    std::lock_guard lock(m_addressLock);
    m_localIPs = std::move(addresses);
}

void CFtpEngine::SetServiceStopped(bool stopped) {
    m_bServiceStopped.store(stopped);
    m_listener.WakeAcceptor();
}

std::string CFtpEngine::BoundHomeIP() const {
    std::lock_guard lock(m_addressLock);
    return m_strBoundHomeIP;
}

void CFtpEngine::SetBound(int port, const std::string& homeIp) {
    std::lock_guard lock(m_addressLock);
    m_nBoundPort.store(port);
    m_strBoundHomeIP = homeIp;
}

void CFtpEngine::WorkerStarted() {
    std::lock_guard lock(m_workersLock);
    ++m_nLiveWorkers;
}

void CFtpEngine::WorkerFinished(std::thread handle) {
    std::vector<std::thread> done;
    {
        std::lock_guard lock(m_workersLock);
        // Threads that handed their handle over earlier have returned or are
        // about to; joining them here keeps the list short.
        done.swap(m_finishedWorkers);
        if (handle.joinable())
            m_finishedWorkers.push_back(std::move(handle));
        --m_nLiveWorkers;
        m_workersDone.notify_all();
    }
    for (auto& thread : done)
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
            thread.join();
}

void CFtpEngine::JoinWorkers() {
    std::vector<std::thread> done;
    {
        std::unique_lock lock(m_workersLock);
        // Every session thread has been told to stop and watches for it, so
        // this wait ends.
        m_workersDone.wait(lock, [this] { return m_nLiveWorkers == 0; });
        done.swap(m_finishedWorkers);
    }
    for (auto& thread : done)
        if (thread.joinable())
            thread.join();
}

void CFtpEngine::ReportOSCallError(int kind, int code, const std::string& detail) const {
    IEngineSink* sink = Sink();
    if (!sink)
        return;
    // On a session's behalf the detail holds what the client named (a path
    // it sent): cut, as every client text in a server line is.
    if (LineCause() != 0 && detail.size() > kClientTextInServerLine)
        sink->ReportOSCallError(kind, code, std::string(CutUtf8(detail, kClientTextInServerLine)));
    else
        sink->ReportOSCallError(kind, code, detail);
}

void CFtpEngine::ReportOSCallError(int kind, const Error& failure, const std::string& path) const {
    ReportOSCallError(kind, failure.code, failure.what + ": " + path);
}

} // namespace bv
