#pragma once
// A round picture over the middle of the main window while the FTP service
// accepts no connections: a window of the main window's own, above it and
// gone while it is minimised or hidden. It never keeps the focus.
#include <QWidget>

class QLabel;

namespace bv {

class COffLineWnd : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPictureSize = 158;
    static constexpr int kPictureBitmap = 152;

    explicit COffLineWnd(QWidget* mainWindow);

    // Puts the indicator's centre on the main window's centre, without raising
    // or activating it.
    void CenterOnMainWnd();
    // Shows the indicator, centred and in the normal state, once the main
    // window is shown; nothing while it is hidden or minimised.
    void ShowOverMainWnd();
    QLabel* Picture() const { return m_picture; }
    // Whether the main window is on screen (neither hidden nor minimised):
    // the picture shows only over a main window that shows.
    bool MainWindowShown() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* m_mainWindow;
    QLabel* m_picture = nullptr;
    QLabel* m_text = nullptr;
};

} // namespace bv
