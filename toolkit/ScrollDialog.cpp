#include "toolkit/ScrollDialog.h"

#include <QApplication>
#include <QScrollBar>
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
}

void CScrollDialog::SetScrollSizes(QSize total, QSize page, QSize line) {
    m_scaleToFit = false;
    setWidgetResizable(false);
    m_total = QSize(std::abs(total.width()), std::abs(total.height()));
    // An invalid or zero size (QSize() is -1 x -1) means the default.
    m_page = QSize(page.width() > 0 ? page.width() : m_total.width() / 10,
                   page.height() > 0 ? page.height() : m_total.height() / 10);
    m_line = QSize(line.width() > 0 ? line.width() : m_page.width() / 10,
                   line.height() > 0 ? line.height() : m_page.height() / 10);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_content->setFixedSize(m_total);
    horizontalScrollBar()->setSingleStep(std::max(1, m_line.width()));
    verticalScrollBar()->setSingleStep(std::max(1, m_line.height()));
    horizontalScrollBar()->setPageStep(std::max(1, m_page.width()));
    verticalScrollBar()->setPageStep(std::max(1, m_page.height()));
}

void CScrollDialog::SetScaleToFitSize(QSize total) {
    m_scaleToFit = true;
    m_total = total;
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content->setMinimumSize(0, 0);
    m_content->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setWidgetResizable(true);
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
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
