/*
 * Sends every message and question through one IPrompter. The overloads that take an id load the
 * text from the string table and pass it to the virtual Ask. CMessageBoxPrompter shows a modal
 * QMessageBox, or prints the text when running on the offscreen platform. Prompter() returns the
 * prompter given to SetPrompter, or else a static box prompter with no parent.
 */
#include "guibase/Prompter.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>

#include "resources/StringIds.h"
#include "resources/StringTable.h"

namespace bv {

namespace {
// The pointer is not owned: whoever sets it must keep the object alive, or clear it with nullptr.
IPrompter* g_prompter = nullptr;
} // namespace

EPromptAnswer IPrompter::Tell(unsigned messageId, EPromptKind kind) {
    return Ask(QString::fromStdString(res::LoadString(messageId)), EPromptButtons::Ok, kind);
}

EPromptAnswer IPrompter::Ask(unsigned messageId, EPromptButtons buttons, EPromptKind kind) {
    return Ask(QString::fromStdString(res::LoadString(messageId)), buttons, kind);
}

QMessageBox::Icon PromptIcon(EPromptButtons buttons, EPromptKind kind) {
    switch (kind) {
    case EPromptKind::Error:
        return QMessageBox::Critical;
    case EPromptKind::Warning:
        return QMessageBox::Warning;
    case EPromptKind::Question:
        return QMessageBox::Question;
    case EPromptKind::Plain:
        return QMessageBox::NoIcon;
    case EPromptKind::Information:
        break;
    }
    // Information with only OK shows the "i"; Information with Yes/No buttons shows the question
    // mark.
    return buttons == EPromptButtons::Ok ? QMessageBox::Information : QMessageBox::Question;
}

EPromptAnswer CMessageBoxPrompter::Ask(const QString& text, EPromptButtons buttons,
                                       EPromptKind kind) {
    // Without a screen nobody could answer a message box: the text goes to the
    // standard error and the question takes its first answer.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        std::fprintf(stderr, "Brevaned: %s\n", text.toLocal8Bit().constData());
        // The first answer is OK for an OK-only box and Yes for any question, so a run without a
        // display goes on as if the user agreed.
        return buttons == EPromptButtons::Ok ? EPromptAnswer::Ok : EPromptAnswer::Yes;
    }
    QMessageBox::StandardButtons choice = QMessageBox::Ok;
    if (buttons == EPromptButtons::YesNo)
        choice = QMessageBox::Yes | QMessageBox::No;
    else if (buttons == EPromptButtons::YesNoCancel)
        choice = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    QMessageBox box(PromptIcon(buttons, kind),
                    QString::fromStdString(res::LoadString(ids::kCaption)), text, choice, m_parent);
    // Any result not listed, OK among them, is taken as EPromptAnswer::Ok.
    switch (box.exec()) {
    case QMessageBox::Yes:
        return EPromptAnswer::Yes;
    case QMessageBox::No:
        return EPromptAnswer::No;
    case QMessageBox::Cancel:
        return EPromptAnswer::Cancel;
    default:
        return EPromptAnswer::Ok;
    }
}

IPrompter& Prompter() {
    static CMessageBoxPrompter fallback;
    // The fallback has no parent widget, so its boxes are not placed over any particular window.
    return g_prompter ? *g_prompter : fallback;
}

void SetPrompter(IPrompter* prompter) {
    g_prompter = prompter;
}

} // namespace bv
