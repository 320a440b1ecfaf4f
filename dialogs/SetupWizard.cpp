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
    StyleWizard(this, kBitmapSetup, "기본 환경 설정 마법사");

    setPage(
        Intro,
        IntroPage(
            "기본 환경 설정 마법사 시작", kHelpIntro,
            "브레베인FTP 서버를 사용하기 위한 기본 사항을 도움말을 보면서 설정하는 마법사입니다.",
            "총 3단계로 설정 중 더 많은 도움말이 필요 하시면 [도움말] 버튼을 누르십시오."));

    // The wizard proposes a first start's values, not the current ones.
    auto* basics = new HelpPage("기본 환경 설정 마법사 - 기본 환경", kHelpBasics);
    auto* basicsLayout = new QGridLayout(basics);
    m_port = new NumberEdit(21, 65535, kFirstPort, NumberEdit::OutOfRange::Fallback);
    m_port->SetValue(kFirstPort);
    m_connections = new NumberEdit(0, kMaxConnections, 0, NumberEdit::OutOfRange::Clamp);
    m_connections->SetValue(0, true);
    basicsLayout->addWidget(WizardHint("FTP 서버가 사용 할 포트를 입력해 주세요."), 0, 0, 1, 3);
    basicsLayout->addWidget(new QLabel(U("FTP Port")), 1, 0);
    basicsLayout->addWidget(m_port, 1, 1);
    basicsLayout->addWidget(
        WizardHint("기본적으로 21번을 사용하며 취향에 따라 2121을 사용하는 경우도 많습니다."), 2, 0,
        1, 3);
    basicsLayout->addWidget(
        WizardHint("최소 21번 부터 65535까지 가능하며 1025 이상을 사용하는것이 좋습니다."), 3, 0, 1,
        3);
    basicsLayout->addWidget(
        WizardHint("FTP 서버를 동시에 사용 할 수 있는 접속자 수를 입력해 주세요."), 4, 0, 1, 3);
    basicsLayout->addWidget(new QLabel(U("최대 접속 수")), 5, 0);
    basicsLayout->addWidget(m_connections, 5, 1);
    basicsLayout->addWidget(
        WizardHint("Win 95/98/Me에서는 300~500, Win NT/2000/XP에서는 500~1000이 적당합니다."), 6, 0,
        1, 3);
    basicsLayout->addWidget(
        WizardHint("최대 20,000까지 입력 가능하며, 0을 입력하면 제한을 두지 않게 됩니다."), 7, 0, 1,
        3);
    basicsLayout->setColumnStretch(2, 1);
    basicsLayout->setRowStretch(8, 1);
    setPage(Basics, basics);

    auto* speed = new HelpPage("기본 환경 설정 마법사 - 전송속도", kHelpSpeed);
    auto* speedLayout = new QGridLayout(speed);
    m_speed = new NumberEdit(0, kMaxSpeed, 0, NumberEdit::OutOfRange::Fallback);
    m_speed->SetValue(0);
    speedLayout->addWidget(
        WizardHint("FTP 서버를 사용하는 모든 접속자에게 적용되는 전송속도입니다."), 0, 0, 1, 3);
    speedLayout->addWidget(new QLabel(U("전송속도")), 1, 0);
    speedLayout->addWidget(m_speed, 1, 1);
    speedLayout->addWidget(new QLabel(U("KByte/초(0~300000)  ")), 1, 2);
    speedLayout->addWidget(
        WizardHint("회선의 물리적인 속도를 모두 사용하면 다른 프로그램이 느려질 수 있습니다."), 2,
        0, 1, 3);
    speedLayout->addWidget(
        WizardHint("보통 회선 속도의 50% ~ 70% 정도를 입력하는 것이 적당합니다."), 3, 0, 1, 3);
    speedLayout->addWidget(WizardHint("0을 입력하면 제한을 두지 않게 됩니다."), 4, 0, 1, 3);
    speedLayout->setColumnStretch(2, 1);
    speedLayout->setRowStretch(5, 1);
    setPage(Speed, speed);

    auto* functions = new HelpPage("기본 환경 설정 마법사 - 제한", kHelpFunctions);
    auto* functionsLayout = new QVBoxLayout(functions);
    m_fxp = new QCheckBox(U("FTP서버- FTP서버의 화일 전송가능(&F)"));
    m_passive = new QCheckBox(U("Passive기능 사용함 [웹 부라우저 접근가능](&P)"));
    m_anonMail = new QCheckBox(U("익명계정(Anonymous) 암호(E-Mail)점검(&A)"));
    m_passive->setChecked(true);
    functionsLayout->addWidget(
        WizardHint("다른 FTP 서버와 이 서버 사이에서 직접 파일을 주고 받게 합니다."));
    functionsLayout->addWidget(m_fxp);
    functionsLayout->addWidget(
        WizardHint("방화벽 안의 접속자와 웹 브라우저가 접속하려면 Passive 기능이 필요합니다."));
    functionsLayout->addWidget(m_passive);
    functionsLayout->addWidget(
        WizardHint("익명계정으로 접속할 때 암호로 E-Mail 주소를 입력했는지 점검합니다."));
    functionsLayout->addWidget(m_anonMail);
    functionsLayout->addStretch(1);
    setPage(Functions, functions);

    setPage(Closing, ClosingPage("기본 환경 설정 마법사 종료", kHelpIntro));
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
