#include "shell/BVSApp.h"

#include "guibase/AlertPopup.h"
#include "shell/TraceRouteDlg.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSettings>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTimer>
#include <csignal>
#include <cstdint>
#include <cstdio>

#include "engine/FtpEngine.h"
#include "engine/TextFormat.h"
#include "guibase/GuiEvents.h"
#include "guibase/HelpContext.h"
#include "guibase/HelpKey.h"
#include "guibase/Prompter.h"
#include "platform/FileIO.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "services/DBDraventManager.h"
#include "services/HostFacts.h"
#include "services/OSCallError.h"
#include "services/SendMailThread.h"
#include "services/WriteLogManager.h"
#include "shell/Autostart.h"
#include "shell/BlackList.h"
#include "shell/ConnectionBoard.h"
#include "shell/InfoPane.h"
#include "shell/LogViews.h"
#include "shell/OffLineWnd.h"
#include "shell/PluginHost.h"
#include "shell/SecureEventLogWnd.h"
#include "shell/SingleInstance.h"
#include "shell/TransferMonitor.h"
#include "statsdb/MDBManager.h"
#include "store/PasswordUpgrade.h"
#include "store/SecureEvents.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "toolkit/OwnerDrawnMenu.h"
#include "toolkit/ProgramLook.h"

namespace bv {
namespace {

constexpr int kIndicatorPeriodMs = 200;
// How often the listening socket is checked and reopened when it has gone.
constexpr int kSelfCheckPeriodMs = 20 * 60 * 1000;
// The run-time socket version the start line and the report show.
constexpr double kSocketVersion = 2.2;

// The write end of the pipe that turns SIGTERM and SIGINT into an event.
int g_signalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
    char byte = 1;
    // Nothing more may happen in a signal handler; a full pipe already wakes.
    [[maybe_unused]] ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

std::string ProgramFolder() {
    QString folder = QCoreApplication::applicationDirPath();
    return folder.toStdString();
}

std::string TimeText(std::time_t when) {
    return FormatLogTime(when);
}

} // namespace

CBVSApp::CBVSApp(CStartupOptions options, QString instanceKey)
    : m_options(std::move(options)), m_instanceKey(std::move(instanceKey)),
      m_editors(m_engineHost, [this] { return OnSaveSettings(); }) {
    connect(&m_editors, &CSettingsEditors::mailSwitched, this, &CBVSApp::OnMailSwitched);
    connect(&m_editors, &CSettingsEditors::databaseChanged, this, &CBVSApp::OnDatabaseChanged);
}

CBVSApp::~CBVSApp() {
    if (!m_bExited)
        ExitInstance();
}

bool CBVSApp::InstallSignalHandlers() {
    if (g_signalPipe[0] >= 0)
        return true;
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    return true;
}

void CBVSApp::OnSignal() {
    char buffer[16];
    while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
    }
    // A signal cannot answer a question: every session is disconnected.
    ExitCommand(false);
}

bool CBVSApp::IsFirstRun() {
    QSettings settings(QStringLiteral("Norvask"), QStringLiteral("Brevaned"));
    if (settings.contains(QStringLiteral("FirstRunning")))
        return false;
    settings.setValue(QStringLiteral("FirstRunning"), 0);
    return true;
}

bool CBVSApp::PlaceSettings() {
    std::string defaults = DefaultDataDir();
    (void)MakeFolders(defaults);
    CSettingsLocation location = ResolveSettingsLocation(m_options, defaults);
    for (unsigned message : location.messages)
        Prompter().Tell(message, EPromptKind::Warning);
    g_bIniMode = location.iniMode;
    g_strDataDir = location.dataDir;
    g_strIniPath = location.iniPath;
    ResetAppProfile();
    return true;
}

void CBVSApp::LogServerLine(const std::string& text, DWORD flags) {
    LogRelayedLine(text, flags | LIF_OWNTEXT);
}

void CBVSApp::LogRelayedLine(const std::string& text, DWORD flags) {
    if (m_logWriter)
        m_logWriter->AddLog(0, flags, LOG_SERVER, "", "", "", "", text);
}

