/*
 * Building blocks shared by the settings dialogs: string loading, lenient and strict number
 * parsing, number edits that clamp or fall back, spin boxes over them, help-context tracking, a
 * show-more helper and an editor for ordered rule lists. SettingsDialog and SettingsPage set the
 * help context when the focus moves into them or when they are clicked, and pass left presses to
 * m_drag when easy move is on. A page accepts its mouse events so that the dialog does not handle
 * them as well. RuleListEditor keeps the data in the callbacks of RuleListModel, rewrites only the
 * rows an action touched and emits Changed after each change. MakeIPRuleEditor binds such a model
 * by reference to a vector of CIPItem, which must outlive the editor.
 */
#include "dialogs/DialogKit.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <limits>

#include "dialogs/IPAccessDlg.h"
#include "guibase/HelpContext.h"
#include "guibase/Prompter.h"
#include "platform/Text.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "store/Records.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "toolkit/FullRowList.h"
#include "toolkit/OwnerDrawnMenu.h"
#include "toolkit/RoundButton.h"

namespace bv::dlg {

// Loads the string with that id from the string table and converts it from std::string with
// fromStdString, which treats it as UTF-8.
QString Text(unsigned id) {
    return QString::fromStdString(res::LoadString(id));
}

// The tooltip mirrors the text, so a value too long for the field can be read by hovering; the
// edit is the connection's context, so the connection ends with the edit.
void ToolTipFollowsText(std::initializer_list<QLineEdit*> edits) {
    for (QLineEdit* edit : edits)
        QObject::connect(edit, &QLineEdit::textChanged, edit,
                         [edit](const QString& text) { edit->setToolTip(text); });
}

// Each pair gives a column's title and width. The list allows a single selection and asks for its
// own context menu, so the caller must connect customContextMenuRequested to get one.
tk::CFullRowListCtrl* MakeNameList(const std::vector<std::pair<QString, int>>& columns,
                                   QWidget* parent) {
    auto* list = new tk::CFullRowListCtrl(parent);
    std::vector<tk::ListColumn> listColumns;
    for (const auto& [title, width] : columns)
        listColumns.push_back({title, width});
    list->ListModel()->SetColumns(listColumns);
    list->ApplyColumns();
    list->SetFullRowSelect(true);
    list->SetColumnLines(true);
    list->SetSelFrameWhenInactive(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    return list;
}

QFrame* MakeRaisedPanel(QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(2);
    return panel;
}

QPushButton* SmallButton(const QString& text) {
    auto* button = new tk::CRoundRectButton(text);
    button->setFixedWidth(32);
    return button;
}

// Skips leading whitespace, takes one optional sign and the digits that follow, and stops at the
// first non-digit: " -42abc" gives -42 and "abc" gives 0. Stopping once the value passes 10^12
// keeps long long from overflowing: a long run of nines stops at 13 of them, 9999999999999, which
// is past every int range the callers compare against.
long long LeadingNumber(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    // Only one sign is taken: a leading '+' is skipped and ignored, and "--5" stops at the second
    // '-' and reads 0.
    const bool negative = i < text.size() && text[i] == QLatin1Char('-');
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        ++i;
    long long value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        value = value * 10 + (c.unicode() - '0');
        if (value > 1'000'000'000'000LL)
            break;
    }
    return negative ? -value : value;
}

// The whole text must be an optional sign and 1 to 10 digits, with spaces only around them. Ten
// digits can still exceed int, hence the range check: " -7 " gives -7, "2147483648" and "1e3" give
// nullopt.
std::optional<int> TypedInteger(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^\\s*[-+]?[0-9]{1,10}\\s*$"));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    const long long value = LeadingNumber(text);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

// Reads the current settings snapshot and answers false when there is none; IsServerFlag returns
// an integer, which is compared with 1.
bool LiveServerFlag(DWORD bit) {
    auto settings = CurrentSettings();
    return settings && settings->Server.IsServerFlag(bit) == 1;
}

bool LiveRuntimeFlag(DWORD bit) {
    auto settings = CurrentSettings();
    return settings && settings->Server.IsRuntimeFlag(bit) == 1;
}

// Scoped: the previous context is restored in the destructor, so it comes back when an inner
// dialog closes by any path, early returns included.
HelpContextScope::HelpContextScope(int context) : m_previous(HelpContext()) {
    SetHelpContext(context);
}

HelpContextScope::~HelpContextScope() {
    SetHelpContext(m_previous);
}

// At most 12 characters can be typed; the range and the fallback are used by Normalise and Read,
// and the mode decides which of the two a value out of range gets.
NumberEdit::NumberEdit(int minimum, int maximum, int fallback, OutOfRange mode, QWidget* parent)
    : QLineEdit(parent), m_min(minimum), m_max(maximum), m_fallback(fallback), m_mode(mode) {
    setMaxLength(12);
}

void NumberEdit::SetValue(int value, bool blankWhenZero) {
    setText(value == 0 && blankWhenZero ? QString() : QString::number(value));
}

// The text is read leniently, so "12abc" in range returns 12 and keeps its text. With a range of
// 1..100 and Clamp, "250" becomes 100 and "-5" becomes 1; in any other mode with fallback 10, both
// become 10. Empty text reads as 0.
int NumberEdit::Normalise() {
    long long read = LeadingNumber(text());
    int value;
    if (read < m_min)
        value = m_mode == OutOfRange::Clamp ? m_min : m_fallback;
    else if (read > m_max)
        value = m_mode == OutOfRange::Clamp ? m_max : m_fallback;
    else
        return static_cast<int>(read);
    // Only a corrected value is written back: what the administrator typed
    // stays as typed, an empty edit included.
    setText(QString::number(value));
    return value;
}

// Strict, with nothing corrected: only 1 to 10 plain digits, with no sign or space, in range;
// "007" gives 7, while "-3", " 5" or "" give nullopt.
std::optional<int> NumberEdit::Read() const {
    const QString typed = text();
    if (typed.isEmpty() || typed.size() > 10)
        return std::nullopt;
    for (QChar c : typed)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const long long value = LeadingNumber(typed);
    if (value < m_min || value > m_max)
        return std::nullopt;
    return static_cast<int>(value);
}

// In Refuse mode leaving the edit changes nothing and emits nothing; in the other modes Committed
// is emitted on every focus loss, even when the value did not change.
void NumberEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    if (m_mode != OutOfRange::Refuse)
        emit Committed(Normalise());
}

// The range runs from 0 to kNoUpperBound with clamping, so a typed negative becomes 0 when the
// focus leaves.
NumberEdit* MakeLimitEdit(QWidget* parent) {
    return new NumberEdit(0, kNoUpperBound, 0, NumberEdit::OutOfRange::Clamp, parent);
}

// A value from 1 to maximum is shown and returned; anything else counts as unset and returns 0,
// and the edit then shows 0, is blanked, or is left as it was. For example, value 0, maximum 100
// and Blank give an empty edit and 0.
int ShowLimitIfSetElseZero(NumberEdit* edit, int value, int maximum, UnsetLimit unset) {
    if (value >= 1 && value <= maximum) {
        edit->SetValue(value);
        return value;
    }
    if (unset != UnsetLimit::LeaveEdit)
        edit->SetValue(0, unset == UnsetLimit::Blank);
    return 0;
}

// The validator accepts only digits, the empty text included, so a sign cannot be typed at all.
void DigitsOnly(QLineEdit* edit) {
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
}

// The limit edit is created without a parent; setLineEdit makes the spin box its owner.
SpinNumberEdit::SpinNumberEdit(int stepMaximum, QWidget* parent)
    : SpinNumberEdit(MakeLimitEdit(), 0, stepMaximum, parent) {
    m_edit->SetValue(0);
}

SpinNumberEdit::SpinNumberEdit(NumberEdit* edit, int stepMinimum, int stepMaximum, QWidget* parent)
    : QAbstractSpinBox(parent), m_edit(edit), m_stepMinimum(stepMinimum),
      m_stepMaximum(stepMaximum) {
    setLineEdit(m_edit);
}

// Steps are clamped to the step range, not to the edit's own range: with steps from 0 to 60, "59"
// stepped up twice becomes "60", and text with no leading number steps from 0.
void SpinNumberEdit::stepBy(int steps) {
    const long long value = LeadingNumber(m_edit->text()) + steps;
    m_edit->setText(QString::number(std::clamp<long long>(value, m_stepMinimum, m_stepMaximum)));
}

// The arrows follow the current text, so at either bound only the arrow pointing back into the
// range stays enabled.
QAbstractSpinBox::StepEnabled SpinNumberEdit::stepEnabled() const {
    const long long value = LeadingNumber(m_edit->text());
    StepEnabled enabled = StepNone;
    if (value > m_stepMinimum)
        enabled |= StepDownEnabled;
    if (value < m_stepMaximum)
        enabled |= StepUpEnabled;
    return enabled;
}

namespace {

// Sets `context` each time the focus moves onto `owner` or into it, where
// `counts` takes the widget: F1 then opens the page of the part of the
// dialog the user is in. A focus change that arrives while a dialog the
// owner opened is up (the activation of the owner's window can come late)
// leaves that dialog's context alone.
void HelpFollowsFocus(QWidget* owner, int context, std::function<bool(QWidget*)> counts) {
    QObject::connect(qApp, &QApplication::focusChanged, owner,
                     [owner, context, counts = std::move(counts)](QWidget*, QWidget* now) {
                         // Ignores focus moving outside the owner and widgets that counts rejects.
                         if (!now || (now != owner && !owner->isAncestorOf(now)) || !counts(now))
                             return;
                         // Another dialog's modal window being active means the focus change came
                         // late, so its context is kept.
                         QWidget* modal = QApplication::activeModalWidget();
                         if (!modal || modal == owner->window())
                             SetHelpContext(context);
                     });
}

} // namespace

// Turns off the title bar's context help button. A help context of 0 means no tracking at all; the
// filter below gives up focus inside any SettingsPage, since pages set their own contexts.
SettingsDialog::SettingsDialog(QWidget* parent, int helpContext, bool easyMove)
    : QDialog(parent), m_help(helpContext), m_easyMove(easyMove) {
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The dialog's own controls; its pages have contexts of their own.
    if (m_help)
        HelpFollowsFocus(this, m_help, [this](QWidget* now) {
            for (QWidget* w = now; w && w != this; w = w->parentWidget())
                if (qobject_cast<SettingsPage*>(w))
                    return false;
            return true;
        });
}

// Sets the dialog's context when it is shown, so F1 answers before any focus change inside it.
void SettingsDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (m_help)
        SetHelpContext(m_help);
}

