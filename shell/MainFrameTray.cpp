// The main window's tray icon and status bar: the server state with its
// icons, the online count, the clock, the idle-session sweep, and hiding to
// and showing from the tray.
#include "shell/BVSMainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <array>
#include <ctime>

#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "resources/module/ResourceModule.h"
#include "shell/CommandIds.h"
#include "shell/MainFrameParts.h"
#include "shell/SessionTableModel.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "toolkit/MenuBuilder.h"
#include "toolkit/OwnerDrawnMenu.h"

namespace bv {

using ids::kProductName;
using mainframe::Text;

namespace {

constexpr int kTrayTipLimit = 127;
constexpr int kDefaultFtpPort = 21;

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

// Formats "%ld" in a text from the string table without trusting it as a
// printf format.
QString FillCount(QString text, long count) {
    return text.replace(QStringLiteral("%ld"), QString::number(count));
}

} // namespace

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
    QString product = Text(ids::kProductName);
    std::string bound = m_engine.BoundHomeIP();
    int port = m_engine.BoundPort();
    QString tip;
    if (!bound.empty())
        tip = Text(ids::kBoundTrayTip).arg(QString::fromStdString(bound)).arg(port);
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
    const int online = m_engine.OnlineCount();
    ShowServerState(ServerStateFor(m_engine.IsListening(), m_engine.IsServiceStopped(), online,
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
    m_countPane->setText(FillCount(Text(ids::kOnlineCount), online));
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
    m_engine.CheckIdleSessions();
    m_bSweeping = false;
}

void CBVSMainFrame::OnClockTimer() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[128] = {};
    std::string format = res::LoadString(ids::kDateTimeFormat);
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

} // namespace bv
