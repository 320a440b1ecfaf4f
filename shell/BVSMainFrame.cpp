#include "shell/BVSMainFrame.h"

#include "shell/BlackList.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDockWidget>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <ctime>

#include "guibase/GuiEvents.h"
#include "guibase/HelpContext.h"
#include "guibase/HelpWindow.h"
#include "resources/StringTable.h"
#include "resources/module/ResourceModule.h"
#include "services/OSCallError.h"
#include "shell/CommandIds.h"
#include "shell/ConnectionBoard.h"
#include "shell/InfoPane.h"
#include "shell/LogViews.h"
#include "shell/PluginHost.h"
#include "shell/SecureEventLogWnd.h"
#include "shell/SessionInfo.h"
#include "shell/SessionTableModel.h"
#include "shell/SettingsCommit.h"
#include "shell/TransferMonitor.h"
#include "shell/ViewPrinting.h"
#include "shell/WindowTabs.h"
#include "shell/XdgOpener.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "store/SystemUtil.h"
#include "toolkit/DockingDialogBar.h"
#include "toolkit/IconFile.h"
#include "toolkit/LinkLabel.h"
#include "toolkit/MenuBuilder.h"
#include "toolkit/OwnerDrawnMenu.h"

namespace bv {
namespace {

constexpr unsigned kIdsProductName = 128;
constexpr unsigned kIdsServerLogTitle = 108;
constexpr unsigned kIdsMakerAddress = 112;
constexpr unsigned kIdsSupportAddress = 113;
constexpr unsigned kIdsInfoBarTitle = 156;
constexpr unsigned kIdsOnlineCount = 157;
constexpr unsigned kIdsClockFormat = 160;
constexpr unsigned kIdsEventBarTitle = 1000;
constexpr unsigned kIdsToolBarTitle = 41090;
constexpr unsigned kIdsWindowTabsTitle = 41091;
constexpr unsigned kIdsBoundTrayTip = 41121;
constexpr int kTrayTipLimit = 127;
constexpr int kDefaultFtpPort = 21;
constexpr int kFrameWidth = 850;
constexpr int kFrameHeight = 600;
// Wide enough for the navigation pane's lists without scrolling sideways.
constexpr int kInfoBarWidth = 250;

QString Text(unsigned id) {
    return QString::fromStdString(res::LoadString(id));
}

// The icon of `state` (0-3) from `ids`, made on first use and kept in `icons`.
const QIcon& StateIcon(std::array<QIcon, 4>& icons, const std::array<int, 4>& ids, int state) {
    const std::size_t index = state >= 0 && state <= 3 ? static_cast<std::size_t>(state) : 3;
    if (icons[index].isNull())
        icons[index] = res::ResourceModule::Icon(ids[index]);
    return icons[index];
}

// The state icons of the status bar and of the tray for states 0-3.
constexpr std::array<int, 4> kStateIconIds = {141, 142, 143, 144};
constexpr std::array<int, 4> kTrayIconIds = {137, 138, 139, 145};

QPixmap DrawTile(const QColor& colour, const QString& mark, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(colour.darker(140));
    painter.setBrush(colour);
    qreal radius = size / 5.0;
    painter.drawRoundedRect(QRectF(0.5, 0.5, size - 1.0, size - 1.0), radius, radius);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(std::max(7, size * (mark.size() > 1 ? 4 : 6) / 10));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, mark);
    return pixmap;
}

// Images of the window tabs by index: 0 server log, 2 black list, 3
// transfer monitor, 5 connection board; sessions and group logs use their
// frame's icon.
QIcon TabIcon(int index) {
    // Bitmap 156 holds the tab images side by side, 16 pixels each, on blue.
    return res::ResourceModule::ImageList(156, 16, QColor(0, 0, 255)).Icon(index);
}

QIcon SessionIcon() {
    return QIcon(DrawTile(QColor(0x25, 0x6E, 0xD8), QStringLiteral("U"), 16));
}

QIcon GroupIcon() {
    return QIcon(DrawTile(QColor(0x2F, 0x7D, 0x5A), QStringLiteral("G"), 16));
}

// A frame's icon is its template's icon resource.
QIcon FrameIcon(const CDocTemplate& docTemplate) {
    QIcon icon = res::ResourceModule::Icon(docTemplate.ResourceID);
    if (!icon.isNull())
        return icon;
    if (docTemplate.Kind == EWindowKind::GroupLog)
        return GroupIcon();
    return docTemplate.TabImage >= 0 ? TabIcon(docTemplate.TabImage) : SessionIcon();
}

// A window left larger than today's area, or beyond its edges, opens inside
// it, frame and scroll bars in view.
// The MDI area as it is once the main window's bars are laid out: at
// start-up, and when the window tabs come or go with a window, the layout
// requests are still pending.
QRect SettledArea(QMdiArea& mdi) {
    // A tab bar's change reaches the main window's layout through its tool
    // bar's: one pass per level.
    constexpr int kLayoutLevels = 3;
    for (int level = 0; level < kLayoutLevels; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (QLayout* bars = mdi.window()->layout())
        bars->activate();
    return mdi.viewport()->rect();
}

void KeepInsideArea(QMdiArea& mdi, QMdiSubWindow& window) {
    const QRect area = SettledArea(mdi);
    if (area.isEmpty() || window.isMaximized() || window.isMinimized())
        return;
    QRect place = window.geometry();
    place.setSize(place.size().boundedTo(area.size()));
    place.moveLeft(std::clamp(place.left(), 0, area.width() - place.width()));
    place.moveTop(std::clamp(place.top(), 0, area.height() - place.height()));
    if (place != window.geometry())
        window.setGeometry(place);
}

// A plug-in's menu picture, read from the images its library carries.
QIcon PluginIcon(const CPlugin& plugin) {
    const std::string_view png = plugin.IconData(plugin.IsRunning() ? 0 : 1);
    QPixmap image;
    if (png.empty() || !image.loadFromData(reinterpret_cast<const uchar*>(png.data()),
                                           static_cast<uint>(png.size()), "PNG"))
        return {};
    return QIcon(image.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QPixmap LogoPixmap() {
    return res::ResourceModule::Bitmap(164);
}

// Formats "%ld" in a text from the string table without trusting it as a
// printf format.
QString FillCount(QString text, long count) {
    return text.replace(QStringLiteral("%ld"), QString::number(count));
}

} // namespace

std::vector<CSessionListEntry> IMainFrameHost::ListSessions() const {
    return {};
}

CServerCounters IMainFrameHost::ServerCounters() const {
    return {};
}

CBVSMainFrame::CBVSMainFrame(IMainFrameHost& host) : m_host(host) {
    m_hub = new CMainFrameHub(this);
    m_sessions = new CSessionTableModel(m_host, *m_hub, this);
    setWindowTitle(Text(kIdsProductName));
    setWindowIcon(res::ResourceModule::Icon(128));
    resize(kFrameWidth, kFrameHeight);
    m_ownOpener = std::make_unique<CXdgOpener>();
    m_opener = m_ownOpener.get();
    // Link labels open their addresses through the same opener.
    tk::CLinkLabel::SetUrlOpener([this](const QUrl& url) {
        int error = 0;
        return m_opener->Open(url.toString().toStdString(), &error);
    });
    // The help pages show in the program's own window; their links to
    // outside go to the same opener.
    SetHelpLinkOpener([this](const QUrl& url, int* error) {
        return m_opener->Open(url.toString().toStdString(), error);
    });
    m_mdi = new CMDIClientWnd(this);
    setCentralWidget(m_mdi);
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* window) {
        if (auto* child = qobject_cast<CBVSChildFrame*>(window))
            m_tabs->Select(&child->Document());
        UpdateMenusForActiveChild();
    });

    CreateCommands();
    CreateMenus();
    CreateToolBar();
    CreateWindowTabs();

    m_clockPane = new QLabel(this);
    m_countPane = new QLabel(this);
    m_statePane = new QLabel(this);
    m_clockPane->setMinimumWidth(200);
    m_countPane->setMinimumWidth(115);
    m_statePane->setFixedWidth(20);
    statusBar()->addPermanentWidget(m_clockPane);
    statusBar()->addPermanentWidget(m_countPane);
    statusBar()->addPermanentWidget(m_statePane);

    CreateDockBars();
    DefineFrameHandlers();

    m_statusTimer = new QTimer(this);
    connect(m_statusTimer, &QTimer::timeout, this, &CBVSMainFrame::OnStatusTimer);
    m_statusTimer->start(kStatusPeriodMs);
    m_idleTimer = new QTimer(this);
    connect(m_idleTimer, &QTimer::timeout, this, &CBVSMainFrame::SweepIdleSessions);
    m_idleTimer->start(kIdleSweepPeriodMs);
    m_clockTimer = new QTimer(this);
    connect(m_clockTimer, &QTimer::timeout, this, &CBVSMainFrame::OnClockTimer);
    m_clockTimer->start(kClockPeriodMs);
    OnClockTimer();
    OnStatusTimer();
    CreateTrayIcon();

    // A changed interface may have taken the listening address away.
    m_deviceWatch = new CDeviceWatch(this);
    connect(m_deviceWatch, &CDeviceWatch::addressesChanged, this,
            [this] { QCoreApplication::postEvent(this, new CCheckLocalIPEvent()); });
    UpdateMenusForActiveChild();
}

CBVSMainFrame::~CBVSMainFrame() {
    // The frames and views tell this window when they go: delete them while
    // it is whole, also those closed and waiting for their deletion.
    m_bDestroying = true;
    tk::CLinkLabel::SetUrlOpener(nullptr);
    SetHelpLinkOpener(nullptr);
    CloseHelpWindow();
    for (CBVSChildFrame* window : m_mdi->findChildren<CBVSChildFrame*>())
        delete window;
    for (auto& frame : m_topLevelFrames)
        delete frame.data();
    if (m_tray)
        m_tray->hide();
}

QMdiArea* CBVSMainFrame::MdiArea() const {
    return m_mdi;
}

QMenuBar* CBVSMainFrame::Menus() const {
    return menuBar();
}

QMenu* CBVSMainFrame::DropDownMenu(int index) const {
    return index >= 0 && index < 3 ? m_dropDowns[index] : nullptr;
}

void CBVSMainFrame::SetOpener(IFileOpener* opener) {
    m_opener = opener ? opener : m_ownOpener.get();
}

// ---- commands and menus ----------------------------------------------------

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

void CBVSMainFrame::LoadMenuBar(int menuId) {
    if (menuId == m_menuId)
        return;
    QMenuBar* bar = menuBar();
    QList<QMenu*> old;
    for (QAction* action : bar->actions())
        if (action->menu())
            old.push_back(action->menu());
    if (!tk::FillMenuBar(bar, menuId, *m_commands))
        return;
    m_menuId = menuId;
    for (QMenu* menu : old)
        menu->deleteLater();
    // "보기" holds the group-log submenu; "확장" the plug-ins.
    QList<QAction*> tops = bar->actions();
    m_viewMenu = tops.size() > 1 ? tops[1]->menu() : nullptr;
    m_pluginMenu = tops.size() > 4 ? tops[4]->menu() : nullptr;
    m_groupLogMenu = nullptr;
    if (m_viewMenu) {
        for (QAction* action : m_viewMenu->actions())
            if (action->menu() && action->menu()->actions().isEmpty()) {
                m_groupLogMenu = action->menu();
                break;
            }
        connect(m_viewMenu, &QMenu::aboutToShow, this, &CBVSMainFrame::RebuildGroupLogMenu);
    }
    RebuildGroupLogMenu();
    if (m_pluginMenu)
        connect(m_pluginMenu, &QMenu::aboutToShow, this, &CBVSMainFrame::RebuildPluginMenu);
    RebuildPluginMenu();
}

void CBVSMainFrame::RebuildPluginMenu() {
    if (!m_pluginMenu || g_PluginManager.GetCount() == 0)
        return;
    // The menu template holds "(none)"; loaded plug-ins take its place.
    m_pluginMenu->clear();
    for (int i = 0; i < g_PluginManager.GetCount(); ++i) {
        CPlugin* plugin = g_PluginManager.GetAt(i);
        if (!plugin)
            continue;
        int id = plugin->CommandId();
        QAction* action = m_pluginMenu->addAction(QString::fromStdString(plugin->Name()));
        action->setData(id);
        action->setCheckable(true);
        action->setChecked(plugin->IsRunning());
        connect(action, &QAction::triggered, this, [this, id] { m_commands->Dispatch(id); });
    }
    tk::ConvertToOwnerDraw(m_pluginMenu);
    // The library's first picture while the plug-in runs, its second while idle.
    for (int i = 0; i < g_PluginManager.GetCount(); ++i)
        if (CPlugin* plugin = g_PluginManager.GetAt(i))
            tk::SetMenuItemIcon(m_pluginMenu, plugin->CommandId(), PluginIcon(*plugin));
}

void CBVSMainFrame::CreateMenus() {
    LoadMenuBar(128);
    for (int i = 0; i < 3; ++i)
        m_dropDowns[i] = tk::LoadPopupMenu(163, i, *m_commands, this);
}

void CBVSMainFrame::CreateToolBar() {
    m_toolBar = addToolBar(Text(kIdsToolBarTitle));
    m_toolBar->setObjectName(QStringLiteral("ToolBar"));
    m_toolBar->setMovable(true);
    // Normal and hot pictures on white, their mask colour.
    tk::FillToolBar(m_toolBar, 128, *m_commands, res::ResourceModule::ImageList(150, 35, Qt::white),
                    res::ResourceModule::ImageList(151, 35, Qt::white));
    // The three arrow buttons: the button runs its command, the arrow drops
    // its menu.
    const std::pair<int, int> dropDowns[] = {
        {cmd::kSetupDropDown, 0}, {cmd::kAlertDropDown, 2}, {cmd::kWizardDropDown, 1}};
    for (auto [id, menu] : dropDowns)
        if (auto* button =
                qobject_cast<QToolButton*>(m_toolBar->widgetForAction(m_commands->Action(id)))) {
            button->setMenu(m_dropDowns[menu]);
            button->setPopupMode(QToolButton::MenuButtonPopup);
        }

    auto* spacer = new QWidget(m_toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(spacer);
    auto* logo = new tk::CLinkLabel(QString(), m_toolBar);
    logo->SetLinkUrl(Text(kIdsMakerAddress));
    logo->SetAutoSize(false);
    m_logoBitmap = LogoPixmap();
    logo->setPixmap(m_logoBitmap);
    logo->setFixedSize(75, 35);
    logo->setToolTip(Text(kIdsMakerAddress));
    m_logo = logo;
    m_toolBar->addWidget(m_logo);
}

void CBVSMainFrame::CreateWindowTabs() {
    addToolBarBreak();
    m_tabBarHost = addToolBar(Text(kIdsWindowTabsTitle));
    m_tabBarHost->setObjectName(QStringLiteral("WindowTabs"));
    m_tabs = new CWindowTabBar(m_tabBarHost);
    m_tabBarHost->addWidget(m_tabs);
    connect(m_tabs, &CWindowTabBar::DocumentChosen, this, &CBVSMainFrame::ActivateDocument);
    connect(m_tabs, &CWindowTabBar::MenuRequested, this, [this](CBVSDoc* doc) {
        ActivateDocument(doc);
        if (auto* child = qobject_cast<QMdiSubWindow*>(doc->Frame()))
            child->showSystemMenu();
    });
}

void CBVSMainFrame::CreateDockBars() {
    auto* info = new tk::CDialogHostBar(this);
    m_infoPane = new CInfoPaneDlg(*this);
    info->Create(this, m_infoPane, kIdsInfoBarTitle, Qt::LeftDockWidgetArea, cmd::kInfoPane);
    m_infoBar = info;

    auto* events = new tk::CDialogHostBar(this);
    m_eventWindow = new CSecureEventLogWnd(*this);
    events->Create(this, m_eventWindow, kIdsEventBarTitle, Qt::BottomDockWidgetArea,
                   cmd::kEventLog);
    m_eventBar = events;
    m_eventBar->hide();
    connect(m_hub, &CMainFrameHub::ServerNotice, m_infoPane, &CInfoPaneDlg::OnServerNotify);
    connect(m_hub, &CMainFrameHub::SecurityEvent, m_eventWindow,
            [window = m_eventWindow](const CSecureEventNotify& notice) {
                window->AddSecurityEvent(std::make_unique<CSecureEventNotify>(notice));
            });
    // The left pane runs the full height; the event log sits under the MDI area.
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    FitDockBars();
}

void CBVSMainFrame::FitDockBars() {
    if (!m_infoBar->isFloating())
        resizeDocks({m_infoBar}, {kInfoBarWidth}, Qt::Horizontal);
    if (!m_eventBar->isFloating())
        resizeDocks({m_eventBar}, {150}, Qt::Vertical);
}

void CBVSMainFrame::ToggleBar(QWidget* bar) {
    bar->setVisible(!bar->isVisible());
    // A bar shown again keeps the MDI area the larger part of the window.
    if (bar->isVisible() && (bar == m_infoBar || bar == m_eventBar))
        FitDockBars();
    m_commands->UpdateCommands();
}

void CBVSMainFrame::DefineFrameHandlers() {
    tk::CommandRegistry& c = *m_commands;
    auto checkedWhileVisible = [](QWidget* bar) {
        return [bar](tk::CommandState& state) {
            state.SetCheck(bar->isVisibleTo(bar->parentWidget()));
        };
    };
    c.SetHandler(cmd::kServerExit, [this](int) {
        if (!BringModalForward())
            m_host.ExitCommand(true);
    });
    c.SetHandler(cmd::kHideToTray, [this](int) { HideToTray(); });
    c.SetHandler(cmd::kShowWindow, [this](int) { RaiseFromTray(); });
    c.SetHandler(cmd::kInfoPane, [this](int) { ToggleBar(m_infoBar); });
    c.SetUpdateHandler(cmd::kInfoPane, checkedWhileVisible(m_infoBar));
    c.SetHandler(cmd::kEventLog, [this](int) { ToggleBar(m_eventBar); });
    c.SetUpdateHandler(cmd::kEventLog, checkedWhileVisible(m_eventBar));
    c.SetHandler(cmd::kAlertDropDown, [this](int) { ToggleBar(m_eventBar); });
    c.SetUpdateHandler(cmd::kAlertDropDown, checkedWhileVisible(m_eventBar));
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
    c.SetHandler(cmd::kOnlineSupport, [this](int) { OpenLink(kIdsSupportAddress); });
    c.SetHandler(cmd::kLogoLink, [](int) {});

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

    c.SetRangeHandler(cmd::kGroupLogFirst, cmd::kGroupLogLast, [this](int id) {
        std::size_t index = static_cast<std::size_t>(id - cmd::kGroupLogFirst);
        if (index < m_groupNames.size())
            OpenGroupLogWindow(m_groupNames[index]);
    });
    c.SetRangeHandler(cmd::kPluginFirst, cmd::kPluginLast, [](int id) {
        if (CPlugin* plugin = g_PluginManager.FindByCommandID(id))
            plugin->DoIt();
    });
    c.SetUpdateHandler(cmd::kPluginNone, [](tk::CommandState& state) { state.Enable(false); });

    c.SetHandler(cmd::kHelp, [this](int) { OpenHelpPage(HelpContext()); });
    c.SetHandler(cmd::kHelpIndex, [this](int) { OpenHelpPage(0); });
    c.SetHandler(cmd::kHelpUsing, [this](int) { OpenHelpPage(0); });
    c.SetHandler(cmd::kHelpDefault, [this](int) { OpenHelpPage(0); });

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
    c.SetHandler(cmd::kNextPane, [this](int) { m_mdi->activateNextSubWindow(); });
    for (int id : {cmd::kCascade, cmd::kTileHorizontal, cmd::kTileVertical, cmd::kArrangeIcons,
                   cmd::kNextPane})
        c.SetUpdateHandler(id, whileChild);

    // These act on the window they are meant for (CommandTarget): the
    // session window's session commands, the black list's entry commands,
    // the board's splitter, and the session window of a list's session.
    for (int id :
         {cmd::kSessionWindow, cmd::kDisconnect, cmd::kDisconnectBlackList, cmd::kBlackListAdd,
          cmd::kBlackListEdit, cmd::kBlackListDelete, cmd::kBlackListToAccount, cmd::kSplit}) {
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

bool CBVSMainFrame::OpenGroupSetup(const std::string& group, int page) {
    return !group.empty() && m_host.OpenGroupSetupAt(group, page);
}

bool CBVSMainFrame::OpenUserSetup(const std::string& userId, int page) {
    return !userId.empty() && m_host.OpenUserSetupAt(userId, page);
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
    if (!m_opener->Open(address, &error))
        ReportOSCallError(ECODE_SHELL_EXEC, error, address);
}

void CBVSMainFrame::SetProgramDir(const QString& folder) {
    m_programDir = folder;
    SetHelpFolder(folder + QStringLiteral("/help"));
}

void CBVSMainFrame::OpenHelpPage(int context) {
    // Without shipped pages F1 does nothing.
    OpenHelpWindow(context);
}

void CBVSMainFrame::UpdateMenusForActiveChild() {
    // The active window's template brings its own menu.
    CBVSDoc* doc = ActiveDocument();
    LoadMenuBar(doc ? doc->Template().ResourceID : 128);
    m_commands->UpdateCommands();
}

void CBVSMainFrame::RebuildGroupLogMenu() {
    if (!m_groupLogMenu)
        return;
    m_groupLogMenu->clear();
    m_groupNames.clear();
    for (const std::string& name : m_host.OnlineGroupNames()) {
        if (name.empty() ||
            std::find(m_groupNames.begin(), m_groupNames.end(), name) != m_groupNames.end())
            continue;
        if (static_cast<int>(m_groupNames.size()) >= kMaxGroupLogItems)
            break;
        m_groupNames.push_back(name);
    }
    for (std::size_t i = 0; i < m_groupNames.size(); ++i) {
        int id = cmd::kGroupLogFirst + static_cast<int>(i);
        QAction* action = m_groupLogMenu->addAction(QString::fromStdString(m_groupNames[i]));
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { m_commands->Dispatch(id); });
    }
    if (!m_groupNames.empty())
        tk::ConvertToOwnerDraw(m_groupLogMenu);
    // Each group shows the picture its editor picked.
    auto settings = CurrentSettings();
    for (std::size_t i = 0; i < m_groupNames.size(); ++i) {
        const CGroup* group = settings->Groups.FindGroup(m_groupNames[i]);
        if (!group || group->ICLIndex < 0)
            continue;
        QIcon icon = tk::ExtractIcon(QString::fromStdString(group->ICLFileName), group->ICLIndex);
        if (!icon.isNull())
            tk::SetMenuItemIcon(m_groupLogMenu, cmd::kGroupLogFirst + static_cast<int>(i), icon);
    }
    m_groupLogMenu->menuAction()->setEnabled(!m_groupNames.empty());
}

// ---- tray ------------------------------------------------------------------

void CBVSMainFrame::CreateTrayIcon() {
    m_trayMenu = tk::LoadPopupMenu(138, 0, *m_commands, this);
    tk::SetMenuBanner(m_trayMenu, res::ResourceModule::Bitmap(149), true);
    // The window's state picks "show" or "hide", and the first item is the default.
    connect(m_trayMenu, &QMenu::aboutToShow, this, [this] {
        QList<QAction*> actions = m_trayMenu->actions();
        bool hidden = isMinimized() || !isVisible();
        actions[0]->setVisible(hidden);
        actions[1]->setVisible(!hidden);
        m_trayMenu->setDefaultAction(hidden ? actions[0] : actions[1]);
    });

    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_tray = new QSystemTrayIcon(StateIcon(m_trayIcons, kTrayIconIds, m_nServerState), this);
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, &CBVSMainFrame::OnTrayActivated);
    m_tray->setToolTip(TrayTipText());
    m_tray->show();
    UnblockTrayIconWindow();
}

void CBVSMainFrame::OnTrayActivated(QSystemTrayIcon::ActivationReason reason) {
    // The right button opens the tray menu, whose commands bring an open
    // modal dialog forward themselves: raised now, it could cover the menu.
    if (reason == QSystemTrayIcon::Context)
        return;
    // While a modal dialog is open a click brings it forward.
    if (BringModalForward() || !isEnabled())
        return;
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
        RaiseFromTray();
}

void CBVSMainFrame::UnblockTrayIconWindow() {
    // Qt's window for an icon that a tray host holds through XEmbed; a tray
    // host on D-Bus has none, and no dialog holds its clicks back.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("QSystemTrayIconSys") && window->windowHandle())
            window->windowHandle()->installEventFilter(
                new CTrayIconUnblocker(window->windowHandle()));
}

bool CTrayIconUnblocker::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowBlocked)
        if (auto* icon = qobject_cast<QWindow*>(watched))
            if (QWindow* modal = QGuiApplication::modalWindow(); modal && modal != icon)
                icon->setTransientParent(modal);
    return false;
}

