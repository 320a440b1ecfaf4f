#pragma once
// The command registry: one QAction per command id, shared by the menu bar,
// the toolbars, the tray menu and every context menu.
//
// An action's text comes from the first menu resource that lists the command
// (the main menu 128 first), its status tip and tooltip from the command's
// prompt string ("status text\ntooltip"), its shortcut from accelerator table
// 128 and its icon from the main menu images (toolbar 129). Enabled and
// checked states are computed by update handlers, run by UpdateCommands()
// (before a menu opens and on the frame's idle timer). Triggering an action,
// or Dispatch(id) from code, runs the command's handler; a command id range
// (plug-ins, group log windows) can share one handler that receives the id.
#include <QAction>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <vector>

namespace bv::tk {

// What an update handler sets; the defaults leave a command enabled and
// unchecked. `text` empty keeps the action's text.
struct CommandState {
    int id = 0;
    bool enabled = true;
    bool checked = false;
    bool checkable = false;
    QString text;
    void Enable(bool on = true) { enabled = on; }
    void SetCheck(bool on = true) {
        checkable = true;
        checked = on;
    }
    void SetText(const QString& t) { text = t; }
};

using CommandHandler = std::function<void(int commandId)>;
using UpdateHandler = std::function<void(CommandState& state)>;

class CommandRegistry : public QObject {
    Q_OBJECT
public:
    // `menuIds` are the menu resources searched for command texts, in order.
    explicit CommandRegistry(QObject* parent = nullptr,
                             std::vector<int> menuIds = {128, 138, 139, 163});

    // The one action of a command, made on first use. Never nullptr.
    QAction* Action(int commandId);
    bool HasAction(int commandId) const { return m_actions.count(commandId) != 0; }

    void SetHandler(int commandId, CommandHandler handler);
    void SetUpdateHandler(int commandId, UpdateHandler handler);
    // Handlers for every id in [first, last].
    void SetRangeHandler(int first, int last, CommandHandler handler);
    void SetRangeUpdateHandler(int first, int last, UpdateHandler handler);

    bool HasHandler(int commandId) const { return FindHandler(commandId) != nullptr; }
    // Runs the command's handler; false when it has none or it is disabled by
    // its update handler.
    bool Dispatch(int commandId);
    // Runs the update handler of one command (true when it has one) or of
    // every command that has an action.
    bool UpdateCommand(int commandId);
    void UpdateCommands();
    // The state the update handler gives now, without touching the action.
    CommandState QueryState(int commandId) const;

    // Commands without a handler are shown disabled (the framework's rule).
    void SetDisableWithoutHandler(bool on) { m_disableWithoutHandler = on; }

signals:
    void commandDispatched(int commandId);
    // After UpdateCommands(): the frame's command-update pass, which the
    // frame's docking bars follow for their dialogs' controls.
    void commandsUpdated();

private:
    const CommandHandler* FindHandler(int commandId) const;
    const UpdateHandler* FindUpdate(int commandId) const;
    void Apply(QAction* action, const CommandState& state);

    std::vector<int> m_menuIds;
    std::map<int, QAction*> m_actions;
    std::map<int, CommandHandler> m_handlers;
    std::map<int, UpdateHandler> m_updates;
    struct Range {
        int first, last;
        CommandHandler handler;
        UpdateHandler update;
    };
    std::vector<Range> m_ranges;
    bool m_disableWithoutHandler = false;
};

} // namespace bv::tk
