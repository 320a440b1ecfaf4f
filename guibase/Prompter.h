#pragma once
// Every message box and question of the program goes through one prompter, so
// tests can answer them and a run without a display never blocks on one.
#include <QMessageBox>
#include <QString>

class QWidget;

namespace bv {

enum class EPromptAnswer { Ok, Yes, No, Cancel };
// Plain: the message box shows no icon.
enum class EPromptKind { Information, Question, Warning, Error, Plain };
enum class EPromptButtons { Ok, YesNo, YesNoCancel };

class IPrompter {
public:
    virtual ~IPrompter() = default;
    virtual EPromptAnswer Ask(const QString& text, EPromptButtons buttons, EPromptKind kind) = 0;
    // A message with an OK button; texts come from the string table by id.
    EPromptAnswer Tell(unsigned messageId, EPromptKind kind = EPromptKind::Information);
    EPromptAnswer Ask(unsigned messageId, EPromptButtons buttons, EPromptKind kind);
};

// The icon of a message box: a question (Yes and No) asked as information
// shows the question mark, never the "i".
QMessageBox::Icon PromptIcon(EPromptButtons buttons, EPromptKind kind);

// Modal message boxes over `parent`.
class CMessageBoxPrompter : public IPrompter {
public:
    explicit CMessageBoxPrompter(QWidget* parent = nullptr) : m_parent(parent) {}
    using IPrompter::Ask;
    EPromptAnswer Ask(const QString& text, EPromptButtons buttons, EPromptKind kind) override;

private:
    QWidget* m_parent;
};

// The program's prompter; message boxes until something else is set.
IPrompter& Prompter();
void SetPrompter(IPrompter* prompter);

} // namespace bv
