/*
 * Edits the address that passive replies announce and the custom passive port range. The
 * constructor lays out the widgets and shows 7400..7500 with no address. The opener then loads its
 * own settings through SetValues. accept checks both port texts and the address, adjusts the range
 * through AdjustPassiveRange after asking, and only then stores what Start, End and Address
 * return.
 */
#include "dialogs/PassivePortDlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <limits>
#include <optional>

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
// Both the spin boxes' limits and AdjustPassiveRange are built from this width.
constexpr int kNarrowestPassiveRange = 50;
} // namespace

// Example, 100..120: the width is 20, so the end becomes 150. The start is raised to 1025, which
// passes the end, so the end becomes 1075. The result is 1025..1075 and the return is true.
bool AdjustPassiveRange(int& start, int& end) {
    // Worked in a wider type: a start typed near the largest int would wrap
    // when the range's width is added to it.
    long long first = start;
    long long last = end;
    // Widening comes first and is measured from the start as typed, before the start is raised.
    if (last - first < kNarrowestPassiveRange)
        last = first + kNarrowestPassiveRange;
    if (first < kFirstPassivePort)
        first = kFirstPassivePort;
    // Raising the start can pass the end: 900..1000 becomes 1025..1000, and the end is then put 50
    // above it, giving 1025..1075.
    if (first >= last)
        last = first + kNarrowestPassiveRange;
    if (last > kMaxPort)
        last = kMaxPort;
    // Any range that reaches the top becomes exactly the last 50 ports, whatever start it had, so
    // a wider range ending at kMaxPort is narrowed.
    if (last == kMaxPort)
        first = kMaxPort - kNarrowestPassiveRange;
    // Compared in the wide type against the untouched int parameters.
    const bool changed = first != start || last != end;
    // After the steps above, both values lie between 1025 and kMaxPort, so the casts back to int
    // keep them whole.
    start = static_cast<int>(first);
    end = static_cast<int>(last);
    return changed;
}

CPassivePortDlg::CPassivePortDlg(QWidget* parent) : SettingsDialog(parent, help::kNone, false) {
    setWindowTitle(Text(ids::kPassivePortTitle));
    m_address = new QLineEdit(this);
    // The check box is the range's group box title, as on the other pages
    // whose switch governs a framed part.
    m_use = new dlg::CCheckTitleBox(Text(ids::kUseOwnPorts), this);
    // What is typed stays until the confirmation reads and adjusts it; the
    // arrows keep to the ports a range can start and end at.
    m_startEdit =
        new dlg::NumberEdit(std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 0,
                            dlg::NumberEdit::OutOfRange::Refuse);
    m_endEdit =
        new dlg::NumberEdit(std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 0,
                            dlg::NumberEdit::OutOfRange::Refuse);
    // The start's arrows stop at kMaxPort - 50 and the end's begin at 1075, the most extreme
    // values AdjustPassiveRange can produce.
    m_startSpin = new dlg::SpinNumberEdit(m_startEdit, kFirstPassivePort,
                                          kMaxPort - kNarrowestPassiveRange, this);
    m_endSpin = new dlg::SpinNumberEdit(m_endEdit, kFirstPassivePort + kNarrowestPassiveRange,
                                        kMaxPort, this);
    m_startSpin->setFixedWidth(80);
    m_endSpin->setFixedWidth(80);
    // Only the two spin boxes follow the check; the address edit stays usable either way.
    connect(m_use, &QGroupBox::toggled, this, &CPassivePortDlg::ApplyEnable);

    auto* ok = new tk::CRoundRectButton(Text(ids::kOk), this);
    m_ok = ok;
    auto* cancel = new tk::CRoundRectButton(Text(ids::kCancel), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CPassivePortDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CPassivePortDlg::reject);

    auto* rangeLayout = new QGridLayout(m_use);
    rangeLayout->addWidget(new QLabel(Text(ids::kPortRange), m_use), 0, 0);
    rangeLayout->addWidget(m_startSpin, 0, 1);
    rangeLayout->addWidget(new QLabel(QStringLiteral("--"), m_use), 0, 2);
    rangeLayout->addWidget(m_endSpin, 0, 3);

    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(new QLabel(Text(ids::kIPAddressShort), this));
    addressRow->addWidget(m_address);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(addressRow);
    layout->addWidget(m_use);
    layout->addLayout(buttons);
    // Shown until the opener calls SetValues: no range in use, no address.
    SetValues(false, {}, 7400, 7500);
}

// Start and End report these values at once. Address stays as it was until accept stores a checked
// address.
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
    // Both texts are parsed before anything else. The first one that is not an integer gets the
    // focus with its text selected, and the dialog stays open with nothing stored.
    std::optional<int> typed[2];
    dlg::NumberEdit* const edits[2] = {m_startEdit, m_endEdit};
    for (int i = 0; i < 2; ++i) {
        typed[i] = dlg::TypedInteger(edits[i]->text());
        if (!typed[i]) {
            Prompter().Tell(ids::kMsgEnterInteger, EPromptKind::Warning);
            edits[i]->setFocus();
            edits[i]->selectAll();
            return;
        }
    }
    // White space alone is an address to check, not an empty one.
    std::string address = m_address->text().toStdString();
    // An empty address is kept as it is. Any other text must normalise, or the dialog stays open
    // with the address focused.
    if (!address.empty()) {
        std::optional<std::string> normal = NormaliseIPAddress(address);
        if (!normal) {
            m_address->setFocus();
            Prompter().Tell(ids::kMsgBadAddress, EPromptKind::Warning);
            return;
        }
        address = *normal;
    }
    // Range limits are not checked yet: the members take the typed numbers, and AdjustPassiveRange
    // rewrites them in place.
    m_start = *typed[0];
    m_end = *typed[1];
    if (AdjustPassiveRange(m_start, m_end)) {
        QString question = QString::fromStdString(
            FormatText(res::LoadString(ids::kMsgAdjustRange).c_str(), long(m_start), long(m_end)));
        // On any answer other than Yes the dialog stays open with the typed text in the edits. On
        // Yes the edits show the adjusted range before the dialog closes.
        if (Prompter().Ask(question, EPromptButtons::YesNo, EPromptKind::Question) !=
            EPromptAnswer::Yes)
            return;
        m_startEdit->SetValue(m_start);
        m_endEdit->SetValue(m_end);
    }
    // The address that Address() returns is set only here, once every check has passed.
    m_addressOut = address;
    QDialog::accept();
}

} // namespace bv
