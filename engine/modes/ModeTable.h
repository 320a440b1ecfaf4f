#pragma once
// One row per mode a session can be in: the normal mode, the group folder,
// another member's home and a virtual folder. Everything that differs between
// them is a field of the row; code outside the table never asks which mode it
// is in, it reads the row of the mode the session's state bits name.
#include <array>
#include <string_view>

#include "engine/EngineServices.h"
#include "engine/Rights.h"
#include "engine/modes/ModeContext.h"
#include "engine/modes/SessionMode.h"
#include "store/SecureEvents.h"

namespace bv {

// The pseudo-folders through which clients reach the folder modes: another
// member's home from the group folder, and a virtual folder.
inline constexpr std::string_view kGroupMark = "GROUP:";
inline constexpr std::string_view kVirtualMark = "VTUAL:";

// Whom a mode's listings show as the owner of every entry.
enum class ListOwnerKind {
    Account,   // the session's account
    Nobody,    // kNoListOwner
    ModeOwner, // the mode's owner (the visited member)
};
inline constexpr const char* kNoListOwner = "None";

// What a mode's PWD prefix formats in.
enum class PwdArgument { None, Owner, Name };

struct CModeRow {
    SessionModeKind Kind;
    const char* Tag;  // in front of the mode's replies and log lines
    DWORD StateBits;  // all set while the session is in the mode
    DWORD OwnBit;     // set on entering the mode, cleared on leaving it
    bool RecordsStay; // a stay in the mode becomes a statistics record
    SessionTimeKind StayKind;
    ListOwnerKind ListOwner;
    const char* PwdPrefix; // PWD shows this (with PwdShows formatted in), then the folder
    PwdArgument PwdShows;
    // Whose rules decide, the events and records of the mode's commands.
    RightsKind Rights;
    WORD FolderRightsEvent;
    WORD FileRightsEvent;
    WORD DownloadEvent;
    WORD UploadEvent;
    WORD AppendEvent;
    WORD DeleteEvent;
    WORD FolderQuotaEvent;
    CModeContext::AccountQuota QuotaOf;
    TransferOwnerKind StatsKind;
    // Leaving the mode by CDUP at its root.
    WORD LeaveEvent;        // 0: none
    unsigned LeaveReply;    // text of the 250 that answers it
    bool RescanOnLeave;     // the account's used space is measured again
    bool ShowsMemberLines;  // its root lists the group's other members
    bool EntersMemberHomes; // CWD with kGroupMark enters a member's home
    bool NamedFolder;       // a virtual folder: entered and named with kVirtualMark
};

extern const std::array<CModeRow, kSessionModeCount> kModeTable;

// The folder modes, the one that wins first when several state bits are set:
// another member's home is a stay within the group folder, and the group
// folder's bit outranks the virtual folder's.
inline constexpr std::array<SessionModeKind, kSessionModeCount - 1> kModePrecedence{
    SessionModeKind::OtherHome, SessionModeKind::Group, SessionModeKind::Virtual};

const CModeRow& ModeRow(SessionModeKind kind);
// The row of the mode a session with these state bits is in.
const CModeRow& ModeRowOf(DWORD state);

} // namespace bv
