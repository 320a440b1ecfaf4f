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

class CIPTracertDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxHops = 30;
    static constexpr int kProbeTimeoutMs = 5000;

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
    void SetProbeTimeout(int milliseconds) { m_probeTimeoutMs = milliseconds; }
    bool IsBusy() const;
    bool IsWorkerStarted() const { return m_workerStarted; }
    // The worker thread's nice value; 0 before it runs.
    int WorkerNice() const;
    QStringList Lines() const;
    tk::CFullRowListCtrl* List() const { return m_list; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void WorkerLoop();
    void Trace(const std::string& target);
    void AddLine(const QString& text);
    void SetIdle(bool idle);
    bool StartWorker();

    QLineEdit* m_edit = nullptr;
    tk::CRoundRectButton* m_start = nullptr;
    tk::CRoundRectButton* m_stop = nullptr;
    tk::CRoundRectButton* m_clear = nullptr;
    tk::CFullRowListCtrl* m_list = nullptr;
    bool m_startAtOnce = false;
    bool m_workerStarted = false;

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_startSignalled = false;
    std::string m_target;
    std::atomic<bool> m_stopFlag{false};
    std::atomic<bool> m_quit{false};
    std::atomic<int> m_probeTimeoutMs{kProbeTimeoutMs};
    // Readable once the dialog closes: ends a probe's wait at once.
    UniqueFd m_closing;
    std::atomic<int> m_workerTid{0};
    std::thread m_worker;
};

} // namespace bv
