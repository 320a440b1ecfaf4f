#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QTest>
#include <memory>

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
    // The tray menu belongs to the main window, whose manager has toolbar 129.
    QWidget owner;
    CCoolMenuManager manager;
    manager.AttachToWindow(&owner);
    ASSERT_TRUE(manager.LoadToolbar(129));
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
    QWidget owner;
    CCoolMenuManager manager;
    manager.AttachToWindow(&owner);
    ASSERT_TRUE(manager.LoadToolbar(136));
    OwnerDrawnMenu menu(QString(), &owner);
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

// The disabled look's shape is every pixel but those of the face and the
// highlight colour: a light grey that is neither is shape too.
TEST(OwnerDrawnMenu, EmbossedShapeIsAllButFaceAndHighlightPixels) {
    QPalette pal;
    pal.setColor(QPalette::Window, QColor(239, 239, 239));
    pal.setColor(QPalette::Light, Qt::white);
    pal.setColor(QPalette::Dark, QColor(128, 128, 128));
    const struct {
        QColor pixel;
        QRgb shown; // at the pixel, and one pixel right and down
        QRgb below;
    } cases[] = {
        {QColor(239, 239, 239), 0, 0},                   // the face: background
        {Qt::transparent, 0, 0},                         // see-through: the face
        {Qt::white, 0xFFFFFFFF, 0},                      // the highlight stays itself
        {QColor(200, 200, 200), 0xFF808080, 0xFFFFFFFF}, // light grey: shape
        {QColor(192, 192, 192), 0xFF808080, 0xFFFFFFFF},
        {QColor(200, 0, 0), 0xFF808080, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixel.name(QColor::HexArgb).toStdString());
        QImage src(16, 15, QImage::Format_ARGB32);
        src.fill(Qt::transparent);
        src.setPixelColor(5, 5, c.pixel);
        const QImage out = CCoolMenuStyle::Embossed(QPixmap::fromImage(src), pal).toImage();
        EXPECT_EQ(out.pixel(5, 5), c.shown);
        EXPECT_EQ(out.pixel(6, 6), c.below);
        EXPECT_EQ(out.pixel(1, 1), 0u);
    }
}

// A popup that opens with a submenu or a system command stays the desktop's:
// measured and drawn exactly as the plain style does, without image boxes.
TEST(OwnerDrawnMenu, SystemMenuIsDrawnAsTheDesktopDrawsIt) {
    QWidget owner;
    CCoolMenuManager manager;
    manager.AttachToWindow(&owner);
    ASSERT_TRUE(manager.LoadToolbar(136));
    std::unique_ptr<QStyle> plainStyle(QStyleFactory::create("Fusion"));
    for (bool submenuFirst : {true, false}) {
        SCOPED_TRACE(submenuFirst);
        auto fill = [&](QMenu& menu) {
            if (submenuFirst)
                menu.addMenu("창(&W)")->addAction("staff");
            else
                menu.addAction("닫기")->setData(0xF060);
            QAction* add = menu.addAction("항목 추가...");
            add->setData(32816); // has an image in toolbar 136
            menu.addAction("항목 삭제")->setData(32818);
        };
        OwnerDrawnMenu menu(QString(), &owner);
        fill(menu);
        manager.ConvertToOwnerDraw(&menu);
        EXPECT_FALSE(manager.IsConverted(&menu));
        QMenu plain;
        plain.setStyle(plainStyle.get());
        fill(plain);
        EXPECT_EQ(menu.sizeHint(), plain.sizeHint());
        const QImage drawn = ShowAndGrab(&menu, submenuFirst ? "owner-drawn-menu-system-submenu"
                                                             : "owner-drawn-menu-system-command");
        plain.popup(QPoint(10, 10));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
        EXPECT_EQ(drawn, plain.grab().toImage());
        menu.close();
        plain.close();
    }
}

