#include <gtest/gtest.h>

#include <QTest>

#include "ToolkitTestSupport.h"
#include "toolkit/RollingText.h"

using namespace bv::tk;
using bv::tktest::Pixel;
using bv::tktest::SaveArtifact;

TEST(CRollingTextStatic, SlidesOnePixelPerTick) {
    struct Case {
        int direction;
        int startOffset;
        bool rolling;
    } cases[] = {{0, 80, true}, {1, -80, true}, {2, 0, false}};
    for (const Case& c : cases) {
        CRollingTextStatic text("Brevaned", nullptr, c.direction);
        text.resize(120, 80);
        ASSERT_TRUE(text.LoadBitmap(162));
        text.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&text));
        // Ticks may already have run while the window appeared: start over.
        text.SetDirection(c.direction);
        EXPECT_EQ(text.Offset(), c.startOffset) << c.direction;
        EXPECT_EQ(text.Rolling(), c.rolling) << c.direction;
        int ticks = 0;
        while (text.Offset() != 0 && ticks < 1000) {
            text.Step();
            ++ticks;
        }
        // One tick per pixel of the label's height.
        EXPECT_EQ(ticks, std::abs(c.startOffset));
        EXPECT_FALSE(text.Rolling());
    }
    EXPECT_GE(CRollingTextStatic("x").Direction(), 0);
    EXPECT_LE(CRollingTextStatic("x").Direction(), 2);
}

TEST(CRollingTextStatic, WithoutBitmapStopsAndShowsText) {
    CRollingTextStatic text("텍스트만", nullptr, 0);
    text.resize(100, 40);
    text.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&text));
    text.repaint();
    EXPECT_FALSE(text.Rolling());
    EXPECT_FALSE(CRollingTextStatic("x").LoadBitmap(4242));
}

TEST(CRollingTextStatic, BlueIsTransparentOverTheButtonFace) {
    CRollingTextStatic text("Brevaned 1.0.3", nullptr, 2);
    text.resize(160, 90);
    text.SetBkColor(QColor(212, 208, 200));
    QImage picture(20, 20, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 255));
    for (int y = 5; y < 15; ++y)
        for (int x = 5; x < 15; ++x)
            picture.setPixel(x, y, qRgb(200, 0, 0));
    text.SetBitmap(picture);
    text.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&text));
    const QImage image = text.grab().toImage();
    // The picture is centred: its red middle at the centre, its blue edge gone.
    EXPECT_EQ(Pixel(image, 80, 45), 0xC80000u);
    EXPECT_EQ(Pixel(image, 73, 38), 0xD4D0C8u);
    CRollingTextStatic about("Brevaned FTP Server\nVersion 1.0.3", nullptr, 2);
    about.resize(180, 90);
    about.LoadBitmap(162);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    SaveArtifact(&about, "rolling-text");
}
