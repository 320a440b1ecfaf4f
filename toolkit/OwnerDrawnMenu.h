#pragma once
// Owner-drawn menus: every popup of the program shows, in a box at the left
// of each item, the toolbar image of the item's command; a checked item gets
// a sunken frame around its box (a check mark when it has no image), the
// highlighted item a raised one, a disabled item an embossed grey image; the
// key text after the tab is right-aligned. A popup can carry a banner: a
// bitmap in a strip along its left (or right) edge, anchored at the bottom,
// with black above it when the menu is taller (the tray menu's bitmap 149).
//
// CCoolMenuStyle hands the measuring and drawing of the items of any QMenu it
// is set on to the menu's CCoolMenuManager; OwnerDrawnMenu is a QMenu that uses it, asks
// its window's manager to convert it each time it opens and can carry a
// banner. MenuBuilder makes every popup an OwnerDrawnMenu. A letter shared by
// several items moves to the next of them after the highlighted one, a
// unique one runs its item.
#include <QHash>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>

class QStyleOptionMenuItem;

namespace bv::tk {

// The style of every owner-drawn menu: its items are measured and drawn by
// the menu manager that serves the menu (below), one without toolbars when
// no window's manager does.
class CCoolMenuStyle : public QProxyStyle {
    Q_OBJECT
public:
    static CCoolMenuStyle* Shared();

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override;

    // The embossed look of a disabled image: its shape in the shadow colour
    // with a highlight copy one pixel right and down.
    static QPixmap Embossed(const QPixmap& image, const QPalette& palette);

private:
    CCoolMenuStyle();
};

// A hook on a window's events that several objects can place on one window:
// the newest hook sees each event first and hands it on to the one before
// (WindowProc's default), the oldest to the window itself. A window that goes
// takes its hooks with it.
class CCoolMenuSubclassWnd : public QObject {
    Q_OBJECT
public:
    explicit CCoolMenuSubclassWnd(QObject* parent = nullptr);
    ~CCoolMenuSubclassWnd() override;

    // Hooks `window`, ahead of its other hooks; nullptr takes this hook off
    // its window. Always true.
    bool AttachHook(QWidget* window);
    QWidget* HookedWindow() const { return m_hooked; }
    CCoolMenuSubclassWnd* NextHook() const { return m_next; }

protected:
    // An event of the hooked window; true ends it there. The default hands
    // it to the next hook, and without one lets the window have it.
    virtual bool WindowProc(QEvent* event);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class CCoolMenuHookMap;
    QPointer<QWidget> m_hooked;
    CCoolMenuSubclassWnd* m_next = nullptr;
};

// The hooks of the program: each hooked window's newest hook.
class CCoolMenuHookMap {
public:
    static CCoolMenuSubclassWnd* Lookup(const QWidget* window);
    // `hook` becomes the newest hook of `window`.
    static void Install(QWidget* window, CCoolMenuSubclassWnd* hook);
    // Takes `hook` out of its window's chain.
    static void Remove(CCoolMenuSubclassWnd* hook);

private:
    static void RemoveAll(const QWidget* window);
};

// The record a converted item carries: what it was before the conversion and
// which image it shows.
struct CCoolMenuItem {
    static constexpr quint32 kTag = 0x3064696D; // "mid0"
    const QMenu* menu = nullptr;
    int commandId = -1;
    quint32 tag = kTag;
    // The item text as it was, key text included after the tab.
    QString text;
    bool popup = false;
    // Into the manager's images; kNoImage none, kAttachedIcon `icon`.
    static constexpr int kNoImage = -1;
    static constexpr int kAttachedIcon = -2;
    int imageIndex = kNoImage;
    QIcon icon;
};

// The menu manager of one window: it gives the menus that window shows the
// images of the toolbars it loaded, matched by command id (an action's data),
// and answers their menu characters. A menu it converted, or one shown under
// its window, is drawn with its images; a menu no manager serves shows no
// image boxes at all. The main window keeps one for its life (toolbar 129);
// each right-click menu gets a local one with toolbar 136.
class CCoolMenuManager : public CCoolMenuSubclassWnd {
    Q_OBJECT
public:
    // The image box around a 16 x 15 toolbar image.
    static constexpr QSize kBoxSize{20, 19};
    // Answers of OnMenuChar, in the high 16 bits.
    static constexpr int kExecute = 2;
    static constexpr int kSelect = 3;

    explicit CCoolMenuManager(QObject* parent = nullptr);
    // Restores every menu it still has converted, newest first, frees its
    // images and leaves its window.
    ~CCoolMenuManager() override;

    // Serves the menus that `window` shows (nullptr: none). Managers attached
    // later to the same window come first.
    void AttachToWindow(QWidget* window);
    QWidget* Window() const { return HookedWindow(); }
    // Adds the images of toolbar `toolbarId`: each command gets the image of
    // its first entry, every non-zero entry takes an image slot. False (and
    // nothing changes) when the toolbar is missing or its image size differs
    // from the first toolbar's.
    bool LoadToolbar(int toolbarId);
    // The toolbars loaded, in order.
    const QList<int>& Toolbars() const { return m_toolbars; }
    // Loads every toolbar again in the same order (after a colour change).
    void ReloadImages();
    // Drops the images and the command map; the box size is 0 again.
    void FreeImages();
    QSize ImageSize() const { return m_imageSize; }
    // The image size + (4, 4); (0, 0) before a toolbar is loaded.
    QSize ButtonBoxSize() const;
    // The image index of a command, -1 when it has none.
    int CommandImage(int commandId) const { return m_commands.value(commandId, -1); }
    QPixmap Image(int index) const;
    // The record of a converted item; nullptr for an item not converted.
    const CCoolMenuItem* ItemRecord(const QAction* item) const;

