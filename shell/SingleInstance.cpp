#include "shell/SingleInstance.h"

#include <QLocalSocket>
#include <QMetaMethod>
#include <QPointer>
#include <QTimer>

#include "platform/RuntimeFolder.h"

namespace bv {

namespace {

constexpr int kRequestWaitMs = 2000;
constexpr char kRaise[] = "RAISE";
constexpr char kRaised[] = "RAISED";
constexpr char kExit[] = "EXIT";
constexpr char kExiting[] = "EXITING";
constexpr char kRunning[] = "RUNNING";

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// A connection to the running instance with `request` written to it; FALSE
// when there is none or it took nothing within `timeoutMs`.
bool Deliver(QLocalSocket& socket, const QString& key, const QByteArray& request, int timeoutMs) {
    socket.connectToServer(CSingleInstance::SocketPath(key));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(request + "\n");
    return socket.waitForBytesWritten(timeoutMs);
}

} // namespace

QString CSingleInstance::DefaultKey() {
    return FromStd(ServerInstanceName());
}

QString CSingleInstance::LockPath(const QString& key) {
    return FromStd(InstanceLockPath(key.toStdString()));
}

QString CSingleInstance::SocketPath(const QString& key) {
    return FromStd(InstanceSocketPath(key.toStdString()));
}

CSingleInstance::CSingleInstance(QString key, QObject* parent)
    : QObject(parent), m_key(key.isEmpty() ? DefaultKey() : std::move(key)) {
    connect(&m_server, &QLocalServer::newConnection, this, &CSingleInstance::OnConnection);
}

CSingleInstance::~CSingleInstance() {
    // Removes this instance's socket file, and only that one: the runtime
    // folder is this instance's own.
    m_server.close();
}

bool CSingleInstance::Claim() {
    m_lock = std::make_unique<QLockFile>(LockPath(m_key));
    // A lock left by a crashed instance is taken over (QLockFile checks the pid).
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        m_otherRaised = AskToRaise(m_key);
        m_lock.reset();
        return false;
    }
    // We hold the lock, so a socket file of that name is a leftover.
    const QString socket = SocketPath(m_key);
    QLocalServer::removeServer(socket);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.listen(socket);
    return true;
}

bool CSingleInstance::SendRequest(const QString& key, const QByteArray& request, int timeoutMs) {
    QLocalSocket socket;
    const bool sent = Deliver(socket, key, request, timeoutMs);
    socket.disconnectFromServer();
    return sent;
}

bool CSingleInstance::AskToRaise(const QString& key, int timeoutMs) {
    QLocalSocket socket;
    if (!Deliver(socket, key, kRaise, timeoutMs))
        return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    return socket.readLine().trimmed() == kRaised;
}

void CSingleInstance::OnConnection() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A client that never sends a full line is dropped rather than kept
        // open; one that did waits as long as its request takes.
        auto* drop = new QTimer(socket);
        drop->setSingleShot(true);
        connect(drop, &QTimer::timeout, socket, [socket] { socket->disconnectFromServer(); });
        drop->start(kRequestWaitMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, drop] {
            while (socket->canReadLine()) {
                drop->stop();
                OnRequest(socket, socket->readLine().trimmed());
            }
        });
    }
}

void CSingleInstance::OnRequest(QLocalSocket* socket, const QByteArray& line) {
    if (line == kRaise) {
        // Said raised only when a window took the request.
        if (!isSignalConnected(QMetaMethod::fromSignal(&CSingleInstance::raiseRequested)))
            return;
        emit raiseRequested();
        socket->write(QByteArray(kRaised) + "\n");
        socket->flush();
    } else if (line == kExit) {
        // Answered once the Exit command has run, its question to the user
        // included: whether the program is on its way out or goes on.
        QPointer<QLocalSocket> asking(socket);
        emit exitRequested();
        if (asking) {
            asking->write(QByteArray(m_exiting ? kExiting : kRunning) + "\n");
            asking->flush();
        }
    }
}

} // namespace bv
