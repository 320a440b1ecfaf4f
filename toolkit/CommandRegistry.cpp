/*
 * Keeps one lazily made QAction per command id, plus two lookups: exact handlers first, then
 * ranges in the order they were added. Action builds an action from resources and wires its
 * trigger to Dispatch. QueryState builds a state from the defaults, the no-handler rule and an
 * update handler, and Apply copies that state onto an action. Setting an exact handler or update
 * for a command that already has an action refreshes it at once. Range handlers do not, and wait
 * for the next UpdateCommand or UpdateCommands.
 */
#include "toolkit/CommandRegistry.h"

#include "resources/module/ResourceModule.h"

namespace bv::tk {

using res::ResourceModule;

CommandRegistry::CommandRegistry(QObject* parent, std::vector<int> menuIds)
    : QObject(parent), m_menuIds(std::move(menuIds)) {}

QAction* CommandRegistry::Action(int commandId) {
    // Repeated calls return the same action, so every menu and toolbar shares one state.
    if (auto it = m_actions.find(commandId); it != m_actions.end())
        return it->second;
    auto* action = new QAction(this);
    action->setData(commandId);
    QString text;
    // The first menu in m_menuIds that lists the command wins; if none does, the text stays empty.
    for (int menuId : m_menuIds)
        if (auto menu = ResourceModule::Menu(menuId))
            if (const res::MenuEntry* entry = menu->FindCommand(commandId)) {
                text = entry->text;
                break;
            }
    // The key text after the tab comes from the shortcut itself.
    action->setText(text.section('\t', 0, 0));
    action->setStatusTip(ResourceModule::StatusTip(unsigned(commandId)));
    const QString tip = ResourceModule::ToolTip(unsigned(commandId));
    // An empty tip leaves the action's default tooltip in place.
    if (!tip.isEmpty())
        action->setToolTip(tip);
    // Only the first accelerator found for the command is used.
    for (const res::Accelerator& key : ResourceModule::Accelerators(128))
        if (key.commandId == commandId) {
            action->setShortcut(key.keys);
            break;
        }
    action->setIcon(ResourceModule::CommandIcon(commandId));
    action->setIconVisibleInMenu(true);
    connect(action, &QAction::triggered, this, [this, commandId] { Dispatch(commandId); });
    m_actions[commandId] = action;
    // A new action is brought in line with its handlers at once.
    UpdateCommand(commandId);
    return action;
}

void CommandRegistry::SetHandler(int commandId, CommandHandler handler) {
    m_handlers[commandId] = std::move(handler);
    if (HasAction(commandId))
        UpdateCommand(commandId);
}

void CommandRegistry::SetUpdateHandler(int commandId, UpdateHandler handler) {
    m_updates[commandId] = std::move(handler);
    if (HasAction(commandId))
        UpdateCommand(commandId);
}

void CommandRegistry::SetRangeHandler(int first, int last, CommandHandler handler) {
    // Ranges are never replaced or removed. Because the search stops at the first match, a later
    // range only counts for ids that no earlier range with a handler covers.
    m_ranges.push_back({first, last, std::move(handler), nullptr});
}

void CommandRegistry::SetRangeUpdateHandler(int first, int last, UpdateHandler handler) {
    m_ranges.push_back({first, last, nullptr, std::move(handler)});
}

const CommandHandler* CommandRegistry::FindHandler(int commandId) const {
    // An exact entry holding an empty function falls through to the ranges.
    if (auto it = m_handlers.find(commandId); it != m_handlers.end() && it->second)
        return &it->second;
    for (const Range& r : m_ranges)
        if (r.handler && commandId >= r.first && commandId <= r.last)
            return &r.handler;
    return nullptr;
}

const UpdateHandler* CommandRegistry::FindUpdate(int commandId) const {
    if (auto it = m_updates.find(commandId); it != m_updates.end() && it->second)
        return &it->second;
    for (const Range& r : m_ranges)
        if (r.update && commandId >= r.first && commandId <= r.last)
            return &r.update;
    return nullptr;
}

CommandState CommandRegistry::QueryState(int commandId) const {
    CommandState state;
    state.id = commandId;
    // The update handler runs after the no-handler rule, so it can re-enable the command.
    if (m_disableWithoutHandler && !FindHandler(commandId))
        state.enabled = false;
    if (const UpdateHandler* update = FindUpdate(commandId))
        (*update)(state);
    return state;
}

bool CommandRegistry::Dispatch(int commandId) {
    const CommandHandler* handler = FindHandler(commandId);
    if (!handler)
        return false;
    // Only an update handler can block a dispatch; the no-handler rule cannot, because a handler
    // was just found.
    if (FindUpdate(commandId) && !QueryState(commandId).enabled)
        return false;
    // Copy: the handler may replace itself.
    CommandHandler run = *handler;
    run(commandId);
    // A checkable action toggled itself on the click; the handler's state wins.
    UpdateCommand(commandId);
    emit commandDispatched(commandId);
    return true;
}

void CommandRegistry::Apply(QAction* action, const CommandState& state) {
    action->setEnabled(state.enabled);
    // Once checkable, an action stays checkable: a later state without SetCheck unchecks it rather
    // than making it plain.
    if (state.checkable || action->isCheckable()) {
        action->setCheckable(true);
        action->setChecked(state.checked);
    }
    if (!state.text.isEmpty())
        action->setText(state.text);
}

bool CommandRegistry::UpdateCommand(int commandId) {
    auto it = m_actions.find(commandId);
    // The result only says whether an update handler exists; it is true even when there is no
    // action to refresh.
    const bool has = FindUpdate(commandId) != nullptr;
    if (it != m_actions.end())
        Apply(it->second, QueryState(commandId));
    return has;
}

void CommandRegistry::UpdateCommands() {
    // Only commands that already have an action are refreshed.
    for (const auto& [id, action] : m_actions)
        Apply(action, QueryState(id));
    emit commandsUpdated();
}

} // namespace bv::tk
