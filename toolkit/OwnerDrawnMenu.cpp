/*
 * Draws menu items flat, in the button-box style: each item gets an image or check box on the
 * left, an embossed image when disabled, and a key text on the right. CCoolMenuStyle, one proxy
 * over Fusion shared by every such menu, passes item measuring and painting to the manager that
 * serves the menu. Separators, system commands and system menus are left to Fusion. A
 * CCoolMenuManager hooks a window through a chain of event filters kept per window by
 * CCoolMenuHookMap, and loads toolbar strips to map command ids to images. It converts menus by
 * recording each item, setting the style and filtering key presses for mnemonics. OwnerDrawnMenu
 * asks ForMenu for its manager on every aboutToShow and can paint a banner strip in its contents
 * margin; action and menu properties carry icons and manager links between these parts.
 */
#include "toolkit/OwnerDrawnMenu.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

#include "resources/module/ResourceModule.h"

namespace bv::tk {
namespace {

// Pixels between the image box and the item text in OnDrawItem.
constexpr int kTextGap = 3;
// What a banner adds to an item's width beyond its own strip.
constexpr int kBannerGap = 4;
// The desktop's check-mark bitmap.
constexpr QSize kCheckMarkSize{13, 13};
// The images of every right-click menu.
constexpr int kRightClickImages = 136;

// Top and left edges in the first colour, bottom and right in the second: light first looks
// raised, shadow first looks sunken. The lines run on r's own inclusive edges.
void Edge(QPainter* p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    p->setPen(topLeft);
    p->drawLine(r.topLeft(), r.topRight());
    p->drawLine(r.topLeft(), r.bottomLeft());
    p->setPen(bottomRight);
    p->drawLine(r.bottomLeft(), r.bottomRight());
    p->drawLine(r.topRight(), r.bottomRight());
}

// Drawn as vectors around the box centre: a radio item gets a dot of radius 3, any other a 2-pixel
// tick spanning 8 pixels across. save/restore keeps the caller's pen, brush and hints.
void CheckMark(QPainter* p, const QRect& box, const QColor& colour, bool radio) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(box).center();
    if (radio) {
        p->setPen(Qt::NoPen);
        p->setBrush(colour);
        p->drawEllipse(c, 3, 3);
    } else {
        QPainterPath path;
        path.moveTo(c.x() - 4, c.y());
        path.lineTo(c.x() - 1.5, c.y() + 3);
        path.lineTo(c.x() + 4, c.y() - 3.5);
        p->setPen(QPen(colour, 2));
        p->setBrush(Qt::NoBrush);
        p->drawPath(path);
    }
    p->restore();
}

// The item of `menu` or of one of its submenus that runs `commandId`.
QAction* FindCommandItem(QMenu* menu, int commandId) {
    if (!menu)
        return nullptr;
    for (QAction* action : menu->actions()) {
        if (QMenu* sub = action->menu()) {
            // A menu that lists itself as a submenu is skipped; recursing into it would never end.
            if (sub == menu)
                continue;
            if (QAction* found = FindCommandItem(sub, commandId))
                return found;
            continue;
        }
        // The isNumber test keeps items without numeric data from matching command 0, since toInt
        // gives 0 for them with isNumber false.
        bool isNumber = false;
        if (!action->isSeparator() && action->data().toInt(&isNumber) == commandId && isNumber)
            return action;
    }
    return nullptr;
}

// Command ids from 0xF000 on are the desktop's own (system commands): their
// items keep the desktop's drawing.
constexpr int kFirstSystemCommand = 0xF000;

bool IsSystemCommand(const QAction* action) {
    bool isNumber = false;
    // A null action or data that is not a number counts as no system command.
    const unsigned id = action ? action->data().toUInt(&isNumber) : 0;
    return isNumber && id >= unsigned(kFirstSystemCommand);
}

// A popup that opens with a system command or a submenu is the desktop's (a
// system menu): no manager converts or draws it.
bool IsSystemMenu(const QMenu* menu) {
    // Only the first item decides: a menu opening with a submenu counts as a system menu, whatever
    // its other items are.
    const QList<QAction*> items = menu ? menu->actions() : QList<QAction*>();
    return !items.isEmpty() && (items.front()->menu() || IsSystemCommand(items.front()));
}

// The item of menu `widget` that a style option draws or measures.
const QAction* OptionItem(const QWidget* widget, const QStyleOptionMenuItem* item) {
    // The item is looked up under the option's rect centre first. When measuring gives an empty
    // rect, the first non-separator item with the same text is taken, so two items with one text
    // resolve to the first of them.
    const auto* menu = qobject_cast<const QMenu*>(widget);
    if (!menu)
        return nullptr;
    if (!item->rect.isEmpty())
        if (const QAction* at = menu->actionAt(item->rect.center()))
            return at;
    for (const QAction* action : menu->actions())
        if (action->text() == item->text && !action->isSeparator())
            return action;
    return nullptr;
}

// The items a manager measures and draws itself; separators, the desktop's
// own commands and the items of a system menu keep the desktop's look.
bool IsOwnerDrawnItem(const QStyleOptionMenuItem& item, const QWidget* menu) {
    return item.menuItemType != QStyleOptionMenuItem::Separator &&
           !IsSystemMenu(qobject_cast<const QMenu*>(menu)) &&
           !IsSystemCommand(OptionItem(menu, &item));
}

// Dynamic property names on actions and menus, shared by the managers and the free functions
// below.
const char* const kAttachedIcon = "bvMenuItemIcon";
const char* const kNoImage = "bvMenuItemNoImage";
const char* const kManagerProperty = "bvCoolMenuManager";

// The managers alive, and those attached to each window, newest last.
QSet<const CCoolMenuManager*>& LiveManagers() {
    // A function-local static, so the set exists before any manager's constructor or destructor
    // uses it, whatever the static initialisation order.
    static QSet<const CCoolMenuManager*> live;
    return live;
}
// Each hooked window's newest hook.
QHash<const QWidget*, CCoolMenuSubclassWnd*>& HookHeads() {
    static QHash<const QWidget*, CCoolMenuSubclassWnd*> heads;
    return heads;
}

// The image an item of `widget` (a menu) shows at `rect`: its attached icon,
// else the image of the toolbar button with its command id.
QPixmap ItemImage(const CCoolMenuManager* manager, const QWidget* widget, const QRect& rect) {
    const auto* menu = qobject_cast<const QMenu*>(widget);
    // The item is found by the rect centre; no item there means no image.
    QAction* action = menu ? menu->actionAt(rect.center()) : nullptr;
    if (!action)
        return {};
    const QIcon attached = MenuItemIcon(action);
    if (!attached.isNull())
        return attached.pixmap(QSize(16, 16), QIcon::Normal);
    // An item whose icon was taken away shows no image at all.
    if (action->property(kNoImage).toBool())
        return {};
    // A converted item shows what its record says.
    if (const CCoolMenuItem* record = manager ? manager->ItemRecord(action) : nullptr) {
        if (record->imageIndex == CCoolMenuItem::kAttachedIcon)
            return record->icon.pixmap(QSize(16, 16), QIcon::Normal);
        // Other indices go through Image, which gives a null pixmap outside the loaded images.
        return manager->Image(record->imageIndex);
    }
    // An item not recorded by the manager still gets its toolbar image through its command id.
    bool isNumber = false;
    const int command = action->data().toInt(&isNumber);
    // A popup item shows no image: no popup is mapped to a command.
    if (action->menu() || !isNumber)
        return {};
    return manager->Image(manager->CommandImage(command));
}

// The manager that measures and draws the items of `widget`, a menu: the one
// serving it, else one without toolbars (no image boxes) that serves no window.
CCoolMenuManager* ServingManager(const QWidget* widget) {
    if (CCoolMenuManager* manager = CCoolMenuManager::ForMenu(qobject_cast<const QMenu*>(widget)))
        return manager;
    // Made on first use and never deleted. It loads no toolbar, so its ButtonBoxSize is empty and
    // it draws no image or check boxes.
    static CCoolMenuManager* unattached = new CCoolMenuManager; // lives as long as the program
    return unattached;
}

} // namespace

