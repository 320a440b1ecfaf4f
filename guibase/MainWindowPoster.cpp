#include "guibase/MainWindowPoster.h"

#include <QCoreApplication>

#include "guibase/GuiEvents.h"
#include "services/OSCallError.h"

namespace bv {

void CMainWindowPoster::Post(QEvent* event) {
    std::scoped_lock lock(m_lock);
    if (m_target)
        QCoreApplication::postEvent(m_target, event);
    else
        delete event;
}

void CMainWindowPoster::SetTarget(QObject* target) {
    std::scoped_lock lock(m_lock);
    m_target = target;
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
