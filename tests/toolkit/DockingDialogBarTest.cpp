#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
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
