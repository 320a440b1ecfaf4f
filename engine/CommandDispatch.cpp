/*
 * Runs one parsed command line through a mode's table. It takes the channel's tokens and clears
 * them, logs the line, stamps the last-command time, then either refuses the line or calls the
 * row's handler. In a folder mode, an unknown word or a zero-byte argument is refused under a
 * CModeReplies, so the refusal is logged with the mode's flags. Before the login, StartAnswer must
 * run before any reply so that FirstReplyCode belongs to this command.
 */
#include "engine/CommandDispatch.h"

#include <ctime>
#include <optional>

#include "engine/OnLineClient.h"
#include "engine/TextFormat.h"
#include "platform/TextCompare.h"
#include "resources/StringIds.h"

namespace bv {
namespace {

constexpr const char* kMaskedPass = "PASS *****";

// The line as the log shows it: the text before a zero byte, and a password
// only where the session's commands allow it.
std::string LoggedLine(COnLineClient& client, const std::string& word, const std::string& argument,
                       const CDispatchStyle& style) {
    if (style.MasksPassword && EqualsNoCase(word, "PASS") && client.Commands().HidesPassword())
        return kMaskedPass;
    // Cuts the argument at its first zero byte; with none, find gives npos and substr keeps it
    // whole, so "a\0b" logs as "a".
    return std::string(style.Tag) + word + " " + argument.substr(0, argument.find('\0'));
}

} // namespace

const CCommandRow* FindCommand(std::span<const CCommandRow> table, std::string_view word) {
    for (const CCommandRow& row : table)
        if (EqualsNoCase(word, row.Verb))
            return &row;
    return nullptr;
}

void DispatchCommand(COnLineClient& client, std::span<const CCommandRow> table,
                     const CDispatchStyle& style) {
    CControlChannel& control = client.Control();
    // A copy, since ClearTokens on the next line would empty a reference.
    const std::vector<std::string> tokens = control.Tokens();
    control.ClearTokens();
    if (tokens.empty() || tokens[0].empty())
        return;
    const std::string& word = tokens[0];
    const std::string argument = tokens.size() > 1 ? tokens[1] : std::string();
    client.LogHeldSessionLine(style.LogFlags, LOG_COMMAND,
                              LoggedLine(client, word, argument, style));
    client.Status().SetLastCommandTime(std::time(nullptr));

    const bool beforeLogin = !client.IsOption(OPT_LOGGED_IN);
    // Whether a user ID existed before this command; compared after the run, it tells whether this
    // command (such as USER) set one.
    const bool named = !client.Status().UserID().empty();
    if (beforeLogin)
        control.StartAnswer();
    const CCommandRow* row = FindCommand(table, word);
    // A folder mode's refusals of what it cannot run are its own replies,
    // logged for the group as well.
    std::optional<CModeReplies> modeRefusal;
    // Lives until the function returns, so the refusal below is logged under the mode's flags.
    if (!style.Tag.empty() && (!row || argument.find('\0') != std::string::npos))
        modeRefusal.emplace(client, style.LogFlags);
    if (!client.IsOption(OPT_LOGGED_IN) && (!row || !row->BeforeLogin)) {
        control.Reply(FTP_NOT_LOGGED_IN, ids::kNotLoggedIn);
        client.PostSecureEvent(SEID_SERVER_NO_ACCOUNT);
    } else if (!row) {
        control.Reply(FTP_BAD_COMMAND, ids::kSyntaxError);
        client.PostSecureEvent(SEID_SERVER_UNKNOWN_COMMAND);
    } else if (argument.find('\0') != std::string::npos) {
        // A zero byte never reaches a handler.
        control.Reply(FTP_BAD_ARGUMENT, ids::kBadArgument);
    } else if (row->ModeReplies) {
        const CModeReplies replies(client, style.LogFlags);
        row->Run(client, argument);
    } else {
        row->Run(client, argument);
    }
    // Counted only while still logged out and not closing, so a PASS that logs in is never
    // counted.
    if (beforeLogin && !client.IsOption(OPT_LOGGED_IN) && !client.IsClosing())
        client.Commands().CountBeforeLogin(control.FirstReplyCode(),
                                           !named && !client.Status().UserID().empty());
}

} // namespace bv
