/*
 * Builds the four-page add-user wizard: an intro, a page for the account ID, password and home
 * folder, a page for the connection limit, per-address limit and quota, and a closing page. Each
 * input page keeps its values in plain QString or int fields. It copies its widgets into those
 * fields when it is left and back into the widgets when it is shown again. OnWizardFinish builds a
 * CUser from the fields alone and hands it to AddWithHomeRule together with CUserManager::AddUser.
 * The basics page reads the user manager only to refuse an ID that is already in use.
 */
#include "dialogs/AddUserWizard.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/NewRecordWizardParts.h"
#include "guibase/HelpContexts.h"
#include "resources/StringIds.h"
#include "store/ServerConfig.h"

namespace bv::dlg {

namespace {

constexpr int kBitmapAddUser = 145;
constexpr const char* kAnonymous = "anonymous";

} // namespace

CAddUserWizStep0Page::CAddUserWizStep0Page()
    : CWizardTextPage(Text(ids::kUserWizardStart), help::kAddUserWizard,
                      IntroLines(Text(ids::kUserWizardAbout), Text(ids::kWizardTwoStepsHelp))) {}

CAddUserWizStep1Page::CAddUserWizStep1Page(const CUserManager& users)
    : CWizardPage(Text(ids::kUserWizardBasics), help::kAddUserWizardBasics), m_users(users) {
    m_idEdit = new QLineEdit;
    m_passwordEdit = new QLineEdit;
    m_homeEdit = new QLineEdit;
    SetPasswordMode(m_passwordEdit);
    // When the helper calls this callback, the three edits are copied into the stored fields, so a
    // home path the button writes into the edit is kept.
    QPushButton* browse = MakeHomeFolderButton(this, m_homeEdit, [this] { OnKillActive(); });
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(Text(ids::kAccountId)), 0, 0);
    layout->addWidget(m_idEdit, 0, 1, 1, 2);
    layout->addWidget(WizardHint(Text(ids::kAccountIdHint)), 1, 0, 1, 3);
    layout->addWidget(new QLabel(Text(ids::kPassword)), 2, 0);
    layout->addWidget(m_passwordEdit, 2, 1, 1, 2);
    layout->addWidget(WizardHint(Text(ids::kPasswordHint)), 3, 0, 1, 3);
    layout->addWidget(new QLabel(Text(ids::kHomePath)), 4, 0);
    layout->addWidget(m_homeEdit, 4, 1);
    layout->addWidget(browse, 4, 2);
    layout->addWidget(WizardHint(Text(ids::kHomeFolderHint)), 5, 0, 1, 3);
    layout->addWidget(WizardHint(Text(ids::kRootFolderHint)), 6, 0, 1, 3);
    // Stretching the empty row below the last hint keeps the fields at the top of a tall page.
    layout->setRowStretch(7, 1);
}

// Refills the edits from the stored fields, so going Back to this page shows what was typed
// before.
void CAddUserWizStep1Page::OnSetActive() {
    CWizardPage::OnSetActive();
    // The show-passwords switch may have changed since the last wizard.
    SetPasswordMode(m_passwordEdit);
    m_idEdit->setText(m_id);
    m_passwordEdit->setText(m_password);
    m_homeEdit->setText(m_home);
}

// The only place the edits are copied into m_id, m_password and m_home; OnWizardNext and the
// browse callback both rely on it.
void CAddUserWizStep1Page::OnKillActive() {
    m_id = m_idEdit->text();
    m_password = m_passwordEdit->text();
    m_home = m_homeEdit->text();
}

bool CAddUserWizStep1Page::OnWizardNext() {
    OnKillActive();
    // Any spelling of the reserved ID in another case, such as "Anonymous" or "ANONYMOUS", is
    // replaced by the lower-case form and written back into the edit. The clash test and the
    // stored ID therefore use one spelling.
    if (m_id.compare(U(kAnonymous), Qt::CaseInsensitive) == 0) {
        m_id = U(kAnonymous);
        m_idEdit->setText(m_id);
    }
    const std::string id = m_id.toStdString();
    // The ID counts as taken when IsExistUser finds it or FindIniCaseTwin returns a non-negative
    // index. The result of AcceptNameAndHome is returned as this page's answer to Next.
    const bool taken = m_users.IsExistUser(id) || m_users.FindIniCaseTwin(id, -1) >= 0;
    return AcceptNameAndHome(RecordKind::Account, id, taken, m_home, m_idEdit, m_homeEdit);
}

