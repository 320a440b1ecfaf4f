#include "toolkit/LinkLabel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <cerrno>

#include "resources/StringIds.h"
#include "resources/module/ResourceModule.h"

namespace bv::tk {
namespace {

bool DesktopOpen(const QUrl& url, int*) {
    return QDesktopServices::openUrl(url);
}

UrlOpener& Opener() {
    static UrlOpener opener = DesktopOpen;
    return opener;
}

std::function<void(QWidget*, const QString&)>& Reporter() {
    static std::function<void(QWidget*, const QString&)> reporter = [](QWidget* label,
                                                                       const QString& message) {
        QApplication::beep();
        QMessageBox::warning(label ? label->window() : nullptr, QString(), message);
    };
    return reporter;
}

} // namespace

CLinkLabel::CLinkLabel(const QString& text, QWidget* parent) : CLinkLabel(text, parent, false) {}

CLinkLabel::CLinkLabel(const QString& text, QWidget* parent, bool tooltip)
    : QLabel(text, parent), m_tooltip(tooltip), m_link(QColor::fromRgb(kLinkColour)),
      m_visitedColour(QColor::fromRgb(kVisitedColour)),
      m_hoverColour(QColor::fromRgb(kHoverColour)) {
    setCursor(m_cursor);
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    ApplyColour();
    PreSubclassWindow();
}

void CLinkLabel::PreSubclassWindow() {
    // A label made with only its address shows it; one made with only a text
    // opens that text.
    if (m_url.isEmpty())
        m_url = text();
    if (text().isEmpty() && pixmap().isNull())
        setText(m_url);
    SizeToText();
    m_underline = -1;
    ApplyFont();
    if (m_tooltip)
        setToolTip(m_url);
}

CTooltipLinkLabel::CTooltipLinkLabel(const QString& text, QWidget* parent)
    : CLinkLabel(text, parent, true) {}

void CLinkLabel::SetLinkUrl(const QString& url) {
    m_url = url;
    if (text().isEmpty() && pixmap().isNull())
        setText(url);
    if (m_tooltip)
        setToolTip(url);
    SizeToText();
}

void CLinkLabel::SetColours(QColor link, QColor visited, QColor hover) {
    m_link = link;
    m_visitedColour = visited;
    m_hoverColour = hover.isValid() ? hover : palette().color(QPalette::Highlight);
    ApplyColour();
}

void CLinkLabel::GetColours(QColor* link, QColor* visited, QColor* hover) const {
    if (link)
        *link = m_link;
    if (visited)
        *visited = m_visitedColour;
    if (hover)
        *hover = m_hoverColour;
}

void CLinkLabel::SetLinkCursor(const QCursor* cursor) {
    m_cursor = cursor ? *cursor : QCursor(Qt::PointingHandCursor);
    setCursor(m_cursor);
}

void CLinkLabel::SetVisited(bool on) {
    m_visited = on;
    ApplyColour();
}

void CLinkLabel::SetUnderlineMode(int mode) {
    const bool changed = mode != m_underline;
    m_underline = mode;
    if (!m_tooltip)
        update(); // no font of its own to change
    else if (changed)
        ApplyFont();
}

void CLinkLabel::SetAutoSize(bool on) {
    m_autoSize = on;
    SizeToText();
}

QColor CLinkLabel::CurrentColour() const {
    return m_hover ? m_hoverColour : m_visited ? m_visitedColour : m_link;
}

void CLinkLabel::ApplyColour() {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, CurrentColour());
    setPalette(pal);
    update();
}

void CLinkLabel::ApplyFont() {
    if (!m_tooltip)
        return;
    QFont f = font();
    f.setUnderline(m_underline == 1 || (m_underline == -1 && m_hover));
    setFont(f);
}

