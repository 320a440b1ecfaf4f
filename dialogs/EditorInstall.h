#pragma once
// Fills the main window's entry points for the group and account editors and
// their wizards.
namespace bv::dlg {

void InstallEditorHooks();

} // namespace bv::dlg
