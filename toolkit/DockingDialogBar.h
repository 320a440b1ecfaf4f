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
    // The same with bar id 0.
    bool Create(QMainWindow* frame, QWidget* dialog, unsigned titleId, Qt::DockWidgetArea area);
    int BarId() const { return m_barId; }
    // The dialog stands 3 pixels in from the bar's client area's top left,
    // 5 pixels smaller on each side than that area.
    QWidget* Dialog() const { return m_dialog; }

    // Where the bar sits now (Qt::NoDockWidgetArea while floating).
    Qt::DockWidgetArea DockSide() const;
    // The gripper's button rectangles in the gripper's coordinates.
    QRect CloseButtonRect() const;
    QRect DockToggleRect() const;
    void ToggleDocking();

protected:
    // Docked, a left press on the bar's own client area (around the dialog)
    // starts a drag of the bar, and a double-click there toggles docking.
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    // Watches the frame: a drag of the edge beside the bar that loses the
    // mouse to another window ends without its change.
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    int Thickness() const;
    // Whether a point of the bar lies on the hosted dialog (not the bar's own).
    bool OnDialog(QPoint at) const;
    bool Across() const;
    void UpdateGripper();
    QMainWindow* m_frame = nullptr;
    int m_barId = 0;
    class Gripper* m_gripper = nullptr;
    QWidget* m_dialog = nullptr;
    // The thickness when a press on the frame began, while the button is down.
    int m_pressThickness = -1;
};

} // namespace bv::tk