QIcon MenuItemIcon(const QAction* item) {
    // No property, or no item, gives a null icon.
    return item ? item->property(kAttachedIcon).value<QIcon>() : QIcon();
}

// QProxyStyle takes ownership of the Fusion style it wraps, so menus look the same on every
// platform.
CCoolMenuStyle::CCoolMenuStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

CCoolMenuStyle* CCoolMenuStyle::Shared() {
    // One instance set on every owner-drawn menu. QWidget::setStyle does not take ownership, so
    // the instance is kept for the program's life.
    static CCoolMenuStyle* style = new CCoolMenuStyle; // lives as long as the program
    return style;
}

int CCoolMenuStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                const QWidget* widget) const {
    // 16 matches the 16-by-16 pixmaps drawn for attached icons.
    if (metric == PM_SmallIconSize)
        return 16;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize CCoolMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                       const QSize& size, const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    QSize measured;
    // Only menu items go to the manager, and only the ones it claims; the rest are measured by
    // Fusion.
    if (type == CT_MenuItem && item &&
        ServingManager(widget)->OnMeasureItem(*item, widget, &measured))
        return measured;
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

// Makes the disabled look: dark ink over a light copy one pixel right and down, everything else
// fully transparent. A black pixel at (2,3) becomes dark there and, if (3,4) is not ink, light at
// (3,4).
QPixmap CCoolMenuStyle::Embossed(const QPixmap& image, const QPalette& palette) {
    const QColor face = palette.color(QPalette::Active, QPalette::Window);
    const QColor light = palette.color(QPalette::Active, QPalette::Light);
    const QColor dark = palette.color(QPalette::Active, QPalette::Dark);
    // The image as drawn on a button face: its see-through parts show the face.
    QImage drawn(image.size(), QImage::Format_ARGB32);
    // Filling with the face colour first makes see-through pixels compare equal to the face, so
    // they do not count as ink.
    drawn.fill(face);
    {
        QPainter p(&drawn);
        p.drawPixmap(0, 0, image);
    }
    // The shape is every pixel but those of the face and highlight colours.
    auto ink = [&](int x, int y) {
        // Only the lower bounds need checking, since ink is only asked about x-1 and y-1 besides x
        // and y.
        return x >= 0 && y >= 0 && drawn.pixel(x, y) != face.rgb() &&
               drawn.pixel(x, y) != light.rgb();
    };
    // The shape in the shadow colour over a highlight copy one pixel right and
    // down; the image's own highlight pixels stay, its face is the menu's.
    QImage out(image.size(), QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            // 0 is a fully transparent pixel, so the menu's own background shows there.
            QRgb pixel = 0;
            if (ink(x, y))
                pixel = dark.rgba();
            else if (ink(x - 1, y - 1) || drawn.pixel(x, y) == light.rgb())
                pixel = light.rgba();
            out.setPixel(x, y, pixel);
        }
    return QPixmap::fromImage(out);
}

void CCoolMenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* p,
                                 const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    // Items the manager does not claim, such as separators, are drawn by Fusion.
    if (element == CE_MenuItem && item && ServingManager(widget)->OnDrawItem(p, *item, widget))
        return;
    QProxyStyle::drawControl(element, option, p, widget);
}

