#pragma once
// Dragging a window by a left-button press on its body rather than its
// caption (the "easy move" option): the window system moves a top-level
// window itself where it can; an MDI child, or a window on a system that
// cannot, follows the mouse.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace bv::tk {

class BodyDrag {
public:
    void Press(QWidget* window, const QPoint& globalPos);
    void Move(const QPoint& globalPos);
    void Release() { m_window = nullptr; }
    // The window being dragged by hand (not by the window system), or null.

private:
    QPointer<QWidget> m_window;
    QPoint m_offset;
};

// Lets a left-button press on `body` drag `window()` while `enabled()` says
// so (asked at each press). The press still reaches the body first, so a
// click selects as before. The hook belongs to `body`.
QObject* InstallBodyDrag(QWidget* body, std::function<QWidget*()> window,
                         std::function<bool()> enabled);

} // namespace bv::tk
