#pragma once
// The session menu every monitoring window shows on a session's row: the
// first popup of menu 139, drawn with toolbar 136's images.
#include <functional>

class QMenu;
class QWidget;

namespace bv {

// Builds the menu owned by `owner` (deleted when it closes); each command
// calls `run` with its id. NULL when the resource module has no such menu.
QMenu* MakeSessionMenu(QWidget* owner, const std::function<void(int)>& run);

} // namespace bv
