/*
 * Builds the four-page add-group wizard: an intro text page, a page for the group's name and home
 * folder, a page for its connection limit, speed and member-list switch, and a closing text page.
 * Each input page copies its widgets into plain fields when it is left and copies those fields
 * back into the widgets when it is shown again, so going Back and Next keeps what was typed.
 * OnWizardFinish reads only those fields, never the widgets, to build a CGroup and hand it to
 * AddWithHomeRule. The basics page reads the group manager through a const reference to test for
 * name clashes, while the sheet holds a writable one for the final add.
 */
#include "dialogs/AddGroupWizard.h"

#include <QCheckBox>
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

constexpr int kBitmapAddGroup = 144;

} // namespace

CAddGroupWizStep0Page::CAddGroupWizStep0Page()
    : CWizardTextPage(Text(ids::kGroupWizardStart), help::kAddGroupWizard,
                      IntroLines(Text(ids::kGroupWizardAbout), Text(ids::kWizardTwoStepsHelp))) {}

CAddGroupWizStep1Page::CAddGroupWizStep1Page(const CGroupManager& groups)
    : CWizardPage(Text(ids::kGroupWizardBasics), help::kAddGroupWizardBasics), m_groups(groups) {
    m_nameEdit = new QLineEdit;
    m_homeEdit = new QLineEdit;
    // Whenever the helper calls this callback, both edits are copied into m_name and m_home, so
    // the stored fields follow any change the button makes to the home edit.
    QPushButton* browse = MakeHomeFolderButton(this, m_homeEdit, [this] { OnKillActive(); });
    auto* layout = new QGridLayout(this);
    layout->addWidget(WizardHint(Text(ids::kGroupWizardNameHint)), 0, 0, 1, 3);
    layout->addWidget(new QLabel(Text(ids::kGroupName)), 1, 0);
    layout->addWidget(m_nameEdit, 1, 1, 1, 2);
    layout->addWidget(WizardHint(Text(ids::kKoreanNameHint)), 2, 0, 1, 3);
    layout->addWidget(WizardHint(Text(ids::kGroupWizardHomeHint)), 3, 0, 1, 3);
    layout->addWidget(new QLabel(Text(ids::kHomePath)), 4, 0);
    layout->addWidget(m_homeEdit, 4, 1);
    layout->addWidget(browse, 4, 2);
    // The stretch on the empty row below the fields keeps the rows packed at the top when the page
    // is taller than its contents.
    layout->setRowStretch(5, 1);
}

// Refills the edits from the stored fields, so a page revisited through Back shows the values it
// held when it was last left.
void CAddGroupWizStep1Page::OnSetActive() {
    CWizardPage::OnSetActive();
    m_nameEdit->setText(m_name);
    m_homeEdit->setText(m_home);
}

// The only place this page copies its widgets into m_name and m_home; OnWizardNext and the browse
// callback both go through it.
void CAddGroupWizStep1Page::OnKillActive() {
    m_name = m_nameEdit->text();
    m_home = m_homeEdit->text();
}

// The name counts as taken when IsExistGroup finds it or FindIniCaseTwin returns a non-negative
// index. The result of AcceptNameAndHome is returned unchanged, so whatever it refuses is what
// Next refuses here.
bool CAddGroupWizStep1Page::OnWizardNext() {
    OnKillActive();
    const std::string name = m_name.toStdString();
    const bool taken = m_groups.IsExistGroup(name) || m_groups.FindIniCaseTwin(name, -1) >= 0;
    return AcceptNameAndHome(RecordKind::Group, name, taken, m_home, m_nameEdit, m_homeEdit);
}

