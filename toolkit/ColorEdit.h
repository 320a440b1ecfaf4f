#pragma once
// The coloured edit: an edit box with its own text and background colours and
// its own font (the alert settings' preview). A character check, when set,
// refuses characters with a beep.
#include <QColor>
#include <QLineEdit>
#include <functional>

namespace bv::tk {

class CColorEditEx : public QLineEdit {
    Q_OBJECT
public:
    explicit CColorEditEx(QWidget* parent = nullptr);
    // Each returns the previous colour and repaints.
    QColor SetBkColor(QColor c);
    QColor SetTextColor(QColor c);
    QColor BkColor() const { return m_bk; }
    QColor TextColor() const { return m_text; }
    // nullptr changes nothing.
    void SetLogFont(const QFont* font);
    void SetCharValidator(std::function<bool(QChar)> allowed) { m_allowed = std::move(allowed); }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Apply();
    QColor m_bk, m_text;
    std::function<bool(QChar)> m_allowed;
};

} // namespace bv::tk
