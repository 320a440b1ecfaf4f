#pragma once
// The home folder checks the editors and wizards share: an absolute path
// that exists, or that the administrator agrees to have made.
#include <QString>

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

// Runs the folder picker at the edit's folder and puts the chosen folder into
// the edit; true when one was chosen.
bool PickFolderInto(QLineEdit* edit, QWidget* parent);

} // namespace bv::dlg
