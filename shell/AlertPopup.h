#pragma once
// The borderless alert the main window shows for a security event: sized to
// its text, centred over the main window, hidden after its display time, and
// shown without taking the keyboard focus from whatever has it.
#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>
#include <QWidget>

#include "shell/HubTargets.h"

class QLabel;
class QTimer;

namespace bv {

class CAlertPopupWnd : public QWidget, public IAlertPopup {
    Q_OBJECT
public:
    static constexpr int kHandBackMs = 400;
    explicit CAlertPopupWnd(QWidget* owner);

    // The look and text, set before showing.
    QColor TextColor = Qt::black;
    QColor BackColor = Qt::white;
    int FontSize = 10;
    QString FontName = QStringLiteral("Arial");
    int ShowTime = 1; // units of 500 ms
    QString Text;

    void ShowAlert(const CSecureEvent& definition) override;
    // Shows the fields set above.
    void ShowCurrent();
    // Measures the text on its line of most bytes and sizes the window to it.
    void SizeToText();
    void CenterOnMainWnd();
    QSize TextSize() const { return m_sizeText; }
    QString ShownText() const;
    bool IsShowing() const { return m_bShowing; }
    void Close();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_owner = nullptr;
    QLabel* m_back = nullptr;
    QLabel* m_text = nullptr;
    QTimer* m_hide = nullptr;
    QTimer* m_follow = nullptr;
    QSize m_sizeText;
    bool m_bShowing = false;
    bool m_inResize = false;
};

// The colour of a 0x00BBGGRR value.
QColor ColorFromRef(unsigned long ref);

} // namespace bv
