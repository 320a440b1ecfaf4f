#pragma once
// The address passive replies announce and the custom passive port range.
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/CheckTitleBox.h"
#include "dialogs/DialogKit.h"

namespace bv {

// Keeps the range inside 1025..kMaxPort and at least 50 ports wide; TRUE when
// it changed anything.
bool AdjustPassiveRange(int& start, int& end);

class CPassivePortDlg : public dlg::SettingsDialog {
    Q_OBJECT
public:
    explicit CPassivePortDlg(QWidget* parent = nullptr);

    void SetValues(bool useRange, const std::string& address, int start, int end);
    bool UseRange() const { return m_use->isChecked(); }
    std::string Address() const { return m_addressOut; }
    int Start() const { return m_start; }
    int End() const { return m_end; }

    QLineEdit* AddressEdit() const { return m_address; }
    dlg::NumberEdit* StartEdit() const { return m_startEdit; }
    dlg::NumberEdit* EndEdit() const { return m_endEdit; }
    dlg::SpinNumberEdit* StartSpin() const { return m_startSpin; }
    dlg::SpinNumberEdit* EndSpin() const { return m_endSpin; }
    QGroupBox* UseBox() const { return m_use; }
    QPushButton* OkButton() const { return m_ok; }

    void accept() override;

private:
    void ApplyEnable();
    QLineEdit* m_address;
    QGroupBox* m_use;
    QPushButton* m_ok;
    dlg::NumberEdit* m_startEdit;
    dlg::NumberEdit* m_endEdit;
    dlg::SpinNumberEdit* m_startSpin;
    dlg::SpinNumberEdit* m_endSpin;
    std::string m_addressOut;
    int m_start = 0;
    int m_end = 0;
};

} // namespace bv