void CLinkLabel::SizeToText() {
    if (!m_autoSize)
        return;
    // The hovered, underlined font is measured so the label never clips it.
    QFont measured = font();
    if (m_tooltip)
        measured.setUnderline(true);
    const QFontMetrics fm(measured);
    const QSize content =
        pixmap().isNull() ? QSize(fm.horizontalAdvance(text()), fm.height()) : pixmap().size();
    const int frame = 2 * frameWidth();
    const QSize size(content.width() + frame + 2 * margin(),
                     content.height() + frame + 2 * margin());
    QRect r = geometry();
    if (alignment() & Qt::AlignVCenter)
        r = QRect(r.left(), r.center().y() - size.height() / 2, r.width(), size.height());
    else
        r.setHeight(size.height());
    if (alignment() & Qt::AlignHCenter)
        r = QRect(r.center().x() - size.width() / 2 + (r.width() % 2 == 0 ? 1 : 0), r.top(),
                  size.width(), r.height());
    else if (alignment() & Qt::AlignRight)
        r.setLeft(r.right() - size.width() + 1);
    else
        r.setWidth(size.width());
    setGeometry(r);
}

void CLinkLabel::SetUrlOpener(UrlOpener opener) {
    Opener() = opener ? std::move(opener) : DesktopOpen;
}

void CLinkLabel::SetFailureReporter(std::function<void(QWidget*, const QString&)> reporter) {
    if (reporter)
        Reporter() = std::move(reporter);
}

QString CLinkLabel::FailureMessage(int error) {
    // The system's error numbers, told in the words users know for them; a
    // failure without a number is the desktop saying no program takes it.
    // ENOTSUP and EIO are the desktop opener's: no program for the type, and
    // the program it names for the type failed.
    static const struct {
        int error;
        unsigned text;
    } reasons[] = {
        {0, ids::kLinkNoAssociation},       {ENOTSUP, ids::kLinkNoAssociation},
        {EIO, ids::kLinkBadAssociation},    {ENOENT, ids::kLinkFileNotFound},
        {ENOTDIR, ids::kLinkPathNotFound},  {EACCES, ids::kLinkAccessDenied},
        {EPERM, ids::kLinkAccessDenied},    {ENOMEM, ids::kLinkNoMemory},
        {EAGAIN, ids::kLinkOutOfResources}, {EMFILE, ids::kLinkOutOfResources},
        {ENFILE, ids::kLinkOutOfResources}, {ENOEXEC, ids::kLinkBadExe},
        {ETXTBSY, ids::kLinkSharing},       {ELIBACC, ids::kLinkDllNotFound},
    };
    unsigned id = 0;
    for (const auto& r : reasons)
        if (r.error == error)
            id = r.text;
    const QString reason = id ? res::ResourceModule::Text(id)
                              : res::ResourceModule::Text(ids::kLinkUnknownError).arg(error);
    return res::ResourceModule::Text(ids::kLinkOpenFailed) + reason;
}

void CLinkLabel::enterEvent(QEnterEvent* e) {
    if (!m_hover) {
        m_hover = true;
        ApplyFont();
        ApplyColour();
    }
    QLabel::enterEvent(e);
}

void CLinkLabel::mouseMoveEvent(QMouseEvent* e) {
    // A click ends the hover; the next move inside hovers again without
    // the mouse having to leave first.
    if (!m_hover && rect().contains(e->position().toPoint())) {
        m_hover = true;
        ApplyFont();
        ApplyColour();
    }
    QLabel::mouseMoveEvent(e);
}

void CLinkLabel::leaveEvent(QEvent* e) {
    // Also after a click, which ended the hover but kept the underline.
    m_hover = false;
    ApplyFont();
    ApplyColour();
    QLabel::leaveEvent(e);
}

void CLinkLabel::mouseReleaseEvent(QMouseEvent* e) {
    QLabel::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint()))
        return;
    // The hover ends with the click itself: the label shows the link colour
    // while the address opens and while a failure is told.
    m_hover = false;
    ApplyColour();
    const QString url = m_url.isEmpty() ? text() : m_url;
    int error = 0;
    const bool ok = Opener()(QUrl::fromUserInput(url), &error);
    if (ok) {
        SetVisited(true);
    } else {
        Reporter()(this, FailureMessage(error));
    }
    // Back to the link colour for the next paint, opened or not; the
    // underline stays until the mouse leaves.
    m_visited = false;
    ApplyColour();
    emit linkOpened(url, ok);
}

void CLinkLabel::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.end();
    QLabel::paintEvent(e);
}

} // namespace bv::tk
