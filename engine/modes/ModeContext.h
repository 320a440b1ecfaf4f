#pragma once
// What a folder mode lends the shared path, rights, listing and transfer
// code: its root and current folder, whose rules decide, which events and
// statistics records it produces and how its replies and log lines are
// tagged. The normal mode and the folder modes differ only in this data.
#include <string>
#include <vector>

#include "engine/EngineServices.h"
#include "engine/Rights.h"
#include "store/SecureEvents.h"

namespace bv {

struct CModeContext {
    std::string Root;   // physical root of the mode
    std::string CurDir; // the client's folder below the root, "\" form; "\" = the root
    CRightsOwner Rights;
    WORD FolderRightsEvent = SEID_USER_FOLDER_RIGHTS;
    WORD FileRightsEvent = SEID_USER_FILE_RIGHTS;
    WORD DownloadEvent = SEID_USER_DOWNLOAD;
    WORD UploadEvent = SEID_USER_UPLOAD;
    WORD AppendEvent = SEID_USER_APPEND;
    WORD DeleteEvent = SEID_USER_DELETE;
    WORD FolderQuotaEvent = SEID_USER_FOLDER_QUOTA;
    WORD OverLimitEvent = SEID_USER_ACCOUNT_QUOTA; // an upload that passed its limit
    // Whose account quota caps uploads: the session's account, the visited
    // member (measured when the home was entered) or nobody's.
    enum class AccountQuota { Own, Member, None } QuotaOf = AccountQuota::Own;
    bool AutoRun = true;            // uploaded files may be opened by the account's auto-run
    bool RescanAfterRemoval = true; // DELE and RMD measure the account's home again
    bool RefuseThreeDots = true;    // RETR and STOR refuse "..." in their argument
    TransferOwnerKind StatsKind = TransferOwnerKind::Account;
    std::string StatsOwner; // group name or visited member; empty for the account
    // Where its file lines and transfer lines go: the folder modes' also
    // reach the group's log.
    DWORD LogFlags = LIF_SERVER | LIF_USER;
    bool ShowVirtualFolders = false; // LIST at the root shows the account's virtual folders
    // A group folder: LIST of its root leaves out an entry named like the
    // session's account and, with ShowMemberLines, shows one line per other
    // member of the group instead; empty: none.
    std::string MemberLinesGroup;
    bool ShowMemberLines = false;
    std::string ListOwner;           // owner column of listings; empty: the account ID
    bool ReportMissingFolder = true; // LIST of a missing folder is reported
    // The texts in front of a path as the mode's PWD shows it, taken off in
    // this order; the normal mode has none.
    std::vector<std::string> Prefixes;

    bool AtRoot() const { return CurDir == "/" || CurDir == "\\" || CurDir.empty(); }
    // The argument without the mode's prefixes: each one found is cut off
    // with everything before it, so a path built from PWD's answer names
    // what it showed.
    std::string WithoutPrefix(std::string argument) const;
};

// What the session window shows of the mode a session is in, copied at once
// under the lock that guards it.
struct CFolderModeView {
    std::string CurDir; // "\" form below the root
    std::string Root;
    std::string Owner; // the account, group name or visited member
    std::string Name;  // the virtual folder's name, slash form; empty elsewhere
    std::string Path;  // the last path a command resolved, or the text PWD showed

    bool operator==(const CFolderModeView&) const = default;
};

} // namespace bv
