#include "BVSMainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDockWidget>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <ctime>

#include "CommandIds.h"
#include "GuiEvents.h"
#include "HelpContext.h"
#include "OSCallError.h"
#include "ServerConfig.h"
#include "Snapshot.h"
#include "StoreGlobals.h"
#include "StringTable.h"
#include "SystemUtil.h"
#include "XdgOpener.h"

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
constexpr unsigned kIdsTrayShow = 64001;
constexpr unsigned kIdsTrayHide = 64002;
constexpr int kTrayTipLimit = 127;
constexpr int kDefaultFtpPort = 21;
constexpr int kFrameWidth = 850;
constexpr int kFrameHeight = 600;
constexpr int kEventRows = 150;

QString Text(unsigned id) {
    return QString::fromStdString(res::LoadString(id));
}

// The state icons: green idle, blue with sessions, amber with transfers, red
// when the service accepts nobody.
QIcon StateIcon(int state) {
    static const QColor kColours[] = {QColor(0x2E, 0xA0, 0x43), QColor(0x25, 0x6E, 0xD8),
                                      QColor(0xE0, 0x9A, 0x10), QColor(0xC8, 0x28, 0x20)};
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(kColours[state >= 0 && state <= 3 ? state : 3]);
    painter.setPen(Qt::black);
    painter.drawEllipse(1, 1, 14, 14);
    return QIcon(pixmap);
}

// Our own command images: a rounded tile in the command's colour with a
// short mark, drawn at the toolbar's and the menus' sizes.
struct IconLook {
    int id;
    QColor colour;
    const char* mark;
};

const IconLook kIconLooks[] = {
    {cmd::kOnLine, QColor(0x2E, 0xA0, 0x43), "On"},
    {cmd::kSaveSettings, QColor(0x3A, 0x6E, 0xA5), "S"},
    {cmd::kServerLog, QColor(0x55, 0x55, 0x60), "L"},
    {cmd::kTransferMonitor, QColor(0x1F, 0x8A, 0x9A), "\u21C5"},
    {cmd::kConnectionBoard, QColor(0x6A, 0x4C, 0xB0), "B"},
    {cmd::kSetupDropDown, QColor(0x8A, 0x6D, 0x1F), "\u2699"},
    {cmd::kServerSettings, QColor(0x8A, 0x6D, 0x1F), "\u2699"},
    {cmd::kGroups, QColor(0x2F, 0x7D, 0x5A), "G"},
    {cmd::kAccounts, QColor(0x25, 0x6E, 0xD8), "A"},
    {cmd::kAlertDropDown, QColor(0xC8, 0x28, 0x20), "!"},
    {cmd::kEventLog, QColor(0xC8, 0x28, 0x20), "!"},
    {cmd::kAlertSettings, QColor(0xB0, 0x50, 0x20), "\u266A"},
    {cmd::kWizardDropDown, QColor(0x7A, 0x3E, 0x9D), "W"},
    {cmd::kSetupWizard, QColor(0x7A, 0x3E, 0x9D), "W"},
    {cmd::kAddGroupWizard, QColor(0x7A, 0x3E, 0x9D), "G+"},
    {cmd::kAddUserWizard, QColor(0x7A, 0x3E, 0x9D), "A+"},
    {cmd::kBlackList, QColor(0x30, 0x30, 0x30), "X"},
    {cmd::kTraceRoute, QColor(0x1F, 0x8A, 0x9A), "T"},
    {cmd::kAbout, QColor(0x3A, 0x6E, 0xA5), "i"},
    {cmd::kHelpIndex, QColor(0x3A, 0x6E, 0xA5), "?"},
    {cmd::kProgramUpdate, QColor(0x2E, 0xA0, 0x43), "\u2191"},
    {cmd::kServerExit, QColor(0x80, 0x20, 0x20), "\u23FB"},
    {cmd::kHideToTray, QColor(0x60, 0x60, 0x70), "_"},
    {cmd::kInfoPane, QColor(0x40, 0x70, 0x90), "I"},
};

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

QIcon CommandIcon(int id) {
    for (const IconLook& look : kIconLooks)
        if (look.id == id) {
            QIcon icon;
            icon.addPixmap(DrawTile(look.colour, QString::fromUtf8(look.mark), 16));
            icon.addPixmap(DrawTile(look.colour, QString::fromUtf8(look.mark), 35));
            return icon;
        }
    return {};
}

// Images of the window tabs by index: 0 server log, 2 black list, 3
// transfer monitor, 5 connection board; sessions and group logs use their
// frame's icon.
QIcon TabIcon(int index) {
    switch (index) {
    case 0: return CommandIcon(cmd::kServerLog);
    case 2: return CommandIcon(cmd::kBlackList);
    case 3: return CommandIcon(cmd::kTransferMonitor);
    case 5: return CommandIcon(cmd::kConnectionBoard);
    default: return {};
    }
}

QIcon SessionIcon() {
    return QIcon(DrawTile(QColor(0x25, 0x6E, 0xD8), QStringLiteral("U"), 16));
}

QIcon GroupIcon() {
    return QIcon(DrawTile(QColor(0x2F, 0x7D, 0x5A), QStringLiteral("G"), 16));
}

QPixmap LogoPixmap() {
    QPixmap pixmap(75, 35);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, 35);
    gradient.setColorAt(0, QColor(0x3A, 0x6E, 0xA5));
    gradient.setColorAt(1, QColor(0x1E, 0x3F, 0x66));
    painter.setBrush(gradient);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(1, 2, 73, 31), 6, 6);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("Brevaned"));
    return pixmap;
}

