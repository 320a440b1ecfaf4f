#pragma once
// The security event window, docked at the foot of the main window: the
// events of the running server in four lists behind tabs (server, group
// folders, own accounts, other members' homes), each keeping its last 150
// events, with the session actions on each row.
#include <QTabWidget>
#include <array>
#include <deque>
#include <memory>
#include <vector>

#include "resources/module/ResourceModule.h"

#include "guibase/HubTargets.h"
#include "shell/CommandIds.h"
#include "shell/CommandTarget.h"
#include "store/SecureEvents.h"

class QMenu;

namespace bv {

class CBVSMainFrame;

namespace tk {
class CFullRowListCtrl;
} // namespace tk

// The text of an event's row: "" when the event has no definition.
QString SecureEventRowText(const CSecureEventNotify& notice);

class CSecureEventLogWnd : public QTabWidget, public CCommandTarget {
    Q_OBJECT
public:
    static constexpr int kMaxRows = 150;
    static constexpr int kLists = 4;

    explicit CSecureEventLogWnd(CBVSMainFrame& frame, QWidget* parent = nullptr);
    ~CSecureEventLogWnd() override;

    void AddSecurityEvent(std::unique_ptr<CSecureEventNotify> notice);
    // TRUE when the event got its row.
    bool AddEvent(std::unique_ptr<CSecureEventNotify> notice);

    tk::CFullRowListCtrl* List(int tab) const { return m_lists[std::size_t(tab)]; }
    const CSecureEventNotify* Record(int tab, int row) const;
    // The right-click menu on the selected tab's current row, or nullptr.
    QMenu* MakeContextMenu();
    // A command of the menu on the selected tab's current row.
    void RunCommand(int id);
    // The session window key opens the window of the current row's session.
    bool OnUpdateCommand(tk::CommandState& state) const override {
        return state.id == cmd::kSessionWindow;
    }
    void OnCommand(int id) override { RunCommand(id); }
    // The main window's command a key press stands for, or 0.
    int AcceleratorCommand(const QKeyEvent& key) const;

protected:
    // A click sets the help context; the main window's keys run its
    // commands wherever the focus is in here, and the Tab key moves nowhere.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FitAddedRows();

    CBVSMainFrame& m_frame;
    std::array<tk::CFullRowListCtrl*, kLists> m_lists{};
    std::array<std::deque<std::unique_ptr<CSecureEventNotify>>, kLists> m_records;
    // Rows added to each list since its column was last fitted.
    std::array<int, kLists> m_unfitted{};
    bool m_bFitPending = false;
    std::vector<res::Accelerator> m_keys;
};

} // namespace bv
