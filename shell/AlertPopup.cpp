/*
 * Shows a security event as a borderless pop-up. ShowAlert copies the event's colours, font, delay
 * and text into the public fields, then ShowCurrent sizes the window to the text, centres it and
 * starts two timers: a single-shot one that calls Close after the display time, and a 30 ms one
 * that keeps it centred over the owner. resizeEvent places a one-pixel black frame, a back label
 * inside it and the text label in the middle, and holds the window at the text size plus 12. Close
 * stops both timers and hides the pop-up, and a double-click also closes it.
 */
#include "shell/AlertPopup.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>

#include "store/SecureEvents.h"

namespace bv {

// The low byte is red, the next green, the next blue; for example 0x00FF8000 gives red 0x00, green
// 0x80 and blue 0xFF.
QColor ColorFromRef(unsigned long ref) {
    return QColor(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF));
}

CAlertPopupWnd::CAlertPopupWnd(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      m_owner(owner) {
    // Never take the keyboard from another window or program.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // The one-pixel black frame shows around the background label.
    QPalette frame = palette();
    frame.setColor(QPalette::Window, Qt::black);
    setPalette(frame);
    setAutoFillBackground(true);
    m_back = new QLabel(this);
    m_back->setAutoFillBackground(true);
    m_text = new QLabel(this);
    m_text->setAutoFillBackground(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_hide = new QTimer(this);
    m_hide->setSingleShot(true);
    connect(m_hide, &QTimer::timeout, this, &CAlertPopupWnd::Close);
    m_follow = new QTimer(this);
    connect(m_follow, &QTimer::timeout, this, [this] {
        CenterOnMainWnd();
        if (m_bShowing && !isVisible())
            show();
    });
}

void CAlertPopupWnd::ShowAlert(const CSecureEvent& definition) {
    TextColor = ColorFromRef(definition.TextColor);
    BackColor = ColorFromRef(definition.BGColor);
    FontSize = definition.FontSize;
    FontName = QString::fromStdString(definition.FontName);
    ShowTime = definition.DelayTime;
    Text = QString::fromStdString(definition.EventText);
    ShowCurrent();
}

void CAlertPopupWnd::ShowCurrent() {
    m_bShowing = true;
    m_text->setText(Text);
    SizeToText();
    CenterOnMainWnd();
    show();
    // ShowTime counts half-seconds, so 4 gives 2000 ms; a negative value becomes 0, and the pop-up
    // then hides on the next timer tick.
    m_hide->start(std::max(ShowTime, 0) * 500);
    // Re-centres over the owner as it moves, and shows the pop-up again if it was hidden while
    // m_bShowing still holds.
    m_follow->start(30);
}

QString CAlertPopupWnd::ShownText() const {
    return m_text->text();
}

void CAlertPopupWnd::SizeToText() {
    const QStringList lines =
        Text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    QString longest;
    // The line is chosen by its UTF-8 byte count, not its measured width; on a tie the earlier
    // line stays.
    for (const QString& line : lines)
        if (line.toUtf8().size() > longest.toUtf8().size())
            longest = line;
    // An exact face name only; otherwise the default face at the same size.
    QFont font;
    if (QFontDatabase::families().contains(FontName, Qt::CaseSensitive))
        font.setFamily(FontName);
    font.setPointSize(std::max(FontSize, 1));
    const QFontMetrics metrics(font);
    const int width = longest.isEmpty() ? 0 : metrics.horizontalAdvance(longest);
    const int height = longest.isEmpty() ? 0 : metrics.height();
    // One font height per non-empty line, plus one pixel each way; empty text gives 1×1, and the
    // window then becomes 13×13.
    m_sizeText = QSize(width + 1, height * int(lines.size()) + 1);
    m_text->setFont(font);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::Window, BackColor);
    palette.setColor(QPalette::WindowText, TextColor);
    m_text->setPalette(palette);
    m_back->setPalette(palette);
    // Six pixels on each side: the one-pixel black frame, then the back label's margin around the
    // text.
    resize(m_sizeText.width() + 12, m_sizeText.height() + 12);
    update();
}

void CAlertPopupWnd::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int cx = width(), cy = height();
    m_back->setGeometry(1, 1, cx - 2, cy - 2);
    m_text->setGeometry(cx / 2 - m_sizeText.width() / 2, cy / 2 - m_sizeText.height() / 2,
                        m_sizeText.width(), m_sizeText.height());
    // Puts the window back to the text size plus 12 after any other resize; m_inResize stops the
    // nested resize event from resizing again.
    if (!m_inResize && size() != QSize(m_sizeText.width() + 12, m_sizeText.height() + 12)) {
        m_inResize = true;
        resize(m_sizeText.width() + 12, m_sizeText.height() + 12);
        m_inResize = false;
    }
}

void CAlertPopupWnd::CenterOnMainWnd() {
    // With no owner, or with an owner that is hidden or minimised, the pop-up centres on its
    // screen's free area and stays on top.
    if (!m_owner || m_owner->isMinimized() || !m_owner->isVisible()) {
        if (QScreen* screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            move(area.center().x() - width() / 2, area.center().y() - height() / 2);
        }
        // In Qt, changing a window flag hides a visible widget; the follow timer shows it again
        // while m_bShowing holds.
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        return;
    }
    const QRect m = m_owner->frameGeometry();
    move((m.left() + m.right()) / 2 - width() / 2, (m.top() + m.bottom()) / 2 - height() / 2);
}

void CAlertPopupWnd::Close() {
    m_hide->stop();
    m_follow->stop();
    // A repeated Close, or one made before any showing, only stops the timers.
    if (m_bShowing) {
        hide();
        m_bShowing = false;
    }
}

void CAlertPopupWnd::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Clicked into, it keeps the activation only briefly, then hands it back.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_owner)
        QTimer::singleShot(kHandBackMs, this, [this] {
            if (m_owner && isActiveWindow())
                m_owner->activateWindow();
        });
}

void CAlertPopupWnd::mouseDoubleClickEvent(QMouseEvent*) {
    Close();
}

} // namespace bv
