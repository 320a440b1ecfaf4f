#pragma once
// The folder rules of a group or of an account as a rule list: the rows, and
// the folder-rights dialog of the matching form to add and edit them. The
// group edit dialog and the account's limits page both build their lists
// here.
#include <QString>
#include <functional>
#include <vector>

#include "dialogs/DialogKit.h"
#include "guibase/HelpContexts.h"

namespace bv::dlg {

struct DirRuleListSetup {
    // The folder the picker of a new rule starts at.
    std::function<QString()> HomeFolder;
    // Asked once per new rule: true makes that rule start on the home folder
    // with its rights shown. The owner clears its own flag when asked.
    std::function<bool()> TakeHomePreset;
    // The help context while the folder-rights dialog is open.
    int HelpWhileOpen = help::kNone;
    // The path column's width until it is first fitted.
    int PathWidth = 120;
};

// Sizes the path column to fit its header and its longest path, narrower as
// well as wider, and widens the rights column where its texts need more than
// its own width; the list does it itself after each change of its rules.
void FitDirRuleColumns(RuleListEditor* editor);

// `Item` is CGroupDirItem or CUserDirItem; the list edits `items` in place.

template <class Item>
RuleListEditor* MakeDirRuleEditor(std::vector<Item>& items, DirRuleListSetup setup,
                                  QWidget* parent = nullptr);

} // namespace bv::dlg
