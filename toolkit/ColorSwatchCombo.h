#pragma once
// The colour list: the 16 fixed colours shown as framed swatches, always in
// the same order; the alert settings dialog picks text and background colours
// with it.
#include <QColor>
#include <QComboBox>
#include <array>

namespace bv::tk {

class CColorSwatchCombo : public QComboBox {
    Q_OBJECT
public:
    explicit CColorSwatchCombo(QWidget* parent = nullptr);
    static const std::array<QColor, 16>& Colours();
    // The selected colour; black without a selection.
    QColor SelectedColour() const;
    // Selects the entry of that colour; false when it is not one of the 16.
    bool SelectColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* e) override;
};

} // namespace bv::tk
