#pragma once
// The round button: a push button with rounded corners (7 x 7 corner
// ellipses) and 3-D edges, light top-left and dark bottom-right, swapped while
// pushed. Its text is black, blue while it has the focus, red and one pixel
// right and down while pushed, engraved grey when disabled. A flat button has
// no edges.
#include <QPushButton>

namespace bv::tk {

class CRoundRectButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr qreal kCornerEllipse = 7;
    static constexpr QRgb kPushedText = 0xFFFF0000;
    static constexpr QRgb kFocusText = 0xFF0000FF;

    explicit CRoundRectButton(const QString& text = {}, QWidget* parent = nullptr);
    // The text colour for the current state.
    QColor TextColour() const;

protected:
    void paintEvent(QPaintEvent* e) override;
};

} // namespace bv::tk