// Formats "%ld" in a text from the string table without trusting it as a
// printf format.
QString FillCount(QString text, long count) {
    return text.replace(QStringLiteral("%ld"), QString::number(count));
}

// A label that opens its web address when clicked.
class CLogoLink : public QLabel {
public:
    CLogoLink(QWidget* parent, std::function<void()> open) : QLabel(parent), m_open(open) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_open();
    }

private:
    std::function<void()> m_open;
};

} // namespace

// The security events as they come; the security event window replaces it.
class CSecureEventLogWnd : public QListWidget, public ISecurityEventView {
public:
    explicit CSecureEventLogWnd(QWidget* parent) : QListWidget(parent) {
        setUniformItemSizes(true);
    }
    void AddSecurityEvent(std::unique_ptr<CSecureEventNotify> notice) override {
        const CSecureEvent* definition = g_SecureManager.FindEvent(notice->SecureEventID);
        QString when = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QString name = definition ? QString::fromStdString(definition->EventName)
                                  : QString::number(notice->SecureEventID, 16);
        addItem(when + QStringLiteral("  ") + name);
        while (count() > kEventRows)
            delete takeItem(0);
        scrollToBottom();
    }
};

CBVSMainFrame::CBVSMainFrame(IMainFrameHost& host) : m_host(host) {
    setWindowTitle(Text(kIdsProductName));
    setWindowIcon(QIcon(DrawTile(QColor(0x3A, 0x6E, 0xA5), QStringLiteral("B"), 32)));
    resize(kFrameWidth, kFrameHeight);
    m_ownOpener = std::make_unique<CXdgOpener>();
    m_opener = m_ownOpener.get();
    m_mdi = new CMDIClientWnd(this);
    setCentralWidget(m_mdi);
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* window) {
        if (auto* child = qobject_cast<CBVSChildFrame*>(window))
            SelectWindowTab(&child->Document());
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
    // The frames tell this window when they go: close them while it is whole.
    for (QMdiSubWindow* window : m_mdi->subWindowList())
        delete window;
    for (auto& frame : m_topLevelFrames)
        delete frame.data();
    m_bDestroying = true;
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
    m_commands = new CCommandTable(this);
    struct Item {
        int id;
        const char* text;
        QKeySequence key;
        bool checkable;
    };
    const Item items[] = {
        {cmd::kOnLine, "On Line(&O)", QKeySequence(Qt::CTRL | Qt::Key_O), true},
        {cmd::kSaveSettings, "설정상태저장(&S)", QKeySequence(Qt::CTRL | Qt::Key_S), false},
        {cmd::kHideToTray, "TrayIcon(&T)", QKeySequence(Qt::CTRL | Qt::Key_T), false},
        {cmd::kServerExit, "종료(&X)", {}, false},
        {cmd::kShowWindow, "윈도우 보이기", {}, false},
        {cmd::kServerLog, "서버 로그보기(&L)", QKeySequence(Qt::CTRL | Qt::Key_L), false},
        {cmd::kTransferMonitor, "파일 송/수신 현황보기", {}, false},
        {cmd::kEventLog, "이벤트 Log보기", {}, true},
        {cmd::kToolBar, "도구 모음(&T)", {}, true},
        {cmd::kWindowTabs, "윈도우 탭(&E)", {}, true},
        {cmd::kStatusBar, "상태 표시줄(&S)", {}, true},
        {cmd::kInfoPane, "정보창(&I)", {}, true},
        {cmd::kConnectionBoard, "접속 현황판", {}, false},
        {cmd::kTraceRoute, "연결 경로 보기...", {}, false},
        {cmd::kBlackList, "임시 BlackList", {}, false},
        {cmd::kSounds, "소리로 듣기", {}, true},
        {cmd::kPopups, "알림창으로 보기", {}, true},
        {cmd::kServerSettings, "기본환경 설정(I)...", QKeySequence(Qt::CTRL | Qt::Key_I), false},
        {cmd::kGroups, "그룹(&Group) 관리...", QKeySequence(Qt::CTRL | Qt::Key_G), false},
        {cmd::kAccounts, "사용자 계정 관리(&A)...", QKeySequence(Qt::CTRL | Qt::Key_A), false},
        {cmd::kAlertSettings, "소리/알림창 설정...", {}, false},
        {cmd::kSetupWizard, "기본환경 설정 마법사...", {}, false},
        {cmd::kAddGroupWizard, "그룹(Group) 추가 마법사...", {}, false},
        {cmd::kAddUserWizard, "사용자 계정 추가 마법사...", {}, false},
        {cmd::kStartServerLog, "서버로그 보기", {}, true},
        {cmd::kStartTransferMonitor, "파일 송/수신 현황보기", {}, true},
        {cmd::kStartBlackList, "임시 BlackList 보기", {}, true},
        {cmd::kStartConnectionBoard, "접속 현황판", {}, true},
        {cmd::kStartEventLog, "이벤트 Log보기", {}, true},
        {cmd::kStartInfoConnections, "정보창의 접속현황", {}, true},
        {cmd::kPluginNone, "(none)", {}, false},
        {cmd::kHelpIndex, "도움말(&H)", {}, false},
        {cmd::kHelp, "도움말", QKeySequence(Qt::Key_F1), false},
        {cmd::kHelpUsing, "도움말 사용법", {}, false},
        {cmd::kHelpDefault, "도움말 첫 페이지", {}, false},
        {cmd::kProgramUpdate, "프로그램 업데이트...", {}, false},
        {cmd::kOnlineSupport, "온라인 고객지원...", {}, false},
        {cmd::kAbout, "프로그램 정보(&A)...", {}, false},
        {cmd::kDisconnect, "강제종료(&K)", QKeySequence(Qt::CTRL | Qt::Key_K), false},
        {cmd::kDisconnectBlackList, "강제종료/BlackList(&B)", QKeySequence(Qt::CTRL | Qt::Key_B),
         false},
        {cmd::kBlackListAdd, "임시 BlackList에 추가", {}, false},
        {cmd::kBlackListEdit, "항목 편집...", {}, false},
        {cmd::kBlackListDelete, "항목 삭제", {}, false},
        {cmd::kBlackListToAccount, "사용자 계정에 영구 등록", {}, false},
        {cmd::kSplit, "나누기(&P)", {}, false},
        {cmd::kCascade, "계단식(&C)", {}, false},
        {cmd::kTileHorizontal, "수평정렬(&T)", {}, false},
        {cmd::kTileVertical, "수직정렬(&V)", {}, false},
        {cmd::kArrangeIcons, "아이콘 정렬(&A)", {}, false},
        {cmd::kNewWindow, "새 창", QKeySequence(Qt::CTRL | Qt::Key_N), false},
        {cmd::kPrint, "인쇄", QKeySequence(Qt::CTRL | Qt::Key_P), false},
        {cmd::kNextPane, "다음 창", QKeySequence(Qt::Key_F6), false},
        {cmd::kSessionWindow, "세션 창", QKeySequence(Qt::CTRL | Qt::Key_W), false},
        {cmd::kSessionFrame, "세션 창(독립 창)", {}, false},
        {cmd::kSetupDropDown, "사용자 계정 관리...", {}, false},
        {cmd::kWizardDropDown, "사용자 계정 추가 마법사...", {}, false},
        {cmd::kAlertDropDown, "이벤트 Log보기", {}, true},
        {cmd::kLogoLink, "Brevaned", {}, false},
    };
    for (const Item& item : items) {
        QAction* action =
            m_commands->Define(item.id, QString::fromUtf8(item.text), item.key, item.checkable);
        action->setIcon(CommandIcon(item.id));
        // Shortcuts work wherever the focus is, also without a menu item.
        addAction(action);
    }
    m_commands->Action(cmd::kLogoLink)->setToolTip(Text(kIdsMakerAddress));
}

