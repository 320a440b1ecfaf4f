#include "toolkit/FolderPicker.h"

#include <QFileDialog>

#include "resources/StringIds.h"
#include "resources/module/ResourceModule.h"
#include "toolkit/ProgramLook.h"

namespace bv::tk {
CFolderPicker::CFolderPicker(const QString& initial, QWidget* owner)
    : CFolderPicker(initial, 0, owner) {}

CFolderPicker::CFolderPicker(const QString& initial, unsigned flags, QWidget* owner)
    : m_initial(initial), m_owner(owner), m_flags(flags | kAlwaysFlags) {}

QString CFolderPicker::StatusText(const QString& path) {
    if (path.size() <= kStatusChars)
        return path;
    int cut = kStatusChars;
    if (path[cut].isLowSurrogate())
        --cut;
    return path.left(cut) + "...";
}

int CFolderPicker::DoModal() {
    m_chosen.clear();
    QFileDialog dialog(m_owner, res::ResourceModule::Text(ids::kCurrentSelection), m_initial);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    FitFileDialogColumns(dialog);
    dialog.setLabelText(QFileDialog::LookIn, StatusText(m_initial));
    QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog,
                     [&dialog](const QString& path) {
                         dialog.setLabelText(QFileDialog::LookIn, StatusText(path));
                     });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return kCancelled;
    m_chosen = dialog.selectedFiles().front();
    return kAccepted;
}

} // namespace bv::tk