QString CBVSMainFrame::TrayTipText() const {
    QString product = Text(kIdsProductName);
    std::string bound = m_host.BoundHomeIP();
    int port = m_host.BoundPort();
    QString tip;
    if (!bound.empty())
        tip = Text(kIdsBoundTrayTip).arg(QString::fromStdString(bound)).arg(port);
    else if (port == kDefaultFtpPort)
        tip = product;
    else
        tip = QStringLiteral("%1[%2]").arg(product).arg(port);
    return tip.left(kTrayTipLimit);
}

QString CBVSMainFrame::TrayTip(int state, int online) const {
    QString tip = TrayTipText();
    if (state != kStateIdle)
        tip = QStringLiteral("%1 - %2").arg(tip).arg(online);
    return tip.left(kTrayTipLimit);
}

int CBVSMainFrame::ServerStateFor(bool listening, bool stopped, int online, bool transfers) {
    if (!listening || stopped)
        return kStateOffLine;
    if (transfers)
        return kStateTransfers;
    return online > 0 ? kStateOnline : kStateIdle;
}

int CBVSMainFrame::UpdateServerState() {
    const int online = m_host.OnlineCount();
    ShowServerState(ServerStateFor(m_host.IsListening(), m_host.IsServiceStopped(), online,
                                   m_sessions->AnyTransferRunning()));
    return online;
}

