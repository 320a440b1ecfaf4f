/*
 * Hands the statistics manager the Qt data source chooser and fills the server and alert setup
 * entry points with lambdas. Each lambda runs its dialog modally on the copy it is given and
 * returns whether the dialog was accepted.
 */
#include "dialogs/DialogHooks.h"

#include "dialogs/AlertSetupDlg.h"
#include "dialogs/DataSourceDlg.h"
#include "dialogs/ServerSetupDlg.h"
#include "guibase/EditorHooks.h"
#include "statsdb/MDBManager.h"

namespace bv {

void InstallDialogHooks() {
    // Static, so the pointer given to CMDBManager stays valid for the rest of the program.
    static CQtDataSourceChooser chooser;
    CMDBManager::SetDataSourceChooser(&chooser);
    CEditorHooks& hooks = EditorHooks();
    hooks.ServerSetup = [](QWidget* parent, CServerConfig& copy, bool forLogOptions) {
        CServerSetupDlg dialog(copy, forLogOptions, parent);
        return dialog.exec() == QDialog::Accepted;
    };
    hooks.AlertSetup = [](QWidget* parent, CSecureManager& copy) {
        CAlertSetupDlg dialog(copy, parent);
        return dialog.exec() == QDialog::Accepted;
    };
}

} // namespace bv