// A banner widens the menu by its own width and 4 pixels more.
TEST(OwnerDrawnMenu, BannerWidensTheItemsByItsWidthAndFour) {
    QWidget owner;
    CCoolMenuManager manager;
    manager.AttachToWindow(&owner);
    ASSERT_TRUE(manager.LoadToolbar(129));
    const QPixmap banner = ResourceModule::Bitmap(149);
    ASSERT_FALSE(banner.isNull());
    OwnerDrawnMenu menu(QString(), &owner);
    menu.addAction("서버 창 보이기");
    menu.addAction("종료(&X)\tCtrl+X");
    manager.ConvertToOwnerDraw(&menu);
    const int plain = menu.sizeHint().width();
    ASSERT_TRUE(SetMenuBanner(&menu, banner, true));
    EXPECT_EQ(menu.sizeHint().width(), plain + banner.width() + 4);
    menu.ClearBanner();
    EXPECT_EQ(menu.sizeHint().width(), plain);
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
    const QImage out = CCoolMenuStyle::Embossed(QPixmap::fromImage(src), pal).toImage();
    EXPECT_EQ(out.pixelColor(5, 5).rgb() & 0xFFFFFF, 0x808080u);   // shadow shape
    EXPECT_EQ(out.pixelColor(10, 10).rgb() & 0xFFFFFF, 0xFFFFFFu); // highlight one pixel down-right
    EXPECT_EQ(out.pixelColor(1, 1).alpha(), 0);
}

// The menu character: one match runs its item; several select the first
// match after the highlighted item (whatever that item is), else the first.
TEST(OwnerDrawnMenu, MenuCharacterPicksTheNextMatchAfterTheHighlightedItem) {
    CCoolMenuManager manager;
    OwnerDrawnMenu menu;
    // Positions: 0 &Add, 1 &Browse, 2 separator, 3 &Apply, 4 &Quit, 5 a&bort.
    QAction* items[] = {menu.addAction("&Add"),  menu.addAction("&Browse"),
                        menu.addSeparator(),     menu.addAction("&Apply"),
                        menu.addAction("&Quit"), menu.addAction("a&bort")};
    const int execute = CCoolMenuManager::kExecute << 16, select = CCoolMenuManager::kSelect << 16;
    const struct {
        int highlighted;
        char key;
        int answer;
    } cases[] = {
        {-1, 'a', 0 | select},                       // nothing highlighted: the first match
        {0, 'a', 3 | select},  {3, 'A', 0 | select}, // after the last: the first again
        {1, 'a', 3 | select}, // a non-matching item highlighted: the next after it
        {4, 'a', 0 | select},  {-1, 'q', 4 | execute}, {3, 'Q', 4 | execute}, {0, 'b', 1 | select},
        {1, 'B', 5 | select},  {5, 'b', 1 | select},   {0, 'z', 0},
    };
    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.key) + " after " + std::to_string(c.highlighted));
        menu.setActiveAction(c.highlighted >= 0 ? items[c.highlighted] : nullptr);
        EXPECT_EQ(manager.OnMenuChar(QChar(c.key), &menu), c.answer);
    }
    menu.close();
}

// The keys reach the rule in a menu the manager converted: a shared letter
// moves the highlight, a unique one runs its item.
TEST(OwnerDrawnMenu, SharedMnemonicMovesSelection) {
    QWidget owner;
    CCoolMenuManager manager;
    manager.AttachToWindow(&owner);
    auto* menu = new OwnerDrawnMenu(QString(), &owner);
    QAction* a = menu->addAction("&Add");
    QAction* other = menu->addAction("&Browse");
    QAction* c = menu->addAction("&Abort");
    QAction* unique = menu->addAction("&Quit");
    int ran = 0;
    QObject::connect(unique, &QAction::triggered, [&] { ++ran; });
    menu->popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    EXPECT_TRUE(manager.IsConverted(menu));
    menu->setActiveAction(other);
    QTest::keyClick(menu, Qt::Key_A);
    EXPECT_EQ(menu->activeAction(), c);
    QTest::keyClick(menu, Qt::Key_A);
    EXPECT_EQ(menu->activeAction(), a);
    QTest::keyClick(menu, Qt::Key_Q);
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(menu->isVisible());
}

