#pragma once
// A window that answers some commands of the main window's menus and keys
// while it is the window they are meant for: the active monitoring window,
// or a docked pane that holds the keyboard focus. The main window keeps the
// one handler of each such command; it asks the window it picks for the
// command's state and runs the command there.
#include "toolkit/CommandRegistry.h"

namespace bv {

class CCommandTarget {
public:
    virtual ~CCommandTarget() = default;
    // TRUE when this window answers `state.id`, with the state it gives it.
    virtual bool OnUpdateCommand(tk::CommandState& state) const = 0;
    // Runs a command this window answers.
    virtual void OnCommand(int id) = 0;
};

} // namespace bv