EStartResult CBVSApp::InitInstance() {
    // One instance per user: a second start shows the first one's window.
    m_instance = std::make_unique<CSingleInstance>(m_instanceKey);
    if (!m_instance->Claim()) {
        m_bOtherRaised = m_instance->OtherRaised();
        m_bStartAborted = true;
        return EStartResult::OtherInstance;
    }

    m_programDir = ProgramFolder();
    if (m_programDir.empty()) {
        m_bStartAborted = true;
        Prompter().Tell(ids::kMsgProgramFolder, EPromptKind::Error);
        return EStartResult::Failed;
    }
    // No log writer and no window exist yet, so a pack that fails to load is
    // reported to nobody; the next pack is tried.
    m_pack = LoadLanguagePack(m_programDir, UserDefaultLanguageId(),
                              [](int error, const std::string& path) {
                                  ReportOSCallError(ECODE_LOADLIBRARY, error, path);
                              });
    // Stock dialogs (file and folder choosers) speak the program's language:
    // the pack's, which is the user's, or else the built-in Korean.
    const std::uint16_t language = m_pack.handle ? UserDefaultLanguageId() : kLangKorean;
    tk::InstallQtTranslations(QString::fromStdString(res::LanguageCode(language)));
    tk::UseHangulApplicationFont();

    PlaceSettings();
    bool firstRun = IsFirstRun();
    if (!LoadAllSettings() && !firstRun) {
        // Which file failed, and where its copy is kept.
        std::string text = res::LoadString(ids::kMsgLoadFailed);
        for (const std::string& failure : LastLoadFailures())
            text += "\n" + failure;
        Prompter().Ask(QString::fromStdString(text), EPromptButtons::Ok, EPromptKind::Warning);
    }
    {
        auto lock = LockSettingsForWrite();
        g_ServerConfig.WinsockVersion = kSocketVersion;
        g_ServerConfig.SetServerFlag(IsRunAtStartup() ? 1 : 0, SF_RUN_AT_STARTUP);
        g_ServerConfig.SetRuntimeFlag(m_options.showPasswords ? 1 : 0, RF_SHOW_PASSWORDS);
    }
    PublishSettings();
    // Passwords in the older form are hashed now, beside the program, rather
    // than by a save that would keep the window or the exit waiting.
    StartPasswordUpgrade();

    m_mainFrame = std::make_unique<CBVSMainFrame>(*this, m_engineHost);
    m_editors.SetFrame(m_mainFrame.get());
    connect(&m_engineHost, &CEngineHost::blackListChanged, &m_mainFrame->Hub(),
            &CMainFrameHub::BlackListChanged);
    MainWindowPoster().SetTarget(m_mainFrame.get());
    SetSecurityEventPoster([](std::unique_ptr<CSecureEventNotify> notice) {
        MainWindowPoster().Post(new CSecurityEventEvent(std::move(notice)));
    });
    connect(m_instance.get(), &CSingleInstance::raiseRequested, m_mainFrame.get(),
            &CBVSMainFrame::RaiseFromTray);
    // The updater's request is the Exit command, with its question.
    connect(m_instance.get(), &CSingleInstance::exitRequested, this, [this] { ExitCommand(true); });
    connect(this, &CBVSApp::exitRequested, m_instance.get(), &CSingleInstance::SetExiting);
    if (g_signalPipe[0] >= 0) {
        m_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
        connect(m_signalNotifier, &QSocketNotifier::activated, this, &CBVSApp::OnSignal);
    }

    m_offLine = std::make_unique<COffLineWnd>(m_mainFrame.get());
    m_sound = std::make_unique<CQtSoundPlayer>();
    InstallSoundPlayer(m_sound.get());
    m_mainFrame->SetProgramDir(QString::fromStdString(m_programDir));
    // F1 in the dialogs, which hold back the main window's own.
    InstallHelpKey();
    DefineAppCommands();
    if (!EditorHooks().MakeAlertPopup)
        EditorHooks().MakeAlertPopup = [](QWidget* parent) -> IAlertPopup* {
            auto* popup = new CAlertPopupWnd(parent);
            popup->m_bStartTimers = false;
            return popup;
        };
    if (!EditorHooks().TraceRoute)
        EditorHooks().TraceRoute = [](QWidget* parent, const std::string& host) {
            CIPTracertDlg dialog(parent);
            if (!host.empty())
                dialog.SetHost(QString::fromStdString(host), true);
            dialog.exec();
        };
    if (EditorHooks().MakeAlertPopup) {
        m_alertPopup = EditorHooks().MakeAlertPopup(m_mainFrame.get());
        // The pop-up is a child of the main window and lives as long.
        IAlertPopup* popup = m_alertPopup;
        QObject::connect(&m_mainFrame->Hub(), &CMainFrameHub::AlertRequested, m_mainFrame.get(),
                         [popup](const CSecureEvent& definition) { popup->ShowAlert(definition); });
    }
    m_mainFrame->show();

    if (!StartLogWriter()) {
        m_bStartAborted = true;
        Prompter().Tell(ids::kMsgNoLogWriter, EPromptKind::Error);
        return EStartResult::Failed;
    }
    // The start-up windows' commands wait in the main window's queue ahead
    // of every start-up line, so the server log window, opened by the first
    // of them, holds the lines from the start.
    OpenStartupWindows();

    m_timeServerStart = std::time(nullptr);
    m_engineHost.SetServerStart(m_timeServerStart);
    LogServerLine(FormatText(res::LoadString(ids::kServerStarted).c_str(), kSocketVersion,
                             CServiceBridges::SocketDescription().c_str(),
                             CServiceBridges::MaxSockets(), TimeText(m_timeServerStart).c_str()),
                  LIF_SERVER | LIF_RAWTEXT);

    // The feed takes records from the first session on; it checks its data
    // source once it starts, below.
    CreateStatisticsFeed();
    StartListening();
    if (m_bStartAborted)
        return EStartResult::Failed;
    MainWindowPoster().Post(new CServerNotifyEvent(NOTIFY_SETTINGS_CHANGED, 0));

    StartMailThread();
    m_logWriter->FlushLogs();
    LogRelayedLine(FormatText(res::LoadString(ids::kStatsSupportedDb).c_str(),
                              g_MDBManager.GetSupportDBName()),
                   LIF_SERVER | LIF_RAWTEXT);
    StartStatisticsFeed();
    m_logWriter->FlushLogs();
    // An empty folder means no file (an older settings file, or cleared by
    // hand); said once, so that the server log window shows it, rather than
    // losing a log switched on in silence.
    if (auto settings = CurrentSettings();
        settings->Server.Log.IsWrite && settings->Server.Log.PathName.empty())
        LogServerLine(res::LoadString(ids::kNoServerLogFolder), LIF_SERVER | LIF_RAWTEXT);

    if (CurrentSettings()->Server.IsServerFlag(SF_START_IN_TRAY))
        QTimer::singleShot(0, m_mainFrame.get(), &CBVSMainFrame::HideToTray);

    m_idleTimer = new QTimer(this);
    connect(m_idleTimer, &QTimer::timeout, this, &CBVSApp::UpdateOffLineIndicator);
    m_idleTimer->start(kIndicatorPeriodMs);
    auto* selfCheck = new QTimer(this);
    connect(selfCheck, &QTimer::timeout, &m_engineHost, &CEngineHost::SelfCheck);
    selfCheck->start(kSelfCheckPeriodMs);
    UpdateOffLineIndicator();
    LoadPlugins();
    m_mainFrame->RefreshStatus();
    return EStartResult::Started;
}

