#include "guibase/WindowFocus.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace bv {

void ShowRestored(QWidget* window) {
    if (!window)
        return;
    if (!window->isVisible()) {
        // Placed where it was: a window shown again without a place of its
        // own is placed anew by the window manager, as a new window is.
        QWindow* handle = window->windowHandle();
        if (handle && !(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
            handle->setPosition(handle->position());
        window->show();
    }
    // Only the minimised bit goes, once the window is shown (a hidden
    // window's state change would map it behind Qt's back): a window that
    // was maximised comes back maximised, not at its normal size.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
}

void GiveKeyboardTo(QWidget* window) {
    if (!window || !window->isVisible() || window->isMinimized())
        return;
    window->activateWindow();
    // Only on an X server: other platforms (offscreen among them) may
    // answer for X11 without a connection.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QWindow* target = window->windowHandle();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || !target)
        return;
    // Qt sends the keys to the window it last saw take the keyboard, which
    // may be another of its windows while the X server already gives them
    // to this one: a move to a window that already has the keyboard tells
    // nobody. The keyboard then first goes back to that other window for a
    // moment, so that the move to this one is seen.
    QWindow* holder = QGuiApplication::focusWindow();
    if (holder && holder != target && holder->isExposed())
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, xcb_window_t(holder->winId()),
                            XCB_CURRENT_TIME);
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, xcb_window_t(target->winId()),
                        XCB_CURRENT_TIME);
    xcb_flush(connection);
}

} // namespace bv