void CBVSMainFrame::CreateMenus() {
    auto add = [this](QMenu* menu, std::initializer_list<int> ids) {
        for (int id : ids) {
            if (id == 0)
                menu->addSeparator();
            else
                menu->addAction(m_commands->Action(id));
        }
    };
    QMenuBar* bar = menuBar();
    QMenu* server = bar->addMenu(QStringLiteral("서버기능(&F)"));
    add(server, {cmd::kOnLine, cmd::kSaveSettings, 0, cmd::kHideToTray, 0, cmd::kServerExit});

    m_viewMenu = bar->addMenu(QStringLiteral("보기(&V)"));
    m_viewMenu->addAction(m_commands->Action(cmd::kServerLog));
    m_groupLogMenu = m_viewMenu->addMenu(QStringLiteral("그룹 로그보기"));
    add(m_viewMenu, {0, cmd::kTransferMonitor, 0, cmd::kEventLog, 0});
    QMenu* bars = m_viewMenu->addMenu(QStringLiteral("보조 정보 윈도우"));
    add(bars, {cmd::kToolBar, cmd::kWindowTabs, cmd::kStatusBar, cmd::kInfoPane});
    connect(m_viewMenu, &QMenu::aboutToShow, this, &CBVSMainFrame::RebuildGroupLogMenu);

    QMenu* security = bar->addMenu(QStringLiteral("보안기능(&A)"));
    add(security, {cmd::kConnectionBoard, cmd::kTraceRoute, cmd::kBlackList, 0});
    QMenu* alerts = security->addMenu(QStringLiteral("보안 관련 알림 기능"));
    add(alerts, {cmd::kSounds, cmd::kPopups});

    QMenu* settings = bar->addMenu(QStringLiteral("설정(&S)"));
    add(settings, {cmd::kServerSettings, cmd::kGroups, cmd::kAccounts, 0, cmd::kAlertSettings, 0,
                   cmd::kSetupWizard, cmd::kAddGroupWizard, cmd::kAddUserWizard, 0});
    QMenu* startup = settings->addMenu(QStringLiteral("시작시 보고 싶은 윈도우"));
    add(startup, {cmd::kStartServerLog, cmd::kStartTransferMonitor, cmd::kStartBlackList,
                  cmd::kStartConnectionBoard, 0, cmd::kStartEventLog, cmd::kStartInfoConnections});

    m_pluginMenu = bar->addMenu(QStringLiteral("확장(&P)"));
    m_pluginMenu->addAction(m_commands->Action(cmd::kPluginNone));

    QMenu* session = new QMenu(QStringLiteral("접속자 관리(&M)"), this);
    add(session, {cmd::kDisconnect, cmd::kDisconnectBlackList, cmd::kBlackListAdd});
    m_sessionPopup = bar->addMenu(session);
    QMenu* blackList = new QMenu(QStringLiteral("임시 BlackList "), this);
    add(blackList, {cmd::kBlackListAdd, cmd::kBlackListEdit, cmd::kBlackListDelete, 0,
                    cmd::kBlackListToAccount});
    m_blackListPopup = bar->addMenu(blackList);
    QMenu* windows = new QMenu(QStringLiteral("창(&W)"), this);
    add(windows, {cmd::kSplit, cmd::kCascade, cmd::kTileHorizontal, cmd::kTileVertical, 0,
                  cmd::kArrangeIcons});
    m_windowPopup = bar->addMenu(windows);

    QMenu* help = bar->addMenu(QStringLiteral("도움말(&H)"));
    add(help, {cmd::kHelpIndex, 0, cmd::kProgramUpdate, cmd::kOnlineSupport, 0, cmd::kAbout});

    for (QMenu* menu : bar->findChildren<QMenu*>())
        connect(menu, &QMenu::aboutToShow, m_commands, &CCommandTable::UpdateAll);

    m_dropDowns[0] = new QMenu(QStringLiteral("_setup_"), this);
    add(m_dropDowns[0], {cmd::kServerSettings, cmd::kGroups, cmd::kAccounts});
    m_dropDowns[1] = new QMenu(QStringLiteral("_wizard_"), this);
    add(m_dropDowns[1], {cmd::kSetupWizard, cmd::kAddGroupWizard, cmd::kAddUserWizard});
    m_dropDowns[2] = new QMenu(QStringLiteral("_alert_"), this);
    add(m_dropDowns[2], {cmd::kConnectionBoard, cmd::kAlertSettings, cmd::kTraceRoute,
                         cmd::kEventLog});
    for (QMenu* menu : m_dropDowns)
        connect(menu, &QMenu::aboutToShow, m_commands, &CCommandTable::UpdateAll);
}

