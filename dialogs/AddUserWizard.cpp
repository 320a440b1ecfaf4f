#include "dialogs/AddUserWizard.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "dialogs/AddGroupWizard.h"
#include "dialogs/DialogKit.h"
#include "dialogs/HomeFolder.h"
#include "dialogs/WizardPage.h"
#include "guibase/Prompter.h"
#include "toolkit/RoundButton.h"

namespace bv::dlg {

namespace {

constexpr int kBitmapAddUser = 145;
constexpr int kHelpIntro = 90;
constexpr int kHelpBasics = 91;
constexpr int kHelpLimits = 92;
constexpr const char* kAnonymous = "anonymous";

// No upper bound: what is typed is kept; below 0 becomes 0.
NumberEdit* LimitEdit() {
    auto* edit = new NumberEdit(0, 0x7fffffff, 0, NumberEdit::OutOfRange::Clamp);
    edit->SetValue(0);
    return edit;
}

} // namespace

CAddUserWizardSheet::CAddUserWizardSheet(CUserManager& users, QWidget* parent)
    : QWizard(parent), m_users(users) {
    StyleWizard(this, kBitmapAddUser, "계정(ID) 추가 마법사");

    setPage(
        Intro,
        IntroPage("계정(ID) 추가 마법사 시작", kHelpIntro,
                  "브레베인FTP 서버를 사용할 사용자의 계정 추가를 도와 주는 마법사 입니다.",
                  "총 2단계로 설정 중 더 많은 도움말이 필요 하시면 [도움말] 버튼을 누르십시오."));

    auto* basics = new HelpPage("계정(ID) 추가 마법사 - 기본 환경", kHelpBasics);
    auto* basicsLayout = new QGridLayout(basics);
    m_id = new QLineEdit;
    m_password = new QLineEdit;
    m_home = new QLineEdit;
    auto* browse = new tk::CRoundRectButton(QStringLiteral("..."));
    browse->setFixedWidth(32);
    connect(browse, &QPushButton::clicked, this, [this] { PickFolderInto(m_home, this); });
    basicsLayout->addWidget(new QLabel(U("계정(ID)")), 0, 0);
    basicsLayout->addWidget(m_id, 0, 1, 1, 2);
    basicsLayout->addWidget(
        WizardHint("계정(ID)에는 한글/영문이 사용가능하며, ♥와 같은 일부 특수 문자도 가능합니다."),
        1, 0, 1, 3);
    basicsLayout->addWidget(new QLabel(U("암   호")), 2, 0);
    basicsLayout->addWidget(m_password, 2, 1, 1, 2);
    basicsLayout->addWidget(
        WizardHint("암호는 영문/숫자 및 -, +, =, # 등과 같은 기호 문자가 사용 가능 합니다."), 3, 0,
        1, 3);
    basicsLayout->addWidget(new QLabel(U("Home 경로")), 4, 0);
    basicsLayout->addWidget(m_home, 4, 1);
    basicsLayout->addWidget(browse, 4, 2);
    basicsLayout->addWidget(WizardHint("접속자가 처음으로 접하게 되는 경로(폴더)로서 홈(home)폴더"),
                            5, 0, 1, 3);
    basicsLayout->addWidget(WizardHint("루트(root)폴더 라고도 합니다."), 6, 0, 1, 3);
    basicsLayout->setRowStretch(7, 1);
    setPage(Basics, basics);

    auto* limits = new HelpPage("계정(ID) 추가 마법사 - 제한", kHelpLimits);
    auto* limitsLayout = new QGridLayout(limits);
    m_connections = LimitEdit();
    m_perAddress = LimitEdit();
    m_quota = LimitEdit();
    limitsLayout->addWidget(new QLabel(U("최대 접속 수")), 0, 0);
    limitsLayout->addWidget(m_connections, 0, 1);
    limitsLayout->addWidget(new QLabel(U("[ 0:무제한 ]")), 0, 2);
    limitsLayout->addWidget(WizardHint("이 계정을 사용해 접속할 수 있는 접속자 수를 의미 합니다."),
                            1, 0, 1, 3);
    limitsLayout->addWidget(new QLabel(U("IP별 접속 수")), 2, 0);
    limitsLayout->addWidget(m_perAddress, 2, 1);
    limitsLayout->addWidget(new QLabel(U("[ 0:무제한 ]")), 2, 2);
    limitsLayout->addWidget(WizardHint("한 사람이 무분별하게 접속하는 것을 제한합니다."), 3, 0, 1,
                            3);
    limitsLayout->addWidget(new QLabel(U("사용량 할당")), 4, 0);
    limitsLayout->addWidget(m_quota, 4, 1);
    limitsLayout->addWidget(new QLabel(U("MByte")), 4, 2);
    limitsLayout->addWidget(WizardHint("무분별한 사용을 규제하기 위한 유용한 기능입니다."), 5, 0, 1,
                            3);
    limitsLayout->setColumnStretch(2, 1);
    limitsLayout->setRowStretch(6, 1);
    setPage(Limits, limits);

    setPage(Closing, ClosingPage("계정(ID) 추가 마법사 종료", kHelpIntro));

    // The show-passwords switch may have changed since the last wizard.
    connect(this, &QWizard::currentIdChanged, this, [this](int id) {
        if (id == Basics)
            SetPasswordMode(m_password);
    });
    SetPasswordMode(m_password);
}

bool CAddUserWizardSheet::validateCurrentPage() {
    switch (currentId()) {
    case Basics:
        return CheckBasics();
    case Limits:
        m_connections->Normalise();
        m_perAddress->Normalise();
        m_quota->Normalise();
        return true;
    case Closing:
        return MakeUser();
    default:
        return true;
    }
}

bool CAddUserWizardSheet::CheckBasics() {
    std::string id = m_id->text().toStdString();
    if (m_id->text().compare(U(kAnonymous), Qt::CaseInsensitive) == 0) {
        id = kAnonymous;
        m_id->setText(U(kAnonymous));
    }
    const QString home = TidyHomeFolder(m_home->text());
    m_home->setText(home);
    switch (CheckNameAndHome(RecordKind::Account, id, m_users.IsExistUser(id), home)) {
    case RecordFault::Name:
        m_id->setFocus();
        return false;
    case RecordFault::Home:
        m_home->setFocus();
        return false;
    case RecordFault::None:
        break;
    }
    return true;
}

bool CAddUserWizardSheet::MakeUser() {
    auto user = std::make_unique<CUser>();
    user->ID = m_id->text().toStdString();
    user->SetPassword(m_password->text().toStdString());
    user->HomePath = m_home->text().toStdString();
    user->MaxConnect = m_connections->Normalise();
    user->AllowIPCount = m_perAddress->Normalise();
    user->MaxQuota = m_quota->Normalise();
    CUserDirItem home;
    home.Path = user->HomePath;
    user->DirItems.push_back(home);
    if (!m_users.AddUser(std::move(user))) {
        Prompter().Ask(QString::fromStdString(m_users.LastError), EPromptButtons::Ok,
                       EPromptKind::Error);
        return false;
    }
    return true;
}

} // namespace bv::dlg
