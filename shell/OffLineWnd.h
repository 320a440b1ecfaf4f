#pragma once
// A round picture over the middle of the main window while the FTP service
// accepts no connections. It never keeps the focus.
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
    QLabel* Picture() const { return m_picture; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* m_mainWindow;
    QLabel* m_picture = nullptr;
    QLabel* m_text = nullptr;
};

} // namespace bv
