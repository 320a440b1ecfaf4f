#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QWheelEvent>

#include "ToolkitTestSupport.h"
#include "toolkit/ScrollDialog.h"

using namespace bv::tk;
using bv::tktest::SaveArtifact;

namespace {

void Wheel(QWidget* w, int delta, Qt::KeyboardModifiers mods = {}) {
    QWheelEvent e(QPointF(10, 10), w->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta),
                  Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST(CScrollDialog, BarsAppearExactlyWhenNeeded) {
    struct Case {
        QSize total;
        bool vertical, horizontal;
    } cases[] = {
        {{200, 150}, false, false},
        {{200, 151}, true, true}, // the vertical bar narrows the width below 200
        {{150, 400}, true, false},
        {{400, 100}, false, true},
    };
    for (const Case& c : cases) {
        CScrollDialog dialog;
        dialog.resize(200, 150);
        dialog.SetScrollSizes(CScrollDialog::MM_TEXT, c.total);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QApplication::processEvents();
        EXPECT_EQ(dialog.verticalScrollBar()->isVisible(), c.vertical)
            << c.total.width() << "x" << c.total.height();
        EXPECT_EQ(dialog.horizontalScrollBar()->isVisible(), c.horizontal)
            << c.total.width() << "x" << c.total.height();
    }
}

TEST(CScrollDialog, DefaultSizesAndTheWheel) {
    CScrollDialog dialog;
    dialog.resize(200, 150);
    dialog.SetScrollSizes(CScrollDialog::MM_TEXT, {180, 1000});
    EXPECT_EQ(dialog.PageSize(), QSize(18, 100));
    EXPECT_EQ(dialog.LineSize(), QSize(1, 10));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QApplication::setWheelScrollLines(3);
    // One notch down: three lines of a tenth of a page = 30 pixels.
    Wheel(&dialog, -120);
    EXPECT_EQ(dialog.ScrollPosition().y(), 30);
    // Shift or Ctrl with the wheel does nothing.
    Wheel(&dialog, -120, Qt::ShiftModifier);
    Wheel(&dialog, -120, Qt::ControlModifier);
    EXPECT_EQ(dialog.ScrollPosition().y(), 30);
    Wheel(dialog.viewport(), 120);
    EXPECT_EQ(dialog.ScrollPosition().y(), 0);
    // A big spin moves down at most one page.
    Wheel(&dialog, -1200);
    EXPECT_EQ(dialog.ScrollPosition().y(), 100);
    // With one line a notch, a notch up counts -1: it moves a whole page.
    QApplication::setWheelScrollLines(1);
    Wheel(&dialog, -120);
    EXPECT_EQ(dialog.ScrollPosition().y(), 110);
    Wheel(&dialog, 120);
    EXPECT_EQ(dialog.ScrollPosition().y(), 10);
    QApplication::setWheelScrollLines(3);
    dialog.SetScaleToFitSize({180, 1000});
    QApplication::processEvents();
    EXPECT_FALSE(dialog.verticalScrollBar()->isVisible());
    EXPECT_EQ(dialog.Content()->size(), dialog.viewport()->size());
}

// A client area too small for the bars in either direction shows neither,
// whatever the total; grown again, the bars come back as needed.
TEST(CScrollDialog, AClientTooSmallForTheBarsShowsNeither) {
    CScrollDialog dialog;
    const int bar = dialog.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &dialog);
    dialog.SetScrollSizes(CScrollDialog::MM_TEXT, {1000, 1000});
    dialog.resize(200, 150);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const struct {
        QSize size;
        bool bars;
    } cases[] = {
        {{bar, bar}, false},        {{200, bar}, false}, {{bar, 150}, false},
        {{bar + 1, bar + 1}, true}, {{200, 150}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()));
        dialog.resize(c.size);
        QApplication::processEvents();
        EXPECT_EQ(dialog.verticalScrollBar()->isVisible(), c.bars);
        EXPECT_EQ(dialog.horizontalScrollBar()->isVisible(), c.bars);
    }
}

