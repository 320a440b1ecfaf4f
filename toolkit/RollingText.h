#pragma once
// Rolling text: a label that shows its text at the top left and, over it, a
// picture that slides into place when the label is first shown: up from
// below (direction 0), down from above (1) or standing still (2). Blue
// (0,0,255) pixels of the picture are transparent and show the button face.
// The about box uses it with direction 2 and bitmap 162.
#include <QBasicTimer>
#include <QColor>
#include <QImage>
#include <QWidget>

namespace bv::tk {

class CRollingTextStatic : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStepMs = 20;
    static constexpr QRgb kTransparent = 0xFF0000FF;

    // A direction outside 0..2 is picked at random (0, 1 or 2).
    explicit CRollingTextStatic(const QString& text = {}, QWidget* parent = nullptr,
                                int direction = -1);

    void SetText(const QString& text);
    QString Text() const { return m_text; }
    int Direction() const { return m_direction; }
    // Restarts the slide in that direction.
    void SetDirection(int direction);
    // Loads bitmap `id` of the resource module; false when it is missing.
    bool LoadBitmap(int id);
    void SetBitmap(const QImage& image);
    QSize BitmapSize() const { return m_bitmap.size(); }
    // The picture is centred on the client area below `top` (0: on the whole
    // client area), so a text above it can keep its lines clear.
    void SetPictureTop(int top);
    // Where the picture stands once it has arrived.
    QRect PictureRect() const;
    QColor SetBkColor(QColor c);
    QColor SetTextColor(QColor c);

    // The top of the moving area relative to its final place (0 = arrived).
    int Offset() const { return m_offset; }
    bool Rolling() const { return m_timer.isActive(); }
    // One step of the slide, as each timer tick does.
    void Step();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Restart();
    QString m_text;
    int m_direction;
    QImage m_bitmap;  // blue already turned transparent
    int m_offset = 0; // vertical shift of the moving area
    int m_pictureTop = 0;
    bool m_started = false;
    QColor m_bk, m_textColour;
    QBasicTimer m_timer;
};

} // namespace bv::tk
