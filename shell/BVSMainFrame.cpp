#include "shell/BVSMainFrame.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QEventLoop>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <chrono>
#include <thread>

#include "guibase/GuiEvents.h"
#include "guibase/HelpWindow.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "resources/module/ResourceModule.h"
#include "shell/CommandIds.h"
#include "shell/InfoPane.h"
#include "shell/MainFrameParts.h"
#include "shell/SecureEventLogWnd.h"
#include "shell/SessionTableModel.h"
#include "shell/WindowTabs.h"
#include "shell/XdgOpener.h"
#include "toolkit/DockingDialogBar.h"
#include "toolkit/LinkLabel.h"
#include "toolkit/OwnerDrawnMenu.h"

namespace bv {

namespace mainframe {

QString Text(unsigned id) {
    return QString::fromStdString(res::LoadString(id));
}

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

} // namespace mainframe

using ids::kProductName;
using mainframe::Text;

namespace {

constexpr int kFrameWidth = 850;
constexpr int kFrameHeight = 600;
// The images of the window's menus.
constexpr int kMenuImages = 129;

// The frame whose openers the links use: a frame that goes after another
// was made (one program run after another in the same process) leaves the
// newer frame's in place.
const CBVSMainFrame* g_linkOpenerOwner = nullptr;

// Runs the opener on a worker thread while the window keeps painting; user
// input waits meanwhile, so a second click cannot start a second open inside
// the first.
bool OpenOffTheGuiThread(IFileOpener& opener, const std::string& target, int* error) {
    bool opened = false;
    int code = 0;
    QEventLoop loop;
    std::thread worker([&] {
        opened = opener.Open(target, &code);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    if (error)
        *error = code;
    return opened;
}

} // namespace

CBVSMainFrame::CBVSMainFrame(IMainFrameHost& host, IEngineHost& engine)
    : m_host(host), m_engine(engine) {
    m_hub = new CMainFrameHub(this);
    m_sessions = new CSessionTableModel(m_engine, *m_hub, this);
    setWindowTitle(Text(ids::kProductName));
    setWindowIcon(res::ResourceModule::Icon(128));
    PreCreateWindow();
    OnCreate();
}

void CBVSMainFrame::PreCreateWindow() {
    resize(kFrameWidth, kFrameHeight);
}

void CBVSMainFrame::OnCreate() {
    m_ownOpener = std::make_unique<CXdgOpener>();
    m_opener = m_ownOpener.get();
    // Link labels open their addresses through the same opener.
    g_linkOpenerOwner = this;
    tk::CLinkLabel::SetUrlOpener([this](const QUrl& url, int* error) {
        return OpenAndWait(url.toString().toStdString(), error);
    });
    m_menuManager = new tk::CCoolMenuManager(this);
    m_menuManager->AttachToWindow(this);
    m_menuManager->LoadToolbar(kMenuImages);
    // The help pages show in the program's own window; their links to
    // outside go to the same opener.
    SetHelpLinkOpener([this](const QUrl& url, int* error) {
        return OpenAndWait(url.toString().toStdString(), error);
    });
    m_mdi = new CMDIClientWnd(this);
    setCentralWidget(m_mdi);
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* window) {
        if (auto* child = qobject_cast<CBVSChildFrame*>(window))
            m_host.SelectWindowTab(&child->Document());
        UpdateMenusForActiveChild();
    });

    CreateCommands();
    CreateMenus();
    CreateToolBar();
    CreateWindowTabs();
    // The program's window functions open their windows in this one.
    m_host.m_windows = this;

    m_clockPane = new QLabel(this);
    m_countPane = new QLabel(this);
    m_statePane = new QLabel(this);
    m_capsPane = new QLabel(this);
    m_capsPane->setAlignment(Qt::AlignCenter);
    m_capsPane->setMinimumWidth(m_capsPane->fontMetrics().horizontalAdvance(kCapsLockText) + 8);
    m_clockPane->setMinimumWidth(200);
    m_countPane->setMinimumWidth(115);
    m_statePane->setFixedWidth(16);
    statusBar()->addPermanentWidget(m_clockPane);
    statusBar()->addPermanentWidget(m_countPane);
    statusBar()->addPermanentWidget(m_statePane);
    statusBar()->addPermanentWidget(m_capsPane);

