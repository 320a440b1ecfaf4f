/*
 * Runs the updater's main window: a connectivity check first, then, on request, an HTTP update job
 * on its own thread. Both report through one CDialogSink, which turns each report into an event
 * posted to the dialog; event() then dispatches it to OnStatus, OnTransfer and the other handlers
 * on the dialog's thread. Questions about running programs go the other way: the job thread blocks
 * in the sink until the dialog has asked the user and called Answer. StopHandshake ends a job and
 * BackToRest restores the idle buttons. done, reached on every way out, stops a running job first.
 */
#include "updater/UpdateDlg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "toolkit/TextProgressBar.h"
#include "updater/ProxySetupDlg.h"
#include "updater/UpdaterAboutDlg.h"
#include "updater/core/HttpDownloader.h"
#include "updater/core/ProgramFinder.h"
#include "updater/core/UpdateJob.h"
#include "updater/core/UpdaterTexts.h"

namespace kestrin {

namespace {

// Each report kind has its own event type above QEvent::User, kCloseProgramsEvent included, and
// the switch in event() tells the kinds apart only by these numbers.
const QEvent::Type kStatusEvent = static_cast<QEvent::Type>(QEvent::User + 1);
const QEvent::Type kProgramsRunningEvent = static_cast<QEvent::Type>(QEvent::User + 5);
const QEvent::Type kTransferEvent = static_cast<QEvent::Type>(QEvent::User + 6);
const QEvent::Type kCheckDoneEvent = static_cast<QEvent::Type>(QEvent::User + 8);
const QEvent::Type kCheckWaitEvent = static_cast<QEvent::Type>(QEvent::User + 10);
const QEvent::Type kSelfExitEvent = static_cast<QEvent::Type>(QEvent::User + 11);
const QEvent::Type kLaunchFailedEvent = static_cast<QEvent::Type>(QEvent::User + 12);

// Holds one report: the text is converted at once, so the caller's pointer need only live through
// the call, and hasText keeps a null text apart from an empty one.
class CReportEvent : public QEvent {
public:
    CReportEvent(QEvent::Type type, int code, long value, const std::string* text)
        : QEvent(type), code(code), value(value), hasText(text != nullptr),
          text(text ? QString::fromStdString(*text) : QString()) {}
    int code;
    long value;
    bool hasText;
    QString text;
};

const QEvent::Type kCloseProgramsEvent = static_cast<QEvent::Type>(QEvent::User + 3);

// One question of the job about the running copies of a program, answered
// on the dialog's thread.
struct SCloseRequest {
    QString checkFilePath;
    // Set, together with found and confirmed, only in Answer and under the sink's lock; the
    // waiting job thread reads them after its wait.
    bool answered = false;
    int found = 0;
    std::vector<SRunningProgram> confirmed;
};

class CCloseProgramsEvent : public QEvent {
public:
    // The request is shared: the job thread keeps it while it waits, so it survives even if this
    // event is deleted undelivered.
    explicit CCloseProgramsEvent(std::shared_ptr<SCloseRequest> request)
        : QEvent(kCloseProgramsEvent), request(std::move(request)) {}
    std::shared_ptr<SCloseRequest> request;
};

} // namespace

// The way of the job and of the connectivity check to the dialog. The job
// and the check share its ownership, so it outlives them both; the dialog
// detaches itself before it goes, and from then on reports are dropped and
// a question is answered -1. Every post happens under the lock that Detach
// takes, so the dialog cannot go between the look and the post.
class CDialogSink : public IUpdateSink {
public:
    explicit CDialogSink(CUpdateDlg* dialog) : m_dialog(dialog) {}
    // Wakes any job thread waiting in CloseRunningPrograms; its wait then sees no dialog and
    // returns -1.
    void Detach() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_dialog = nullptr;
        m_answered.notify_all();
    }
    // Takes ownership of the event: it is posted while a dialog is attached and deleted otherwise.
    void Post(QEvent* event) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_dialog)
            QCoreApplication::postEvent(m_dialog, event);
        else
            delete event;
    }
    void Status(int code, long value, const std::string* text) override {
        Post(new CReportEvent(kStatusEvent, code, value, text));
    }
    void Transfer(int code, long value) override {
        Post(new CReportEvent(kTransferEvent, code, value, nullptr));
    }
    // Blocks the calling thread until the dialog answers or detaches, so it belongs on the job's
    // thread; on the dialog's own thread, the event that brings the answer could never be handled.
    // Returns -1 when no dialog is attached; otherwise it returns the number of copies found and
    // puts the user's choices in `confirmed`.
    int CloseRunningPrograms(const std::string& checkFilePath,
                             std::vector<SRunningProgram>& confirmed) override {
        auto request = std::make_shared<SCloseRequest>();
        request->checkFilePath = QString::fromStdString(checkFilePath);
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_dialog)
            return -1;
        QCoreApplication::postEvent(m_dialog, new CCloseProgramsEvent(request));
        // The wait releases the lock, which lets Answer and Detach take it and wake this thread.
        m_answered.wait(lock, [&] { return request->answered || !m_dialog; });
        if (!request->answered)
            return -1;
        confirmed = request->confirmed;
        return request->found;
    }
    // Runs on the dialog's thread and writes under the same lock the waiter's predicate reads
    // under.
    void Answer(SCloseRequest& request, int found, std::vector<SRunningProgram> confirmed) {
        std::lock_guard<std::mutex> guard(m_lock);
        request.found = found;
        request.confirmed = std::move(confirmed);
        request.answered = true;
        m_answered.notify_all();
    }
    void ProgramsRunning() override { Post(new QEvent(kProgramsRunningEvent)); }
    void SelfExit() override { Post(new QEvent(kSelfExitEvent)); }
    void LaunchFailed(const std::string& message) override {
        Post(new CReportEvent(kLaunchFailedEvent, 0, 0, &message));
    }

