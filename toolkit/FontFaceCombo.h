#pragma once
// The font face list: every scalable (outline) font face of the desktop,
// each item drawn in its own face at 9 points, without an icon; bitmap fonts
// never appear. The alert settings dialog picks the pop-up's font with it.
#include <QFontComboBox>

namespace bv::tk {

class CTrueTypeFontCombo : public QFontComboBox {
    Q_OBJECT
public:
    static constexpr int kItemPoints = 9;

    explicit CTrueTypeFontCombo(QWidget* parent = nullptr);
    // In plain mode the items are not drawn until the list is filled, which
    // the combo asks for itself once it is made; filling ends plain mode.
    CTrueTypeFontCombo(bool plainMode, QWidget* parent);
    bool PlainMode() const { return m_plain; }
    // Fills the list again with the desktop's scalable faces.
    void Fill();
    // The selected face at 9 points; -1 without a selection.
    int SelectedFont(QFont* font) const;
    // Leaves an item's size as the list gives it: every row is as high as
    // the list's own font makes it, whatever the face drawn in it.
    void MeasureItem(int item, QSize* size) const;
    // The font an item of `family` is drawn in.
    static QFont ItemFont(const QString& family);

private:
    bool m_plain = false;
};

} // namespace bv::tk
