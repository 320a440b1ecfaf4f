#pragma once
// What the files of the main window (BVSMainFrame.cpp and MainFrame*.cpp)
// share.
#include <QRect>
#include <QString>

class QMdiArea;

namespace bv::mainframe {

QString Text(unsigned id);

// The MDI area as it is once the main window's bars are laid out: at
// start-up, and when the window tabs come or go with a window, the layout
// requests are still pending.
QRect SettledArea(QMdiArea& mdi);

} // namespace bv::mainframe
