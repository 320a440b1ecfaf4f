#pragma once
// The monitoring windows and tools move by their bodies while the server's
// easy-move option (SF_EASY_DIALOG_MOVE) is on; it is read at each press, so
// a change in the settings counts at once.
#include <QWidget>
#include <functional>

#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "toolkit/BodyDrag.h"

namespace bv {

inline bool EasyDialogMove() {
    return CurrentSettings()->Server.IsServerFlag(SF_EASY_DIALOG_MOVE) != 0;
}

// A left-button press on `body` drags `window()` (a view's frame, a dialog).
inline void InstallEasyMove(QWidget* body, std::function<QWidget*()> window) {
    tk::InstallBodyDrag(body, std::move(window), &EasyDialogMove);
}

} // namespace bv