void CBVSMainFrame::ShowServerState(int state) {
    // Asked at every session notice; drawing the same icon again is not free.
    if (state == m_nServerState && !m_statePane->pixmap().isNull())
        return;
    m_nServerState = state;
    m_statePane->setPixmap(StateIcon(m_stateIcons, kStateIconIds, state).pixmap(16, 16));
}

void CBVSMainFrame::OnStatusTimer() {
    const int online = UpdateServerState();
    m_countPane->setText(FillCount(Text(kIdsOnlineCount), online));
    const int state = m_nServerState;
    if (m_tray) {
        m_tray->setIcon(StateIcon(m_trayIcons, kTrayIconIds, state));
        m_tray->setToolTip(TrayTip(state, online));
    }
    m_screenSaver.SetBlocked(CurrentSettings()->Server.IsServerFlag(SF_IGNORE_SCREEN_SAVER) == 1);
    m_commands->UpdateCommand(cmd::kOnLine);
}

void CBVSMainFrame::SweepIdleSessions() {
    if (m_bSweeping)
        return;
    m_bSweeping = true;
    m_host.CheckIdleSessions();
    m_bSweeping = false;
}

void CBVSMainFrame::OnClockTimer() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[128] = {};
    std::string format = res::LoadString(kIdsClockFormat);
    std::strftime(text, sizeof text, format.c_str(), &local);
    m_clockPane->setText(QString::fromUtf8(text));
}

