// The image lists of the resource module show only their images: drawn on
// the menu, toolbar and list backgrounds (and on a row's highlight) no pixel
// of their key colour is left, and no fringe of it around the images.
#include <gtest/gtest.h>

#include <QPainter>
#include <QToolBar>

#include "resources/module/ResourceModule.h"
#include "toolkit/FullRowList.h"
#include "toolkit/OwnerDrawnMenu.h"

using bv::res::CImageList;
using bv::res::ResourceModule;

namespace {

// One image list to check, paired with the colour its source pixels used as the see-through key;
// name only labels the failure messages.
struct KeyedList {
    const char* name;
    CImageList images;
    QColor key;
};

// Gathers every toolbar image list and every bitmap strip that is checked. Toolbars are all keyed
// by the toolbar face colour; each bitmap carries its own image width and key, which is kept
// beside the list for the pixel checks.
std::vector<KeyedList> EveryImageList() {
    const QColor blue(0, 0, 255), face = QColor::fromRgb(bv::res::kToolbarKeyColour);
    std::vector<KeyedList> lists;
    for (int toolbar : {128, 129, 136, 141})
        lists.push_back({"toolbar", ResourceModule::Toolbar(toolbar)->Images(), face});
    struct Bitmap {
        int id;
        int width;
        QColor key;
    } bitmaps[] = {{131, 16, Qt::black}, {137, 16, Qt::black}, {138, 16, Qt::black},
                   {139, 16, blue},      {140, 16, Qt::white}, {150, 35, Qt::white},
                   {151, 35, Qt::white}, {153, 24, blue},      {154, 24, blue},
                   {155, 24, blue},      {156, 16, blue},      {157, 16, blue},
                   {162, 96, blue}};
    for (const Bitmap& b : bitmaps)
        lists.push_back({"bitmap", ResourceModule::ImageList(b.id, b.width, b.key), b.key});
    return lists;
}

// A pixel that an edge blended into the key colour would leave: nearly the
// key itself (the images' own colours never come this close).
bool Fringe(QRgb pixel, const QColor& key) {
    // Only blue and black keys have a fringe rule; any other key never counts a pixel as fringe.
    // For blue, a pixel (40, 40, 230) gives 230 - 40 = 190 > 150, a fringe; for black, any pixel
    // whose three channels are all below 24 is one.
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    if (key == QColor(0, 0, 255))
        return b - std::max(r, g) > 150;
    if (key == QColor(Qt::black))
        return std::max({r, g, b}) < 24;
    return false;
}

} // namespace

TEST(ImageLists, DrawOnlyTheirImagesOnEveryBackground) {
    bv::tk::OwnerDrawnMenu menu;
    QToolBar toolbar;
    bv::tk::CFullRowListCtrl list;
    // The four surfaces an image can stand on: the menu face, the toolbar button, the list
    // background and the active row highlight.
    const QColor backgrounds[] = {menu.palette().color(QPalette::Window),
                                  toolbar.palette().color(QPalette::Button), list.BkColor(),
                                  list.palette().color(QPalette::Active, QPalette::Highlight)};
    const std::vector<KeyedList> lists = EveryImageList();
    for (std::size_t l = 0; l < lists.size(); ++l) {
        const KeyedList& keyed = lists[l];
        ASSERT_FALSE(keyed.images.IsNull()) << keyed.name << " " << l;
        ASSERT_GT(keyed.images.Count(), 0);
        for (int i = 0; i < keyed.images.Count(); ++i) {
            const QImage image = keyed.images.Image(i).toImage();
            // The image stands on see-through corners, not on a square.
            for (QPoint corner : {QPoint(0, 0), QPoint(image.width() - 1, image.height() - 1)})
                EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << keyed.name << " " << l << "/" << i;
            for (const QColor& background : backgrounds) {
                // On a background equal to the key, every pixel the image leaves uncovered would
                // match the key, so that pairing proves nothing and is skipped.
                if (background == keyed.key)
                    continue;
                // RGB32 has no alpha, so the result is what the screen shows once the image is
                // painted over an opaque background.
                QImage drawn(image.size(), QImage::Format_RGB32);
                drawn.fill(background);
                QPainter(&drawn).drawImage(0, 0, image);
                int keyPixels = 0, fringe = 0;
                for (int y = 0; y < drawn.height(); ++y)
                    for (int x = 0; x < drawn.width(); ++x) {
                        const QRgb pixel = drawn.pixel(x, y);
                        // Masking to the low 24 bits compares colour only, so the alpha byte of
                        // either value cannot hide or fake a match.
                        keyPixels += (pixel & 0xFFFFFF) == (keyed.key.rgb() & 0xFFFFFF);
                        fringe += Fringe(pixel, keyed.key);
                    }
                EXPECT_EQ(keyPixels, 0) << keyed.name << " " << l << "/" << i << " on "
                                        << background.name().toStdString();
                EXPECT_EQ(fringe, 0) << keyed.name << " " << l << "/" << i << " on "
                                     << background.name().toStdString();
            }
        }
    }
}

// A 4 x 2 strip cut at width 2 gives two 2 x 2 images. The pixel (0, 0, 254) is one step from the
// key and must come back opaque and unchanged, which shows the key is matched exactly, not by
// nearness.
TEST(ImageLists, KeyColourIsSeeThroughAndTheRestKept) {
    QImage strip(4, 2, QImage::Format_RGB32);
    strip.fill(QColor(0, 0, 255));
    strip.setPixelColor(1, 0, QColor(0, 0, 254));
    strip.setPixelColor(2, 1, QColor(10, 20, 30));
    const CImageList images(strip, 2, QColor(0, 0, 255));
    ASSERT_EQ(images.Count(), 2);
    EXPECT_EQ(images.ImageSize(), QSize(2, 2));
    const QImage first = images.Image(0).toImage(), second = images.Image(1).toImage();
    EXPECT_EQ(qAlpha(first.pixel(0, 0)), 0);
    EXPECT_EQ(first.pixelColor(1, 0), QColor(0, 0, 254));
    EXPECT_EQ(second.pixelColor(0, 1), QColor(10, 20, 30));
    // Indices outside 0 to Count() - 1 give a null pixmap rather than failing.
    EXPECT_TRUE(images.Image(2).isNull());
    EXPECT_TRUE(images.Image(-1).isNull());
    // Without a key the strip is taken as it is.
    EXPECT_EQ(qAlpha(CImageList(strip, 2).Image(0).toImage().pixel(0, 0)), 255);
    // An id with no bitmap behind it gives a null list.
    EXPECT_TRUE(ResourceModule::ImageList(1, 16, Qt::black).IsNull());
}
