#pragma once
// One Brevaned per user and runtime folder: the first instance holds a lock
// file and listens on a local socket beside it; a later start asks it to
// raise its window ("RAISE", answered "RAISED" once it has) and ends. The
// same socket takes "EXIT", which the updater sends to close the server:
// the Exit command runs, questions included, and then the answer says
// "EXITING" or "RUNNING".
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalSocket;

namespace bv {

class CSingleInstance : public QObject {
    Q_OBJECT
public:
    // `key` names the lock file and the socket in the runtime folder
    // (platform/RuntimeFolder.h); empty means the server's own.
    explicit CSingleInstance(QString key = {}, QObject* parent = nullptr);
    ~CSingleInstance() override;

    // TRUE when this process is the first instance (it then listens for
    // requests); FALSE after asking the running one to raise its window.
    bool Claim();
    // After a Claim that found another instance: whether its window answered
    // that it was raised.
    bool OtherRaised() const { return m_otherRaised; }

    // Sends one request that wants no answer ("EXIT") to the running
    // instance; FALSE when none takes it within `timeoutMs`.
    static bool SendRequest(const QString& key, const QByteArray& request, int timeoutMs = 3000);
    // Asks the running instance to raise its window; TRUE only when it
    // answered, within `timeoutMs`, that it did.
    static bool AskToRaise(const QString& key, int timeoutMs = 3000);
    static QString DefaultKey();
    // The program is on its way out: an EXIT request is answered so.
    void SetExiting() { m_exiting = true; }
    static QString LockPath(const QString& key);
    static QString SocketPath(const QString& key);

signals:
    // A window raised on this signal is reported to the asking start as
    // raised; without a receiver the request goes unanswered.
    void raiseRequested();
    void exitRequested();

private:
    void OnConnection();
    void OnRequest(QLocalSocket* socket, const QByteArray& line);

    QString m_key;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
    bool m_otherRaised = false;
    bool m_exiting = false;
};

} // namespace bv
