#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>

#include "ToolkitTestSupport.h"
#include "resources/module/ResourceModule.h"
#include "toolkit/CommandRegistry.h"
#include "toolkit/MenuBuilder.h"
#include "toolkit/OwnerDrawnMenu.h"

using namespace bv::tk;
using bv::res::ResourceModule;
using bv::tktest::Pixel;
using bv::tktest::SaveArtifact;

namespace {

QImage ShowAndGrab(QMenu* menu, const QString& name) {
    menu->popup(QPoint(10, 10));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(menu));
    QApplication::processEvents();
    return SaveArtifact(menu, name);
}

} // namespace

TEST(OwnerDrawnMenu, TrayMenuWithBannerChecksAndDisabledItems) {
    CommandRegistry registry;
    registry.SetUpdateHandler(32772, [](CommandState& s) { s.SetCheck(true); });
    registry.SetUpdateHandler(32804, [](CommandState& s) { s.Enable(false); });
    registry.SetUpdateHandler(32789, [](CommandState& s) { s.Enable(false); });
    QWidget owner;
    QMenu* tray = LoadPopupMenu(138, 0, registry, &owner);
    ASSERT_TRUE(tray);
    auto* menu = qobject_cast<OwnerDrawnMenu*>(tray);
    ASSERT_TRUE(menu);
    const QPixmap banner = ResourceModule::Bitmap(149);
    ASSERT_TRUE(SetMenuBanner(tray, banner, true));
    emit tray->aboutToShow();
    const QImage image = ShowAndGrab(tray, "owner-drawn-menu-tray");

    const int frame = tray->style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, tray);
    ASSERT_GT(tray->height(), banner.height());
    // The banner stands on the bottom; black fills the strip above it.
    const QImage b = banner.toImage();
    EXPECT_EQ(Pixel(image, frame + 10, tray->height() - frame - 5),
              b.pixel(10, b.height() - 5) & 0xFFFFFF);
    EXPECT_EQ(Pixel(image, frame + 10, frame + 2), 0x000000u);
    // Items start right of the strip.
    const QRect first = tray->actionGeometry(tray->actions()[0]);
    EXPECT_GE(first.left(), frame + banner.width());

    // The checked "On Line" item with an image: a sunken box (dark top-left).
    QAction* online = tray->actions()[7];
    EXPECT_TRUE(online->isChecked());
    const QRect r = tray->actionGeometry(online);
    const int boxTop = r.top() + (r.height() - CCoolMenuManager::kBoxSize.height()) / 2;
    const QRgb dark = tray->palette().color(QPalette::Active, QPalette::Dark).rgb() & 0xFFFFFF;
    const QRgb lightC = tray->palette().color(QPalette::Active, QPalette::Light).rgb() & 0xFFFFFF;
    EXPECT_EQ(Pixel(image, r.left() + 5, boxTop), dark);
    EXPECT_EQ(Pixel(image, r.left() + 5, boxTop + CCoolMenuManager::kBoxSize.height() - 1), lightC);
    // The disabled "종료" item: no box frame, its image embossed.
    QAction* exit = tray->actions()[10];
    EXPECT_FALSE(exit->isEnabled());
    tray->close();
}

TEST(OwnerDrawnMenu, CheckMarkWithoutImageAndRightAlignedKeys) {
    OwnerDrawnMenu menu;
    QAction* plain = menu.addAction("소리로 듣기");
    plain->setCheckable(true);
    plain->setChecked(true);
    QAction* keyed = menu.addAction("서버 로그보기(&L)\tCtrl+L");
    QAction* off = menu.addAction("(none)");
    off->setEnabled(false);
    menu.addSeparator();
    QMenu* sub = menu.addMenu("그룹 로그보기");
    sub->addAction("staff");
    const QImage image = ShowAndGrab(&menu, "owner-drawn-menu-checks");
    const QRect r = menu.actionGeometry(plain);
    const QRect box(r.left(), r.top() + (r.height() - CCoolMenuManager::kBoxSize.height()) / 2,
                    CCoolMenuManager::kBoxSize.width(), CCoolMenuManager::kBoxSize.height());
    // A check mark: dark ink inside the sunken box.
    bool ink = false;
    for (int x = box.left() + 3; x < box.right() - 2; ++x)
        for (int y = box.top() + 3; y < box.bottom() - 2; ++y)
            ink |= qGray(image.pixel(x, y)) < 80;
    EXPECT_TRUE(ink);
    // The key text ends near the right edge of the text area, not after the label.
    const QRect k = menu.actionGeometry(keyed);
    int lastInk = -1;
    for (int x = k.left(); x < k.right(); ++x)
        for (int y = k.top() + 2; y < k.bottom() - 2; ++y)
            if (qGray(image.pixel(x, y)) < 100)
                lastInk = x;
    EXPECT_GT(lastInk, k.right() - CCoolMenuManager::kBoxSize.width() - 12);
    menu.close();
}

