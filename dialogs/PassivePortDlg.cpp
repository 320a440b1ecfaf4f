#include "dialogs/PassivePortDlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "dialogs/AddressPattern.h"
#include "dialogs/DialogKit.h"
#include "guibase/HelpContexts.h"
#include "guibase/Prompter.h"
#include "platform/Ports.h"
#include "platform/Text.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "toolkit/RoundButton.h"

namespace bv {

using dlg::Text;

namespace {

// Above the system ports, and wide enough for a few clients at once.
constexpr int kFirstPassivePort = 1025;
constexpr int kNarrowestPassiveRange = 50;
// What a port edit reads at most before the range is adjusted.
constexpr int kLargestTypedPort = 999999;

// A port edit holds a number: digits, a sign before them and spaces around
// them at most.
bool HoldsNumber(const QLineEdit* edit) {
    static const QRegularExpression number(QStringLiteral("^\\s*[-+]?[0-9]+\\s*$"));
    return number.match(edit->text()).hasMatch();
}

} // namespace

bool AdjustPassiveRange(int& start, int& end) {
    int oldStart = start;
    int oldEnd = end;
    if (end - start < kNarrowestPassiveRange)
        end = start + kNarrowestPassiveRange;
    if (start < kFirstPassivePort)
        start = kFirstPassivePort;
    if (start >= end)
        end = start + kNarrowestPassiveRange;
    if (end > kMaxPort)
        end = kMaxPort;
    if (end == kMaxPort)
        start = kMaxPort - kNarrowestPassiveRange;
    return start != oldStart || end != oldEnd;
}

CPassivePortDlg::CPassivePortDlg(QWidget* parent) : SettingsDialog(parent, help::kNone, false) {
    setWindowTitle(Text(ids::kPassivePortTitle));
    m_address = new QLineEdit(this);
    m_use = new QCheckBox(Text(ids::kUseOwnPorts), this);
    // Out-of-range values are left for the confirmation to adjust; the
    // arrows keep to the ports a range can start and end at.
    m_startEdit = new dlg::NumberEdit(0, kLargestTypedPort, 0, dlg::NumberEdit::OutOfRange::Clamp);
    m_endEdit = new dlg::NumberEdit(0, kLargestTypedPort, 0, dlg::NumberEdit::OutOfRange::Clamp);
    m_startSpin = new dlg::SpinNumberEdit(m_startEdit, kFirstPassivePort,
                                          kMaxPort - kNarrowestPassiveRange, this);
    m_endSpin = new dlg::SpinNumberEdit(m_endEdit, kFirstPassivePort + kNarrowestPassiveRange,
                                        kMaxPort, this);
    m_startSpin->setFixedWidth(80);
    m_endSpin->setFixedWidth(80);
    connect(m_use, &QCheckBox::toggled, this, &CPassivePortDlg::ApplyEnable);

    auto* ok = new tk::CRoundRectButton(Text(ids::kOk), this);
    auto* cancel = new tk::CRoundRectButton(Text(ids::kCancel), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CPassivePortDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CPassivePortDlg::reject);

    auto* range = new QGroupBox(this);
    auto* rangeLayout = new QGridLayout(range);
    rangeLayout->addWidget(m_use, 0, 0, 1, 4);
    rangeLayout->addWidget(new QLabel(Text(ids::kPortRange), range), 1, 0);
    rangeLayout->addWidget(m_startSpin, 1, 1);
    rangeLayout->addWidget(new QLabel(QStringLiteral("--"), range), 1, 2);
    rangeLayout->addWidget(m_endSpin, 1, 3);

    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(new QLabel(Text(ids::kIPAddressShort), this));
    addressRow->addWidget(m_address);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(addressRow);
    layout->addWidget(range);
    layout->addLayout(buttons);
    SetValues(false, {}, 7400, 7500);
}

void CPassivePortDlg::SetValues(bool useRange, const std::string& address, int start, int end) {
    m_use->setChecked(useRange);
    m_address->setText(QString::fromStdString(address));
    m_startEdit->SetValue(start);
    m_endEdit->SetValue(end);
    m_start = start;
    m_end = end;
    ApplyEnable();
}

void CPassivePortDlg::ApplyEnable() {
    m_startSpin->setEnabled(m_use->isChecked());
    m_endSpin->setEnabled(m_use->isChecked());
}

void CPassivePortDlg::accept() {
    for (dlg::NumberEdit* edit : {m_startEdit, m_endEdit})
        if (!HoldsNumber(edit)) {
            Prompter().Tell(ids::kMsgEnterInteger, EPromptKind::Warning);
            edit->setFocus();
            edit->selectAll();
            return;
        }
    std::string address = m_address->text().trimmed().toStdString();
    if (!address.empty()) {
        std::optional<std::string> normal = NormaliseIPAddress(address);
        if (!normal) {
            m_address->setFocus();
            Prompter().Tell(ids::kMsgBadAddress, EPromptKind::Warning);
            return;
        }
        address = *normal;
    }
    m_start = m_startEdit->Normalise();
    m_end = m_endEdit->Normalise();
    if (AdjustPassiveRange(m_start, m_end)) {
        QString question = QString::fromStdString(
            FormatText(res::LoadString(ids::kMsgAdjustRange).c_str(), long(m_start), long(m_end)));
        if (Prompter().Ask(question, EPromptButtons::YesNo, EPromptKind::Question) !=
            EPromptAnswer::Yes)
            return;
        m_startEdit->SetValue(m_start);
        m_endEdit->SetValue(m_end);
    }
    m_addressOut = address;
    QDialog::accept();
}

} // namespace bv
