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
    QPushButton* SystemButton() const { return m_system; }
    QPushButton* OkButton() const { return m_ok; }

    // Takes the application's proxy values into the dialog and its controls.
    void OnInitDialog();
    void OnUseProxy();
    void OnGetSystemSetting();
    // Gives the controls' values to the application and closes.
    void OnOK();
    void accept() override;

private:
    CUpdaterApp& m_app;
    // The values the dialog edits, as its controls last showed them.
    int m_nUse = 0;
    QString m_strServer;
    int m_nPort = 8080;
    QCheckBox* m_use = nullptr;
    QLineEdit* m_server = nullptr;
    QSpinBox* m_port = nullptr;
    QPushButton* m_system = nullptr;
    QPushButton* m_ok = nullptr;
};

} // namespace kestrin
