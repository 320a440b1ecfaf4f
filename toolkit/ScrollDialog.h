#pragma once
// The scroll dialog: a page whose design is larger than the room it gets
// scrolls like a document. Its controls sit on Content(); the owner sets the
// total size once (SetScrollSizes) and the bars appear exactly when the total
// exceeds the visible area. A click in a bar's trough (or Page Up/Down)
// moves by the page size, not by what is visible. The wheel moves three lines (the desktop's
// setting) of a tenth of a page each by default, never more than a page down,
// and does nothing with Shift or Ctrl held. Used by the navigation pane's two
// pages.
#include <QScrollArea>

class QScrollBar;

namespace bv::tk {

class CScrollDialog : public QScrollArea {
    Q_OBJECT
public:
    explicit CScrollDialog(QWidget* parent = nullptr);

    // Where the page's controls go.
    QWidget* Content() const { return m_content; }

    // The units of the sizes: pixels, or tenths or hundredths of a
    // millimetre, hundredths or thousandths of an inch, or twips.
    enum MapMode {
        MM_TEXT = 1,
        MM_LOMETRIC = 2,
        MM_HIMETRIC = 3,
        MM_LOENGLISH = 4,
        MM_HIENGLISH = 5,
        MM_TWIPS = 6
    };
    // The sizes in `mapMode` units, turned into pixels; a zero (or unset)
    // page size is a tenth of the total, a zero line a tenth of the page.
    void SetScrollSizes(int mapMode, QSize total, QSize page = QSize(0, 0),
                        QSize line = QSize(0, 0));
    // The content always fills the visible area; no bars.
    void SetScaleToFitSize(QSize total);
    // In device units; in scale-to-fit mode the client size.
    QSize TotalSize() const { return m_total; }
    // As given to SetScrollSizes or SetScaleToFitSize.
    QSize LogicalTotalSize() const { return m_logicalTotal; }
    QSize PageSize() const { return m_page; }
    QSize LineSize() const { return m_line; }
    QPoint ScrollPosition() const;
    int MapMode() const { return m_mapMode; }

    enum AdjustType { adjustBorder = 0, adjustOutside = 1 };
    // The outer rectangle of a page whose visible area is `client`: with the
    // outside adjustment a bar's thickness is added in each direction in
    // which the total does not fit `client` (none when scaled to fit).
    virtual QRect CalcWindowRect(QRect client, AdjustType adjust = adjustBorder) const;

    // The scroll codes of OnScroll: the low byte for the horizontal bar, the
    // high byte for the vertical one, kNoScroll for a bar that stays.
    enum ScrollCode {
        kLineUp = 0,
        kLineDown = 1,
        kPageUp = 2,
        kPageDown = 3,
        kThumbPosition = 4,
        kThumbTrack = 5,
        kTop = 6,
        kBottom = 7,
        kEndScroll = 8,
        kNoScroll = 0xFF
    };
    // Moves each bar by its code (a line, a page, to the thumb `position`, to
    // either end) through OnScrollBy; true when anything moved (or would,
    // without `doScroll`).
    virtual bool OnScroll(unsigned code, int position, bool doScroll = true);
    // Moves the bars by `by`, each limited to its range; a direction without a
    // bar stays. False when nothing changes.
    virtual bool OnScrollBy(QSize by, bool doScroll = true);

protected:
    bool event(QEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // A trough click, an arrow or Page Up/Down on a bar goes through OnScroll.
    void RouteBarActions(QScrollBar* bar, bool vertical);
    // Shows the bars as needed, or neither in a client area too small for them.
    void UpdateBars();
    QWidget* m_content;
    int m_mapMode = 0;
    QSize m_total, m_page, m_line, m_logicalTotal;
    bool m_scaleToFit = false;
    bool m_insideUpdate = false;
};

} // namespace bv::tk
