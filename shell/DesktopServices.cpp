/*
 * Bridges the main window and the desktop: builds the updater's arguments from the server
 * settings, holds the screen saver off through the session bus, and turns netlink notices of
 * interface address and link changes into one Qt signal. The blocker keeps only the cookie from
 * Inhibit, so a nonzero cookie is what marks it blocked. The device watch is read from the event
 * loop through a socket notifier.
 */
#include "shell/DesktopServices.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QSocketNotifier>

#include "resources/StringIds.h"
#include "resources/module/ResourceModule.h"
#include "store/ServerConfig.h"

namespace bv {
namespace {

const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

} // namespace

QStringList UpdaterArguments(const CServerConfig& config) {
    QStringList arguments{QStringLiteral("Brevaned_Enterprise")};
    if (config.IsServerFlag(SF_HTTP_PROXY) && !config.HTTPProxy.IP.empty())
        arguments << QString::fromStdString(config.HTTPProxy.IP)
                  << QString::number(config.HTTPProxy.Port);
    return arguments;
}

CScreenSaverBlocker::~CScreenSaverBlocker() {
    SetBlocked(false);
}

void CScreenSaverBlocker::SetBlocked(bool blocked) {
    // Repeating the current state does nothing, so Inhibit is never asked twice and UnInhibit only
    // runs with a live cookie.
    if (blocked == IsBlocked())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // With no session bus or no registered ScreenSaver service, the request is dropped and the
    // state stays as it was.
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(kScreenSaverService).value())
        return;
    QDBusInterface saver(kScreenSaverService, kScreenSaverPath, kScreenSaverService, bus);
    if (!saver.isValid())
        return;
    if (blocked) {
        QDBusReply<std::uint32_t> reply =
            saver.call(QStringLiteral("Inhibit"), QStringLiteral("Brevaned"),
                       res::ResourceModule::Text(ids::kInhibitReason));
        // A failed reply leaves the cookie at zero, so the blocker still reads as unblocked.
        if (reply.isValid())
            m_cookie = reply.value();
    } else {
        saver.call(QStringLiteral("UnInhibit"), m_cookie);
        m_cookie = 0;
    }
}

CDeviceWatch::CDeviceWatch(QObject* parent) : QObject(parent) {
    m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (m_fd < 0)
        return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    // Subscribes to IPv4 address and link changes; if bind fails, m_fd is -1 and there is no
    // notifier, so the signal never fires.
    address.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_LINK;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CDeviceWatch::OnReadable);
}

CDeviceWatch::~CDeviceWatch() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void CDeviceWatch::OnReadable() {
    char buffer[8192];
    bool any = false;
    // The socket is nonblocking, so this loop drains every queued message and stops once recv has
    // nothing left.
    while (::recv(m_fd, buffer, sizeof buffer, 0) > 0)
        any = true;
    // One look at the addresses covers a burst of changes.
    if (any)
        emit addressesChanged();
}

} // namespace bv
