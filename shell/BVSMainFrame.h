#pragma once
// The main window: the hub every notice of the engine and the services reaches,
// with the MDI area the monitoring windows open in, the status bar and the
// tray icon.
#include <QIcon>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/OnLineClientManager.h"
#include "guibase/HubTargets.h"
#include "shell/CommandTarget.h"
#include "shell/DesktopServices.h"
#include "shell/DocTemplates.h"
#include "shell/MainFrameHub.h"
#include "shell/SessionInfo.h"
#include "shell/SessionSource.h"
#include "toolkit/CommandRegistry.h"

class QDockWidget;
class QLabel;
class QMdiArea;
class QMenu;
class QTabBar;
class QTimer;
class QToolBar;

namespace bv {
namespace tk {
class CCoolMenuManager;
}

class CServerNotifyEvent;
class CSessionTableModel;
class CWindowTabBar;
class CInfoPaneDlg;
class CSecureEventLogWnd;
class IFileOpener;

class CBVSMainFrame;

// What the main window asks of the program around it; what it reads of the
// engine is IEngineHost's (SessionSource.h).
class IMainFrameHost {
public:
    virtual ~IMainFrameHost() = default;
    // The Exit command; `ask` FALSE exits without the question.
    virtual void ExitCommand(bool ask) = 0;
    // The editors the monitoring windows open; TRUE when confirmed.
    virtual bool OpenServerSetupAtLogOptions() = 0;
    virtual bool OpenGroupSetupAt(const std::string& group, int page) = 0;
    virtual bool OpenUserSetupAt(const std::string& userId, int page) = 0;

    // The program's window functions: they open a monitoring window or bring
    // an open one to the front, and keep the window tabs. The main window
    // that registered itself here does the work; with none, nothing opens.
    // A session's window as an MDI child or a top-level frame: its view, or
    // nullptr when it was open already (it is brought to the front) or
    // cannot open.
    CBVSView* ShowSessionWindow(DWORD sessionId);
    CBVSView* ShowSessionFrame(DWORD sessionId);
    CBVSDoc* FindSessionWindow(DWORD sessionId) const;
    // The MDI window whose document has exactly that title.
    CBVSDoc* FindDocumentByTitle(const QString& title) const;
    CBVSDoc* OpenGroupLogWindow(const std::string& group);
    // The document's window tab: its index (-1 when it has none), making it
    // the current one, and taking it away.
    int FindWindowTab(const CBVSDoc* doc) const;
    void SelectWindowTab(const CBVSDoc* doc);
    void RemoveWindowTab(const CBVSDoc* doc);

private:
    friend class CBVSMainFrame;
    CBVSMainFrame* m_windows = nullptr;
};

enum EServerState { kStateIdle = 0, kStateOnline = 1, kStateTransfers = 2, kStateOffLine = 3 };

class CBVSMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kStatusPeriodMs = 700;
    static constexpr int kIdleSweepPeriodMs = 20000;
    static constexpr int kClockPeriodMs = 1000;
    // The window's three timers: status and tray, idle sweep, clock.
    enum ETimerId { IDT_STATUS = 101, IDT_IDLE_SWEEP = 104, IDT_CLOCK = 111 };

    CBVSMainFrame(IMainFrameHost& host, IEngineHost& engine);
    ~CBVSMainFrame() override;

    // At most this many groups are listed in the group-log submenu.
    static constexpr int kMaxGroupLogItems = 480;

    // ---- the window and its parts (BVSMainFrame.cpp) ----
    QMdiArea* MdiArea() const;
    CMDIClientWnd* MdiClient() const { return m_mdi; }
    tk::CommandRegistry& Commands() { return *m_commands; }
    QMenuBar* Menus() const;
    QMenu* TrayMenu() const { return m_trayMenu; }
    // The drop-down menus of the toolbar: 0 settings, 1 wizards, 2 alerts.
    QMenu* DropDownMenu(int index) const;
    QToolBar* ToolBar() const { return m_toolBar; }
    QToolBar* WindowTabBar() const { return m_tabBarHost; }
    CWindowTabBar* WindowTabs() const { return m_tabs; }
    QDockWidget* InfoBar() const { return m_infoBar; }
    CInfoPaneDlg* InfoPane() const { return m_infoPane; }
    QDockWidget* EventBar() const { return m_eventBar; }
    CSecureEventLogWnd* EventWindow() const { return m_eventWindow; }
    // The logo link beside the toolbar and the picture it shows.
    QLabel* Logo() const { return m_logo; }
    const QPixmap* LogoBitmap() const { return &m_logoBitmap; }
    // Gives every menu of the window the images of toolbar 129.
    tk::CCoolMenuManager* MenuManager() const { return m_menuManager; }
    // The status bar's state icon.
    QLabel* StatePane() const { return m_statePane; }
    // The Caps Lock indicator, last in the status bar: its text while the
    // keyboard's Caps Lock light is on, empty otherwise.
    QLabel* CapsLockPane() const { return m_capsPane; }
    static constexpr const char* kCapsLockText = "CAP";
    // Whether a keyboard light under `ledsDir` (the kernel's LED class) that
    // shows Caps Lock is on.
    static bool CapsLockOn(const std::string& ledsDir = "/sys/class/leds");
    // Where the monitoring windows connect to hear the notices for them.
    CMainFrameHub& Hub() const { return *m_hub; }
    // The online sessions every monitoring window shows.
    CSessionTableModel& Sessions() const { return *m_sessions; }
    // The server's state and the actions on sessions and the black list.
    IEngineHost& EngineHost() const { return m_engine; }
    // Where the help pages and the updater are found.
    void SetProgramDir(const QString& folder);
    QString ProgramDir() const { return m_programDir; }
    // Opens web addresses, log files and folders; the desktop's opener by
    // default.
    void SetOpener(IFileOpener* opener);
    // Opens the target and waits for the opener's verdict while the window
    // keeps painting; FALSE with the error when it did not open.
    bool OpenAndWait(const std::string& target, int* error) const;

