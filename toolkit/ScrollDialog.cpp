#include "toolkit/ScrollDialog.h"

#include <QApplication>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace bv::tk {

CScrollDialog::CScrollDialog(QWidget* parent) : QScrollArea(parent), m_content(new QWidget) {
    setFrameShape(QFrame::NoFrame);
    setWidget(m_content);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    RouteBarActions(horizontalScrollBar(), false);
    RouteBarActions(verticalScrollBar(), true);
}

void CScrollDialog::RouteBarActions(QScrollBar* bar, bool vertical) {
    // The scroll area sets each bar's page step to the visible size whenever
    // it lays out (the thumb shows what is visible); the moves themselves use
    // the dialog's own line and page sizes.
    connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar, vertical](int action) {
        unsigned code;
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            code = kLineUp;
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            code = kLineDown;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = kPageUp;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = kPageDown;
            break;
        default:
            return;
        }
        bar->setSliderPosition(bar->value()); // not the bar's own step
        OnScroll(vertical ? code << 8 | kNoScroll : kNoScroll << 8 | code, 0);
    });
}

void CScrollDialog::SetScrollSizes(int mapMode, QSize total, QSize page, QSize line) {
    const bool modeChanged = mapMode != m_mapMode;
    m_mapMode = mapMode;
    m_scaleToFit = false;
    setWidgetResizable(false);
    // Logical units to pixels at the screen's resolution.
    const double perInch = mapMode == MM_LOMETRIC    ? 254.0
                           : mapMode == MM_HIMETRIC  ? 2540.0
                           : mapMode == MM_LOENGLISH ? 100.0
                           : mapMode == MM_HIENGLISH ? 1000.0
                           : mapMode == MM_TWIPS     ? 1440.0
                                                     : 0.0;
    auto device = [&](QSize logical) {
        if (perInch == 0.0)
            return QSize(std::abs(logical.width()), std::abs(logical.height()));
        return QSize(int(std::lround(std::abs(logical.width()) * logicalDpiX() / perInch)),
                     int(std::lround(std::abs(logical.height()) * logicalDpiY() / perInch)));
    };
    m_logicalTotal = total;
    m_total = device(total);
    page = device(page);
    line = device(line);
    // A zero page or line size means the default.
    m_page = QSize(page.width() ? page.width() : m_total.width() / 10,
                   page.height() ? page.height() : m_total.height() / 10);
    m_line = QSize(line.width() ? line.width() : m_page.width() / 10,
                   line.height() ? line.height() : m_page.height() / 10);
    m_content->setFixedSize(m_total);
    UpdateBars();
    horizontalScrollBar()->setSingleStep(std::max(1, m_line.width()));
    verticalScrollBar()->setSingleStep(std::max(1, m_line.height()));
    if (modeChanged)
        viewport()->update();
}

QRect CScrollDialog::CalcWindowRect(QRect client, AdjustType adjust) const {
    const int frame = frameWidth();
    QRect r = client.adjusted(-frame, -frame, frame, frame);
    if (adjust == adjustOutside && !m_scaleToFit) {
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        if (m_total.height() > client.height())
            r.setRight(r.right() + bar);
        if (m_total.width() > client.width())
            r.setBottom(r.bottom() + bar);
    }
    return r;
}

