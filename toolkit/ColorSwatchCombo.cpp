/*
 * Shows a combo box whose items carry only a colour, held in the item's user data, and no text. A
 * delegate paints each list row as a framed swatch. paintEvent draws the closed box with its text
 * cleared and the selected colour's swatch in the edit field. Item order matches Colours(), so an
 * index maps directly between an entry and its colour.
 */
#include "toolkit/ColorSwatchCombo.h"

#include <QPainter>
#include <QStylePainter>
#include <QStyledItemDelegate>

namespace bv::tk {
namespace {

void Swatch(QPainter* p, const QRect& cell, const QColor& colour) {
    // The fill is inset 2 pixels on each side, and the frame is drawn one pixel short so the pen
    // stays inside it: a 60x18 cell gives a 56x14 framed swatch.
    const QRect r = cell.adjusted(2, 2, -2, -2);
    p->fillRect(r, colour);
    p->setPen(Qt::black);
    p->setBrush(Qt::NoBrush);
    p->drawRect(r.adjusted(0, 0, -1, -1));
}

class SwatchDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        p->save();
        p->fillRect(option.rect, option.palette.color(QPalette::Base));
        // Focus or selection shows as a dotted frame around the row rather than as a highlight
        // fill.
        if (option.state & QStyle::State_HasFocus || option.state & QStyle::State_Selected) {
            p->setPen(QPen(option.palette.color(QPalette::Text), 1, Qt::DotLine));
            p->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
        Swatch(p, option.rect, index.data(Qt::UserRole).value<QColor>());
        p->restore();
    }
    // Every row is 60 by 18 pixels, whatever the style.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {60, 18};
    }
};

} // namespace

const std::array<QColor, 16>& CColorSwatchCombo::Colours() {
    static const std::array<QColor, 16> colours = {
        QColor(0, 0, 0),       QColor(255, 255, 255), QColor(128, 0, 0),   QColor(0, 128, 0),
        QColor(128, 128, 0),   QColor(0, 0, 128),     QColor(128, 0, 128), QColor(0, 128, 128),
        QColor(192, 192, 192), QColor(128, 128, 128), QColor(255, 0, 0),   QColor(0, 255, 0),
        QColor(255, 255, 0),   QColor(0, 0, 255),     QColor(255, 0, 255), QColor(0, 255, 255),
    };
    return colours;
}

CColorSwatchCombo::CColorSwatchCombo(QWidget* parent) : QComboBox(parent) {
    setItemDelegate(new SwatchDelegate(this));
    for (const QColor& colour : Colours())
        addItem(QString(), colour);
}

QColor CColorSwatchCombo::SelectedColour() const {
    const int index = currentIndex();
    // Maps the current index into Colours(), not into the item data; with no selection (index -1)
    // it gives black.
    return index >= 0 && index < int(Colours().size()) ? Colours()[std::size_t(index)]
                                                       : QColor(Qt::black);
}

bool CColorSwatchCombo::SelectColour(const QColor& colour) {
    for (std::size_t i = 0; i < Colours().size(); ++i)
        if (Colours()[i].rgb() == colour.rgb()) {
            setCurrentIndex(int(i));
            return true;
        }
    return false;
}

void CColorSwatchCombo::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // With the text cleared, the style draws only the frame and arrow, and the swatch then fills
    // the edit field.
    option.currentText.clear();
    p.drawComplexControl(QStyle::CC_ComboBox, option);
    if (currentIndex() >= 0) {
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                    QStyle::SC_ComboBoxEditField, this);
        Swatch(&p, field, SelectedColour());
    }
}

} // namespace bv::tk
