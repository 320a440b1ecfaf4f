#pragma once
// One Brevaned per user: the first instance holds a lock file and listens on a
// local socket named for the user; a later start sends it "RAISE" and ends.
// The same socket takes "EXIT", which the updater sends to close the server.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

namespace bv {

class CSingleInstance : public QObject {
    Q_OBJECT
public:
    // `key` names the lock file and the socket; empty means the current user's.
    explicit CSingleInstance(QString key = {}, QObject* parent = nullptr);
    ~CSingleInstance() override;

    // TRUE when this process is the first instance (it then listens for
    // requests); FALSE after asking the running one to raise its window.
    bool Claim();
    // After a Claim that found another instance: whether it took the request.
    bool OtherRaised() const { return m_otherRaised; }

    // Sends one request ("RAISE" or "EXIT") to the running instance; FALSE when
    // none answers within `timeoutMs`.
    static bool SendRequest(const QString& key, const QByteArray& request, int timeoutMs = 3000);
    static QString DefaultKey();

signals:
    void raiseRequested();
    void exitRequested();

private:
    void OnConnection();

    QString m_key;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
    bool m_otherRaised = false;
};

} // namespace bv
