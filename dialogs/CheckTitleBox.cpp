#include "dialogs/CheckTitleBox.h"

#include <QChildEvent>
#include <QEvent>
#include <QLabel>
#include <QStyleOptionGroupBox>
#include <QStylePainter>

namespace bv::dlg {

CCheckTitleBox::CCheckTitleBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {
    setCheckable(true);
    m_checkFocus = focusPolicy();
    // The box greys everything it holds when unticked; the labels come back
    // at once, before anything is painted.
    connect(this, &QGroupBox::toggled, this, &CCheckTitleBox::KeepLabelsReadable);
}

void CCheckTitleBox::SetCheckEnabled(bool enabled) {
    if (m_checkEnabled == enabled)
        return;
    m_checkEnabled = enabled;
    setFocusPolicy(enabled ? m_checkFocus : Qt::NoFocus);
    update();
}

bool CCheckTitleBox::event(QEvent* e) {
    if (!m_checkEnabled) {
        switch (e->type()) {
        // A greyed check takes no click, key, mnemonic or hover.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            // Passed on to the page, as a plain frame would.
            e->ignore();
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
        case QEvent::HoverLeave:
            return QWidget::event(e);
        default:
            break;
        }
    }
    return QGroupBox::event(e);
}

void CCheckTitleBox::changeEvent(QEvent* e) {
    QGroupBox::changeEvent(e);
    // Enabled again while unticked, the box greys its children once more.
    if (e->type() == QEvent::EnabledChange)
        KeepLabelsReadable();
}

void CCheckTitleBox::paintEvent(QPaintEvent* e) {
    if (m_checkEnabled) {
        QGroupBox::paintEvent(e);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    option.state &= ~(QStyle::State_Enabled | QStyle::State_MouseOver | QStyle::State_HasFocus);
    // The styles take a disabled look from the palette's colour group.
    option.palette.setCurrentColorGroup(QPalette::Disabled);
    painter.drawComplexControl(QStyle::CC_GroupBox, option);
}

void CCheckTitleBox::childEvent(QChildEvent* e) {
    QGroupBox::childEvent(e);
    // A child's arrival and its polish are told later than it was made: an
    // unticked box greys it again then.
    if (e->added() || e->polished())
        KeepLabelsReadable();
}

void CCheckTitleBox::KeepLabelsReadable() {
    if (!isEnabled())
        return;
    for (QObject* child : children()) {
        if (auto* label = qobject_cast<QLabel*>(child)) {
            label->setEnabled(true);
        } else if (auto* inner = qobject_cast<CCheckTitleBox*>(child)) {
            // An inner box keeps its labels; only its check follows this one.
            inner->setEnabled(true);
            inner->SetCheckEnabled(isChecked());
        }
    }
}

} // namespace bv::dlg