CAddGroupWizStep2Page::CAddGroupWizStep2Page()
    : CWizardPage(Text(ids::kGroupWizardLimits), help::kAddGroupWizardLimits) {
    // The connection spin runs from 0 to kMaxConnections and the speed edit from 0 to kMaxRate;
    // the speed edit has no spin arrows.
    m_connectionsSpin = new SpinNumberEdit(MakeLimitEdit(), 0, kMaxConnections);
    m_speedEdit = new NumberEdit(0, kMaxRate, 0, NumberEdit::OutOfRange::Fallback);
    m_connectionsSpin->setFixedWidth(kLimitFieldWidth);
    m_speedEdit->setFixedWidth(kLimitFieldWidth);
    m_showMembersBox = new QCheckBox(Text(ids::kShowGroupMembers));
    auto* layout = new QGridLayout(this);
    layout->addWidget(WizardHint(Text(ids::kGroupWizardMaxConnectionsHint)), 0, 0, 1, 3);
    layout->addWidget(new QLabel(Text(ids::kMaxConnections)), 1, 0);
    layout->addWidget(m_connectionsSpin, 1, 1);
    layout->addWidget(WizardHint(Text(ids::kZeroMeansNoLimit)), 2, 0, 1, 3);
    layout->addWidget(new QLabel(Text(ids::kTransferSpeed)), 3, 0);
    layout->addWidget(m_speedEdit, 3, 1);
    layout->addWidget(new QLabel(Text(ids::kSpeedUnitWithRange)), 3, 2);
    layout->addWidget(m_showMembersBox, 4, 0, 1, 3);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(5, 1);
}

NumberEdit* CAddGroupWizStep2Page::ConnectionsEdit() const {
    return m_connectionsSpin->Edit();
}

// ShowLimitIfSetElseZero's result is stored back into m_maxConnections, so the field holds what
// the edit now shows. The speed edit is not refilled here and keeps its own text between visits.
void CAddGroupWizStep2Page::OnSetActive() {
    CWizardPage::OnSetActive();
    m_maxConnections = ShowLimitIfSetElseZero(ConnectionsEdit(), m_maxConnections, kNoUpperBound,
                                              UnsetLimit::Zero);
    m_showMembersBox->setChecked(m_showMembers);
}

// Always returns true, so this page never blocks Next. Because the header's OnKillActive also
// calls this, the limits are normalised and stored however the page is left.
bool CAddGroupWizStep2Page::OnWizardNext() {
    m_showMembers = m_showMembersBox->isChecked();
    m_maxConnections = ConnectionsEdit()->Normalise();
    m_speed = m_speedEdit->Normalise();
    return true;
}

CAddGroupWizStep3Page::CAddGroupWizStep3Page()
    : CWizardTextPage(Text(ids::kGroupWizardEnd), help::kAddGroupWizard, ClosingLines()) {}

// The pages are added in the order the Page enum lists them, so Intro is 0 and Closing is 3.
// m_step1 and m_step2 are kept so OnWizardFinish can read their fields.
CAddGroupWizardSheet::CAddGroupWizardSheet(CGroupManager& groups, QWidget* parent)
    : CWizardSheet(kBitmapAddGroup, Watermark::Stretched, parent), m_groups(groups) {
    m_step1 = new CAddGroupWizStep1Page(groups);
    m_step2 = new CAddGroupWizStep2Page;
    AddPages({new CAddGroupWizStep0Page, m_step1, m_step2, new CAddGroupWizStep3Page});
}

// Reads the two input pages' stored fields, not their widgets, so the values are the ones taken
// when each page was last left. The show-members switch becomes 1 or 0 in RootShowID, and the
// sheet returns what AddWithHomeRule returns.
bool CAddGroupWizardSheet::OnWizardFinish() {
    auto group = std::make_unique<CGroup>();
    group->GroupName = m_step1->GroupName().toStdString();
    group->HomePath = m_step1->HomeFolder().toStdString();
    group->RootShowID = m_step2->ShowMembers() ? 1 : 0;
    group->MaxConnectUser = m_step2->MaxConnections();
    group->MaxSpeed = m_step2->Speed();
    return AddWithHomeRule<CGroupDirItem>(m_groups, &CGroupManager::AddGroup, std::move(group));
}

} // namespace bv::dlg