void CBVSApp::LoadPlugins() {
    // Written once, before any plug-in sees it.
    static QWidget* mainFrameVar = nullptr;
    static QWidget* offLineVar = nullptr;
    mainFrameVar = m_mainFrame.get();
    offLineVar = m_offLine.get();
    auto put = [](int slot, const void* address) {
        g_PluginHostTable.slot[slot] = reinterpret_cast<std::uintptr_t>(address);
    };
    // Slots left 0: the listening socket has no window here (23), and the
    // toolbar and its logo sit in the main window's own tool bar area, which
    // has no rebar object and no band ids (5, 7, 10, 12, 49); 37 is reserved.
    CBVSMainFrame* frame = m_mainFrame.get();
    put(PHS_MAIN_FRAME, frame);
    put(PHS_MDI_CLIENT, frame->MdiArea());
    put(PHS_MENU_MANAGER, frame->MenuManager());
    put(PHS_STATUS_BAR, frame->statusBar());
    put(PHS_STATE_ICON, frame->StatePane());
    put(PHS_TOOLBAR, frame->ToolBar());
    put(PHS_LOGO, frame->Logo());
    put(PHS_LOGO_BITMAP, frame->LogoBitmap());
    put(PHS_TAB_BAR, frame->WindowTabBar());
    // The docked dialogs themselves, not the bars that hold them.
    put(PHS_INFO_PANE, static_cast<QWidget*>(frame->InfoPane()));
    put(PHS_SECURITY_LOG, static_cast<QWidget*>(frame->EventWindow()));
    put(PHS_APP, this);
    put(PHS_PROGRAM_DIR, &m_programDir);
    put(PHS_SERVER_CONFIG, &g_ServerConfig);
    put(PHS_GROUP_MANAGER, &g_GroupManager);
    put(PHS_USER_MANAGER, &g_UserManager);
    if (CFtpEngine* ftp = m_engineHost.Engine()) {
        const CFtpEngine::StateAddresses engine = ftp->Addresses();
        put(PHS_LOCAL_IPS, engine.LocalIPs);
        put(PHS_BOUND_HOME_IP, engine.BoundHomeIP);
        put(PHS_BOUND_PORT, engine.BoundPort);
        put(PHS_ONLINE_CLIENTS, &ftp->Clients());
        put(PHS_SERVICE_STOPPED, engine.ServiceStopped);
        put(PHS_TOTAL_CONNECTIONS, engine.TotalConnections);
        put(PHS_TOTAL_UPLOADS, engine.TotalUploads);
        put(PHS_TOTAL_DOWNLOADS, engine.TotalDownloads);
        put(PHS_SOCKET_WINDOW_OBJ, &ftp->Listener());
    }
    put(PHS_LOG_WRITER, &g_pWriteLogManager);
    put(PHS_MAIL_THREAD, &g_pSendMailThread);
    put(PHS_SERVER_LOG_VIEW, &g_pServerLogView);
    put(PHS_BLACK_LIST_VIEW, &g_pBlackListView);
    put(PHS_TRANSFER_VIEW, &g_pAccessFileView);
    put(PHS_GROUP_LOG_VIEWS, &frame->Hub().GroupLogViews().Views());
    put(PHS_OFFLINE_WINDOW, m_offLine.get());
    put(PHS_SECURE_MANAGER, &g_SecureManager);
    put(PHS_ALERT_POPUP, &m_alertPopup);
    put(PHS_INFO_TREE_VIEW, &g_pInfoTreeView);
    put(PHS_HELP_CONTEXT, HelpContextVariable());
    put(PHS_SERVER_START, &m_timeServerStart);
    put(PHS_DATA_DIR, &g_strDataDir);
    put(PHS_INI_PATH, &g_strIniPath);
    put(PHS_INI_MODE, &g_bIniMode);
    put(PHS_MAIN_FRAME_VAR, &mainFrameVar);
    put(PHS_MDI_CLIENT_OBJ, frame->MdiClient());
    put(PHS_STATUS_BAR_OBJ, frame->statusBar());
    put(PHS_STATE_ICON_OBJ, frame->StatePane());
    put(PHS_TOOLBAR_OBJ, frame->ToolBar());
    put(PHS_TAB_BAR_OBJ, frame->WindowTabBar());
    put(PHS_OFFLINE_WINDOW_VAR, &offLineVar);
    // Nothing about plug-ins goes to the server log; what only this program's
    // safety checks refuse is told to whoever runs it.
    g_PluginManager.LoadPlugins(m_programDir, &g_PluginHostTable, [](const std::string& line) {
        std::fprintf(stderr, "Brevaned: %s\n", line.c_str());
    });
    m_mainFrame->RebuildPluginMenu();
}

