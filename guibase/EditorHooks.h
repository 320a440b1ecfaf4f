#pragma once
// One entry point per settings editor, wizard and dialog that the main
// window's commands open. Each editor works on the copy it is given and
// returns TRUE for OK; the command then copies it back, saves and notifies.
// An entry point that is not filled yet makes its command say so.
#include <functional>
#include <string>

class QWidget;

namespace bv {

class CGroupManager;
class CSecureManager;
class CServerConfig;
class CUserManager;
class IAlertPopup;

// Where an editor opens: which page, and which group or account.
struct CEditorPreset {
    bool Preset = false;
    int Page = 0;
    std::string Name;
};

struct CEditorHooks {
    // `forLogOptions`: opened for the log options (management page, advanced
    // log settings open).
    std::function<bool(QWidget* parent, CServerConfig& copy, bool forLogOptions)> ServerSetup;
    std::function<bool(QWidget* parent, CGroupManager& copy, const CEditorPreset& preset)>
        GroupSetup;
    // The accounts dialog edits groups too.
    std::function<bool(QWidget* parent, CUserManager& users, CGroupManager& groups,
                       const CEditorPreset& preset)>
        UserSetup;
    std::function<bool(QWidget* parent, CSecureManager& copy)> AlertSetup;
    std::function<bool(QWidget* parent, CServerConfig& copy)> SetupWizard;
    std::function<bool(QWidget* parent, CGroupManager& copy)> AddGroupWizard;
    std::function<bool(QWidget* parent, CUserManager& copy)> AddUserWizard;
    // Runs the trace route dialog; `host` may be empty.
    std::function<void(QWidget* parent, const std::string& host)> TraceRoute;
    // The built-in update check, used when the updater cannot be started.
    std::function<void(QWidget* parent)> ShowUpdateCheck;
    // Makes the modeless alert pop-up the main window shows security events in.
    std::function<IAlertPopup*(QWidget* parent)> MakeAlertPopup;
};

CEditorHooks& EditorHooks();

} // namespace bv
