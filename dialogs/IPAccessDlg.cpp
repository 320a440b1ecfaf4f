#include "dialogs/IPAccessDlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "dialogs/AddressPattern.h"
#include "guibase/Prompter.h"
#include "store/ServerConfig.h"
#include "toolkit/RoundButton.h"

namespace bv {

constexpr unsigned kMsgBadAddress = 57616;

CIPAccessDlg::CIPAccessDlg(QWidget* parent)
    : SettingsDialog(parent, 0, dlg::LiveServerFlag(SF_EASY_DIALOG_MOVE)) {
    setWindowTitle(QStringLiteral("IP 접근권한 설정"));
    m_rule.State = IP_ALLOW;
    m_address = new QLineEdit(this);
    m_address->setMinimumWidth(220);
    m_disabled = new QCheckBox(QStringLiteral("잠시 사용 안함(&P)"), this);
    m_allow = new QRadioButton(QStringLiteral("접근허용(&A)"), this);
    m_deny = new QRadioButton(QStringLiteral("접근거부(&D)"), this);
    m_allow->setChecked(true);

    auto* ok = new tk::CRoundRectButton(QStringLiteral("확 인"), this);
    auto* cancel = new tk::CRoundRectButton(QStringLiteral("취 소"), this);
    m_expandButton = new tk::CRoundRectButton(QStringLiteral(">>>"), this);
    ok->setDefault(true);
    m_expandButton->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &CIPAccessDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CIPAccessDlg::reject);

    auto* examples = new QGroupBox(QStringLiteral(" 작성예시 "), this);
    auto* exampleLayout = new QVBoxLayout(examples);
    for (const char* line :
         {"169.254.120.101  [1 개의 IP주소에만 적용됩니다. ]",
          "169.254.120.*    [ 뒤쪽 3 자리에 0~255에 대해 적용 합니다. ]",
          "169.254.120.4??  [ 뒤쪽 2자리(00~99)에 대해 적용합니다. ]",
          "169.254.120.43?  [ 뒤쪽 1자리(0~9)에 대해 적용합니다. ]",
          "169.254.??.???  [ 주소의 형태가 '2자리.3자리'인 것에 대해 적용합니다. ]",
          "% F1키를 누르면 보다 자세한 도움말을 보실수 있습니다."})
        exampleLayout->addWidget(new QLabel(QString::fromUtf8(line), examples));

    auto* top = new QGridLayout;
    top->addWidget(new QLabel(QStringLiteral("IP 주소"), this), 0, 0);
    top->addWidget(m_address, 0, 1, 1, 2);
    top->addWidget(m_allow, 1, 1);
    top->addWidget(m_deny, 1, 2);
    top->addWidget(m_disabled, 2, 1, 1, 2);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch();
    buttons->addWidget(m_expandButton);
    auto* upper = new QHBoxLayout;
    upper->addLayout(top, 1);
    upper->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(upper);
    layout->addWidget(examples);

    m_expander = new dlg::ExpandHelper(this, m_expandButton, examples,
                                       dlg::LiveServerFlag(SF_EXPAND_DIALOGS));
}

void CIPAccessDlg::SetRule(const CIPItem& rule) {
    m_rule = rule;
    m_address->setText(QString::fromStdString(rule.Address));
    (rule.IsAllow() ? m_allow : m_deny)->setChecked(true);
    m_disabled->setChecked(rule.IsDisabled() == 1);
}

void CIPAccessDlg::accept() {
    std::optional<std::string> pattern = NormaliseIPPattern(m_address->text().toStdString());
    if (!pattern) {
        m_address->setFocus();
        Prompter().Tell(kMsgBadAddress, EPromptKind::Warning);
        return;
    }
    m_rule.Address = *pattern;
    m_rule.State = 0;
    m_rule.SetAllow(m_allow->isChecked() ? 1 : 0);
    m_rule.SetDisabled(m_disabled->isChecked() ? 1 : 0);
    QDialog::accept();
}

} // namespace bv
