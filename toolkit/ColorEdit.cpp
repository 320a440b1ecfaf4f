#include "toolkit/ColorEdit.h"

#include <QApplication>
#include <QKeyEvent>

namespace bv::tk {

CColorEditEx::CColorEditEx(QWidget* parent)
    : QLineEdit(parent), m_bk(palette().color(QPalette::Base)),
      m_text(palette().color(QPalette::Text)) {}

void CColorEditEx::Apply() {
    QPalette pal = palette();
    pal.setColor(QPalette::Base, m_bk);
    pal.setColor(QPalette::Text, m_text);
    setPalette(pal);
    update();
}

QColor CColorEditEx::SetBkColor(QColor c) {
    const QColor old = m_bk;
    m_bk = c;
    Apply();
    return old;
}

QColor CColorEditEx::SetTextColor(QColor c) {
    const QColor old = m_text;
    m_text = c;
    Apply();
    return old;
}

void CColorEditEx::SetLogFont(const QFont* font) {
    if (font)
        setFont(*font);
}

void CColorEditEx::keyPressEvent(QKeyEvent* e) {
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
