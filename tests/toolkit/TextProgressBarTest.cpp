/*
 * Tests how CPercentProgressCtrl turns range and position into a filled width and a percentage
 * text, that its setters return the old value, that it repaints only when the filled edge moves by
 * a pixel, and how it draws. The drawing tests grab the widget with SaveArtifact and read exact
 * colours with Pixel, so they check that the filled and empty parts use their own colours and that
 * the text takes a different colour over each part.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "ToolkitTestSupport.h"
#include "toolkit/TextProgressBar.h"

using namespace bv::tk;
using bv::tktest::Pixel;
using bv::tktest::SaveArtifact;

TEST(CPercentProgressCtrl, PercentagesAndFilledWidths) {
    struct Case {
        int lower, upper, pos, width;
        int filled;
        QString text;
    } cases[] = {
        {0, 100, 50, 101, 50, "50%"},  {0, 3, 2, 100, 66, "66%"},       {0, 100, 0, 100, 0, "0%"},
        {0, 100, 100, 80, 80, "100%"}, {10, 20, 15, 100, 50, "50%"},    {5, 5, 5, 100, 0, ""},
        {9, 3, 4, 100, 0, ""},         {0, 100, 150, 100, 150, "150%"},
    };
    for (const Case& c : cases) {
        CPercentProgressCtrl bar;
        bar.resize(c.width, 20);
        bar.SetRange(c.lower, c.upper);
        bar.SetPos(c.pos);
        EXPECT_EQ(bar.FilledWidth(), c.filled) << c.lower << ".." << c.upper << " @" << c.pos;
        EXPECT_EQ(bar.DisplayText(), c.text) << c.lower << ".." << c.upper << " @" << c.pos;
    }
}

TEST(CPercentProgressCtrl, CaptionPositionAndRepaints) {
    CPercentProgressCtrl bar;
    bar.resize(100, 20);
    // Each call returns the value from before it: SetPos gives the old position 0, and SetStep
    // gives the default step 1. StepIt returns 10 and moves to 15, and OffsetPos(-3) returns 15
    // and leaves 12.
    EXPECT_EQ(bar.SetPos(10), 0);
    EXPECT_EQ(bar.SetStep(5), 1);
    EXPECT_EQ(bar.StepIt(), 10);
    EXPECT_EQ(bar.OffsetPos(-3), 15);
    EXPECT_EQ(bar.GetPos(), 12);

    // Positions that do not move the filled edge by a pixel do not repaint.
    bar.resize(50, 20);
    bar.SetPos(0);
    const int before = bar.RepaintRequests();
    // On 50 pixels, 1 of 100 is 0.5 pixel and truncates to 0, the same edge as position 0.
    // Position 2 gives a whole pixel.
    bar.SetPos(1); // 0.5 pixel
    EXPECT_EQ(bar.RepaintRequests(), before);
    bar.SetPos(2);
    EXPECT_EQ(bar.RepaintRequests(), before + 1);
    // An empty range never moves the edge, so it never asks again.
    bar.SetRange(7, 7);
    const int still = bar.RepaintRequests();
    for (int i = 0; i < 5; ++i)
        bar.SetPos(i * 10);
    // One request is allowed, since the edge may still move once from where the old range left it.
    EXPECT_LE(bar.RepaintRequests(), still + 1);

    bar.SetRange(0, 100);
    bar.SetPos(40);
    bar.SetCaption("전송 중");
    EXPECT_EQ(bar.DisplayText(), "전송 중");
    // An empty caption falls back to the percentage.
    bar.SetCaption("");
    EXPECT_EQ(bar.DisplayText(), "40%");
    bar.SetShowText(false);
    EXPECT_EQ(bar.DisplayText(), "");
}

TEST(CPercentProgressCtrl, DrawsTwoPartsWithInverseText) {
    CPercentProgressCtrl bar;
    // 50 of 100 on 201 pixels is 100.5, which truncates to 100 filled columns, 0 to 99.
    bar.resize(201, 24);
    bar.SetBarColor(QColor(0, 0, 128));
    bar.SetBkColor(Qt::white);
    bar.SetTextColorOverEmpty(QColor(0, 0, 128));
    bar.SetTextColorOverBar(Qt::white);
    bar.SetPos(50);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    const QImage image = SaveArtifact(&bar, "text-progress-bar");
    // The gauge boundary: the last filled column and the first empty one.
    EXPECT_EQ(Pixel(image, 99, 2), 0x000080u);
    EXPECT_EQ(Pixel(image, 100, 2), 0xFFFFFFu);
    EXPECT_EQ(Pixel(image, 5, 20), 0x000080u);
    EXPECT_EQ(Pixel(image, 195, 20), 0xFFFFFFu);
    // The text straddles the boundary: navy ink on the right half and white ink on the left.
    bool whiteInk = false, navyInk = false;
    // Only the 20 columns on each side of the boundary are scanned, so the ink found belongs to
    // the text over that part.
    for (int x = 80; x < 100; ++x)
        for (int y = 6; y < 18; ++y)
            whiteInk |= qBlue(image.pixel(x, y)) > 200 && qRed(image.pixel(x, y)) > 100;
    for (int x = 101; x < 125; ++x)
        for (int y = 6; y < 18; ++y)
            navyInk |= qRed(image.pixel(x, y)) < 60 && qBlue(image.pixel(x, y)) > 90;
    EXPECT_TRUE(whiteInk);
    EXPECT_TRUE(navyInk);
}

TEST(CPercentProgressCtrl, FourColoursReadBackAndInkTheirParts) {
    CPercentProgressCtrl bar;
    // Unset, each part's text takes the other part's colour.
    EXPECT_EQ(bar.BarColor(), bar.palette().color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(bar.BkColor(), bar.palette().color(QPalette::Active, QPalette::Base));
    EXPECT_EQ(bar.TextColorOverEmpty(), bar.BarColor());
    EXPECT_EQ(bar.TextColorOverBar(), bar.BkColor());

    // Four distinct colours let each part and each text colour be counted on its own.
    const QRgb navy = 0x000080, white = 0xFFFFFF, red = 0xC80000, yellow = 0xFFFF00;
    bar.SetBarColor(QColor::fromRgb(navy));
    bar.SetBkColor(QColor::fromRgb(white));
    bar.SetTextColorOverEmpty(QColor::fromRgb(red));
    bar.SetTextColorOverBar(QColor::fromRgb(yellow));
    EXPECT_EQ(bar.BarColor(), QColor::fromRgb(navy));
    EXPECT_EQ(bar.BkColor(), QColor::fromRgb(white));
    EXPECT_EQ(bar.TextColorOverEmpty(), QColor::fromRgb(red));
    EXPECT_EQ(bar.TextColorOverBar(), QColor::fromRgb(yellow));

    // A large bold caption of wide letters crosses the boundary and leaves solid pixels of the
    // exact text colour.
    QFont font = bar.font();
    font.setPixelSize(20);
    font.setBold(true);
    bar.setFont(font);
    bar.resize(201, 30);
    bar.SetCaption("MMMMMMMM");
    bar.SetPos(50);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    // Solid ink of each text colour, in the filled part [0, 100) and the empty part.
    auto ink = [](const QImage& image, QRgb colour, int x0, int x1) {
        int n = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = 0; y < image.height(); ++y)
                n += Pixel(image, x, y) == colour;
        return n;
    };
    const QImage shown = SaveArtifact(&bar, "text-progress-bar-colours");
    EXPECT_EQ(Pixel(shown, 2, 1), navy);
    EXPECT_EQ(Pixel(shown, 198, 1), white);
    EXPECT_GT(ink(shown, yellow, 0, 100), 0);
    EXPECT_EQ(ink(shown, yellow, 100, 201), 0);
    EXPECT_GT(ink(shown, red, 100, 201), 0);
    EXPECT_EQ(ink(shown, red, 0, 100), 0);

    EXPECT_TRUE(bar.ShowText());
    bar.SetShowText(false);
    EXPECT_FALSE(bar.ShowText());
    // With the text off, neither text colour appears anywhere, and the boundary still falls
    // between columns 99 and 100.
    const QImage plain = bar.grab().toImage();
    EXPECT_EQ(ink(plain, yellow, 0, 201) + ink(plain, red, 0, 201), 0);
    EXPECT_EQ(Pixel(plain, 99, 15), navy);
    EXPECT_EQ(Pixel(plain, 100, 15), white);
}
