#pragma once
// Pieces every settings dialog shares: the number edit, the ">>>" extension,
// the dialog and page bases (help context, Enter and Esc, dragging by the
// body) and the rule-list editor with its buttons and menu.
#include <QAbstractSpinBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "store/Archive.h"
#include "toolkit/BodyDrag.h"

class QFrame;
class QMenu;
class QPushButton;

namespace bv {

class CIPItem;

namespace tk {
class CFullRowListCtrl;
}

namespace dlg {

// The decimal number at the start of `text`, after white space and a sign
// (0 when no digit follows); it saturates instead of overflowing.
long long LeadingNumber(const QString& text);

// The integer `text` holds as the framework exchanges one with an edit:
// digits, a sign before them and white space around them at most, within
// an int; nothing for any other text.
std::optional<int> TypedInteger(const QString& text);

// A ServerFlags bit of the live settings.
bool LiveServerFlag(DWORD bit);
// A run-time flag of the live settings (RF_SHOW_PASSWORDS).
bool LiveRuntimeFlag(DWORD bit);

// Sets the help context for its life and puts the previous one back.
class HelpContextScope {
public:
    explicit HelpContextScope(int context);
    ~HelpContextScope();
    HelpContextScope(const HelpContextScope&) = delete;
    HelpContextScope& operator=(const HelpContextScope&) = delete;

private:
    int m_previous;
};

// An edit that holds a number: it reads the leading number when it loses the
// focus (and when asked) and replaces a value out of range by the fallback or
// by the nearest bound; only such a corrected value is written back into it.
// What a limit may be typed up to: no bound but the number's own.
inline constexpr int kNoUpperBound = 0x7fffffff;

class NumberEdit : public QLineEdit {
    Q_OBJECT
public:
    // Refuse: the edit keeps what was typed and does nothing when it loses
    // the focus; its owner checks it on confirmation and tells the user.
    enum class OutOfRange { Fallback, Clamp, Refuse };

    NumberEdit(int minimum, int maximum, int fallback, OutOfRange mode = OutOfRange::Fallback,
               QWidget* parent = nullptr);

    // Shows `value`; with `blankWhenZero` a 0 shows as an empty edit.
    void SetValue(int value, bool blankWhenZero = false);
    // Reads and bounds; a corrected value is shown. The bounded value.
    int Normalise();
    int Value() { return Normalise(); }
    // The number typed when the whole text is one (ASCII digits only) within
    // the bounds; nothing for an empty edit or anything else.
    std::optional<int> Read() const;

signals:
    // After each normalisation on focus loss.
    void Committed(int value);

protected:
    void focusOutEvent(QFocusEvent* e) override;

private:
    int m_min;
    int m_max;
    int m_fallback;
    OutOfRange m_mode;
};

// A limit as typed: below 0 becomes 0, and there is no bound above.
NumberEdit* MakeLimitEdit(QWidget* parent = nullptr);

// How an edit shows a limit that is not set.
enum class UnsetLimit {
    Zero,      // "0", as a spin's edit shows its position
    Blank,     // an empty edit
    LeaveEdit, // whatever the edit holds
};
// A limit that is set (1 up to `maximum`) is shown in `edit` and returned;
// any other is not set and returns 0, shown as `unset` says.
int ShowLimitIfSetElseZero(NumberEdit* edit, int value, int maximum, UnsetLimit unset);

// The edit takes only the digits 0 to 9 as it is typed into.
void DigitsOnly(QLineEdit* edit);

// A number edit with arrows that step between `stepMinimum` and
// `stepMaximum`; a number typed by hand is read as the number edit reads it,
// with the edit's own bounds.
class SpinNumberEdit : public QAbstractSpinBox {
    Q_OBJECT
public:
    // An edit that takes any number from 0 up; the arrows stop at
    // `stepMaximum`.
    explicit SpinNumberEdit(int stepMaximum, QWidget* parent = nullptr);
    // Takes `edit` over.
    SpinNumberEdit(NumberEdit* edit, int stepMinimum, int stepMaximum, QWidget* parent = nullptr);
    NumberEdit* Edit() const { return m_edit; }
    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;

private:
    NumberEdit* m_edit;
    int m_stepMinimum;
    int m_stepMaximum;
};

// Drags a window by a left-button press on its body.
using BodyDrag = tk::BodyDrag;

// Base of the settings dialogs: sets its help context while it is open, when
// clicked and when the focus moves onto one of its own controls (not onto a
// page's), and moves by its body when asked to.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    SettingsDialog(QWidget* parent, int helpContext, bool easyMove);
    bool EasyMove() const { return m_easyMove; }

