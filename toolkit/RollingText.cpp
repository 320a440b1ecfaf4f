/*
 * A label widget that paints its text at a fixed point and, on the first show, slides a picture
 * vertically into its centred place. Restart sets the picture's vertical offset from the height
 * and direction and starts a 20 ms timer; each tick runs Step, which moves the offset one pixel
 * toward zero and stops the timer at zero. A resize during the slide starts it again. The edit
 * variant passes its own see-through colour and a (1, 1) text shift, and repaints when a mouse
 * capture ends.
 */
#include "toolkit/RollingText.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QTimerEvent>

#include "resources/module/ResourceModule.h"

namespace bv::tk {

CRollingTextStatic::CRollingTextStatic(const QString& text, QWidget* parent, int direction)
    : CRollingTextStatic(text, parent, direction, kTransparent, QPoint(0, 0)) {}

CRollingTextStatic::CRollingTextStatic(const QString& text, QWidget* parent, int direction,
                                       QRgb transparent, QPoint textAt)
    : QWidget(parent), m_text(text),
      m_direction(direction >= 0 && direction <= 2 ? direction
                                                   : int(QRandomGenerator::global()->bounded(3))),
      m_transparent(transparent), m_textAt(textAt) {
    // Copies taken once from the palette; later palette changes reach painting only through
    // SetBkColor or SetTextColor.
    m_bk = palette().color(QPalette::Button);
    m_textColour = palette().color(QPalette::WindowText);
}

CRollingTextEdit::CRollingTextEdit(const QString& text, QWidget* parent, int direction)
    : CRollingTextStatic(text, parent, direction, kTransparent, QPoint(1, 1)) {}

void CRollingTextEdit::mouseReleaseEvent(QMouseEvent* e) {
    CRollingTextStatic::mouseReleaseEvent(e);
    update(); // the capture ends with the button
}

bool CRollingTextEdit::event(QEvent* e) {
    if (e->type() == QEvent::UngrabMouse)
        update();
    return CRollingTextStatic::event(e);
}

void CRollingTextStatic::SetText(const QString& text) {
    m_text = text;
    update();
}

void CRollingTextStatic::SetDirection(int direction) {
    // Unlike the constructor, an out-of-range direction is clamped rather than picked at random: 5
    // becomes 2 and -1 becomes 0. Before the first show nothing restarts, since showEvent will.
    m_direction = std::clamp(direction, 0, 2);
    if (m_started)
        Restart();
}

bool CRollingTextStatic::LoadBitmap(int id) {
    const QPixmap bitmap = res::ResourceModule::Bitmap(id);
    if (bitmap.isNull())
        return false;
    SetBitmap(bitmap.toImage());
    return true;
}

void CRollingTextStatic::SetBitmap(const QImage& image) {
    m_bitmap = res::CImageList(image, image.width(), QColor::fromRgb(m_transparent)).Strip();
    // A picture set while a slide is under way but its timer has stopped short of arrival makes
    // the slide continue.
    if (m_started && !m_timer.isActive() && m_offset != 0)
        m_timer.start(kStepMs, this);
    update();
}

QColor CRollingTextStatic::SetBkColor(QColor c) {
    const QColor old = m_bk;
    m_bk = c;
    update();
    return old;
}

QColor CRollingTextStatic::SetTextColor(QColor c) {
    const QColor old = m_textColour;
    m_textColour = c;
    update();
    return old;
}

void CRollingTextStatic::Restart() {
    const int h = height();
    // For a height of 40, direction 0 gives offset 40, so the picture starts 40 px low and rises
    // one pixel per 20 ms tick, arriving after 40 ticks (800 ms). Direction 1 gives -40; direction
    // 2 gives 0, with no timer.
    m_offset = m_direction == 0 ? h : m_direction == 1 ? -h : 0;
    if (m_offset != 0)
        m_timer.start(kStepMs, this);
    else
        m_timer.stop();
    update();
}

void CRollingTextStatic::Step() {
    if (m_offset > 0)
        --m_offset;
    else if (m_offset < 0)
        ++m_offset;
    if (m_offset == 0)
        m_timer.stop();
    update();
}

void CRollingTextStatic::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The flag makes the slide play on the first show only; hiding and showing again does not
    // replay it.
    if (!m_started) {
        m_started = true;
        Restart();
    }
}

void CRollingTextStatic::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Only a slide still under way restarts, from the new height; an arrived picture stays put.
    if (m_started && m_timer.isActive())
        Restart();
}

void CRollingTextStatic::timerEvent(QTimerEvent* e) {
    if (e->timerId() == m_timer.timerId())
        Step();
    else
        QWidget::timerEvent(e);
}

QRect CRollingTextStatic::PictureRect() const {
    // The centre of the client area less half the picture, in whole pixels.
    const QPoint at(width() / 2 - m_bitmap.width() / 2, height() / 2 - m_bitmap.height() / 2);
    return QRect(at, m_bitmap.size());
}

QSize CRollingTextStatic::sizeHint() const {
    const QSize text = fontMetrics().size(0, m_text);
    return text.expandedTo(m_bitmap.size());
}

void CRollingTextStatic::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The picture's see-through pixels show the button face; the background
    // colour stands behind the text only, which is drawn see-through, so it
    // never shows.
    p.fillRect(rect(), palette().color(QPalette::Button));
    if (!m_bitmap.isNull()) {
        p.drawImage(PictureRect().translated(0, m_offset).topLeft(), m_bitmap);
    } else if (m_timer.isActive()) {
        // Nothing to slide: only the text is shown.
        const_cast<QBasicTimer&>(m_timer).stop();
    }
    p.setPen(m_textColour);
    // Drawn after the picture, so the text lies on top wherever the two overlap.
    p.drawText(rect().translated(m_textAt), Qt::AlignLeft | Qt::AlignTop, m_text);
}

} // namespace bv::tk
