#pragma once
// Pieces every wizard page is built from.
#include <QLabel>
#include <QString>
#include <QWizardPage>

#include "shell/HelpContext.h"

namespace bv::dlg {

// A wrapped line of a page's text.
inline QLabel* WizardHint(const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text));
    label->setWordWrap(true);
    return label;
}

// A page that sets its help context when shown.
class HelpPage : public QWizardPage {
public:
    HelpPage(const char* title, int help) : m_help(help) { setTitle(QString::fromUtf8(title)); }
    void initializePage() override { SetHelpContext(m_help); }

private:
    int m_help;
};

} // namespace bv::dlg
