/*
 * Draws a horizontal progress bar as two filled rectangles with a centred label painted twice,
 * once clipped to each part and in that part's text colour. Position, range and step live in the
 * widget. Fraction turns them into a share of the range and FilledWidth turns that share into
 * pixels. SetPos repaints only when that pixel count changes, and resizeEvent forces the next one.
 */
#include "toolkit/TextProgressBar.h"

#include <QPainter>

namespace bv::tk {

// The defaults come from the active palette: the bar uses the highlight colour and the rest uses
// the base colour, and each text colour is borrowed from the part it does not lie over.
CPercentProgressCtrl::CPercentProgressCtrl(QWidget* parent) : QWidget(parent) {
    const QPalette& pal = palette();
    m_barColour = pal.color(QPalette::Active, QPalette::Highlight);
    m_bkColour = pal.color(QPalette::Active, QPalette::Base);
    m_textOverEmpty = m_barColour;
    m_textOverBar = m_bkColour;
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CPercentProgressCtrl::SetRange(int lower, int upper) {
    m_lower = lower;
    m_upper = upper;
}

void CPercentProgressCtrl::GetRange(int& lower, int& upper) const {
    lower = m_lower;
    upper = m_upper;
}

// Not clamped: position 150 in range 0..100 gives 1.5, and position -10 gives -0.1.
double CPercentProgressCtrl::Fraction() const {
    if (m_lower >= m_upper)
        return 0.0;
    return (double(m_pos) - m_lower) / (double(m_upper) - m_lower);
}

// Truncates toward zero: at width 200 and position 37 of 0..100 this gives 0.37 × 200 = 74 pixels;
// a position outside the range gives a width outside 0..width().
int CPercentProgressCtrl::FilledWidth() const {
    if (m_lower >= m_upper)
        return 0;
    return int(width() * Fraction());
}

// m_lastFilled starts at -1, so the first call always repaints; SetRange paints nothing, so a new
// range shows with the next SetPos or paint.
int CPercentProgressCtrl::SetPos(int pos) {
    const int previous = m_pos;
    m_pos = pos;
    const int filled = FilledWidth();
    if (filled != m_lastFilled) {
        m_lastFilled = filled;
        ++m_repaints;
        repaint();
    }
    return previous;
}

int CPercentProgressCtrl::SetStep(int step) {
    const int previous = m_step;
    m_step = step;
    return previous;
}

void CPercentProgressCtrl::SetCaption(const QString& text) {
    if (text == m_caption)
        return;
    m_caption = text;
    update();
}

void CPercentProgressCtrl::SetShowText(bool on) {
    if (on == m_showText)
        return;
    m_showText = on;
    update();
}

void CPercentProgressCtrl::SetPercentFormat(const QString& format) {
    m_percentFormat = format;
    update();
}

void CPercentProgressCtrl::SetBarColor(QColor c) {
    m_barColour = c;
    update();
}
void CPercentProgressCtrl::SetBkColor(QColor c) {
    m_bkColour = c;
    update();
}
void CPercentProgressCtrl::SetTextColorOverEmpty(QColor c) {
    m_textOverEmpty = c;
    update();
}
void CPercentProgressCtrl::SetTextColorOverBar(QColor c) {
    m_textOverBar = c;
    update();
}

QString CPercentProgressCtrl::DisplayText() const {
    if (!m_showText || m_lower >= m_upper)
        return {};
    if (!m_caption.isEmpty())
        return m_caption;
    // Only the exact sequence %d%% is replaced, by the truncated percentage and a '%': 0.379
    // becomes "37%"; a format without that sequence is shown as it is.
    return QString(m_percentFormat)
        .replace(QStringLiteral("%d%%"), QString::number(int(Fraction() * 100)) + '%');
}

QSize CPercentProgressCtrl::sizeHint() const {
    return {160, fontMetrics().height() + 6};
}

void CPercentProgressCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // An empty range draws nothing at all (and asks for no further repaints).
    if (m_lower >= m_upper)
        return;
    const QRect client = rect();
    const int filled = FilledWidth();
    // The clamp keeps the bar inside the client area when the position is outside the range; the
    // empty part starts right after the bar, so a zero-width bar leaves the whole width empty.
    const QRect bar(client.left(), client.top(), std::clamp(filled, 0, client.width()),
                    client.height());
    const QRect empty(bar.right() + 1, client.top(), client.width() - bar.width(), client.height());
    p.fillRect(bar, m_barColour);
    p.fillRect(empty, m_bkColour);
    const QString text = DisplayText();
    if (text.isEmpty())
        return;
    const int flags = Qt::AlignCenter | Qt::TextSingleLine;
    // A character lying across the boundary is split, each half drawn in the colour that suits the
    // part under it.
    p.setClipRect(empty);
    p.setPen(m_textOverEmpty);
    p.drawText(client, flags, text);
    p.setClipRect(bar);
    p.setPen(m_textOverBar);
    p.drawText(client, flags, text);
}

void CPercentProgressCtrl::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The stored width belonged to the old size, so the next SetPos repaints whatever it computes.
    m_lastFilled = -1;
}

} // namespace bv::tk
