/*
 * Opens each settings editor or wizard over a copy of a live store and folds an accepted copy back
 * through CSettingsCommit. Every handler takes the same path: refuse while a modal dialog is open,
 * tell the user when the editor hook is absent, copy the live store under the write lock, run the
 * hook inside a help scope, and commit only on OK. Account and group editors merge their edits
 * against the copy taken at open, so live changes made meanwhile survive. Server and alert
 * settings are copied back whole. The server settings opened for log options and the setup wizard
 * commit without a saver, save afterwards, and post their notice a second time.
 */
#include "shell/SettingsEditors.h"

#include <QAction>
#include <QCoreApplication>

#include "engine/TextFormat.h"
#include "guibase/GuiEvents.h"
#include "guibase/HelpContext.h"
#include "guibase/HelpContexts.h"
#include "guibase/MainWindowPoster.h"
#include "guibase/Prompter.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "shell/Autostart.h"
#include "shell/BVSMainFrame.h"
#include "shell/CommandIds.h"
#include "shell/SessionSource.h"
#include "store/Groups.h"
#include "store/SecureEvents.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "store/Users.h"

namespace bv {

CHelpScope::CHelpScope(int context) {
    SetHelpContext(context);
}

CHelpScope::~CHelpScope() {
    SetHelpContext(help::kNone);
}

void TellNotBuilt(CBVSMainFrame* frame, int commandId) {
    QString name;
    // The command's menu text names the dialog, with '&' mnemonic markers removed: "&Groups"
    // becomes "Groups". Without a frame or action the name stays empty and the message is still
    // shown.
    if (QAction* action = frame ? frame->Commands().Action(commandId) : nullptr)
        name = action->text().remove(QLatin1Char('&'));
    std::string text =
        FormatText(res::LoadString(ids::kMsgNotBuilt).c_str(), name.toStdString().c_str());
    Prompter().Ask(QString::fromStdString(text), EPromptButtons::Ok, EPromptKind::Information);
}

CSettingsEditors::CSettingsEditors(const IEngineHost& engine, CSettingsCommit::Saver save)
    : m_engine(engine), m_save(std::move(save)) {}

bool CSettingsEditors::EditorBusy() {
    // With no frame set, no dialog can be open over it, so editing is allowed.
    return m_frame && m_frame->BringModalForward();
}

void CSettingsEditors::Save() {
    // The result is dropped because the saver itself tells the user about a failed save.
    if (m_save)
        (void)m_save();
}

void CSettingsEditors::PostNotice(DWORD notice) {
    MainWindowPoster().Post(new CServerNotifyEvent(notice, 0));
}

CSettingsCommit CSettingsEditors::SavingCommit(DWORD notice) {
    // Each commit gets its own copy of the saver. It saves before posting, so a window that
    // reloads on the notice reads the saved state.
    return CSettingsCommit(notice, m_save);
}

bool CSettingsEditors::OnServerSetup(bool forLogOptions) {
    if (EditorBusy())
        return false;
    if (!EditorHooks().ServerSetup) {
        TellNotBuilt(m_frame, cmd::kServerSettings);
        return false;
    }
    CServerConfig copy;
    {
        // The copy is taken under the same lock the commit writes under, so it never holds a
        // half-written store.
        auto lock = LockSettingsForWrite();
        copy.Copy(g_ServerConfig);
    }
    // The editor shows whether the program starts with the desktop now.
    copy.SetServerFlag(IsRunAtStartup() ? 1 : 0, SF_RUN_AT_STARTUP);
    bool ok;
    {
        CHelpScope scope(help::kServerSettings);
        ok = EditorHooks().ServerSetup(m_frame, copy, forLogOptions);
    }
    if (!ok)
        return false;

    // Compared with what the engine is bound to now, not with the old settings. Changing the port
    // back to the bound one, while still online, gives no prompt.
    if (m_engine.IsListening() &&
        (copy.Port != m_engine.BoundPort() || copy.ServerHomeIP != m_engine.BoundHomeIP()))
        Prompter().Tell(ids::kMsgNextOnLine, EPromptKind::Information);
    // Start-up is switched first, so the stores take (and the file keeps)
    // what the desktop now does.
    SetRunAtStartup(copy.IsServerFlag(SF_RUN_AT_STARTUP) == 1,
                    QCoreApplication::applicationFilePath().toStdString());
    // Read back after the switch, so a switch that did not take leaves the stored flag matching
    // the desktop.
    copy.SetServerFlag(IsRunAtStartup() ? 1 : 0, SF_RUN_AT_STARTUP);
    bool otherDatabase = false;
    bool mailOnOff = false;
    auto copyBack = [&] {
        // Both flags are computed inside the commit, under the lock, before the live store is
        // overwritten. For example, Mail.IsUse going from 0 to 1 sets mailOnOff.
        otherDatabase = copy.ReportODBCID != g_ServerConfig.ReportODBCID;
        mailOnOff = (copy.Mail.IsUse == 1) != (g_ServerConfig.Mail.IsUse == 1);
        g_ServerConfig.Copy(copy);
        return true;
    };
    // Opened for the log options, the windows hear of the change before the
    // save too, and once more when all is done.
    if (forLogOptions) {
        // This commit has no saver, so its notice is posted before Save runs.
        CSettingsCommit(NOTIFY_SETTINGS_CHANGED).Commit(copyBack);
        Save();
    } else {
        SavingCommit(NOTIFY_SETTINGS_CHANGED).Commit(copyBack);
    }
    // The signals go out after the commit has released the lock and saved, so receivers see the
    // new live settings.
    if (mailOnOff)
        emit mailSwitched(copy.Mail.IsUse == 1);
    if (otherDatabase)
        emit databaseChanged();
    if (forLogOptions)
        PostNotice(NOTIFY_SETTINGS_CHANGED);
    return true;
}

// Copies the live store under the write lock.
template <class Store> static void CopyLive(Store& copy, const Store& live) {
    auto lock = LockSettingsForWrite();
    copy.Copy(live);
}

bool CSettingsEditors::OnGroupSetup(const CEditorPreset& preset) {
    if (EditorBusy())
        return false;
    if (!EditorHooks().GroupSetup) {
        TellNotBuilt(m_frame, cmd::kGroups);
        return false;
    }
    CGroupManager original;
    CopyLive(original, g_GroupManager);
    // The untouched original lets MergeEdits tell which groups the editor changed from those
    // changed live meanwhile.
    CGroupManager copy(original);
    bool ok;
    {
        CHelpScope scope(help::kGroupList);
        ok = EditorHooks().GroupSetup(m_frame, copy, preset);
    }
    if (!ok)
        return false;
    return SavingCommit(NOTIFY_ACCOUNTS_CHANGED).Commit([&] {
        g_GroupManager.MergeEdits(original, copy);
        return true;
    });
}

bool CSettingsEditors::OnUserSetup(const CEditorPreset& preset) {
    if (EditorBusy())
        return false;
    if (!EditorHooks().UserSetup) {
        TellNotBuilt(m_frame, cmd::kAccounts);
        return false;
    }
    CUserManager originalUsers;
    CGroupManager originalGroups;
    {
        // Both stores are copied under one lock, so the editor starts from users and groups that
        // belong together.
        auto lock = LockSettingsForWrite();
        originalUsers.Copy(g_UserManager);
        originalGroups.Copy(g_GroupManager);
    }
    CUserManager users(originalUsers);
    CGroupManager groups(originalGroups);
    bool ok;
    {
        CHelpScope scope(help::kUserAccounts);
        ok = EditorHooks().UserSetup(m_frame, users, groups, preset);
    }
    if (!ok)
        return false;
    // Both merges run under one lock, so a session never sees the new users with the old groups.
    return SavingCommit(NOTIFY_ACCOUNTS_CHANGED).Commit([&] {
        g_UserManager.MergeEdits(originalUsers, users);
        g_GroupManager.MergeEdits(originalGroups, groups);
        return true;
    });
}

bool CSettingsEditors::OnAlertSetup() {
    if (EditorBusy())
        return false;
    if (!EditorHooks().AlertSetup) {
        TellNotBuilt(m_frame, cmd::kAlertSettings);
        return false;
    }
    CSecureManager copy;
    CopyLive(copy, g_SecureManager);
    bool ok;
    {
        CHelpScope scope(help::kAlertSettings);
        ok = EditorHooks().AlertSetup(m_frame, copy);
    }
    if (!ok)
        return false;
    // No notice is posted for alert settings. The edited copy replaces the live store whole, not
    // merged against an original.
    return SavingCommit().Commit([&] {
        g_SecureManager.Copy(copy);
        return true;
    });
}

bool CSettingsEditors::OnSetupWizard() {
    if (EditorBusy())
        return false;
    if (!EditorHooks().SetupWizard) {
        TellNotBuilt(m_frame, cmd::kSetupWizard);
        return false;
    }
    CServerConfig copy;
    CopyLive(copy, g_ServerConfig);
    bool ok;
    {
        CHelpScope scope(help::kSetupWizard);
        ok = EditorHooks().SetupWizard(m_frame, copy);
    }
    if (!ok)
        return false;
    // Only the port is checked here, unlike the server settings, which also check the home IP.
    if (m_engine.IsListening() && copy.Port != m_engine.BoundPort())
        Prompter().Tell(ids::kMsgNextOnLine, EPromptKind::Information);
    // The windows hear of the change before the save, and again once the
    // wizard is gone.
    CSettingsCommit(NOTIFY_SETTINGS_CHANGED).Commit([&] {
        g_ServerConfig.Copy(copy);
        return true;
    });
    // Save runs after the commit has published and posted, and the second notice at 318 follows
    // the finished save.
    Save();
    PostNotice(NOTIFY_SETTINGS_CHANGED);
    return true;
}

bool CSettingsEditors::OnAddGroupWizard() {
    if (EditorBusy())
        return false;
    if (!EditorHooks().AddGroupWizard) {
        TellNotBuilt(m_frame, cmd::kAddGroupWizard);
        return false;
    }
    CGroupManager original;
    CopyLive(original, g_GroupManager);
    CGroupManager copy(original);
    bool ok;
    {
        CHelpScope scope(help::kAddGroupWizard);
        ok = EditorHooks().AddGroupWizard(m_frame, copy);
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

bool CSettingsEditors::OnAddUserWizard() {
    if (EditorBusy())
        return false;
    if (!EditorHooks().AddUserWizard) {
        TellNotBuilt(m_frame, cmd::kAddUserWizard);
        return false;
    }
    CUserManager original;
    CopyLive(original, g_UserManager);
    CUserManager copy(original);
    bool ok;
    {
        CHelpScope scope(help::kAddUserWizard);
        ok = EditorHooks().AddUserWizard(m_frame, copy);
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

} // namespace bv
