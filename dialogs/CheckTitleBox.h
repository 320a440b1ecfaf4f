#pragma once
// A framed part of a page whose title is the check box that switches it.
#include <QGroupBox>

namespace bv::dlg {

// The check governs the controls the page names, not the labels beside
// them: a label stays readable whether the box is ticked or not. The check
// itself can be greyed out (SetCheckEnabled) while what the box frames keeps
// its own state, as a check box standing on a group's frame would; a box
// inside another has its check greyed while the outer one is unticked.
class CCheckTitleBox : public QGroupBox {
    Q_OBJECT
public:
    explicit CCheckTitleBox(const QString& title, QWidget* parent = nullptr);

    void SetCheckEnabled(bool enabled);
    bool IsCheckEnabled() const { return m_checkEnabled; }

protected:
    bool event(QEvent* e) override;
    void changeEvent(QEvent* e) override;
    void childEvent(QChildEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void KeepLabelsReadable();
    bool m_checkEnabled = true;
    Qt::FocusPolicy m_checkFocus = Qt::NoFocus;
};

} // namespace bv::dlg
