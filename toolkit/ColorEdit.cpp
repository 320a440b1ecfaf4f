#include "ColorEdit.h"

#include <QApplication>
#include <QKeyEvent>

namespace bv::tk {

ColorEdit::ColorEdit(QWidget* parent)
    : QLineEdit(parent), m_bk(palette().color(QPalette::Base)),
      m_text(palette().color(QPalette::Text)) {}

void ColorEdit::Apply() {
    QPalette pal = palette();
    pal.setColor(QPalette::Base, m_bk);
    pal.setColor(QPalette::Text, m_text);
    setPalette(pal);
    update();
}

QColor ColorEdit::SetBkColor(QColor c) {
    const QColor old = m_bk;
    m_bk = c;
    Apply();
    return old;
}

QColor ColorEdit::SetTextColor(QColor c) {
    const QColor old = m_text;
    m_text = c;
    Apply();
    return old;
}

void ColorEdit::SetLogFont(const QFont* font) {
    if (font)
        setFont(*font);
}

void ColorEdit::keyPressEvent(QKeyEvent* e) {
    if (m_allowed) {
        for (QChar c : e->text())
            if (c.isPrint() && !m_allowed(c)) {
                QApplication::beep();
                e->accept();
                return;
            }
    }
    QLineEdit::keyPressEvent(e);
}

} // namespace bv::tk