// The manager's images: each command takes the image of its first toolbar
// entry; a later toolbar adds its own commands after the earlier images.
TEST(CCoolMenuManager, ToolbarsMapCommandsToTheirFirstImage) {
    CCoolMenuManager manager;
    EXPECT_EQ(manager.ButtonBoxSize(), QSize(0, 0));
    EXPECT_EQ(manager.CommandImage(32772), -1);
    ASSERT_TRUE(manager.LoadToolbar(129));
    EXPECT_EQ(manager.ImageSize(), QSize(16, 15));
    EXPECT_EQ(manager.ButtonBoxSize(), CCoolMenuManager::kBoxSize);
    const auto main = ResourceModule::Toolbar(129);
    const auto right = ResourceModule::Toolbar(136);
    ASSERT_TRUE(manager.LoadToolbar(136));
    const struct {
        int command;
        int image;
    } cases[] = {
        {32772, 0},                             // first entry of 129
        {32810, main->ImageIndex(32810)},       // in both: 129's image
        {32807, 45 + right->ImageIndex(32807)}, // only in 136: after 129's 45
        {32796, 45 + right->ImageIndex(32796)},
        {57600, -1}, // in neither
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(manager.CommandImage(c.command), c.image);
    }
    EXPECT_EQ(manager.Image(manager.CommandImage(32807)).toImage(), right->Image(32807).toImage());
    // Another image size, or no such toolbar: refused, nothing changes.
    EXPECT_FALSE(manager.LoadToolbar(141));
    EXPECT_FALSE(manager.LoadToolbar(4242));
    EXPECT_EQ(manager.Toolbars(), (QList<int>{129, 136}));
    // Reloaded in the same order, the indices stay; freed, nothing is left.
    manager.ReloadImages();
    EXPECT_EQ(manager.Toolbars(), (QList<int>{129, 136}));
    EXPECT_EQ(manager.CommandImage(32807), 45 + right->ImageIndex(32807));
    manager.FreeImages();
    EXPECT_EQ(manager.ButtonBoxSize(), QSize(0, 0));
    EXPECT_EQ(manager.CommandImage(32772), -1);
    EXPECT_TRUE(manager.Toolbars().isEmpty());
}

namespace {

// Whether the image box of `item` shows anything but the menu's colour.
bool BoxShowsImage(const QImage& image, const QMenu& menu, QAction* item) {
    const QRect r = menu.actionGeometry(item);
    const QRect box(r.left(), r.top() + (r.height() - CCoolMenuManager::kBoxSize.height()) / 2,
                    CCoolMenuManager::kBoxSize.width(), CCoolMenuManager::kBoxSize.height());
    const QRgb colour = menu.palette().color(QPalette::Active, QPalette::Window).rgb() & 0xFFFFFF;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (Pixel(image, x, y) != colour)
                return true;
    return false;
}

} // namespace