void CScrollDialog::SetScaleToFitSize(QSize total) {
    m_mapMode = -1;
    m_scaleToFit = true;
    m_logicalTotal = total;
    // The content is scaled to the client area: that is its device size.
    m_total = viewport()->size();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content->setMinimumSize(0, 0);
    m_content->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setWidgetResizable(true);
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

void CScrollDialog::UpdateBars() {
    if (m_scaleToFit || m_insideUpdate)
        return;
    m_insideUpdate = true;
    // The client area with any bar shown given back; too small for the bars
    // in either direction, it shows neither (unless it has no size at all,
    // as before it is first laid out).
    const QSize client = maximumViewportSize();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const bool room = client.width() > bar && client.height() > bar;
    if (room || !client.isEmpty()) {
        const Qt::ScrollBarPolicy policy = room ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
        setHorizontalScrollBarPolicy(policy);
        setVerticalScrollBarPolicy(policy);
    }
    // A bar's page is the client size in its direction (its thumb shows what
    // is visible), also when the total has not changed; the page size of the
    // scroll moves is the dialog's own.
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setPageStep(viewport()->height());
    m_insideUpdate = false;
}

void CScrollDialog::resizeEvent(QResizeEvent* e) {
    QScrollArea::resizeEvent(e);
    if (m_scaleToFit)
        m_total = viewport()->size();
    else
        UpdateBars();
}

QPoint CScrollDialog::ScrollPosition() const {
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

bool CScrollDialog::event(QEvent* e) {
    // A wheel passed on to the page itself (by the pane that hosts it) scrolls too.
    if (e->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent*>(e));
        return true;
    }
    return QScrollArea::event(e);
}

void CScrollDialog::wheelEvent(QWheelEvent* e) {
    if (e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) {
        e->ignore();
        return;
    }
    const int delta = e->angleDelta().y() ? e->angleDelta().y() : e->angleDelta().x();
    QScrollBar* bar = verticalScrollBar()->isVisible()     ? verticalScrollBar()
                      : horizontalScrollBar()->isVisible() ? horizontalScrollBar()
                                                           : nullptr;
    if (!bar || delta == 0 || m_scaleToFit) {
        e->accept();
        return;
    }
    const bool vertical = bar == verticalScrollBar();
    const int lineSize = vertical ? m_line.height() : m_line.width();
    const int pageSize = vertical ? m_page.height() : m_page.width();
    const int lines = QApplication::wheelScrollLines();
    const int count = int(std::lround(-double(delta) * lines / 120.0));
    int move;
    // A count of -1 (one line up) moves a whole page, as page scrolling does.
    if (count == -1 || lines < 0)
        move = delta > 0 ? -pageSize : pageSize;
    else
        move = std::min(count * lineSize, pageSize);
    OnScrollBy(vertical ? QSize(0, move) : QSize(move, 0));
    e->accept();
}

bool CScrollDialog::OnScroll(unsigned code, int position, bool doScroll) {
    auto target = [&](unsigned one, const QScrollBar* bar, int line, int page) {
        const int at = bar->value();
        switch (one) {
        case kLineUp:
            return at - line;
        case kLineDown:
            return at + line;
        case kPageUp:
            return at - page;
        case kPageDown:
            return at + page;
        case kThumbTrack:
            return position;
        case kTop:
            return 0;
        case kBottom:
            return std::numeric_limits<int>::max();
        default:
            return at;
        }
    };
    const QScrollBar* h = horizontalScrollBar();
    const QScrollBar* v = verticalScrollBar();
    const int x = target(code & 0xFF, h, m_line.width(), m_page.width());
    const int y = target((code >> 8) & 0xFF, v, m_line.height(), m_page.height());
    // The differences, kept inside int for the far ends.
    const QSize by(int(std::clamp<qint64>(qint64(x) - h->value(), INT_MIN, INT_MAX)),
                   int(std::clamp<qint64>(qint64(y) - v->value(), INT_MIN, INT_MAX)));
    return OnScrollBy(by, doScroll);
}

bool CScrollDialog::OnScrollBy(QSize by, bool doScroll) {
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    auto next = [](const QScrollBar* bar, int move) {
        if (!bar->isVisible() || !bar->isEnabled())
            return bar->value();
        return int(std::clamp<qint64>(qint64(bar->value()) + move, 0, bar->maximum()));
    };
    const int x = next(h, by.width()), y = next(v, by.height());
    if (x == h->value() && y == v->value())
        return false;
    if (doScroll) {
        h->setValue(x);
        v->setValue(y);
    }
    return true;
}

} // namespace bv::tk