// ---- the window hooks ----

CCoolMenuSubclassWnd* CCoolMenuHookMap::Lookup(const QWidget* window) {
    // The newest hook on the window, or nullptr when it has none.
    return HookHeads().value(window, nullptr);
}

void CCoolMenuHookMap::Install(QWidget* window, CCoolMenuSubclassWnd* hook) {
    const bool first = !HookHeads().contains(window);
    // The new hook goes in front: it points to the previous head and becomes the head.
    hook->m_next = HookHeads().value(window, nullptr);
    hook->m_hooked = window;
    HookHeads().insert(window, hook);
    // The destroyed watch is set only when the window has no chain yet, so RemoveAll clears the
    // chain when the window goes.
    if (first) {
        // A window that goes takes every hook on it with it.
        QObject::connect(window, &QObject::destroyed, [window] { RemoveAll(window); });
    }
}

void CCoolMenuHookMap::Remove(CCoolMenuSubclassWnd* hook) {
    // The window may be going: its entry is found by the hook, not by it.
    for (auto it = HookHeads().begin(); it != HookHeads().end(); ++it) {
        // As head, the hook is replaced by its successor, or the entry is dropped when it was
        // alone. Otherwise the chain is walked and the hook unlinked from its predecessor.
        if (it.value() == hook) {
            if (hook->m_next)
                it.value() = hook->m_next;
            else
                HookHeads().erase(it);
            break;
        }
        for (CCoolMenuSubclassWnd* h = it.value(); h; h = h->m_next)
            if (h->m_next == hook) {
                h->m_next = hook->m_next;
                break;
            }
    }
    // m_hooked is cleared once the window is destroyed, and then there is no filter left to
    // remove.
    if (hook->m_hooked)
        hook->m_hooked->removeEventFilter(hook);
    hook->m_hooked = nullptr;
    hook->m_next = nullptr;
}

// Runs as the window is destroyed: each hook's links are cleared, and no filter is removed from
// the dying window.
void CCoolMenuHookMap::RemoveAll(const QWidget* window) {
    CCoolMenuSubclassWnd* hook = HookHeads().take(window);
    while (hook) {
        CCoolMenuSubclassWnd* next = hook->m_next;
        hook->m_hooked = nullptr;
        hook->m_next = nullptr;
        hook = next;
    }
}

CCoolMenuSubclassWnd::CCoolMenuSubclassWnd(QObject* parent) : QObject(parent) {}

CCoolMenuSubclassWnd::~CCoolMenuSubclassWnd() {
    // Leaving the chain on destruction keeps every other hook's m_next from pointing at a deleted
    // hook.
    AttachHook(nullptr);
}

bool CCoolMenuSubclassWnd::AttachHook(QWidget* window) {
    // Attaching again first leaves the old chain, so a hook sits in one chain at a time. The
    // result is always true.
    if (m_hooked || m_next)
        CCoolMenuHookMap::Remove(this);
    if (window) {
        CCoolMenuHookMap::Install(window, this);
        window->installEventFilter(this);
    }
    return true;
}

bool CCoolMenuSubclassWnd::WindowProc(QEvent* event) {
    // The base passes the event to the next hook down. false means the window still gets the
    // event.
    return m_next ? m_next->WindowProc(event) : false;
}

bool CCoolMenuSubclassWnd::eventFilter(QObject* watched, QEvent* event) {
    // Every hook filters its window; the newest one answers for the chain.
    if (watched == m_hooked.data() && CCoolMenuHookMap::Lookup(m_hooked) == this)
        return WindowProc(event);
    return false;
}

// ---- the manager ----

