#pragma once
// Posts events to the main window from any thread. While there is no main
// window (early start-up, after it has gone) an event is freed at once.
#include <QObject>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "engine/EngineSink.h"
#include "services/QueueShares.h"

namespace bv {

class CSecurityEventEvent;

class CMainWindowPoster {
public:
    // What may wait for the main window, about, of what the sessions caused
    // (each having a share of it) and, apart, of the server's own lines,
    // before copies of lines are dropped.
    static constexpr std::size_t kDefaultWaitingLimit = 2u << 20;
    static constexpr std::size_t kDefaultOwnWaitingLimit = 8u << 20;
    // What a session that has little waiting may still post while the
    // others filled the queue.
    static constexpr std::size_t kQuietSessionBytes = 16u << 10;

    // Takes the event; called from any thread, and never waits for the
    // window: past its bound a copy of a line is dropped and counted, a
    // security event is counted into a waiting one of its kind and session,
    // and a refresh already waiting is not queued twice.
    void Post(QEvent* event);
    // The events dropped since the last call.
    std::uint64_t TakeDropped();
    void SetWaitingLimit(std::size_t bytes, std::size_t ownBytes = kDefaultOwnWaitingLimit);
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
    // Under the lock: TRUE when `event` goes no further: a refresh already
    // waiting, a copy past its bound (dropped and counted), or a security
    // event counted into one waiting.
    bool DropsOrMerges(QEvent& event, std::size_t cost);
    // Under the lock: TRUE, with the cost counted, when what `session`
    // (0: the server) has waiting leaves room for `cost` more.
    bool Admits(DWORD session, std::size_t cost);
    // Under the lock: TRUE when the event was counted into one waiting.
    bool MergesSecurityEvent(CSecurityEventEvent& event, DWORD session, std::size_t cost);
    // Under the lock: the queue was emptied.
    void ForgetWaiting();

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
    CQueueShares m_shares; // of what the queue holds
    std::size_t m_waitingLimit = kDefaultWaitingLimit;
    std::size_t m_ownWaitingLimit = kDefaultOwnWaitingLimit;
    // The security events waiting, by session and kind, that repeats are
    // counted into past the bound.
    std::map<std::pair<DWORD, WORD>, CSecureEventNotify*> m_waitingEvents;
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
