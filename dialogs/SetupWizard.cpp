#include "dialogs/SetupWizard.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "dialogs/AddGroupWizard.h"
#include "dialogs/DialogKit.h"
#include "dialogs/WizardPage.h"
#include "store/ServerConfig.h"

namespace bv::dlg {

namespace {

constexpr int kBitmapSetup = 143;
constexpr int kHelpIntro = 70;
constexpr int kHelpBasics = 71;
constexpr int kHelpSpeed = 72;
constexpr int kHelpFunctions = 73;
constexpr int kMaxConnections = 20000;
constexpr int kMaxSpeed = 300000;

} // namespace

CSetupWizardSheet::CSetupWizardSheet(CServerConfig& config, QWidget* parent)
    : QWizard(parent), m_config(config) {
    StyleWizard(this, kBitmapSetup, Text(40194));

    setPage(Intro, IntroPage(Text(40195), kHelpIntro, Text(40196), Text(40197)));

    // The wizard proposes a first start's values, not the current ones.
    auto* basics = new HelpPage(Text(40198), kHelpBasics);
    auto* basicsLayout = new QGridLayout(basics);
    m_port = new NumberEdit(21, 65535, kFirstPort, NumberEdit::OutOfRange::Fallback);
    m_port->SetValue(kFirstPort);
    m_connections = new NumberEdit(0, kMaxConnections, 0, NumberEdit::OutOfRange::Clamp);
    m_connections->SetValue(0, true);
    basicsLayout->addWidget(WizardHint(Text(40199)), 0, 0, 1, 3);
    basicsLayout->addWidget(new QLabel(Text(40250)), 1, 0);
    basicsLayout->addWidget(m_port, 1, 1);
    basicsLayout->addWidget(WizardHint(Text(40200)), 2, 0, 1, 3);
    basicsLayout->addWidget(WizardHint(Text(40201)), 3, 0, 1, 3);
    basicsLayout->addWidget(WizardHint(Text(40202)), 4, 0, 1, 3);
    basicsLayout->addWidget(new QLabel(Text(40018)), 5, 0);
    basicsLayout->addWidget(m_connections, 5, 1);
    basicsLayout->addWidget(WizardHint(Text(40203)), 6, 0, 1, 3);
    basicsLayout->addWidget(WizardHint(Text(40204)), 7, 0, 1, 3);
    basicsLayout->setColumnStretch(2, 1);
    basicsLayout->setRowStretch(8, 1);
    setPage(Basics, basics);

    auto* speed = new HelpPage(Text(40205), kHelpSpeed);
    auto* speedLayout = new QGridLayout(speed);
    m_speed = new NumberEdit(0, kMaxSpeed, 0, NumberEdit::OutOfRange::Fallback);
    m_speed->SetValue(0);
    speedLayout->addWidget(WizardHint(Text(40206)), 0, 0, 1, 3);
    speedLayout->addWidget(new QLabel(Text(40020)), 1, 0);
    speedLayout->addWidget(m_speed, 1, 1);
    speedLayout->addWidget(new QLabel(Text(40207)), 1, 2);
    speedLayout->addWidget(WizardHint(Text(40208)), 2, 0, 1, 3);
    speedLayout->addWidget(WizardHint(Text(40209)), 3, 0, 1, 3);
    speedLayout->addWidget(WizardHint(Text(40019)), 4, 0, 1, 3);
    speedLayout->setColumnStretch(2, 1);
    speedLayout->setRowStretch(5, 1);
    setPage(Speed, speed);

    auto* functions = new HelpPage(Text(40210), kHelpFunctions);
    auto* functionsLayout = new QVBoxLayout(functions);
    m_fxp = new QCheckBox(Text(40211));
    m_passive = new QCheckBox(Text(40212));
    m_anonMail = new QCheckBox(Text(40172));
    m_passive->setChecked(true);
    functionsLayout->addWidget(WizardHint(Text(40213)));
    functionsLayout->addWidget(m_fxp);
    functionsLayout->addWidget(WizardHint(Text(40214)));
    functionsLayout->addWidget(m_passive);
    functionsLayout->addWidget(WizardHint(Text(40215)));
    functionsLayout->addWidget(m_anonMail);
    functionsLayout->addStretch(1);
    setPage(Functions, functions);

    setPage(Closing, ClosingPage(Text(40216), kHelpIntro));
}

bool CSetupWizardSheet::validateCurrentPage() {
    switch (currentId()) {
    case Basics:
        m_port->Normalise();
        m_connections->Normalise();
        return true;
    case Speed:
        m_speed->Normalise();
        return true;
    case Closing:
        Apply();
        return true;
    default:
        return true;
    }
}

void CSetupWizardSheet::Apply() {
    m_config.Port = m_port->Normalise();
    m_config.MaxConnectUser = m_connections->Normalise();
    m_config.SendSpeed = m_speed->Normalise();
    m_config.SetServerFlag(m_fxp->isChecked() ? 1 : 0, SF_FXP);
    m_config.SetServerFlag(m_passive->isChecked() ? 1 : 0, SF_PASSIVE);
    m_config.SetServerFlag(m_anonMail->isChecked() ? 1 : 0, SF_CHECK_ANON_EMAIL);
    // Passive mode behind a firewall needs known ports; a range set before
    // is kept.
    if (m_passive->isChecked())
        m_config.SetServerFlag(1, SF_PASV_PORT_RANGE);
    // A session nobody uses must not hold a connection for ever; a time-out
    // set before is kept.
    if (m_config.IdleTimeOut <= 0)
        m_config.IdleTimeOut = kFirstIdleMinutes;
    // The server log is on by default; without a folder it writes no file.
    // A folder set before is kept.
    if (m_config.Log.PathName.empty())
        m_config.Log.PathName = InstalledServerLogFolder();
}

} // namespace bv::dlg