// Reached only by presses no child took (pages accept theirs), so a click on the dialog's own area
// puts its context back.
void SettingsDialog::mousePressEvent(QMouseEvent* e) {
    if (m_help)
        SetHelpContext(m_help);
    if (e->button() == Qt::LeftButton && m_easyMove)
        m_drag.Press(this, e->globalPosition().toPoint());
    QDialog::mousePressEvent(e);
}

void SettingsDialog::mouseMoveEvent(QMouseEvent* e) {
    // Move and Release always go to m_drag; only Press is tied to a left button with easy move on.
    m_drag.Move(e->globalPosition().toPoint());
    QDialog::mouseMoveEvent(e);
}

void SettingsDialog::mouseReleaseEvent(QMouseEvent* e) {
    m_drag.Release();
    QDialog::mouseReleaseEvent(e);
}

// ClickFocus lets a click on empty page space give the page the focus, which HelpFollowsFocus
// needs. easyMove is a function so that the setting is asked again at each press.
SettingsPage::SettingsPage(int helpContext, std::function<bool()> easyMove, QWidget* parent)
    : QWidget(parent), m_help(helpContext), m_easyMove(std::move(easyMove)) {
    setFocusPolicy(Qt::ClickFocus);
    // The page getting the focus, when its tab is chosen or a control of it
    // is clicked.
    HelpFollowsFocus(this, m_help, [](QWidget*) { return true; });
}