void CBVSMainFrame::CreateToolBar() {
    m_toolBar = addToolBar(QStringLiteral("Toolbar"));
    m_toolBar->setObjectName(QStringLiteral("ToolBar"));
    m_toolBar->setIconSize(QSize(35, 35));
    m_toolBar->setMovable(true);
    auto button = [this](int id) { m_toolBar->addAction(m_commands->Action(id)); };
    auto dropDown = [this](int id, int menu) {
        auto* tool = new QToolButton(m_toolBar);
        tool->setDefaultAction(m_commands->Action(id));
        tool->setMenu(m_dropDowns[menu]);
        tool->setPopupMode(QToolButton::MenuButtonPopup);
        tool->setIconSize(QSize(35, 35));
        m_toolBar->addWidget(tool);
    };
    button(cmd::kOnLine);
    button(cmd::kSaveSettings);
    m_toolBar->addSeparator();
    button(cmd::kServerLog);
    button(cmd::kTransferMonitor);
    m_toolBar->addSeparator();
    dropDown(cmd::kSetupDropDown, 0);
    m_toolBar->addSeparator();
    dropDown(cmd::kAlertDropDown, 2);
    m_toolBar->addSeparator();
    dropDown(cmd::kWizardDropDown, 1);
    m_toolBar->addSeparator();
    button(cmd::kAbout);
    button(cmd::kServerExit);

    auto* spacer = new QWidget(m_toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(spacer);
    m_logo = new CLogoLink(m_toolBar, [this] { OpenLink(kIdsMakerAddress); });
    m_logo->setPixmap(LogoPixmap());
    m_logo->setFixedSize(75, 35);
    m_logo->setToolTip(Text(kIdsMakerAddress));
    m_toolBar->addWidget(m_logo);
}

void CBVSMainFrame::CreateWindowTabs() {
    addToolBarBreak();
    m_tabBarHost = addToolBar(QStringLiteral("Window tabs"));
    m_tabBarHost->setObjectName(QStringLiteral("WindowTabs"));
    m_tabs = new QTabBar(m_tabBarHost);
    m_tabs->setDocumentMode(true);
    m_tabs->setExpanding(false);
    m_tabs->setElideMode(Qt::ElideRight);
    m_tabs->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tabs->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_tabBarHost->addWidget(m_tabs);
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index < 0)
            return;
        ActivateDocument(reinterpret_cast<CBVSDoc*>(m_tabs->tabData(index).value<quintptr>()));
    });
    connect(m_tabs, &QTabBar::customContextMenuRequested, this, [this](const QPoint& at) {
        int index = m_tabs->tabAt(at);
        if (index < 0)
            return;
        auto* doc = reinterpret_cast<CBVSDoc*>(m_tabs->tabData(index).value<quintptr>());
        ActivateDocument(doc);
        if (auto* child = qobject_cast<QMdiSubWindow*>(doc->Frame()))
            child->showSystemMenu();
    });
}

void CBVSMainFrame::CreateDockBars() {
    m_infoBar = new QDockWidget(Text(kIdsInfoBarTitle), this);
    m_infoBar->setObjectName(QStringLiteral("InfoBar"));
    m_infoPane = new QListWidget(m_infoBar);
    m_infoPane->setMinimumWidth(180);
    m_infoBar->setWidget(m_infoPane);
    addDockWidget(Qt::LeftDockWidgetArea, m_infoBar);

    m_eventBar = new QDockWidget(Text(kIdsEventBarTitle), this);
    m_eventBar->setObjectName(QStringLiteral("EventBar"));
    m_eventWindow = new CSecureEventLogWnd(m_eventBar);
    m_eventBar->setWidget(m_eventWindow);
    addDockWidget(Qt::BottomDockWidgetArea, m_eventBar);
    m_eventBar->hide();
    m_eventView = m_eventWindow;
    RefreshInfoPane();
}

void CBVSMainFrame::ToggleBar(QWidget* bar) {
    bar->setVisible(!bar->isVisible());
    m_commands->UpdateAll();
}

