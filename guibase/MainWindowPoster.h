#pragma once
// Posts events to the main window from any thread. While there is no main
// window (early start-up, after it has gone) an event is freed at once.
#include <QObject>
#include <memory>
#include <mutex>

#include "engine/EngineSink.h"

namespace bv {

class CMainWindowPoster {
public:
    // Takes the event; called from any thread.
    void Post(QEvent* event);
    // Set when the main window exists; cleared before it is destroyed.
    void SetTarget(QObject* target);

private:
    // Guards the target, so no event is posted to a window being destroyed.
    std::mutex m_lock;
    QObject* m_target = nullptr;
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
