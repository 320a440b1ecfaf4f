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

void StyleWizard(QWizard* wizard, int bitmapId, const char* title) {
    wizard->setWizardStyle(QWizard::ModernStyle);
    // The first page sends the user to this button for more help: it opens
    // the help page of the page shown.
    wizard->setOption(QWizard::HaveHelpButton, true);
    wizard->setButtonText(QWizard::HelpButton, U("도움말"));
    QObject::connect(wizard, &QWizard::helpRequested, wizard, [] { ShowHelp(HelpContext()); });
    wizard->setOption(QWizard::NoBackButtonOnStartPage, true);
    wizard->setButtonText(QWizard::BackButton, U("< 뒤로(&B)"));
    wizard->setButtonText(QWizard::NextButton, U("다음(&N) >"));
    wizard->setButtonText(QWizard::FinishButton, U("마침"));
    wizard->setButtonText(QWizard::CancelButton, U("취소"));
    wizard->setMinimumSize(560, 400);
    const QPixmap art = res::ResourceModule::Bitmap(bitmapId);
    if (!art.isNull())
        wizard->setPixmap(QWizard::LogoPixmap, art.scaledToHeight(59));
    wizard->setWindowTitle(U(title));
}

CAddGroupWizardSheet::CAddGroupWizardSheet(CGroupManager& groups, QWidget* parent)
    : QWizard(parent), m_groups(groups) {
    StyleWizard(this, kBitmapAddGroup, "그룹(Group) 추가 마법사");

    setPage(
        Intro,
        IntroPage("그룹(Group) 추가 마법사 시작", kHelpIntro,
                  "여러 사용자를 그룹으로 편성하여 관리하기 위한 설정을 도와주는 마법사입니다.",
                  "총 2단계로 설정 중 더 많은 도움말이 필요 하시면 [도움말] 버튼을 누르십시오."));

    auto* basics = new HelpPage("그룹(Group) 추가 마법사 시작 - 기본 환경", kHelpBasics);
    auto* basicsLayout = new QGridLayout(basics);
    m_name = new QLineEdit;
    m_home = new QLineEdit;
    auto* browse = new tk::CRoundRectButton(QStringLiteral("..."));
    browse->setFixedWidth(32);
    connect(browse, &QPushButton::clicked, this, [this] { PickFolderInto(m_home, this); });
    basicsLayout->addWidget(WizardHint("그룹의 성격을 쉽게 알아 볼 수 있는 이름을 입력하세요."), 0,
                            0, 1, 3);
    basicsLayout->addWidget(new QLabel(U("Group 이름")), 1, 0);
    basicsLayout->addWidget(m_name, 1, 1, 1, 2);
    basicsLayout->addWidget(
        WizardHint("한글 이름은 웹 브라우저로 접근할 때 파일 이름에 문제가 생길 수 "
                   "있습니다.\n가능하면 영문 이름을 사용하세요."),
        2, 0, 1, 3);
    basicsLayout->addWidget(
        WizardHint("그룹에 소속된 사용자들이 사용 할 홈(root)경로를 입력하세요."), 3, 0, 1, 3);
    basicsLayout->addWidget(new QLabel(U("Home 경로")), 4, 0);
    basicsLayout->addWidget(m_home, 4, 1);
    basicsLayout->addWidget(browse, 4, 2);
    basicsLayout->setRowStretch(5, 1);
    setPage(Basics, basics);

    auto* limits = new HelpPage("그룹(Group) 추가 마법사 - 제한", kHelpLimits);
    auto* limitsLayout = new QGridLayout(limits);
    m_connections = new NumberEdit(0, 0x7fffffff, 0, NumberEdit::OutOfRange::Clamp);
    m_speed = new NumberEdit(0, kMaxSpeed, 0, NumberEdit::OutOfRange::Fallback);
    m_connections->SetValue(0, true);
    m_speed->SetValue(0);
    m_showMembers = new QCheckBox(U("Home(root)폴더에서 Group 소속자 ID 목록 보여주기(&G)"));
    limitsLayout->addWidget(WizardHint("이그룹을 동시에 사용 가능한 접속자 수를 입력하세요."), 0, 0,
                            1, 3);
    limitsLayout->addWidget(new QLabel(U("최대 접속 수")), 1, 0);
    limitsLayout->addWidget(m_connections, 1, 1);
    limitsLayout->addWidget(WizardHint("0을 입력하면 제한을 두지 않게 됩니다."), 2, 0, 1, 3);
    limitsLayout->addWidget(new QLabel(U("전송속도")), 3, 0);
    limitsLayout->addWidget(m_speed, 3, 1);
    limitsLayout->addWidget(new QLabel(U("KByte/초(0~300000) ")), 3, 2);
    limitsLayout->addWidget(m_showMembers, 4, 0, 1, 3);
    limitsLayout->setColumnStretch(2, 1);
    limitsLayout->setRowStretch(5, 1);
    setPage(Limits, limits);

    setPage(Closing, ClosingPage("그룹(Group) 추가 마법사 종료", kHelpIntro));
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