// A window's menus show the images of the toolbar its manager loaded, and
// only those: a command that only the right-click images have shows none.
// Restored, the menu is the desktop's again; a banner loaded by id stands
// in the menus the manager converts.
TEST(CCoolMenuManager, WindowMenusTakeTheImagesOfTheWindowsToolbar) {
    QWidget frame;
    CCoolMenuManager manager;
    manager.AttachToWindow(&frame);
    ASSERT_TRUE(manager.LoadToolbar(129));
    auto* menu = new OwnerDrawnMenu(QString(), &frame);
    QAction* online = menu->addAction(QStringLiteral("On Line(&O)"));
    online->setData(32772);
    QAction* session = menu->addAction(QStringLiteral("세션 정보 보기"));
    session->setData(32807); // only among the right-click images
    QAction* plugin = menu->addAction(QStringLiteral("Quillet"));
    plugin->setData(40000);
    QPixmap green(16, 16);
    green.fill(QColor(0, 160, 0));
    ASSERT_TRUE(manager.LoadBanner(149));
    EXPECT_FALSE(manager.LoadBanner(4242));
    // An item the manager has not converted has no record: nothing changes.
    EXPECT_TRUE(manager.SetMenuItemIcon(menu, QIcon(green), 2, true).isNull());
    EXPECT_TRUE(MenuItemIcon(plugin).isNull());
    manager.ConvertToOwnerDraw(menu);
    EXPECT_TRUE(manager.SetMenuItemIcon(menu, QIcon(green), 2, true).isNull());
    EXPECT_FALSE(MenuItemIcon(plugin).isNull());
    EXPECT_EQ(CCoolMenuManager::ForMenu(menu), &manager);

    const QImage image = ShowAndGrab(menu, "owner-drawn-menu-window-images");
    EXPECT_TRUE(manager.IsConverted(menu));
    EXPECT_TRUE(BoxShowsImage(image, *menu, online));
    EXPECT_FALSE(BoxShowsImage(image, *menu, session));
    const QRect p = menu->actionGeometry(plugin);
    EXPECT_EQ(Pixel(image, p.left() + CCoolMenuManager::kBoxSize.width() / 2, p.center().y()),
              0x00A000u);
    // The banner of bitmap 149 stands on the left.
    EXPECT_GE(menu->actionGeometry(online).left(), ResourceModule::Bitmap(149).width());
    menu->close();

    manager.ClearBanner();
    EXPECT_FALSE(manager.HasBanner());
    manager.RestoreMenu(menu);
    EXPECT_FALSE(manager.IsConverted(menu));
    EXPECT_NE(menu->style(), CCoolMenuStyle::Shared());
    EXPECT_LT(menu->actionGeometry(online).left(), ResourceModule::Bitmap(149).width());
    // Opened again, the window's manager converts it again.
    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    EXPECT_TRUE(manager.IsConverted(menu));
    EXPECT_EQ(menu->style(), CCoolMenuStyle::Shared());
    menu->close();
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
    // A right-click menu as a window builds it: a plain menu with a submenu,
    // its commands' images from toolbar 136 (not their actions' icons).
    auto* menu = new QMenu(&owner);
    QPixmap red(16, 15);
    red.fill(Qt::red);
    QAction* add = menu->addAction(QIcon(red), QStringLiteral("항목 추가..."));
    add->setData(32796);
    QAction* remove = menu->addAction(QStringLiteral("항목 삭제"));
    remove->setData(32797);
    remove->setEnabled(false);
    QMenu* groups = menu->addMenu(QStringLiteral("그룹"));
    groups->addAction(QStringLiteral("staff"));
    QPointer<QMenu> alive(menu);

    TrackPopupMenu(menu, QPoint(10, 10));
    EXPECT_EQ(menu->style(), CCoolMenuStyle::Shared());
    EXPECT_EQ(groups->style(), CCoolMenuStyle::Shared());
    CCoolMenuManager* local = CCoolMenuManager::ForMenu(menu);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->Toolbars(), QList<int>{136});
    EXPECT_EQ(local->Window(), &owner);
    QPointer<CCoolMenuManager> localAlive(local);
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
    const QImage own = ResourceModule::Toolbar(136)->Image(32796).toImage();
    const QPoint at((box.width() - own.width()) / 2, (box.height() - own.height()) / 2);
    bool same = true;
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x)
            if (qAlpha(own.pixel(x, y)) == 255)
                same &= Pixel(image, box.left() + at.x() + x, box.top() + at.y() + y) ==
                        (own.pixel(x, y) & 0xFFFFFF);
    EXPECT_TRUE(same);
    // The disabled item: its image embossed in the shadow colour, no frame.
    const QRect grey = ImageBox(*menu, remove);
    EXPECT_EQ(Pixel(image, grey.center().x(), grey.center().y()), dark);
    EXPECT_NE(Pixel(image, grey.left() + 5, grey.bottom()), dark);

    // The menu goes with its closing.
    menu->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    EXPECT_TRUE(localAlive.isNull());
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
    CCoolMenuManager manager;
    manager.AttachToWindow(&owner);
    ASSERT_TRUE(manager.LoadToolbar(129));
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

namespace {

// A window with the menu manager of its right-click menus (toolbar 136).
struct RightClickOwner {
    QWidget owner;
    CCoolMenuManager manager;
    bool loaded;
    RightClickOwner() {
        manager.AttachToWindow(&owner);
        loaded = manager.LoadToolbar(136);
    }
};

} // namespace

