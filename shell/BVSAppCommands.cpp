// The application's commands: saving, the editors on copies, On Line, the
// about box, the updater and the windows opened at start.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStatusBar>
#include <algorithm>

#include "engine/FtpEngine.h"
#include "engine/OnLineClient.h"
#include "engine/TextFormat.h"
#include "guibase/GuiEvents.h"
#include "guibase/HelpContext.h"
#include "guibase/Prompter.h"
#include "platform/FileIO.h"
#include "resources/StringTable.h"
#include "services/DBDraventManager.h"
#include "services/HostFacts.h"
#include "services/SendMailThread.h"
#include "services/WriteLogManager.h"
#include "shell/Autostart.h"
#include "shell/BVSApp.h"
#include "shell/BlackList.h"
#include "shell/CommandIds.h"
#include "shell/DesktopServices.h"
#include "shell/InfoPane.h"
#include "shell/SessionInfo.h"
#include "shell/SettingsCommit.h"
#include "statsdb/MDBManager.h"
#include "store/Groups.h"
#include "store/SecureEvents.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "store/Users.h"

namespace bv {
namespace {

constexpr unsigned kMsgSaveFailed = 1302;
constexpr unsigned kMsgNextOnLine = 57608;
constexpr unsigned kMsgOnLineFailed = 57621;
constexpr unsigned kMsgNotBuilt = 64004;
constexpr unsigned kIdsSavingPasswords = 64005;
constexpr unsigned kIdsMailOn = 61217;
constexpr unsigned kIdsMailOff = 61218;
constexpr unsigned kIdsStoppedService = 61220;
constexpr unsigned kIdsOffLine = 61221;
constexpr unsigned kIdsOnLineFailed = 61222;
constexpr unsigned kIdsOnLine = 61223;

constexpr int kHelpAbout = 1;
constexpr int kHelpGroups = 14;
constexpr int kHelpServerSettings = 41;
constexpr int kHelpAccounts = 50;
constexpr int kHelpSetupWizard = 70;
constexpr int kHelpAddGroupWizard = 80;
constexpr int kHelpAddUserWizard = 90;
constexpr int kHelpTraceRoute = 95;
constexpr int kHelpAlertSettings = 100;

// Sets a help context for the life of a dialog and clears it afterwards.
class HelpScope {
public:
    explicit HelpScope(int context) { SetHelpContext(context); }
    ~HelpScope() { SetHelpContext(0); }
};

std::string TimeText(std::time_t when) {
    return FormatLogTime(when);
}

} // namespace

void CBVSApp::TellNotBuilt(int commandId) {
    QString name;
    if (QAction* action = m_mainFrame ? m_mainFrame->Commands().Action(commandId) : nullptr)
        name = action->text().remove(QLatin1Char('&'));
    std::string text =
        FormatText(res::LoadString(kMsgNotBuilt).c_str(), name.toStdString().c_str());
    Prompter().Ask(QString::fromStdString(text), EPromptButtons::Ok, EPromptKind::Information);
}

void CBVSApp::DefineAppCommands() {
    tk::CommandRegistry& c = m_mainFrame->Commands();
    c.SetHandler(cmd::kAbout, [this](int) { OnAbout(); });
    c.SetHandler(cmd::kServerSettings, [this](int) { OnServerSetup(); });
    c.SetHandler(cmd::kGroups, [this](int) { OnGroupSetup(); });
    c.SetHandler(cmd::kAccounts, [this](int) { OnUserSetup(); });
    c.SetHandler(cmd::kAlertSettings, [this](int) { OnAlertSetup(); });
    c.SetHandler(cmd::kSetupWizard, [this](int) { OnSetupWizard(); });
    c.SetHandler(cmd::kAddGroupWizard, [this](int) { OnAddGroupWizard(); });
    c.SetHandler(cmd::kAddUserWizard, [this](int) { OnAddUserWizard(); });
    c.SetHandler(cmd::kTraceRoute, [this](int) { OnTraceRoute(); });
    c.SetHandler(cmd::kProgramUpdate, [this](int) { OnProgramUpdate(); });
    c.SetHandler(cmd::kSaveSettings, [this](int) { OnSaveSettings(); });
    c.SetHandler(cmd::kOnLine, [this](int) { OnOnLine(); });
    c.SetUpdateHandler(cmd::kOnLine,
                       [this](tk::CommandState& state) { state.SetCheck(IsListening()); });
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

bool CBVSApp::SaveSettingsShowingProgress() {
    QStatusBar* bar = m_mainFrame ? m_mainFrame->statusBar() : nullptr;
    bool shown = false;
    bool ok = SaveAllSettings([&](std::size_t done, std::size_t total) {
        if (!bar)
            return;
        bar->showMessage(
            QString::fromStdString(FormatText(res::LoadString(kIdsSavingPasswords).c_str(),
                                              static_cast<int>(done), static_cast<int>(total))));
        // The GUI thread is busy with the save: the bar is painted now, as
        // the event loop cannot. No event runs meanwhile, so a signal still
        // waits until the save is complete.
        bar->repaint();
        shown = true;
    });
    if (shown)
        bar->clearMessage();
    return ok;
}

bool CBVSApp::EditorBusy() {
    return m_mainFrame && m_mainFrame->BringModalForward();
}

bool CBVSApp::OnSaveSettings() {
    if (SaveSettingsShowingProgress())
        return true;
    Prompter().Tell(kMsgSaveFailed, EPromptKind::Error);
    return false;
}

CSettingsCommit CBVSApp::SavingCommit(DWORD notice) {
    return CSettingsCommit(notice, [this] { return OnSaveSettings(); });
}

bool CBVSApp::OnServerSetup(bool forLogOptions) {
    if (EditorBusy())
        return false;
    if (!EditorHooks().ServerSetup) {
        TellNotBuilt(cmd::kServerSettings);
        return false;
    }
    CServerConfig copy;
    {
        auto lock = LockSettingsForWrite();
        copy.Copy(g_ServerConfig);
    }
    // The editor shows whether the program starts with the desktop now.
    copy.SetServerFlag(IsRunAtStartup() ? 1 : 0, SF_RUN_AT_STARTUP);
    bool ok;
    {
        HelpScope help(kHelpServerSettings);
        ok = EditorHooks().ServerSetup(m_mainFrame.get(), copy, forLogOptions);
    }
    if (!ok)
        return false;

    if (IsListening() && (copy.Port != BoundPort() || copy.ServerHomeIP != BoundHomeIP()))
        Prompter().Tell(kMsgNextOnLine, EPromptKind::Information);
    // Start-up is switched first, so the stores take (and the file keeps)
    // what the desktop now does.
    SetRunAtStartup(copy.IsServerFlag(SF_RUN_AT_STARTUP) == 1,
                    QCoreApplication::applicationFilePath().toStdString());
    copy.SetServerFlag(IsRunAtStartup() ? 1 : 0, SF_RUN_AT_STARTUP);
    bool databaseChanged = false;
    bool mailSwitched = false;
    SavingCommit(NOTIFY_SETTINGS_CHANGED).Commit([&] {
        databaseChanged = copy.ReportODBCID != g_ServerConfig.ReportODBCID;
        mailSwitched = (copy.Mail.IsUse == 1) != (g_ServerConfig.Mail.IsUse == 1);
        g_ServerConfig.Copy(copy);
        return true;
    });
    if (m_mailThread && mailSwitched)
        LogServerLine(res::LoadString(copy.Mail.IsUse == 1 ? kIdsMailOn : kIdsMailOff),
                      LIF_SERVER | LIF_RAWTEXT);
    if (m_statsFeed && databaseChanged)
        m_statsFeed->RequestReopen();
    return true;
}

// Copies the live store under the write lock.
template <class Store> static void CopyLive(Store& copy, const Store& live) {
    auto lock = LockSettingsForWrite();
    copy.Copy(live);
}

bool CBVSApp::OnGroupSetup(const CEditorPreset& preset) {
    if (EditorBusy())
        return false;
    if (!EditorHooks().GroupSetup) {
        TellNotBuilt(cmd::kGroups);
        return false;
    }
    CGroupManager original;
    CopyLive(original, g_GroupManager);
    CGroupManager copy(original);
    bool ok;
    {
        HelpScope help(kHelpGroups);
        ok = EditorHooks().GroupSetup(m_mainFrame.get(), copy, preset);
    }
    if (!ok)
        return false;
    return SavingCommit(NOTIFY_ACCOUNTS_CHANGED).Commit([&] {
        g_GroupManager.MergeEdits(original, copy);
        return true;
    });
}

bool CBVSApp::OnUserSetup(const CEditorPreset& preset) {
    if (EditorBusy())
        return false;
    if (!EditorHooks().UserSetup) {
        TellNotBuilt(cmd::kAccounts);
        return false;
    }
    CUserManager originalUsers;
    CGroupManager originalGroups;
    {
        auto lock = LockSettingsForWrite();
        originalUsers.Copy(g_UserManager);
        originalGroups.Copy(g_GroupManager);
    }
    CUserManager users(originalUsers);
    CGroupManager groups(originalGroups);
    bool ok;
    {
        HelpScope help(kHelpAccounts);
        ok = EditorHooks().UserSetup(m_mainFrame.get(), users, groups, preset);
    }
    if (!ok)
        return false;
    return SavingCommit(NOTIFY_ACCOUNTS_CHANGED).Commit([&] {
        g_UserManager.MergeEdits(originalUsers, users);
        g_GroupManager.MergeEdits(originalGroups, groups);
        return true;
    });
}

bool CBVSApp::OnAlertSetup() {
    if (EditorBusy())
        return false;
    if (!EditorHooks().AlertSetup) {
        TellNotBuilt(cmd::kAlertSettings);
        return false;
    }
    CSecureManager copy;
    CopyLive(copy, g_SecureManager);
    bool ok;
    {
        HelpScope help(kHelpAlertSettings);
        ok = EditorHooks().AlertSetup(m_mainFrame.get(), copy);
    }
    if (!ok)
        return false;
    return SavingCommit().Commit([&] {
        g_SecureManager.Copy(copy);
        return true;
    });
}

bool CBVSApp::OnSetupWizard() {
    if (EditorBusy())
        return false;
    if (!EditorHooks().SetupWizard) {
        TellNotBuilt(cmd::kSetupWizard);
        return false;
    }
    CServerConfig copy;
    CopyLive(copy, g_ServerConfig);
    bool ok;
    {
        HelpScope help(kHelpSetupWizard);
        ok = EditorHooks().SetupWizard(m_mainFrame.get(), copy);
    }
    if (!ok)
        return false;
    if (IsListening() && copy.Port != BoundPort())
        Prompter().Tell(kMsgNextOnLine, EPromptKind::Information);
    // The server log's folder is made private when missing, as the run
    // script makes it on a first start (an existing one keeps its mode); one
    // that cannot be made is reported by the log writer, which cannot open
    // its file there.
    if (copy.Log.IsWrite && !copy.Log.PathName.empty())
        (void)MakeFolders(copy.Log.PathName);
    return SavingCommit(NOTIFY_SETTINGS_CHANGED).Commit([&] {
        g_ServerConfig.Copy(copy);
        return true;
    });
}

bool CBVSApp::OnAddGroupWizard() {
    if (EditorBusy())
        return false;
    if (!EditorHooks().AddGroupWizard) {
        TellNotBuilt(cmd::kAddGroupWizard);
        return false;
    }
    CGroupManager original;
    CopyLive(original, g_GroupManager);
    CGroupManager copy(original);
    bool ok;
    {
        HelpScope help(kHelpAddGroupWizard);
        ok = EditorHooks().AddGroupWizard(m_mainFrame.get(), copy);
    }
    if (!ok)
        return false;
    // The wizard's one new group joins the live list; every other group
    // keeps its live value.
    return SavingCommit(NOTIFY_ACCOUNTS_CHANGED).Commit([&] {
        g_GroupManager.MergeEdits(original, copy);
        return true;
    });
}

bool CBVSApp::OnAddUserWizard() {
    if (EditorBusy())
        return false;
    if (!EditorHooks().AddUserWizard) {
        TellNotBuilt(cmd::kAddUserWizard);
        return false;
    }
    CUserManager original;
    CopyLive(original, g_UserManager);
    CUserManager copy(original);
    bool ok;
    {
        HelpScope help(kHelpAddUserWizard);
        ok = EditorHooks().AddUserWizard(m_mainFrame.get(), copy);
    }
    if (!ok)
        return false;
    // The wizard's one new account joins the live list; every other account
    // keeps its live value (a session's SITE CHMOD made while the wizard was
    // open stays). The windows that list accounts hear of it like after any
    // other account change.
    return SavingCommit(NOTIFY_ACCOUNTS_CHANGED).Commit([&] {
        g_UserManager.MergeEdits(original, copy);
        return true;
    });
}

void CBVSApp::OnTraceRoute(const std::string& host) {
    if (!EditorHooks().TraceRoute) {
        TellNotBuilt(cmd::kTraceRoute);
        return;
    }
    HelpScope help(kHelpTraceRoute);
    EditorHooks().TraceRoute(m_mainFrame.get(), host);
}

void CBVSApp::OnOnLine() {
    if (!m_engine)
        return;
    if (IsListening()) {
        m_engine->Listener().StopListen();
        LogServerLine(res::LoadString(kIdsOffLine), LIF_SERVER);
        LogServerLine(FormatText(res::LoadString(kIdsStoppedService).c_str(),
                                 TimeText(std::time(nullptr)).c_str()),
                      LIF_SERVER | LIF_RAWTEXT);
    } else if (m_engine->Listener().StartListen()) {
        LogServerLine(res::LoadString(kIdsOnLine), LIF_SERVER);
    } else {
        LogServerLine(res::LoadString(kIdsOnLineFailed), LIF_SERVER);
        Prompter().Tell(kMsgOnLineFailed, EPromptKind::Error);
    }
    MainWindowPoster().Post(new CServerNotifyEvent(NOTIFY_SETTINGS_CHANGED, 0));
    if (m_mainFrame)
        m_mainFrame->RefreshStatus();
}

CAboutFacts CBVSApp::AboutFacts() const {
    CAboutFacts facts;
    auto settings = CurrentSettings();
    const CServerConfig& server = settings->Server;
    facts.SocketVersion = server.WinsockVersion;
    facts.MaxSockets = CServiceBridges::MaxSockets();
    facts.SocketDescription = CServiceBridges::SocketDescription();
    facts.StartTime = m_timeServerStart;
    facts.Now = std::time(nullptr);
    facts.SupportedDatabases = g_MDBManager.GetSupportDBName();
    facts.BoundHomeIP = BoundHomeIP();
    facts.BoundPort = BoundPort();
    facts.MaxConnect = server.MaxConnectUser;
    facts.MaxSpeed = server.SendSpeed;
    facts.TotalConnections = m_engine ? m_engine->TotalConnections() : 0;
    facts.Online = OnlineCount();
    if (m_engine)
        facts.LocalIPs = m_engine->LocalIPs();
    facts.PassiveRange = server.IsServerFlag(SF_PASSIVE) && server.IsServerFlag(SF_PASV_PORT_RANGE);
    facts.PassiveIP = server.PasvPortRange.IP;
    facts.PassiveStart = server.PasvPortRange.Start;
    facts.PassiveEnd = server.PasvPortRange.End;
    return facts;
}

void CBVSApp::OnAbout() {
    // The address list must be current before the box shows it.
    CheckLocalIP();
    HelpScope help(kHelpAbout);
    CAboutDlg dialog(m_mainFrame.get(), QString::fromStdString(BuildAboutSummary(AboutFacts())),
                     CurrentSettings()->Server.IsServerFlag(SF_EASY_DIALOG_MOVE) == 1);
    dialog.exec();
}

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
        TellNotBuilt(cmd::kProgramUpdate);
}

void CBVSApp::OpenStartupWindows() {
    auto settings = CurrentSettings();
    const std::pair<DWORD, int> windows[] = {
        {SF_OPEN_EVENT_LOG, cmd::kEventLog},
        {SF_OPEN_SERVER_LOG, cmd::kServerLog},
        {SF_OPEN_TRANSFER_STATUS, cmd::kTransferMonitor},
        {SF_OPEN_BLACKLIST, cmd::kBlackList},
        {SF_OPEN_CONNECTION_BOARD, cmd::kConnectionBoard},
    };
    for (auto [bit, id] : windows)
        if (settings->Server.IsServerFlag(bit))
            MainWindowPoster().Post(new CCommandEvent(id, false));
    if (settings->Server.IsServerFlag(SF_INFO_BAR_CONNECTIONS) && m_mainFrame)
        m_mainFrame->InfoPane()->SelectPage(CInfoPaneDlg::kConnectPage);
    MainWindowPoster().Post(new CCommandEvent(cmd::kTileHorizontal, false));
}

std::vector<std::string> CBVSApp::OnlineGroupNames() const {
    std::vector<std::string> names;
    if (!m_engine)
        return names;
    for (const SessionPtr& client : m_engine->Clients().GetClients()) {
        std::string group = client ? client->Status().GroupName() : std::string();
        if (!group.empty() && std::find(names.begin(), names.end(), group) == names.end())
            names.push_back(group);
    }
    return names;
}

std::string CBVSApp::SessionTitle(DWORD sessionId) const {
    // The window is titled with the session's account; until USER has named
    // it (or once the session is gone) the session's number stands in.
    SessionPtr client = m_engine ? m_engine->Clients().FindClientByID(sessionId) : nullptr;
    std::string user = client ? client->Status().UserID() : std::string();
    return user.empty() ? FormatText("[%lu]", static_cast<unsigned long>(sessionId)) : user;
}

bool CBVSApp::DisconnectSession(DWORD sessionId, bool blackList) {
    const bool done = m_engine && m_engine->Clients().DisconnectSession(sessionId, blackList);
    if (done && blackList && m_mainFrame)
        emit m_mainFrame->Hub().BlackListChanged();
    return done;
}

int CBVSApp::SessionCount() const {
    return m_engine ? m_engine->Clients().GetCount() : 0;
}

bool CBVSApp::GetTransferInfo(int index, CTransferInfo* info) const {
    return m_engine && m_engine->Clients().GetTransferInfo(index, info);
}

bool CBVSApp::BlackListSession(DWORD sessionId) {
    SessionPtr client = m_engine ? m_engine->Clients().FindClientByID(sessionId) : nullptr;
    const bool done = client && m_engine->Clients().AddBlackList(client->Status().UserID(),
                                                                 client->Status().IP());
    if (done && m_mainFrame)
        emit m_mainFrame->Hub().BlackListChanged();
    return done;
}

bool CBVSApp::GetSessionWindowInfo(DWORD sessionId, CSessionWindowInfo* info) const {
    SessionPtr client = m_engine ? m_engine->Clients().FindClientByID(sessionId) : nullptr;
    if (!client || !info)
        return false;
    CSessionWindowInfo& out = *info;
    out = CSessionWindowInfo{};
    out.SessionID = sessionId;
    const CSessionSnapshot session = client->Snapshot();
    out.UserID = session.UserID;
    out.IP = session.IP;
    out.Host = session.Host;
    out.ConnectTime = session.ConnectTime;
    out.LastCommandTime = session.LastCommandTime;
    out.FilesUp = session.FilesUp;
    out.FilesDown = session.FilesDown;
    out.RatioCredit = std::max(session.RatioCredit, 0);
    out.UploadsNeeded = std::max(session.UpRatio, 0);
    out.UsedMB = session.UsedMB;
    out.State = session.State;
    out.CurDir = session.CurDir;
    out.Mode = session.Mode;
    out.Transfer = session.Transfer;
    out.TransferBytes = session.Timing.Bytes;
    out.TransferStartClock = session.Timing.StartClock;
    out.TransferLastClock = session.Timing.LastClock;
    std::shared_ptr<const CSettingsSnapshot> settings = CurrentSettings();
    if (const CUser* user = settings->Users.FindUser(out.UserID)) {
        out.AccountExists = true;
        out.UpRatios = user->UpRatios;
        out.DownRatios = user->DownRatios;
        out.MaxQuota = user->MaxQuota;
        out.HomePath = user->HomePath;
        out.SpeedLimit = m_engine->Clients().GetMaxSpeed(*settings, out.UserID,
                                                         (out.State & CS_GROUP_MODE) ? 1 : 0);
    }
    return true;
}

void CBVSApp::SetSessionMonitored(DWORD sessionId, bool monitored) {
    if (SessionPtr client = m_engine ? m_engine->Clients().FindClientByID(sessionId) : nullptr)
        client->Window().Attach(monitored);
}

namespace {

CSessionListEntry MakeListEntry(COnLineClient& client) {
    CSessionListEntry entry;
    entry.SessionID = client.Status().SessionID();
    entry.UserID = client.Status().UserID();
    entry.IP = client.Status().IP();
    entry.GroupName = client.Status().GroupName();
    entry.ConnectTime = client.Status().ConnectTime();
    entry.FilesUp = client.Status().FilesUp();
    entry.FilesDown = client.Status().FilesDown();
    // The mode bits and the mode's owner are published apart: read the bits
    // again after the owner, so a mode change in between is not mixed in.
    constexpr int kTries = 3;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        entry.State = client.Status().State();
        CFolderModeView view = client.ModeView();
        if (client.Status().State() != entry.State)
            continue;
        entry.ModeOwner = (entry.State & CS_GROUP_MODE) ? view.Owner : std::string();
        return entry;
    }
    // Still changing: the session's next mode notice shows it again.
    entry.ModeOwner = (entry.State & CS_OTHER_HOME)   ? client.Status().MemberID()
                      : (entry.State & CS_GROUP_MODE) ? entry.GroupName
                                                      : std::string();
    return entry;
}

} // namespace

