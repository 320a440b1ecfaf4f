#pragma once
// "About Kestrin".
#include <QDialog>

class QLabel;

namespace kestrin {

class CUpdaterAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CUpdaterAboutDlg(QWidget* parent = nullptr);
    QLabel* Link() const { return m_link; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QLabel* m_link = nullptr;
};

} // namespace kestrin
