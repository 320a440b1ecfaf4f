#pragma once
// The coloured label: a static text with its own text and background colours
// (button face and window text by default) and its own font; the alert
// pop-up's message.
#include <QBrush>
#include <QColor>
#include <QFont>
#include <QLabel>

namespace bv::tk {

// A font as the coloured controls take it by its parts: a height in pixels
// (its size, either sign), the pitch (low two bits: 1 fixed, 2 variable) and
// family (high bits: 0x10 roman, 0x20 swiss, 0x30 modern, 0x40 script, 0x50
// decorative), and a face name, at normal weight.
QFont LogFont(int height, int pitchAndFamily, const QString& face);

class CColorStaticEx : public QLabel {
    Q_OBJECT
public:
    explicit CColorStaticEx(const QString& text = {}, QWidget* parent = nullptr);
    QColor SetBkColor(QColor c);
    QColor SetTextColor(QColor c);
    QColor BkColor() const { return m_bk; }
    QColor TextColor() const { return m_text; }
    void SetLogFont(const QFont* font);
    void SetLogFont(int height, int pitchAndFamily, const QString& face);

protected:
    // Makes the background brush: solid, of the background colour.
    virtual void CreateBkBrush();

private:
    void Apply();
    QColor m_bk, m_text;
    QBrush m_bkBrush;
};

} // namespace bv::tk