bool CBVSApp::StartLogWriter() {
    m_logWriter = std::make_unique<CWriteLogManager>();
    m_logWriter->SetMainWindowPost([](std::shared_ptr<const CLogItem> item) {
        MainWindowPoster().Post(new CLogRecordEvent(std::move(item)));
    });
    m_logWriter->SetWindowDropCounter([] { return MainWindowPoster().TakeDropped(); });
    m_logWriter->SetOSCallErrorReporter([](int kind, int error, const std::string& detail) {
        ReportOSCallError(kind, error, detail);
    });
    if (!m_logWriter->Start()) {
        m_logWriter.reset();
        return false;
    }
    g_pWriteLogManager = m_logWriter.get();
    m_logWriter->DeleteOldLogs(true);
    return true;
}

void CBVSApp::StartListening() {
    m_engineHost.Create(m_options.listenThread);
    if (m_engineHost.StartListen()) {
        LogServerLine(res::LoadString(ids::kServerOnLine), LIF_SERVER);
        return;
    }
    LogServerLine(res::LoadString(ids::kServerOffLine), LIF_SERVER);
    if (Prompter().Ask(ids::kMsgListenFailed, EPromptButtons::YesNo, EPromptKind::Error) !=
        EPromptAnswer::Yes)
        m_bStartAborted = true;
}