private:
    std::mutex m_lock;
    std::condition_variable m_answered;
    CUpdateDlg* m_dialog;
};

namespace {

QLabel* Label(unsigned id, QWidget* parent) {
    return new QLabel(LabelText(id), parent);
}

} // namespace

CInetCheckWaitDlg::CInetCheckWaitDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    // A thin border in place of the caption it does not have.
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    auto* text = new QLabel(QText(ids::kCheckingConnection), frame);
    text->setAlignment(Qt::AlignCenter);
    auto* inner = new QVBoxLayout(frame);
    inner->setContentsMargins(24, 18, 24, 18);
    inner->addWidget(text);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    OnInitDialog();
}

// Only the wait dialog's own area gets this cursor; CUpdateDlg sets the application-wide one
// around exec.
void CInetCheckWaitDlg::OnInitDialog() {
    setCursor(Qt::WaitCursor);
}

// The sink is made along with the dialog, before any thread can report, and everything posted
// through it lands on this dialog's thread.
CUpdateDlg::CUpdateDlg(CUpdaterApp& app, QWidget* parent)
    : QDialog(parent), m_app(app), m_sink(std::make_shared<CDialogSink>(this)) {
    setWindowTitle(QStringLiteral("Kestrin"));
    const QIcon icon = ProgramIcon();
    setWindowIcon(icon);

    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(icon.pixmap(32, 32));
    auto* heading = Label(ids::kUpdateHeading, this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);

    m_start = new QPushButton(QText(ids::kStartUpdate), this);
    m_proxy = new QPushButton(QText(ids::kSetupProxy), this);
    m_exit = new QPushButton(QText(ids::kExit), this);
    // No button becomes the default on focus, so Enter presses none of them; keyPressEvent drops
    // Enter as well.
    m_start->setAutoDefault(false);
    m_proxy->setAutoDefault(false);
    m_exit->setAutoDefault(false);
    // The start button shows its resting and its running caption in turn.
    FitButtonToTexts(m_start, {QText(ids::kStartUpdate), QText(ids::kUpdateStarted),
                               QText(ids::kUpdateStopped)});
    FitButtonToTexts(m_proxy, {m_proxy->text()});
    FitButtonToTexts(m_exit, {m_exit->text()});

    auto* group = new QGroupBox(LabelText(ids::kProgressGroup), this);
    m_phase1 = Label(ids::kPhaseDownload, group);
    m_phase2 = Label(ids::kPhaseUpdate, group);
    // Only one phase label shows at a time, and kReportPhase switches between them.
    m_phase2->hide();
    m_progress = new bv::tk::CPercentProgressCtrl(group);
    // The percentage goes into the text through the format's %d%% placeholder.
    m_progress->SetPercentFormat(QText(ids::kPercentDone));
    m_status = new QLabel(group);
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    m_status->setFrameShape(QFrame::StyledPanel);
    m_status->setMinimumHeight(40);
    m_counter = new QLabel(group);
    m_counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* phases = new QHBoxLayout;
    phases->addWidget(m_phase1);
    phases->addWidget(m_phase2);
    phases->addStretch();
    phases->addWidget(m_counter);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addLayout(phases);
    groupLayout->addWidget(m_progress);
    groupLayout->addWidget(Label(ids::kStatusLabel, group));
    groupLayout->addWidget(m_status);

    auto* top = new QHBoxLayout;
    top->addWidget(iconLabel);
    top->addWidget(heading, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_start);
    buttons->addWidget(m_proxy);
    buttons->addStretch();
    buttons->addWidget(m_exit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(group);
    layout->addLayout(buttons);
    setMinimumWidth(460);

    connect(m_start, &QPushButton::clicked, this, &CUpdateDlg::OnStartStop);
    connect(m_proxy, &QPushButton::clicked, this, &CUpdateDlg::OnSetupProxy);
    connect(m_exit, &QPushButton::clicked, this, [this] { QDialog::accept(); });

    OnInitDialog();
}

void CUpdateDlg::OnInitDialog() {
    // The window manager's menu is not ours to extend: "About ..." sits in
    // the dialog's own context menu.
    if (!QText(ids::kAboutMenu).isEmpty()) {
        auto* about = new QAction(QText(ids::kAboutMenu), this);
        connect(about, &QAction::triggered, this, [this] { OnSysCommand(kAboutCommand); });
        addAction(about);
        setContextMenuPolicy(Qt::ActionsContextMenu);
    }
    // Sets a light blue for the empty part; with the range 0..100, a progress value of 40 fills
    // 40% of the bar.
    m_progress->SetBkColor(QColor(150, 150, 255));
    m_progress->SetPos(0);
    m_progress->SetRange(0, 100);
    // Started last, once every control exists, because its answer may disable Start and Proxy.
    StartConnectivityCheck();
}

CUpdateDlg::~CUpdateDlg() {
    // First no report and no question reaches this dialog any more; then
    // the job is told to stop, and may end after the dialog has gone.
    m_sink->Detach();
    if (m_job)
        StopHandshake();
}

void CUpdateDlg::StartConnectivityCheck() {
    // The callback holds the sink by shared pointer, so it can still post after the dialog has
    // gone; only a reached value of 1 later counts as a pass.
    auto check = CInetCheckThread::Create(m_app.source.host, [sink = m_sink](int reached, int) {
        sink->Post(new CReportEvent(kCheckDoneEvent, reached, 0, nullptr));
    });
    // A check that cannot run is a check that failed.
    if (check->Launch())
        check->StartWork();
    else
        m_sink->Post(new CReportEvent(kCheckDoneEvent, 0, 0, nullptr));
    // A check that has already reported, or failed to launch, posted its result before this event,
    // so that result is handled first and the wait dialog never shows.
    QCoreApplication::postEvent(this, new QEvent(kCheckWaitEvent));
}

void CUpdateDlg::OnStartStop() {
    if (!m_job) {
        // m_job is set only after Launch succeeds, so a thread that fails to start leaves the
        // dialog idle.
        auto job = CHTTPWorkThread::Create(m_app.JobSettings(), m_sink);
        if (!job->Launch()) {
            Prompt(this, QText(ids::kThreadFailed), QMessageBox::Ok, QMessageBox::Warning);
            return;
        }
        m_job = job;
        m_job->StartWork();
        // While a job runs, Exit and Proxy are off, and the next press of Start asks whether to
        // stop.
        m_exit->setEnabled(false);
        m_proxy->setEnabled(false);
        m_start->setText(QText(ids::kUpdateStopped));
        return;
    }
    if (Prompt(this, QText(ids::kAskStopUpdate), QMessageBox::Yes | QMessageBox::No,
               QMessageBox::Question) != QMessageBox::Yes)
        return;
    StopHandshake();
    BackToRest();
}

// Closes the connection before asking the job to stop, then waits at most 10 × 30 ms = 300 ms on
// the dialog's thread for Finished. The reference is dropped either way, and any late reports from
// the job still travel through the sink.
void CUpdateDlg::StopHandshake() {
    if (!m_job)
        return;
    m_job->CloseConnection();
    m_job->StopWork();
    for (int i = 0; i < 10 && !m_job->Finished(); ++i)
        QThread::msleep(30);
    m_job.reset();
}

void CUpdateDlg::BackToRest() {
    m_exit->setEnabled(true);
    // Only a check that finished and failed keeps Proxy off; before the answer, or after a pass,
    // it is on.
    m_proxy->setEnabled(m_checkPassed || !m_checkDone);
    m_start->setText(QText(ids::kUpdateStarted));
    m_phase1->show();
    m_phase2->hide();
}

void CUpdateDlg::OnSetupProxy() {
    CProxySetupDlg dialog(m_app, this);
    // Saves whatever the outcome, since only OK changes the application's values and a cancelled
    // dialog saves them unchanged.
    dialog.exec();
    m_app.SaveProxySettings();
}

void CUpdateDlg::OnSysCommand(int command) {
    // Sixteen command numbers starting at kAboutCommand open the about box; kAboutCommand + 3 does
    // as well.
    if (command >= kAboutCommand && command <= kAboutCommand + 15) {
        CUpdaterAboutDlg about(this);
        about.exec();
    }
}

int CUpdateDlg::OnCloseRunningPrograms(const QString& checkFilePath,
                                       std::vector<SRunningProgram>& confirmed) {
    // An empty path asks nothing and reports 0 copies.
    if (checkFilePath.isEmpty())
        return 0;
    // Refilled on every question; OnProgramsRunning later names these paths.
    m_foundPaths.clear();
    int count = 0;
    for (const SRunningProgram& program : FindRunningCopies(checkFilePath.toStdString())) {
        QString path = QString::fromStdString(program.path);
        m_foundPaths << path;
        ++count;
        // Takes the text after the last '/', for example "app" from "/opt/tool/app".
        QString fileName = path.section(QLatin1Char('/'), -1);
        QString question = QString::fromStdString(Format(
            Text(ids::kAskExitProgram), program.title.c_str(), fileName.toStdString().c_str()));
        // Asks one yes/no question per copy, but the count covers every copy found: three copies
        // with one Yes return 3, with one program in `confirmed`.
        if (Prompt(this, question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Question) ==
            QMessageBox::Yes)
            confirmed.push_back(program);
    }
    return count;
}

void CUpdateDlg::OnProgramsRunning() {
    if (m_foundPaths.isEmpty())
        return;
    std::string text;
    if (m_foundPaths.size() == 1) {
        text = Format(Text(ids::kCloseProgram), m_foundPaths[0].toStdString().c_str());
    } else {
        // The English text counts with "%ld", the Korean one with "%d".
        const char* format = Text(ids::kClosePrograms);
        const long count = static_cast<long>(m_foundPaths.size());
        text = std::strstr(format, "%ld") ? Format(format, count)
                                          : Format(format, static_cast<int>(count));
    }
    Prompt(this, QString::fromStdString(text), QMessageBox::Ok, QMessageBox::Warning);
}

void CUpdateDlg::OnStatus(int code, long value, const QString* text) {
    switch (code) {
    case kReportDownloading:
        // A missing text empties the status line instead of formatting a null.
        m_status->setText(text ? QString::fromStdString(
                                     Format(Text(ids::kDownloading), text->toStdString().c_str()))
                               : QString());
        break;
    case kReportPhase:
        // Phase 1 or 2; any other value leaves the labels as they are.
        if (value == 1 || value == 2) {
            m_phase1->setVisible(value == 1);
            m_phase2->setVisible(value == 2);
        }
        break;
    case kReportProgress:
        // Values outside 0..100 are passed on as they are; the bar clamps its own fill.
        m_progress->SetPos(static_cast<int>(value));
        break;
    case kReportEnded:
        // The job has ended on its own: its handle is dropped, the buttons return to rest and the
        // job's text fills the status line.
        StopHandshake();
        BackToRest();
        m_status->setText(text ? *text : QString());
        break;
    case kReportCompleted: {
        // Read before StopHandshake releases m_job; afterwards the count would be 0 and the box
        // would say nothing was updated.
        long applied = m_job ? static_cast<long>(m_job->Applied().size()) : 0;
        Prompt(this, applied > 0 ? QString::fromStdString(Format(Text(ids::kFilesUpdated), applied))
                                 : QText(ids::kNothingToUpdate));
        StopHandshake();
        BackToRest();
        m_status->setText(QText(ids::kCompleted));
        break;
    }
    case kReportApplying:
        m_status->setText(text ? QString::fromStdString(
                                     Format(Text(ids::kUpdatingFile), text->toStdString().c_str()))
                               : QString());
        break;
    case kReportFileFailed:
        m_status->setText(text ? QString::fromStdString(
                                     Format(Text(ids::kFileMissing), text->toStdString().c_str()))
                               : QString());
        break;
    default:
        break;
    }
}

void CUpdateDlg::OnTransfer(int code, long value) {
    // Code 1 sets the total, code 2 reports a count against it, and anything else clears: a total
    // of 40 and then a count of 10 shows "10/40[ 25% ]". The product is taken in long double so
    // that value × 100 cannot overflow a long, and a zero total shows 0%.
    if (code == 1) {
        m_total = value;
        m_counter->setText(QStringLiteral("0/%1").arg(value));
    } else if (code == 2) {
        long percent =
            m_total > 0 ? static_cast<long>(static_cast<long double>(value) * 100 / m_total) : 0;
        m_counter->setText(QStringLiteral("%1/%2[ %3% ]").arg(value).arg(m_total).arg(percent));
    } else {
        m_total = 0;
        m_counter->clear();
    }
}

bool CUpdateDlg::event(QEvent* event) {
    // Used only for the kinds that are posted as CReportEvent.
    auto report = [event] { return static_cast<CReportEvent*>(event); };
    switch (static_cast<int>(event->type())) {
    case kStatusEvent:
        OnStatus(report()->code, report()->value, report()->hasText ? &report()->text : nullptr);
        return true;
    case kTransferEvent:
        OnTransfer(report()->code, report()->value);
        return true;
    case kProgramsRunningEvent:
        OnProgramsRunning();
        return true;
    case kCloseProgramsEvent: {
        // Takes its own share of the request before answering; Answer wakes the job thread blocked
        // in the sink.
        std::shared_ptr<SCloseRequest> request = static_cast<CCloseProgramsEvent*>(event)->request;
        std::vector<SRunningProgram> confirmed;
        int found = OnCloseRunningPrograms(request->checkFilePath, confirmed);
        m_sink->Answer(*request, found, std::move(confirmed));
        return true;
    }
    case kSelfExitEvent:
        // Ends through QDialog::accept, since the overridden accept does nothing.
        StopHandshake();
        QDialog::accept();
        return true;
    case kLaunchFailedEvent:
        Prompt(this, report()->text, QMessageBox::Ok, QMessageBox::Critical);
        return true;
    case kCheckWaitEvent:
        // Skipped when the check's answer came first. Otherwise a nested modal loop runs under the
        // application-wide wait cursor, and m_wait lets kCheckDoneEvent end it; once exec returns,
        // the cursor is restored and the wait dialog deleted.
        if (!m_checkDone) {
            m_wait = new CInetCheckWaitDlg(this);
            QApplication::setOverrideCursor(Qt::WaitCursor);
            m_waitCursor = true;
            m_wait->exec();
            RestoreCursor();
            delete m_wait;
            m_wait = nullptr;
        }
        return true;
    case kCheckDoneEvent:
        m_checkDone = true;
        // Only code 1 is a pass; a failed check disables Start and Proxy, then warns.
        m_checkPassed = report()->code == 1;
        // The wait ends here, before any box: the wait dialog's own loop
        // returns only after this handler.
        if (m_wait)
            m_wait->accept();
        RestoreCursor();
        if (!m_checkPassed) {
            m_start->setEnabled(false);
            m_proxy->setEnabled(false);
            Prompt(this, QText(ids::kConnectFailed), QMessageBox::Ok, QMessageBox::Warning);
        }
        return true;
    default:
        return QDialog::event(event);
    }
}

void CUpdateDlg::RestoreCursor() {
    // The flag pairs the restore with the one setOverrideCursor, so although both the done event
    // and the end of the wait call this, the cursor is restored once.
    if (m_waitCursor)
        QApplication::restoreOverrideCursor();
    m_waitCursor = false;
}

void CUpdateDlg::keyPressEvent(QKeyEvent* event) {
    // Enter does nothing here.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return;
    QDialog::keyPressEvent(event);
}

void CUpdateDlg::OnOK() {
    // Enter does nothing; the Exit button ends the dialog itself.
}

// Accept leads to OnOK, which does nothing; Exit and the self-exit event call QDialog::accept
// directly.
void CUpdateDlg::accept() {
    OnOK();
}

// Escape lands here and goes through the same running-job question as closing the window.
void CUpdateDlg::reject() {
    OnCancel();
}

void CUpdateDlg::OnCancel() {
    // With a job running, a Yes only stops the job and leaves the dialog open; only without a job
    // is the dialog rejected.
    if (m_job) {
        if (Prompt(this, QText(ids::kAskStopUpdate), QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::Question) != QMessageBox::Yes)
            return;
        StopHandshake();
        BackToRest();
        return;
    }
    QDialog::reject();
}

void CUpdateDlg::closeEvent(QCloseEvent* event) {
    OnClose(event);
}

void CUpdateDlg::OnClose(QCloseEvent* event) {
    if (m_job && Prompt(this, QText(ids::kAskStopUpdate), QMessageBox::Yes | QMessageBox::No,
                        QMessageBox::Question) != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    // The close event itself is always ignored, and closing goes through OnCancel, which closes
    // the dialog only when no job is left running.
    event->ignore();
    OnCancel();
}

// Every way the dialog ends (accept, reject or the self-exit event) comes through here, so a
// running job is stopped before the modal loop returns.
void CUpdateDlg::done(int result) {
    DestroyWindow(result);
}

void CUpdateDlg::DestroyWindow(int result) {
    if (m_job)
        StopHandshake();
    QDialog::done(result);
}

void CUpdateDlg::mousePressEvent(QMouseEvent* event) {
    OnLButtonDown(event);
}

void CUpdateDlg::OnLButtonDown(QMouseEvent* event) {
    // The body drags the dialog as its caption would.
    if (event->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
    // startSystemMove needs a native window, hence the windowHandle check; the press still reaches
    // QDialog either way.
    QDialog::mousePressEvent(event);
}

} // namespace kestrin
