/*
 * Edits one address rule in a dialog: the pattern, allow or deny radios, a switched-off box, and a
 * box of example lines that the expand button folds away. SetRule copies the rule in and fills the
 * widgets. accept normalises the pattern and rewrites the address and state of that copy, and
 * keeps the dialog open when the pattern is bad.
 */
#include "dialogs/IPAccessDlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "dialogs/AddressPattern.h"
#include "dialogs/DialogKit.h"
#include "guibase/HelpContexts.h"
#include "guibase/Prompter.h"
#include "resources/StringIds.h"
#include "store/ServerConfig.h"
#include "toolkit/RoundButton.h"

namespace bv {

using dlg::Text;

CIPAccessDlg::CIPAccessDlg(QWidget* parent)
    : SettingsDialog(parent, help::kNone, dlg::LiveServerFlag(SF_EASY_DIALOG_MOVE)) {
    setWindowTitle(Text(ids::kIPAccessTitle));
    // A new rule starts as allowed, which matches the allow radio checked below.
    m_rule.State = IP_ALLOW;
    m_address = new QLineEdit(this);
    m_address->setMinimumWidth(220);
    m_disabled = new QCheckBox(Text(ids::kSwitchedOffCheck), this);
    m_allow = new QRadioButton(Text(ids::kAllowAccess), this);
    m_deny = new QRadioButton(Text(ids::kDenyAccess), this);
    m_allow->setChecked(true);

    auto* ok = new tk::CRoundRectButton(Text(ids::kOkButton), this);
    auto* cancel = new tk::CRoundRectButton(Text(ids::kCancelButton), this);
    m_expandButton = new tk::CRoundRectButton(QStringLiteral(">>>"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CIPAccessDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CIPAccessDlg::reject);

    auto* examples = new QGroupBox(Text(ids::kExamples), this);
    auto* exampleLayout = new QVBoxLayout(examples);
    // Six consecutive string ids, each shown as one label line in the examples box.
    for (unsigned line = 40117; line <= 40122; ++line)
        exampleLayout->addWidget(new QLabel(Text(line), examples));

    auto* top = new QGridLayout;
    top->addWidget(new QLabel(Text(ids::kIPAddressLabel), this), 0, 0);
    top->addWidget(m_address, 0, 1, 1, 2);
    top->addWidget(m_allow, 1, 1);
    top->addWidget(m_deny, 1, 2);
    top->addWidget(m_disabled, 2, 1, 1, 2);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch();
    buttons->addWidget(m_expandButton);
    auto* upperPart = new QWidget(this);
    auto* upper = new QHBoxLayout(upperPart);
    upper->setContentsMargins(0, 0, 0, 0);
    upper->addLayout(top, 1);
    upper->addLayout(buttons);
    // Cut or whole, the dialog keeps its width: only its bottom edge moves.
    upperPart->setMinimumWidth(examples->sizeHint().width());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(upperPart);
    layout->addWidget(examples);

    m_expander = new dlg::ExpandHelper(this, m_expandButton, examples,
                                       dlg::LiveServerFlag(SF_EXPAND_DIALOGS));
}

void CIPAccessDlg::SetRule(const CIPItem& rule) {
    m_rule = rule;
    // The whole rule is kept, so fields the dialog does not show come back unchanged in Rule().
    m_address->setText(QString::fromStdString(rule.Address));
    (rule.IsAllow() ? m_allow : m_deny)->setChecked(true);
    m_disabled->setChecked(rule.IsDisabled() == 1);
}

void CIPAccessDlg::accept() {
    // The stored address is the normalised pattern, not the typed text. An empty result means the
    // text is refused: focus goes back to the edit and the dialog stays open.
    std::optional<std::string> pattern = NormaliseIPPattern(m_address->text().toStdString());
    if (!pattern) {
        m_address->setFocus();
        Prompter().Tell(ids::kMsgBadAddress, EPromptKind::Warning);
        return;
    }
    m_rule.Address = *pattern;
    // State is cleared first so that only the allow and disabled bits set here remain, whatever
    // SetRule or the constructor left in it.
    m_rule.State = 0;
    m_rule.SetAllow(m_allow->isChecked() ? 1 : 0);
    m_rule.SetDisabled(m_disabled->isChecked() ? 1 : 0);
    QDialog::accept();
}

} // namespace bv
