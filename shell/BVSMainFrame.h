#pragma once
// The main window: the hub every notice of the engine and the services reaches,
// with the MDI area the monitoring windows open in, the status bar and the
// tray icon.
#include <QMainWindow>
#include <QPointer>
#include <map>
#include <memory>
#include <string>

#include "HubTargets.h"

class QLabel;
class QMdiArea;
class QSystemTrayIcon;
class QTimer;

namespace bv {

class CServerNotifyEvent;

// What the main window asks of the program around it.
class IMainFrameHost {
public:
    virtual ~IMainFrameHost() = default;
    virtual int OnlineCount() const = 0;
    virtual bool IsListening() const = 0;
    virtual bool IsServiceStopped() const = 0;
    virtual std::string BoundHomeIP() const = 0;
    virtual int BoundPort() const = 0;
    // The Exit command; `ask` FALSE exits without the question.
    virtual void ExitCommand(bool ask) = 0;
    // The address the server listens on may be gone: look again.
    virtual void CheckLocalIP() = 0;
    // Closes sessions idle longer than the idle time-out.
    virtual void CheckIdleSessions() = 0;
};

enum EServerState { kStateIdle = 0, kStateOnline = 1, kStateTransfers = 2, kStateOffLine = 3 };

class CBVSMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kStatusPeriodMs = 700;
    static constexpr int kIdleSweepPeriodMs = 20000;
    static constexpr int kClockPeriodMs = 1000;

    explicit CBVSMainFrame(IMainFrameHost& host);
    ~CBVSMainFrame() override;

    QMdiArea* MdiArea() const { return m_mdi; }
    bool HasTrayIcon() const { return m_tray != nullptr; }
    int ServerState() const { return m_nServerState; }
    void SetServerState(int state);
    QString TrayTipText() const;
    // Reads the server's state now instead of at the next status tick.
    void RefreshStatus() { OnStatusTimer(); }

    // The program is ending: closing the window really closes it.
    void PrepareExit();
    // Shows the window again, restored and in front.
    void RaiseFromTray();
    void HideToTray();

    // Windows that receive what the hub hands on register here while open.
    void SetServerLogView(ILogRecordView* view) { m_serverLogView = view; }
    void SetGroupLogView(const std::string& group, IGroupLogView* view);
    void SetSessionView(DWORD sessionId, ISessionView* view);
    void SetSecurityEventView(ISecurityEventView* view) { m_eventView = view; }
    void SetAlertPopup(IAlertPopup* popup) { m_alertPopup = popup; }
    void SetSessionListView(ISessionListView* view) { m_sessionList = view; }

protected:
    void customEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void OnServerNotify(DWORD code, DWORD sessionId);
    void OnLogRecord(std::unique_ptr<CLogItem> item);
    void OnSecurityEvent(std::unique_ptr<CSecureEventNotify> notice);
    void OnStatusTimer();
    void OnClockTimer();
    void CreateTrayIcon();

    IMainFrameHost& m_host;
    QMdiArea* m_mdi = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QLabel* m_clockPane = nullptr;
    QLabel* m_countPane = nullptr;
    QLabel* m_statePane = nullptr;
    QTimer* m_statusTimer = nullptr;
    QTimer* m_idleTimer = nullptr;
    QTimer* m_clockTimer = nullptr;
    int m_nServerState = kStateIdle;
    bool m_bExiting = false;

    ILogRecordView* m_serverLogView = nullptr;
    std::map<std::string, IGroupLogView*> m_groupLogViews;
    std::map<DWORD, ISessionView*> m_sessionViews;
    ISecurityEventView* m_eventView = nullptr;
    IAlertPopup* m_alertPopup = nullptr;
    ISessionListView* m_sessionList = nullptr;
};

} // namespace bv
