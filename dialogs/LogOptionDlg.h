#pragma once
// Which log lines go to the screen and to the file, how the file is split and
// which old files are deleted: the flag word of one log settings record.
#include <QCheckBox>
#include <QRadioButton>
#include <array>

#include "DialogKit.h"

namespace bv {

class CLogConfig;

class CLogOptionDlg : public dlg::SettingsDialog {
    Q_OBJECT
public:
    // Edits `record` in place: the opener hands in a temporary copy and
    // takes it over only when the dialog is accepted.
    explicit CLogOptionDlg(CLogConfig& record, QWidget* parent = nullptr);

    static constexpr int kCategories = 7;
    QCheckBox* FileCheck(int category) const { return m_file[std::size_t(category)]; }
    QCheckBox* ScreenCheck(int category) const { return m_screen[std::size_t(category)]; }
    // 0..2 the file split, 3..5 the automatic deletion.
    QRadioButton* Radio(int index) const { return m_radio[std::size_t(index)]; }

    void accept() override;

private:
    void OnRadio(int index);
    void ShowRadios();
    CLogConfig& m_record;
    std::array<QCheckBox*, kCategories> m_file{};
    std::array<QCheckBox*, kCategories> m_screen{};
    std::array<QRadioButton*, 6> m_radio{};
};

// Opens the dialog on a copy of `record` with `help` as the help context and
// copies it back on OK.
bool EditLogOptions(QWidget* parent, CLogConfig& record, int help);

} // namespace bv
