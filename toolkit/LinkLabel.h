#pragma once
// Link labels: a text (or picture) in the link colour that turns to the hover
// colour under the mouse, shows a hand cursor and opens its web address when
// clicked. CLinkLabel is the plain form (the logo on the main window's bar);
// CTooltipLinkLabel also underlines its text while hovered and shows the
// address in a tooltip (the about box).
//
// A label without an address uses its text as the address; a label without
// text shows its address. A failed open beeps and tells the user; the label
// keeps the link colour afterwards.
#include <QColor>
#include <QCursor>
#include <QLabel>
#include <QUrl>
#include <functional>

namespace bv::tk {

// Opens an address with the desktop's program for it; false when it could
// not, with the system's error number in `error` when there is one (0 when
// the desktop only said no).
using UrlOpener = std::function<bool(const QUrl& url, int* error)>;

class CLinkLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr QRgb kLinkColour = 0xFF0000EE;
    static constexpr QRgb kVisitedColour = 0xFF551A8B;
    static constexpr QRgb kHoverColour = 0xFFFF0000;

    explicit CLinkLabel(const QString& text = {}, QWidget* parent = nullptr);

    void SetLinkUrl(const QString& url);
    QString LinkUrl() const { return m_url; }
    // An invalid hover colour means the palette's highlight colour.
    void SetColours(QColor link, QColor visited, QColor hover);
    void GetColours(QColor* link, QColor* visited, QColor* hover) const;
    void SetVisited(bool on);
    bool Visited() const { return m_visited; }
    // The cursor over the link; nullptr gives the desktop's hand cursor.
    void SetLinkCursor(const QCursor* cursor);
    QCursor GetLinkCursor() const { return m_cursor; }
    // -1 underline while hovered, 0 never, 1 always (CTooltipLinkLabel only;
    // a CLinkLabel only repaints).
    void SetUnderlineMode(int mode);
    int UnderlineMode() const { return m_underline; }
    // Size to text: on, the label takes its text's size at once.
    void SetAutoSize(bool on);
    bool GetAutoSize() const { return m_autoSize; }
    // Resizes the label to its text, keeping its right edge (right-aligned),
    // its centre (centred) or its left edge.
    void SizeToText();

    QColor CurrentColour() const;

    // For every label: how addresses are opened and how a failure is shown.
    static void SetUrlOpener(UrlOpener opener);
    static void
    SetFailureReporter(std::function<void(QWidget* label, const QString& message)> reporter);
    // The message of a failed open with the opener's error number.
    static QString FailureMessage(int error);

signals:
    void linkOpened(const QString& url, bool ok);

protected:
    explicit CLinkLabel(const QString& text, QWidget* parent, bool tooltip);
    void enterEvent(QEnterEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    // Takes the address from the text (or the text from the address), sizes
    // the label to its text and gives the tooltip label its address as tip.
    void PreSubclassWindow();
    void ApplyColour();
    void ApplyFont();
    bool m_tooltip;
    QString m_url;
    QColor m_link, m_visitedColour, m_hoverColour;
    QCursor m_cursor{Qt::PointingHandCursor};
    bool m_hover = false, m_visited = false, m_autoSize = true;
    int m_underline = -1;
};

class CTooltipLinkLabel : public CLinkLabel {
    Q_OBJECT
public:
    explicit CTooltipLinkLabel(const QString& text = {}, QWidget* parent = nullptr);
};

} // namespace bv::tk
