/*
 * Edits the updater's proxy settings (the use flag, server and port) in a small dialog bound to
 * the application object. The constructor builds the controls, loads the application's values
 * through OnInitDialog and only then connects the signals, so loading fires no handlers. OK copies
 * the controls back to the application; any other way out leaves the application's values
 * unchanged.
 */
#include "updater/ProxySetupDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/Ports.h"
#include "updater/core/UpdaterTexts.h"

namespace kestrin {

CProxySetupDlg::CProxySetupDlg(CUpdaterApp& app, QWidget* parent) : QDialog(parent), m_app(app) {
    setWindowTitle(QText(ids::kProxyCaption));
    m_use = new QCheckBox(QText(ids::kUseProxy), this);
    m_server = new QLineEdit(this);
    m_server->setMinimumWidth(180);
    m_port = new QSpinBox(this);
    m_system = new QPushButton(QText(ids::kSystemProxy), this);
    auto* ok = m_ok = new QPushButton(QText(ids::kOk), this);
    ok->setDefault(true);
    FitButtonToTexts(m_system, {m_system->text()});
    FitButtonToTexts(ok, {ok->text()});

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QText(ids::kProxyServer), this), 0, 0);
    grid->addWidget(m_server, 0, 1);
    grid->addWidget(new QLabel(QText(ids::kProxyPort), this), 1, 0);
    grid->addWidget(m_port, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_system);
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_use);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // Runs before the connects, so OnInitDialog has to call OnUseProxy itself to set the enabled
    // state of the fields.
    OnInitDialog();

    connect(m_use, &QCheckBox::toggled, this, &CProxySetupDlg::OnUseProxy);
    connect(m_system, &QPushButton::clicked, this, &CProxySetupDlg::OnGetSystemSetting);
    connect(ok, &QPushButton::clicked, this, &CProxySetupDlg::accept);
}

void CProxySetupDlg::OnInitDialog() {
    m_nUse = m_app.proxy.use;
    m_strServer = m_app.proxy.server;
    m_nPort = m_app.proxy.port;
    // The spin box holds the port's low 16 bits within its range.
    m_port->setRange(1, bv::kMaxPort);
    // For example a stored 70000 becomes 4464, which the spin box then keeps within 1..kMaxPort.
    m_port->setValue(m_nPort & 0xFFFF);
    m_use->setChecked(m_nUse != 0);
    m_server->setText(m_strServer);
    OnUseProxy();
}

// Also copies all three controls into the members; the server and port fields can be edited only
// while the box is ticked.
void CProxySetupDlg::OnUseProxy() {
    m_nUse = m_use->isChecked() ? 1 : 0;
    m_strServer = m_server->text();
    m_nPort = m_port->value();
    m_server->setEnabled(m_nUse != 0);
    m_port->setEnabled(m_nUse != 0);
}

void CProxySetupDlg::OnGetSystemSetting() {
    QString host;
    int port = m_port->value();
    // SystemProxy starts from the current port; when it fails, both controls keep their values.
    if (!SystemProxy(host, port))
        return;
    m_port->setValue(port);
    m_server->setText(host);
}

void CProxySetupDlg::OnOK() {
    m_nUse = m_use->isChecked() ? 1 : 0;
    m_strServer = m_server->text();
    m_nPort = m_port->value();
    m_app.proxy.use = m_nUse;
    m_app.proxy.server = m_strServer;
    m_app.proxy.port = m_nPort;
    // Calls the base accept, because calling the overridden accept here would lead back to OnOK
    // without end.
    QDialog::accept();
}

void CProxySetupDlg::accept() {
    OnOK();
}

} // namespace kestrin