    // ---- window registry (MainFrameWindows.cpp) ----
    // The program's window functions, which the windows reach here.
    IMainFrameHost& Host() const { return m_host; }
    // The open MDI window of that kind (for a group log, of that group),
    // whatever its title says.
    CBVSDoc* FindDocument(EWindowKind kind, const std::string& group = {}) const;
    // The server log, black list, transfer monitor or connection board.
    CBVSDoc* OpenFixedWindow(EWindowKind kind);
    // A new empty session window (the New Window command).
    CBVSDoc* OpenNewWindow();
    void ActivateDocument(CBVSDoc* doc);
    CBVSDoc* ActiveDocument() const;
    // The view the print commands print: the active session window, or the
    // connection board's active pane; nullptr for any other window.
    QWidget* PrintableView() const;
    void OnFrameDestroyed(CBVSDoc* doc);
    QString SessionTitle(DWORD sessionId) const;

    // ---- commands (MainFrameCommands.cpp) ----
    // What the monitoring windows ask of the main window: the server settings
    // at the log options, the group or account editor on one group or account
    // (an empty group name opens nothing; an empty account ID opens the
    // accounts with none matched), the trace route to a host.
    bool OpenServerSetupAtLogOptions() { return m_host.OpenServerSetupAtLogOptions(); }
    bool OpenGroupSetup(const std::string& group, int page);
    bool OpenUserSetup(const std::string& userId, int page);
    // The trace route dialog, started at once on `host` when one is given.
    void OnOpenTraceRoute(const std::string& host);
    // The address the server listens on may be gone (a device changed, the
    // mail thread is about to report, a dialog shows the addresses): the
    // address list is read again, and a bound address no longer among them
    // makes the server listen on every address.
    void OnCheckLocalIP();

    // ---- menus and toolbar (MainFrameMenus.cpp) ----
    // Lists the loaded plug-ins in the plug-in menu, checked while running.
    void RebuildPluginMenu();
    // Rebuilds the group-log submenu from the online sessions.
    void RebuildGroupLogMenu();
    // The group names listed the last time the group-log submenu was built.
    const std::vector<std::string>& GroupLogNames() const { return m_groupNames; }

