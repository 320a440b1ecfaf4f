#pragma once
// The three folder modes: the group's folder, another member's home and a
// virtual folder. Each mode's class has the same members, driven by its row of
// the mode table (ModeTable.h): a dispatcher, tagged replies, a handler per
// command and a completion per transfer. The handlers that touch files run
// the normal mode's code with the mode's context.
#include <array>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "engine/EngineServices.h"
#include "engine/Rights.h"
#include "engine/Transfers.h"
#include "engine/modes/ModeContext.h"
#include "engine/modes/ModeTable.h"
#include "engine/modes/SessionMode.h"
#include "store/SecureEvents.h"

namespace bv {

class COnLineClient;

class CFolderModeHandler : public ISessionMode {
public:
    explicit CFolderModeHandler(const CModeRow& row) : m_row(row) {}

    // The session the handler serves for its whole life.
    void SetClient(COnLineClient* client) { m_pClient = client; }

    std::span<const CCommandRow> Commands() const override;
    CDispatchStyle DispatchStyle() const override;
    const CModeRow& Row() const { return m_row; }

    // Replies logged with the mode's tag, and to the group's log.
    bool Reply(int code, unsigned textId);
    bool ReplyText(int code, const std::string& text);
    // Runs the command line the session split last through the mode's table.
    void DispatchCommand();

    // The mode's command handlers, run by its table.
    void OnPWD();
    void OnCDUP();
    void OnCWD(const std::string& argument);
    void OnSIZE(const std::string& argument);
    void OnLIST(const std::string& argument);
    void OnNLST(const std::string& argument);
    void OnRETR(const std::string& argument);
    void OnSTOR(const std::string& argument);
    void OnAPPE(const std::string& argument);
    void OnRNFR(const std::string& argument);
    void OnRNTO(const std::string& argument);
    void OnDELE(const std::string& argument);
    void OnRMD(const std::string& argument);
    void OnMKD(const std::string& argument);
    // The end of a transfer that ends while the session is in this mode.
    void OnRETRDone(TransferResult result);
    void OnSTORDone(TransferResult result, bool overLimit);
    void OnAPPEDone(TransferResult result, bool overLimit);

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

    // The argument without the mode's PWD prefixes (a path as PWD shows it).
    std::string WithoutPrefix(const std::string& argument) const;

    // Everything the handler keeps, taken before a switch of folders and
    // put back when the switch is refused.
    struct CSavedFields {
        std::string Path;
        std::string CurDir;
        std::string Root;
        std::string Owner;
        std::string Name;
        int RootShowID = 0;
        std::time_t Entered = 0;
    };
    CSavedFields SavedFields() const;
    void RestoreFields(const CSavedFields& saved);

protected:
    COnLineClient& Client() const { return *m_pClient; }

private:
    void LeaveAtRoot();
    std::string PwdPrefix() const;
    std::string CurDir() const;
    void SetCurDir(const std::string& folder);
    // Runs a handler of the shared code; the path it resolved becomes the
    // mode's working path.
    template <typename Run> void Resolving(Run run);

    COnLineClient* m_pClient = nullptr;
    const CModeRow& m_row;
    mutable std::mutex m_lock; // the session window reads the texts
    std::string m_strPath;     // the last path a command resolved, or PWD's text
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

    // CWD with "GROUP:" and a member's ID: into that member's home.
    void EnterOtherHome(std::string memberId);
    // The visited member's login message as "250-" lines.
    void SendOtherLoginMsg();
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

} // namespace bv