void CBVSMainFrame::DefineFrameHandlers() {
    CCommandTable& c = *m_commands;
    auto checkedWhileVisible = [](QWidget* bar) {
        return [bar](QAction& action) { action.setChecked(bar->isVisibleTo(bar->parentWidget())); };
    };
    c.SetHandler(cmd::kServerExit, [this] { m_host.ExitCommand(true); });
    c.SetHandler(cmd::kHideToTray, [this] { HideToTray(); });
    c.SetHandler(cmd::kShowWindow, [this] { RaiseFromTray(); });
    c.SetHandler(cmd::kInfoPane, [this] { ToggleBar(m_infoBar); });
    c.SetUpdate(cmd::kInfoPane, checkedWhileVisible(m_infoBar));
    c.SetHandler(cmd::kEventLog, [this] { ToggleBar(m_eventBar); });
    c.SetUpdate(cmd::kEventLog, checkedWhileVisible(m_eventBar));
    c.SetHandler(cmd::kAlertDropDown, [this] { ToggleBar(m_eventBar); });
    c.SetUpdate(cmd::kAlertDropDown, checkedWhileVisible(m_eventBar));
    c.SetHandler(cmd::kWindowTabs, [this] { ToggleBar(m_tabBarHost); });
    c.SetUpdate(cmd::kWindowTabs, checkedWhileVisible(m_tabBarHost));
    c.SetHandler(cmd::kToolBar, [this] { ToggleBar(m_toolBar); });
    c.SetUpdate(cmd::kToolBar, checkedWhileVisible(m_toolBar));
    c.SetHandler(cmd::kStatusBar, [this] { ToggleBar(statusBar()); });
    c.SetUpdate(cmd::kStatusBar, [this](QAction& action) {
        action.setChecked(statusBar()->isVisibleTo(this));
    });
    c.SetHandler(cmd::kSetupDropDown, [this] { m_commands->Dispatch(cmd::kAccounts); });
    c.SetHandler(cmd::kWizardDropDown, [this] { m_commands->Dispatch(cmd::kAddUserWizard); });
    c.SetHandler(cmd::kOnlineSupport, [this] { OpenLink(kIdsSupportAddress); });
    c.SetHandler(cmd::kLogoLink, [] {});

    const std::pair<int, unsigned long> startup[] = {
        {cmd::kStartServerLog, SF_OPEN_SERVER_LOG},
        {cmd::kStartTransferMonitor, SF_OPEN_TRANSFER_STATUS},
        {cmd::kStartBlackList, SF_OPEN_BLACKLIST},
        {cmd::kStartInfoConnections, SF_INFO_BAR_CONNECTIONS},
        {cmd::kStartConnectionBoard, SF_OPEN_CONNECTION_BOARD},
        {cmd::kStartEventLog, SF_OPEN_EVENT_LOG},
    };
    for (auto [id, bit] : startup) {
        c.SetHandler(id, [this, bit = bit] { FlipStartupWindow(bit); });
        c.SetUpdate(id, [bit = bit](QAction& action) {
            action.setChecked(CurrentSettings()->Server.IsServerFlag(bit) == 1);
        });
    }
    const std::pair<int, DWORD> alerts[] = {{cmd::kSounds, SCE_SOUND}, {cmd::kPopups, SCE_POPUP}};
    for (auto [id, bit] : alerts) {
        c.SetHandler(id, [bit = bit] {
            g_SecureManager.SetSelCustomEvent(g_SecureManager.IsSelCustomEvent(bit) ? 0 : 1, bit);
        });
        c.SetUpdate(id, [bit = bit](QAction& action) {
            action.setChecked(g_SecureManager.IsSelCustomEvent(bit));
        });
    }

    c.SetRangeHandler(cmd::kGroupLogFirst, cmd::kGroupLogLast, [this](int id) {
        std::size_t index = static_cast<std::size_t>(id - cmd::kGroupLogFirst);
        if (index < m_groupNames.size())
            OpenGroupLogWindow(m_groupNames[index]);
    });
    // No plug-in host is loaded: a plug-in id reaches nothing.
    c.SetRangeHandler(cmd::kPluginFirst, cmd::kPluginLast, [](int) {});
    c.SetUpdate(cmd::kPluginNone, [](QAction& action) { action.setEnabled(false); });

    c.SetHandler(cmd::kHelp, [this] { OpenHelpPage(HelpContext()); });
    c.SetHandler(cmd::kHelpIndex, [this] { OpenHelpPage(0); });
    c.SetHandler(cmd::kHelpUsing, [this] { OpenHelpPage(0); });
    c.SetHandler(cmd::kHelpDefault, [this] { OpenHelpPage(0); });

    auto whileChild = [this](QAction& action) {
        action.setEnabled(!m_mdi->subWindowList().isEmpty());
    };
    c.SetHandler(cmd::kCascade, [this] { m_mdi->cascadeSubWindows(); });
    c.SetHandler(cmd::kTileHorizontal, [this] {
        // One window under the other, each the area's full width.
        const QList<QMdiSubWindow*> windows = m_mdi->subWindowList();
        int visible = 0;
        for (QMdiSubWindow* window : windows)
            visible += window->isMinimized() ? 0 : 1;
        if (visible == 0)
            return;
        QRect area = m_mdi->viewport()->rect();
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
    c.SetHandler(cmd::kTileVertical, [this] { m_mdi->tileSubWindows(); });
    c.SetHandler(cmd::kArrangeIcons, [this] {
        int left = 0;
        for (QMdiSubWindow* window : m_mdi->subWindowList())
            if (window->isMinimized()) {
                window->move(left, m_mdi->viewport()->height() - window->height());
                left += window->width();
            }
    });
    c.SetHandler(cmd::kNextPane, [this] { m_mdi->activateNextSubWindow(); });
    for (int id : {cmd::kCascade, cmd::kTileHorizontal, cmd::kTileVertical, cmd::kArrangeIcons,
                   cmd::kNextPane})
        c.SetUpdate(id, whileChild);

    // The session commands act on the active session window.
    auto activeSession = [this]() -> DWORD {
        CBVSDoc* doc = ActiveDocument();
        return doc && doc->View() ? doc->View()->SessionKey() : 0;
    };
    c.SetHandler(cmd::kDisconnect, [this, activeSession] {
        if (DWORD id = activeSession())
            m_host.DisconnectSession(id, false);
    });
    c.SetHandler(cmd::kDisconnectBlackList, [this, activeSession] {
        if (DWORD id = activeSession())
            m_host.DisconnectSession(id, true);
    });
    for (int id : {cmd::kDisconnect, cmd::kDisconnectBlackList})
        c.SetUpdate(id, [activeSession](QAction& action) { action.setEnabled(activeSession() != 0); });
}

void CBVSMainFrame::FlipStartupWindow(unsigned long bit) {
    {
        auto lock = LockSettingsForWrite();
        g_ServerConfig.SetServerFlag(g_ServerConfig.IsServerFlag(bit) ? 0 : 1, bit);
    }
    // Kept in memory; the next save (at the latest at exit) stores it.
    PublishSettings();
}

void CBVSMainFrame::OpenLink(unsigned stringId) {
    std::string address = res::LoadString(stringId);
    int error = 0;
    if (!m_opener->Open(address, &error))
        ReportOSCallError(ECODE_SHELL_EXEC, error, address);
}

void CBVSMainFrame::OpenHelpPage(int context) {
    // Without shipped pages F1 does nothing.
    OpenHelp(m_programDir, context, *m_opener);
}

void CBVSMainFrame::UpdateMenusForActiveChild() {
    CBVSDoc* doc = ActiveDocument();
    EWindowKind kind = doc ? doc->Template().Kind : EWindowKind::Session;
    bool session = doc && (kind == EWindowKind::Session || kind == EWindowKind::SessionFrame);
    m_sessionPopup->setVisible(session);
    m_blackListPopup->setVisible(doc && kind == EWindowKind::BlackList);
    m_windowPopup->setVisible(doc != nullptr);
    m_commands->Action(cmd::kSplit)->setVisible(doc && kind == EWindowKind::ConnectionBoard);
    m_commands->Action(cmd::kTransferMonitor)
        ->setVisible(!doc || kind != EWindowKind::TransferMonitor);
    m_commands->Action(cmd::kOnlineSupport)
        ->setText(doc ? QStringLiteral("온라인 고객 지원...") : QStringLiteral("온라인 고객지원..."));
    m_commands->Action(cmd::kBlackListAdd)
        ->setText(doc && kind == EWindowKind::BlackList ? QStringLiteral("항목 추가...")
                                                        : QStringLiteral("임시 BlackList에 추가"));
    m_commands->UpdateAll();
}

void CBVSMainFrame::RebuildGroupLogMenu() {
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
        QAction* action = m_groupLogMenu->addAction(GroupIcon(),
                                                    QString::fromStdString(m_groupNames[i]));
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { m_commands->Dispatch(id); });
    }
    m_groupLogMenu->menuAction()->setEnabled(!m_groupNames.empty());
}

