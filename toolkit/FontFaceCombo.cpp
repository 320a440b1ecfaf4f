#include "FontFaceCombo.h"

namespace bv::tk {

FontFaceCombo::FontFaceCombo(QWidget* parent) : QFontComboBox(parent) {
    setFontFilters(QFontComboBox::ScalableFonts);
    setEditable(false);
}

int FontFaceCombo::SelectedFont(QFont* font) const {
    const int index = currentIndex();
    if (index < 0)
        return -1;
    if (font) {
        *font = QFont(currentFont().family());
        font->setPointSize(9);
    }
    return index;
}

} // namespace bv::tk
