#pragma once
// One address rule: the pattern, allow or deny, and whether it is switched
// off for now.
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

#include "dialogs/DialogKit.h"
#include "store/Records.h"

namespace bv {

class CIPAccessDlg : public dlg::SettingsDialog {
    Q_OBJECT
public:
    explicit CIPAccessDlg(QWidget* parent = nullptr);

    // Before exec: the rule edited (a new rule keeps the defaults: allow, on).
    void SetRule(const CIPItem& rule);
    // After OK: the normalised pattern and the chosen state bits.
    CIPItem Rule() const { return m_rule; }

    QLineEdit* AddressEdit() const { return m_address; }
    QCheckBox* DisabledCheck() const { return m_disabled; }
    QRadioButton* DenyRadio() const { return m_deny; }
    QPushButton* ExpandButton() const { return m_expandButton; }
    dlg::ExpandHelper* Expander() const { return m_expander; }

    void accept() override;

private:
    QLineEdit* m_address;
    QCheckBox* m_disabled;
    QRadioButton* m_allow;
    QRadioButton* m_deny;
    QPushButton* m_expandButton;
    dlg::ExpandHelper* m_expander;
    CIPItem m_rule;
};

} // namespace bv