void CBVSMainFrame::PrepareExit() {
    m_bExiting = true;
    m_statusTimer->stop();
    m_idleTimer->stop();
    m_clockTimer->stop();
    if (m_tray)
        m_tray->hide();
}

void CBVSMainFrame::RaiseFromTray() {
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

bool CBVSMainFrame::BringModalForward() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return false;
    if (modal->isMinimized())
        modal->showNormal();
    modal->raise();
    modal->activateWindow();
    return true;
}

void CBVSMainFrame::HideToTray() {
    if (m_tray)
        hide();
    else
        showMinimized();
}

void CBVSMainFrame::closeEvent(QCloseEvent* event) {
    if (m_bExiting) {
        event->accept();
        return;
    }
    // The caption's close box only hides the window while a tray icon can
    // bring it back; without one it is the Exit command.
    event->ignore();
    if (m_tray)
        HideToTray();
    else
        m_host.ExitCommand(true);
}

void CBVSMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && m_tray)
        QTimer::singleShot(0, this, &QWidget::hide);
}

// ---- window registry -------------------------------------------------------

QString CBVSMainFrame::SessionTitle(DWORD sessionId) const {
    return QString::fromStdString(m_host.SessionTitle(sessionId));
}

CBVSDoc* CBVSMainFrame::OpenDocument(const CDocTemplate& docTemplate) {
    auto doc = std::make_unique<CBVSDoc>(docTemplate);
    CBVSDoc* raw = doc.get();
    CMonitorView* view = nullptr;
    switch (docTemplate.Kind) {
    case EWindowKind::Session:
    case EWindowKind::SessionFrame:
        view = new CBVSView(*raw, *this);
        break;
    case EWindowKind::ServerLog:
        view = new CBVServerLogView(*raw, *this);
        break;
    case EWindowKind::GroupLog:
        view = new CBVGroupLogView(*raw, *this);
        break;
    case EWindowKind::BlackList:
        view = new CBlackListVeiw(*raw, *this);
        break;
    case EWindowKind::TransferMonitor:
        view = new CAccessFileView(*raw, *this);
        break;
    case EWindowKind::ConnectionBoard: {
        // The board's frame makes its own two views.
        auto* frame = new CcInfoChildFrame(*this, std::move(doc));
        frame->setWindowIcon(FrameIcon(docTemplate));
        m_mdi->addSubWindow(frame);
        frame->show();
        return raw;
    }
    }
    if (docTemplate.TopLevel) {
        auto* frame = new CSOFrame(*this, std::move(doc));
        frame->layout()->addWidget(view);
        frame->setWindowIcon(FrameIcon(docTemplate));
        m_topLevelFrames.emplace_back(frame);
        frame->show();
    } else {
        auto* frame = new CBVSChildFrame(*this, std::move(doc));
        frame->setWidget(view);
        frame->setWindowIcon(FrameIcon(docTemplate));
        m_mdi->addSubWindow(frame);
        frame->show();
    }
    return raw;
}

