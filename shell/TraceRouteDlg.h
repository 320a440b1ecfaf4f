#pragma once
// The trace route dialog: the routers between the server and an address, hop
// by hop, with each one's round trip and name, traced by a worker thread.
#include <QDialog>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/UniqueFd.h"

class QLineEdit;

namespace bv {

namespace tk {
class CFullRowListCtrl;
class CRoundRectButton;
} // namespace tk

class CIPTracertDlg;

// The trace worker: a thread of the lowest priority that waits for its start
// signal and then runs one trace, adding its lines to the dialog's list.
// The dialog reaches it only through its target, start signal, stop flag
// and quit flag; its lines and button states are posted to the dialog.
class CIPTracertThread {
public:
    static constexpr int kProbeTimeoutMs = 5000;

    explicit CIPTracertThread(CIPTracertDlg& owner) : m_owner(owner) {}
    // Wakes a probe that is waiting and waits for the thread to end.
    ~CIPTracertThread();

    // Starts the thread; FALSE when it cannot run.
    bool CreateThread();
    bool InitInstance() { return true; }
    // Waits for the start signal and runs one trace per signal until the
    // quit flag is set.
    int Run();
    int ExitInstance() { return 0; }

    // The dialog's side: the host to trace and the signal that starts it.
    void StartTrace(const std::string& target);
    void SetStop() { m_stopFlag = true; }
    // Sets the stop and quit flags and wakes the thread wherever it waits.
    void Quit();
    bool IsStarted() const { return m_started; }
    // The thread's nice value; 0 before it runs.
    int Nice() const;
    void SetProbeTimeout(int milliseconds) { m_probeTimeoutMs = milliseconds; }

private:
    void Trace(const std::string& target);

    CIPTracertDlg& m_owner;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_startSignalled = false;
    std::atomic<bool> m_quit{false};
    std::string m_target;
    std::atomic<bool> m_stopFlag{false};
    std::atomic<int> m_probeTimeoutMs{kProbeTimeoutMs};
    // Readable once the dialog closes: ends a probe's wait at once.
    UniqueFd m_closing;
    std::atomic<int> m_tid{0};
    bool m_started = false;
    std::thread m_thread;
};

class CIPTracertDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxHops = 30;
    static constexpr int kProbeTimeoutMs = CIPTracertThread::kProbeTimeoutMs;

    // Opens an ICMP socket to see that tracing is possible and starts the
    // worker; where that fails only closing remains.
    explicit CIPTracertDlg(QWidget* parent = nullptr);
    // Wakes a probe that is waiting and waits for the worker to end.
    ~CIPTracertDlg() override;

    // Presets the address; with `startAtOnce` the trace starts when shown.
    void SetHost(const QString& host, bool startAtOnce);
    void OnStart();
    void OnStop();
    void OnClear();
    // How long each probe waits for its answer; tests lengthen or shorten it.
    void SetProbeTimeout(int milliseconds) { m_worker.SetProbeTimeout(milliseconds); }
    bool IsBusy() const;
    bool IsWorkerStarted() const { return m_workerStarted; }
    // The worker thread's nice value; 0 before it runs.
    int WorkerNice() const { return m_worker.Nice(); }
    QStringList Lines() const;
    tk::CFullRowListCtrl* List() const { return m_list; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class CIPTracertThread;
    // Both post to the dialog: the worker calls them from its thread.
    void AddLine(const QString& text);
    void PostIdle();
    void SetIdle(bool idle);
    bool StartWorker();

    // Ended by the destructor, before anything it posts to goes.
    CIPTracertThread m_worker{*this};
    QLineEdit* m_edit = nullptr;
    tk::CRoundRectButton* m_start = nullptr;
    tk::CRoundRectButton* m_stop = nullptr;
    tk::CRoundRectButton* m_clear = nullptr;
    tk::CFullRowListCtrl* m_list = nullptr;
    bool m_startAtOnce = false;
    bool m_workerStarted = false;
};

} // namespace bv