void SettingsPage::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        e->accept(); // the dialog's buttons close it, not keys inside a page
        return;
    default:
        // Any other key goes to QWidget's default, which ignores it so the key travels on to the
        // parent.
        QWidget::keyPressEvent(e);
    }
}

void SettingsPage::mousePressEvent(QMouseEvent* e) {
    SetHelpContext(m_help);
    // The whole window is dragged from a page, not the page itself.
    if (e->button() == Qt::LeftButton && m_easyMove && m_easyMove())
        m_drag.Press(window(), e->globalPosition().toPoint());
    // Taken here, so the dialog does not put its own help context back.
    e->accept();
}

// Accepted so that the dialog's own handlers do not also feed its separate m_drag.
void SettingsPage::mouseMoveEvent(QMouseEvent* e) {
    m_drag.Move(e->globalPosition().toPoint());
    e->accept();
}

void SettingsPage::mouseReleaseEvent(QMouseEvent* e) {
    m_drag.Release();
    e->accept();
}

// With SetFixedSize the dialog's size follows its layout, growing and shrinking as the extension
// shows and hides. With expandAll it starts expanded and the button is hidden, so it cannot be
// collapsed.
ExpandHelper::ExpandHelper(QDialog* dialog, QPushButton* button, QWidget* extension, bool expandAll)
    : QObject(dialog), m_dialog(dialog), m_button(button), m_extension(extension),
      m_expanded(expandAll) {
    if (dialog->layout())
        dialog->layout()->setSizeConstraint(QLayout::SetFixedSize);
    button->setText(QStringLiteral(">>>"));
    button->setVisible(!expandAll);
    connect(button, &QPushButton::clicked, this, &ExpandHelper::Toggle);
    Apply();
}

