// The main window's own commands: the bars, the tray and exit items, the
// start-up window and alert toggles, the group-log and plug-in items, help,
// the MDI arrangement, printing, and the commands a monitoring window takes
// for itself.
#include "shell/BVSMainFrame.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPrintPreviewDialog>
#include <QStatusBar>
#include <QToolBar>
#include <memory>

#include "guibase/EditorHooks.h"
#include "guibase/HelpContext.h"
#include "guibase/HelpContexts.h"
#include "guibase/HelpWindow.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "services/OSCallError.h"
#include "shell/CommandIds.h"
#include "shell/ConnectionBoard.h"
#include "shell/MainFrameParts.h"
#include "shell/PluginHost.h"
#include "shell/SettingsCommit.h"
#include "shell/SettingsEditors.h"
#include "shell/ViewPrinting.h"
#include "store/SecureEvents.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "toolkit/MenuBuilder.h"

namespace bv {

using mainframe::SettledArea;

namespace {} // namespace

void CBVSMainFrame::CreateCommands() {
    m_commands = new tk::CommandRegistry(this);
    // A command without a handler is shown disabled.
    m_commands->SetDisableWithoutHandler(true);
    tk::InstallAccelerators(this, 128, *m_commands);
    QAction* help = m_commands->Action(cmd::kHelp);
    help->setShortcut(QKeySequence(Qt::Key_F1));
    help->setShortcutContext(Qt::ApplicationShortcut);
    addAction(help);
}

void CBVSMainFrame::DefineFrameHandlers() {
    DefineBarHandlers();
    DefineToggleHandlers();
    DefineMenuListHandlers();
    DefineArrangeHandlers();
    DefineTargetHandlers();
}

// The window's own items: exit, the tray, the bars and the drop-downs.
void CBVSMainFrame::DefineBarHandlers() {
    tk::CommandRegistry& c = *m_commands;
    auto checkedWhileVisible = [](QWidget* bar) {
        return [bar](tk::CommandState& state) {
            state.SetCheck(bar->isVisibleTo(bar->parentWidget()));
        };
    };
    c.SetHandler(cmd::ID_SERVER_EXIT, [this](int) {
        if (!BringModalForward())
            m_host.ExitCommand(true);
    });
    c.SetHandler(cmd::ID_HIDE_TO_TRAY, [this](int) { HideToTray(); });
    c.SetHandler(cmd::kShowWindow, [this](int) { RaiseFromTray(); });
    c.SetHandler(cmd::kInfoPane, [this](int) { ToggleBar(m_infoBar); });
    c.SetUpdateHandler(cmd::kInfoPane, checkedWhileVisible(m_infoBar));
    c.SetHandler(cmd::kEventLog, [this](int) { ToggleBar(m_eventBar); });
    c.SetUpdateHandler(cmd::kEventLog, checkedWhileVisible(m_eventBar));
    // The toolbar's alert button opens its drop-down menu: a button, never
    // shown pressed.
    c.SetHandler(cmd::kAlertDropDown, [this](int) { ToggleBar(m_eventBar); });
    c.SetHandler(cmd::kTraceRoute, [this](int) { OnOpenTraceRoute({}); });
    c.SetHandler(cmd::kWindowTabs, [this](int) { ToggleBar(m_tabBarHost); });
    c.SetUpdateHandler(cmd::kWindowTabs, checkedWhileVisible(m_tabBarHost));
    c.SetHandler(cmd::kToolBar, [this](int) { ToggleBar(m_toolBar); });
    c.SetUpdateHandler(cmd::kToolBar, checkedWhileVisible(m_toolBar));
    c.SetHandler(cmd::kStatusBar, [this](int) { ToggleBar(statusBar()); });
    c.SetUpdateHandler(cmd::kStatusBar, [this](tk::CommandState& state) {
        state.SetCheck(statusBar()->isVisibleTo(this));
    });
    c.SetHandler(cmd::kSetupDropDown, [this](int) { m_commands->Dispatch(cmd::kAccounts); });
    c.SetHandler(cmd::kWizardDropDown, [this](int) { m_commands->Dispatch(cmd::kAddUserWizard); });
    c.SetHandler(cmd::kOnlineSupport, [this](int) { OpenLink(ids::kSupportAddress); });
    c.SetHandler(cmd::kLogoLink, [](int) {});
}

// The start-up windows and the alert switches: items checked while their
// setting is on.
void CBVSMainFrame::DefineToggleHandlers() {
    tk::CommandRegistry& c = *m_commands;
    const std::pair<int, unsigned long> startup[] = {
        {cmd::kStartServerLog, SF_OPEN_SERVER_LOG},
        {cmd::kStartTransferMonitor, SF_OPEN_TRANSFER_STATUS},
        {cmd::kStartBlackList, SF_OPEN_BLACKLIST},
        {cmd::kStartInfoConnections, SF_INFO_BAR_CONNECTIONS},
        {cmd::kStartConnectionBoard, SF_OPEN_CONNECTION_BOARD},
        {cmd::kStartEventLog, SF_OPEN_EVENT_LOG},
    };
    for (auto [id, bit] : startup) {
        c.SetHandler(id, [this, bit = bit](int) { FlipStartupWindow(bit); });
        c.SetUpdateHandler(id, [bit = bit](tk::CommandState& state) {
            state.SetCheck(CurrentSettings()->Server.IsServerFlag(bit) == 1);
        });
    }
    const std::pair<int, DWORD> alerts[] = {{cmd::kSounds, SCE_SOUND}, {cmd::kPopups, SCE_POPUP}};
    for (auto [id, bit] : alerts) {
        // Kept in memory like the start-up windows; the next save stores it.
        c.SetHandler(id, [bit = bit](int) {
            CSettingsCommit().Commit([bit] {
                g_SecureManager.SetSelCustomEvent(g_SecureManager.IsSelCustomEvent(bit) ? 0 : 1,
                                                  bit);
                return true;
            });
        });
        c.SetUpdateHandler(id, [bit = bit](tk::CommandState& state) {
            state.SetCheck(g_SecureManager.IsSelCustomEvent(bit));
        });
    }
}

// The menus filled at run time (group logs, plug-ins) and help.
void CBVSMainFrame::DefineMenuListHandlers() {
    tk::CommandRegistry& c = *m_commands;
    c.SetRangeHandler(cmd::kGroupLogFirst, cmd::kGroupLogLast, [this](int id) {
        std::size_t index = static_cast<std::size_t>(id - cmd::kGroupLogFirst);
        if (index < m_groupNames.size())
            m_host.OpenGroupLogWindow(m_groupNames[index]);
    });
    c.SetRangeHandler(cmd::ID_PLUGIN_FIRST, cmd::ID_PLUGIN_LAST, [](int id) {
        if (CPlugin* plugin = g_PluginManager.FindByCommandID(id))
            plugin->DoIt();
    });
    c.SetUpdateHandler(cmd::kPluginNone, [](tk::CommandState& state) { state.Enable(false); });

    c.SetHandler(cmd::kHelp, [this](int) { OpenHelpPage(HelpContext()); });
    c.SetHandler(cmd::kHelpIndex, [this](int) { OpenHelpPage(help::kNone); });
    c.SetHandler(cmd::kHelpUsing, [this](int) { OpenHelpPage(help::kNone); });
    c.SetHandler(cmd::kHelpDefault, [this](int) { OpenHelpPage(help::kNone); });
}

// The arrangement of the MDI area's windows, enabled while it has one.
void CBVSMainFrame::DefineArrangeHandlers() {
    tk::CommandRegistry& c = *m_commands;
    auto whileChild = [this](tk::CommandState& state) {
        state.Enable(!m_mdi->subWindowList().isEmpty());
    };
    c.SetHandler(cmd::kCascade, [this](int) { m_mdi->cascadeSubWindows(); });
    c.SetHandler(cmd::kTileHorizontal, [this](int) {
        // One window under the other, each the area's full width.
        const QList<QMdiSubWindow*> windows = m_mdi->subWindowList();
        int visible = 0;
        for (QMdiSubWindow* window : windows)
            visible += window->isMinimized() ? 0 : 1;
        if (visible == 0)
            return;
        QRect area = SettledArea(*m_mdi);
        int height = area.height() / visible;
        int top = 0;
        for (QMdiSubWindow* window : windows) {
            if (window->isMinimized())
                continue;
            window->showNormal();
            window->setGeometry(0, top, area.width(), height);
            top += height;
        }
    });
    c.SetHandler(cmd::kTileVertical, [this](int) { m_mdi->tileSubWindows(); });
    c.SetHandler(cmd::kArrangeIcons, [this](int) {
        int left = 0;
        for (QMdiSubWindow* window : m_mdi->subWindowList())
            if (window->isMinimized()) {
                window->move(left, m_mdi->viewport()->height() - window->height());
                left += window->width();
            }
    });
    for (int id : {cmd::kCascade, cmd::kTileHorizontal, cmd::kTileVertical, cmd::kArrangeIcons})
        c.SetUpdateHandler(id, whileChild);
}

// The commands that act on a window of their own: a targeted window's and
// the printed view's.
void CBVSMainFrame::DefineTargetHandlers() {
    tk::CommandRegistry& c = *m_commands;
    // These act on the window they are meant for (CommandTarget): the
    // session window's session commands, the black list's entry commands,
    // the board's splitter and its next pane (the only split window), and the
    // session window of a list's session.
    for (int id : {cmd::kSessionWindow, cmd::kDisconnect, cmd::kDisconnectBlackList,
                   cmd::kBlackListAdd, cmd::kBlackListEdit, cmd::kBlackListDelete,
                   cmd::kBlackListToAccount, cmd::kSplit, cmd::kNextPane}) {
        c.SetHandler(id, [this](int command) {
            tk::CommandState state;
            state.id = command;
            if (CCommandTarget* target = CommandTarget(state); target && state.enabled)
                target->OnCommand(command);
        });
        c.SetUpdateHandler(id, [this](tk::CommandState& state) {
            if (!CommandTarget(state))
                state.Enable(false);
        });
    }
    // The key of a list's session window acts on the list that has the focus.
    // Once the focus has settled: a window that is being closed moves it.
    connect(
        qApp, &QApplication::focusChanged, this,
        [this] {
            if (!m_bDestroying)
                m_commands->UpdateCommand(cmd::kSessionWindow);
        },
        Qt::QueuedConnection);

    c.SetHandler(cmd::kPrint, [this](int) { PrintView(PrintableView(), this); });
    c.SetHandler(cmd::kPrintDirect, [this](int) { PrintViewDirect(PrintableView(), this); });
    c.SetHandler(cmd::kPrintPreview, [this](int) {
        if (QWidget* view = PrintableView()) {
            std::unique_ptr<QPrintPreviewDialog> preview(MakePrintPreview(view, this));
            preview->exec();
        }
    });
    for (int id : {cmd::kPrint, cmd::kPrintDirect, cmd::kPrintPreview})
        c.SetUpdateHandler(
            id, [this](tk::CommandState& state) { state.Enable(PrintableView() != nullptr); });
}

CCommandTarget* CBVSMainFrame::CommandTarget(tk::CommandState& state) const {
    // A docked pane that has the keyboard focus takes the keys it translates
    // for this window, for its own list.
    QWidget* focus = QApplication::focusWidget();
    for (QWidget* bar : {static_cast<QWidget*>(m_infoBar), static_cast<QWidget*>(m_eventBar)}) {
        if (!focus || !bar || !bar->isAncestorOf(focus))
            continue;
        for (QWidget* widget = focus; widget && widget != bar; widget = widget->parentWidget())
            if (auto* target = dynamic_cast<CCommandTarget*>(widget);
                target && target->OnUpdateCommand(state))
                return target;
    }
    // Else the active window: a session window of its own, or the active
    // window of the MDI area.
    CBVSDoc* doc = nullptr;
    if (auto* single = qobject_cast<CSOFrame*>(QApplication::activeWindow()))
        doc = &single->Document();
    else
        doc = ActiveDocument();
    CMonitorView* view = doc ? doc->View() : nullptr;
    return view && view->OnUpdateCommand(state) ? view : nullptr;
}

void CBVSMainFrame::OnOpenTraceRoute(const std::string& host) {
    if (!EditorHooks().TraceRoute) {
        TellNotBuilt(this, cmd::kTraceRoute);
        return;
    }
    CHelpScope scope(help::kTraceRoute);
    EditorHooks().TraceRoute(this, host);
}

bool CBVSMainFrame::OpenGroupSetup(const std::string& group, int page) {
    return !group.empty() && m_host.OpenGroupSetupAt(group, page);
}

// An empty ID (a session that has not sent USER) still opens the accounts
// dialog, with no account matched.
bool CBVSMainFrame::OpenUserSetup(const std::string& userId, int page) {
    return m_host.OpenUserSetupAt(userId, page);
}

void CBVSMainFrame::FlipStartupWindow(unsigned long bit) {
    // Kept in memory; the next save (at the latest at exit) stores it.
    CSettingsCommit().Commit([bit] {
        g_ServerConfig.SetServerFlag(g_ServerConfig.IsServerFlag(bit) ? 0 : 1, bit);
        return true;
    });
}

void CBVSMainFrame::OpenLink(unsigned stringId) {
    std::string address = res::LoadString(stringId);
    int error = 0;
    if (!OpenAndWait(address, &error))
        ReportOSCallError(ECODE_SHELL_EXEC, error, address);
}

void CBVSMainFrame::OpenHelpPage(int context) {
    // Without shipped pages F1 does nothing.
    OpenHelpWindow(context);
}

} // namespace bv
