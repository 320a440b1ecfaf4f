#include "DialogHooks.h"

#include "AlertSetupDlg.h"
#include "DataSourceDlg.h"
#include "EditorHooks.h"
#include "MDBManager.h"
#include "ServerSetupDlg.h"

namespace bv {

void InstallDialogHooks() {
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