CCoolMenuManager::CCoolMenuManager(QObject* parent) : CCoolMenuSubclassWnd(parent) {
    // ForMenu accepts a manager named in a menu property only while it is in this set.
    LiveManagers().insert(this);
}

CCoolMenuManager::~CCoolMenuManager() {
    // The list is copied, because restoring a menu removes it from m_converted during the loop.
    const QList<QPointer<QObject>> converted = m_converted;
    for (const QPointer<QObject>& menu : converted)
        if (auto* alive = qobject_cast<QMenu*>(menu.data()))
            ConvertMenuItems(alive, false);
    FreeImages();
    AttachToWindow(nullptr);
    // The manager leaves the live set last, after its menus are restored and its hook removed.
    LiveManagers().remove(this);
}

void CCoolMenuManager::AttachToWindow(QWidget* window) {
    AttachHook(window);
}

bool CCoolMenuManager::LoadToolbar(int toolbarId) {
    const auto toolbar = res::ResourceModule::Toolbar(toolbarId);
    // A toolbar without images is refused.
    if (!toolbar || toolbar->imageSize.isEmpty())
        return false;
    // The first toolbar sets the image size; a later one of another size is refused, so all images
    // in m_images share one size.
    if (m_toolbars.isEmpty() && m_images.isEmpty())
        m_imageSize = toolbar->imageSize;
    else if (toolbar->imageSize != m_imageSize)
        return false;
    const QList<QPixmap> images = toolbar->Images().Images();
    // Each non-zero entry takes the next image index; a duplicate command keeps its first image
    // but still uses up an index. For example, toolbar {10,0,11} with 2 images gives 10→0 and
    // 11→1; a second toolbar {11,12} then gives 12→3.
    int next = int(m_images.size());
    m_images += images;
    for (int entry : toolbar->entries) {
        if (entry == 0)
            continue;
        if (!m_commands.contains(entry))
            m_commands.insert(entry, next);
        ++next;
    }
    m_toolbars.append(toolbarId);
    return true;
}

void CCoolMenuManager::ReloadImages() {
    // Copied, because FreeImages clears m_toolbars.
    const QList<int> toolbars = m_toolbars;
    FreeImages();
    for (int id : toolbars)
        LoadToolbar(id);
}

void CCoolMenuManager::FreeImages() {
    m_images.clear();
    m_commands.clear();
    m_toolbars.clear();
    m_imageSize = QSize(0, 0);
}

QSize CCoolMenuManager::ButtonBoxSize() const {
    // Four pixels are added to each side's total: 16 by 15 images make a 20-by-19 box. With no
    // toolbar loaded the box is empty.
    return m_imageSize.isEmpty() ? QSize(0, 0) : m_imageSize + QSize(4, 4);
}

QPixmap CCoolMenuManager::Image(int index) const {
    return index >= 0 && index < m_images.size() ? m_images[index] : QPixmap();
}

void CCoolMenuManager::ConvertToOwnerDraw(QMenu* menu) {
    ConvertMenuItems(menu, true);
}

void CCoolMenuManager::RestoreMenu(QMenu* menu) {
    ConvertMenuItems(menu, false);
}

bool CCoolMenuManager::IsConverted(const QMenu* menu) const {
    for (const QPointer<QObject>& m : m_converted)
        if (m.data() == menu)
            return true;
    return false;
}

void CCoolMenuManager::ConvertMenuItems(QMenu* menu, bool on) {
    if (!menu)
        return;
    // System menus, and the submenus under them, are never converted or restored.
    if (IsSystemMenu(menu))
        return;
    const bool converted = IsConverted(menu);
    if (on && !converted) {
        // The property lets ForMenu find this manager from the menu. The event filter handles
        // mnemonic keys. UniqueConnection keeps a second conversion from adding a second hovered
        // link.
        m_converted.prepend(menu);
        menu->setProperty(kManagerProperty, QVariant::fromValue<QObject*>(this));
        menu->setStyle(CCoolMenuStyle::Shared());
        menu->installEventFilter(this);
        connect(menu, &QMenu::hovered, this, &CCoolMenuManager::OnMenuSelect, Qt::UniqueConnection);
        // A banner is given only to OwnerDrawnMenu menus, and only while one is loaded.
        if (auto* owner = qobject_cast<OwnerDrawnMenu*>(menu); owner && !m_banner.isNull())
            owner->SetBanner(m_banner, m_bannerLeft);
    } else if (!on && converted) {
        // Entries whose menu has already gone are dropped here as well.
        m_converted.removeIf([menu](const QPointer<QObject>& m) { return !m || m.data() == menu; });
        menu->setProperty(kManagerProperty, QVariant());
        menu->removeEventFilter(this);
        disconnect(menu, &QMenu::hovered, this, &CCoolMenuManager::OnMenuSelect);
        // A null style puts the menu back on the application style.
        menu->setStyle(nullptr);
        if (auto* owner = qobject_cast<OwnerDrawnMenu*>(menu))
            owner->ClearBanner();
    }
    for (QAction* action : menu->actions()) {
        // Submenus are converted or restored together with their parent.
        if (QMenu* sub = action->menu(); sub && sub != menu)
            ConvertMenuItems(sub, on);
        if (action->isSeparator() || IsSystemCommand(action))
            continue;
        // Restoring drops the records, so the items go back to plain drawing.
        if (!on) {
            m_items.remove(action);
            continue;
        }
        // An item already recorded keeps its old record; its text and image are not taken again.
        if (m_items.contains(action))
            continue;
        CCoolMenuItem record;
        record.menu = menu;
        bool isNumber = false;
        const int id = action->data().toInt(&isNumber);
        // An item without numeric data gets -1.
        record.commandId = isNumber ? id : -1;
        record.text = action->text();
        record.popup = action->menu() != nullptr;
        record.icon = MenuItemIcon(action);
        // A popup item shows no image: no popup is mapped to a command.
        record.imageIndex = !record.icon.isNull() ? CCoolMenuItem::kAttachedIcon
                            : action->property(kNoImage).toBool() || record.popup
                                ? CCoolMenuItem::kNoImage
                                : CommandImage(record.commandId);
        m_items.insert(action, record);
        // One watch per item, however often it is converted again.
        disconnect(action, &QObject::destroyed, this, nullptr);
        // The lambda's context is the manager, so the link ends when the manager is deleted.
        connect(action, &QObject::destroyed, this, [this, action] { m_items.remove(action); });
    }
}