    // Makes the manager draw `menu` and its submenus; RestoreMenu hands them
    // back to the desktop's drawing.
    void ConvertToOwnerDraw(QMenu* menu);
    void RestoreMenu(QMenu* menu);
    bool IsConverted(const QMenu* menu) const;

    // Attaches `icon` to item `item` of `menu` (its command id, or its
    // position when `byPosition`); it shows in place of the toolbar image. A
    // null icon takes the item's image away (not even its toolbar image).
    // Returns the icon attached before, or a null icon (also when there is no
    // such item).
    QIcon SetMenuItemIcon(QMenu* menu, const QIcon& icon, int item, bool byPosition);

    // A side banner from bitmap `bitmapId` for the menus it converts next;
    // false when the bitmap is missing.
    bool LoadBanner(int bitmapId);
    void SetBannerLeft(bool left);
    void ClearBanner();
    bool HasBanner() const { return !m_banner.isNull(); }

    // The answer to character `c` pressed in `menu`: 0 when no item's
    // mnemonic matches; one match gives its position | kExecute << 16;
    // several give the first match after the highlighted item (else the
    // first match) | kSelect << 16.
    int OnMenuChar(QChar c, const QMenu* menu) const;

    // A popup is about to open: it is converted (once) and its item count
    // kept for the banner's height.
    virtual void OnInitMenuPopup(QMenu* popup);
    // The size of `item` of `menu`; false for the items the desktop measures
    // (separators, system commands).
    virtual bool OnMeasureItem(const QStyleOptionMenuItem& item, const QWidget* menu,
                               QSize* size) const;
    // Draws `item` of `menu`: its image box, frame, text and key text; false
    // for the items the desktop draws.
    virtual bool OnDrawItem(QPainter* p, const QStyleOptionMenuItem& item,
                            const QWidget* menu) const;
    // The highlight moved to `item`; nothing to do.
    virtual void OnMenuSelect(QAction* item);

    // The manager that draws `menu`: the one that converted it, else the
    // newest one attached to the nearest window above it; nullptr when none.
    static CCoolMenuManager* ForMenu(const QMenu* menu);

protected:
    // A change of the desktop's colours or style makes the images again.
    bool WindowProc(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Converts (or restores) `menu` and its submenus; a popup whose first
    // item is a system command (0xF000 on) or a submenu is left as it is.
    void ConvertMenuItems(QMenu* menu, bool on);
    QSize m_imageSize;
    QList<QPixmap> m_images;
    QHash<int, int> m_commands;
    QList<int> m_toolbars;
    // Newest first; kept as objects, as a menu being destroyed is no menu any more.
    QList<QPointer<QObject>> m_converted;
    QPixmap m_banner;
    bool m_bannerLeft = true;
    QHash<const QAction*, CCoolMenuItem> m_items;
    int m_popupItemCount = 0;
};

// The icon attached to an item (SetMenuItemIcon), or a null icon.
QIcon MenuItemIcon(const QAction* item);

class OwnerDrawnMenu : public QMenu {
    Q_OBJECT
public:
    explicit OwnerDrawnMenu(const QString& title = {}, QWidget* parent = nullptr);

    // Banner bitmap on the left (default) or right edge; a null pixmap or
    // ClearBanner removes it.
    void SetBanner(const QPixmap& banner, bool left = true);
    void SetBannerLeft(bool left);
    void ClearBanner();
    bool HasBanner() const { return !m_banner.isNull(); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void ApplyMargins();
    QPixmap m_banner;
    bool m_left = true;
    QColor m_fill = Qt::black;
};

// Sets the banner on a popup built by MenuBuilder; false for other menus.
bool SetMenuBanner(QMenu* menu, const QPixmap& banner, bool left = true);

// Has `menu` and every submenu it holds drawn owner-drawn, with the images of
// the manager of the window it belongs to.
void ConvertToOwnerDraw(QMenu* menu);

// A right-click menu, drawn as every other menu of the program. The caller
// owns it until TrackPopupMenu shows it.
OwnerDrawnMenu* NewContextMenu(QWidget* owner);

// Shows a right-click menu at `globalPos`, drawn by a local menu manager
// attached to the menu's owner with the images of toolbar 136 (with the
// submenus it holds); the menu and its manager go when it closes. Every
// right-click menu of the program goes through here.
void TrackPopupMenu(QMenu* menu, const QPoint& globalPos);

// Attaches `icon` to the item of `menu` (or of one of its submenus) whose
// command id (the action's data) is `commandId`, in its image box in place of
// the toolbar image; a null icon leaves no image. Returns the icon attached
// before, or a null icon when no item has that id.
QIcon SetMenuItemIcon(QMenu* menu, int commandId, const QIcon& icon);

} // namespace bv::tk
