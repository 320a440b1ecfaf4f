#include "guibase/AlertPopup.h"

#include <QAbstractEventDispatcher>
#include <QEvent>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>

#include "guibase/WindowFocus.h"
#include "store/SecureEvents.h"

namespace bv {
namespace {

// The point whose top-left places a w x h form over `frame`'s centre, with
// the right and bottom edges counted as the first pixels past the frame.
QPoint CentredIn(const QRect& frame, int w, int h) {
    return {(frame.left() + frame.left() + frame.width()) / 2 - w / 2,
            (frame.top() + frame.top() + frame.height()) / 2 - h / 2};
}

// The window a form centres over: the top of its owner's parent chain,
// which is the main window for the program's own dialogs.
QWidget* MainWindowOf(QWidget* owner) {
    QWidget* top = owner;
    while (top && top->parentWidget())
        top = top->parentWidget();
    return top;
}

} // namespace

QColor ColorFromRef(unsigned long ref) {
    return QColor(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF));
}

CAlertPopupWnd::CAlertPopupWnd(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint), m_owner(owner) {
    SetMainWindow(MainWindowOf(owner));
    // Whenever the program has nothing else to do, the form is put back over
    // the main window, as after each move of that window.
    if (auto* dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (isVisible())
                CenterOnMainWnd();
        });
    // Showing never takes the keyboard from another window or program; only
    // a click into the form activates it, and that only briefly.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // The one-pixel black frame shows around the background label.
    QPalette frame = palette();
    frame.setColor(QPalette::Window, Qt::black);
    setPalette(frame);
    setAutoFillBackground(true);
    for (const QString& family : QFontDatabase::families())
        if (QFontDatabase::isSmoothlyScalable(family))
            m_arrFonts << family;
    m_back = new tk::CColorStaticEx({}, this);
    m_text = new tk::CColorStaticEx({}, this);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setTextFormat(Qt::PlainText);
    m_hide = new QTimer(this);
    m_hide->setSingleShot(true);
    connect(m_hide, &QTimer::timeout, this, [this] { Close(kResultOK); });
    m_follow = new QTimer(this);
    connect(m_follow, &QTimer::timeout, this, [this] {
        // Every form comes back if something hid it before its time ran out.
        CenterOnMainWnd();
        if (!isVisible())
            show();
    });
}

void CAlertPopupWnd::ShowAlert(const CSecureEvent& definition) {
    m_crText = ColorFromRef(definition.TextColor);
    m_crBack = ColorFromRef(definition.BGColor);
    m_nFontSize = definition.FontSize;
    m_strFontName = QString::fromStdString(definition.FontName);
    m_nShowTime = definition.DelayTime;
    m_strText = QString::fromStdString(definition.EventText);
    ShowCurrent();
}

void CAlertPopupWnd::ShowCurrent() {
    m_bShowing = true;
    m_bAutoDelete = false;
    Present(true);
}

void CAlertPopupWnd::Present(bool startTimers) {
    m_text->setText(m_strText);
    SizeToText();
    CenterOnMainWnd();
    show();
    if (!startTimers)
        return;
    m_hide->start(DisplayMs());
    m_follow->start(30);
}

int CAlertPopupWnd::DisplayMs() const {
    return std::max(m_nShowTime, 0) * 500;
}

int CAlertPopupWnd::DoModal() {
    // The preview is the one form that may take the keyboard: Enter and Esc
    // close it. It blocks the settings dialog until it closes by itself.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setFocusPolicy(Qt::StrongFocus);
    setWindowModality(Qt::ApplicationModal);
    m_bAutoDelete = false;
    m_result = kResultNone;
    Present(m_bStartTimers);
    QEventLoop loop;
    m_modalLoop = &loop;
    QPointer<CAlertPopupWnd> self(this);
    loop.exec(QEventLoop::DialogExec);
    if (!self)
        return kResultNone;
    m_modalLoop = nullptr;
    hide();
    return m_result;
}

void CAlertPopupWnd::ShowTransient(QWidget* owner) {
    m_bAutoDelete = true;
    m_bShowing = false;
    m_owner = owner;
    SetMainWindow(MainWindowOf(owner));
    m_text->setText(m_strText);
    SizeToText();
    // Over its owner first; the follow timer then keeps it over the main window.
    if (owner) {
        move(CentredIn(owner->frameGeometry(), width(), height()));
    }
    show();
    if (owner)
        owner->activateWindow();
    m_hide->start(DisplayMs());
    m_follow->start(30);
}

CAlertPopupWnd* ShowTransientNotice(QWidget* owner, const QColor& background, const QString& text) {
    auto* notice = new CAlertPopupWnd(owner);
    notice->m_crBack = background;
    notice->m_strText = text;
    notice->ShowTransient(owner);
    return notice;
}

