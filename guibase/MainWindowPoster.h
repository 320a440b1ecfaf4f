#pragma once
// Posts events to the main window from any thread. While there is no main
// window (early start-up, after it has gone) an event is freed at once.
#include <QObject>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "engine/EngineSink.h"

namespace bv {

class CMainWindowPoster {
public:
    // What may wait for the main window, about, before the copies of session
    // lines and the security events are dropped.
    static constexpr std::size_t kDefaultWaitingLimit = 2u << 20;

    // Takes the event; called from any thread, and never waits for the
    // window: past the limit a copy that only shows is dropped and counted,
    // and a refresh already waiting is not queued twice.
    void Post(QEvent* event);
    // The events dropped since the last call.
    std::uint64_t TakeDropped();
    void SetWaitingLimit(std::size_t bytes);
    // Set when the main window exists; cleared before it is destroyed. On
    // the main window's thread.
    void SetTarget(QObject* target);
    // Hands `event` to the main window at once and returns when it has been
    // handled; on the main window's thread. Without a main window nothing
    // happens.
    void Send(QEvent& event);
    // Hands the waiting events to the main window, in the order they came,
    // as many as waited when the relay's wake-up arrived; on the window's thread.
    void Deliver();

private:
    void WakeRelay(bool waiting);
    // Under the lock: TRUE when `event` is not to be queued.
    bool Refuses(const QEvent& event, std::size_t cost);

    // Guards the target and the queue, so no event is posted to a window
    // being destroyed.
    std::mutex m_lock;
    QObject* m_target = nullptr;
    // Sessions post by the thousand a second: they queue here, and only the
    // first of a run wakes the window's thread, which then takes them all.
    std::deque<QEvent*> m_queue;
    // Taken from the queue by a delivery and not yet handed over; only the
    // window's thread touches it.
    std::deque<QEvent*> m_taken;
    QObject* m_relay = nullptr; // a child of the target, on its thread
    bool m_bWakePending = false;
    // What the queue holds, about; a delivery takes it all at once.
    std::size_t m_waitingBytes = 0;
    std::size_t m_waitingLimit = kDefaultWaitingLimit;
    std::uint64_t m_dropped = 0;
    // The session windows' refreshes in the queue: one of each is enough,
    // since a refresh shows the session as it is when it is handled.
    std::set<std::pair<DWORD, int>> m_waitingRefreshes;
};

CMainWindowPoster& MainWindowPoster();

// The engine's notices, posted to the main window.
class CQtEngineSink : public IEngineSink {
public:
    void SessionNotify(DWORD code, DWORD sessionId) override;
    void SecurityEvent(std::unique_ptr<CSecureEventNotify> notice) override;
    void SessionWindowRefresh(DWORD sessionId, int part) override;
    void SessionWindowLog(DWORD sessionId, const EngineLogLine& line) override;
    void SessionWindowClose(DWORD sessionId) override;
    void GroupLogWindowClose(const std::string& groupName) override;
    void ExitCommand() override;
    void ReportOSCallError(int kind, int code, const std::string& detail) override;
};

} // namespace bv