// ---- tray ------------------------------------------------------------------

void CBVSMainFrame::CreateTrayIcon() {
    struct Item {
        int id;
        const char* text;
    };
    const Item items[] = {
        {cmd::kShowWindow, "윈도우 보이기"}, {cmd::kHideToTray, "윈도우 감추기"}, {0, nullptr},
        {cmd::kServerSettings, "기본 환경 설정..."}, {cmd::kGroups, "그룹(&Group) 설정..."},
        {cmd::kAccounts, "사용자 계정 관리..."}, {0, nullptr}, {cmd::kOnLine, "On Line"},
        {cmd::kSaveSettings, "설정상태저장"}, {0, nullptr}, {cmd::kServerExit, "종료"},
    };
    m_trayMenu = new QMenu(this);
    for (const Item& item : items) {
        if (!item.id) {
            m_trayMenu->addSeparator();
            continue;
        }
        QAction* action = m_trayMenu->addAction(QString::fromUtf8(item.text));
        action->setData(item.id);
        int id = item.id;
        connect(action, &QAction::triggered, this, [this, id] { m_commands->Dispatch(id); });
    }
    m_trayMenu->actions()[0]->setText(Text(kIdsTrayShow));
    m_trayMenu->actions()[1]->setText(Text(kIdsTrayHide));
    // The window's state picks "show" or "hide", and the first item is the default.
    connect(m_trayMenu, &QMenu::aboutToShow, this, [this] {
        m_commands->UpdateAll();
        bool hidden = isMinimized() || !isVisible();
        QList<QAction*> actions = m_trayMenu->actions();
        actions[0]->setVisible(hidden);
        actions[1]->setVisible(!hidden);
        m_trayMenu->setDefaultAction(hidden ? actions[0] : actions[1]);
        for (QAction* action : actions)
            if (int id = action->data().toInt(); id && m_commands->Action(id)) {
                action->setEnabled(m_commands->Action(id)->isEnabled());
                action->setCheckable(m_commands->Action(id)->isCheckable());
                action->setChecked(m_commands->Action(id)->isChecked());
            }
    });

    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_tray = new QSystemTrayIcon(StateIcon(m_nServerState), this);
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // While a modal dialog is open the tray ignores the mouse.
                if (QApplication::activeModalWidget() || !isEnabled())
                    return;
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    RaiseFromTray();
            });
    m_tray->setToolTip(TrayTipText());
    m_tray->show();
}

QString CBVSMainFrame::TrayTipText() const {
    QString product = Text(kIdsProductName);
    std::string bound = m_host.BoundHomeIP();
    int port = m_host.BoundPort();
    QString tip;
    if (!bound.empty())
        tip = QStringLiteral("Brevaned[%1:%2]").arg(QString::fromStdString(bound)).arg(port);
    else if (port == kDefaultFtpPort)
        tip = product;
    else
        tip = QStringLiteral("%1[%2]").arg(product).arg(port);
    return tip.left(kTrayTipLimit);
}

