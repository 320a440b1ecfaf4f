#pragma once
// Fills the main window's editor entry points with the settings dialogs.
namespace bv {

void InstallDialogHooks();

} // namespace bv