void CBVSMainFrame::AddWindowTab(CBVSDoc* doc, const QIcon& icon) {
    m_tabs->Add(doc, icon);
    // Measured with the window's tab in place: the first tab narrows the area.
    if (auto* child = qobject_cast<QMdiSubWindow*>(doc->Frame()))
        KeepInsideArea(*m_mdi, *child);
}

CBVSView* CBVSMainFrame::ShowSessionWindow(DWORD sessionId) {
    if (CBVSDoc* found = FindSessionWindow(sessionId)) {
        ActivateDocument(found);
        return nullptr;
    }
    CBVSDoc* doc = OpenDocument(DocTemplate(EWindowKind::Session));
    auto* view = static_cast<CBVSView*>(doc->View());
    view->AttachSession(sessionId);
    AddWindowTab(doc, doc->Frame()->windowIcon());
    UpdateMenusForActiveChild();
    return view;
}

CBVSView* CBVSMainFrame::ShowSessionFrame(DWORD sessionId) {
    if (CBVSDoc* found = FindSessionWindow(sessionId)) {
        ActivateDocument(found);
        return nullptr;
    }
    CBVSDoc* doc = OpenDocument(DocTemplate(EWindowKind::SessionFrame));
    auto* view = static_cast<CBVSView*>(doc->View());
    view->AttachSession(sessionId);
    doc->Frame()->setWindowTitle(doc->Title());
    AddWindowTab(doc, doc->Frame()->windowIcon());
    return view;
}