// Width = label without ampersands + 5 + two box widths, plus the key text and two average
// characters when keys exist. A box 20 wide and a 40-pixel label with no keys give 85. The height
// is the larger of kBoxSize's height + 1 and the font height + 4.
bool CCoolMenuManager::OnMeasureItem(const QStyleOptionMenuItem& item, const QWidget* menu,
                                     QSize* size) const {
    if (!IsOwnerDrawnItem(item, menu))
        return false;
    const QSize box = ButtonBoxSize();
    const QFontMetrics fm(item.font);
    const QString label = item.text.section('\t', 0, 0);
    const QString keys = item.text.section('\t', 1);
    int width = fm.horizontalAdvance(QString(label).remove('&')) + 4 + 1 + 2 * box.width();
    if (!keys.isEmpty())
        width += fm.horizontalAdvance(keys) + 2 * fm.averageCharWidth();
    // The banner's strip is the menu's margin; its items keep 4 pixels more.
    if (const auto* owner = qobject_cast<const OwnerDrawnMenu*>(menu); owner && owner->HasBanner())
        width += kBannerGap;
    const int height = std::max(CCoolMenuManager::kBoxSize.height() + 1, fm.height() + 4);
    *size = {width, height};
    return true;
}

bool CCoolMenuManager::OnDrawItem(QPainter* p, const QStyleOptionMenuItem& item,
                                  const QWidget* menu) const {
    // Scrollers, tear-offs and empty areas are drawn by Fusion, even in a converted menu.
    if (!IsOwnerDrawnItem(item, menu) || item.menuItemType == QStyleOptionMenuItem::Scroller ||
        item.menuItemType == QStyleOptionMenuItem::TearOff ||
        item.menuItemType == QStyleOptionMenuItem::EmptyArea)
        return false;
    const QPalette& pal = item.palette;
    const bool enabled = item.state & QStyle::State_Enabled;
    const bool selected = item.state & QStyle::State_Selected;
    const bool checked = item.checked;
    const QColor face = pal.color(QPalette::Active, QPalette::Window);
    const QColor light = pal.color(QPalette::Active, QPalette::Light);
    const QColor shadow = pal.color(QPalette::Active, QPalette::Dark);
    const QColor midlight = pal.color(QPalette::Active, QPalette::Midlight);
    const QRect r = item.rect;
    p->save();

    const QSize boxSize = ButtonBoxSize();
    // The box sits at the item's left edge, centred vertically.
    const QRect box(r.left(), r.top() + (r.height() - boxSize.height()) / 2, boxSize.width(),
                    boxSize.height());
    bool boxDrawn = false;
    // With an empty box size no image is looked up, so a manager without toolbars draws no image.
    const QPixmap image = boxSize.isEmpty() ? QPixmap() : ItemImage(this, menu, r);
    if (!image.isNull()) {
        const QPoint at(box.left() + (box.width() - image.width()) / 2,
                        box.top() + (box.height() - image.height()) / 2);
        // Enabled: a checked item that is not selected gets a midlight box, a checked item gets a
        // sunken edge, and a selected one gets a raised edge. A disabled item's box gets only the
        // embossed image, with no fill or edge.
        if (enabled) {
            p->fillRect(box, checked && !selected ? midlight : face);
            if (checked)
                Edge(p, box, shadow, light);
            else if (selected)
                Edge(p, box, light, shadow);
            p->drawPixmap(at, image);
        } else {
            p->drawPixmap(at, CCoolMenuStyle::Embossed(image, pal));
        }
        boxDrawn = true;
    } else if (checked && !boxSize.isEmpty()) {
        // The check mark's bitmap stands centred in a wider box, framed one
        // pixel outside itself; in a box no wider it fills the box.
        QRect mark = box;
        // A box 20 wide puts the 13-by-13 mark 3 pixels in ((20-13)/2). A box 13 wide or less uses
        // the box itself as the mark.
        if (box.width() > kCheckMarkSize.width()) {
            mark = QRect(box.topLeft() + QPoint((box.width() - kCheckMarkSize.width()) / 2,
                                                (box.height() - kCheckMarkSize.height()) / 2),
                         kCheckMarkSize);
        }
        p->fillRect(box, face);
        p->fillRect(mark, selected ? face : midlight);
        CheckMark(p, mark, enabled ? pal.color(QPalette::Active, QPalette::WindowText) : shadow,
                  item.checkType == QStyleOptionMenuItem::Exclusive);
        Edge(p, mark == box ? box : mark.adjusted(-1, -1, 1, 1), shadow, light);
        boxDrawn = true;
    }

    QRect fill = r;
    // With a box drawn, the background starts two pixels past the box's right edge. Without one,
    // the background also covers the empty box area.
    if (boxDrawn)
        fill.setLeft(box.right() + 2);
    p->fillRect(fill, selected ? pal.color(QPalette::Active, QPalette::Highlight) : face);

    // One box width is also kept free on the right, where the key text ends and the submenu arrow
    // sits.
    QRect text(r.left() + box.width() + kTextGap, r.top(), r.width() - 2 * box.width() - kTextGap,
               r.height());
    const QColor grey = pal.color(QPalette::Disabled, QPalette::WindowText);
    const QColor ink = !enabled   ? grey
                       : selected ? pal.color(QPalette::Active, QPalette::HighlightedText)
                                  : pal.color(QPalette::Active, QPalette::WindowText);
    const QString label = item.text.section('\t', 0, 0);
    // The key text shows only after a text of the item's own: an item whose
    // text begins with the tab shows nothing.
    const QString keys = item.text.indexOf('\t') > 0 ? item.text.section('\t', 1) : QString();
    const int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    auto draw = [&](const QRect& at, const QColor& colour) {
        p->setPen(colour);
        p->setFont(item.font);
        p->drawText(at, flags | Qt::AlignLeft, label);
        if (!keys.isEmpty())
            p->drawText(at, flags | Qt::AlignRight, keys);
    };
    // A disabled item gets its engraved white copy unless the grey would vanish.
    if (!enabled && (!selected || grey == pal.color(QPalette::Active, QPalette::Highlight)))
        draw(text.translated(1, 1), light);
    draw(text, ink);

    if (item.menuItemType == QStyleOptionMenuItem::SubMenu) {
        QStyleOption arrow = item;
        const int size = 8;
        // An 8-pixel arrow, 4 pixels in from the right edge and centred vertically, drawn by the
        // menu's style in the text colour.
        arrow.rect = QRect(r.right() - size - 4, r.top() + (r.height() - size) / 2, size, size);
        arrow.palette.setColor(QPalette::ButtonText, ink);
        arrow.palette.setColor(QPalette::WindowText, ink);
        menu->style()->drawPrimitive(QStyle::PE_IndicatorArrowRight, &arrow, p, menu);
    }
    p->restore();
    return true;
}

