#pragma once
// The coloured edit: an edit box with its own text and background colours and
// its own font (the alert settings' preview). A character check, when set,
// refuses characters with a beep. Like any edit it comes in one-line form or,
// made with the multi-line style, in a form that holds several lines.
#include <QBrush>
#include <QColor>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <functional>

namespace bv::tk {

class CColorEditEx : public QLineEdit {
    Q_OBJECT
public:
    enum class EStyle { SingleLine, MultiLine };
    explicit CColorEditEx(QWidget* parent = nullptr);
    explicit CColorEditEx(EStyle style, QWidget* parent = nullptr);
    // The multi-line form keeps its lines in an editor of its own that fills
    // the edit and takes its colours and font; nullptr in one-line form.
    QPlainTextEdit* Lines() const { return m_lines; }
    // The whole text in either form, lines separated by '\n'.
    QString WindowText() const;
    void SetWindowText(const QString& text);
    // Each returns the previous colour and repaints.
    QColor SetBkColor(QColor c);
    QColor SetTextColor(QColor c);
    QColor BkColor() const { return m_bk; }
    QColor TextColor() const { return m_text; }
    // nullptr changes nothing.
    void SetLogFont(const QFont* font);
    void SetLogFont(int height, int pitchAndFamily, const QString& face);
    bool HasOwnFont() const { return m_ownFont; }
    // Takes another edit's colours and font (a default 8-pixel "MS Sans
    // Serif" when that edit has no font of its own).
    void CopyFrom(const CColorEditEx& other);
    // The menu resource whose first popup a right click shows (0: the edit's
    // standard menu); its commands come back through menuCommand.
    void SetContextMenuId(int menuId) { m_menuId = menuId; }
    int ContextMenuId() const { return m_menuId; }

    void SetCharValidator(std::function<bool(QChar)> allowed) { m_allowed = std::move(allowed); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void menuCommand(int commandId);
    // Any change of the text, typed or set, in either form.
    void windowTextChanged();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

protected:
    // Makes the background brush: solid, of the background colour.
    virtual void CreateBkBrush();

private:
    void Apply();
    // True when the check refuses one of the key's characters (and beeps).
    bool Refuses(const QKeyEvent* e) const;
    QPlainTextEdit* m_lines = nullptr;
    QColor m_bk, m_text;
    QBrush m_bkBrush;
    std::function<bool(QChar)> m_allowed;
    bool m_ownFont = false;
    int m_menuId = 0;
};

} // namespace bv::tk