void CBVSMainFrame::SetServerState(int state) {
    m_nServerState = state;
    m_statePane->setPixmap(StateIcon(state).pixmap(16, 16));
}

void CBVSMainFrame::OnStatusTimer() {
    int online = m_host.OnlineCount();
    m_countPane->setText(FillCount(Text(kIdsOnlineCount), online));
    int state = m_nServerState;
    if (!m_host.IsListening() || m_host.IsServiceStopped())
        state = kStateOffLine;
    else if (state == kStateOffLine || (state == kStateOnline && online == 0))
        state = online > 0 ? kStateOnline : kStateIdle;
    SetServerState(state);
    if (m_tray) {
        QString tip = TrayTipText();
        if (state != kStateIdle)
            tip = QStringLiteral("%1 - %2").arg(tip).arg(online);
        m_tray->setIcon(StateIcon(state));
        m_tray->setToolTip(tip.left(kTrayTipLimit));
    }
    m_screenSaver.SetBlocked(CurrentSettings()->Server.IsServerFlag(SF_IGNORE_SCREEN_SAVER) == 1);
    m_commands->Update(cmd::kOnLine);
    RefreshInfoPane();
}

void CBVSMainFrame::RefreshInfoPane() {
    std::vector<std::string> lines = m_host.OnlineSessionLines();
    if (lines == m_infoLines && m_infoPane->count() > 0)
        return;
    m_infoLines = lines;
    m_infoPane->clear();
    m_infoPane->addItem(FillCount(Text(kIdsOnlineCount), static_cast<long>(lines.size())));
    for (const std::string& line : lines)
        m_infoPane->addItem(QStringLiteral("  ") + QString::fromStdString(line));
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
    case EWindowKind::SessionFrame: view = new CBVSView(*raw, *this); break;
    case EWindowKind::ServerLog: view = new CBVServerLogView(*raw, *this); break;
    case EWindowKind::GroupLog: view = new CBVGroupLogView(*raw, *this); break;
    case EWindowKind::BlackList: view = new CBlackListVeiw(*raw); break;
    case EWindowKind::TransferMonitor: view = new CAccessFileView(*raw); break;
    case EWindowKind::ConnectionBoard: view = new CcInfoTMView(*raw); break;
    }
    if (docTemplate.TopLevel) {
        auto* frame = new CSOFrame(*this, std::move(doc));
        frame->layout()->addWidget(view);
        frame->setWindowIcon(SessionIcon());
        m_topLevelFrames.emplace_back(frame);
        frame->show();
    } else {
        auto* frame = new CBVSChildFrame(*this, std::move(doc));
        frame->setWidget(view);
        frame->setWindowIcon(docTemplate.TabImage >= 0 ? TabIcon(docTemplate.TabImage)
                             : docTemplate.Kind == EWindowKind::GroupLog ? GroupIcon()
                                                                         : SessionIcon());
        m_mdi->addSubWindow(frame);
        frame->show();
    }
    return raw;
}

void CBVSMainFrame::AddWindowTab(CBVSDoc* doc, const QIcon& icon) {
    const QSignalBlocker quiet(m_tabs);
    int index = m_tabs->addTab(icon, doc->Title());
    m_tabs->setTabData(index, QVariant::fromValue(reinterpret_cast<quintptr>(doc)));
    m_tabs->setCurrentIndex(index);
}

