#pragma once
// Pieces every wizard page is built from.
#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <QWizardPage>
#include <initializer_list>

#include "guibase/HelpContext.h"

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

// A page of text only: its lines, one under the other.
inline HelpPage* TextPage(const char* title, int help, std::initializer_list<const char*> lines) {
    auto* page = new HelpPage(title, help);
    auto* layout = new QVBoxLayout(page);
    for (const char* line : lines)
        layout->addWidget(WizardHint(line));
    layout->addStretch(1);
    return page;
}

// The intro page every wizard opens with, after its own first line.
inline HelpPage* IntroPage(const char* title, int help, const char* about, const char* steps) {
    return TextPage(title, help, {about, steps, "[다음] 버튼을 누르면 설정을 시작합니다."});
}

// The closing page every wizard ends with.
inline HelpPage* ClosingPage(const char* title, int help) {
    return TextPage(title, help,
                    {"지금까지 설정한 내용을 저장하시려면 [마침]을 누르시고,",
                     "설정한 내용을 버리려면 [취소], 변경하시려면 [뒤로]버튼을 누르시면 됩니다."});
}

} // namespace bv::dlg
