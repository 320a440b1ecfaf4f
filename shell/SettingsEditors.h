#pragma once
// The settings editors and wizards the main window's commands open. Each
// works on a copy of the live store that only OK commits, through
// CSettingsCommit, which saves and tells the windows.
#include <QObject>
#include <functional>

#include "guibase/EditorHooks.h"
#include "shell/SettingsCommit.h"

namespace bv {

class CBVSMainFrame;
class IEngineHost;

class CSettingsEditors : public QObject {
    Q_OBJECT
public:
    // `save` saves all four stores and tells the user when that failed.
    CSettingsEditors(const IEngineHost& engine, CSettingsCommit::Saver save);

    // The window the editors open over; nullptr while there is none.
    void SetFrame(CBVSMainFrame* frame) { m_frame = frame; }

    // TRUE for OK.
    bool OnServerSetup(bool forLogOptions = false);
    bool OnGroupSetup(const CEditorPreset& preset = {});
    bool OnUserSetup(const CEditorPreset& preset = {});
    bool OnAlertSetup();
    bool OnSetupWizard();
    bool OnAddGroupWizard();
    bool OnAddUserWizard();

signals:
    // The server settings switched the mail reports on or off.
    void mailSwitched(bool on);
    // The server settings name another statistics data source.
    void databaseChanged();

private:
    // TRUE (with the open dialog brought forward) while a modal dialog is
    // open: an editor started then would work on a copy the open one
    // overwrites, or the other way round.
    bool EditorBusy();
    // The commit of an editor or wizard: it saves (showing the progress, and
    // message 1302 on failure) and posts `notice` once.
    CSettingsCommit SavingCommit(DWORD notice = 0);
    void Save();
    void PostNotice(DWORD notice);

    const IEngineHost& m_engine;
    CSettingsCommit::Saver m_save;
    CBVSMainFrame* m_frame = nullptr;
};

// Sets a help context for the life of a dialog and clears it afterwards.
class CHelpScope {
public:
    explicit CHelpScope(int context);
    ~CHelpScope();
    CHelpScope(const CHelpScope&) = delete;
    CHelpScope& operator=(const CHelpScope&) = delete;
};

// Says that a command's window or dialog is not part of the program yet.
void TellNotBuilt(CBVSMainFrame* frame, int commandId);

} // namespace bv
