#pragma once
// Qt's off-screen platform keeps no size limits for its windows and says so
// on the standard error each time a window's limits change: true of every
// window it draws and of no use to whoever reads the program's output.

namespace bv {

// Drops that one notice; every other message goes where it went before.
// Call before the application object exists.
void DropOffscreenSizeHintNotices();

} // namespace bv
