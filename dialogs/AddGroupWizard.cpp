#include "dialogs/AddGroupWizard.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWizardPage>

#include "dialogs/DialogKit.h"
#include "dialogs/HomeFolder.h"
#include "dialogs/WizardPage.h"
#include "guibase/HelpContext.h"
#include "guibase/Prompter.h"
#include "resources/module/ResourceModule.h"
#include "toolkit/RoundButton.h"

namespace bv::dlg {

namespace {

constexpr int kBitmapAddGroup = 144;
constexpr int kHelpIntro = 80;
constexpr int kHelpBasics = 81;
constexpr int kHelpLimits = 82;
constexpr int kMaxSpeed = 300000;

} // namespace

void StyleWizard(QWizard* wizard, int bitmapId, const QString& title) {
    wizard->setWizardStyle(QWizard::ModernStyle);
    // The first page sends the user to this button for more help: it opens
    // the help page of the page shown.
    wizard->setOption(QWizard::HaveHelpButton, true);
    wizard->setButtonText(QWizard::HelpButton, Text(40000));
    QObject::connect(wizard, &QWizard::helpRequested, wizard, [] { ShowHelp(HelpContext()); });
    wizard->setOption(QWizard::NoBackButtonOnStartPage, true);
    wizard->setButtonText(QWizard::BackButton, Text(40001));
    wizard->setButtonText(QWizard::NextButton, Text(40002));
    wizard->setButtonText(QWizard::FinishButton, Text(40003));
    wizard->setButtonText(QWizard::CancelButton, Text(40004));
    wizard->setMinimumSize(560, 400);
    const QPixmap art = res::ResourceModule::Bitmap(bitmapId);
    if (!art.isNull())
        wizard->setPixmap(QWizard::LogoPixmap, art.scaledToHeight(59));
    wizard->setWindowTitle(title);
}

CAddGroupWizardSheet::CAddGroupWizardSheet(CGroupManager& groups, QWidget* parent)
    : QWizard(parent), m_groups(groups) {
    StyleWizard(this, kBitmapAddGroup, Text(40005));

    setPage(Intro, IntroPage(Text(40006), kHelpIntro, Text(40007), Text(40008)));

    auto* basics = new HelpPage(Text(40009), kHelpBasics);
    auto* basicsLayout = new QGridLayout(basics);
    m_name = new QLineEdit;
    m_home = new QLineEdit;
    auto* browse = new tk::CRoundRectButton(QStringLiteral("..."));
    browse->setFixedWidth(32);
    connect(browse, &QPushButton::clicked, this, [this] { PickFolderInto(m_home, this); });
    basicsLayout->addWidget(WizardHint(Text(40010)), 0, 0, 1, 3);
    basicsLayout->addWidget(new QLabel(Text(40011)), 1, 0);
    basicsLayout->addWidget(m_name, 1, 1, 1, 2);
    basicsLayout->addWidget(WizardHint(Text(40012)), 2, 0, 1, 3);
    basicsLayout->addWidget(WizardHint(Text(40013)), 3, 0, 1, 3);
    basicsLayout->addWidget(new QLabel(Text(40014)), 4, 0);
    basicsLayout->addWidget(m_home, 4, 1);
    basicsLayout->addWidget(browse, 4, 2);
    basicsLayout->setRowStretch(5, 1);
    setPage(Basics, basics);

    auto* limits = new HelpPage(Text(40015), kHelpLimits);
    auto* limitsLayout = new QGridLayout(limits);
    m_connections = new NumberEdit(0, 0x7fffffff, 0, NumberEdit::OutOfRange::Clamp);
    m_speed = new NumberEdit(0, kMaxSpeed, 0, NumberEdit::OutOfRange::Fallback);
    m_connections->SetValue(0, true);
    m_speed->SetValue(0);
    m_showMembers = new QCheckBox(Text(40016));
    limitsLayout->addWidget(WizardHint(Text(40017)), 0, 0, 1, 3);
    limitsLayout->addWidget(new QLabel(Text(40018)), 1, 0);
    limitsLayout->addWidget(m_connections, 1, 1);
    limitsLayout->addWidget(WizardHint(Text(40019)), 2, 0, 1, 3);
    limitsLayout->addWidget(new QLabel(Text(40020)), 3, 0);
    limitsLayout->addWidget(m_speed, 3, 1);
    limitsLayout->addWidget(new QLabel(Text(40021)), 3, 2);
    limitsLayout->addWidget(m_showMembers, 4, 0, 1, 3);
    limitsLayout->setColumnStretch(2, 1);
    limitsLayout->setRowStretch(5, 1);
    setPage(Limits, limits);

    setPage(Closing, ClosingPage(Text(40022), kHelpIntro));
}

bool CAddGroupWizardSheet::validateCurrentPage() {
    switch (currentId()) {
    case Basics:
        return CheckBasics();
    case Limits:
        m_connections->Normalise();
        m_speed->Normalise();
        return true;
    case Closing:
        return MakeGroup();
    default:
        return true;
    }
}

bool CAddGroupWizardSheet::CheckBasics() {
    const std::string name = m_name->text().toStdString();
    const QString home = TidyHomeFolder(m_home->text());
    m_home->setText(home);
    switch (CheckNameAndHome(RecordKind::Group, name, m_groups.IsExistGroup(name), home)) {
    case RecordFault::Name:
        m_name->setFocus();
        return false;
    case RecordFault::Home:
        m_home->setFocus();
        return false;
    case RecordFault::None:
        break;
    }
    return true;
}

bool CAddGroupWizardSheet::MakeGroup() {
    auto group = std::make_unique<CGroup>();
    group->GroupName = m_name->text().toStdString();
    group->HomePath = m_home->text().toStdString();
    group->RootShowID = m_showMembers->isChecked() ? 1 : 0;
    group->MaxConnectUser = m_connections->Normalise();
    group->MaxSpeed = m_speed->Normalise();
    CGroupDirItem home;
    home.Path = group->HomePath;
    group->DirItems.push_back(home);
    if (!m_groups.AddGroup(std::move(group))) {
        Prompter().Ask(QString::fromStdString(m_groups.LastError), EPromptButtons::Ok,
                       EPromptKind::Error);
        return false;
    }
    return true;
}

} // namespace bv::dlg
