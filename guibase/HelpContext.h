#pragma once
// The help context of the active window or dialog; F1 opens the help page for
// it. Windows set it when they open or are activated, and 0 when they close.
namespace bv {

int HelpContext();
void SetHelpContext(int context);
// Where the help context is kept (the plug-in host table hands it out).
const int* HelpContextVariable();

// Shows the help page of `context` in the program's help window
// (HelpWindow.h); nothing where no page is shipped.
void ShowHelp(int context);

} // namespace bv