CBVSView* CBVSMainFrame::ShowSessionWindow(DWORD sessionId) {
    if (CBVSDoc* found = FindSessionWindow(sessionId)) {
        ActivateDocument(found);
        return nullptr;
    }
    const CDocTemplate* docTemplate = FindDocTemplate(QStringLiteral("BVServer"));
    if (!docTemplate)
        return nullptr;
    CBVSDoc* doc = OpenDocument(*docTemplate);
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
    const CDocTemplate* docTemplate = FindDocTemplate(QStringLiteral("BVServer2"));
    if (!docTemplate)
        return nullptr;
    CBVSDoc* doc = OpenDocument(*docTemplate);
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
        auto* doc = reinterpret_cast<CBVSDoc*>(m_tabs->tabData(i).value<quintptr>());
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

CBVSDoc* CBVSMainFrame::OpenFixedWindow(EWindowKind kind) {
    const CDocTemplate* docTemplate = nullptr;
    for (const CDocTemplate& candidate : DocTemplates())
        if (candidate.Kind == kind)
            docTemplate = &candidate;
    if (!docTemplate || docTemplate->TabImage < 0)
        return nullptr;
    if (CBVSDoc* found = FindDocumentByTitle(docTemplate->DocumentName)) {
        ActivateDocument(found);
        return found;
    }
    CBVSDoc* doc = OpenDocument(*docTemplate);
    AddWindowTab(doc, TabIcon(docTemplate->TabImage));
    UpdateMenusForActiveChild();
    return doc;
}

CBVSDoc* CBVSMainFrame::OpenGroupLogWindow(const std::string& group) {
    QString title = QStringLiteral("[G]") + QString::fromStdString(group);
    if (CBVSDoc* found = FindDocumentByTitle(title)) {
        ActivateDocument(found);
        return found;
    }
    const CDocTemplate* docTemplate = FindDocTemplate(QStringLiteral("Group Log View"));
    if (!docTemplate)
        return nullptr;
    CBVSDoc* doc = OpenDocument(*docTemplate);
    static_cast<CBVGroupLogView*>(doc->View())->SetGroup(group);
    AddWindowTab(doc, doc->Frame()->windowIcon());
    UpdateMenusForActiveChild();
    return doc;
}

CBVSDoc* CBVSMainFrame::OpenNewWindow() {
    CBVSDoc* doc = OpenDocument(DocTemplates().front());
    doc->SetTitle(QStringLiteral("BVServer%1").arg(m_mdi->subWindowList().size()));
    AddWindowTab(doc, QIcon());
    UpdateMenusForActiveChild();
    return doc;
}

void CBVSMainFrame::ActivateDocument(CBVSDoc* doc) {
    if (!doc)
        return;
    SelectWindowTab(doc);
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

int CBVSMainFrame::FindWindowTab(const CBVSDoc* doc) const {
    for (int i = 0; i < m_tabs->count(); ++i)
        if (m_tabs->tabData(i).value<quintptr>() == reinterpret_cast<quintptr>(doc))
            return i;
    return -1;
}

void CBVSMainFrame::SelectWindowTab(const CBVSDoc* doc) {
    int index = FindWindowTab(doc);
    if (index < 0 || index == m_tabs->currentIndex())
        return;
    const QSignalBlocker quiet(m_tabs);
    m_tabs->setCurrentIndex(index);
}

void CBVSMainFrame::RemoveWindowTab(const CBVSDoc* doc) {
    int index = FindWindowTab(doc);
    if (index < 0)
        return;
    const QSignalBlocker quiet(m_tabs);
    m_tabs->removeTab(index);
}

void CBVSMainFrame::RenameWindowTab(const CBVSDoc* doc, const QString& title) {
    int index = FindWindowTab(doc);
    if (index >= 0)
        m_tabs->setTabText(index, title);
}

void CBVSMainFrame::OnFrameDestroyed(CBVSDoc* doc) {
    if (m_bDestroying)
        return;
    SetHelpContext(0);
    // The view detaches itself from its session as it goes.
    RemoveWindowTab(doc);
    m_topLevelFrames.erase(std::remove_if(m_topLevelFrames.begin(), m_topLevelFrames.end(),
                                          [doc](const QPointer<QWidget>& frame) {
                                              return !frame || frame == doc->Frame();
                                          }),
                           m_topLevelFrames.end());
    QTimer::singleShot(0, this, &CBVSMainFrame::UpdateMenusForActiveChild);
}

void CBVSMainFrame::SetGroupLogView(const std::string& group, IGroupLogView* view) {
    if (view)
        m_groupLogViews[group] = view;
    else
        m_groupLogViews.erase(group);
}

void CBVSMainFrame::SetSessionView(DWORD sessionId, ISessionView* view) {
    if (view)
        m_sessionViews[sessionId] = view;
    else
        m_sessionViews.erase(sessionId);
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
        auto it = m_sessionViews.find(session->SessionID);
        if (it == m_sessionViews.end())
            break;
        if (session->What == CSessionWindowEvent::Refresh)
            it->second->UpdateSessionInfo(session->Part);
        else if (session->What == CSessionWindowEvent::Log && session->Item)
            it->second->AddLogRecord(std::move(session->Item));
        else if (session->What == CSessionWindowEvent::Close)
            it->second->CloseView();
        break;
    }
    case kGroupLogCloseEvent: {
        auto it = m_groupLogViews.find(static_cast<CGroupLogCloseEvent*>(event)->Group);
        if (it != m_groupLogViews.end())
            it->second->CloseView();
        break;
    }
    default:
        QMainWindow::customEvent(event);
    }
}

void CBVSMainFrame::OnServerNotify(DWORD code, DWORD sessionId) {
    if (m_nServerState != kStateOffLine)
        SetServerState(m_host.OnlineCount() > 0 ? kStateOnline : kStateIdle);
    if (m_sessionList)
        m_sessionList->OnServerNotify(code, sessionId);
}

void CBVSMainFrame::OnLogRecord(std::unique_ptr<CLogItem> item) {
    if (!item)
        return;
    bool all = item->IsAllLogs();
    if ((item->IsServerLog() || all) && m_serverLogView)
        m_serverLogView->AddLogRecord(std::make_unique<CLogItem>(*item));
    if ((item->IsGroupLog() || all) && !item->m_strGroup.empty()) {
        auto it = m_groupLogViews.find(item->m_strGroup);
        if (it != m_groupLogViews.end())
            it->second->AddLogRecord(std::make_unique<CLogItem>(*item));
    }
    if ((item->IsUserLog() || all) && item->m_dwObjectID != 0) {
        auto it = m_sessionViews.find(item->m_dwObjectID);
        if (it != m_sessionViews.end())
            it->second->AddLogRecord(std::make_unique<CLogItem>(*item));
    }
}

void CBVSMainFrame::OnSecurityEvent(std::unique_ptr<CSecureEventNotify> notice) {
    if (!notice || !notice->IsValidID())
        return;
    const CSecureEvent* definition = g_SecureManager.FindEvent(notice->SecureEventID);
    if (!definition)
        return;
    if (g_SecureManager.IsSelCustomEvent(SCE_POPUP) && definition->IsFlag(SEF_POPUP) &&
        m_alertPopup)
        m_alertPopup->ShowAlert(*definition);
    if (g_SecureManager.IsSelCustomEvent(SCE_SOUND) && definition->IsFlag(SEF_SOUND)) {
        if (definition->IsFlag(SEF_DEF_SOUND)) {
            if (definition->SndDefValue > 0)
                PlayWaveResource(static_cast<unsigned>(definition->SndDefValue));
        } else {
            PlayWaveFile(definition->SndFileName);
        }
    }
    if (m_eventView)
        m_eventView->AddSecurityEvent(std::move(notice));
}

} // namespace bv
