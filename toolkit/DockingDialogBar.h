#pragma once
// The docking dialog bar: a dock window of the main window that carries one
// dialog (the info pane on the left, the security event log at the bottom).
// Docked, it shows a gripper strip with two small caption buttons, close and
// dock toggle: across the top for a bar docked left or right (buttons at the
// top right), down the left side for a bar docked top or bottom (buttons at
// the top left). Dragging the gripper moves or floats the bar, a double-click
// on it toggles docking, the close button hides the bar (the frame's command
// for its id shows it again), and the main window's splitter edge changes its
// thickness, never below 32 pixels. Floating, it is an ordinary tool window
// with the desktop's title bar and no gripper.
#include <QDockWidget>
#include <QMainWindow>

namespace bv::tk {

class CDialogHostBar : public QDockWidget {
    Q_OBJECT
public:
    static constexpr int kGripperWidth = 20;
    static constexpr int kMinimumSize = 32;

    explicit CDialogHostBar(QWidget* parent = nullptr);

    // Hosts `dialog` (owned by the bar from now on) with the title of string
    // `titleId`, docks the bar in `area` of `frame` and gives it `barId` as its
    // object name ("bar-<id>") for the frame's show/hide commands.
    bool Create(QMainWindow* frame, QWidget* dialog, unsigned titleId, Qt::DockWidgetArea area,
                int barId);
    int BarId() const { return m_barId; }
    QWidget* Dialog() const { return widget(); }

    // Where the bar sits now (Qt::NoDockWidgetArea while floating).
    Qt::DockWidgetArea DockSide() const;
    // The gripper's button rectangles in the gripper's coordinates.
    QRect CloseButtonRect() const;
    QRect DockToggleRect() const;
    void ToggleDocking();

private:
    void UpdateGripper();
    QMainWindow* m_frame = nullptr;
    int m_barId = 0;
    class Gripper* m_gripper = nullptr;
};

} // namespace bv::tk