void ExpandHelper::Toggle() {
    m_expanded = !m_expanded;
    Apply();
}

// The position is read before adjustSize, and a hidden dialog is only resized. Example: room
// bottom 1039, dialog at y 700 with frame height 500 gives below = 700 + 500 - 1 - 1039 = 160, so
// y becomes 540; a dialog taller than the room stops at the room's top and still overflows at the
// bottom.
void ExpandHelper::Apply() {
    QPoint at = m_dialog->pos();
    m_extension->setVisible(m_expanded);
    m_button->setText(m_expanded ? QStringLiteral("<<<") : QStringLiteral(">>>"));
    m_dialog->adjustSize();
    if (!m_dialog->isVisible())
        return;
    // A dialog that grows past the bottom of the screen moves up, as far as
    // the screen's top, so that what it shows now can be reached.
    if (const QScreen* screen = m_dialog->screen()) {
        const QRect room = screen->availableGeometry();
        const QRect frame = m_dialog->frameGeometry();
        const int below = at.y() + frame.height() - 1 - room.bottom();
        if (below > 0)
            at.setY(std::max(room.top(), at.y() - below));
    }
    m_dialog->move(at);
}

namespace {

// Images of the rule rows: allow, allow switched off, deny, deny switched
// off, on black (their mask colour).
res::CImageList RuleImages() {
    return res::ResourceModule::ImageList(131, 16, Qt::black);
}

} // namespace

// Count, Texts, Edit, Remove and Swap are called without any check; Image, DeleteQuestion,
// IsAllowed and IsDisabled decide whether their images, confirmation question or menu entries
// appear at all.
RuleListEditor::RuleListEditor(std::vector<std::pair<QString, int>> columns, RuleListModel model,
                               QWidget* parent)
    : QWidget(parent), m_model(std::move(model)) {
    m_list = new tk::CFullRowListCtrl(this);
    std::vector<tk::ListColumn> listColumns;
    for (auto& [title, width] : columns)
        listColumns.push_back({title, width});
    m_list->ListModel()->SetColumns(listColumns);
    m_list->ApplyColumns();
    m_list->SetFullRowSelect(true);
    m_list->SetColumnLines(true);
    m_list->SetSelFrameWhenInactive(true);
    // Only lists whose rows have images keep room for them before the text.
    if (m_model.Image)
        m_list->SetImageList(RuleImages());
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);

    m_add = new tk::CRoundRectButton(Text(ids::kAdd), this);
    m_edit = new tk::CRoundRectButton(Text(ids::kEdit), this);
    m_delete = new tk::CRoundRectButton(Text(ids::kDelete), this);
    m_up = new tk::CRoundRectButton(QStringLiteral("▲"), this);
    m_down = new tk::CRoundRectButton(QStringLiteral("▼"), this);
    // Left auto-default, as in every dialog: Enter on a focused one of them
    // presses it, never the dialog's OK.
    m_up->setFixedWidth(32);
    m_down->setFixedWidth(32);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_edit);
    buttons->addWidget(m_delete);
    buttons->addStretch();
    buttons->addWidget(m_up);
    buttons->addWidget(m_down);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    layout->addLayout(buttons);

    connect(m_add, &QPushButton::clicked, this, &RuleListEditor::AddRule);
    connect(m_edit, &QPushButton::clicked, this, &RuleListEditor::EditRule);
    connect(m_delete, &QPushButton::clicked, this, &RuleListEditor::DeleteRule);
    connect(m_up, &QPushButton::clicked, this, &RuleListEditor::MoveUp);
    connect(m_down, &QPushButton::clicked, this, &RuleListEditor::MoveDown);
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this] { EditRule(); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        tk::TrackPopupMenu(BuildMenu(this), m_list->viewport()->mapToGlobal(at));
    });
    Refresh();
}

