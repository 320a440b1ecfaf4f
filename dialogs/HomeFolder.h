#pragma once
// The home folder checks the editors and wizards share: an absolute path
// that exists, or that the administrator agrees to have made.
#include <QString>
#include <functional>
#include <string>

class QLineEdit;
class QWidget;

namespace bv::dlg {

enum class HomeCheck { Ok, Empty, NotAbsolute, Missing };

// Trims and tidies the folder ("/srv//ftp/" -> "/srv/ftp"); "/" stays "/".
QString TidyHomeFolder(const QString& folder);

// What is wrong with an already tidied folder, without asking anything.
HomeCheck CheckHomeFolder(const QString& folder);

// Checks the folder, tells what is wrong and offers to make a missing one;
// true when the folder can be used.
bool ConfirmHomeFolder(const QString& folder);

// Which field of a new or renamed group or account is at fault.
enum class RecordFault { None, Name, Home };
enum class RecordKind { Group, Account };

// The checks every editor and wizard makes before it keeps a group or an
// account: a name, not taken by another record (`taken`), valid as a key of
// the saved files, and a usable home folder (ConfirmHomeFolder). What is
// wrong is told; `beforeTelling` (when set) runs first, so the editor can
// show the page of the field at fault.
RecordFault CheckNameAndHome(RecordKind kind, const std::string& name, bool taken,
                             const QString& home, const std::function<void()>& beforeTelling = {});

// Runs the folder picker at the edit's folder and puts the chosen folder into
// the edit; true when one was chosen.
bool PickFolderInto(QLineEdit* edit, QWidget* parent);

} // namespace bv::dlg
