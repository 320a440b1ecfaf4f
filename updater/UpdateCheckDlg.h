#pragma once
// The server's update-check dialog: asks whether a newer version exists and
// offers the download page.
#include <QDialog>
#include <QString>

#include "updater/core/CheckNewVersion.h"

class QLabel;
class QPushButton;

namespace kestrin {

// The session the server's files belong to in the update manifest.
inline constexpr const char* kServerSession = "Brevaned_Enterprise";

class CUpdateCheckDlg : public QDialog {
    Q_OBJECT
public:
    // The proxy is the server's HTTP proxy (used when `useProxy` and the host
    // is set); `installedVersion` and `installedBuild` the running server's
    // version and build (the build decides only between equal versions).
    CUpdateCheckDlg(QWidget* parent, bool useProxy, const QString& proxyHost, int proxyPort,
                    const QString& installedVersion, const QString& installedBuild = QString());
    ~CUpdateCheckDlg() override;

    QLabel* Message() const { return m_message; }
    QPushButton* YesButton() const { return m_yes; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* NoButton() const { return m_no; }
    QPushButton* CancelButton() const { return m_cancel; }

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool event(QEvent* event) override;

private:
    void OnYes();

    CCheckNewVersion m_checker;
    QLabel* m_message = nullptr;
    QPushButton* m_yes = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_no = nullptr;
    QPushButton* m_cancel = nullptr;
    int m_timer = 0;
    bool m_started = false;
};

// Runs the dialog modally; QDialog::Accepted or Rejected. The update host,
// manifest path, public key and download page come from the updater's
// settings (section "Update" of NORVASK/Kestrin.conf).
// Starts the updater PROGRAMDIR/Kestrin for the server's session, with its
// proxy only when `useProxy` is set and the host is not empty; FALSE when it
// cannot be started (the caller then shows the update-check dialog).
bool StartUpdater(const QString& programDir, bool useProxy, const QString& proxyHost,
                  int proxyPort);

int ShowUpdateCheckDialog(QWidget* parent, bool useProxy, const QString& proxyHost, int proxyPort,
                          const QString& installedVersion,
                          const QString& installedBuild = QString());

} // namespace kestrin