// Scaled to fit, the device total is the client size, again after each resize;
// the logical total stays as given.
TEST(CScrollDialog, ScaleToFitTotalFollowsTheClientSize) {
    CScrollDialog dialog;
    dialog.resize(200, 150);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.SetScaleToFitSize({300, 500});
    EXPECT_EQ(dialog.TotalSize(), dialog.viewport()->size());
    EXPECT_EQ(dialog.LogicalTotalSize(), QSize(300, 500));
    dialog.resize(260, 90);
    QApplication::processEvents();
    EXPECT_EQ(dialog.TotalSize(), dialog.viewport()->size());
    EXPECT_EQ(dialog.TotalSize(), QSize(260, 90) - QSize(2, 2) * dialog.frameWidth());
    EXPECT_EQ(dialog.LogicalTotalSize(), QSize(300, 500));
    EXPECT_FALSE(dialog.verticalScrollBar()->isVisible());
}

// The scroll codes move each bar by a line, a page, to the thumb or to an
// end, limited to the bar's range; a bar that is not shown stays.
TEST(CScrollDialog, ScrollCodesMoveTheBarsWithinTheirRange) {
    CScrollDialog dialog;
    dialog.resize(200, 150);
    dialog.SetScrollSizes(CScrollDialog::MM_TEXT, {180, 1000}, {0, 100}, {0, 10});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QApplication::processEvents();
    const int max = dialog.verticalScrollBar()->maximum();
    ASSERT_GT(max, 300);
    auto vertical = [](unsigned code) { return code << 8 | CScrollDialog::kNoScroll; };
    const struct {
        unsigned code;
        int position;
        bool moves;
        int y;
    } steps[] = {
        {vertical(CScrollDialog::kLineUp), 0, false, 0},
        {vertical(CScrollDialog::kLineDown), 0, true, 10},
        {vertical(CScrollDialog::kPageDown), 0, true, 110},
        {vertical(CScrollDialog::kPageUp), 0, true, 10},
        {vertical(CScrollDialog::kThumbTrack), 250, true, 250},
        {vertical(CScrollDialog::kBottom), 0, true, max},
        {vertical(CScrollDialog::kLineDown), 0, false, max},
        {vertical(CScrollDialog::kEndScroll), 0, false, max},
        {vertical(CScrollDialog::kTop), 0, true, 0},
        // No horizontal bar: a horizontal move does nothing.
        {CScrollDialog::kLineDown << 8 | CScrollDialog::kPageDown, 0, true, 10},
        {0xFF00 | CScrollDialog::kPageDown, 0, false, 10},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.code);
        EXPECT_EQ(dialog.OnScroll(s.code, s.position), s.moves);
        EXPECT_EQ(dialog.ScrollPosition(), QPoint(0, s.y));
    }
    // Without scrolling it only answers.
    EXPECT_TRUE(dialog.OnScrollBy({0, 40}, false));
    EXPECT_EQ(dialog.ScrollPosition().y(), 10);
    EXPECT_TRUE(dialog.OnScrollBy({0, -400}));
    EXPECT_EQ(dialog.ScrollPosition().y(), 0);
    EXPECT_FALSE(dialog.OnScrollBy({0, -1}));
}

TEST(CScrollDialog, Screenshot) {
    CScrollDialog dialog;
    dialog.resize(220, 140);
    dialog.SetScrollSizes(CScrollDialog::MM_TEXT, {300, 400});
    for (int i = 0; i < 8; ++i) {
        auto* label = new QLabel(QString("서버 항목 %1").arg(i + 1), dialog.Content());
        label->move(10, 10 + i * 45);
    }
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QImage image = SaveArtifact(&dialog, "scroll-dialog");
    EXPECT_TRUE(dialog.verticalScrollBar()->isVisible());
    EXPECT_EQ(image.width(), 220);
}

