#pragma once
// "About Kestrin".
#include <QDialog>

namespace bv::tk {
class CLinkLabel;
}

namespace kestrin {

class CUpdaterAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CUpdaterAboutDlg(QWidget* parent = nullptr);
    bv::tk::CLinkLabel* Link() const { return m_link; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    bv::tk::CLinkLabel* m_link = nullptr;
};

} // namespace kestrin
