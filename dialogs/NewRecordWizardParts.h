#pragma once
// What the add-group and the add-user wizard share: the home folder's button
// and the check Next makes of a name and a home, the limit fields, and adding
// the new record with one rule for its home.
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "dialogs/DialogKit.h"
#include "dialogs/HomeFolder.h"
#include "guibase/Prompter.h"

class QLineEdit;
class QPushButton;
class QWidget;

namespace bv::dlg {

inline constexpr int kLimitFieldWidth = 80;

// The "..." button beside a home folder's edit. `take` reads the page's
// fields into its values before the picker opens and again after a choice,
// so nothing typed on the page is lost.
QPushButton* MakeHomeFolderButton(QWidget* page, QLineEdit* homeEdit, std::function<void()> take);

// The check of Next on a wizard's first page: the home is tidied (and shown
// tidied), then the name and the home are checked; the field at fault takes
// the focus. True when both can be used.
bool AcceptNameAndHome(RecordKind kind, const std::string& name, bool taken, QString& home,
                       QLineEdit* nameEdit, QLineEdit* homeEdit);

// Adds `record` with one rule for its home folder; false, after telling why,
// when `records` refuses it.
template <class Rule, class Record, class Manager>
bool AddWithHomeRule(Manager& records, bool (Manager::*add)(std::unique_ptr<Record>),
                     std::unique_ptr<Record> record) {
    Rule home;
    home.Path = record->HomePath;
    record->DirItems.push_back(home);
    if ((records.*add)(std::move(record)))
        return true;
    Prompter().Ask(QString::fromStdString(records.LastError), EPromptButtons::Ok,
                   EPromptKind::Error);
    return false;
}

} // namespace bv::dlg
