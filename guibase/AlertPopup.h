#pragma once
// The borderless alert: sized to its text, centred over the main window,
// gone after its display time, and never taking the keyboard focus from
// whatever has it. Three forms: the one long-lived alert the main window
// shows for security events, the modal preview of the alert settings, and a
// self-deleting transient notice that a dialog shows over itself.
#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "guibase/HubTargets.h"
#include "toolkit/ColorLabel.h"

class QEventLoop;
class QTimer;

namespace bv {

class CAlertPopupWnd : public QWidget, public IAlertPopup {
    Q_OBJECT
public:
    static constexpr int kHandBackMs = 400;
    // How the form ended: its time ran out, a double click or Enter (OK),
    // or Esc (Cancel).
    enum EResult { kResultNone = 0, kResultOK = 1, kResultCancel = 2 };
    explicit CAlertPopupWnd(QWidget* owner);

    // The look and text, set before showing.
    QColor m_crText = Qt::black;
    QColor m_crBack = Qt::white;
    int m_nFontSize = 10;
    QString m_strFontName = QStringLiteral("Arial");
    int m_nShowTime = 1; // units of 500 ms
    QString m_strText;
    // The scalable faces of the screen, taken when the window is made; the
    // font is looked up among them by its exact name.
    QStringList m_arrFonts;
    // The modal form starts its display time itself; the long-lived alert,
    // whose times ShowAlert starts, has it off.
    bool m_bStartTimers = true;

    void ShowAlert(const CSecureEvent& definition) override;
    // Shows the fields set above.
    void ShowCurrent();
    // The preview form: shown modally with the fields set above until it
    // closes by itself after its display time (or on a double click, Enter
    // or Esc); returns how it ended.
    int DoModal();
    // The transient form: shown over `owner` without waiting, leaving the
    // keyboard with it; the window deletes itself when it closes. Make it
    // on the heap.
    void ShowTransient(QWidget* owner);
    bool IsAutoDelete() const { return m_bAutoDelete; }
    // How long the form stays up, in milliseconds.
    int DisplayMs() const;
    int Result() const { return m_result; }
    // Measures the text on its line of most bytes and sizes the window to it.
    void SizeToText();
    void CenterOnMainWnd();
    QSize TextSize() const { return m_sizeText; }
    QString ShownText() const;
    bool IsShowing() const { return m_bShowing; }
    void Close(int result = kResultOK);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The main window's moves and size changes.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the form centres over; it follows that window's moves.
    void SetMainWindow(QWidget* main);
    // The place the form is put at; none while its window has no screen.
    void MoveTo(const QPoint& at);
    // Sets the text, sizes and places the form and shows it; with
    // `startTimers` its display time and the following start too.
    void Present(bool startTimers);

    QWidget* m_owner = nullptr;
    QWidget* m_main = nullptr; // set by SetMainWindow
    tk::CColorStaticEx* m_back = nullptr;
    tk::CColorStaticEx* m_text = nullptr;
    QTimer* m_hide = nullptr;
    QTimer* m_follow = nullptr;
    QSize m_sizeText;
    bool m_bShowing = false;
    bool m_bAutoDelete = false;
    bool m_inResize = false;
    int m_result = kResultNone;
    QEventLoop* m_modalLoop = nullptr;
};

// Shows a transient notice owned by `owner` (a dialog): `text` in the
// default face and size, black on `background`, over the owner and then
// over the main window, for 500 ms. The notice deletes itself; the pointer
// is for watching it (QPointer) only.
CAlertPopupWnd* ShowTransientNotice(QWidget* owner, const QColor& background, const QString& text);

// The colour of a 0x00BBGGRR value.
QColor ColorFromRef(unsigned long ref);

} // namespace bv
