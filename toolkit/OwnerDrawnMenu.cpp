#include "toolkit/OwnerDrawnMenu.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

namespace bv::tk {
namespace {

constexpr int kTextGap = 3;

void Edge(QPainter* p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    p->setPen(topLeft);
    p->drawLine(r.topLeft(), r.topRight());
    p->drawLine(r.topLeft(), r.bottomLeft());
    p->setPen(bottomRight);
    p->drawLine(r.bottomLeft(), r.bottomRight());
    p->drawLine(r.topRight(), r.bottomRight());
}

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
            if (sub == menu)
                continue;
            if (QAction* found = FindCommandItem(sub, commandId))
                return found;
            continue;
        }
        bool isNumber = false;
        if (!action->isSeparator() && action->data().toInt(&isNumber) == commandId && isNumber)
            return action;
    }
    return nullptr;
}

} // namespace

CCoolMenuManager::CCoolMenuManager() : QProxyStyle(QStyleFactory::create("Fusion")) {}

CCoolMenuManager* CCoolMenuManager::Shared() {
    static CCoolMenuManager* style = new CCoolMenuManager; // lives as long as the program
    return style;
}

int CCoolMenuManager::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                  const QWidget* widget) const {
    if (metric == PM_SmallIconSize)
        return 16;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize CCoolMenuManager::sizeFromContents(ContentsType type, const QStyleOption* option,
                                         const QSize& size, const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (type != CT_MenuItem || !item || item->menuItemType == QStyleOptionMenuItem::Separator)
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    const QFontMetrics fm(item->font);
    const QString label = item->text.section('\t', 0, 0);
    const QString keys = item->text.section('\t', 1);
    int width = fm.horizontalAdvance(QString(label).remove('&')) + 4 + 1 + 2 * kBoxSize.width();
    if (!keys.isEmpty())
        width += fm.horizontalAdvance(keys) + 2 * fm.averageCharWidth();
    const int height = std::max(kBoxSize.height() + 1, fm.height() + 4);
    return {width, height};
}

QPixmap CCoolMenuManager::Embossed(const QPixmap& image, const QPalette& palette) {
    QImage shape = image.toImage().convertToFormat(QImage::Format_ARGB32);
    QImage out(shape.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    auto tint = [&](const QColor& colour) {
        QImage t = shape;
        for (int y = 0; y < t.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(t.scanLine(y));
            for (int x = 0; x < t.width(); ++x) {
                // Light pixels of the image count as background, as on a button face.
                const bool ink = qAlpha(line[x]) > 128 && qGray(line[x]) < 192;
                line[x] = ink ? colour.rgba() : 0;
            }
        }
        return t;
    };
    QPainter p(&out);
    p.drawImage(1, 1, tint(palette.color(QPalette::Active, QPalette::Light)));
    p.drawImage(0, 0, tint(palette.color(QPalette::Active, QPalette::Dark)));
    p.end();
    return QPixmap::fromImage(out);
}

void CCoolMenuManager::drawControl(ControlElement element, const QStyleOption* option, QPainter* p,
                                   const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !item || item->menuItemType == QStyleOptionMenuItem::Separator ||
        item->menuItemType == QStyleOptionMenuItem::Scroller ||
        item->menuItemType == QStyleOptionMenuItem::TearOff ||
        item->menuItemType == QStyleOptionMenuItem::EmptyArea) {
        QProxyStyle::drawControl(element, option, p, widget);
        return;
    }
    const QPalette& pal = item->palette;
    const bool enabled = item->state & State_Enabled;
    const bool selected = item->state & State_Selected;
    const bool checked = item->checked;
    const QColor menu = pal.color(QPalette::Active, QPalette::Window);
    const QColor light = pal.color(QPalette::Active, QPalette::Light);
    const QColor shadow = pal.color(QPalette::Active, QPalette::Dark);
    const QColor midlight = pal.color(QPalette::Active, QPalette::Midlight);
    const QRect r = item->rect;
    p->save();

    const QRect box(r.left(), r.top() + (r.height() - kBoxSize.height()) / 2, kBoxSize.width(),
                    kBoxSize.height());
    bool boxDrawn = false;
    const QPixmap image =
        item->icon.isNull() ? QPixmap() : item->icon.pixmap(QSize(16, 15), QIcon::Normal);
    if (!image.isNull()) {
        const QPoint at(box.left() + (box.width() - image.width()) / 2,
                        box.top() + (box.height() - image.height()) / 2);
        if (enabled) {
            p->fillRect(box, checked && !selected ? midlight : menu);
            if (checked)
                Edge(p, box, shadow, light);
            else if (selected)
                Edge(p, box, light, shadow);
            p->drawPixmap(at, image);
        } else {
            p->drawPixmap(at, Embossed(image, pal));
        }
        boxDrawn = true;
    } else if (checked) {
        p->fillRect(box, selected ? menu : midlight);
        CheckMark(p, box.adjusted(1, 1, -1, -1),
                  enabled ? pal.color(QPalette::Active, QPalette::WindowText) : shadow,
                  item->checkType == QStyleOptionMenuItem::Exclusive);
        Edge(p, box, shadow, light);
        boxDrawn = true;
    }

    QRect fill = r;
    if (boxDrawn)
        fill.setLeft(box.right() + 2);
    p->fillRect(fill, selected ? pal.color(QPalette::Active, QPalette::Highlight) : menu);

    QRect text(r.left() + kBoxSize.width() + kTextGap, r.top(),
               r.width() - 2 * kBoxSize.width() - kTextGap, r.height());
    const QColor grey = pal.color(QPalette::Disabled, QPalette::WindowText);
    const QColor ink = !enabled   ? grey
                       : selected ? pal.color(QPalette::Active, QPalette::HighlightedText)
                                  : pal.color(QPalette::Active, QPalette::WindowText);
    const QString label = item->text.section('\t', 0, 0);
    // The key text shows only after a text of the item's own: an item whose
    // text begins with the tab shows nothing.
    const QString keys = item->text.indexOf('\t') > 0 ? item->text.section('\t', 1) : QString();
    const int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    auto draw = [&](const QRect& at, const QColor& colour) {
        p->setPen(colour);
        p->setFont(item->font);
        p->drawText(at, flags | Qt::AlignLeft, label);
        if (!keys.isEmpty())
            p->drawText(at, flags | Qt::AlignRight, keys);
    };
    // A disabled item gets its engraved white copy unless the grey would vanish.
    if (!enabled && (!selected || grey == pal.color(QPalette::Active, QPalette::Highlight)))
        draw(text.translated(1, 1), light);
    draw(text, ink);

    if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
        QStyleOption arrow = *item;
        const int size = 8;
        arrow.rect = QRect(r.right() - size - 4, r.top() + (r.height() - size) / 2, size, size);
        arrow.palette.setColor(QPalette::ButtonText, ink);
        arrow.palette.setColor(QPalette::WindowText, ink);
        proxy()->drawPrimitive(PE_IndicatorArrowRight, &arrow, p, widget);
    }
    p->restore();
}

