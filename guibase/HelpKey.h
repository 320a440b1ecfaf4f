#pragma once
// F1 in a dialog, a property sheet or a wizard opens the help page of the
// help context, as the main window's help command and a wizard's 도움말
// button do. The main window's F1 is a shortcut, which a modal dialog holds
// back: the key then reaches the dialog, and the help key takes it there.
namespace bv {

// Installs the help key on the application; a second call does nothing.
void InstallHelpKey();

} // namespace bv
