#pragma once
// What the main window asks of the desktop: the updater, the screen saver,
// and a word when the network interfaces change.
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>

class QSocketNotifier;

namespace bv {

class CServerConfig;

// The updater's arguments: the update session name, then the HTTP proxy's
// address and port when the proxy option is on and an address is set.
QStringList UpdaterArguments(const CServerConfig& config);

// Keeps the screen saver off while asked to, through the desktop's
// org.freedesktop.ScreenSaver interface; nothing where the desktop has none.
class CScreenSaverBlocker {
public:
    ~CScreenSaverBlocker();
    void SetBlocked(bool blocked);
    bool IsBlocked() const { return m_cookie != 0; }

private:
    std::uint32_t m_cookie = 0;
};

// Tells when an interface address comes or goes (a netlink route socket).
class CDeviceWatch : public QObject {
    Q_OBJECT
public:
    explicit CDeviceWatch(QObject* parent = nullptr);
    ~CDeviceWatch() override;

signals:
    void addressesChanged();

private:
    void OnReadable();
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace bv
