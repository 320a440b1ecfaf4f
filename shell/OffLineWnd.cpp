#include "shell/OffLineWnd.h"

#include <QEvent>
#include <QPainter>
#include <QRegion>

#include "resources/StringIds.h"
#include "resources/StringTable.h"

namespace bv {

COffLineWnd::COffLineWnd(QWidget* mainWindow)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      m_mainWindow(mainWindow) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kPictureSize + 2, kPictureSize + 2);
    setToolTip(QString::fromStdString(res::LoadString(ids::kOffLineText)));
    // Following the main window's moves replaces polling its position.
    if (m_mainWindow)
        m_mainWindow->installEventFilter(this);
}

void COffLineWnd::CenterOnMainWnd() {
    if (!m_mainWindow)
        return;
    QRect main = m_mainWindow->frameGeometry();
    int x = (main.left() + main.right()) / 2 - width() / 2;
    int y = (main.top() + main.bottom()) / 2 - height() / 2;
    move(x, y);
}

bool COffLineWnd::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_mainWindow && isVisible() &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
         event->type() == QEvent::WindowStateChange))
        CenterOnMainWnd();
    return QWidget::eventFilter(watched, event);
}

void COffLineWnd::resizeEvent(QResizeEvent* event) {
    setMask(QRegion(1, 1, width() - 2, height() - 2, QRegion::Ellipse));
    QWidget::resizeEvent(event);
}

void COffLineWnd::showEvent(QShowEvent* event) {
    CenterOnMainWnd();
    QWidget::showEvent(event);
}

void COffLineWnd::mousePressEvent(QMouseEvent* event) {
    // Clicking the indicator activates the main window instead.
    if (m_mainWindow)
        m_mainWindow->activateWindow();
    QWidget::mousePressEvent(event);
}

void COffLineWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF circle(1, 1, width() - 2, height() - 2);
    QRadialGradient fill(circle.center(), circle.width() / 2);
    fill.setColorAt(0, QColor(0xF0, 0x60, 0x50));
    fill.setColorAt(1, QColor(0x90, 0x18, 0x10));
    painter.setBrush(fill);
    painter.setPen(QPen(QColor(0x50, 0x08, 0x08), 2));
    painter.drawEllipse(circle);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(26);
    painter.setFont(font);
    painter.drawText(circle, Qt::AlignCenter,
                     QString::fromStdString(res::LoadString(ids::kOffLineMark)));
}

} // namespace bv