void CBVSApp::StartMailThread() {
    m_mailThread = std::make_unique<CSendMailThread>();
    m_mailThread->SetLogFunction(
        [this](std::uint32_t flags, const std::string& text) { LogRelayedLine(text, flags); });
    m_mailThread->SetOSErrorFunction(
        [](int kind, int error, const std::string& name) { ReportOSCallError(kind, error, name); });
    m_mailThread->SetSource(&m_engineHost.Bridges());
    if (!m_mailThread->Start()) {
        m_mailThread.reset();
        LogServerLine(res::LoadString(ids::kMailFailed), LIF_SERVER | LIF_RAWTEXT);
        return;
    }
    g_pSendMailThread = m_mailThread.get();
    bool on = CurrentSettings()->Server.Mail.IsUse == 1;
    LogServerLine(res::LoadString(on ? ids::kMailOn : ids::kMailOff), LIF_SERVER | LIF_RAWTEXT);
}

void CBVSApp::CreateStatisticsFeed() {
    m_statsFeed = std::make_unique<CDBDraventManager>();
    m_statsFeed->SetLogSink([this](std::uint32_t flags, std::uint32_t, const std::string& text) {
        LogRelayedLine(text, flags);
    });
    m_statsFeed->SetMDBManager(&g_MDBManager);
    g_pDBDraventManager = m_statsFeed.get();
}

void CBVSApp::StartStatisticsFeed() {
    if (!m_statsFeed)
        return;
    if (!m_statsFeed->StartFeed()) {
        // Sessions may hold the pointer now: the object stays until exit,
        // which still writes what it took.
        g_pDBDraventManager = nullptr;
        LogServerLine(res::LoadString(ids::kStatsThreadFailed),
                      LIF_SERVER | LIF_RAWTEXT | LIF_ERROR);
        return;
    }
    LogServerLine(res::LoadString(ids::kStatsThreadStarted), LIF_SERVER | LIF_RAWTEXT);
}

void CBVSApp::UpdateOffLineIndicator() {
    if (!m_offLine || !m_mainFrame)
        return;
    // The state the status bar shows, read more often than its tick so that
    // a listener lost shows at once.
    m_mainFrame->UpdateServerState();
    // Sessions that outlive the listener keep the state icon online; the
    // indicator still says that no new connection is taken.
    const bool offLine = !m_engineHost.IsListening() || m_engineHost.IsServiceStopped();
    const bool shown = offLine && m_offLine->MainWindowShown();
    if (shown && !m_offLine->isVisible())
        m_offLine->ShowOverMainWnd();
    else if (!shown && m_offLine->isVisible())
        m_offLine->hide();
}

void CBVSApp::OnMailSwitched(bool on) {
    if (m_mailThread)
        LogServerLine(res::LoadString(on ? ids::kMailOn : ids::kMailOff), LIF_SERVER | LIF_RAWTEXT);
}

void CBVSApp::OnDatabaseChanged() {
    if (m_statsFeed)
        m_statsFeed->RequestReopen();
}

void CBVSApp::ExitCommand(bool ask) {
    if (m_bExited)
        return;
    if (ask && m_engineHost.OnlineCount() > 0) {
        EPromptAnswer answer = Prompter().Ask(ids::kMsgExitWithSessions,
                                              EPromptButtons::YesNoCancel, EPromptKind::Warning);
        if (answer == EPromptAnswer::No) {
            if (!m_engineHost.IsServiceStopped()) {
                m_engineHost.SetServiceStopped(true);
                LogServerLine(FormatText(res::LoadString(ids::kServiceStopped).c_str(),
                                         TimeText(std::time(nullptr)).c_str()),
                              LIF_SERVER | LIF_RAWTEXT);
                if (m_mainFrame)
                    m_mainFrame->RefreshStatus();
            }
            return;
        }
        if (answer == EPromptAnswer::Cancel) {
            if (m_engineHost.IsServiceStopped()) {
                m_engineHost.SetServiceStopped(false);
                LogServerLine(FormatText(res::LoadString(ids::kServiceStarting).c_str(),
                                         TimeText(std::time(nullptr)).c_str()),
                              LIF_SERVER | LIF_RAWTEXT);
            }
            return;
        }
    }
    DoExit();
}

