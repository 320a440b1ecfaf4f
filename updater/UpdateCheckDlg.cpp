/*
 * Runs one update check for the server in a modal dialog, and separately starts the external
 * updater program. The constructor fills the checker with the language, proxy, update source and
 * installed version. The first show starts a 500 ms one-shot timer. When it fires, the check runs
 * with a callback that posts the answer back as an event. event() then swaps Cancel for Yes/No or
 * OK, and reject stops both a pending timer and the check.
 */
#include "updater/UpdateCheckDlg.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "updater/UpdateSettings.h"
#include "updater/core/ProgramLauncher.h"
#include "updater/core/UpdaterTexts.h"

namespace kestrin {

namespace {

// The checker's answer (WM_USER+1): its text and whether a newer version exists.
const QEvent::Type kAnswerEvent = static_cast<QEvent::Type>(QEvent::User + 1);

// The text is copied at construction, so the callback's pointer need only live through the call;
// hasText keeps a missing text, which leaves the message as it is, apart from an empty one.
class CAnswerEvent : public QEvent {
public:
    CAnswerEvent(const std::string* text, int newer)
        : QEvent(kAnswerEvent), hasText(text != nullptr),
          text(text ? QString::fromStdString(*text) : QString()), newer(newer) {}
    bool hasText;
    QString text;
    int newer;
};

} // namespace

CUpdateCheckDlg::CUpdateCheckDlg(QWidget* parent, bool useProxy, const QString& proxyHost,
                                 int proxyPort, const QString& installedVersion,
                                 const QString& installedBuild)
    : QDialog(parent) {
    // The dialog is the server's, in the server's own language (Korean)
    // whatever the locale, and so is the checker's answer; the locale only
    // picks the manifest's section.
    m_checker.m_langId = UserLanguage();
    m_checker.m_textLangId = kLangKorean;
    auto text = [](unsigned id) { return QString::fromUtf8(Text(id, kLangKorean)); };
    setWindowTitle(text(ids::kCheckCaption));
    m_message = new QLabel(text(ids::kChecking), this);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setMinimumWidth(330);
    m_yes = new QPushButton(text(ids::kYes), this);
    m_ok = new QPushButton(text(ids::kOk), this);
    m_cancel = new QPushButton(text(ids::kCancel), this);
    m_no = new QPushButton(text(ids::kNo), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_yes);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_no);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_message, 1);
    layout->addLayout(buttons);
    // Only Cancel shows while the check runs; the answer decides which of the other buttons
    // appear.
    m_yes->hide();
    m_ok->hide();
    m_no->hide();
    m_cancel->setDefault(true);

    connect(m_yes, &QPushButton::clicked, this, &CUpdateCheckDlg::OnYes);
    connect(m_no, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CUpdateCheckDlg::reject);

    // The proxy, source and installed version only reach the checker here; nothing is fetched
    // until the dialog is first shown.
    m_checker.m_bUseProxy = useProxy ? 1 : 0;
    m_checker.m_strProxyHost = proxyHost.toStdString();
    m_checker.m_nProxyPort = proxyPort;
    m_checker.m_source = LoadUpdateSource();
    m_checker.m_strInstalledVersion = installedVersion.toStdString();
    m_checker.m_strInstalledBuild = installedBuild.toStdString();
}

CUpdateCheckDlg::~CUpdateCheckDlg() = default;

void CUpdateCheckDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // m_started keeps a hide and re-show from starting a second check.
    if (!m_started) {
        m_started = true;
        m_timer = startTimer(500);
    }
}

void CUpdateCheckDlg::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timer) {
        QDialog::timerEvent(event);
        return;
    }
    // The timer is killed at once, so it fires only one time; a zero m_timer afterwards tells
    // reject there is nothing left to cancel.
    killTimer(m_timer);
    m_timer = 0;
    QPointer<CUpdateCheckDlg> self(this);
    // The checker is joined before the dialog goes, so `self` is checked only
    // for a dialog already closing.
    m_checker.IsExistNewVersion(
        [self](const std::string* text, int newer) {
            if (self)
                QCoreApplication::postEvent(self.data(), new CAnswerEvent(text, newer));
        },
        kServerSession);
}

bool CUpdateCheckDlg::event(QEvent* event) {
    if (event->type() != kAnswerEvent)
        return QDialog::event(event);
    auto* answer = static_cast<CAnswerEvent*>(event);
    if (answer->hasText)
        m_message->setText(answer->text);
    // Cancel goes away in both cases, since the check is over.
    m_cancel->hide();
    // Only newer == 1 offers the download, with Yes as the default and holding the focus; any
    // other value ends with a single OK.
    if (answer->newer == 1) {
        m_ok->hide();
        m_no->show();
        m_yes->show();
        m_yes->setDefault(true);
        m_yes->setFocus();
    } else {
        m_yes->hide();
        m_no->hide();
        m_ok->show();
        m_ok->setDefault(true);
        m_ok->setFocus();
    }
    return true;
}

// Opens the download page before closing as accepted; No and OK accept without opening it.
void CUpdateCheckDlg::OnYes() {
    m_checker.GoDownloadPage();
    accept();
}

void CUpdateCheckDlg::reject() {
    // A pending timer means the check has not begun; killing it keeps the check from starting
    // after the dialog has closed.
    if (m_timer) {
        killTimer(m_timer);
        m_timer = 0;
    }
    m_checker.CheckStop();
    QDialog::reject();
}

bool StartUpdater(const QString& programDir, bool useProxy, const QString& proxyHost,
                  int proxyPort) {
    // With useProxy set, host "proxyhost" and port 3128, the arguments are the session,
    // "proxyhost" and "3128"; with an empty host only the session is passed.
    std::vector<std::string> arguments{kServerSession};
    if (useProxy && !proxyHost.isEmpty()) {
        arguments.push_back(proxyHost.toStdString());
        arguments.push_back(std::to_string(proxyPort));
    }
    // A missing updater is the caller's cue for the built-in check, not an
    // error box.
    class CQuietLauncher : public CProgramLauncher {
    public:
        // Silences only the launcher's error reporting; success or failure still comes back as the
        // return value.
        void ReportError(int, const std::string&) override {}
    } launcher;
    std::string program = (programDir + QStringLiteral("/Kestrin")).toStdString();
    // A file that cannot be run returns false before any launch is tried.
    if (!IsRunnableFile(program))
        return false;
    // Only a positive result from Execute counts as started.
    return launcher.Execute(program, arguments, programDir.toStdString(), false) > 0;
}

int ShowUpdateCheckDialog(QWidget* parent, bool useProxy, const QString& proxyHost, int proxyPort,
                          const QString& installedVersion, const QString& installedBuild) {
    // The dialog lives on the stack: exec blocks until it ends, and the dialog is destroyed when
    // this function returns.
    CUpdateCheckDlg dialog(parent, useProxy, proxyHost, proxyPort, installedVersion,
                           installedBuild);
    return dialog.exec();
}

} // namespace kestrin
