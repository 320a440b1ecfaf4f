/*
 * Routes each log line to the server, group and session signals its routing flags pick. The
 * constructor connects the group signals to the view manager, so group lines and group closes
 * reach it only through this hub. The manager maps each group name to at most one window.
 */
#include "shell/MainFrameHub.h"

namespace bv {

CMainFrameHub::CMainFrameHub(QObject* parent) : QObject(parent) {
    connect(this, &CMainFrameHub::GroupLogRecord, &m_groupLogs,
            [this](const std::string& group, const CLogItem& item) {
                // The signal's item is only borrowed for the emit, so the window gets its own
                // copy; with no window for the group, the copy is freed here.
                auto copy = std::make_unique<CLogItem>(item);
                m_groupLogs.PostLogRecord(group, copy);
            });
    connect(this, &CMainFrameHub::GroupLogClosed, &m_groupLogs,
            [this](const std::string& group) { m_groupLogs.CloseGroupView(group); });
}

void CMainFrameHub::DispatchLogRecord(const CLogItem& item) {
    // An all-logs item goes down every route whose key is present: a non-empty group name or a
    // non-zero object ID.
    const bool all = item.IsAllLogs();
    if (item.IsServerLog() || all)
        emit ServerLogRecord(item);
    if ((item.IsGroupLog() || all) && !item.m_strGroup.empty())
        emit GroupLogRecord(item.m_strGroup, item);
    if ((item.IsUserLog() || all) && item.m_dwObjectID != 0)
        emit SessionLogRecord(item.m_dwObjectID, item);
}

void CGroupLogViewManager::AddView(const std::string& group, IGroupLogView* view) {
    // Dropping the window's old entry first keeps each window under one group; a window already
    // listed for this group is replaced without being closed.
    RemoveView(view);
    m_views[group] = view;
}

void CGroupLogViewManager::RemoveView(const IGroupLogView* view) {
    std::erase_if(m_views, [view](const auto& entry) { return entry.second == view; });
}

IGroupLogView* CGroupLogViewManager::FindView(const std::string& group) const {
    auto it = m_views.find(group);
    return it == m_views.end() ? nullptr : it->second;
}

bool CGroupLogViewManager::PostLogRecord(const std::string& group,
                                         std::unique_ptr<CLogItem>& item) {
    IGroupLogView* view = FindView(group);
    if (!view)
        return false;
    // The line moves only on success, so on false the caller still owns it.
    view->AddLogRecord(std::move(item));
    return true;
}

void CGroupLogViewManager::CloseGroupView(const std::string& group) {
    IGroupLogView* view = FindView(group);
    if (!view)
        return;
    // The entry is erased before the window is told to close, so the list no longer holds it
    // during CloseView.
    m_views.erase(group);
    view->CloseView();
}

} // namespace bv
