#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <memory>

#include "ToolkitTestSupport.h"
#include "toolkit/CommandRegistry.h"
#include "toolkit/DockingDialogBar.h"

using namespace bv::tk;
using bv::tktest::Pixel;
using bv::tktest::SaveArtifact;

TEST(CDialogHostBar, GripperButtonsFollowTheDockSide) {
    QMainWindow frame;
    frame.resize(600, 400);
    frame.setCentralWidget(new QTextEdit);
    CDialogHostBar info, events;
    // The owner keeps the dialogs; the bars never delete them.
    auto paneOwner = std::make_unique<QLabel>("정보창 내용");
    auto logOwner = std::make_unique<QLabel>("보안 이벤트");
    QLabel* pane = paneOwner.get();
    pane->resize(180, 300);
    QLabel* log = logOwner.get();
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
    auto paneOwner = std::make_unique<QLabel>("정보창 내용");
    QLabel* pane = paneOwner.get();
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
    EXPECT_EQ(info.width(), before - 60);
    QEvent lost(QEvent::WindowDeactivate);
    QApplication::sendEvent(&frame, &lost);
    // The size put back holds once the events waiting have run, and after the
    // release.
    QApplication::processEvents();
    EXPECT_EQ(info.width(), before);
    send(QEvent::MouseMove, edge - QPoint(80, 0), Qt::NoButton, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(info.width(), before);
    send(QEvent::MouseButtonRelease, edge - QPoint(80, 0), Qt::LeftButton, Qt::NoButton);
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

// The dialog's size is the floating size; docked, the splitter edge and the
// border are added to its thickness. Floating sizes follow the layout steps,
// never below 32; the bar never deletes its dialog.
TEST(CDialogHostBar, DialogSizeIsTheFloatingSize) {
    QMainWindow frame;
    frame.resize(700, 600);
    frame.setCentralWidget(new QTextEdit);
    auto dialogOwner = std::make_unique<QWidget>();
    QPointer<QWidget> dialog = dialogOwner.get();
    dialog->resize(200, 150);
    {
        CDialogHostBar bar;
        ASSERT_TRUE(bar.Create(&frame, dialog, 156, Qt::LeftDockWidgetArea, 107));
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        QApplication::processEvents();
        EXPECT_EQ(bar.width(), 209);
        EXPECT_EQ(bar.CalcFixedLayout(false, false), QSize(209, frame.height() + 4));
        EXPECT_EQ(bar.CalcFixedLayout(true, false), QSize(209, 32767));
        EXPECT_EQ(bar.CalcFixedLayout(false, true), QSize(frame.width() + 4, 159));
        // The dock toggle floats it at the dialog's size.
        QTest::mouseClick(bar.titleBarWidget(), Qt::LeftButton, {}, bar.DockToggleRect().center());
        ASSERT_TRUE(bar.isFloating());
        QApplication::processEvents();
        EXPECT_EQ(bar.size(), QSize(200, 150));
        EXPECT_EQ(bar.CalcFixedLayout(false, true), QSize(200, 150));
        SaveArtifact(&bar, "docking-dialog-bar-floating");
        struct Step {
            int length, mode;
            QSize answer, floating;
        } steps[] = {
            {0, CDialogHostBar::LM_MRUWIDTH, {200, 150}, {200, 150}},
            {20, 0, {32, 150}, {200, 150}},
            {250, 0, {250, 150}, {200, 150}},
            {260, CDialogHostBar::LM_COMMIT, {260, 150}, {260, 150}},
            {10, CDialogHostBar::LM_LENGTHY, {260, 32}, {260, 32}},
            {180, CDialogHostBar::LM_LENGTHY, {260, 180}, {260, 180}},
        };
        for (const Step& s : steps) {
            EXPECT_EQ(bar.CalcDynamicLayout(s.length, s.mode), s.answer) << s.mode;
            EXPECT_EQ(bar.FloatingSize(), s.floating) << s.mode;
        }
        bar.ToggleDocking();
        QApplication::processEvents();
        ASSERT_FALSE(bar.isFloating());
        // Docked again, the smallest thickness is 32: the gripper's strip
        // and the floating window's title set no floor.
        EXPECT_EQ(bar.minimumWidth(), CDialogHostBar::kMinimumSize);
        frame.resizeDocks({&bar}, {10}, Qt::Horizontal);
        QApplication::processEvents();
        EXPECT_EQ(bar.width(), CDialogHostBar::kMinimumSize);
    }
    // The bar is gone, its dialog is not.
    ASSERT_FALSE(dialog.isNull());
    EXPECT_EQ(dialog->parentWidget(), nullptr);
}

// Buttons of the dialog that carry a frame command take its state.
TEST(CDialogHostBar, DialogControlsTakeTheFramesCommandStates) {
    QMainWindow frame;
    CDialogHostBar bar;
    auto dialog = std::make_unique<QWidget>();
    auto* handled = new QPushButton("a", dialog.get());
    auto* unhandled = new QPushButton("b", dialog.get());
    auto* plain = new QPushButton("c", dialog.get());
    handled->setCheckable(true);
    handled->setProperty(CDialogHostBar::kCommandProperty, 32842);
    unhandled->setProperty(CDialogHostBar::kCommandProperty, 32843);
    ASSERT_TRUE(bar.Create(&frame, dialog.get(), 156, Qt::LeftDockWidgetArea, 107));
    CommandRegistry registry;
    bool enabled = true;
    registry.SetHandler(32842, [](int) {});
    registry.SetUpdateHandler(32842, [&](CommandState& state) {
        state.Enable(enabled);
        state.SetCheck(true);
    });
    bar.OnUpdateCmdUI(&registry, true);
    EXPECT_TRUE(handled->isEnabled());
    EXPECT_TRUE(handled->isChecked());
    EXPECT_FALSE(unhandled->isEnabled());
    EXPECT_TRUE(plain->isEnabled());
    enabled = false;
    bar.OnUpdateCmdUI(&registry, false);
    EXPECT_FALSE(handled->isEnabled());
    EXPECT_TRUE(unhandled->isEnabled());
}
