#pragma once
// Rolling text: a label that shows its text at the top left and, over it, a
// picture that slides into place when the label is first shown: up from
// below (direction 0), down from above (1) or standing still (2). Blue
// (0,0,255) pixels of the picture are transparent and show the button face.
// The about box uses it with direction 2 and bitmap 162. The picture stands
// centred on the moving area, over the text.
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
    // Where the picture stands once it has arrived: centred on the client
    // area, as it is centred on the moving area while it slides.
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
    // The edit form: its own see-through colour and its text one pixel in.
    CRollingTextStatic(const QString& text, QWidget* parent, int direction, QRgb transparent,
                       QPoint textAt);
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
    QRgb m_transparent = kTransparent;
    QPoint m_textAt;
    bool m_started = false;
    QColor m_bk, m_textColour;
    QBasicTimer m_timer;
};

// The same on an edit box: light grey (214, 211, 206) is see-through, the
// text stands one pixel right and down, and the end of a mouse capture
// repaints it.
class CRollingTextEdit : public CRollingTextStatic {
    Q_OBJECT
public:
    static constexpr QRgb kTransparent = 0xFFD6D3CE;

    explicit CRollingTextEdit(const QString& text = {}, QWidget* parent = nullptr,
                              int direction = -1);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;
};

} // namespace bv::tk
