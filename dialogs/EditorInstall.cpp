#include "shell/EditorHooks.h"

#include "dialogs/AddGroupWizard.h"
#include "dialogs/AddUserWizard.h"
#include "dialogs/EditorInstall.h"
#include "dialogs/GroupListDlg.h"
#include "dialogs/SetupWizard.h"

namespace bv::dlg {

void InstallEditorHooks() {
    EditorHooks().AddGroupWizard = [](QWidget* parent, CGroupManager& copy) {
        CAddGroupWizardSheet wizard(copy, parent);
        return wizard.exec() == QDialog::Accepted;
    };
    EditorHooks().GroupSetup = [](QWidget* parent, CGroupManager& copy,
                                  const CEditorPreset& preset) {
        CGroupListDlg dlg(copy, parent);
        if (preset.Preset)
            dlg.OpenForGroup(preset.Name, preset.Page);
        return dlg.exec() == QDialog::Accepted;
    };
    EditorHooks().SetupWizard = [](QWidget* parent, CServerConfig& copy) {
        CSetupWizardSheet wizard(copy, parent);
        return wizard.exec() == QDialog::Accepted;
    };
    EditorHooks().AddUserWizard = [](QWidget* parent, CUserManager& copy) {
        CAddUserWizardSheet wizard(copy, parent);
        return wizard.exec() == QDialog::Accepted;
    };
}

} // namespace bv::dlg
