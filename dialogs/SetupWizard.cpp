/*
 * Builds a five-page setup wizard: two text pages around three input pages for the FTP port and
 * connection limit, the shared transfer speed, and three server flags. Each input page keeps its
 * own copy of its values. OnSetActive puts that copy into the widgets, and OnWizardNext, which
 * OnKillActive also runs, reads the normalised widget values back, so going Back and forth keeps
 * what was typed. The sheet seeds the pages from the CServerConfig it holds by reference, and
 * OnWizardFinish copies the pages' values into it.
 */
#include "dialogs/SetupWizard.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "dialogs/DialogKit.h"
#include "guibase/HelpContexts.h"
#include "resources/StringIds.h"
#include "store/ServerConfig.h"

namespace bv::dlg {

namespace {

constexpr int kBitmapSetup = 143;
constexpr int kMinPort = 21;
constexpr int kNumberWidth = 80;

} // namespace

CSetupWizStep0Page::CSetupWizStep0Page()
    : CWizardTextPage(Text(ids::kSetupWizardStart), help::kSetupWizard,
                      IntroLines(Text(ids::kSetupWizardAbout), Text(ids::kWizardThreeStepsHelp))) {}

CSetupWizStep1Page::CSetupWizStep1Page(int port, int maxConnections)
    : CWizardPage(Text(ids::kSetupWizardBasics), help::kSetupWizardBasics), m_port(port),
      m_maxConnections(maxConnections) {
    // The port edit and the connection edit treat an entry outside their range differently:
    // Fallback here, Clamp below. Each spin's arrows span the same range as its edit.
    m_portSpin = new SpinNumberEdit(
        new NumberEdit(kMinPort, kMaxPort, kMinPort, NumberEdit::OutOfRange::Fallback), kMinPort,
        kMaxPort);
    m_connectionsSpin = new SpinNumberEdit(
        new NumberEdit(0, kMaxConnections, 0, NumberEdit::OutOfRange::Clamp), 0, kMaxConnections);
    m_portSpin->setFixedWidth(kNumberWidth);
    m_connectionsSpin->setFixedWidth(kNumberWidth);
    // The grid has three columns. Hints span all of them, labels sit in column 0 and the numbers
    // in column 1. The stretch on column 2 and on the row after the last keeps the controls at
    // their fixed width and at the top.
    auto* layout = new QGridLayout(this);
    layout->addWidget(WizardHint(Text(ids::kSetupWizardPortHint)), 0, 0, 1, 3);
    layout->addWidget(new QLabel(Text(ids::kFtpPort)), 1, 0);
    layout->addWidget(m_portSpin, 1, 1);
    layout->addWidget(WizardHint(Text(ids::kSetupWizardPortUsualHint)), 2, 0, 1, 3);
    layout->addWidget(WizardHint(Text(ids::kSetupWizardPortRangeHint)), 3, 0, 1, 3);
    layout->addWidget(WizardHint(Text(ids::kSetupWizardMaxConnectionsHint)), 4, 0, 1, 3);
    layout->addWidget(new QLabel(Text(ids::kMaxConnections)), 5, 0);
    layout->addWidget(m_connectionsSpin, 5, 1);
    layout->addWidget(WizardHint(Text(ids::kSetupWizardMaxConnectionsUsualHint)), 6, 0, 1, 3);
    layout->addWidget(WizardHint(Text(ids::kSetupWizardMaxConnectionsRangeHint)), 7, 0, 1, 3);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(8, 1);
}

NumberEdit* CSetupWizStep1Page::PortEdit() const {
    return m_portSpin->Edit();
}

NumberEdit* CSetupWizStep1Page::ConnectionsEdit() const {
    return m_connectionsSpin->Edit();
}

void CSetupWizStep1Page::OnSetActive() {
    CWizardPage::OnSetActive();
    // The port is shown as stored. The limit goes through the helper, and the value it returns
    // replaces the stored one.
    PortEdit()->SetValue(m_port);
    // No limit sets the arrows to 0, and with them the edit.
    m_maxConnections = ShowLimitIfSetElseZero(ConnectionsEdit(), m_maxConnections, kNoUpperBound,
                                              UnsetLimit::Zero);
}

bool CSetupWizStep1Page::OnWizardNext() {
    // Next is never refused: whatever the edits hold is normalised and kept.
    m_port = PortEdit()->Normalise();
    m_maxConnections = ConnectionsEdit()->Normalise();
    return true;
}

CSetupWizStep2Page::CSetupWizStep2Page(int speed)
    : CWizardPage(Text(ids::kSetupWizardSpeed), help::kSetupWizardSpeed), m_speed(speed) {
    m_speedEdit = new NumberEdit(0, kMaxRate, 0, NumberEdit::OutOfRange::Fallback);
    m_speedEdit->setFixedWidth(kNumberWidth);
    auto* layout = new QGridLayout(this);
    layout->addWidget(WizardHint(Text(ids::kSetupWizardSpeedHint)), 0, 0, 1, 3);
    layout->addWidget(new QLabel(Text(ids::kTransferSpeed)), 1, 0);
    layout->addWidget(m_speedEdit, 1, 1);
    layout->addWidget(new QLabel(Text(ids::kSpeedUnitWithRangeWide)), 1, 2);
    layout->addWidget(WizardHint(Text(ids::kSetupWizardSpeedLineHint)), 2, 0, 1, 3);
    layout->addWidget(WizardHint(Text(ids::kSetupWizardSpeedShareHint)), 3, 0, 1, 3);
    layout->addWidget(WizardHint(Text(ids::kSetupWizardSpeedExampleHint)), 4, 0, 1, 3);
    layout->addWidget(WizardHint(Text(ids::kZeroMeansNoLimit)), 5, 0, 1, 3);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(6, 1);
}

void CSetupWizStep2Page::OnSetActive() {
    CWizardPage::OnSetActive();
    // Unlike the connection limit, an unset speed uses LeaveEdit, and kMaxRate is passed as the
    // bound instead of no upper bound.
    m_speed = ShowLimitIfSetElseZero(m_speedEdit, m_speed, kMaxRate, UnsetLimit::LeaveEdit);
}

bool CSetupWizStep2Page::OnWizardNext() {
    m_speed = m_speedEdit->Normalise();
    return true;
}

CSetupWizStep3Page::CSetupWizStep3Page(bool serverToServer, bool passive, bool anonymousMail)
    : CWizardPage(Text(ids::kSetupWizardFunctions), help::kSetupWizardFunctions),
      m_fxp(serverToServer), m_passive(passive), m_anonMail(anonymousMail) {
    m_fxpBox = new QCheckBox(Text(ids::kWizardAllowServerToServer));
    m_passiveBox = new QCheckBox(Text(ids::kWizardUsePassive));
    m_anonMailBox = new QCheckBox(Text(ids::kCheckAnonymousEmail));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(WizardHint(Text(ids::kServerToServerHint)));
    layout->addWidget(m_fxpBox);
    layout->addWidget(WizardHint(Text(ids::kPassiveHint)));
    layout->addWidget(m_passiveBox);
    layout->addWidget(WizardHint(Text(ids::kAnonymousEmailHint)));
    layout->addWidget(m_anonMailBox);
    layout->addStretch(1);
}

void CSetupWizStep3Page::OnSetActive() {
    CWizardPage::OnSetActive();
    // The boxes show the page's copies, which start from the flags and later hold what was ticked
    // when the page was last left.
    m_fxpBox->setChecked(m_fxp);
    m_passiveBox->setChecked(m_passive);
    m_anonMailBox->setChecked(m_anonMail);
}

bool CSetupWizStep3Page::OnWizardNext() {
    m_fxp = m_fxpBox->isChecked();
    m_passive = m_passiveBox->isChecked();
    m_anonMail = m_anonMailBox->isChecked();
    return true;
}

CSetupWizStep4Page::CSetupWizStep4Page()
    : CWizardTextPage(Text(ids::kSetupWizardEnd), help::kSetupWizard, ClosingLines()) {}

CSetupWizardSheet::CSetupWizardSheet(CServerConfig& config, QWidget* parent)
    : CWizardSheet(kBitmapSetup, Watermark::AsIs, parent), m_config(config) {
    // The pages show what the settings hold, so that Finish changes only
    // what the administrator changed on them.
    m_step1 = new CSetupWizStep1Page(config.Port, config.MaxConnectUser);
    m_step2 = new CSetupWizStep2Page(config.SendSpeed);
    // A flag counts as on only when IsServerFlag returns exactly 1.
    m_step3 = new CSetupWizStep3Page(config.IsServerFlag(SF_FXP) == 1,
                                     config.IsServerFlag(SF_PASSIVE) == 1,
                                     config.IsServerFlag(SF_CHECK_ANON_EMAIL) == 1);
    // The page order matches the Page enum. The two text pages carry no values, so no pointer to
    // them is kept.
    AddPages({new CSetupWizStep0Page, m_step1, m_step2, m_step3, new CSetupWizStep4Page});
}

bool CSetupWizardSheet::OnWizardFinish() {
    // Finish reads the pages' stored values, not their widgets; a value never changed writes back
    // the config's own. SetServerFlag takes the value first and the flag second.
    m_config.Port = m_step1->Port();
    m_config.MaxConnectUser = m_step1->MaxConnections();
    m_config.SendSpeed = m_step2->Speed();
    m_config.SetServerFlag(m_step3->ServerToServer() ? 1 : 0, SF_FXP);
    m_config.SetServerFlag(m_step3->Passive() ? 1 : 0, SF_PASSIVE);
    m_config.SetServerFlag(m_step3->AnonymousMail() ? 1 : 0, SF_CHECK_ANON_EMAIL);
    return true;
}

} // namespace bv::dlg
