#pragma once
// One QAction per command id, shared by the menu bar, the toolbar, the tray
// menu and the accelerators. A command without a handler is shown disabled;
// an update handler sets its enabled and checked state before it is shown.
#include <QKeySequence>
#include <QObject>
#include <QString>
#include <functional>
#include <map>

class QAction;

namespace bv {

class CCommandTable : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void()>;
    using RangeHandler = std::function<void(int id)>;
    // Sets the action's enabled and checked state.
    using UpdateHandler = std::function<void(QAction& action)>;

    explicit CCommandTable(QObject* parent = nullptr);

    // The command's action, made on first use. `text` may carry a "\t"
    // accelerator hint; the shortcut itself is set separately.
    QAction* Define(int id, const QString& text, const QKeySequence& shortcut = {},
                    bool checkable = false);
    QAction* Action(int id) const;
    bool IsDefined(int id) const { return m_actions.count(id) != 0; }

    void SetHandler(int id, Handler handler);
    void SetUpdate(int id, UpdateHandler update);
    // Ids first..last go to one handler with the id (group logs, plug-ins).
    void SetRangeHandler(int first, int last, RangeHandler handler);
    bool HasHandler(int id) const;

    // Runs the command when it has a handler and is enabled; FALSE otherwise.
    bool Dispatch(int id);
    // Runs every update handler and disables commands without a handler.
    void UpdateAll();
    void Update(int id);

    std::vector<int> Ids() const;

private:
    struct Range {
        int first;
        int last;
        RangeHandler handler;
    };
    const Range* FindRange(int id) const;

    std::map<int, QAction*> m_actions;
    std::map<int, Handler> m_handlers;
    std::map<int, UpdateHandler> m_updates;
    std::vector<Range> m_ranges;
};

} // namespace bv
