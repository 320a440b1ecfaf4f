/*
 * Lets a left-button press on a widget's body drag a chosen window. A hook owned by the body
 * filters the body's mouse events and turns press, move and release into calls on a BodyDrag.
 * BodyDrag either hands the move to the window system or moves the window itself, keeping the
 * press's offset from the frame's top-left corner. Press must come before Move, and Release ends a
 * drag by hand.
 */
#include "toolkit/BodyDrag.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWindow>

namespace bv::tk {
namespace {

class BodyDragHook : public QObject {
public:
    BodyDragHook(QWidget* body, std::function<QWidget*()> window, std::function<bool()> enabled)
        : QObject(body), m_window(std::move(window)), m_enabled(std::move(enabled)) {}

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Both callbacks are asked afresh at every press; an empty callback counts as
            // disabled, or as no window.
            if (mouse->button() == Qt::LeftButton && m_enabled && m_enabled())
                if (QWidget* window = m_window ? m_window() : nullptr)
                    m_drag.Press(window, mouse->globalPosition().toPoint());
            break;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->buttons() & Qt::LeftButton)
                m_drag.Move(mouse->globalPosition().toPoint());
            break;
        }
        case QEvent::MouseButtonRelease:
            m_drag.Release();
            break;
        default:
            break;
        }
        // Always false, so the body still gets every mouse event and a click still selects.
        return false;
    }

private:
    std::function<QWidget*()> m_window;
    std::function<bool()> m_enabled;
    BodyDrag m_drag;
};

} // namespace

void BodyDrag::Press(QWidget* window, const QPoint& globalPos) {
    m_window = window;
    // Example: a press at (500,300) on a frame whose top-left is (450,280) gives an offset of
    // (50,20); a move to (600,400) then puts the frame at (550,380).
    m_offset = globalPos - window->frameGeometry().topLeft();
    // Where the window system can move the window itself, let it.
    if (window->isWindow())
        if (QWindow* handle = window->windowHandle(); handle && handle->startSystemMove())
            m_window = nullptr;
}

void BodyDrag::Move(const QPoint& globalPos) {
    // m_window is a QPointer, so a window destroyed mid-drag reads as null and the move is
    // skipped.
    if (m_window)
        m_window->move(globalPos - m_offset);
}

QObject* InstallBodyDrag(QWidget* body, std::function<QWidget*()> window,
                         std::function<bool()> enabled) {
    auto* hook = new BodyDragHook(body, std::move(window), std::move(enabled));
    // The hook is parented to the body, so it dies with it; deleting the returned object sooner
    // also ends the filtering.
    body->installEventFilter(hook);
    return hook;
}

} // namespace bv::tk
