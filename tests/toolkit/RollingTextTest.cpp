#include <gtest/gtest.h>

#include <QTest>

#include "ToolkitTestSupport.h"
#include "toolkit/RollingText.h"

using namespace bv::tk;
using bv::tktest::Pixel;
using bv::tktest::SaveArtifact;

// A palette whose button face is the classic grey (212, 208, 200).
QPalette FacePalette() {
    QPalette face;
    face.setColor(QPalette::Button, QColor(212, 208, 200));
    return face;
}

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
    text.setPalette(FacePalette());
    // The background colour is the text's, drawn see-through: it shows nowhere.
    text.SetBkColor(QColor(0, 200, 0));
    QImage picture(20, 20, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 255));
    for (int y = 5; y < 15; ++y)
        for (int x = 5; x < 15; ++x)
            picture.setPixel(x, y, qRgb(200, 0, 0));
    text.SetBitmap(picture);
    text.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&text));
    const QImage image = text.grab().toImage();
    // The picture is centred: its top-left at (80 - 10, 45 - 10), its red
    // middle at the centre, its blue edge gone.
    EXPECT_EQ(text.PictureRect(), QRect(70, 35, 20, 20));
    EXPECT_EQ(Pixel(image, 75, 40), 0xC80000u);
    EXPECT_EQ(Pixel(image, 84, 49), 0xC80000u);
    EXPECT_EQ(Pixel(image, 74, 39), 0xD4D0C8u);
    EXPECT_EQ(Pixel(image, 85, 50), 0xD4D0C8u);
    CRollingTextStatic about("Brevaned FTP Server\nVersion 1.0.3", nullptr, 2);
    about.resize(180, 90);
    about.LoadBitmap(162);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    SaveArtifact(&about, "rolling-text");
}

// The edit form: its own see-through grey, its text one pixel in, the
// picture centred on the moving area as it slides.
TEST(CRollingTextEdit, GreyIsTransparentAndTheTextStandsOnePixelIn) {
    CRollingTextEdit edit("", nullptr, 0);
    edit.resize(61, 41);
    edit.setPalette(FacePalette());
    QImage picture(21, 11, QImage::Format_RGB32);
    picture.fill(QColor(214, 211, 206));
    for (int y = 3; y < 8; ++y)
        for (int x = 3; x < 18; ++x)
            picture.setPixel(x, y, qRgb(0, 120, 0));
    edit.SetBitmap(picture);
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    edit.SetDirection(2);
    // 61 / 2 - 21 / 2 = 20, 41 / 2 - 11 / 2 = 15.
    EXPECT_EQ(edit.PictureRect(), QRect(20, 15, 21, 11));
    QImage image = edit.grab().toImage();
    EXPECT_EQ(Pixel(image, 23, 18), 0x007800u);
    EXPECT_EQ(Pixel(image, 21, 16), 0xD4D0C8u); // the grey shows the face
    // Sliding up from below: the picture stands centred on the moved area.
    edit.SetDirection(0);
    EXPECT_EQ(edit.Offset(), 41);
    for (int i = 0; i < 30; ++i)
        edit.Step();
    image = edit.grab().toImage();
    EXPECT_EQ(Pixel(image, 23, 18 + 11), 0x007800u);

    edit.SetText("Brevaned");
    edit.SetTextColor(Qt::black);
    edit.SetDirection(2);
    // The top-left of the text's ink.
    auto inkCorner = [](const QImage& shot) {
        QPoint corner(99, 99);
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 14; ++x)
                if (qGray(shot.pixel(x, y)) < 80)
                    corner = QPoint(std::min(corner.x(), x), std::min(corner.y(), y));
        return corner;
    };
    const QPoint moved = inkCorner(edit.grab().toImage());
    CRollingTextStatic plain("Brevaned", nullptr, 2);
    plain.resize(61, 41);
    plain.SetTextColor(Qt::black);
    plain.setPalette(FacePalette());
    EXPECT_EQ(moved, inkCorner(plain.grab().toImage()) + QPoint(1, 1));
    SaveArtifact(&edit, "rolling-text-edit");
}
