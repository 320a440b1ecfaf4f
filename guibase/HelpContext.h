#pragma once
// The help context of the active window or dialog; F1 opens the help page for
// it. Windows set it when they open or are activated, and 0 when they close.
namespace bv {

int HelpContext();
void SetHelpContext(int context);

} // namespace bv
