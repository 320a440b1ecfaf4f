#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTest>
#include <QTextEdit>

#include "ToolkitTestSupport.h"
#include "toolkit/DockingDialogBar.h"

using namespace bv::tk;
using bv::tktest::Pixel;
using bv::tktest::SaveArtifact;

TEST(CDialogHostBar, GripperButtonsFollowTheDockSide) {
    QMainWindow frame;
    frame.resize(600, 400);
    frame.setCentralWidget(new QTextEdit);
    CDialogHostBar info, events;
    auto* pane = new QLabel("정보창 내용");
    pane->resize(180, 300);
    auto* log = new QLabel("보안 이벤트");
    log->resize(400, 90);
    ASSERT_TRUE(info.Create(&frame, pane, 156, Qt::LeftDockWidgetArea, 107));
    ASSERT_TRUE(events.Create(&frame, log, 1000, Qt::BottomDockWidgetArea, 32842));
    EXPECT_FALSE(CDialogHostBar().Create(&frame, nullptr, 156, Qt::LeftDockWidgetArea, 1));
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    EXPECT_EQ(info.objectName(), "bar-107");
    EXPECT_EQ(info.BarId(), 107);
    EXPECT_GE(info.width(), 180);
    EXPECT_GE(events.height(), 90);
    EXPECT_EQ(info.DockSide(), Qt::LeftDockWidgetArea);
    EXPECT_EQ(events.DockSide(), Qt::BottomDockWidgetArea);
    EXPECT_EQ(info.windowTitle(), "정보창");
    EXPECT_EQ(events.windowTitle(), "보안 이벤트 Log 창");

    // Docked left: gripper across the top, buttons at its top right, 11 x 11.
    QWidget* leftGrip = info.titleBarWidget();
    ASSERT_TRUE(leftGrip);
    EXPECT_EQ(info.CloseButtonRect(), QRect(leftGrip->width() - 21, 7, 11, 11));
    EXPECT_EQ(info.DockToggleRect(), QRect(leftGrip->width() - 34, 7, 11, 11));
    EXPECT_EQ(leftGrip->height(), CDialogHostBar::kGripperWidth);
    // Docked bottom: gripper down the left side, buttons at its top left, 12 x 12.
    QWidget* bottomGrip = events.titleBarWidget();
    ASSERT_TRUE(bottomGrip);
    EXPECT_TRUE(events.features() & QDockWidget::DockWidgetVerticalTitleBar);
    EXPECT_EQ(events.CloseButtonRect(), QRect(7, 10, 12, 12));
    EXPECT_EQ(events.DockToggleRect(), QRect(7, 23, 12, 12));
    EXPECT_EQ(bottomGrip->width(), CDialogHostBar::kGripperWidth);

    const QImage image = SaveArtifact(&frame, "docking-dialog-bar");
    // The raised grip lines: highlight above, shadow below.
    const QPoint g = leftGrip->mapTo(&frame, QPoint(20, 10));
    EXPECT_EQ(Pixel(image, g.x(), g.y()), frame.palette().color(QPalette::Light).rgb() & 0xFFFFFF);
    EXPECT_EQ(Pixel(image, g.x(), g.y() + 2),
              frame.palette().color(QPalette::Dark).rgb() & 0xFFFFFF);

    // The close button hides the bar; its command shows it again.
    QTest::mouseClick(leftGrip, Qt::LeftButton, {}, info.CloseButtonRect().center());
    EXPECT_FALSE(info.isVisible());
    info.toggleViewAction()->trigger();
    EXPECT_TRUE(info.isVisible());

    // The toggle floats it with the desktop's title bar, and docks it again.
    QTest::mouseClick(leftGrip, Qt::LeftButton, {}, info.DockToggleRect().center());
    EXPECT_TRUE(info.isFloating());
    EXPECT_EQ(info.titleBarWidget(), nullptr);
    EXPECT_EQ(info.DockSide(), Qt::NoDockWidgetArea);
    info.ToggleDocking();
    EXPECT_FALSE(info.isFloating());
    EXPECT_NE(info.titleBarWidget(), nullptr);
    EXPECT_GE(info.minimumWidth(), CDialogHostBar::kMinimumSize);
}