// A check mark without an image stands centred in its box, its frame one
// pixel outside the 13 x 13 mark; the rest of the box keeps the menu colour.
TEST(OwnerDrawnMenu, CheckMarkFrameHugsTheCentredMark) {
    RightClickOwner right;
    ASSERT_TRUE(right.loaded);
    QWidget& owner = right.owner;
    CCoolMenuManager& manager = right.manager;
    OwnerDrawnMenu menu(QString(), &owner);
    QAction* checked = menu.addAction("소리로 듣기");
    checked->setCheckable(true);
    checked->setChecked(true);
    menu.addAction("서버 로그보기");
    manager.ConvertToOwnerDraw(&menu);
    const QImage image = ShowAndGrab(&menu, "owner-drawn-menu-check-frame");
    const QRect r = menu.actionGeometry(checked);
    const QRect box(r.left(), r.top() + (r.height() - CCoolMenuManager::kBoxSize.height()) / 2,
                    CCoolMenuManager::kBoxSize.width(), CCoolMenuManager::kBoxSize.height());
    const QRect mark(box.left() + (20 - 13) / 2, box.top() + (19 - 13) / 2, 13, 13);
    const QRect frame = mark.adjusted(-1, -1, 1, 1);
    const QPalette& pal = menu.palette();
    const QRgb shadow = pal.color(QPalette::Active, QPalette::Dark).rgb() & 0xFFFFFF;
    const QRgb light = pal.color(QPalette::Active, QPalette::Light).rgb() & 0xFFFFFF;
    // The sunken frame: shadow at its top-left, light at its bottom-right.
    EXPECT_EQ(Pixel(image, frame.left() + 3, frame.top()), shadow);
    EXPECT_EQ(Pixel(image, frame.left(), frame.top() + 3), shadow);
    EXPECT_EQ(Pixel(image, frame.right() - 3, frame.bottom()), light);
    EXPECT_EQ(Pixel(image, frame.right(), frame.bottom() - 3), light);
    // Outside the frame the box is neither framed nor filled: it looks as
    // the empty box of the unchecked item below.
    const int below = menu.actionGeometry(menu.actions().at(1)).top() - r.top();
    for (QPoint p : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight(),
                     box.topLeft() + QPoint(1, 1), box.bottomRight() - QPoint(1, 1)})
        EXPECT_EQ(Pixel(image, p.x(), p.y()), Pixel(image, p.x(), p.y() + below))
            << p.x() << "," << p.y();
    menu.close();
}