CBVSDoc* CBVSMainFrame::FindSessionWindow(DWORD sessionId) const {
    if (sessionId == 0)
        return nullptr;
    // The tabs list the MDI children and the top-level session windows alike.
    for (int i = 0; i < m_tabs->count(); ++i) {
        CBVSDoc* doc = m_tabs->Document(i);
        if (doc && doc->View() && doc->View()->SessionKey() == sessionId)
            return doc;
    }
    return nullptr;
}

CBVSDoc* CBVSMainFrame::FindDocumentByTitle(const QString& title) const {
    for (QMdiSubWindow* window : m_mdi->subWindowList(QMdiArea::ActivationHistoryOrder)) {
        auto* child = qobject_cast<CBVSChildFrame*>(window);
        if (child && child->Document().Title() == title)
            return &child->Document();
    }
    return nullptr;
}

CBVSDoc* CBVSMainFrame::FindDocument(EWindowKind kind, const std::string& group) const {
    for (QMdiSubWindow* window : m_mdi->subWindowList(QMdiArea::ActivationHistoryOrder)) {
        auto* child = qobject_cast<CBVSChildFrame*>(window);
        if (!child || child->Document().Template().Kind != kind)
            continue;
        if (kind != EWindowKind::GroupLog)
            return &child->Document();
        auto* view = qobject_cast<CBVGroupLogView*>(child->Document().View());
        if (view && view->Group() == group)
            return &child->Document();
    }
    return nullptr;
}

