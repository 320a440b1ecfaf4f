/*
 * Builds the "..." button that browses for a record's home folder and runs the first-page check of
 * a name and a home. Both work directly on the page's own line edits.
 */
#include "dialogs/NewRecordWizardParts.h"

#include <QLineEdit>
#include <QPushButton>

namespace bv::dlg {

QPushButton* MakeHomeFolderButton(QWidget* page, QLineEdit* homeEdit, std::function<void()> take) {
    QPushButton* browse = SmallButton(QStringLiteral("..."));
    QObject::connect(browse, &QPushButton::clicked, page, [page, homeEdit, take] {
        // take runs before the picker so the page's values hold what was typed. It runs a second
        // time only when PickFolderInto reports that a folder was put into the edit.
        take();
        if (PickFolderInto(homeEdit, page))
            take();
    });
    return browse;
}

bool AcceptNameAndHome(RecordKind kind, const std::string& name, bool taken, QString& home,
                       QLineEdit* nameEdit, QLineEdit* homeEdit) {
    home = TidyHomeFolder(home);
    homeEdit->setText(home);
    switch (CheckNameAndHome(kind, name, taken, home)) {
    case RecordFault::Name:
        nameEdit->setFocus();
        return false;
    case RecordFault::Home:
        homeEdit->setFocus();
        return false;
    case RecordFault::None:
        break;
    }
    return true;
}

} // namespace bv::dlg