// Docked, the bar's own client area around the dialog drags the bar and a
// double-click there toggles docking; the dialog stands 3 pixels in and 5
// smaller on each side; a drag of the frame's edge that loses the mouse to
// another window leaves the thickness as it was.
TEST(CDialogHostBar, ClientAreaDragsAndToggles) {
    QMainWindow frame;
    frame.resize(600, 400);
    frame.setCentralWidget(new QTextEdit);
    CDialogHostBar info;
    auto* pane = new QLabel("정보창 내용");
    pane->resize(180, 300);
    ASSERT_TRUE(info.Create(&frame, pane, 156, Qt::LeftDockWidgetArea));
    EXPECT_EQ(info.BarId(), 0);
    EXPECT_EQ(info.Dialog(), pane);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    QApplication::processEvents();
    const QRect client = info.widget()->geometry();
    const QRect dialog = pane->geometry(); // in the client area
    EXPECT_EQ(dialog.topLeft(), QPoint(3, 3));
    EXPECT_EQ(dialog.size(), client.size() - QSize(10, 10));
    SaveArtifact(&frame, "docking-dialog-bar-client");

    // The frame's edge beside the bar dragged 60 pixels left, then the mouse
    // lost to another window: the bar keeps its thickness.
    const int before = info.width();
    const QPoint edge(info.geometry().right() + 2, 100);
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button,
                    Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), frame.mapToGlobal(QPointF(at)), button, buttons, {});
        QApplication::sendEvent(&frame, &e);
    };
    auto drag = [&] {
        send(QEvent::MouseButtonPress, edge, Qt::LeftButton, Qt::LeftButton);
        for (int dx = 10; dx <= 60; dx += 10)
            send(QEvent::MouseMove, edge - QPoint(dx, 0), Qt::NoButton, Qt::LeftButton);
        QApplication::processEvents();
    };
    drag();
    EXPECT_LT(info.width(), before);
    QEvent lost(QEvent::WindowDeactivate);
    QApplication::sendEvent(&frame, &lost);
    send(QEvent::MouseButtonRelease, edge - QPoint(60, 0), Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
    EXPECT_EQ(info.width(), before);
    // A drag that ends with the button keeps its change.
    drag();
    send(QEvent::MouseButtonRelease, edge - QPoint(60, 0), Qt::LeftButton, Qt::NoButton);
    QApplication::sendEvent(&frame, &lost);
    QApplication::processEvents();
    EXPECT_LT(info.width(), before);
    frame.resizeDocks({&info}, {before}, Qt::Horizontal);
    QApplication::processEvents();

    // A double-click on the dialog itself changes nothing; on the bar's own
    // client area (right of the dialog) it floats the bar, and docks it again.
    const QPoint own = info.widget()->mapTo(&info, QPoint(client.width() - 3, 50));
    QTest::mouseDClick(&info, Qt::LeftButton, {}, pane->mapTo(&info, QPoint(20, 20)));
    EXPECT_FALSE(info.isFloating());
    QTest::mouseDClick(&info, Qt::LeftButton, {}, own);
    EXPECT_TRUE(info.isFloating());
    info.ToggleDocking();
    EXPECT_FALSE(info.isFloating());
    QApplication::processEvents();

    // A press there and a move take the bar away from its dock.
    const QPoint from = info.widget()->mapTo(&info, QPoint(client.width() - 3, 50));
    QTest::mousePress(&info, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 5; ++step) {
        QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(step * 20, step * 10)),
                         info.mapToGlobal(QPointF(from + QPoint(step * 20, step * 10))),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&info, &move);
    }
    EXPECT_TRUE(info.isFloating());
    QTest::mouseRelease(&info, Qt::LeftButton, {}, from + QPoint(100, 50));
    info.ToggleDocking();
    QApplication::processEvents();
    ASSERT_FALSE(info.isFloating());
}