std::vector<CSessionListEntry> CBVSApp::ListSessions() const {
    std::vector<CSessionListEntry> entries;
    if (!m_engine)
        return entries;
    for (const SessionPtr& client : m_engine->Clients().GetClients())
        if (client)
            entries.push_back(MakeListEntry(*client));
    return entries;
}

bool CBVSApp::GetSessionListEntry(DWORD sessionId, CSessionListEntry* entry) const {
    SessionPtr client = m_engine ? m_engine->Clients().FindClientByID(sessionId) : nullptr;
    if (!client || !entry)
        return false;
    *entry = MakeListEntry(*client);
    return true;
}

CServerCounters CBVSApp::ServerCounters() const {
    CServerCounters counters;
    counters.StartTime = m_timeServerStart;
    if (m_engine) {
        counters.TotalConnections = m_engine->TotalConnections();
        counters.TotalUploads = m_engine->TotalUploads();
        counters.TotalDownloads = m_engine->TotalDownloads();
    }
    counters.Online = static_cast<unsigned>(std::max(OnlineCount(), 0));
    return counters;
}

std::vector<CBlackListEntry> CBVSApp::BlackList() const {
    return m_engine ? m_engine->Clients().GetBlackList() : std::vector<CBlackListEntry>{};
}

bool CBVSApp::AddBlackList(const std::string& userId, const std::string& ip) {
    return m_engine && m_engine->Clients().AddBlackList(userId, ip);
}

bool CBVSApp::RemoveBlackList(const std::string& userId, const std::string& ip) {
    return m_engine && m_engine->Clients().RemoveBlackList(userId, ip);
}

bool CBVSApp::ChangeBlackList(int index, const std::string& userId, const std::string& ip) {
    return m_engine && index >= 0 &&
           m_engine->Clients().ChangeBlackList(static_cast<std::size_t>(index), userId, ip);
}

} // namespace bv
