#pragma once
// Clicks of the window system on a list, as a user's mouse gives them: a
// right press also asks for the context menu where it lands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWidget>
#include <vector>

#include "toolkit/FullRowList.h"

// A click at a point of `on`, through its window.
inline void ClickAt(QWidget* on, Qt::MouseButton button, QPoint at) {
    QWidget* window = on->window();
    QTest::mouseClick(window->windowHandle(), button, {}, on->mapTo(window, at));
}

// The pop-up menu shown now, or nullptr.
inline QMenu* ShownMenu() {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu && menu->isVisible() ? menu : nullptr;
}

// A place to right-click that offers no row's menu; `leavesNoRow` when it is
// in the list, where the click also leaves no row chosen.
struct NoMenuSpot {
    const char* name;
    QWidget* on;
    QPoint at;
    bool leavesNoRow;
};

// For each spot: a left click on `rowPoint` (a point of the list's viewport)
// chooses `row`, and a right click at the spot then shows no menu.
inline void ExpectNoMenuAtSpots(bv::tk::CFullRowListCtrl* list, QPoint rowPoint, int row,
                                const std::vector<NoMenuSpot>& spots) {
    for (const NoMenuSpot& spot : spots) {
        SCOPED_TRACE(spot.name);
        ASSERT_TRUE(spot.on->rect().contains(spot.at));
        ClickAt(list->viewport(), Qt::LeftButton, rowPoint);
        ASSERT_EQ(list->GetCurSel(), row);
        ClickAt(spot.on, Qt::RightButton, spot.at);
        QApplication::processEvents();
        EXPECT_EQ(ShownMenu(), nullptr);
        if (QMenu* stray = ShownMenu())
            stray->close();
        if (spot.leavesNoRow) {
            EXPECT_EQ(list->GetCurSel(), -1);
        }
    }
}
