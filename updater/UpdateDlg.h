#pragma once
// Kestrin's main dialog: the connectivity check, the update job's progress
// and messages, start and stop, the proxy dialog and the about box.
#include <QDialog>
#include <QStringList>
#include <memory>
#include <vector>

#include "updater/UpdaterApp.h"
#include "updater/core/ProgramFinder.h"

class QLabel;
namespace bv::tk {
class CPercentProgressCtrl;
}
class QPushButton;

namespace kestrin {

class CHTTPWorkThread;
class CDialogSink;

// The caption-less "checking the connection" notice.
class CInetCheckWaitDlg : public QDialog {
    Q_OBJECT
public:
    explicit CInetCheckWaitDlg(QWidget* parent = nullptr);

private:
    // Shows the wait cursor over the notice.
    void OnInitDialog();
};

class CUpdateDlg : public QDialog {
    Q_OBJECT
public:
    explicit CUpdateDlg(CUpdaterApp& app, QWidget* parent = nullptr);
    ~CUpdateDlg() override;

    QPushButton* StartButton() const { return m_start; }
    QPushButton* ProxyButton() const { return m_proxy; }
    QPushButton* ExitButton() const { return m_exit; }
    QLabel* StatusLabel() const { return m_status; }
    QLabel* CounterLabel() const { return m_counter; }
    bv::tk::CPercentProgressCtrl* Progress() const { return m_progress; }
    bool JobRunning() const { return m_job != nullptr; }
    bool CheckDone() const { return m_checkDone; }
    bool CheckPassed() const { return m_checkPassed; }

    // The system menu's commands: 16 to 31 open the about box.
    static constexpr int kAboutCommand = 16;

    void OnStartStop();
    void OnSetupProxy();
    void OnSysCommand(int command);
    // WM_UPDATE_CLOSE_PROGRAMS: asks about the running copies of the checked
    // program; the number found, and in `confirmed` those to close (the job
    // closes them and waits for their end on its own thread).
    int OnCloseRunningPrograms(const QString& checkFilePath,
                               std::vector<SRunningProgram>& confirmed);
    // The job of the moment, for watching it end.
    std::weak_ptr<CHTTPWorkThread> Job() const { return m_job; }

    // Enter: nothing.
    void OnOK();
    // Escape, and the end of a close request: stops a job after asking, or
    // ends the dialog when none runs.
    void OnCancel();
    void accept() override;
    void reject() override;
    void done(int result) override;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The progress bar's look, and the connectivity check with its wait.
    void OnInitDialog();
    void OnClose(QCloseEvent* event);
    void OnLButtonDown(QMouseEvent* event);
    // Stops a job that still runs, then ends the dialog with `result`.
    void DestroyWindow(int result);
    void StartConnectivityCheck();
    void StopHandshake();
    void BackToRest();
    void OnStatus(int code, long value, const QString* text);
    void OnTransfer(int code, long value);
    void OnProgramsRunning();
    // Ends the wait cursor of the connectivity check, once.
    void RestoreCursor();

    CUpdaterApp& m_app;
    QPushButton* m_start = nullptr;
    QPushButton* m_proxy = nullptr;
    QPushButton* m_exit = nullptr;
    QLabel* m_phase1 = nullptr;
    QLabel* m_phase2 = nullptr;
    bv::tk::CPercentProgressCtrl* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_counter = nullptr;
    QStringList m_foundPaths;
    std::shared_ptr<CDialogSink> m_sink;
    std::shared_ptr<CHTTPWorkThread> m_job;
    long m_total = 0;
    bool m_checkDone = false;
    bool m_checkPassed = false;
    bool m_closing = false;
    CInetCheckWaitDlg* m_wait = nullptr;
    bool m_waitCursor = false;
};

} // namespace kestrin
