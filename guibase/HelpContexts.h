#pragma once
// Every help context a window or dialog of the program sets, in one table:
// F1 opens the shipped page context-N.html of the context. The names below
// and the list the help tests walk are both made from the table, so a
// context that a window uses is one the tests ask a page for.
#include <cstddef>
#include <iterator>

namespace bv::help {

// X(name, context, where the user is when it is set)
#define BV_HELP_CONTEXTS(X)                                                                        \
    X(kAbout, 1, "about box")                                                                      \
    X(kGroupEdit, 10, "group edit dialog")                                                         \
    X(kGroupFolderRule, 11, "group folder rule")                                                   \
    X(kGroupIPRule, 12, "group IP rule")                                                           \
    X(kGroupLogOptions, 13, "group log options")                                                   \
    X(kGroupList, 14, "group list")                                                                \
    X(kPaneConnections, 20, "navigation pane, connections")                                        \
    X(kPaneServer, 21, "navigation pane, server")                                                  \
    X(kServerLogOptions, 40, "server log options")                                                 \
    X(kServerSettings, 41, "server settings")                                                      \
    X(kServerManagePage, 42, "server settings, management page")                                   \
    X(kServerLimitPage, 43, "server settings, limits page")                                        \
    X(kServerMailPage, 44, "server settings, mail page")                                           \
    X(kServerIPRule, 45, "server IP rule")                                                         \
    X(kServerFirewallPage, 46, "server settings, firewall page")                                   \
    X(kPassiveRange, 47, "passive range")                                                          \
    X(kUserAccounts, 50, "user accounts dialog")                                                   \
    X(kUserAccountPage, 51, "user accounts, account page")                                         \
    X(kUserManagePage, 52, "user accounts, management page")                                       \
    X(kUserLimitPage, 53, "user accounts, limits page")                                            \
    X(kUserFolderRule, 54, "account folder rule")                                                  \
    X(kUserIPRule, 55, "account IP rule")                                                          \
    X(kUserLogOptions, 56, "account log options")                                                  \
    X(kUserEtcPage, 57, "user accounts, other page")                                               \
    X(kServerLogWindow, 60, "server log window")                                                   \
    X(kGroupLogWindow, 61, "group log window")                                                     \
    X(kSessionWindow, 62, "session window")                                                        \
    X(kBlackList, 65, "black list window")                                                         \
    X(kTransferMonitor, 66, "transfer monitor")                                                    \
    X(kSetupWizard, 70, "setup wizard")                                                            \
    X(kSetupWizardBasics, 71, "setup wizard, basics")                                              \
    X(kSetupWizardSpeed, 72, "setup wizard, speed")                                                \
    X(kSetupWizardFunctions, 73, "setup wizard, functions")                                        \
    X(kAddGroupWizard, 80, "add-group wizard")                                                     \
    X(kAddGroupWizardBasics, 81, "add-group wizard, basics")                                       \
    X(kAddGroupWizardLimits, 82, "add-group wizard, limits")                                       \
    X(kAddUserWizard, 90, "add-user wizard")                                                       \
    X(kAddUserWizardBasics, 91, "add-user wizard, basics")                                         \
    X(kAddUserWizardLimits, 92, "add-user wizard, limits")                                         \
    X(kTraceRoute, 95, "trace route")                                                              \
    X(kIconPicker, 98, "icon picker")                                                              \
    X(kAlertSettings, 100, "alert settings")                                                       \
    X(kSecurityEvents, 101, "security event window")                                               \
    X(kConnectionBoard, 105, "connection board")

#define BV_HELP_CONTEXT_NAME(name, context, where) inline constexpr int name = context;
BV_HELP_CONTEXTS(BV_HELP_CONTEXT_NAME)
#undef BV_HELP_CONTEXT_NAME

// No context: F1 and the help menu's contents commands open the contents
// page for it. A window puts it back as it closes; a settings dialog made
// with it keeps the context its opener set.
inline constexpr int kNone = 0;

struct CHelpContextUse {
    int Context;
    const char* Where;
};

#define BV_HELP_CONTEXT_USE(name, context, where) {context, where},
inline constexpr CHelpContextUse kContexts[] = {BV_HELP_CONTEXTS(BV_HELP_CONTEXT_USE)};
#undef BV_HELP_CONTEXT_USE

// One page per context: two rows with one number would share a page meant
// for one of them, and 0 is no context at all.
constexpr bool ContextsAreDistinct() {
    for (std::size_t i = 0; i < std::size(kContexts); ++i) {
        if (kContexts[i].Context <= kNone)
            return false;
        for (std::size_t j = i + 1; j < std::size(kContexts); ++j)
            if (kContexts[i].Context == kContexts[j].Context)
                return false;
    }
    return true;
}
static_assert(ContextsAreDistinct(), "every help context has a number of its own, above 0");

} // namespace bv::help
