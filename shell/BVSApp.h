#pragma once
// The program as a whole: start-up in its fixed order, the Exit command with
// its three answers, and the orderly shutdown.
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "guibase/EditorHooks.h"
#include "shell/AboutDlg.h"

#include "guibase/MainWindowPoster.h"
#include "shell/BVSMainFrame.h"
#include "shell/LanguagePack.h"
#include "shell/ServiceBridges.h"
#include "shell/SettingsCommit.h"
#include "shell/SoundPlayer.h"
#include "shell/StartupOptions.h"
#include "shell/XdgOpener.h"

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
    // After a start that found another instance: whether it raised its window.
    bool OtherInstanceRaised() const { return m_bOtherRaised; }

    // IMainFrameHost
    int OnlineCount() const override;
    bool IsListening() const override;
    bool IsServiceStopped() const override;
    std::string BoundHomeIP() const override;
    int BoundPort() const override;
    void ExitCommand(bool ask) override;
    void CheckLocalIP() override;
    void CheckIdleSessions() override;
    std::vector<std::string> OnlineGroupNames() const override;
    std::string SessionTitle(DWORD sessionId) const override;
    bool DisconnectSession(DWORD sessionId, bool blackList) override;
    int SessionCount() const override;
    bool GetTransferInfo(int index, CTransferInfo* info) const override;
    bool BlackListSession(DWORD sessionId) override;
    bool GetSessionWindowInfo(DWORD sessionId, CSessionWindowInfo* info) const override;
    void SetSessionMonitored(DWORD sessionId, bool monitored) override;
    std::vector<CSessionListEntry> ListSessions() const override;
    bool GetSessionListEntry(DWORD sessionId, CSessionListEntry* entry) const override;
    CServerCounters ServerCounters() const override;
    std::vector<CBlackListEntry> BlackList() const override;
    bool AddBlackList(const std::string& userId, const std::string& ip) override;
    bool RemoveBlackList(const std::string& userId, const std::string& ip) override;
    bool ChangeBlackList(int index, const std::string& userId, const std::string& ip) override;
    bool OpenServerSetupAtLogOptions() override { return OnServerSetup(true); }
    bool OpenGroupSetupAt(const std::string& group, int page) override {
        return OnGroupSetup(CEditorPreset{true, page, group});
    }
    bool OpenUserSetupAt(const std::string& userId, int page) override {
        return OnUserSetup(CEditorPreset{true, page, userId});
    }
    void OpenTraceRoute(const std::string& host) override { OnTraceRoute(host); }

    // Commands of the application (the main window's command table runs them).
    // Saves all four settings stores; FALSE (after message 1302) when any failed.
    bool OnSaveSettings();
    // The editors, each on a copy that only OK copies back; TRUE for OK.
    bool OnServerSetup(bool forLogOptions = false);
    bool OnGroupSetup(const CEditorPreset& preset = {});
    bool OnUserSetup(const CEditorPreset& preset = {});
    bool OnAlertSetup();
    bool OnSetupWizard();
    bool OnAddGroupWizard();
    bool OnAddUserWizard();
    void OnTraceRoute(const std::string& host = {});
    // Starts or stops listening.
    void OnOnLine();
    void OnAbout();
    void OnProgramUpdate();
    // Opens the windows chosen for start-up once the event loop runs.
    void OpenStartupWindows();
    CAboutFacts AboutFacts() const;

    // Starts a program detached; tests replace it.
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments,
                                        const QString& dir)>;
    void SetLauncher(Launcher launcher) { m_launcher = std::move(launcher); }
    // The clock of the idle sweep; tests move it forward.
    void SetClock(std::function<std::time_t()> clock) { m_clock = std::move(clock); }

signals:
    // The program is about to end (the Exit command was answered with exit).
    void exitRequested();

private:
    bool PlaceSettings();
    // Save-all; the passwords it must hash first show their progress in the
    // status bar.
    bool SaveSettingsShowingProgress();
    bool IsFirstRun();
    bool StartLogWriter();
    void StartListening();
    void StartMailThread();
    void CreateStatisticsFeed();
    void StartStatisticsFeed();
    // The run's two closing statistics records (service period and totals),
    // written at once.
    void QueueClosingRecords(std::uint64_t connections, std::uint64_t uploads,
                             std::uint64_t downloads);
    // A server line of the program's own words: a raw one keeps its line
    // breaks in the file.
    void LogServerLine(const std::string& text, DWORD flags);
    // A server line that passes on words from outside (a plug-in's, a mail
    // server's or a database's, or a settings file's): its control
    // characters are escaped in the file, as those of a client are.
    void LogRelayedLine(const std::string& text, DWORD flags);
    void UpdateOffLineIndicator();
    void DoExit();
    void OnSignal();
    void DefineAppCommands();
    // Says that a command's window or dialog is not part of the program yet.
    void TellNotBuilt(int commandId);
    // TRUE (with the open dialog brought forward) while a modal dialog is
    // open: an editor started then would work on a copy the open one
    // overwrites, or the other way round.
    bool EditorBusy();
    // The commit of an editor or wizard: it saves (showing the progress, and
    // message 1302 on failure) and posts `notice` once.
    CSettingsCommit SavingCommit(DWORD notice = 0);

    CStartupOptions m_options;
    QString m_instanceKey;
    std::string m_programDir;
    CLanguagePackResult m_pack;
    // Fills the plug-in host table and loads the plug-ins beside the program.
    void LoadPlugins();
    std::unique_ptr<CSingleInstance> m_instance;
    bool m_bOtherRaised = false;
    bool m_bExitRequested = false;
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
    Launcher m_launcher;
    std::function<std::time_t()> m_clock;
    IAlertPopup* m_alertPopup = nullptr;
    std::unique_ptr<CQtSoundPlayer> m_sound;
};

} // namespace bv