// A popup that begins with a system command or a submenu stays the desktop's;
// in a converted popup, items of system commands keep the desktop's drawing.
// An item whose icon is taken away shows no image, not its toolbar image.
TEST(CCoolMenuManager, SystemMenusStayAndANullIconLeavesNoImage) {
    RightClickOwner right;
    ASSERT_TRUE(right.loaded);
    QWidget& owner = right.owner;
    CCoolMenuManager& manager = right.manager;
    struct Case {
        const char* name;
        int firstCommand;
        bool submenuFirst;
        bool converted;
    } cases[] = {
        {"system command first", 0xF060, false, false},
        {"submenu first", 0, true, false},
        {"ordinary first", 32807, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnerDrawnMenu menu(QString(), &owner);
        if (c.submenuFirst)
            menu.addMenu("sub")->addAction("inner");
        else
            menu.addAction("first")->setData(c.firstCommand);
        menu.addAction("second")->setData(32810);
        manager.ConvertToOwnerDraw(&menu);
        EXPECT_EQ(manager.IsConverted(&menu), c.converted);
        manager.RestoreMenu(&menu);
    }

    OwnerDrawnMenu menu(QString(), &owner);
    QAction* session = menu.addAction("세션 창");
    session->setData(32807);
    QAction* close = menu.addAction("닫기");
    close->setData(0xF060);
    manager.ConvertToOwnerDraw(&menu);
    ASSERT_TRUE(manager.IsConverted(&menu));
    ASSERT_GE(manager.CommandImage(32807), 0);
    // The system command's item is measured as the desktop measures it.
    QStyleOptionMenuItem option;
    option.initFrom(&menu);
    option.text = close->text();
    option.menuItemType = QStyleOptionMenuItem::Normal;
    const QSize own =
        menu.style()->sizeFromContents(QStyle::CT_MenuItem, &option, QSize(40, 10), &menu);
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    const QSize desktop =
        fusion->sizeFromContents(QStyle::CT_MenuItem, &option, QSize(40, 10), &menu);
    EXPECT_EQ(own, desktop);

    auto imageInk = [&](const QImage& image) {
        const QRect box = ImageBox(menu, session);
        int ink = 0;
        for (int y = box.top() + 2; y < box.bottom() - 1; ++y)
            for (int x = box.left() + 2; x < box.right() - 1; ++x)
                ink += qGray(image.pixel(x, y)) < 160;
        return ink;
    };
    EXPECT_GT(imageInk(ShowAndGrab(&menu, "owner-drawn-menu-with-image")), 0);
    menu.close();
    EXPECT_TRUE(manager.SetMenuItemIcon(&menu, QIcon(), 32807, false).isNull());
    EXPECT_EQ(imageInk(ShowAndGrab(&menu, "owner-drawn-menu-no-image")), 0);
    menu.close();
}

namespace {

// A hook that counts the window's events of one type and may keep them.
class CountingHook : public CCoolMenuSubclassWnd {
public:
    explicit CountingHook(bool keep) : m_keep(keep) {}
    int seen = 0;

protected:
    bool WindowProc(QEvent* event) override {
        if (event->type() != QEvent::User)
            return CCoolMenuSubclassWnd::WindowProc(event);
        ++seen;
        return m_keep || CCoolMenuSubclassWnd::WindowProc(event);
    }

private:
    bool m_keep;
};

} // namespace

// Hooks on one window form a chain, the newest first; each hands an event on
// to the one before unless it keeps it; a hook taken off leaves the others,
// and a window that goes takes every hook with it.
TEST(CCoolMenuSubclassWnd, HooksChainNewestFirst) {
    auto window = std::make_unique<QWidget>();
    CountingHook oldest(false), keeper(true);
    CCoolMenuManager manager;
    ASSERT_TRUE(oldest.AttachHook(window.get()));
    manager.AttachToWindow(window.get());
    EXPECT_EQ(CCoolMenuHookMap::Lookup(window.get()), &manager);
    EXPECT_EQ(manager.NextHook(), &oldest);
    QEvent user(QEvent::User);
    QApplication::sendEvent(window.get(), &user);
    EXPECT_EQ(oldest.seen, 1); // handed on by the manager
    ASSERT_TRUE(keeper.AttachHook(window.get()));
    QApplication::sendEvent(window.get(), &user);
    EXPECT_EQ(keeper.seen, 1);
    EXPECT_EQ(oldest.seen, 1); // kept by the newest hook

    // A menu of the window is drawn by its newest manager.
    auto* menu = new QMenu(window.get());
    EXPECT_EQ(CCoolMenuManager::ForMenu(menu), &manager);
    // Taken off in the middle, the chain closes up.
    manager.AttachToWindow(nullptr);
    EXPECT_EQ(keeper.NextHook(), &oldest);
    EXPECT_EQ(CCoolMenuManager::ForMenu(menu), nullptr);
    keeper.AttachHook(nullptr);
    EXPECT_EQ(CCoolMenuHookMap::Lookup(window.get()), &oldest);
    QApplication::sendEvent(window.get(), &user);
    EXPECT_EQ(oldest.seen, 2);

    manager.AttachToWindow(window.get());
    const QWidget* gone = window.get();
    window.reset();
    EXPECT_EQ(CCoolMenuHookMap::Lookup(gone), nullptr);
    EXPECT_EQ(oldest.HookedWindow(), nullptr);
    EXPECT_EQ(manager.Window(), nullptr);
    EXPECT_EQ(manager.NextHook(), nullptr);
}

// Converting gives each item a record of its text and the image it shows:
// its command's toolbar image, an attached icon, or none; restoring drops it.
TEST(CCoolMenuManager, ConvertedItemsCarryTheirRecords) {
    RightClickOwner right;
    ASSERT_TRUE(right.loaded);
    CCoolMenuManager& manager = right.manager;
    OwnerDrawnMenu menu(QString(), &right.owner);
    QAction* session = menu.addAction("세션 창\tF2");
    session->setData(32807);
    QAction* plain = menu.addAction("no image");
    plain->setData(1);
    QMenu* sub = menu.addMenu("그룹 로그보기");
    QAction* inner = sub->addAction("staff");
    inner->setData(32807);
    menu.addSeparator();
    EXPECT_EQ(manager.ItemRecord(session), nullptr);
    manager.ConvertToOwnerDraw(&menu);
    const CCoolMenuItem* record = manager.ItemRecord(session);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->tag, CCoolMenuItem::kTag);
    EXPECT_EQ(record->menu, &menu);
    EXPECT_EQ(record->commandId, 32807);
    EXPECT_EQ(record->text, "세션 창\tF2");
    EXPECT_EQ(record->imageIndex, manager.CommandImage(32807));
    EXPECT_EQ(manager.ItemRecord(plain)->imageIndex, CCoolMenuItem::kNoImage);
    EXPECT_EQ(manager.ItemRecord(sub->menuAction())->imageIndex, CCoolMenuItem::kNoImage);
    ASSERT_NE(manager.ItemRecord(inner), nullptr);
    EXPECT_EQ(manager.ItemRecord(inner)->menu, sub);

    QPixmap blue(16, 16);
    blue.fill(Qt::blue);
    manager.SetMenuItemIcon(&menu, QIcon(blue), 32807, false);
    EXPECT_EQ(manager.ItemRecord(session)->imageIndex, CCoolMenuItem::kAttachedIcon);
    manager.SetMenuItemIcon(&menu, QIcon(), 32807, false);
    EXPECT_EQ(manager.ItemRecord(session)->imageIndex, CCoolMenuItem::kNoImage);

    manager.RestoreMenu(&menu);
    EXPECT_EQ(manager.ItemRecord(session), nullptr);
    EXPECT_EQ(manager.ItemRecord(inner), nullptr);
}