CBVSDoc* CBVSMainFrame::OpenFixedWindow(EWindowKind kind) {
    const CDocTemplate& docTemplate = DocTemplate(kind);
    if (docTemplate.TabImage < 0)
        return nullptr;
    if (CBVSDoc* found = FindDocument(kind)) {
        ActivateDocument(found);
        return found;
    }
    CBVSDoc* doc = OpenDocument(docTemplate);
    AddWindowTab(doc, TabIcon(docTemplate.TabImage));
    UpdateMenusForActiveChild();
    return doc;
}

CBVSDoc* CBVSMainFrame::OpenGroupLogWindow(const std::string& group) {
    if (CBVSDoc* found = FindDocument(EWindowKind::GroupLog, group)) {
        ActivateDocument(found);
        return found;
    }
    CBVSDoc* doc = OpenDocument(DocTemplate(EWindowKind::GroupLog));
    static_cast<CBVGroupLogView*>(doc->View())->SetGroup(group);
    AddWindowTab(doc, doc->Frame()->windowIcon());
    UpdateMenusForActiveChild();
    return doc;
}

CBVSDoc* CBVSMainFrame::OpenNewWindow() {
    const CDocTemplate& docTemplate = DocTemplate(EWindowKind::Session);
    CBVSDoc* doc = OpenDocument(docTemplate);
    doc->SetTitle(docTemplate.DocumentName() + QString::number(m_mdi->subWindowList().size()));
    AddWindowTab(doc, QIcon());
    UpdateMenusForActiveChild();
    return doc;
}

