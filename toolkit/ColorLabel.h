#pragma once
// The coloured label: a static text with its own text and background colours
// (button face and window text by default) and its own font; the alert
// pop-up's message.
#include <QColor>
#include <QLabel>

namespace bv::tk {

class CColorStaticEx : public QLabel {
    Q_OBJECT
public:
    explicit CColorStaticEx(const QString& text = {}, QWidget* parent = nullptr);
    QColor SetBkColor(QColor c);
    QColor SetTextColor(QColor c);
    QColor BkColor() const { return m_bk; }
    QColor TextColor() const { return m_text; }
    void SetLogFont(const QFont* font);

private:
    void Apply();
    QColor m_bk, m_text;
};

} // namespace bv::tk
