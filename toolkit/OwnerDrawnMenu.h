#pragma once
// Owner-drawn menus: every popup of the program shows, in a box at the left
// of each item, the toolbar image of the item's command; a checked item gets
// a sunken frame around its box (a check mark when it has no image), the
// highlighted item a raised one, a disabled item an embossed grey image; the
// key text after the tab is right-aligned. A popup can carry a banner: a
// bitmap in a strip along its left (or right) edge, anchored at the bottom,
// with black above it when the menu is taller (the tray menu's bitmap 149).
//
// CCoolMenuManager does the item drawing for any QMenu it is set on; OwnerDrawnMenu
// is a QMenu that uses it and can carry a banner. MenuBuilder makes every
// popup an OwnerDrawnMenu. Mnemonics work as Qt's: a letter shared by several
// items moves to the next of them, a unique one runs its item.
#include <QMenu>
#include <QPixmap>
#include <QProxyStyle>

namespace bv::tk {

class CCoolMenuManager : public QProxyStyle {
    Q_OBJECT
public:
    // The image box around a 16 x 15 toolbar image.
    static constexpr QSize kBoxSize{20, 19};
    static CCoolMenuManager* Shared();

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
    CCoolMenuManager();
};

class OwnerDrawnMenu : public QMenu {
    Q_OBJECT
public:
    explicit OwnerDrawnMenu(const QString& title = {}, QWidget* parent = nullptr);

    // Banner bitmap on the left (default) or right edge; a null pixmap or
    // ClearBanner removes it.
    void SetBanner(const QPixmap& banner, bool left = true);
    void SetBannerLeft(bool left);
    void ClearBanner();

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

// Has the menu manager draw `menu` and every submenu it holds.
void ConvertToOwnerDraw(QMenu* menu);

// A right-click menu, drawn as every other menu of the program. The caller
// owns it until TrackPopupMenu shows it.
OwnerDrawnMenu* NewContextMenu(QWidget* owner);

// Shows a right-click menu at `globalPos`, drawn by the menu manager (with
// the submenus it holds); the menu deletes itself when it closes. Every
// right-click menu of the program goes through here.
void TrackPopupMenu(QMenu* menu, const QPoint& globalPos);

// Attaches `icon` to the item of `menu` (or of one of its submenus) whose
// command id (the action's data) is `commandId`, in its image box; a null
// icon removes it. Returns the icon the item showed before, or a null icon
// when no item has that id.
QIcon SetMenuItemIcon(QMenu* menu, int commandId, const QIcon& icon);

} // namespace bv::tk
