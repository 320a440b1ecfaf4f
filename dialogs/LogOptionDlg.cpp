/*
 * Edits the log settings of a CLogConfig held by reference: a screen box and a file box for each
 * category, and two groups of three radios for file splitting and automatic deletion. The check
 * boxes reach the record only in accept. Each radio click, however, changes the record's flags at
 * once, and the radios are then redrawn from those flags. For that reason EditLogOptions gives the
 * dialog a copy and copies it back only on OK, so Cancel leaves the caller's record as it was.
 */
#include "dialogs/LogOptionDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "dialogs/DialogKit.h"
#include "guibase/HelpContexts.h"
#include "resources/StringIds.h"
#include "store/Records.h"
#include "store/ServerConfig.h"
#include "toolkit/RoundButton.h"

namespace bv {

using dlg::Text;
namespace {

// Entry i is the category of kFileTexts[i] and kScreenTexts[i], so all three arrays must keep the
// same order and kCategories entries.
constexpr DWORD kCategoryBits[CLogOptionDlg::kCategories] = {
    LOG_TIME, LOG_IP, LOG_DOWNLOAD, LOG_UPLOAD, LOG_COMMAND, LOG_REPLY, LOG_SERVER};
constexpr unsigned kFileTexts[] = {40126, 40127, 40128, 40129, 40130, 40131, 40132};
constexpr unsigned kScreenTexts[] = {40133, 40134, 40135, 40136, 40137, 40138, 40139};
// Entries 0 to 2 are the splitting choices and entries 3 to 5 the deletion choices; the test index
// < 3 picks the group everywhere below.
constexpr DWORD kRadioBits[6] = {LOG_SINGLE_FILE,     LOG_DAILY_FILE,       LOG_WEEKLY_FILE,
                                 LOG_DELETE_AT_START, LOG_DELETE_AFTER_DAY, LOG_DELETE_AFTER_WEEK};
constexpr unsigned kRadioTexts[6] = {40140, 40141, 40142, 40143, 40144, 40145};

} // namespace

// The record is held by reference and written while the dialog runs, so it must outlive the
// dialog.
CLogOptionDlg::CLogOptionDlg(CLogConfig& record, QWidget* parent)
    : SettingsDialog(parent, help::kNone, dlg::LiveServerFlag(SF_EASY_DIALOG_MOVE)),
      m_record(record) {
    setWindowTitle(Text(ids::kLogOptionTitle));
    auto* screenBox = new QGroupBox(Text(ids::kShowOnScreen), this);
    auto* fileBox = new QGroupBox(Text(ids::kWriteToFile), this);
    auto* screenLayout = new QVBoxLayout(screenBox);
    auto* fileLayout = new QVBoxLayout(fileBox);
    for (int i = 0; i < kCategories; ++i) {
        m_screen[std::size_t(i)] = new QCheckBox(Text(kScreenTexts[i]), screenBox);
        m_file[std::size_t(i)] = new QCheckBox(Text(kFileTexts[i]), fileBox);
        m_screen[std::size_t(i)]->setChecked(record.IsScreenFlag(kCategoryBits[i]));
        m_file[std::size_t(i)]->setChecked(record.IsFileFlag(kCategoryBits[i]));
        screenLayout->addWidget(m_screen[std::size_t(i)]);
        fileLayout->addWidget(m_file[std::size_t(i)]);
        // The two columns' boxes of one category stand on one line: each pair
        // is as high as the higher of the two (their mnemonics differ).
        const int height = std::max(m_screen[std::size_t(i)]->sizeHint().height(),
                                    m_file[std::size_t(i)]->sizeHint().height());
        m_screen[std::size_t(i)]->setFixedHeight(height);
        m_file[std::size_t(i)]->setFixedHeight(height);
    }
    auto* splitBox = new QGroupBox(Text(ids::kLogSplitting), this);
    auto* deleteBox = new QGroupBox(Text(ids::kAutoDelete), this);
    auto* splitLayout = new QVBoxLayout(splitBox);
    auto* deleteLayout = new QVBoxLayout(deleteBox);
    for (int i = 0; i < 6; ++i) {
        auto* radio = new QRadioButton(Text(kRadioTexts[i]), i < 3 ? splitBox : deleteBox);
        // The record is the model: a click on the chosen radio clears its
        // group, so the buttons must not keep one checked by themselves.
        radio->setAutoExclusive(false);
        m_radio[std::size_t(i)] = radio;
        (i < 3 ? splitLayout : deleteLayout)->addWidget(radio);
        connect(radio, &QRadioButton::clicked, this, [this, i] { OnRadio(i); });
    }
    ShowRadios();

    auto* ok = new tk::CRoundRectButton(Text(ids::kOkButton), this);
    auto* cancel = new tk::CRoundRectButton(Text(ids::kCancelButton), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CLogOptionDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CLogOptionDlg::reject);

    auto* grid = new QGridLayout;
    grid->addWidget(screenBox, 0, 0);
    grid->addWidget(fileBox, 0, 1);
    grid->addWidget(splitBox, 1, 0);
    grid->addWidget(deleteBox, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
}

// Makes the clicked choice the only one of its three, or clears all three when it was already set.
// With LOG_DAILY_FILE set, a click on weekly (index 2) leaves only LOG_WEEKLY_FILE, and a second
// click on weekly leaves none of the three.
void CLogOptionDlg::OnRadio(int index) {
    int first = index < 3 ? 0 : 3;
    DWORD bit = kRadioBits[index];
    bool wasSet = (m_record.Flags & bit) != 0;
    for (int i = first; i < first + 3; ++i)
        m_record.Flags &= ~kRadioBits[i];
    if (!wasSet)
        m_record.Flags |= bit;
    // Qt has already toggled the clicked button, so every radio is reset from the flags.
    ShowRadios();
}

void CLogOptionDlg::ShowRadios() {
    for (int i = 0; i < 6; ++i)
        m_radio[std::size_t(i)]->setChecked((m_record.Flags & kRadioBits[i]) != 0);
}

// The boxes are written into the record only here. All six radios are passed to SetFileMode, the
// unchecked ones with 0.
void CLogOptionDlg::accept() {
    for (int i = 0; i < kCategories; ++i)
        m_record.SetFileFlag(m_file[std::size_t(i)]->isChecked() ? 1 : 0, kCategoryBits[i]);
    for (int i = 0; i < kCategories; ++i)
        m_record.SetScreenFlag(m_screen[std::size_t(i)]->isChecked() ? 1 : 0, kCategoryBits[i]);
    for (int i = 0; i < 6; ++i)
        m_record.SetFileMode(m_radio[std::size_t(i)]->isChecked() ? 1 : 0, kRadioBits[i]);
    QDialog::accept();
}

// Works on a copy under the given help context. The caller's record changes only when the dialog
// ends with OK, and only then is the result true.
bool EditLogOptions(QWidget* parent, CLogConfig& record, int help) {
    CLogConfig temporary = record;
    dlg::HelpContextScope scope(help);
    CLogOptionDlg dialog(temporary, parent);
    if (dialog.DoModal() != CLogOptionDlg::kIdOk)
        return false;
    record = temporary;
    return true;
}

} // namespace bv
