#include "EditorHooks.h"

#include "AddGroupWizard.h"
#include "AddUserWizard.h"
#include "EditorInstall.h"
#include "SetupWizard.h"

namespace bv::dlg {

void InstallEditorHooks() {
    EditorHooks().AddGroupWizard = [](QWidget* parent, CGroupManager& copy) {
        CAddGroupWizardSheet wizard(copy, parent);
        return wizard.exec() == QDialog::Accepted;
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
