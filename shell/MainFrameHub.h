#pragma once
// What the main window hands on to the monitoring windows. A window connects
// to the signals it cares about with itself as the receiver, so a window that
// has closed drops out by itself and is never called again.
#include <QObject>
#include <map>
#include <memory>
#include <string>

#include "guibase/HubTargets.h"

#include "services/LogItem.h"
#include "store/SecureEvents.h"

namespace bv {

// The open group log windows by group, as plug-ins see them. A window is
// listed from when it takes its group until it is destroyed or closed for its
// group. The GUI thread alone keeps it: the hub hands it the log lines and
// the closes that the sessions post.
class CGroupLogViewManager : public QObject {
    Q_OBJECT
public:
    void AddView(const std::string& group, IGroupLogView* view);
    void RemoveView(const IGroupLogView* view);
    // The window of exactly that group; nullptr when none is open.
    IGroupLogView* FindView(const std::string& group) const;
    // Gives the line to its group's window; FALSE, and the line stays the
    // caller's, when the group has none.
    bool PostLogRecord(const std::string& group, std::unique_ptr<CLogItem>& item);
    // A session of the group ended: its window closes and leaves the list.
    void CloseGroupView(const std::string& group);
    const std::map<std::string, IGroupLogView*>& Views() const { return m_views; }

private:
    std::map<std::string, IGroupLogView*> m_views;
};

class CMainFrameHub : public QObject {
    Q_OBJECT
public:
    explicit CMainFrameHub(QObject* parent = nullptr);

    // Sends a log line to the server log, its group's log window and its
    // session's window, as its routing asks; each receiver copies what it keeps.
    void DispatchLogRecord(const CLogItem& item);

    CGroupLogViewManager& GroupLogViews() { return m_groupLogs; }

signals:
    void ServerLogRecord(const bv::CLogItem& item);
    void GroupLogRecord(const std::string& group, const bv::CLogItem& item);
    void SessionLogRecord(DWORD sessionId, const bv::CLogItem& item);
    // A session window shows its session again (part 0 everything, part 1
    // the transfer), or closes because the session has ended.
    void SessionRefresh(DWORD sessionId, int part);
    void SessionClosed(DWORD sessionId);
    // A group's log window closes (its group went away).
    void GroupLogClosed(const std::string& group);
    // A session was added, updated, removed or changed mode, or the settings
    // or accounts changed.
    void ServerNotice(DWORD code, DWORD sessionId);
    // A security event that passed its definition's checks, and the pop-up
    // its definition asks for.
    void SecurityEvent(const bv::CSecureEventNotify& notice);
    void AlertRequested(const bv::CSecureEvent& definition);
    // An entry joined the black list outside its window.
    void BlackListChanged();

private:
    CGroupLogViewManager m_groupLogs;
};

} // namespace bv
