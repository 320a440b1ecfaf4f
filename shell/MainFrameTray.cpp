// The main window's tray icon and status bar: the server state with its
// icons, the online count, the clock, the idle-session sweep, and hiding to
// and showing from the tray.
#include "shell/BVSMainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <array>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "guibase/WindowFocus.h"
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
    connect(m_trayMenu, &QMenu::aboutToShow, this, &CBVSMainFrame::PrepareTrayMenu);

    SetTrayIcon(true, false);
}

bool CBVSMainFrame::SetTrayIcon(bool add, bool alsoWindow) {
    if (add) {
        if (m_tray && m_tray->isVisible())
            return true;
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            return false;
        if (!m_tray) {
            // No menu of the icon's own: the right click asks this window,
            // which keeps it closed while a settings dialog is open.
            m_tray = new QSystemTrayIcon(this);
            connect(m_tray, &QSystemTrayIcon::activated, this, &CBVSMainFrame::OnTrayActivated);
        }
        // The icon starts as the idle one; the status timer shows the state.
        m_tray->setIcon(StateIcon(m_trayIcons, kTrayIconIds, 0));
        m_tray->setToolTip(TrayTipText());
        m_tray->show();
        if (alsoWindow) {
            showMinimized();
            hide();
        }
        return true;
    }
    if (!m_tray || !m_tray->isVisible())
        return false;
    m_tray->hide();
    if (alsoWindow)
        RaiseFromTray();
    return true;
}

CBVSMainFrame::ETrayAction
CBVSMainFrame::TrayActionFor(QSystemTrayIcon::ActivationReason reason) const {
    // A modal dialog is an editor on its copy: nothing from the tray may run
    // beside it.
    if (QGuiApplication::modalWindow() || !isEnabled())
        return ETrayAction::None;
    if (reason == QSystemTrayIcon::Context)
        return ETrayAction::ShowMenu;
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
        return ETrayAction::RaiseWindow;
    return ETrayAction::None;
}

void CBVSMainFrame::OnTrayActivated(QSystemTrayIcon::ActivationReason reason) {
    switch (TrayActionFor(reason)) {
    case ETrayAction::ShowMenu:
        ShowTrayMenu(QCursor::pos());
        break;
    case ETrayAction::RaiseWindow:
        RaiseFromTray();
        break;
    case ETrayAction::None:
        break;
    }
}

void CBVSMainFrame::PrepareTrayMenu() {
    // The window's state picks "show" or "hide", and the first item is the default.
    QList<QAction*> actions = m_trayMenu->actions();
    bool hidden = isMinimized() || !isVisible();
    actions[0]->setVisible(hidden);
    actions[1]->setVisible(!hidden);
    m_trayMenu->setDefaultAction(hidden ? actions[0] : actions[1]);
}

void CBVSMainFrame::ShowTrayMenu(const QPoint& cursor) {
    // The menu opens to the cursor's left, its right edge at the cursor: it
    // must know its items to know its width.
    PrepareTrayMenu();
    m_trayMenu->popup(cursor - QPoint(m_trayMenu->sizeHint().width(), 0));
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
    if (stopped)
        return kStateOffLine;
    const int state = transfers ? kStateTransfers : online > 0 ? kStateOnline : kStateIdle;
    // Sessions that outlive the listener are still shown as online.
    return !listening && state == kStateIdle ? kStateOffLine : state;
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

bool CBVSMainFrame::CapsLockOn(const std::string& ledsDir) {
    std::error_code error;
    for (const auto& led : std::filesystem::directory_iterator(ledsDir, error)) {
        const std::string name = led.path().filename().string();
        if (name.size() < 9 || name.compare(name.size() - 9, 9, ":capslock") != 0)
            continue;
        int brightness = 0;
        if (std::ifstream(led.path() / "brightness") >> brightness; brightness > 0)
            return true;
    }
    return false;
}

void CBVSMainFrame::OnTimer(int id) {
    switch (id) {
    case IDT_STATUS:
        OnStatusTimer();
        break;
    case IDT_IDLE_SWEEP:
        SweepIdleSessions();
        break;
    case IDT_CLOCK:
        OnClockTimer();
        break;
    default:
        break;
    }
}

void CBVSMainFrame::OnStatusTimer() {
    m_capsPane->setText(CapsLockOn() ? QString::fromLatin1(kCapsLockText) : QString());
    const int online = UpdateServerState();
    m_countPane->setText(FillCount(Text(ids::kOnlineCount), online));
    const int state = m_nServerState;
    if (HasTrayIcon()) {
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
    SetTrayIcon(false, false);
}

void CBVSMainFrame::RaiseFromTray() {
    ShowRestored(this);
}

bool CBVSMainFrame::BringModalForward() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return false;
    ShowRestored(modal);
    return true;
}

void CBVSMainFrame::HideToTray() {
    if (HasTrayIcon())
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
    if (HasTrayIcon())
        HideToTray();
    else
        m_host.ExitCommand(true);
}

void CBVSMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && HasTrayIcon())
        QTimer::singleShot(0, this, &QWidget::hide);
}

} // namespace bv
