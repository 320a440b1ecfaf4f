#include "guibase/MainWindowPoster.h"

#include <QCoreApplication>

#include "guibase/GuiEvents.h"
#include "services/OSCallError.h"

namespace bv {

namespace {

// The wake-up of the main window's thread: one is waiting at a time.
class CPosterRelay final : public QObject {
public:
    using QObject::QObject;
    static QEvent::Type WakeType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    bool event(QEvent* event) override {
        if (event->type() != WakeType())
            return QObject::event(event);
        MainWindowPoster().Deliver();
        return true;
    }
};

std::size_t LogItemCost(const CLogItem* item) {
    if (!item)
        return 0;
    return sizeof(CLogItem) + item->m_strUser.capacity() + item->m_strGroup.capacity() +
           item->m_strAddress.capacity() + item->m_strHost.capacity() + item->m_strText.capacity();
}

// What an event holds, about.
std::size_t EventCost(const QEvent& event) {
    switch (static_cast<int>(event.type())) {
    case kLogRecordEvent:
        return sizeof(CLogRecordEvent) +
               LogItemCost(static_cast<const CLogRecordEvent&>(event).Item.get());
    case kSessionWindowEvent:
        return sizeof(CSessionWindowEvent) +
               LogItemCost(static_cast<const CSessionWindowEvent&>(event).Item.get());
    case kSecurityEventEvent:
        if (const CSecureEventNotify* notice =
                static_cast<const CSecurityEventEvent&>(event).Notice.get())
            return sizeof(CSecurityEventEvent) + sizeof(CSecureEventNotify) +
                   notice->UserID.capacity() + notice->GroupName.capacity() +
                   notice->MemberID.capacity() + notice->IPAddress.capacity() +
                   notice->HostName.capacity();
        return sizeof(CSecurityEventEvent);
    default:
        return sizeof(QEvent);
    }
}

// A copy that only shows what was logged: the windows do without it when
// lines come faster than they can show them. The session list's notices and
// the closings always go; security events are merged instead (below).
bool IsDroppable(const QEvent& event) {
    switch (static_cast<int>(event.type())) {
    case kLogRecordEvent:
        return static_cast<const CLogRecordEvent&>(event).Item != nullptr;
    case kSessionWindowEvent:
        return static_cast<const CSessionWindowEvent&>(event).What == CSessionWindowEvent::Log;
    default:
        return false;
    }
}

// The session an event counts against; 0 for the server's own.
DWORD SessionOf(const QEvent& event) {
    switch (static_cast<int>(event.type())) {
    case kLogRecordEvent:
        if (const CLogItem* item = static_cast<const CLogRecordEvent&>(event).Item.get())
            return item->SessionOf();
        return 0;
    case kSessionWindowEvent:
        return static_cast<const CSessionWindowEvent&>(event).SessionID;
    case kSecurityEventEvent:
        if (const CSecureEventNotify* notice =
                static_cast<const CSecurityEventEvent&>(event).Notice.get())
            return notice->SessionID;
        return 0;
    default:
        return 0;
    }
}

} // namespace

void CMainWindowPoster::Post(QEvent* event) {
    std::unique_ptr<QEvent> refused;
    {
        std::scoped_lock lock(m_lock);
        const std::size_t cost = EventCost(*event);
        if (!m_target || DropsOrMerges(*event, cost)) {
            refused.reset(event);
        } else {
            m_waitingBytes += cost;
            m_queue.push_back(event);
            WakeRelay(true);
        }
    }
    // Freed outside the lock: a record shared with the log files' queue may
    // be freed here.
}

bool CMainWindowPoster::DropsOrMerges(QEvent& event, std::size_t cost) {
    const int type = static_cast<int>(event.type());
    if (type == kSessionWindowEvent) {
        const auto& window = static_cast<const CSessionWindowEvent&>(event);
        if (window.What == CSessionWindowEvent::Refresh)
            return !m_waitingRefreshes.emplace(window.SessionID, window.Part).second;
    }
    const DWORD session = SessionOf(event);
    if (type == kSecurityEventEvent)
        return MergesSecurityEvent(static_cast<CSecurityEventEvent&>(event), session, cost);
    if (!IsDroppable(event))
        return false;
    if (!Admits(session, cost)) {
        ++m_dropped;
        return true;
    }
    return false;
}

bool CMainWindowPoster::Admits(DWORD session, std::size_t cost) {
    return m_shares.Admit(session, cost, {m_waitingLimit, m_ownWaitingLimit, kQuietSessionBytes}) ==
           CQueueShares::EResult::Admitted;
}

bool CMainWindowPoster::MergesSecurityEvent(CSecurityEventEvent& event, DWORD session,
                                            std::size_t cost) {
    CSecureEventNotify* notice = event.Notice.get();
    if (!notice)
        return false;
    const std::pair<DWORD, WORD> kind(session, notice->SecureEventID);
    // Within its bound an event goes as it is, and is the one later repeats
    // of its kind are merged into.
    if (Admits(session, cost)) {
        m_waitingEvents[kind] = notice;
        return false;
    }
    // Past it, an event is never dropped: a repeat of one kind from one
    // session is counted in the one waiting, and only a new kind is queued,
    // so what waits is bounded by the sessions and the kinds of events.
    auto [it, added] = m_waitingEvents.try_emplace(kind, notice);
    if (added)
        return false;
    it->second->Repeats += notice->Repeats;
    return true;
}

std::uint64_t CMainWindowPoster::TakeDropped() {
    std::scoped_lock lock(m_lock);
    return std::exchange(m_dropped, 0);
}

void CMainWindowPoster::SetWaitingLimit(std::size_t bytes, std::size_t ownBytes) {
    std::scoped_lock lock(m_lock);
    m_waitingLimit = bytes;
    m_ownWaitingLimit = ownBytes;
}

void CMainWindowPoster::Send(QEvent& event) {
    QObject* target = nullptr;
    {
        std::scoped_lock lock(m_lock);
        target = m_target;
    }
    // The target only changes on this thread.
    if (target)
        QCoreApplication::sendEvent(target, &event);
}

void CMainWindowPoster::ForgetWaiting() {
    m_waitingBytes = 0;
    m_shares.Clear();
    m_waitingRefreshes.clear();
    m_waitingEvents.clear();
}

// Under the lock; `waiting` when events wait for a delivery.
void CMainWindowPoster::WakeRelay(bool waiting) {
    if (m_bWakePending || !m_relay || !waiting)
        return;
    m_bWakePending = true;
    QCoreApplication::postEvent(m_relay, new QEvent(CPosterRelay::WakeType()));
}

void CMainWindowPoster::Deliver() {
    {
        std::scoped_lock lock(m_lock);
        // What is posted from here on wakes the thread again: a handler that
        // runs a loop of its own (a question to the user) still gets the
        // events that follow, and in their order, since a delivery inside
        // that loop hands the ones already taken first.
        m_bWakePending = false;
        // One lock for all that waited: taking them one by one made the
        // window's thread queue behind hundreds of posting sessions.
        m_taken.insert(m_taken.end(), m_queue.begin(), m_queue.end());
        m_queue.clear();
        ForgetWaiting();
    }
    // Only those that waited: a steady stream cannot keep the window from
    // painting and from its user.
    for (std::size_t count = m_taken.size(); count > 0 && !m_taken.empty(); --count) {
        QEvent* event = m_taken.front();
        m_taken.pop_front();
        // The target only changes on this thread.
        if (m_target)
            QCoreApplication::sendEvent(m_target, event);
        delete event;
    }
    // Left by a loop inside a handler that ended before it took them all.
    if (!m_taken.empty()) {
        std::scoped_lock lock(m_lock);
        WakeRelay(true);
    }
}

void CMainWindowPoster::SetTarget(QObject* target) {
    std::deque<QEvent*> dropped;
    {
        std::scoped_lock lock(m_lock);
        m_target = target;
        // The relay goes with the window it belongs to, its wake-up with it.
        m_relay = target ? new CPosterRelay(target) : nullptr;
        m_bWakePending = false;
        if (!target) {
            ForgetWaiting();
            dropped.swap(m_queue);
            dropped.insert(dropped.begin(), m_taken.begin(), m_taken.end());
            m_taken.clear();
        }
        WakeRelay(!m_queue.empty());
    }
    for (QEvent* event : dropped)
        delete event;
}

CMainWindowPoster& MainWindowPoster() {
    static CMainWindowPoster poster;
    return poster;
}

void CQtEngineSink::SessionNotify(DWORD code, DWORD sessionId) {
    MainWindowPoster().Post(new CServerNotifyEvent(code, sessionId));
}

void CQtEngineSink::SecurityEvent(std::unique_ptr<CSecureEventNotify> notice) {
    MainWindowPoster().Post(new CSecurityEventEvent(std::move(notice)));
}

void CQtEngineSink::SessionWindowRefresh(DWORD sessionId, int part) {
    MainWindowPoster().Post(new CSessionWindowEvent(CSessionWindowEvent::Refresh, sessionId, part));
}

void CQtEngineSink::SessionWindowLog(DWORD sessionId, const EngineLogLine& line) {
    auto item = std::make_unique<CLogItem>();
    item->m_nCategory = static_cast<int>(line.Category);
    item->m_dwFlags = line.Flags;
    item->m_dwObjectID = line.ObjectID;
    item->m_strUser = line.UserID;
    item->m_strGroup = line.GroupName;
    item->m_strAddress = line.IP;
    item->m_strHost = line.Host;
    item->m_tTime = line.Time;
    item->m_strText = line.Text;
    MainWindowPoster().Post(
        new CSessionWindowEvent(CSessionWindowEvent::Log, sessionId, 0, std::move(item)));
}

void CQtEngineSink::SessionWindowClose(DWORD sessionId) {
    MainWindowPoster().Post(new CSessionWindowEvent(CSessionWindowEvent::Close, sessionId));
}

void CQtEngineSink::GroupLogWindowClose(const std::string& groupName) {
    MainWindowPoster().Post(new CGroupLogCloseEvent(groupName));
}

void CQtEngineSink::ExitCommand() {
    MainWindowPoster().Post(new CCommandEvent(ID_SERVER_EXIT, false));
}

void CQtEngineSink::ReportOSCallError(int kind, int code, const std::string& detail) {
    bv::ReportOSCallError(kind, code, detail);
}

} // namespace bv