void CBVSMainFrame::ActivateDocument(CBVSDoc* doc) {
    if (!doc)
        return;
    m_tabs->Select(doc);
    QWidget* frame = doc->Frame();
    if (auto* child = qobject_cast<QMdiSubWindow*>(frame)) {
        if (child->isMinimized())
            child->showNormal();
        m_mdi->setActiveSubWindow(child);
    } else if (frame) {
        frame->show();
        frame->raise();
        frame->activateWindow();
    }
}

CBVSDoc* CBVSMainFrame::ActiveDocument() const {
    if (auto* child = qobject_cast<CBVSChildFrame*>(m_mdi->activeSubWindow()))
        return &child->Document();
    return nullptr;
}

QWidget* CBVSMainFrame::PrintableView() const {
    auto* child = qobject_cast<CBVSChildFrame*>(m_mdi->activeSubWindow());
    if (!child)
        return nullptr;
    if (auto* board = qobject_cast<CcInfoChildFrame*>(child))
        return board->ActiveView();
    const EWindowKind kind = child->Document().Template().Kind;
    if (kind == EWindowKind::Session || kind == EWindowKind::SessionFrame)
        return child->Document().View();
    return nullptr;
}

void CBVSMainFrame::OnFrameDestroyed(CBVSDoc* doc) {
    if (m_bDestroying)
        return;
    SetHelpContext(0);
    // The view detaches itself from its session as it goes.
    m_tabs->Remove(doc);
    m_topLevelFrames.erase(std::remove_if(m_topLevelFrames.begin(), m_topLevelFrames.end(),
                                          [](const QPointer<QWidget>& frame) { return !frame; }),
                           m_topLevelFrames.end());
    QTimer::singleShot(0, this, &CBVSMainFrame::UpdateMenusForActiveChild);
}

void CBVSMainFrame::customEvent(QEvent* event) {
    switch (static_cast<int>(event->type())) {
    case kServerNotifyEvent: {
        auto* notice = static_cast<CServerNotifyEvent*>(event);
        OnServerNotify(notice->Code, notice->SessionID);
        break;
    }
    case kLogRecordEvent:
        OnLogRecord(std::move(static_cast<CLogRecordEvent*>(event)->Item));
        break;
    case kSecurityEventEvent:
        OnSecurityEvent(std::move(static_cast<CSecurityEventEvent*>(event)->Notice));
        break;
    case kCommandEvent: {
        auto* command = static_cast<CCommandEvent*>(event);
        if (command->ID == ID_SERVER_EXIT)
            m_host.ExitCommand(command->Ask);
        else
            m_commands->Dispatch(command->ID);
        break;
    }
    case kCheckLocalIPEvent:
        m_host.CheckLocalIP();
        break;
    case kSessionWindowEvent: {
        auto* session = static_cast<CSessionWindowEvent*>(event);
        if (session->What == CSessionWindowEvent::Refresh)
            emit m_hub->SessionRefresh(session->SessionID, session->Part);
        else if (session->What == CSessionWindowEvent::Log && session->Item)
            emit m_hub->SessionLogRecord(session->SessionID, *session->Item);
        else if (session->What == CSessionWindowEvent::Close)
            emit m_hub->SessionClosed(session->SessionID);
        break;
    }
    case kGroupLogCloseEvent:
        emit m_hub->GroupLogClosed(static_cast<CGroupLogCloseEvent*>(event)->Group);
        break;
    default:
        QMainWindow::customEvent(event);
    }
}

void CBVSMainFrame::OnServerNotify(DWORD code, DWORD sessionId) {
    emit m_hub->ServerNotice(code, sessionId);
    UpdateServerState();
}

void CBVSMainFrame::OnLogRecord(std::shared_ptr<const CLogItem> item) {
    if (item)
        m_hub->DispatchLogRecord(*item);
}

void CBVSMainFrame::OnSecurityEvent(std::unique_ptr<CSecureEventNotify> notice) {
    if (!notice || !notice->IsValidID())
        return;
    const CSecureEvent* definition = g_SecureManager.FindEvent(notice->SecureEventID);
    if (!definition)
        return;
    if (g_SecureManager.IsSelCustomEvent(SCE_POPUP) && definition->IsFlag(SEF_POPUP))
        emit m_hub->AlertRequested(*definition);
    if (g_SecureManager.IsSelCustomEvent(SCE_SOUND) && definition->IsFlag(SEF_SOUND)) {
        if (definition->IsFlag(SEF_DEF_SOUND)) {
            if (definition->SndDefValue > 0)
                PlayWaveResource(static_cast<unsigned>(definition->SndDefValue));
        } else {
            PlayWaveFile(definition->SndFileName);
        }
    }
    emit m_hub->SecurityEvent(*notice);
}

} // namespace bv
