// The message boxes' icons: a question shows the question mark, whichever
// kind its caller gave, unless it warns or reports an error.
#include <gtest/gtest.h>

#include "guibase/Prompter.h"

using bv::EPromptButtons;
using bv::EPromptKind;

TEST(Prompter, QuestionsShowTheQuestionIcon) {
    struct Case {
        EPromptButtons buttons;
        EPromptKind kind;
        QMessageBox::Icon icon;
    } cases[] = {
        {EPromptButtons::YesNo, EPromptKind::Information, QMessageBox::Question},
        {EPromptButtons::YesNoCancel, EPromptKind::Information, QMessageBox::Question},
        {EPromptButtons::YesNo, EPromptKind::Question, QMessageBox::Question},
        {EPromptButtons::Ok, EPromptKind::Information, QMessageBox::Information},
        {EPromptButtons::YesNoCancel, EPromptKind::Warning, QMessageBox::Warning},
        {EPromptButtons::YesNo, EPromptKind::Error, QMessageBox::Critical},
        {EPromptButtons::Ok, EPromptKind::Error, QMessageBox::Critical},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bv::PromptIcon(c.buttons, c.kind), c.icon)
            << int(c.buttons) << " " << int(c.kind);
}
