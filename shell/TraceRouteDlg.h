#pragma once
// The trace route dialog: the routers between the server and an address, hop
// by hop, with each one's round trip and name, traced by a worker thread.
#include <QDialog>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class QLineEdit;
class QPushButton;

namespace bv {

namespace tk {
class CFullRowListCtrl;
} // namespace tk

class CIPTracertDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxHops = 30;
    static constexpr int kProbeTimeoutMs = 5000;

    explicit CIPTracertDlg(QWidget* parent = nullptr);
    ~CIPTracertDlg() override;

    // Presets the address; with `startAtOnce` the trace starts when shown.
    void SetHost(const QString& host, bool startAtOnce);
    void OnStart();
    void OnStop();
    void OnClear();
    bool IsBusy() const;
    QStringList Lines() const;
    tk::CFullRowListCtrl* List() const { return m_list; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void WorkerLoop();
    void Trace(const std::string& target);
    void AddLine(const QString& text);
    void SetIdle(bool idle);

    QLineEdit* m_edit = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_clear = nullptr;
    tk::CFullRowListCtrl* m_list = nullptr;
    bool m_startAtOnce = false;

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_startSignalled = false;
    std::string m_target;
    std::atomic<bool> m_stopFlag{false};
    std::atomic<bool> m_quit{false};
    std::thread m_worker;
};

} // namespace bv
