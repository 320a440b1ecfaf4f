#pragma once
// The about box: the program's name and version, two web links and a summary
// of the running server.
#include <QDialog>
#include <QString>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace bv {

// What the summary reports, read from the running server.
struct CAboutFacts {
    double SocketVersion = 0;
    long MaxSockets = 0;
    std::string SocketDescription;
    std::time_t StartTime = 0;
    std::time_t Now = 0;
    std::string SupportedDatabases;
    std::string BoundHomeIP;
    long BoundPort = 0;
    long MaxConnect = 0;
    long MaxSpeed = 0;
    std::uint64_t TotalConnections = 0;
    long Online = 0;
    std::vector<std::string> LocalIPs;
    bool PassiveRange = false; // passive mode and its port range both on
    std::string PassiveIP;
    long PassiveStart = 0;
    long PassiveEnd = 0;
};

std::string BuildAboutSummary(const CAboutFacts& facts);

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    CAboutDlg(QWidget* parent, const QString& summary, bool easyMove);
    QString Summary() const { return m_summary; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QString m_summary;
    bool m_easyMove;
    QPoint m_dragFrom;
};

} // namespace bv
