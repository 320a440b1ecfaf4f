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
#include <QPointer>

namespace bv::tk {

class CommandRegistry;

class CDialogHostBar : public QDockWidget {
    Q_OBJECT
public:
    static constexpr int kGripperWidth = 20;
    static constexpr int kMinimumSize = 32;

    // A control that a frame command drives carries the command's id in this
    // property (an int); OnUpdateCmdUI sets its state.
    static constexpr const char* kCommandProperty = "commandId";
    // The layout modes of CalcDynamicLayout.
    enum LayoutMode {
        LM_STRETCH = 0x01,
        LM_HORZ = 0x02,
        LM_MRUWIDTH = 0x04,
        LM_HORZDOCK = 0x08,
        LM_VERTDOCK = 0x10,
        LM_LENGTHY = 0x20,
        LM_COMMIT = 0x40
    };

    explicit CDialogHostBar(QWidget* parent = nullptr);
    // Hands the dialog back to its owner: the bar never deletes it.
    ~CDialogHostBar() override;

    // Hosts `dialog` (its owner keeps it: the bar never deletes it) with the
    // title of string `titleId`, docks the bar in `area` of `frame` and gives
    // it `barId` as its object name ("bar-<id>") for the frame's show/hide
    // commands. The dialog's size is the floating size, and the docked
    // thickness with the splitter edge and border (6 + 3) added.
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

    // The bar's size: floating, the floating size; docked across (top or
    // bottom), the available width by the docked height; docked at a side,
    // the docked width by the available height. The available length is the
    // frame's (+ 4), or 32767 when stretching.
    virtual QSize CalcFixedLayout(bool stretch, bool horizontal) const;
    // The size for a floating (or docking) layout step, `mode` of LayoutMode
    // bits: a commit takes `length` as the floating width, LM_LENGTHY as the
    // floating height (not below 32).
    virtual QSize CalcDynamicLayout(int length, int mode);
    QSize FloatingSize() const { return m_floatSize; }
    // The hosted dialog's controls that carry a command id (kCommandProperty)
    // take the command's state from `target`; with `disableIfNoHandler` a
    // command without a handler disables its control.
    virtual void OnUpdateCmdUI(const CommandRegistry* target, bool disableIfNoHandler);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;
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
    QPointer<QWidget> m_dialog;
    QSize m_horzSize{200, 200}, m_vertSize{200, 200}, m_floatSize{200, 200};
    // The thickness when a press on the frame began, while the button is down,
    // and where it was.
    int m_pressThickness = -1;
    QPoint m_pressAt;
};

} // namespace bv::tk