void CCoolMenuManager::OnInitMenuPopup(QMenu* popup) {
    ConvertMenuItems(popup, true);
    // The item count of the popup that last opened; a null popup gives 0.
    m_popupItemCount = popup ? int(popup->actions().size()) : 0;
}

void CCoolMenuManager::OnMenuSelect(QAction*) {}

const CCoolMenuItem* CCoolMenuManager::ItemRecord(const QAction* item) const {
    const auto it = m_items.constFind(item);
    // The pointer stays valid only until m_items next changes.
    return it == m_items.cend() ? nullptr : &it.value();
}

QIcon CCoolMenuManager::SetMenuItemIcon(QMenu* menu, const QIcon& icon, int item, bool byPosition) {
    if (!menu)
        return {};
    QAction* action = nullptr;
    if (byPosition) {
        // By position: a separator or an index out of range gives no item. Otherwise the command
        // is searched through submenus too.
        const QList<QAction*> actions = menu->actions();
        if (item >= 0 && item < actions.size() && !actions[item]->isSeparator())
            action = actions[item];
    } else {
        action = FindCommandItem(menu, item);
    }
    // Only an item this manager has converted carries an icon of its own.
    const auto it = action ? m_items.find(action) : m_items.end();
    if (it == m_items.end())
        return {};
    const QIcon previous = MenuItemIcon(action);
    // A null icon removes the property and sets the no-image flag, so the item shows nothing
    // instead of its toolbar image. The icon held before is returned.
    action->setProperty(kAttachedIcon, icon.isNull() ? QVariant() : QVariant::fromValue(icon));
    // Without an icon the item shows no image, not its toolbar image.
    action->setProperty(kNoImage, icon.isNull());
    action->setIcon(icon);
    it->icon = icon;
    it->imageIndex = icon.isNull() ? CCoolMenuItem::kNoImage : CCoolMenuItem::kAttachedIcon;
    // A visible menu is repainted at once; a hidden one picks the icon up when it next paints.
    if (menu->isVisible())
        menu->update();
    return previous;
}