void CBVSApp::DoExit() {
    // A signal that comes while the program is already on its way out.
    if (m_bExitRequested)
        return;
    m_bExitRequested = true;
    // Every way out (the Exit command, SIGTERM and SIGINT, the updater's
    // request) closes a service that still runs with the line a stopped
    // service writes, so each run in the log ends as it began: with its time.
    // The sessions end first, each with its own close line before that one.
    // The server is going, not off line: the indicator stays hidden.
    const bool serviceRuns = m_engineHost.IsListening() && !m_engineHost.IsServiceStopped();
    if (m_idleTimer)
        m_idleTimer->stop();
    m_engineHost.Stop();
    if (serviceRuns)
        LogServerLine(FormatText(res::LoadString(ids::kServiceStopped).c_str(),
                                 TimeText(std::time(nullptr)).c_str()),
                      LIF_SERVER | LIF_RAWTEXT);
    if (m_mainFrame) {
        m_mainFrame->PrepareExit();
        m_mainFrame->close();
    }
    emit exitRequested();
    QCoreApplication::exit(0);
}

void CBVSApp::QueueClosingRecords(std::uint64_t connections, std::uint64_t uploads,
                                  std::uint64_t downloads) {
    auto service = std::make_unique<CDBItem>();
    service->nType = DBI_FTPSERVICE;
    service->u.service.timeStart = static_cast<std::uint32_t>(m_timeServerStart);
    service->u.service.timeEnd = static_cast<std::uint32_t>(std::time(nullptr));
    SetDBCount(service->u.service.dwConnectionsLo, service->u.service.dwConnectionsHi, connections);
    SetDBCount(service->u.service.dwUploadsLo, service->u.service.dwUploadsHi, uploads);
    SetDBCount(service->u.service.dwDownloadsLo, service->u.service.dwDownloadsHi, downloads);
    auto totals = std::make_unique<CDBItem>(*service);
    totals->nType = DBI_DBINFORMATION;
    totals->u.service.timeStart = totals->u.service.timeEnd = 0;
    m_statsFeed->AddItem(std::move(service));
    m_statsFeed->AddItem(std::move(totals));
    m_statsFeed->FlushItems();
}

void CBVSApp::ExitInstance() {
    if (m_bExited)
        return;
    m_bExited = true;
    if (m_idleTimer)
        m_idleTimer->stop();
    m_engineHost.Stop();
    m_offLine.reset();
    // What the upgrade has not hashed yet stays in its older form until the
    // next start, so the save below never waits for it.
    StopPasswordUpgrade();
    if (!m_bStartAborted && !SaveSettingsShowingProgress())
        Prompter().Tell(ids::kMsgSaveFailed, EPromptKind::Error);

    if (m_mailThread) {
        g_pSendMailThread = nullptr;
        m_mailThread->Stop();
        m_mailThread.reset();
    }
    const CServerCounters totals = m_engineHost.ServerCounters();
    m_engineHost.Release();
    // The statistics feed stops before the log writer, so that what it logs
    // while it writes its last records reaches the log file, and it never
    // logs into a writer that has gone.
    if (m_statsFeed) {
        g_pDBDraventManager = nullptr;
        // A run that never served (start-up failed or was refused) has no
        // service period to close; only a started one leaves its records.
        if (!m_bStartAborted)
            QueueClosingRecords(totals.TotalConnections, totals.TotalUploads,
                                totals.TotalDownloads);
        m_statsFeed->Stop();
        m_statsFeed.reset();
    }
    if (m_logWriter) {
        m_logWriter->FlushLogs();
        m_logWriter->Stop();
        g_pWriteLogManager = nullptr;
        m_logWriter.reset();
    }
    SetSecurityEventPoster(nullptr);
    MainWindowPoster().SetTarget(nullptr);
    if (m_sound) {
        InstallSoundPlayer(nullptr);
        m_sound.reset();
    }
    m_editors.SetFrame(nullptr);
    m_mainFrame.reset();
    // The windows are gone; the plug-ins end (when running) and unload
    // before the application object goes.
    g_PluginManager.UnloadAll();
    m_instance.reset();
}

} // namespace bv