TEST(OwnerDrawnMenu, EmbossedImageKeepsTheShape) {
    QImage src(16, 15, QImage::Format_ARGB32);
    src.fill(Qt::transparent);
    for (int y = 4; y < 10; ++y)
        for (int x = 4; x < 10; ++x)
            src.setPixelColor(x, y, QColor(200, 0, 0));
    QPalette pal;
    pal.setColor(QPalette::Light, Qt::white);
    pal.setColor(QPalette::Dark, QColor(128, 128, 128));
    const QImage out = CCoolMenuManager::Embossed(QPixmap::fromImage(src), pal).toImage();
    EXPECT_EQ(out.pixelColor(5, 5).rgb() & 0xFFFFFF, 0x808080u);   // shadow shape
    EXPECT_EQ(out.pixelColor(10, 10).rgb() & 0xFFFFFF, 0xFFFFFFu); // highlight one pixel down-right
    EXPECT_EQ(out.pixelColor(1, 1).alpha(), 0);
}

TEST(OwnerDrawnMenu, SharedMnemonicMovesSelection) {
    OwnerDrawnMenu menu;
    QAction* a = menu.addAction("&Add");
    QAction* b = menu.addAction("&Apply");
    QAction* c = menu.addAction("&Abort");
    QAction* unique = menu.addAction("&Quit");
    int ran = 0;
    QObject::connect(unique, &QAction::triggered, [&] { ++ran; });
    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    menu.setActiveAction(b);
    QTest::keyClick(&menu, Qt::Key_A);
    EXPECT_EQ(menu.activeAction(), c);
    QTest::keyClick(&menu, Qt::Key_A);
    EXPECT_EQ(menu.activeAction(), a);
    QTest::keyClick(&menu, Qt::Key_Q);
    EXPECT_EQ(ran, 1);
}

namespace {

// The image box of an item, as the menu manager places it.
QRect ImageBox(const QMenu& menu, QAction* item) {
    const QRect r = menu.actionGeometry(item);
    return {r.left(), r.top() + (r.height() - CCoolMenuManager::kBoxSize.height()) / 2,
            CCoolMenuManager::kBoxSize.width(), CCoolMenuManager::kBoxSize.height()};
}

} // namespace

