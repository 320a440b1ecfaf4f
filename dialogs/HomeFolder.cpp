/*
 * Checks and tidies home folders, and runs the name-and-home check that the group and account
 * editors share. CheckHomeFolder only sorts a path into a case. ConfirmHomeFolder turns that case
 * into a warning or an offer to make the folder. CheckNameAndHome tests the name first and the
 * home last, stops at the first fault and returns which field it was.
 */
#include "dialogs/HomeFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

#include "guibase/Prompter.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "store/Groups.h"
#include "store/StoreName.h"
#include "store/Users.h"
#include "toolkit/FolderPicker.h"

namespace bv::dlg {

namespace {

// Loads the string by id and puts the folder in place of every %s in it.
QString Formatted(unsigned id, const QString& folder) {
    return QString::fromStdString(res::LoadString(id)).replace(QStringLiteral("%s"), folder);
}
} // namespace

QString TidyHomeFolder(const QString& folder) {
    const QString trimmed = folder.trimmed();
    // A folder of blanks only comes back empty, which CheckHomeFolder then reports as Empty.
    if (trimmed.isEmpty())
        return trimmed;
    return QDir::cleanPath(trimmed);
}

HomeCheck CheckHomeFolder(const QString& folder) {
    if (folder.isEmpty())
        return HomeCheck::Empty;
    // This runs after the empty test, and only a leading slash counts as absolute, so "srv/ftp"
    // gives NotAbsolute.
    if (!folder.startsWith(QLatin1Char('/')))
        return HomeCheck::NotAbsolute;
    // A path that does not exist and a path that names a file both give Missing.
    if (!QFileInfo(folder).isDir())
        return HomeCheck::Missing;
    return HomeCheck::Ok;
}

bool ConfirmHomeFolder(const QString& folder) {
    switch (CheckHomeFolder(folder)) {
    case HomeCheck::Ok:
        return true;
    case HomeCheck::Empty:
        Prompter().Tell(ids::kMsgNoFolder, EPromptKind::Warning);
        return false;
    case HomeCheck::NotAbsolute:
        Prompter().Tell(ids::kMsgBadFolder, EPromptKind::Warning);
        return false;
    case HomeCheck::Missing:
        if (Prompter().Ask(Formatted(ids::kAskMakeFolder, folder), EPromptButtons::YesNo,
                           EPromptKind::Warning) != EPromptAnswer::Yes)
            return false;
        // The folder is made only after a Yes, and mkpath also makes any missing parent folders;
        // if making it fails, the message names the folder.
        if (!QDir().mkpath(folder)) {
            Prompter().Ask(Formatted(ids::kMsgCannotMake, folder), EPromptButtons::Ok,
                           EPromptKind::Error);
            return false;
        }
        return true;
    }
    return false;
}

bool PickFolderInto(QLineEdit* edit, QWidget* parent) {
    tk::CFolderPicker picker(edit->text(), parent);
    if (picker.DoModal() != tk::CFolderPicker::kAccepted)
        return false;
    edit->setText(picker.GetFolderPath());
    return true;
}

RecordFault CheckNameAndHome(RecordKind kind, const std::string& name, bool taken,
                             const QString& home, const std::function<void()>& beforeTelling) {
    const bool account = kind == RecordKind::Account;
    // Runs the hook, warns and returns Name, so each plain name check is a single return.
    auto tell = [&](unsigned id) {
        if (beforeTelling)
            beforeTelling();
        Prompter().Tell(id, EPromptKind::Warning);
        return RecordFault::Name;
    };
    // The order is fixed and the first fault wins: an empty name is reported before a taken or
    // invalid one.
    if (name.empty())
        return tell(account ? ids::kMsgNoId : ids::kMsgNoGroupName);
    if (taken)
        return tell(account ? ids::kMsgIdTaken : ids::kMsgGroupNameTaken);
    if (!IsValidStoreName(name)) {
        if (beforeTelling)
            beforeTelling();
        const char* keyKind = account ? UserListTraits::kKeyKind : GroupListTraits::kKeyKind;
        Prompter().Ask(QString::fromStdString(InvalidStoreNameText(keyKind, name)),
                       EPromptButtons::Ok, EPromptKind::Warning);
        return RecordFault::Name;
    }
    // The home is checked only once the name passes, and the hook runs only when a prompt will
    // follow.
    if (CheckHomeFolder(home) != HomeCheck::Ok) {
        if (beforeTelling)
            beforeTelling();
        if (!ConfirmHomeFolder(home))
            return RecordFault::Home;
    }
    return RecordFault::None;
}

} // namespace bv::dlg
