#include "guibase/EditorHooks.h"

#include "dialogs/AddGroupWizard.h"
#include "dialogs/AddUserWizard.h"
#include "dialogs/EditorInstall.h"
#include "dialogs/GroupListDlg.h"
#include "dialogs/SetupWizard.h"
#include "dialogs/UserAccountDlg.h"
#include "guibase/GuiEvents.h"
#include "guibase/MainWindowPoster.h"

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
    // OK hands back the dialog's own copy of the groups too: the group button
    // works on it.
    EditorHooks().UserSetup = [](QWidget* parent, CUserManager& users, CGroupManager& groups,
                                 const CEditorPreset& preset) {
        CUserAccountDlg dlg(users, groups, parent);
        if (preset.Preset)
            dlg.OpenForAccount(preset.Name, preset.Page);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        groups.Copy(dlg.Groups());
        return true;
    };
    EditorHooks().SetupWizard = [](QWidget* parent, CServerConfig& copy) {
        bool finished = false;
        {
            CSetupWizardSheet wizard(copy, parent);
            finished = wizard.exec() == QDialog::Accepted;
        }
        // Once the sheet is gone the windows hear of the new settings once
        // more; posted, it reaches them after the opener has saved.
        if (finished)
            MainWindowPoster().Post(new CServerNotifyEvent(NOTIFY_SETTINGS_CHANGED, 0));
        return finished;
    };
    EditorHooks().AddUserWizard = [](QWidget* parent, CUserManager& copy) {
        CAddUserWizardSheet wizard(copy, parent);
        return wizard.exec() == QDialog::Accepted;
    };
}

} // namespace bv::dlg