CAddUserWizStep2Page::CAddUserWizStep2Page()
    : CWizardPage(Text(ids::kUserWizardLimits), help::kAddUserWizardLimits) {
    m_connectionsSpin = new SpinNumberEdit(MakeLimitEdit(), 0, kMaxConnections);
    // Both connection spins run from 0 to kMaxConnections.
    m_perAddressSpin = new SpinNumberEdit(MakeLimitEdit(), 0, kMaxConnections);
    // The quota gets a plain limit edit without spin arrows.
    m_quotaEdit = MakeLimitEdit();
    // The two spins and the quota edit get one fixed width so their columns line up.
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_connectionsSpin, m_perAddressSpin, m_quotaEdit})
        w->setFixedWidth(kLimitFieldWidth);
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(Text(ids::kMaxConnections)), 0, 0);
    layout->addWidget(m_connectionsSpin, 0, 1);
    layout->addWidget(new QLabel(Text(ids::kZeroUnlimited)), 0, 2);
    layout->addWidget(WizardHint(Text(ids::kUserMaxConnectionsHint)), 1, 0, 1, 3);
    layout->addWidget(new QLabel(Text(ids::kConnectionsPerIP)), 2, 0);
    layout->addWidget(m_perAddressSpin, 2, 1);
    layout->addWidget(new QLabel(Text(ids::kZeroUnlimited)), 2, 2);
    layout->addWidget(WizardHint(Text(ids::kConnectionsPerIPHint)), 3, 0, 1, 3);
    layout->addWidget(new QLabel(Text(ids::kQuota)), 4, 0);
    layout->addWidget(m_quotaEdit, 4, 1);
    layout->addWidget(new QLabel(Text(ids::kMegabytes)), 4, 2);
    layout->addWidget(WizardHint(Text(ids::kQuotaHint)), 5, 0, 1, 3);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(6, 1);
}

NumberEdit* CAddUserWizStep2Page::ConnectionsEdit() const {
    return m_connectionsSpin->Edit();
}

NumberEdit* CAddUserWizStep2Page::PerAddressEdit() const {
    return m_perAddressSpin->Edit();
}

void CAddUserWizStep2Page::OnSetActive() {
    CWizardPage::OnSetActive();
    // Each result is stored back into its field, so the fields hold what the edits now show.
    m_maxConnections = ShowLimitIfSetElseZero(ConnectionsEdit(), m_maxConnections, kNoUpperBound,
                                              UnsetLimit::Zero);
    m_quota = ShowLimitIfSetElseZero(m_quotaEdit, m_quota, kNoUpperBound, UnsetLimit::LeaveEdit);
    m_perAddress =
        ShowLimitIfSetElseZero(PerAddressEdit(), m_perAddress, kNoUpperBound, UnsetLimit::Zero);
}

// Always returns true, so the limits never block Next. The header's OnKillActive also calls this,
// so the limits are stored however the page is left.
bool CAddUserWizStep2Page::OnWizardNext() {
    m_perAddress = PerAddressEdit()->Normalise();
    m_maxConnections = ConnectionsEdit()->Normalise();
    m_quota = m_quotaEdit->Normalise();
    return true;
}

CAddUserWizStep3Page::CAddUserWizStep3Page()
    : CWizardTextPage(Text(ids::kUserWizardEnd), help::kAddUserWizard, ClosingLines()) {}

// The pages are added in the order the Page enum lists them; m_step1 and m_step2 are kept for
// OnWizardFinish.
CAddUserWizardSheet::CAddUserWizardSheet(CUserManager& users, QWidget* parent)
    : CWizardSheet(kBitmapAddUser, Watermark::Stretched, parent), m_users(users) {
    m_step1 = new CAddUserWizStep1Page(users);
    m_step2 = new CAddUserWizStep2Page;
    AddPages({new CAddUserWizStep0Page, m_step1, m_step2, new CAddUserWizStep3Page});
}

// Reads only the stored fields of the two input pages. The typed password is passed to SetPassword
// as entered, the per-address limit goes into AllowIPCount and the quota into MaxQuota. The sheet
// returns what AddWithHomeRule returns.
bool CAddUserWizardSheet::OnWizardFinish() {
    auto user = std::make_unique<CUser>();
    user->ID = m_step1->AccountId().toStdString();
    user->SetPassword(m_step1->Password().toStdString());
    user->HomePath = m_step1->HomeFolder().toStdString();
    user->MaxConnect = m_step2->MaxConnections();
    user->AllowIPCount = m_step2->PerAddress();
    user->MaxQuota = m_step2->Quota();
    return AddWithHomeRule<CUserDirItem>(m_users, &CUserManager::AddUser, std::move(user));
}

} // namespace bv::dlg