namespace {

// A manager that counts what it is asked: the menus it serves are measured,
// drawn and opened through it.
class CountingManager : public CCoolMenuManager {
public:
    mutable int measured = 0;
    mutable int drawn = 0;
    int opened = 0;
    QList<QAction*> selected;
    void OnInitMenuPopup(QMenu* popup) override {
        ++opened;
        CCoolMenuManager::OnInitMenuPopup(popup);
    }
    bool OnMeasureItem(const QStyleOptionMenuItem& item, const QWidget* menu,
                       QSize* size) const override {
        const bool answered = CCoolMenuManager::OnMeasureItem(item, menu, size);
        measured += answered;
        return answered;
    }
    bool OnDrawItem(QPainter* p, const QStyleOptionMenuItem& item,
                    const QWidget* menu) const override {
        const bool answered = CCoolMenuManager::OnDrawItem(p, item, menu);
        drawn += answered;
        return answered;
    }
    void OnMenuSelect(QAction* item) override { selected.append(item); }
};

} // namespace

TEST(CCoolMenuManager, ItsMenusAreMeasuredDrawnAndOpenedThroughIt) {
    QWidget frame;
    CountingManager manager;
    manager.AttachToWindow(&frame);
    ASSERT_TRUE(manager.LoadToolbar(129));
    auto* menu = new OwnerDrawnMenu(QString(), &frame);
    QAction* online = menu->addAction(QStringLiteral("On Line(&O)"));
    online->setData(32772);
    menu->addSeparator();
    QAction* system = menu->addAction(QStringLiteral("Close"));
    system->setData(0xF060);
    const QImage image = ShowAndGrab(menu, "owner-drawn-menu-through-manager");
    EXPECT_EQ(manager.opened, 1);
    EXPECT_TRUE(manager.IsConverted(menu));
    EXPECT_GT(manager.measured, 0);
    EXPECT_GT(manager.drawn, 0);
    EXPECT_TRUE(BoxShowsImage(image, *menu, online));

    // Separators and system commands are left to the desktop.
    const int drawnBefore = manager.drawn;
    QStyleOptionMenuItem option;
    option.initFrom(menu);
    option.menuItemType = QStyleOptionMenuItem::Separator;
    QSize size;
    EXPECT_FALSE(manager.OnMeasureItem(option, menu, &size));
    option.menuItemType = QStyleOptionMenuItem::Normal;
    option.text = system->text();
    option.rect = menu->actionGeometry(system);
    EXPECT_FALSE(manager.OnDrawItem(nullptr, option, menu));
    EXPECT_EQ(manager.drawn, drawnBefore);

    QTest::mouseMove(menu, menu->actionGeometry(online).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.selected.contains(online); }, 5000));
    menu->close();
}
