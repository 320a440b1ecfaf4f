/*
 * Paints a push button itself. It fills the face, then builds rounded-rectangle paths with a
 * corner radius of 3.5. The two edge bands are the outer shape less a copy inset at the top-left
 * or at the bottom-right, filled light and dark and swapped while pushed. The text comes last,
 * clipped to the area inside the edges, with TextColour choosing its colour by state.
 */
#include "toolkit/RoundButton.h"

#include <QPainter>
#include <QPainterPath>

namespace bv::tk {

CRoundRectButton::CRoundRectButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent) {}

QColor CRoundRectButton::TextColour() const {
    // Pushed is tested before focus, so a pushed button that has the focus shows red text.
    if (isDown())
        return QColor::fromRgb(kPushedText);
    if (hasFocus())
        return QColor::fromRgb(kFocusText);
    return Qt::black;
}

void CRoundRectButton::paintEvent(QPaintEvent*) {
    const int w = width(), h = height();
    const bool pushed = isDown();
    const bool flat = isFlat();
    // Raised: a 1 px top-left band and a 2 px bottom-right band. Pushed: 2 and 1. Flat: 1 and 1,
    // and no bands are drawn.
    const int left = pushed && !flat ? 2 : 1;
    const int right = flat || pushed ? 1 : 2;
    const qreal r = kCornerEllipse / 2;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().color(QPalette::Button));
    auto rounded = [r](qreal x0, qreal y0, qreal x1, qreal y1) {
        QPainterPath path;
        path.addRoundedRect(QRectF(x0, y0, x1 - x0, y1 - y0), r, r);
        return path;
    };
    const QPainterPath outer = rounded(0, 0, w, h);
    // For an 80 x 24 raised button, the inset shape runs from (1, 1) to (80, 24), leaving a 1 px
    // band on the top and left.
    const QPainterPath upperLeft = outer.subtracted(rounded(left, left, w, h));
    const QPainterPath lowerRight = outer.subtracted(rounded(0, 0, w - right, h - right));
    if (!flat) {
        const QColor light = palette().color(QPalette::Light);
        const QColor dark = palette().color(QPalette::Dark);
        p.fillPath(upperLeft, pushed ? dark : light);
        p.fillPath(lowerRight, pushed ? light : dark);
    }
    if (text().isEmpty())
        return;
    // The clip keeps the text off the edge bands.
    p.setClipPath(rounded(left, left, w - right, h - right));
    QRect area(0, 0, w - right, h);
    const int flags = Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    if (!isEnabled()) {
        // The engraved text stands at the button's centre less half its
        // width, not in the width left of the right edge.
        const QFontMetrics fm(font());
        const QSize extent = fm.size(Qt::TextSingleLine | Qt::TextShowMnemonic, text());
        // A width of 80 and a text 40 wide place the text at x = 40 - 20 = 20.
        const QRect at(QPoint(w / 2 - extent.width() / 2, h / 2 - extent.height() / 2), extent);
        const int engraved = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine |
                             Qt::TextShowMnemonic | Qt::TextDontClip;
        p.setPen(palette().color(QPalette::Light));
        // The light copy, one pixel down and right, goes under the dark one, which gives the
        // engraved look.
        p.drawText(at.translated(1, 1), engraved, text());
        p.setPen(palette().color(QPalette::Dark));
        p.drawText(at, engraved, text());
        return;
    }
    if (pushed)
        area.translate(1, 1);
    p.setPen(TextColour());
    p.drawText(area, flags, text());
}

} // namespace bv::tk
