/*
 * Shows messages to the user through a replaceable prompter. The id overloads load their text from
 * the string table and pass it to the text form of Ask, which the message-box prompter answers
 * with a modal QMessageBox. Prompter() returns whatever SetPrompter last installed, or a static
 * message-box prompter while none is set.
 */
#include "Prompter.h"

#include <QMessageBox>

#include "StringTable.h"

namespace bv {

namespace {
IPrompter* g_prompter = nullptr;
}

// Tell is Ask with only an Ok button.
EPromptAnswer IPrompter::Tell(unsigned messageId, EPromptKind kind) {
    return Ask(QString::fromStdString(res::LoadString(messageId)), EPromptButtons::Ok, kind);
}

EPromptAnswer IPrompter::Ask(unsigned messageId, EPromptButtons buttons, EPromptKind kind) {
    return Ask(QString::fromStdString(res::LoadString(messageId)), buttons, kind);
}

EPromptAnswer CMessageBoxPrompter::Ask(const QString& text, EPromptButtons buttons,
                                       EPromptKind kind) {
    QMessageBox::StandardButtons choice = QMessageBox::Ok;
    if (buttons == EPromptButtons::YesNo)
        choice = QMessageBox::Yes | QMessageBox::No;
    else if (buttons == EPromptButtons::YesNoCancel)
        choice = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    QMessageBox::Icon icon = kind == EPromptKind::Error     ? QMessageBox::Critical
                             : kind == EPromptKind::Warning ? QMessageBox::Warning
                                                            : QMessageBox::Information;
    QMessageBox box(icon, QStringLiteral("Brevaned"), text, choice, m_parent);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return EPromptAnswer::Yes;
    case QMessageBox::No:
        return EPromptAnswer::No;
    case QMessageBox::Cancel:
        return EPromptAnswer::Cancel;
    // Any other result, the Ok button included, is reported as Ok.
    default:
        return EPromptAnswer::Ok;
    }
}

IPrompter& Prompter() {
    static CMessageBoxPrompter fallback;
    return g_prompter ? *g_prompter : fallback;
}

void SetPrompter(IPrompter* prompter) {
    // The pointer is stored but not owned, so the caller keeps it alive. Passing nullptr brings
    // back the fallback.
    g_prompter = prompter;
}

} // namespace bv
