#include "toolkit/ColorLabel.h"

namespace bv::tk {

CColorStaticEx::CColorStaticEx(const QString& text, QWidget* parent)
    : QLabel(text, parent), m_bk(palette().color(QPalette::Button)),
      m_text(palette().color(QPalette::WindowText)) {
    setAutoFillBackground(true);
    Apply();
}

void CColorStaticEx::Apply() {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, m_bk);
    pal.setColor(QPalette::WindowText, m_text);
    setPalette(pal);
    update();
}

QColor CColorStaticEx::SetBkColor(QColor c) {
    const QColor old = m_bk;
    m_bk = c;
    Apply();
    return old;
}

QColor CColorStaticEx::SetTextColor(QColor c) {
    const QColor old = m_text;
    m_text = c;
    Apply();
    return old;
}

void CColorStaticEx::SetLogFont(const QFont* font) {
    if (font)
        setFont(*font);
}

} // namespace bv::tk
