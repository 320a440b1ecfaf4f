#pragma once
#include <functional>

// The help context of the active window or dialog; F1 opens the help page for
// it. Windows set it when they open or are activated, and 0 when they close.
namespace bv {

int HelpContext();
void SetHelpContext(int context);
// Where the help context is kept (the plug-in host table hands it out).
const int* HelpContextVariable();

// Opens the help page of `context`, through the opener the main window
// installs; nothing without one.
void ShowHelp(int context);
void SetHelpOpener(std::function<void(int context)> opener);

} // namespace bv