TEST(OwnerDrawnMenu, RightClickMenuShownThroughTheManagerHasImageBoxesAndFrames) {
    QWidget owner;
    // A right-click menu as a window builds it: a plain menu with a submenu.
    auto* menu = new QMenu(&owner);
    QPixmap red(16, 15);
    red.fill(Qt::red);
    QAction* add = menu->addAction(QIcon(red), QStringLiteral("항목 추가..."));
    QAction* remove = menu->addAction(QIcon(red), QStringLiteral("항목 삭제"));
    remove->setEnabled(false);
    QMenu* groups = menu->addMenu(QStringLiteral("그룹"));
    groups->addAction(QStringLiteral("staff"));
    QPointer<QMenu> alive(menu);

    TrackPopupMenu(menu, QPoint(10, 10));
    EXPECT_EQ(menu->style(), CCoolMenuManager::Shared());
    EXPECT_EQ(groups->style(), CCoolMenuManager::Shared());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    menu->setActiveAction(add);
    QApplication::processEvents();
    const QImage image = SaveArtifact(menu, "owner-drawn-menu-right-click");

    const QPalette& pal = menu->palette();
    const QRgb light = pal.color(QPalette::Active, QPalette::Light).rgb() & 0xFFFFFF;
    const QRgb dark = pal.color(QPalette::Active, QPalette::Dark).rgb() & 0xFFFFFF;
    // The highlighted item: a raised frame (light top, dark bottom) around
    // its image, drawn in the middle of the box.
    const QRect box = ImageBox(*menu, add);
    EXPECT_EQ(Pixel(image, box.left() + 5, box.top()), light);
    EXPECT_EQ(Pixel(image, box.left() + 5, box.bottom()), dark);
    EXPECT_EQ(Pixel(image, box.center().x(), box.center().y()), 0xFF0000u);
    // The disabled item: its image embossed in the shadow colour, no frame.
    const QRect grey = ImageBox(*menu, remove);
    EXPECT_EQ(Pixel(image, grey.center().x(), grey.center().y()), dark);
    EXPECT_NE(Pixel(image, grey.left() + 5, grey.bottom()), dark);

    // The menu goes with its closing.
    menu->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

TEST(OwnerDrawnMenu, SetMenuItemIconFindsTheItemByCommand) {
    OwnerDrawnMenu menu;
    QAction* first = menu.addAction(QStringLiteral("Quillet[e]"));
    first->setData(40000);
    QMenu* sub = menu.addMenu(QStringLiteral("그룹 로그보기"));
    QAction* nested = sub->addAction(QStringLiteral("staff"));
    nested->setData(3584);
    QAction* plain = menu.addAction(QStringLiteral("no command"));
    QPixmap blue(16, 16);
    blue.fill(Qt::blue);
    const QIcon icon(blue);

    const struct {
        const char* name;
        int command;
        QAction* item;
    } rows[] = {
        {"top level", 40000, first}, {"in a submenu", 3584, nested}, {"missing", 1, nullptr}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(SetMenuItemIcon(&menu, row.command, icon).isNull()); // none before
        if (row.item) {
            EXPECT_FALSE(row.item->icon().isNull());
            // The previous picture comes back; a null icon removes it.
            EXPECT_FALSE(SetMenuItemIcon(&menu, row.command, QIcon()).isNull());
            EXPECT_TRUE(row.item->icon().isNull());
        }
    }
    EXPECT_TRUE(plain->icon().isNull());
}

// The toolbars' images stand see-through in their boxes: the box shows the
// menu's own colour, never the toolbar face they were drawn on, and a frame
// only for a checked or highlighted item.
TEST(OwnerDrawnMenu, ToolbarImagesStandOnTheMenuColour) {
    CommandRegistry registry;
    QWidget owner;
    QMenu* menu = LoadPopupMenu(138, 0, registry, &owner);
    ASSERT_TRUE(menu);
    emit menu->aboutToShow();
    const QImage image = ShowAndGrab(menu, "owner-drawn-menu-images");
    const QRgb face = bv::res::kToolbarKeyColour;
    const QRgb colour = menu->palette().color(QPalette::Active, QPalette::Window).rgb() & 0xFFFFFF;
    int boxes = 0;
    for (QAction* item : menu->actions()) {
        if (item->isSeparator() || item->icon().isNull() || item->isChecked())
            continue;
        ++boxes;
        const QRect box = ImageBox(*menu, item);
        int faces = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                faces += Pixel(image, x, y) == face;
        EXPECT_EQ(faces, 0) << item->text().toStdString();
        for (QPoint corner : {box.topLeft(), box.bottomRight(), box.topLeft() + QPoint(2, 2)})
            EXPECT_EQ(Pixel(image, corner.x(), corner.y()), colour) << item->text().toStdString();
    }
    EXPECT_GE(boxes, 5);
    menu->close();
}

// An item whose text begins with the tab shows no text at all, not even its
// key text.
TEST(OwnerDrawnMenu, TextBeginningWithTheTabShowsNothing) {
    OwnerDrawnMenu menu;
    QAction* tabbed = menu.addAction(QStringLiteral("\tCtrl+Q"));
    QAction* keyed = menu.addAction(QStringLiteral("끝내기\tCtrl+Q"));
    const QImage image = ShowAndGrab(&menu, "owner-drawn-menu-tab-first");
    auto ink = [&](QAction* item) {
        const QRect r = menu.actionGeometry(item);
        int dark = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                dark += qGray(image.pixel(x, y)) < 100;
        return dark;
    };
    EXPECT_EQ(ink(tabbed), 0);
    EXPECT_GT(ink(keyed), 0);
    menu.close();
}