    // ---- tray and status (MainFrameTray.cpp) ----
    // Runs the idle-session sweep now.
    void SweepIdleSessions();
    bool HasTrayIcon() const { return m_tray && m_tray->isVisible(); }
    // Puts the icon into the tray (hiding this window when asked too) or
    // takes it out (showing the window again when asked); FALSE when there
    // is no tray, or no icon in it to take out.
    bool SetTrayIcon(bool add, bool alsoWindow);
    int ServerState() const { return m_nServerState; }
    // The server state of what is known now: stopped is off line; else
    // transfers running, sessions online, or idle, which is off line while
    // nothing listens.
    static int ServerStateFor(bool listening, bool stopped, int online, bool transfers);
    // Shows `state` in the status bar with its kept icon (the status tick
    // shows the state ServerStateFor computes).
    void ShowServerState(int state);
    // Computes the server state from the engine now and shows its icon;
    // answers the sessions online.
    int UpdateServerState();
    QString TrayTipText() const;
    // The tray's tip in a server state with that many sessions online.
    QString TrayTip(int state, int online) const;
    // Reads the server's state now instead of at the next status tick.
    void RefreshStatus() { OnStatusTimer(); }
    // The program is ending: closing the window really closes it.
    void PrepareExit();
    // Shows the window again, restored and in front.
    void RaiseFromTray();
    // While a modal dialog is open (an editor on its copy), brings it to the
    // front and answers TRUE: a second start of the program still reaches
    // this window's commands, and a second editor or the exit would run over
    // the first.
    bool BringModalForward();
    void HideToTray();
    // What a click on the tray icon does now: a left click (or a double
    // click) shows this window, a right click opens the tray menu; while a
    // modal dialog is open, or this window is disabled, nothing.
    enum class ETrayAction { None, ShowMenu, RaiseWindow };
    ETrayAction TrayActionFor(QSystemTrayIcon::ActivationReason reason) const;
    // The tray's right click: the tray menu right-aligned at the cursor.
    void ShowTrayMenu(const QPoint& cursor);

protected:
    // The notices the engine and the services post (MainFrameEvents.cpp).
    void customEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // MainFrameEvents.cpp: the relay to the windows and the alert policy.
    void OnServerNotify(DWORD code, DWORD sessionId);
    void OnLogRecord(std::shared_ptr<const CLogItem> item);
    void OnSecurityEvent(std::unique_ptr<CSecureEventNotify> notice);
    // MainFrameTray.cpp
    // Runs the work of the timer with that id.
    void OnTimer(int id);
    void OnStatusTimer();
    void OnClockTimer();
    void CreateTrayIcon();
    // Shows "show" or "hide" by the window's state.
    void PrepareTrayMenu();
    // Does what TrayActionFor says.
    void OnTrayActivated(QSystemTrayIcon::ActivationReason reason);
    // MainFrameMenus.cpp
    void CreateMenus();
    // Shows the menu of a document template (128 while no window is open).
    void LoadMenuBar(int menuId);
    void CreateToolBar();
    void CreateWindowTabs();
    void UpdateMenusForActiveChild();
    // BVSMainFrame.cpp: the window's first size, then its menus, bars,
    // panes, timers and tray icon, in that order.
    void PreCreateWindow();
    void OnCreate();
    void CreateDockBars();
    void ToggleBar(QWidget* bar);
    void FitDockBar(QDockWidget* bar);
    // MainFrameWindows.cpp: the work of the program's window functions.
    friend class IMainFrameHost;
    CBVSView* OpenSessionDocument(DWORD sessionId, EWindowKind kind);
    CBVSDoc* SessionDocument(DWORD sessionId) const;
    CBVSDoc* DocumentTitled(const QString& title) const;
    CBVSDoc* OpenGroupLog(const std::string& group);
    CBVSDoc* OpenDocument(const CDocTemplate& docTemplate);
    void ShowChildFrame(CBVSChildFrame* frame, const CDocTemplate& docTemplate);
    void AddWindowTab(CBVSDoc* doc, const QIcon& icon);
    // MainFrameCommands.cpp
    void CreateCommands();
    void DefineFrameHandlers();
    void DefineBarHandlers();
    void DefineToggleHandlers();
    void DefineMenuListHandlers();
    void DefineArrangeHandlers();
    void DefineTargetHandlers();
    void OpenLink(unsigned stringId);
    void OpenHelpPage(int context);
    void FlipStartupWindow(unsigned long bit);
    // The window a command is meant for, which sets the command's state;
    // nullptr when no window answers it.
    CCommandTarget* CommandTarget(tk::CommandState& state) const;

    IMainFrameHost& m_host;
    IEngineHost& m_engine;
    tk::CommandRegistry* m_commands = nullptr;
    int m_menuId = 0;
    CMDIClientWnd* m_mdi = nullptr;
    QMenu* m_viewMenu = nullptr;
    QMenu* m_groupLogMenu = nullptr;
    QMenu* m_pluginMenu = nullptr;
    QMenu* m_trayMenu = nullptr;
    QMenu* m_dropDowns[3] = {};
    QToolBar* m_toolBar = nullptr;
    QToolBar* m_tabBarHost = nullptr;
    CWindowTabBar* m_tabs = nullptr;
    QLabel* m_logo = nullptr;
    QPixmap m_logoBitmap;
    tk::CCoolMenuManager* m_menuManager = nullptr;
    QDockWidget* m_infoBar = nullptr;
    CInfoPaneDlg* m_infoPane = nullptr;
    QDockWidget* m_eventBar = nullptr;
    CSecureEventLogWnd* m_eventWindow = nullptr;
    std::vector<std::string> m_groupNames;
    std::vector<QPointer<QWidget>> m_topLevelFrames;
    QString m_programDir;
    // Waits for the desktop's verdict, so a target that cannot open is
    // reported.
    IFileOpener* m_opener = nullptr;
    std::unique_ptr<IFileOpener> m_ownOpener;
    CScreenSaverBlocker m_screenSaver;
    CDeviceWatch* m_deviceWatch = nullptr;
    bool m_bSweeping = false;
    bool m_bDestroying = false;
    QSystemTrayIcon* m_tray = nullptr;
    QLabel* m_clockPane = nullptr;
    QLabel* m_countPane = nullptr;
    QLabel* m_statePane = nullptr;
    QLabel* m_capsPane = nullptr;
    QTimer* m_statusTimer = nullptr;
    QTimer* m_idleTimer = nullptr;
    QTimer* m_clockTimer = nullptr;
    int m_nServerState = kStateIdle;
    // The state pane and the tray show one of four pictures each; made once,
    // so the pixmap cache keeps one entry per state and not one per change.
    std::array<QIcon, 4> m_stateIcons;
    std::array<QIcon, 4> m_trayIcons;
    bool m_bExiting = false;
    CMainFrameHub* m_hub = nullptr;
    CSessionTableModel* m_sessions = nullptr;
};

} // namespace bv