OwnerDrawnMenu::OwnerDrawnMenu(const QString& title, QWidget* parent) : QMenu(title, parent) {
    setStyle(CCoolMenuManager::Shared());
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
    setContentsMargins(m_left ? strip : 0, 0, m_left ? 0 : strip, 0);
    update();
}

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

bool SetMenuBanner(QMenu* menu, const QPixmap& banner, bool left) {
    auto* owner = qobject_cast<OwnerDrawnMenu*>(menu);
    if (!owner)
        return false;
    owner->SetBanner(banner, left);
    return true;
}

void ConvertToOwnerDraw(QMenu* menu) {
    if (!menu)
        return;
    menu->setStyle(CCoolMenuManager::Shared());
    for (QAction* action : menu->actions())
        if (action->menu() && action->menu() != menu)
            ConvertToOwnerDraw(action->menu());
}

OwnerDrawnMenu* NewContextMenu(QWidget* owner) {
    return new OwnerDrawnMenu(QString(), owner);
}

void TrackPopupMenu(QMenu* menu, const QPoint& globalPos) {
    if (!menu)
        return;
    ConvertToOwnerDraw(menu);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

QIcon SetMenuItemIcon(QMenu* menu, int commandId, const QIcon& icon) {
    QAction* item = FindCommandItem(menu, commandId);
    if (!item)
        return {};
    QIcon previous = item->icon();
    item->setIcon(icon);
    return previous;
}

} // namespace bv::tk