bool CCoolMenuManager::LoadBanner(int bitmapId) {
    const QPixmap banner = res::ResourceModule::Bitmap(bitmapId);
    // A failed load keeps the old banner. The new banner is given only to menus this manager
    // converts from now on.
    if (banner.isNull())
        return false;
    m_banner = banner;
    return true;
}

void CCoolMenuManager::SetBannerLeft(bool left) {
    // Only stored: it takes effect for menus converted afterwards.
    m_bannerLeft = left;
}

void CCoolMenuManager::ClearBanner() {
    m_banner = QPixmap();
    m_bannerLeft = true;
    // Banners are taken from every converted menu that still exists.
    for (const QPointer<QObject>& menu : m_converted)
        if (auto* owner = qobject_cast<OwnerDrawnMenu*>(menu.data()))
            owner->ClearBanner();
}

// Answers with the position in the low 16 bits and kExecute or kSelect above them, or 0 when no
// item matches. The letter after the first ampersand is compared without case. One match is
// executed; with several, the first one after the highlighted item is selected, wrapping round.
// With "&Open" and "&Options", pressing o selects 1 when 0 is highlighted, and 0 when 1 is
// highlighted.
int CCoolMenuManager::OnMenuChar(QChar c, const QMenu* menu) const {
    if (!menu)
        return 0;
    const QList<QAction*> actions = menu->actions();
    const QChar wanted = c.toUpper();
    QList<int> matches;
    int highlighted = -1;
    for (int pos = 0; pos < actions.size(); ++pos) {
        const QAction* action = actions[pos];
        if (action == menu->activeAction())
            highlighted = pos;
        if (action->isSeparator() || !action->isVisible())
            continue;
        const QString text = action->text();
        const qsizetype amp = text.indexOf('&');
        if (amp >= 0 && amp + 1 < text.size() && text[amp + 1].toUpper() == wanted)
            matches.append(pos);
    }
    if (matches.isEmpty())
        return 0;
    if (matches.size() == 1)
        return matches.front() | kExecute << 16;
    // Compared unsigned: with nothing highlighted no match lies after it.
    int chosen = matches.front();
    for (int pos : matches)
        if (unsigned(pos) > unsigned(highlighted)) {
            chosen = pos;
            break;
        }
    return chosen | kSelect << 16;
}

CCoolMenuManager* CCoolMenuManager::ForMenu(const QMenu* menu) {
    if (!menu)
        return nullptr;
    // The menu's own manager counts only while it is alive. Otherwise the parent widgets are
    // walked upward, and the newest manager in the nearest hooked window's chain is taken.
    auto* own = qobject_cast<CCoolMenuManager*>(menu->property(kManagerProperty).value<QObject*>());
    if (own && LiveManagers().contains(own))
        return own;
    for (const QWidget* w = menu->parentWidget(); w; w = w->parentWidget())
        for (CCoolMenuSubclassWnd* hook = CCoolMenuHookMap::Lookup(w); hook;
             hook = hook->NextHook())
            if (auto* manager = qobject_cast<CCoolMenuManager*>(hook))
                return manager;
    return nullptr;
}

bool CCoolMenuManager::WindowProc(QEvent* event) {
    // The desktop's colours changed: the images are made again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        ReloadImages();
    // The event then goes on down the chain.
    return CCoolMenuSubclassWnd::WindowProc(event);
}