// A click in the bar's trough and Page Down move by the page size (a tenth of
// the total by default), not by the visible height; a line arrow by a line.
TEST(CScrollDialog, TroughClickAndPageKeysMoveByThePageSize) {
    CScrollDialog dialog;
    dialog.resize(200, 150);
    dialog.SetScrollSizes(CScrollDialog::MM_TEXT, {180, 3000});
    ASSERT_EQ(dialog.PageSize().height(), 300);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QApplication::processEvents();
    QScrollBar* bar = dialog.verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    // Below the thumb, near the bar's bottom arrow.
    const QPoint trough(bar->width() / 2, bar->height() - bar->width() - 4);
    QTest::mouseClick(bar, Qt::LeftButton, {}, trough);
    EXPECT_EQ(dialog.ScrollPosition().y(), 300);
    QTest::mouseClick(bar, Qt::LeftButton, {}, trough);
    EXPECT_EQ(dialog.ScrollPosition().y(), 600);
    QTest::keyClick(&dialog, Qt::Key_PageUp);
    EXPECT_EQ(dialog.ScrollPosition().y(), 300);
    QTest::keyClick(&dialog, Qt::Key_PageDown);
    EXPECT_EQ(dialog.ScrollPosition().y(), 600);
    QTest::keyClick(&dialog, Qt::Key_Down);
    EXPECT_EQ(dialog.ScrollPosition().y(), 630);
    // Relaid out (a new size): still the page size.
    dialog.resize(210, 160);
    QApplication::processEvents();
    QTest::keyClick(&dialog, Qt::Key_PageDown);
    EXPECT_EQ(dialog.ScrollPosition().y(), 930);
    SaveArtifact(&dialog, "scroll-dialog-paged");
}

// A shown bar's page (its thumb) is the client size in its direction, also
// when the sizes are set again with the same total; the page moves keep the
// dialog's own page size.
TEST(CScrollDialog, AShownBarsPageIsTheClientSize) {
    CScrollDialog dialog;
    dialog.resize(200, 150);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        dialog.SetScrollSizes(CScrollDialog::MM_TEXT, {180, 1000}, {0, 200});
        QApplication::processEvents();
        QScrollBar* bar = dialog.verticalScrollBar();
        ASSERT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->pageStep(), dialog.viewport()->height());
        EXPECT_LT(dialog.viewport()->height(), 200);
        EXPECT_EQ(dialog.PageSize().height(), 200);
    }
    QTest::keyClick(&dialog, Qt::Key_PageDown);
    EXPECT_EQ(dialog.ScrollPosition().y(), 200);
    SaveArtifact(&dialog, "scroll-dialog-page-is-client");
}

// Sizes given in other units are turned into pixels at the screen's
// resolution; the outer rectangle of a view counts the bars it will need.
TEST(CScrollDialog, MappingModesAndTheWindowRectangle) {
    CScrollDialog dialog;
    const int dpiX = dialog.logicalDpiX(), dpiY = dialog.logicalDpiY();
    struct Case {
        int mode;
        QSize logical;
        QSize pixels;
    } cases[] = {
        {CScrollDialog::MM_TEXT, {300, 500}, {300, 500}},
        {CScrollDialog::MM_LOENGLISH, {200, -300}, {2 * dpiX, 3 * dpiY}},
        {CScrollDialog::MM_HIENGLISH, {1000, 500}, {dpiX, (dpiY + 1) / 2}},
        {CScrollDialog::MM_TWIPS, {1440, 2880}, {dpiX, 2 * dpiY}},
        {CScrollDialog::MM_LOMETRIC, {254, 508}, {dpiX, 2 * dpiY}},
    };
    for (const Case& c : cases) {
        dialog.SetScrollSizes(c.mode, c.logical);
        EXPECT_EQ(dialog.MapMode(), c.mode);
        EXPECT_EQ(dialog.TotalSize(), c.pixels) << c.mode;
        EXPECT_EQ(dialog.PageSize(), QSize(c.pixels.width() / 10, c.pixels.height() / 10))
            << c.mode;
    }
    dialog.SetScrollSizes(CScrollDialog::MM_TEXT, {300, 500});
    const int bar = dialog.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &dialog);
    const QRect fits(0, 0, 300, 500), narrow(0, 0, 200, 500), low(0, 0, 300, 400);
    EXPECT_EQ(dialog.CalcWindowRect(fits, CScrollDialog::adjustOutside), fits);
    EXPECT_EQ(dialog.CalcWindowRect(narrow, CScrollDialog::adjustOutside),
              narrow.adjusted(0, 0, 0, bar));
    EXPECT_EQ(dialog.CalcWindowRect(low, CScrollDialog::adjustOutside), low.adjusted(0, 0, bar, 0));
    EXPECT_EQ(dialog.CalcWindowRect(low), low);
    dialog.SetScaleToFitSize({300, 500});
    EXPECT_EQ(dialog.MapMode(), -1);
    EXPECT_EQ(dialog.CalcWindowRect(low, CScrollDialog::adjustOutside), low);
}
