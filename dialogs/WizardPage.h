#pragma once
// Pieces every wizard page is built from.
#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <QWizardPage>
#include <initializer_list>

#include "dialogs/DialogKit.h"
#include "guibase/HelpContext.h"

namespace bv::dlg {

// A wrapped line of a page's text.
inline QLabel* WizardHint(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

// A page that sets its help context when shown.
class HelpPage : public QWizardPage {
public:
    HelpPage(const QString& title, int help) : m_help(help) { setTitle(title); }
    void initializePage() override { SetHelpContext(m_help); }

private:
    int m_help;
};

// A page of text only: its lines, one under the other.
inline HelpPage* TextPage(const QString& title, int help, std::initializer_list<QString> lines) {
    auto* page = new HelpPage(title, help);
    auto* layout = new QVBoxLayout(page);
    for (const QString& line : lines)
        layout->addWidget(WizardHint(line));
    layout->addStretch(1);
    return page;
}

// The intro page every wizard opens with, after its own first line.
inline HelpPage* IntroPage(const QString& title, int help, const QString& about,
                           const QString& steps) {
    return TextPage(title, help, {about, steps, Text(40236)});
}

// The closing page every wizard ends with.
inline HelpPage* ClosingPage(const QString& title, int help) {
    return TextPage(title, help, {Text(40237), Text(40238)});
}

} // namespace bv::dlg
