// The application's commands: saving, On Line, the trace route, the about
// box, the updater and the windows opened at start. The editors on copies
// are SettingsEditors.cpp's.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStatusBar>

#include "engine/FtpEngine.h"
#include "engine/TextFormat.h"
#include "guibase/GuiEvents.h"
#include "guibase/HelpContext.h"
#include "guibase/HelpContexts.h"
#include "guibase/Prompter.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "services/DBDraventManager.h"
#include "services/HostFacts.h"
#include "shell/Autostart.h"
#include "shell/BVSApp.h"
#include "shell/CommandIds.h"
#include "shell/DesktopServices.h"
#include "shell/InfoPane.h"
#include "statsdb/MDBManager.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"

namespace bv {
namespace {

// Formats a moment in the log's time format; OnOnLine uses it for the service-stopped line.
std::string TimeText(std::time_t when) {
    return FormatLogTime(when);
}

} // namespace

// Binds each application command id to its handler in the main window's command registry. It
// dereferences m_mainFrame, so it may run only after the frame exists. Every handler captures
// this, so the handlers stay valid only while this app object lives.
void CBVSApp::DefineAppCommands() {
    tk::CommandRegistry& c = m_mainFrame->Commands();
    c.SetHandler(cmd::kAbout, [this](int) { OnAbout(); });
    c.SetHandler(cmd::kServerSettings, [this](int) { m_editors.OnServerSetup(); });
    c.SetHandler(cmd::kGroups, [this](int) { m_editors.OnGroupSetup(); });
    c.SetHandler(cmd::kAccounts, [this](int) { m_editors.OnUserSetup(); });
    c.SetHandler(cmd::kAlertSettings, [this](int) { m_editors.OnAlertSetup(); });
    c.SetHandler(cmd::kSetupWizard, [this](int) { m_editors.OnSetupWizard(); });
    c.SetHandler(cmd::kAddGroupWizard, [this](int) { m_editors.OnAddGroupWizard(); });
    c.SetHandler(cmd::kAddUserWizard, [this](int) { m_editors.OnAddUserWizard(); });
    c.SetHandler(cmd::kProgramUpdate, [this](int) { OnProgramUpdate(); });
    c.SetHandler(cmd::ID_SAVE_SETTINGS, [this](int) { OnSaveSettings(); });
    c.SetHandler(cmd::kOnLine, [this](int) { OnOnLine(); });
    // The update handler sets On Line's check mark from the engine's listening state each time the
    // registry refreshes its commands, so the mark never keeps a stale value.
    c.SetUpdateHandler(cmd::kOnLine, [this](tk::CommandState& state) {
        state.SetCheck(m_engineHost.IsListening());
    });
    c.SetHandler(cmd::kNewWindow, [this](int) { m_mainFrame->OpenNewWindow(); });
    c.SetHandler(cmd::kServerLog,
                 [this](int) { m_mainFrame->OpenFixedWindow(EWindowKind::ServerLog); });
    c.SetHandler(cmd::kBlackList,
                 [this](int) { m_mainFrame->OpenFixedWindow(EWindowKind::BlackList); });
    c.SetHandler(cmd::kTransferMonitor,
                 [this](int) { m_mainFrame->OpenFixedWindow(EWindowKind::TransferMonitor); });
    c.SetHandler(cmd::kConnectionBoard,
                 [this](int) { m_mainFrame->OpenFixedWindow(EWindowKind::ConnectionBoard); });
}

// Without a main window the save still runs, just without progress text.
bool CBVSApp::SaveSettingsShowingProgress() {
    QStatusBar* bar = m_mainFrame ? m_mainFrame->statusBar() : nullptr;
    bool shown = false;
    // SaveAllSettings reports progress as (done, total), e.g. (3, 10) puts the saving-passwords
    // text formatted with 3 and 10 in the bar.
    bool ok = SaveAllSettings([&](std::size_t done, std::size_t total) {
        if (!bar)
            return;
        bar->showMessage(
            QString::fromStdString(FormatText(res::LoadString(ids::kSavingPasswords).c_str(),
                                              static_cast<int>(done), static_cast<int>(total))));
        // The GUI thread is busy with the save: the bar is painted now, as
        // the event loop cannot. No event runs meanwhile, so a signal still
        // waits until the save is complete.
        bar->repaint();
        shown = true;
    });
    // The bar is cleared only when this save wrote to it, so a message from elsewhere is left
    // alone when nothing was reported.
    if (shown)
        bar->clearMessage();
    return ok;
}

// Returns the save's result; only a failure shows the error prompt.
bool CBVSApp::OnSaveSettings() {
    if (SaveSettingsShowingProgress())
        return true;
    Prompter().Tell(ids::kMsgSaveFailed, EPromptKind::Error);
    return false;
}

// Without an engine the command does nothing, not even the status refresh below.
void CBVSApp::OnOnLine() {
    if (!m_engineHost.Engine())
        return;
    if (m_engineHost.IsListening()) {
        m_engineHost.StopListen();
        LogServerLine(res::LoadString(ids::kOffLine), LIF_SERVER);
        // Stopping writes two lines: the plain off-line notice and the stop time as raw text.
        LogServerLine(FormatText(res::LoadString(ids::kServiceStopped).c_str(),
                                 TimeText(std::time(nullptr)).c_str()),
                      LIF_SERVER | LIF_RAWTEXT);
    } else if (m_engineHost.StartListen()) {
        LogServerLine(res::LoadString(ids::kOnLine), LIF_SERVER);
    } else {
        // A failed start is both logged and told to the user, and the state stays off-line.
        LogServerLine(res::LoadString(ids::kOnLineFailed), LIF_SERVER);
        Prompter().Tell(ids::kMsgOnLineFailed, EPromptKind::Error);
    }
    // Posted in all three outcomes so the windows re-read the server state. It is queued rather
    // than called, so they update when the event loop next runs.
    MainWindowPoster().Post(new CServerNotifyEvent(NOTIFY_SETTINGS_CHANGED, 0));
    if (m_mainFrame)
        m_mainFrame->RefreshStatus();
}

CAboutFacts CBVSApp::AboutFacts() const {
    CAboutFacts facts;
    // server refers into the object held by settings, so settings is kept as a local for the whole
    // function.
    auto settings = CurrentSettings();
    const CServerConfig& server = settings->Server;
    facts.SocketVersion = server.WinsockVersion;
    facts.MaxSockets = CServiceBridges::MaxSockets();
    facts.SocketDescription = CServiceBridges::SocketDescription();
    facts.StartTime = m_timeServerStart;
    facts.Now = std::time(nullptr);
    facts.SupportedDatabases = g_MDBManager.GetSupportDBName();
    facts.BoundHomeIP = m_engineHost.BoundHomeIP();
    facts.BoundPort = m_engineHost.BoundPort();
    facts.MaxConnect = server.MaxConnectUser;
    facts.MaxSpeed = server.SendSpeed;
    facts.TotalConnections = m_engineHost.ServerCounters().TotalConnections;
    facts.Online = m_engineHost.OnlineCount();
    facts.LocalIPs = m_engineHost.LocalIPs();
    // True only when both passive mode and the port-range flag are set. The range's IP and ports
    // below are copied either way.
    facts.PassiveRange = server.IsServerFlag(SF_PASSIVE) && server.IsServerFlag(SF_PASV_PORT_RANGE);
    facts.PassiveIP = server.PasvPortRange.IP;
    facts.PassiveStart = server.PasvPortRange.Start;
    facts.PassiveEnd = server.PasvPortRange.End;
    return facts;
}

void CBVSApp::OnAbout() {
    // The address list must be current before the box shows it.
    if (m_mainFrame)
        m_mainFrame->OnCheckLocalIP();
    CHelpScope scope(help::kAbout);
    CAboutDlg dialog(m_mainFrame.get(), QString::fromStdString(BuildAboutSummary(AboutFacts())),
                     CurrentSettings()->Server.IsServerFlag(SF_EASY_DIALOG_MOVE) == 1);
    dialog.exec();
}

// Starts the updater from the program folder, with that folder as its working directory. A
// launcher set by SetLauncher replaces QProcess.
void CBVSApp::OnProgramUpdate() {
    QString folder = QString::fromStdString(m_programDir);
    QString program = QDir(folder).filePath(QStringLiteral("Kestrin"));
    QStringList arguments = UpdaterArguments(CurrentSettings()->Server);
    bool started = m_launcher ? m_launcher(program, arguments, folder)
                              : QProcess::startDetached(program, arguments, folder);
    if (started)
        return;
    // Without the updater the built-in check answers.
    if (EditorHooks().ShowUpdateCheck)
        EditorHooks().ShowUpdateCheck(m_mainFrame.get());
    else
        TellNotBuilt(m_mainFrame.get(), cmd::kProgramUpdate);
}

void CBVSApp::OpenStartupWindows() {
    auto settings = CurrentSettings();
    // Each start-up flag maps to the command that opens its window.
    const std::pair<DWORD, int> windows[] = {
        {SF_OPEN_EVENT_LOG, cmd::kEventLog},
        {SF_OPEN_SERVER_LOG, cmd::kServerLog},
        {SF_OPEN_TRANSFER_STATUS, cmd::kTransferMonitor},
        {SF_OPEN_BLACKLIST, cmd::kBlackList},
        {SF_OPEN_CONNECTION_BOARD, cmd::kConnectionBoard},
    };
    // The commands are posted, not run, so the windows open once the event loop dispatches them,
    // in this table's order.
    for (auto [bit, id] : windows)
        if (settings->Server.IsServerFlag(bit))
            MainWindowPoster().Post(new CCommandEvent(id, false));
    // The info pane page is selected directly, which needs the main window; the posts above do not
    // check for it.
    if (settings->Server.IsServerFlag(SF_INFO_BAR_CONNECTIONS) && m_mainFrame)
        m_mainFrame->InfoPane()->SelectPage(CInfoPaneDlg::kConnectPage);
    // Posted after the window commands so the tiling runs after those commands are dispatched.
    MainWindowPoster().Post(new CCommandEvent(cmd::kTileHorizontal, false));
}

} // namespace bv
