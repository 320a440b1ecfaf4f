#pragma once
// The font face list: every scalable (outline) font face of the desktop,
// each shown in its own face; bitmap fonts never appear. The alert settings
// dialog picks the pop-up's font with it.
#include <QFontComboBox>

namespace bv::tk {

class CTrueTypeFontCombo : public QFontComboBox {
    Q_OBJECT
public:
    explicit CTrueTypeFontCombo(QWidget* parent = nullptr);
    // The selected face at 9 points; -1 without a selection.
    int SelectedFont(QFont* font) const;
};

} // namespace bv::tk
