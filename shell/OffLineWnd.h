#pragma once
// A round picture over the middle of the main window while the FTP service
// accepts no connections. It never keeps the focus.
#include <QWidget>

namespace bv {

class COffLineWnd : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPictureSize = 158;

    explicit COffLineWnd(QWidget* mainWindow);

    // Puts the indicator's centre on the main window's centre, without raising
    // or activating it.
    void CenterOnMainWnd();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* m_mainWindow;
};

} // namespace bv
