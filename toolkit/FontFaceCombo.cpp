#include "toolkit/FontFaceCombo.h"

namespace bv::tk {

CTrueTypeFontCombo::CTrueTypeFontCombo(QWidget* parent) : QFontComboBox(parent) {
    setFontFilters(QFontComboBox::ScalableFonts);
    setEditable(false);
}

int CTrueTypeFontCombo::SelectedFont(QFont* font) const {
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
