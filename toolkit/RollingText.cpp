#include "toolkit/RollingText.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QTimerEvent>

#include "resources/module/ResourceModule.h"

namespace bv::tk {

CRollingTextStatic::CRollingTextStatic(const QString& text, QWidget* parent, int direction)
    : QWidget(parent), m_text(text),
      m_direction(direction >= 0 && direction <= 2 ? direction
                                                   : int(QRandomGenerator::global()->bounded(3))) {
    m_bk = palette().color(QPalette::Button);
    m_textColour = palette().color(QPalette::WindowText);
}

void CRollingTextStatic::SetText(const QString& text) {
    m_text = text;
    update();
}

void CRollingTextStatic::SetDirection(int direction) {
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
    m_bitmap = res::CImageList(image, image.width(), QColor::fromRgb(kTransparent)).Strip();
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
    if (!m_started) {
        m_started = true;
        Restart();
    }
}

void CRollingTextStatic::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (m_started && m_timer.isActive())
        Restart();
}

void CRollingTextStatic::timerEvent(QTimerEvent* e) {
    if (e->timerId() == m_timer.timerId())
        Step();
    else
        QWidget::timerEvent(e);
}

void CRollingTextStatic::SetPictureTop(int top) {
    m_pictureTop = std::max(0, top);
    update();
}

QRect CRollingTextStatic::PictureRect() const {
    const QRect area = rect().adjusted(0, m_pictureTop, 0, 0);
    const QPoint at(area.center().x() + 1 - m_bitmap.width() / 2,
                    area.center().y() + 1 - m_bitmap.height() / 2);
    return QRect(at, m_bitmap.size());
}

QSize CRollingTextStatic::sizeHint() const {
    const QSize text = fontMetrics().size(0, m_text);
    return text.expandedTo(m_bitmap.size());
}

void CRollingTextStatic::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_bk);
    if (!m_bitmap.isNull()) {
        p.drawImage(PictureRect().translated(0, m_offset).topLeft(), m_bitmap);
    } else if (m_timer.isActive()) {
        // Nothing to slide: only the text is shown.
        const_cast<QBasicTimer&>(m_timer).stop();
    }
    p.setPen(m_textColour);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, m_text);
}

} // namespace bv::tk
