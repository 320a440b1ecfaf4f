#include "shell/MainFrameHub.h"

namespace bv {

void CMainFrameHub::DispatchLogRecord(const CLogItem& item) {
    const bool all = item.IsAllLogs();
    if (item.IsServerLog() || all)
        emit ServerLogRecord(item);
    if ((item.IsGroupLog() || all) && !item.m_strGroup.empty())
        emit GroupLogRecord(item.m_strGroup, item);
    if ((item.IsUserLog() || all) && item.m_dwObjectID != 0)
        emit SessionLogRecord(item.m_dwObjectID, item);
}

void CGroupLogViewManager::AddView(const std::string& group, IGroupLogView* view, QObject* window) {
    m_views[group] = view;
    connect(window, &QObject::destroyed, this, [this, group, view] {
        auto it = m_views.find(group);
        if (it != m_views.end() && it->second == view)
            m_views.erase(it);
    });
}

} // namespace bv
