/*
 * Shows the desktop's scalable font families in a non-editable QFontComboBox whose items
 * FaceDelegate paints, each in its own family at kItemPoints. The constructor queues Fill to run
 * once control returns to the event loop; until then a combo made in plain mode paints no items.
 * Fill ends plain mode, rebuilds the family list, keeps the current face where it is still listed
 * and repaints the list.
 */
#include "toolkit/FontFaceCombo.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace bv::tk {
namespace {

// Each face in its own font at 9 points, on the selection colours when
// selected; no writing-system icon.
class FaceDelegate : public QStyledItemDelegate {
public:
    explicit FaceDelegate(CTrueTypeFontCombo* combo) : QStyledItemDelegate(combo), m_combo(combo) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The plain form leaves its items undrawn.
        if (m_combo->PlainMode())
            return;
        const QPalette& pal = option.palette;
        const bool selected = option.state & QStyle::State_Selected;
        p->save();
        // The whole row is filled first, so nothing the view drew under it shows through.
        p->fillRect(option.rect, pal.color(selected ? QPalette::Highlight : QPalette::Base));
        if (index.isValid()) {
            const QString family = index.data(Qt::DisplayRole).toString();
            p->setFont(CTrueTypeFontCombo::ItemFont(family));
            p->setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
            p->drawText(option.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, family);
        }
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Every row the list's own height; only the width follows the face.
        const QString family = index.data(Qt::DisplayRole).toString();
        // The width is the family's advance in its own 9-point font plus 4; the height is the list
        // font's height plus 2, so a 13-pixel font gives 15-pixel rows. MeasureItem then gets the
        // size to change.
        QSize size(QFontMetrics(CTrueTypeFontCombo::ItemFont(family)).horizontalAdvance(family) + 4,
                   option.fontMetrics.height() + 2);
        m_combo->MeasureItem(index.row(), &size);
        return size;
    }

private:
    CTrueTypeFontCombo* m_combo;
};

} // namespace

CTrueTypeFontCombo::CTrueTypeFontCombo(QWidget* parent) : CTrueTypeFontCombo(false, parent) {}

CTrueTypeFontCombo::CTrueTypeFontCombo(bool plainMode, QWidget* parent)
    : QFontComboBox(parent), m_plain(plainMode) {
    setEditable(false);
    setItemDelegate(new FaceDelegate(this));
    setFontFilters(QFontComboBox::ScalableFonts);
    // The list asks to be filled once it is made.
    QMetaObject::invokeMethod(this, &CTrueTypeFontCombo::Fill, Qt::QueuedConnection);
}

void CTrueTypeFontCombo::Fill() {
    m_plain = false;
    const QString current = currentText();
    // Each call rebuilds the list; setting AllFonts and then ScalableFonts leaves it filtered to
    // scalable faces.
    setFontFilters(QFontComboBox::AllFonts);
    setFontFilters(QFontComboBox::ScalableFonts);
    // A face no longer listed falls back to the first item, since findText gives -1.
    if (!current.isEmpty())
        setCurrentIndex(std::max(0, findText(current)));
    // Repaint so that items skipped while in plain mode are drawn now.
    view()->viewport()->update();
}

void CTrueTypeFontCombo::MeasureItem(int, QSize*) const {}

QFont CTrueTypeFontCombo::ItemFont(const QString& family) {
    QFont font(family);
    font.setPointSize(kItemPoints);
    return font;
}

int CTrueTypeFontCombo::SelectedFont(QFont* font) const {
    const int index = currentIndex();
    if (index < 0)
        return -1;
    // The family comes from the current font rather than the item text, and the size is always
    // kItemPoints.
    if (font)
        *font = ItemFont(currentFont().family());
    return index;
}

} // namespace bv::tk
