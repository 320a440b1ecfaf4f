#pragma once
// "Setup proxy": the three proxy values of one updater run.
#include <QDialog>

#include "updater/UpdaterApp.h"

class QCheckBox;
class QLineEdit;
class QSpinBox;
class QPushButton;

namespace kestrin {

class CProxySetupDlg : public QDialog {
    Q_OBJECT
public:
    CProxySetupDlg(CUpdaterApp& app, QWidget* parent = nullptr);

    QCheckBox* UseBox() const { return m_use; }
    QLineEdit* ServerEdit() const { return m_server; }
    QSpinBox* PortSpin() const { return m_port; }

    void OnUseProxy();
    void OnGetSystemSetting();
    void accept() override;

private:
    CUpdaterApp& m_app;
    QCheckBox* m_use = nullptr;
    QLineEdit* m_server = nullptr;
    QSpinBox* m_port = nullptr;
    QPushButton* m_system = nullptr;
};

} // namespace kestrin
