/*
 * Maps each command id to one lazily made QAction, an optional handler, an optional update handler
 * and any number of inclusive id ranges. Define wires the action's triggered signal to Dispatch.
 * Define, SetHandler and SetUpdate each end with Update, so the enabled state follows whichever of
 * them runs last. Dispatch refreshes the state, refuses a disabled action, then prefers an exact
 * handler over a range.
 */
#include "CommandTable.h"

#include <QAction>

namespace bv {

CCommandTable::CCommandTable(QObject* parent) : QObject(parent) {}

QAction* CCommandTable::Define(int id, const QString& text, const QKeySequence& shortcut,
                               bool checkable) {
    // A reference into the map: the first Define of an id makes the entry. A repeated Define
    // reuses the same action and connection and only changes its text, flags and, when one is
    // given, its shortcut.
    QAction*& action = m_actions[id];
    if (!action) {
        action = new QAction(this);
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { Dispatch(id); });
    }
    // The menu shows the shortcut itself; the hint after the tab is dropped.
    action->setText(text.section(QLatin1Char('\t'), 0, 0));
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        // The key works while any window of the application is active, not only the main window.
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    action->setCheckable(checkable);
    // Applies handlers and update handlers registered before the action existed.
    Update(id);
    return action;
}

QAction* CCommandTable::Action(int id) const {
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void CCommandTable::SetHandler(int id, Handler handler) {
    m_handlers[id] = std::move(handler);
    Update(id);
}

void CCommandTable::SetUpdate(int id, UpdateHandler update) {
    m_updates[id] = std::move(update);
    Update(id);
}

void CCommandTable::SetRangeHandler(int first, int last, RangeHandler handler) {
    // Ranges are only appended, and FindRange returns the first match, so an earlier range wins
    // where two overlap.
    m_ranges.push_back(Range{first, last, std::move(handler)});
}

const CCommandTable::Range* CCommandTable::FindRange(int id) const {
    for (const Range& range : m_ranges)
        if (id >= range.first && id <= range.last)
            return &range;
    return nullptr;
}

bool CCommandTable::HasHandler(int id) const {
    auto it = m_handlers.find(id);
    // An entry holding an empty std::function does not count. An id inside any range counts even
    // without an exact handler, so range ids show enabled.
    return (it != m_handlers.end() && it->second) || FindRange(id) != nullptr;
}

bool CCommandTable::Dispatch(int id) {
    // Refreshes first, so an update handler can disable the command just before it would run.
    Update(id);
    if (QAction* action = Action(id); action && !action->isEnabled())
        return false;
    if (auto it = m_handlers.find(id); it != m_handlers.end() && it->second) {
        // The handler may replace itself; run a copy.
        Handler handler = it->second;
        handler();
        // Re-reads the state, for example the checked mark, after the handler has changed it.
        Update(id);
        return true;
    }
    if (const Range* range = FindRange(id)) {
        // The copy stays valid even if the handler registers a new range and push_back moves the
        // vector under the range pointer.
        RangeHandler handler = range->handler;
        handler(id);
        return true;
    }
    return false;
}

void CCommandTable::Update(int id) {
    QAction* action = Action(id);
    if (!action)
        return;
    // Enabled state comes from handler presence first; the update handler may then override it and
    // set the checked state.
    action->setEnabled(HasHandler(id));
    if (auto it = m_updates.find(id); it != m_updates.end() && it->second)
        it->second(*action);
}

void CCommandTable::UpdateAll() {
    for (auto& [id, action] : m_actions)
        Update(id);
}

// The ids come back in ascending order, since m_actions is a std::map.
std::vector<int> CCommandTable::Ids() const {
    std::vector<int> ids;
    for (auto& [id, action] : m_actions)
        ids.push_back(id);
    return ids;
}

} // namespace bv
