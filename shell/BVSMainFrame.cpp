#include "BVSMainFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QIcon>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QPainter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <ctime>

#include "GuiEvents.h"
#include "StringTable.h"
#include "SystemUtil.h"

namespace bv {
namespace {

constexpr unsigned kIdsProductName = 128;
constexpr unsigned kIdsOnlineCount = 157;
constexpr unsigned kIdsClockFormat = 160;
constexpr unsigned kIdsTrayShow = 64001;
constexpr unsigned kIdsTrayHide = 64002;
constexpr unsigned kIdsTrayExit = 64003;
constexpr int kTrayTipLimit = 127;
constexpr int kDefaultFtpPort = 21;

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

// Formats "%ld" in a text from the string table without trusting it as a
// printf format.
QString FillCount(QString text, long count) {
    return text.replace(QStringLiteral("%ld"), QString::number(count));
}

} // namespace

CBVSMainFrame::CBVSMainFrame(IMainFrameHost& host) : m_host(host) {
    setWindowTitle(Text(kIdsProductName));
    resize(850, 600);
    m_mdi = new QMdiArea(this);
    setCentralWidget(m_mdi);

    m_clockPane = new QLabel(this);
    m_countPane = new QLabel(this);
    m_statePane = new QLabel(this);
    m_clockPane->setMinimumWidth(200);
    m_countPane->setMinimumWidth(115);
    statusBar()->addPermanentWidget(m_clockPane);
    statusBar()->addPermanentWidget(m_countPane);
    statusBar()->addPermanentWidget(m_statePane);

    m_statusTimer = new QTimer(this);
    connect(m_statusTimer, &QTimer::timeout, this, &CBVSMainFrame::OnStatusTimer);
    m_statusTimer->start(kStatusPeriodMs);
    m_idleTimer = new QTimer(this);
    connect(m_idleTimer, &QTimer::timeout, this, [this] { m_host.CheckIdleSessions(); });
    m_idleTimer->start(kIdleSweepPeriodMs);
    m_clockTimer = new QTimer(this);
    connect(m_clockTimer, &QTimer::timeout, this, &CBVSMainFrame::OnClockTimer);
    m_clockTimer->start(kClockPeriodMs);
    OnClockTimer();
    OnStatusTimer();
    CreateTrayIcon();
}

CBVSMainFrame::~CBVSMainFrame() {
    if (m_tray)
        m_tray->hide();
}

void CBVSMainFrame::CreateTrayIcon() {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_tray = new QSystemTrayIcon(StateIcon(m_nServerState), this);
    auto* menu = new QMenu(this);
    QAction* show = menu->addAction(Text(kIdsTrayShow));
    QAction* hide = menu->addAction(Text(kIdsTrayHide));
    menu->addSeparator();
    QAction* exit = menu->addAction(Text(kIdsTrayExit));
    connect(show, &QAction::triggered, this, &CBVSMainFrame::RaiseFromTray);
    connect(hide, &QAction::triggered, this, &CBVSMainFrame::HideToTray);
    connect(exit, &QAction::triggered, this, [this] { m_host.ExitCommand(true); });
    connect(menu, &QMenu::aboutToShow, this,
            [this, menu, show] { menu->setDefaultAction(isVisible() ? nullptr : show); });
    m_tray->setContextMenu(menu);
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // While a modal dialog is open the tray ignores the mouse.
                if (QApplication::activeModalWidget())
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
