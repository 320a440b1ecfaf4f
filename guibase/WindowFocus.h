#pragma once
// Bringing a window of the program back to the user: out of the minimised
// state into the state it had before (maximised stays maximised), in front,
// and holding the keyboard, whatever the window manager already believes.
class QWidget;

namespace bv {

// Shows `window` as it was before it was minimised or hidden, at its last
// place, raises it and makes it the active window.
void ShowRestored(QWidget* window);

// Makes `window` the active window and gives it the keyboard for real: a
// window manager that already counts it as active ignores a request to
// activate it, while a window it does not manage (a pop-up the user clicked)
// may hold the keyboard.
void GiveKeyboardTo(QWidget* window);

} // namespace bv