    // What a modal run answers its opener.
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;
    // Runs the dialog modally: kIdOk when the user confirmed.
    int DoModal() { return exec() == Accepted ? kIdOk : kIdCancel; }

protected:
    void showEvent(QShowEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int m_help;
    bool m_easyMove;
    BodyDrag m_drag;
};

// Base of the pages of a tabbed settings dialog: Enter and Esc do nothing,
// a click on the page and the focus moving into it set the page's help
// context, and a press on the body drags the dialog that holds the page
// when `easyMove` says so.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    SettingsPage(int helpContext, std::function<bool()> easyMove, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int m_help;
    std::function<bool()> m_easyMove;
    BodyDrag m_drag;
};

// The ">>>" button of a dialog with an extension: the dialog opens without
// the extension and the button toggles it ("<<<" while shown); with
// `expandAll` (SF_EXPAND_DIALOGS) the extension is always shown and the
// button hidden. The dialog keeps its position while it changes size.
class ExpandHelper : public QObject {
    Q_OBJECT
public:
    ExpandHelper(QDialog* dialog, QPushButton* button, QWidget* extension, bool expandAll);
    bool Expanded() const { return m_expanded; }
    void Toggle();

private:
    void Apply();
    QDialog* m_dialog;
    QPushButton* m_button;
    QWidget* m_extension;
    bool m_expanded;
};

// What a rule list shows and how it changes its rules. Leave the allow and
// switch-off members empty for a list whose rules have no such states; their
// menu items are then left out.
struct RuleListModel {
    std::function<int()> Count;
    std::function<QStringList(int row)> Texts;
    std::function<int(int row)> Image;
    // Opens the rule editor on row `row` (-1: a new rule appended on OK).
    std::function<bool(QWidget* parent, int row)> Edit;
    // The question asked before deleting; empty: delete without asking.
    std::function<QString(int row)> DeleteQuestion;
    std::function<void(int row)> Remove;
    std::function<void(int a, int b)> Swap;
    std::function<bool(int row)> IsAllowed;
    std::function<void(int row, bool allow)> SetAllowed;
    std::function<bool(int row)> IsDisabled;
    std::function<void(int row, bool off)> SetDisabled;
};

// A list of rules with the buttons "추가", "편집", "삭제", "▲", "▼" and a
// context menu holding the same commands and, where the rules have them,
// allow, deny and switch off.
class RuleListEditor : public QWidget {
    Q_OBJECT
public:
    RuleListEditor(std::vector<std::pair<QString, int>> columns, RuleListModel model,
                   QWidget* parent = nullptr);

    void Refresh();
    int CurrentRow() const;
    void SetCurrentRow(int row);
    tk::CFullRowListCtrl* List() const { return m_list; }
    // The buttons, for layouts that place them elsewhere.
    QPushButton* AddButton() const { return m_add; }
    QPushButton* EditButton() const { return m_edit; }
    QPushButton* DeleteButton() const { return m_delete; }
    // The context menu for the current row, as a right click shows it.
    QMenu* BuildMenu(QWidget* parent);

    void AddRule();
    void EditRule();
    void DeleteRule();
    void MoveUp();
    void MoveDown();
    void SetAllowed(bool allow);
    void ToggleDisabled();

signals:
    void Changed();

private:
    void RewriteRow(int row);
    RuleListModel m_model;
    tk::CFullRowListCtrl* m_list;
    QPushButton* m_add;
    QPushButton* m_edit;
    QPushButton* m_delete;
    QPushButton* m_up;
    QPushButton* m_down;
};

// The narrowest address column that shows "255.255.255.255" whole beside the
// row's image in the program's face; the lists meant to be 100 pixels wide
// would cut an address short.
inline constexpr int kNarrowAddressColumn = 110;

// The address rules of the server, a group or an account, edited with the
// IP access rule dialog. The help contexts are the dialog's while it is
// open; the page's is put back afterwards.
// `addressWidth`: the address column's width.
RuleListEditor* MakeIPRuleEditor(std::vector<CIPItem>& items, int helpWhileOpen,
                                 int addressWidth = kNarrowAddressColumn,
                                 QWidget* parent = nullptr);

// The second column of an address rule's row and its image (0 allow, 2 deny,
// +1 switched off).
QString IPRuleStateText(const CIPItem& item);
int IPRuleImage(const CIPItem& item);

// A password edit that shows its text only when the program was started with
// the show-passwords switch.
void SetPasswordMode(QLineEdit* edit);

// Every text a dialog shows comes from the string table by id, so that a
// language pack can replace it; U is for the UTF-8 literals that are not
// interface texts (account names, symbols). The records hold std::string.
QString Text(unsigned id);
inline QString U(const char* text) {
    return QString::fromUtf8(text);
}
inline QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}
// Each edit shows its whole text as its tooltip, for paths too long to see.
void ToolTipFollowsText(std::initializer_list<QLineEdit*> edits);
// The list of accounts or of groups: whole rows, one at a time, with column
// lines; the selection stays framed without the focus, and a right click
// asks for the menu by signal.
tk::CFullRowListCtrl* MakeNameList(const std::vector<std::pair<QString, int>>& columns,
                                   QWidget* parent);
// A panel drawn as a raised button face, which frames a part of a dialog.
QFrame* MakeRaisedPanel(QWidget* parent = nullptr);
// A narrow button beside an edit, such as a "..." browse button.
QPushButton* SmallButton(const QString& text);

} // namespace dlg
} // namespace bv