// Rebuilds every row from the model and restores the selection by index; if the list has shrunk
// below that index, nothing stays selected.
void RuleListEditor::Refresh() {
    int current = CurrentRow();
    tk::FullRowListModel* rows = m_list->ListModel();
    rows->Clear();
    int count = m_model.Count();
    for (int i = 0; i < count; ++i)
        rows->AppendRow({m_model.Texts(i), m_model.Image ? m_model.Image(i) : -1, 0, 0});
    if (current >= 0 && current < count)
        SetCurrentRow(current);
}

int RuleListEditor::CurrentRow() const {
    return m_list->GetCurSel();
}

void RuleListEditor::SetCurrentRow(int row) {
    m_list->SetCurSel(row);
}

void RuleListEditor::RewriteRow(int row) {
    m_list->ListModel()->SetRow(
        row, {m_model.Texts(row), m_model.Image ? m_model.Image(row) : -1, 0, 0});
}

// Built anew on each request, so enabled and checked states match the current row. Row commands
// are greyed with no row selected, while Add stays enabled; a model with IsAllowed gets the
// address command ids, any other gets the folder ones.
QMenu* RuleListEditor::BuildMenu(QWidget* parent) {
    auto* menu = tk::NewContextMenu(parent);
    int row = CurrentRow();
    bool has = row >= 0;
    // The commands of menu 161 (address rules) or 135 (folder rules), whose
    // ids pick their images.
    const bool addresses = bool(m_model.IsAllowed);
    // Generic, so slot can be a member function pointer or a lambda.
    auto add = [&](int command, const QString& text, auto slot, bool enabled) {
        QAction* action = menu->addAction(text);
        action->setData(command);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    if (m_model.IsAllowed) {
        QAction* allow = add(
            32779, Text(ids::kAllow), [this] { SetAllowed(true); }, has);
        QAction* deny = add(
            32780, Text(ids::kDeny), [this] { SetAllowed(false); }, has);
        allow->setCheckable(true);
        deny->setCheckable(true);
        if (has) {
            allow->setChecked(m_model.IsAllowed(row));
            deny->setChecked(!m_model.IsAllowed(row));
        }
        menu->addSeparator();
    }
    if (m_model.IsDisabled) {
        QAction* off = add(
            addresses ? 32778 : 32790, Text(ids::kSwitchedOff), [this] { ToggleDisabled(); }, has);
        off->setCheckable(true);
        if (has)
            off->setChecked(m_model.IsDisabled(row));
        menu->addSeparator();
    }
    add(
        addresses ? 32776 : 32791, Text(ids::kMoveUp), [this] { MoveUp(); }, has);
    add(
        addresses ? 32777 : 32792, Text(ids::kMoveDown), [this] { MoveDown(); }, has);
    menu->addSeparator();
    add(
        addresses ? 32773 : 32793, Text(ids::kAddItem), [this] { AddRule(); }, true);
    add(
        addresses ? 32774 : 32795, Text(ids::kEditItem), [this] { EditRule(); }, has);
    add(
        addresses ? 32775 : 32794, Text(ids::kDeleteItem), [this] { DeleteRule(); }, has);
    return menu;
}

// Row -1 asks Edit for a new rule. The last row is selected only when the count grew, on the
// premise that a new rule is appended; Changed is emitted whenever Edit returns true.
void RuleListEditor::AddRule() {
    int before = m_model.Count();
    if (!m_model.Edit(this, -1))
        return;
    Refresh();
    if (m_model.Count() > before)
        SetCurrentRow(m_model.Count() - 1);
    emit Changed();
}

void RuleListEditor::EditRule() {
    int row = CurrentRow();
    if (row < 0 || !m_model.Edit(this, row))
        return;
    RewriteRow(row);
    emit Changed();
}

// Without a question callback or with an empty question the row goes at once; any answer other
// than No deletes. The model and the list drop the same index, so they stay aligned.
void RuleListEditor::DeleteRule() {
    int row = CurrentRow();
    if (row < 0)
        return;
    if (m_model.DeleteQuestion) {
        QString question = m_model.DeleteQuestion(row);
        if (!question.isEmpty() && Prompter().Ask(question, EPromptButtons::YesNo,
                                                  EPromptKind::Question) == EPromptAnswer::No)
            return;
    }
    m_model.Remove(row);
    m_list->ListModel()->RemoveRow(row);
    emit Changed();
}

// The swapped rules are rewritten and the selection follows the moved rule; row 0 cannot move up,
// and MoveDown refuses the last row.
void RuleListEditor::MoveUp() {
    int row = CurrentRow();
    if (row <= 0)
        return;
    m_model.Swap(row - 1, row);
    RewriteRow(row - 1);
    RewriteRow(row);
    SetCurrentRow(row - 1);
    emit Changed();
}

void RuleListEditor::MoveDown() {
    int row = CurrentRow();
    if (row < 0 || row + 1 >= m_model.Count())
        return;
    m_model.Swap(row, row + 1);
    RewriteRow(row);
    RewriteRow(row + 1);
    SetCurrentRow(row + 1);
    emit Changed();
}

// Does nothing without a selection or without a SetAllowed callback; only the selected row is
// rewritten.
void RuleListEditor::SetAllowed(bool allow) {
    int row = CurrentRow();
    if (row < 0 || !m_model.SetAllowed)
        return;
    m_model.SetAllowed(row, allow);
    RewriteRow(row);
    emit Changed();
}

void RuleListEditor::ToggleDisabled() {
    int row = CurrentRow();
    if (row < 0 || !m_model.SetDisabled)
        return;
    m_model.SetDisabled(row, !m_model.IsDisabled(row));
    RewriteRow(row);
    emit Changed();
}

// Gives the allow or deny text, followed by ", " and the switched-off text for a disabled rule.
QString IPRuleStateText(const CIPItem& item) {
    QString text = Text(item.IsAllow() ? ids::kAllow : ids::kDeny);
    if (item.IsDisabled())
        text += QStringLiteral(", ") + Text(ids::kSwitchedOff);
    return text;
}

// Indexes 0 to 3 follow the order of RuleImages: allow 0, allow off 1, deny 2, deny off 3.
int IPRuleImage(const CIPItem& item) {
    return (item.IsAllow() ? 0 : 2) + (item.IsDisabled() ? 1 : 0);
}

// Every callback holds items by reference, so the vector must outlive the editor, and changes made
// to it elsewhere show only after Refresh.
RuleListEditor* MakeIPRuleEditor(std::vector<CIPItem>& items, int helpWhileOpen, int addressWidth,
                                 QWidget* parent) {
    RuleListModel model;
    model.Count = [&items] { return static_cast<int>(items.size()); };
    model.Texts = [&items](int row) {
        const CIPItem& item = items[std::size_t(row)];
        return QStringList{QString::fromStdString(item.Address), IPRuleStateText(item)};
    };
    model.Image = [&items](int row) { return IPRuleImage(items[std::size_t(row)]); };
    // helpWhileOpen is the context while the access dialog is up. A new rule is appended, which
    // AddRule's choice of the last row relies on; cancelling leaves items untouched.
    model.Edit = [&items, helpWhileOpen](QWidget* owner, int row) {
        HelpContextScope scope(helpWhileOpen);
        CIPAccessDlg dialog(owner);
        if (row >= 0)
            dialog.SetRule(items[std::size_t(row)]);
        if (dialog.DoModal() != CIPAccessDlg::kIdOk)
            return false;
        if (row >= 0)
            items[std::size_t(row)] = dialog.Rule();
        else
            items.push_back(dialog.Rule());
        return true;
    };
    model.DeleteQuestion = [&items](int row) {
        return QString::fromStdString(FormatText(res::LoadString(ids::kMsgDeleteIPRule).c_str(),
                                                 items[std::size_t(row)].Address.c_str()));
    };
    model.Remove = [&items](int row) { items.erase(items.begin() + row); };
    model.Swap = [&items](int a, int b) {
        std::swap(items[std::size_t(a)], items[std::size_t(b)]);
    };
    model.IsAllowed = [&items](int row) { return items[std::size_t(row)].IsAllow() == 1; };
    model.SetAllowed = [&items](int row, bool allow) {
        items[std::size_t(row)].SetAllow(allow ? 1 : 0);
    };
    model.IsDisabled = [&items](int row) { return items[std::size_t(row)].IsDisabled() == 1; };
    model.SetDisabled = [&items](int row, bool off) {
        items[std::size_t(row)].SetDisabled(off ? 1 : 0);
    };
    // The Rights column is always 175 wide; only the address column's width is chosen by the
    // caller.
    return new RuleListEditor({{Text(ids::kAddress), addressWidth}, {Text(ids::kColRights), 175}},
                              std::move(model), parent);
}

// The runtime flag is read once, at the call, so a later change to it does not affect edits
// already set up.
void SetPasswordMode(QLineEdit* edit) {
    edit->setEchoMode(LiveRuntimeFlag(RF_SHOW_PASSWORDS) ? QLineEdit::Normal : QLineEdit::Password);
}

} // namespace bv::dlg
