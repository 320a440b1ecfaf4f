#pragma once
// The program as a whole: start-up in its fixed order, the Exit command with
// its three answers, and the orderly shutdown.
#include <QObject>
#include <QString>
#include <ctime>
#include <memory>
#include <string>

#include "BVSMainFrame.h"
#include "LanguagePack.h"
#include "MainWindowPoster.h"
#include "ServiceBridges.h"
#include "StartupOptions.h"
#include "XdgOpener.h"

class QSocketNotifier;
class QTimer;

namespace bv {

class CDBDraventManager;
class CFtpEngine;
class COffLineWnd;
class CSendMailThread;
class CSingleInstance;
class CWriteLogManager;

enum class EStartResult {
    Started,
    OtherInstance, // another instance runs: it was asked to show itself
    Failed,
};

class CBVSApp : public QObject, public IMainFrameHost {
    Q_OBJECT
public:
    explicit CBVSApp(CStartupOptions options, QString instanceKey = {});
    ~CBVSApp() override;

    EStartResult InitInstance();
    // Stops listening, ends every session, saves the settings (unless start-up
    // failed) and stops the services, in that order.
    void ExitInstance();

    // SIGTERM and SIGINT end the program as Exit does, without the question.
    static bool InstallSignalHandlers();

    CBVSMainFrame* MainFrame() const { return m_mainFrame.get(); }
    COffLineWnd* OffLineWnd() const { return m_offLine.get(); }
    CFtpEngine* Engine() const { return m_engine.get(); }
    bool StartAborted() const { return m_bStartAborted; }

    // IMainFrameHost
    int OnlineCount() const override;
    bool IsListening() const override;
    bool IsServiceStopped() const override;
    std::string BoundHomeIP() const override;
    int BoundPort() const override;
    void ExitCommand(bool ask) override;
    void CheckLocalIP() override;
    void CheckIdleSessions() override;

signals:
    // The program is about to end (the Exit command was answered with exit).
    void exitRequested();

private:
    bool PlaceSettings();
    bool IsFirstRun();
    bool StartLogWriter();
    void StartListening();
    void StartMailThread();
    void CreateStatisticsFeed();
    void StartStatisticsFeed();
    void LogServerLine(const std::string& text, DWORD flags);
    void UpdateOffLineIndicator();
    void DoExit();
    void OnSignal();

    CStartupOptions m_options;
    QString m_instanceKey;
    std::string m_programDir;
    CLanguagePackResult m_pack;
    std::unique_ptr<CSingleInstance> m_instance;
    std::unique_ptr<CBVSMainFrame> m_mainFrame;
    std::unique_ptr<COffLineWnd> m_offLine;
    std::unique_ptr<CWriteLogManager> m_logWriter;
    std::unique_ptr<CSendMailThread> m_mailThread;
    std::unique_ptr<CDBDraventManager> m_statsFeed;
    CServiceBridges m_bridges;
    CQtEngineSink m_sink;
    CXdgOpener m_opener;
    std::unique_ptr<CFtpEngine> m_engine;
    QTimer* m_idleTimer = nullptr;
    QSocketNotifier* m_signalNotifier = nullptr;
    std::time_t m_timeServerStart = 0;
    bool m_bStartAborted = false;
    bool m_bExited = false;
};

} // namespace bv
