/*
 * Runs a non-native Qt directory dialog modally and reports the folder chosen in it. DoModal
 * builds the dialog on its own stack, points m_browser and m_status at it and at a label added
 * above its grid, then OnInitialized opens it at the initial folder. Each currentChanged signal
 * goes through OnSelChanged, which records the path and rewrites the label through StatusText.
 * DoModal clears both pointers before returning, so the protected hooks and Browser see a dialog
 * only while it runs.
 */
#include "toolkit/FolderPicker.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

#include "resources/StringIds.h"
#include "resources/module/ResourceModule.h"
#include "toolkit/ProgramLook.h"

namespace bv::tk {

namespace {

// A line across the top of the dialog: every part of its grid moves one row
// down to make room.
QLabel* AddTopLine(QFileDialog& dialog) {
    auto* label = new QLabel(&dialog);
    label->setObjectName("status");
    label->setTextFormat(Qt::PlainText);
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!grid)
        return label;
    struct Place {
        QLayoutItem* item;
        int row, column, rows, columns;
    };
    std::vector<Place> places;
    // Items are always taken from index 0 because takeAt shifts the rest down; each position is
    // read before its item is taken, since a taken item no longer has a place in the grid.
    while (grid->count() > 0) {
        Place place{};
        grid->getItemPosition(0, &place.row, &place.column, &place.rows, &place.columns);
        place.item = grid->takeAt(0);
        places.push_back(place);
    }
    for (const Place& place : places)
        grid->addItem(place.item, place.row + 1, place.column, place.rows, place.columns);
    // A column span of -1 stretches the label across every column of the shifted grid.
    grid->addWidget(label, 0, 0, 1, -1);
    return label;
}

} // namespace

CFolderPicker::CFolderPicker(const QString& initial, QWidget* owner)
    : CFolderPicker(initial, 0, owner) {}

CFolderPicker::CFolderPicker(const QString& initial, unsigned flags, QWidget* owner)
    : m_initial(initial), m_chosen(initial), m_owner(owner), m_flags(flags | kAlwaysFlags) {}

QString CFolderPicker::StatusText(const QString& path) {
    // The limit is in UTF-8 bytes, not characters: a 40-letter ASCII path keeps 35 letters and
    // "...", while a path of two-byte letters keeps only 17.
    if (path.toUtf8().size() <= kStatusBytes)
        return path;
    // The first 35 bytes of the path's UTF-8 text, ending before a character
    // that does not fit whole.
    qsizetype cut = 0;
    int bytes = 0;
    while (cut < path.size()) {
        // A surrogate pair is measured as one character, so its four UTF-8 bytes are counted
        // together and the pair is never split by the cut.
        const bool pair =
            path[cut].isHighSurrogate() && cut + 1 < path.size() && path[cut + 1].isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const int size = int(path.mid(cut, units).toUtf8().size());
        if (bytes + size > kStatusBytes)
            break;
        bytes += size;
        cut += units;
    }
    return path.left(cut) + "...";
}

void CFolderPicker::SetStatusText(const QString& path) {
    if (m_status)
        m_status->setText(res::ResourceModule::Text(ids::kCurrentSelection) + "\n" +
                          StatusText(path));
}

void CFolderPicker::OnInitialized() {
    if (!m_browser)
        return;
    if (!m_initial.isEmpty())
        m_browser->setDirectory(m_initial);
    SetStatusText(m_initial);
}

void CFolderPicker::OnSelChanged(const QString& path) {
    m_chosen = path;
    SetStatusText(path);
}

int CFolderPicker::DoModal() {
    // Reset first, so a cancelled run reports the initial folder even after an earlier accepted
    // run.
    m_chosen = m_initial;
    QFileDialog dialog(m_owner, res::ResourceModule::Text(ids::kCurrentSelection));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    FitFileDialogColumns(dialog);
    m_browser = &dialog;
    m_status = AddTopLine(dialog);
    m_status->setText(res::ResourceModule::Text(ids::kCurrentSelection));
    QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog,
                     [this](const QString& path) { OnSelChanged(path); });
    OnInitialized();
    // An accepted dialog with no selected files counts as cancelled.
    const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    m_chosen = accepted ? dialog.selectedFiles().front() : m_initial;
    // The dialog is a local object; the pointers are dropped before it is destroyed at the end of
    // this call.
    m_browser = nullptr;
    m_status = nullptr;
    return accepted ? kAccepted : kCancelled;
}

} // namespace bv::tk