    CreateDockBars();
    DefineFrameHandlers();

    m_statusTimer = new QTimer(this);
    connect(m_statusTimer, &QTimer::timeout, this, [this] { OnTimer(IDT_STATUS); });
    m_statusTimer->start(kStatusPeriodMs);
    m_idleTimer = new QTimer(this);
    connect(m_idleTimer, &QTimer::timeout, this, [this] { OnTimer(IDT_IDLE_SWEEP); });
    m_idleTimer->start(kIdleSweepPeriodMs);
    m_clockTimer = new QTimer(this);
    connect(m_clockTimer, &QTimer::timeout, this, [this] { OnTimer(IDT_CLOCK); });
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
    if (g_linkOpenerOwner == this) {
        g_linkOpenerOwner = nullptr;
        tk::CLinkLabel::SetUrlOpener(nullptr);
        SetHelpLinkOpener(nullptr);
    }
    CloseHelpWindow();
    for (CBVSChildFrame* window : m_mdi->findChildren<CBVSChildFrame*>())
        delete window;
    for (auto& frame : m_topLevelFrames)
        delete frame.data();
    SetTrayIcon(false, false);
    // The docked panes are this window's own: their bars only carry them.
    delete m_eventWindow;
    m_eventWindow = nullptr;
    delete m_infoPane;
    m_infoPane = nullptr;
    if (m_host.m_windows == this)
        m_host.m_windows = nullptr;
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

bool CBVSMainFrame::OpenAndWait(const std::string& target, int* error) const {
    return OpenOffTheGuiThread(*m_opener, target, error);
}

void CBVSMainFrame::SetProgramDir(const QString& folder) {
    m_programDir = folder;
    SetHelpFolder(folder + QStringLiteral("/help"));
}

void CBVSMainFrame::CreateDockBars() {
    auto* info = new tk::CDialogHostBar(this);
    m_infoPane = new CInfoPaneDlg(*this);
    info->Create(this, m_infoPane, ids::kInfoBarTitle, Qt::LeftDockWidgetArea, cmd::kInfoPane);
    m_infoBar = info;

    auto* events = new tk::CDialogHostBar(this);
    m_eventWindow = new CSecureEventLogWnd(*this);
    events->Create(this, m_eventWindow, ids::kEventBarTitle, Qt::BottomDockWidgetArea,
                   cmd::kEventLog);
    m_eventBar = events;
    m_eventBar->hide();
    for (tk::CDialogHostBar* bar : {info, events})
        connect(m_commands, &tk::CommandRegistry::commandsUpdated, bar,
                [this, bar] { bar->OnUpdateCmdUI(m_commands, true); });
    connect(m_hub, &CMainFrameHub::ServerNotice, m_infoPane, &CInfoPaneDlg::OnServerNotify);
    connect(m_hub, &CMainFrameHub::SecurityEvent, m_eventWindow,
            [window = m_eventWindow](const CSecureEventNotify& notice) {
                window->AddSecurityEvent(std::make_unique<CSecureEventNotify>(notice));
            });
    // The left pane runs the full height; the event log sits under the MDI area.
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    FitDockBar(m_infoBar);
    FitDockBar(m_eventBar);
}

void CBVSMainFrame::FitDockBar(QDockWidget* dock) {
    // A bar shows at the thickness it was given last: its dialog's own at
    // first, then what the splitter edge made it.
    auto* bar = qobject_cast<tk::CDialogHostBar*>(dock);
    if (!bar || bar->isFloating())
        return;
    const Qt::DockWidgetArea side = bar->DockSide();
    const bool across = side == Qt::TopDockWidgetArea || side == Qt::BottomDockWidgetArea;
    const QSize size = bar->CalcFixedLayout(false, across);
    resizeDocks({bar}, {across ? size.height() : size.width()},
                across ? Qt::Vertical : Qt::Horizontal);
}

void CBVSMainFrame::ToggleBar(QWidget* bar) {
    bar->setVisible(!bar->isVisible());
    if (bar->isVisible() && (bar == m_infoBar || bar == m_eventBar))
        FitDockBar(static_cast<QDockWidget*>(bar));
    m_commands->UpdateCommands();
}

} // namespace bv
