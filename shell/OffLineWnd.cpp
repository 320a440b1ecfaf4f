#include "shell/OffLineWnd.h"

#include <QEvent>
#include <QLabel>
#include <QRegion>
#include <QTimer>

#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "resources/module/ResourceModule.h"

namespace bv {

COffLineWnd::COffLineWnd(QWidget* mainWindow)
    // The main window's own window: the desktop keeps it above the main
    // window and takes it away with it.
    : QWidget(mainWindow, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      m_mainWindow(mainWindow) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    const QString text = QString::fromStdString(res::LoadString(ids::kOffLineText));
    setToolTip(text);
    // The picture fills the window but for a one-pixel edge; the text
    // stays hidden behind it.
    m_text = new QLabel(text, this);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->hide();
    m_picture = new QLabel(this);
    m_picture->setPixmap(res::ResourceModule::Bitmap(kPictureBitmap));
    m_picture->adjustSize();
    const QSize picture =
        m_picture->pixmap().isNull() ? QSize(kPictureSize, kPictureSize) : m_picture->size();
    m_picture->setGeometry(QRect(QPoint(1, 1), picture));
    setFixedSize(picture.width() + 2, picture.height() + 2);
    m_text->setGeometry(rect());
    // Following the main window's moves replaces polling its position.
    if (m_mainWindow)
        m_mainWindow->installEventFilter(this);
}

void COffLineWnd::CenterOnMainWnd() {
    if (!m_mainWindow)
        return;
    // The rectangle's right and bottom edges lie just past its last pixels.
    const QRect main = m_mainWindow->frameGeometry();
    const int right = main.left() + main.width();
    const int bottom = main.top() + main.height();
    move((main.left() + right) / 2 - width() / 2, (main.top() + bottom) / 2 - height() / 2);
}

void COffLineWnd::ShowOverMainWnd() {
    if (!MainWindowShown())
        return;
    if (windowState() & Qt::WindowMinimized) {
        // Minimised along with the main window, the indicator would be
        // mapped minimised, and the window manager minimises a window's
        // whole family with it: the main window first. A new native window
        // starts in the normal state.
        overrideWindowState(windowState() & ~Qt::WindowMinimized);
        destroy();
    }
    CenterOnMainWnd();
    show();
}

bool COffLineWnd::MainWindowShown() const {
    return m_mainWindow && m_mainWindow->isVisible() && !m_mainWindow->isMinimized();
}

bool COffLineWnd::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_mainWindow || !isVisible())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        // Minimised or hidden to the tray, the main window takes the
        // picture with it; whoever shows it brings it back.
        if (!MainWindowShown()) {
            hide();
            break;
        }
        CenterOnMainWnd();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        CenterOnMainWnd();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void COffLineWnd::resizeEvent(QResizeEvent* event) {
    // The ellipse runs from (1, 1) to two pixels past the window's right and
    // bottom edges, which cut it there: the picture's round edge stays whole
    // on the left and top and is trimmed flat on the other two sides.
    setMask(QRegion(1, 1, width() + 1, height() + 1, QRegion::Ellipse));
    QWidget::resizeEvent(event);
}

void COffLineWnd::showEvent(QShowEvent* event) {
    CenterOnMainWnd();
    QWidget::showEvent(event);
}

void COffLineWnd::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Taken along when the main window was minimised: gone until it shows.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && isVisible())
        QTimer::singleShot(0, this, [this] {
            if (isMinimized())
                hide();
        });
}

void COffLineWnd::mousePressEvent(QMouseEvent* event) {
    // Clicking the indicator activates the main window instead.
    if (m_mainWindow)
        m_mainWindow->activateWindow();
    QWidget::mousePressEvent(event);
}

} // namespace bv
