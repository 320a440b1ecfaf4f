#pragma once
// The three folder modes: the group's folder, another member's home and a
// virtual folder. They are one handler driven by a row of the mode table
// (ModeTable.h); the class of each mode only picks its row. Every command that touches
// files is the normal mode's code, run with the mode's context.
#include <array>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "engine/EngineServices.h"
#include "engine/Rights.h"
#include "engine/modes/ModeContext.h"
#include "engine/modes/ModeTable.h"
#include "engine/modes/SessionMode.h"
#include "store/SecureEvents.h"

namespace bv {

class COnLineClient;

class CFolderModeHandler : public ISessionMode {
public:
    explicit CFolderModeHandler(const CModeRow& row) : m_row(row) {}

    std::span<const CCommandRow> Commands() const override;
    CDispatchStyle DispatchStyle() const override;
    const CModeRow& Row() const { return m_row; }

    // The mode as data for the shared path, listing and transfer code.
    CModeContext Context() const;
    CFolderModeView View() const;

    // Entry: the root, whose rules decide, the display name (virtual
    // folders) and when the stay began.
    void Prime(const std::string& root, const std::string& owner, const std::string& name,
               bool toRoot);
    void SetRootShowID(int value) { m_nRootShowID = value; }
    int RootShowID() const { return m_nRootShowID; }
    std::time_t Entered() const { return m_tEntered; }
    void SetEntered(std::time_t when) { m_tEntered = when; }
    std::string Owner() const;
    std::string Name() const;

    // The argument without the mode's PWD prefix (a path as PWD shows it).
    std::string WithoutPrefix(const std::string& argument) const;
    void OnPWD(COnLineClient& client);
    void OnCDUP(COnLineClient& client);
    void OnCWD(COnLineClient& client, const std::string& argument);

private:
    void LeaveAtRoot(COnLineClient& client);
    std::string PwdPrefix() const;
    std::string CurDir() const;
    void SetCurDir(const std::string& folder);

    const CModeRow& m_row;
    mutable std::mutex m_lock; // the session window reads the texts
    std::string m_strCurDir = "\\";
    std::string m_strRoot;
    std::string m_strOwner;
    std::string m_strName;
    int m_nRootShowID = 0;
    std::time_t m_tEntered = 0;
};

class CGroupModeHandler final : public CFolderModeHandler {
public:
    CGroupModeHandler() : CFolderModeHandler(ModeRow(SessionModeKind::Group)) {}
};

class COtherHomeModeHandler final : public CFolderModeHandler {
public:
    COtherHomeModeHandler() : CFolderModeHandler(ModeRow(SessionModeKind::OtherHome)) {}
};

class CVirtualModeHandler final : public CFolderModeHandler {
public:
    CVirtualModeHandler() : CFolderModeHandler(ModeRow(SessionModeKind::Virtual)) {}
};

// Gives a session its three folder-mode handlers.
void InstallFolderModes(COnLineClient& client);
// CDUP at the home root: into the group folder when admitted.
void EnterGroupMode(COnLineClient& client);
// CWD with "VTUAL:" and a name: into that virtual folder when it is the account's.
void EnterVirtualMode(COnLineClient& client, const std::string& name);
// Looks the account's virtual folder up by its whole path or its last part;
// empty when none matches.
std::string FindVirtualFolder(const COnLineClient& client, const std::string& name);
// A virtual folder as the client names it: slash form, one trailing '/' dropped.
std::string VirtualFolderName(const std::string& given);
// The text after a path's last separator.
std::string FolderLastPart(const std::string& path);
// The stay records of the modes a closing session is still in.
void EndFolderModeStays(COnLineClient& client);
// The group's login message as "250-" lines.
void SendGroupLoginMsg(COnLineClient& client);

} // namespace bv