QString CAlertPopupWnd::ShownText() const {
    return m_text->text();
}

void CAlertPopupWnd::SizeToText() {
    const QStringList lines =
        m_strText.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    QString longest;
    for (const QString& line : lines)
        if (line.toUtf8().size() > longest.toUtf8().size())
            longest = line;
    // An exact face name only; otherwise the default face at the same size.
    QFont font;
    if (m_arrFonts.contains(m_strFontName, Qt::CaseSensitive))
        font.setFamily(m_strFontName);
    font.setPointSize(std::max(m_nFontSize, 1));
    const QFontMetrics metrics(font);
    const int width = longest.isEmpty() ? 0 : metrics.horizontalAdvance(longest);
    const int height = longest.isEmpty() ? 0 : metrics.height();
    m_sizeText = QSize(width + 1, height * int(lines.size()) + 1);
    m_back->SetBkColor(m_crBack);
    m_text->SetBkColor(m_crBack);
    m_text->SetLogFont(&font);
    m_text->SetTextColor(m_crText);
    resize(m_sizeText.width() + 12, m_sizeText.height() + 12);
    update();
}

void CAlertPopupWnd::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int cx = width(), cy = height();
    m_back->setGeometry(1, 1, cx - 2, cy - 2);
    m_text->setGeometry(cx / 2 - m_sizeText.width() / 2, cy / 2 - m_sizeText.height() / 2,
                        m_sizeText.width(), m_sizeText.height());
    if (!m_inResize && size() != QSize(m_sizeText.width() + 12, m_sizeText.height() + 12)) {
        m_inResize = true;
        resize(m_sizeText.width() + 12, m_sizeText.height() + 12);
        m_inResize = false;
    }
}

void CAlertPopupWnd::SetMainWindow(QWidget* main) {
    if (main == m_main)
        return;
    if (m_main)
        m_main->removeEventFilter(this);
    m_main = main;
    if (m_main)
        m_main->installEventFilter(this);
}

bool CAlertPopupWnd::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_main && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
        isVisible())
        CenterOnMainWnd();
    return QWidget::eventFilter(watched, event);
}

// Only a change moves the window: the idle calls would otherwise wake the
// program again each time.
void CAlertPopupWnd::MoveTo(const QPoint& at) {
    if (pos() != at)
        move(at);
}

void CAlertPopupWnd::CenterOnMainWnd() {
    if (!m_main || m_main->isMinimized() || !m_main->isVisible()) {
        if (QScreen* screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            MoveTo({area.center().x() - width() / 2, area.center().y() - height() / 2});
        }
        // Changing a window's flags hides it: only once, and shown again.
        if (!(windowFlags() & Qt::WindowStaysOnTopHint)) {
            const bool shown = isVisible();
            setWindowFlag(Qt::WindowStaysOnTopHint, true);
            if (shown)
                show();
        }
        return;
    }
    MoveTo(CentredIn(m_main->frameGeometry(), width(), height()));
}

void CAlertPopupWnd::Close(int result) {
    m_result = result;
    m_hide->stop();
    m_follow->stop();
    // Closed while it holds the keyboard (its time ran out, or Enter or Esc
    // right after a click), the form would keep it once hidden: the owner
    // gets it back now, while the form is still there to give it away.
    if (m_owner && !m_modalLoop && isVisible() && isActiveWindow())
        GiveKeyboardTo(m_owner->window());
    if (m_bShowing) {
        hide();
        m_bShowing = false;
    }
    if (m_modalLoop)
        m_modalLoop->quit();
    if (m_bAutoDelete) {
        hide();
        deleteLater();
    }
}

void CAlertPopupWnd::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Clicked into, it keeps the activation only briefly, then hands it back.
    // The window manager never saw the form take the keyboard, so asking it
    // to activate the owner alone would change nothing.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_owner)
        QTimer::singleShot(kHandBackMs, this, [this] {
            if (!m_owner || !isActiveWindow())
                return;
            // The modal preview blocks its owner, which would hand the
            // keyboard straight back to it.
            if (m_modalLoop)
                m_owner->activateWindow();
            else
                GiveKeyboardTo(m_owner->window());
        });
}

void CAlertPopupWnd::mousePressEvent(QMouseEvent* event) {
    // A click into the form activates it, so that Enter or Esc can close it.
    QWidget::mousePressEvent(event);
    activateWindow();
}

void CAlertPopupWnd::mouseDoubleClickEvent(QMouseEvent*) {
    Close(kResultOK);
}

void CAlertPopupWnd::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Close(kResultOK);
        break;
    case Qt::Key_Escape:
        Close(kResultCancel);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace bv
