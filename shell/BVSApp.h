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

#include "shell/BVSMainFrame.h"
#include "shell/EngineHost.h"
#include "shell/LanguagePack.h"
#include "shell/SettingsEditors.h"
#include "shell/SoundPlayer.h"
#include "shell/StartupOptions.h"

class QSocketNotifier;
class QTimer;

namespace bv {

class CDBDraventManager;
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
    CFtpEngine* Engine() const { return m_engineHost.Engine(); }
    CEngineHost& EngineHost() { return m_engineHost; }
    CSettingsEditors& Editors() { return m_editors; }
    bool StartAborted() const { return m_bStartAborted; }
    // After a start that found another instance: whether it raised its window.
    bool OtherInstanceRaised() const { return m_bOtherRaised; }

    // The Exit command; `ask` FALSE exits without the question.
    void ExitCommand(bool ask) override;

    // Commands of the application (the main window's command table runs them).
    // Saves all four settings stores; FALSE (after message 1302) when any failed.
    bool OnSaveSettings();
    // Starts or stops listening.
    void OnOnLine();
    void OnAbout();
    void OnProgramUpdate();
    // Opens the windows chosen for start-up once the event loop runs.
    void OpenStartupWindows();

    // The window functions of the program: opening a session's window, a
    // group log, finding an open window and keeping the window tabs; the
    // main window registered with the program does the work.
    using IMainFrameHost::FindDocumentByTitle;
    using IMainFrameHost::FindSessionWindow;
    using IMainFrameHost::FindWindowTab;
    using IMainFrameHost::OpenGroupLogWindow;
    using IMainFrameHost::RemoveWindowTab;
    using IMainFrameHost::SelectWindowTab;
    using IMainFrameHost::ShowSessionFrame;
    using IMainFrameHost::ShowSessionWindow;
    CAboutFacts AboutFacts() const;

    // Starts a program detached; tests replace it.
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments,
                                        const QString& dir)>;
    void SetLauncher(Launcher launcher) { m_launcher = std::move(launcher); }

signals:
    // The program is about to end (the Exit command was answered with exit).
    void exitRequested();

private:
    // IMainFrameHost: the editors and the trace route the monitoring windows
    // open.
    bool OpenServerSetupAtLogOptions() override { return m_editors.OnServerSetup(true); }
    bool OpenGroupSetupAt(const std::string& group, int page) override {
        return m_editors.OnGroupSetup(CEditorPreset{true, page, group});
    }
    bool OpenUserSetupAt(const std::string& userId, int page) override {
        return m_editors.OnUserSetup(CEditorPreset{true, page, userId});
    }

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
    // What the server settings changed of the services: the mail thread's
    // line, the statistics feed's data source.
    void OnMailSwitched(bool on);
    void OnDatabaseChanged();
    void UpdateOffLineIndicator();
    void DoExit();
    void OnSignal();
    void DefineAppCommands();

    CStartupOptions m_options;
    QString m_instanceKey;
    std::string m_programDir;
    CLanguagePackResult m_pack;
    // Fills the plug-in host table and loads the plug-ins beside the program.
    void LoadPlugins();
    std::unique_ptr<CSingleInstance> m_instance;
    bool m_bOtherRaised = false;
    bool m_bExitRequested = false;
    CEngineHost m_engineHost;
    CSettingsEditors m_editors;
    std::unique_ptr<CBVSMainFrame> m_mainFrame;
    std::unique_ptr<COffLineWnd> m_offLine;
    std::unique_ptr<CWriteLogManager> m_logWriter;
    std::unique_ptr<CSendMailThread> m_mailThread;
    std::unique_ptr<CDBDraventManager> m_statsFeed;
    QTimer* m_idleTimer = nullptr;
    QSocketNotifier* m_signalNotifier = nullptr;
    std::time_t m_timeServerStart = 0;
    bool m_bStartAborted = false;
    bool m_bExited = false;
    Launcher m_launcher;
    IAlertPopup* m_alertPopup = nullptr;
    std::unique_ptr<CQtSoundPlayer> m_sound;
};

} // namespace bv