bool CCoolMenuManager::eventFilter(QObject* watched, QEvent* event) {
    // Window events go through the hook chain; menu events are handled only as key presses for
    // mnemonics.
    if (watched == HookedWindow())
        return CCoolMenuSubclassWnd::eventFilter(watched, event);
    auto* menu = qobject_cast<QMenu*>(watched);
    if (!menu || event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Alt, Shift and keypad are allowed; any other modifier, or a key that is not one printable
    // non-space character, leaves the key to QMenu.
    const Qt::KeyboardModifiers other =
        key->modifiers() & ~(Qt::AltModifier | Qt::ShiftModifier | Qt::KeypadModifier);
    if (other || key->text().size() != 1 || !key->text()[0].isPrint() || key->text()[0].isSpace())
        return false;
    const int answer = OnMenuChar(key->text()[0], menu);
    if (answer == 0)
        return false;
    // value gives nullptr for a position out of range.
    QAction* action = menu->actions().value(answer & 0xFFFF);
    if (!action)
        return false;
    menu->setActiveAction(action);
    if (answer >> 16 == kExecute) {
        // Run it as Enter does: the menus close first.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &enter);
    }
    // The key is consumed, so QMenu's own mnemonic handling does not act on it as well.
    return true;
}

// ---- the menus ----

OwnerDrawnMenu::OwnerDrawnMenu(const QString& title, QWidget* parent) : QMenu(title, parent) {
    // The style is set at once, so even a menu with no manager is measured and drawn through
    // CCoolMenuStyle, by the manager without toolbars.
    setStyle(CCoolMenuStyle::Shared());
    // Each time it opens, the manager of its window converts it.
    connect(this, &QMenu::aboutToShow, this, [this] {
        if (CCoolMenuManager* manager = CCoolMenuManager::ForMenu(this))
            manager->OnInitMenuPopup(this);
    });
}

void OwnerDrawnMenu::SetBanner(const QPixmap& banner, bool left) {
    m_banner = banner;
    m_left = left;
    ApplyMargins();
}

void OwnerDrawnMenu::SetBannerLeft(bool left) {
    m_left = left;
    ApplyMargins();
}

void OwnerDrawnMenu::ClearBanner() {
    m_banner = QPixmap();
    m_left = true;
    ApplyMargins();
}

void OwnerDrawnMenu::ApplyMargins() {
    const int strip = m_banner.isNull() ? 0 : m_banner.width();
    // The banner's width becomes the margin on its side; the other side keeps 0.
    setContentsMargins(m_left ? strip : 0, 0, m_left ? 0 : strip, 0);
    // The items are measured again, with or without the banner's extra width.
    QEvent measureAgain(QEvent::StyleChange);
    QCoreApplication::sendEvent(this, &measureAgain);
    update();
}

// The banner is painted over the margin after the items. For an inner height of 300 and a banner
// 200 high, the top 100 pixels get m_fill and the banner sits at the bottom. A taller banner shows
// only its top rows.
void OwnerDrawnMenu::paintEvent(QPaintEvent* e) {
    QMenu::paintEvent(e);
    if (m_banner.isNull())
        return;
    QPainter p(this);
    const int frame = style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, this);
    const int w = m_banner.width();
    const int left = m_left ? frame : width() - frame - w;
    const int top = frame;
    const int bottom = height() - frame; // the banner stands on the last item's bottom
    const int menuHeight = bottom - top;
    if (menuHeight > m_banner.height()) {
        p.fillRect(QRect(left, top, w, menuHeight - m_banner.height()), m_fill);
        p.drawPixmap(left, bottom - m_banner.height(), m_banner);
    } else {
        p.drawPixmap(QPoint(left, top), m_banner, QRect(0, 0, w, menuHeight));
    }
}

// Only OwnerDrawnMenu can carry a banner; any other menu gives false.
bool SetMenuBanner(QMenu* menu, const QPixmap& banner, bool left) {
    auto* owner = qobject_cast<OwnerDrawnMenu*>(menu);
    if (!owner)
        return false;
    owner->SetBanner(banner, left);
    return true;
}

// With a manager the menu is fully converted. Without one, only the style is set, recursively, and
// the menu is drawn by the manager without toolbars, with no image boxes.
void ConvertToOwnerDraw(QMenu* menu) {
    if (!menu)
        return;
    if (CCoolMenuManager* manager = CCoolMenuManager::ForMenu(menu)) {
        manager->ConvertToOwnerDraw(menu);
        return;
    }
    menu->setStyle(CCoolMenuStyle::Shared());
    for (QAction* action : menu->actions())
        if (action->menu() && action->menu() != menu)
            ConvertToOwnerDraw(action->menu());
}

// The menu is parented to `owner`, so it goes when `owner` is deleted if it was not deleted on
// close first.
OwnerDrawnMenu* NewContextMenu(QWidget* owner) {
    return new OwnerDrawnMenu(QString(), owner);
}

void TrackPopupMenu(QMenu* menu, const QPoint& globalPos) {
    if (!menu)
        return;
    // A local manager for this one popup; it goes with the menu.
    auto* manager = new CCoolMenuManager;
    // It attaches to the menu's parent window, so window palette and style changes reload its
    // images while the popup lives.
    manager->AttachToWindow(menu->parentWidget());
    manager->LoadToolbar(kRightClickImages);
    manager->ConvertToOwnerDraw(menu);
    QObject::connect(menu, &QObject::destroyed, manager, [manager] { delete manager; });
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

QIcon SetMenuItemIcon(QMenu* menu, int commandId, const QIcon& icon) {
    // The item is searched through submenus as well; no item with the command gives a null icon.
    QAction* item = FindCommandItem(menu, commandId);
    if (!item)
        return {};
    if (CCoolMenuManager* manager = CCoolMenuManager::ForMenu(menu))
        return manager->SetMenuItemIcon(menu, icon, commandId, false);
    const QIcon previous = MenuItemIcon(item);
    // Without a manager, the same properties the manager sets are written directly, and ItemImage
    // still shows the attached icon.
    item->setProperty(kAttachedIcon, icon.isNull() ? QVariant() : QVariant::fromValue(icon));
    item->setProperty(kNoImage, icon.isNull());
    item->setIcon(icon);
    return previous;
}

} // namespace bv::tk
