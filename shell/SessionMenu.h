#pragma once
// The session menu every monitoring window shows on a session's row: the
// first popup of menu 139, drawn with toolbar 136's images.
#include <cstdint>
#include <functional>

class QMenu;
class QWidget;

namespace bv {

class CBVSMainFrame;

// The session menu's command ids.
enum ESessionCommand {
    ID_SESSION_WINDOW = 32807,
    ID_SESSION_FRAME = 32857,
    ID_DISCONNECT = 32810,
    ID_DISCONNECT_BLACKLIST = 32811,
    ID_BLACKLIST = 32816,
    ID_USER_SETUP = 32782,
    ID_TRACE_ROUTE = 32841,
};

// Builds the menu owned by `owner` (deleted when it closes); each command
// calls `run` with its id. `skipFirst` leaves out that many leading entries.
// NULL when the resource module has no such menu.
QMenu* MakeSessionMenu(QWidget* owner, const std::function<void(int)>& run, int skipFirst = 0);
// The same for any popup of that menu by its position (the connection
// board's group, member and account menus are 1, 2 and 3).
QMenu* MakeMonitorMenu(QWidget* owner, int popupIndex, const std::function<void(int)>& run,
                       int skipFirst = 0);
// The same for popup `popupIndex` of any right-click menu resource.
QMenu* MakeResourceMenu(QWidget* owner, int menuId, int popupIndex,
                        const std::function<void(int)>& run, int skipFirst = 0);

// Whether the session is still online, asked of the engine's own list: a
// list's row may outlive its session by a refresh.
bool SessionOnline(const CBVSMainFrame& frame, std::uint32_t session);

// Whether the command is one of those every window runs alike on a session.
bool IsCommonSessionCommand(int id);

// Runs the commands every window runs alike on a session (its window or
// frame, disconnect, black list); false for the others, which each window
// answers its own way. For a session that has ended these do nothing.
bool RunCommonSessionCommand(CBVSMainFrame& frame, std::uint32_t session, int id);

} // namespace bv
