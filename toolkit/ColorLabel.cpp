/*
 * Builds fonts from a height, a packed pitch-and-family value and a face name. It also implements
 * the coloured label, which keeps its own background and text colours and pushes them into its
 * palette. Auto-fill makes the label actually paint that background brush.
 */
#include "toolkit/ColorLabel.h"

#include <cstdlib>
#include <iterator>

namespace bv::tk {

QFont LogFont(int height, int pitchAndFamily, const QString& face) {
    QFont font(face);
    // The sign is dropped and 0 becomes 1, so -8 and 8 both give 8 pixels.
    font.setPixelSize(std::max(1, std::abs(height)));
    font.setWeight(QFont::Normal);
    // Only a low-two-bit value of 1 means fixed pitch; 0, 2 and 3 all give variable pitch.
    font.setFixedPitch((pitchAndFamily & 3) == 1);
    static const QFont::StyleHint families[] = {QFont::AnyStyle,  QFont::Serif,
                                                QFont::SansSerif, QFont::Monospace,
                                                QFont::Cursive,   QFont::Decorative};
    // Bits 4 to 7 index the table, so 0x22 gives index 2, SansSerif. Indexes 6 to 15 fall back to
    // AnyStyle.
    const int family = (pitchAndFamily >> 4) & 0xF;
    font.setStyleHint(family < int(std::size(families)) ? families[family] : QFont::AnyStyle);
    return font;
}

CColorStaticEx::CColorStaticEx(const QString& text, QWidget* parent)
    : QLabel(text, parent), m_bk(palette().color(QPalette::Button)),
      m_text(palette().color(QPalette::WindowText)) {
    // Without auto-fill a label paints no background, and the Window brush would never show.
    setAutoFillBackground(true);
    CreateBkBrush();
    Apply();
}

void CColorStaticEx::Apply() {
    QPalette pal = palette();
    pal.setBrush(QPalette::Window, m_bkBrush);
    pal.setColor(QPalette::WindowText, m_text);
    setPalette(pal);
    update();
}

void CColorStaticEx::CreateBkBrush() {
    m_bkBrush = QBrush(m_bk);
}

QColor CColorStaticEx::SetBkColor(QColor c) {
    const QColor old = m_bk;
    m_bk = c;
    CreateBkBrush();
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

namespace bv::tk {

void CColorStaticEx::SetLogFont(int height, int pitchAndFamily, const QString& face) {
    const QFont font = LogFont(height, pitchAndFamily, face);
    SetLogFont(&font);
}

} // namespace bv::tk
