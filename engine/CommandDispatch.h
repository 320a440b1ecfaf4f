#pragma once
// The one step every command line takes, in whatever mode the session is in:
// logged, timed, checked for the login, for a zero byte and for a known word,
// then handed to the row of the mode's table that names it. The normal mode
// and the folder modes differ only in their tables and in how they log.
#include <span>
#include <string>
#include <string_view>

#include "store/Archive.h"

namespace bv {

class COnLineClient;

// What a command's argument means to the router of the virtual folders: a
// folder that may lie in another of the account's virtual folders (MKD, RMD),
// one the session moves to (XCWD), or that too, where "/" leaves the virtual
// folders for the home (CWD).
enum class EFolderArgument { None, Names, Enters, EntersOrLeaves };

// One command word of a mode.
struct CCommandRow {
    std::string_view Verb;
    void (*Run)(COnLineClient& client, const std::string& argument) = nullptr;
    // AUTH, FEAT, USER, PASS and QUIT run before the login; nothing else does.
    bool BeforeLogin = false;
    // A folder mode's own command: its replies are logged with the mode's flags.
    bool ModeReplies = false;
    EFolderArgument Folder = EFolderArgument::None;
};

// How a mode logs its command lines.
struct CDispatchStyle {
    DWORD LogFlags = 0;
    std::string_view Tag; // in front of the logged line
    // The normal mode logs a password only for an anonymous account without one.
    bool MasksPassword = false;
};

// The row of `table` that names `word` (letter case ignored); none when the
// word is unknown.
const CCommandRow* FindCommand(std::span<const CCommandRow> table, std::string_view word);

// Runs the command line the session parsed last through `table`, and empties it.
void DispatchCommand(COnLineClient& client, std::span<const CCommandRow> table,
                     const CDispatchStyle& style);

} // namespace bv
