#include "shell/SingleInstance.h"

#include <unistd.h>

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

namespace bv {

namespace {

constexpr int kRequestWaitMs = 2000;

QString LockPath(const QString& key) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(key + ".lock");
}

} // namespace

QString CSingleInstance::DefaultKey() {
    return QStringLiteral("brevaned-%1").arg(::getuid());
}

CSingleInstance::CSingleInstance(QString key, QObject* parent)
    : QObject(parent), m_key(key.isEmpty() ? DefaultKey() : std::move(key)) {
    connect(&m_server, &QLocalServer::newConnection, this, &CSingleInstance::OnConnection);
}

CSingleInstance::~CSingleInstance() {
    m_server.close();
}

bool CSingleInstance::Claim() {
    m_lock = std::make_unique<QLockFile>(LockPath(m_key));
    // A lock left by a crashed instance is taken over (QLockFile checks the pid).
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        m_otherRaised = SendRequest(m_key, "RAISE");
        m_lock.reset();
        return false;
    }
    // We hold the lock, so a socket file of that name is a leftover.
    QLocalServer::removeServer(m_key);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.listen(m_key);
    return true;
}

bool CSingleInstance::SendRequest(const QString& key, const QByteArray& request, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(key);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(request + "\n");
    bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return sent;
}

void CSingleInstance::OnConnection() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                QByteArray line = socket->readLine().trimmed();
                if (line == "RAISE")
                    emit raiseRequested();
                else if (line == "EXIT")
                    emit exitRequested();
            }
        });
        // A client that never sends a full line is dropped rather than kept open.
        QTimer::singleShot(kRequestWaitMs, socket, [socket] { socket->disconnectFromServer(); });
    }
}

} // namespace bv
