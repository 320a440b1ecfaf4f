/*
 * Fills the EditorHooks entry points with lambdas that open the group list, the account dialog and
 * the wizards modally on the objects handed in. Each lambda returns true only when its dialog
 * ended with OK. When a preset is given, the group list and the account dialog open straight on
 * the named record and page.
 */
#include "guibase/EditorHooks.h"

#include "dialogs/AddGroupWizard.h"
#include "dialogs/AddUserWizard.h"
#include "dialogs/EditorInstall.h"
#include "dialogs/GroupListDlg.h"
#include "dialogs/SetupWizard.h"
#include "dialogs/UserAccountDlg.h"

namespace bv::dlg {

void InstallEditorHooks() {
    EditorHooks().AddGroupWizard = [](QWidget* parent, CGroupManager& copy) {
        CAddGroupWizardSheet wizard(copy, parent);
        return wizard.exec() == QDialog::Accepted;
    };
    EditorHooks().GroupSetup = [](QWidget* parent, CGroupManager& copy,
                                  const CEditorPreset& preset) {
        CGroupListDlg dlg(copy, parent);
        // Only a set Preset flag makes the dialog open on a named group. For the group list, page
        // 0 opens that group's log options.
        if (preset.Preset)
            dlg.OpenForGroup(preset.Name, preset.Page);
        return dlg.exec() == QDialog::Accepted;
    };
    // OK hands back the dialog's own copy of the groups too: the group button
    // works on it.
    EditorHooks().UserSetup = [](QWidget* parent, CUserManager& users, CGroupManager& groups,
                                 const CEditorPreset& preset) {
        CUserAccountDlg dlg(users, groups, parent);
        if (preset.Preset)
            dlg.OpenForAccount(preset.Name, preset.Page);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        // This happens only after OK. A cancelled account dialog leaves the caller's groups as
        // they were.
        groups.Copy(dlg.Groups());
        return true;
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
