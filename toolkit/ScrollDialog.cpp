#include "toolkit/ScrollDialog.h"

#include <QApplication>
#include <QScrollBar>
#include <QStyleHints>
#include <QWheelEvent>
#include <cmath>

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
    int move;
    if (lines < 0) {
        move = delta > 0 ? -pageSize : pageSize;
    } else {
        const int count = int(std::lround(-double(delta) * lines / 120.0));
        move = count * lineSize;
        if (move > pageSize)
            move = pageSize;
    }
    bar->setValue(bar->value() + move);
    e->accept();
}

} // namespace bv::tk
