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
    // The maker's address behind the link label.
    void OnInitDialog();
    void OnLButtonDown(QMouseEvent* event);

    bv::tk::CLinkLabel* m_link = nullptr;
};

} // namespace kestrin
