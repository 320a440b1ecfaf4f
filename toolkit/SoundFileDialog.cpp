/*
 * A Qt file-open dialog with an extra play button added as a right-aligned last row of its grid
 * layout. The currentChanged signal keeps m_current up to date. The button runs PlayCurrent, which
 * accepts only wave extensions and passes the path to a player function shared by every dialog;
 * SetPlayer replaces that function.
 */
#include "toolkit/SoundFileDialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>

#include "resources/StringIds.h"
#include "resources/module/ResourceModule.h"
#include "toolkit/ProgramLook.h"

namespace bv::tk {
namespace {

// A function-local static, made on first use and shared by all dialogs.
std::function<bool(const QString&)>& Player() {
    // Silent until the program installs its sound player.
    static std::function<bool(const QString&)> player = [](const QString&) { return false; };
    return player;
}

} // namespace

CFileDialogEx::CFileDialogEx(QWidget* parent, const QString& folder, const QString& filter)
    : QFileDialog(parent, {}, folder, filter),
      m_play(new QPushButton(res::ResourceModule::Text(ids::kPlaySound))) {
    // The grid layout and the "fileNameEdit" field used below belong to Qt's own widget dialog,
    // which exists only without the native one.
    setOption(QFileDialog::DontUseNativeDialog);
    // Every name is taken, as typed.
    setFileMode(QFileDialog::AnyFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    FitFileDialogColumns(*this);
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(m_play, grid->rowCount(), 0, 1, grid->columnCount(), Qt::AlignRight);
    connect(this, &QFileDialog::currentChanged, this,
            [this](const QString& path) { m_current = path; });
    connect(m_play, &QPushButton::clicked, this, [this] { PlayCurrent(); });
    // Another folder starts with an empty file name.
    connect(this, &QFileDialog::directoryEntered, this, [this] {
        if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->clear();
    });
}

bool CFileDialogEx::IsWaveFile(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    // Only the part after the last dot counts: "a.b.WAV" gives "WAV" and matches; "wav" has no dot
    // and "x." gives an empty extension, so both fail.
    const int dot = int(name.lastIndexOf('.'));
    if (dot < 0)
        return false;
    const QString ext = name.mid(dot + 1);
    return ext.compare("wav", Qt::CaseInsensitive) == 0 ||
           ext.compare("wave", Qt::CaseInsensitive) == 0;
}

bool CFileDialogEx::PlayCurrent() {
    if (!IsWaveFile(m_current))
        return false;
    return Player()(m_current);
}

void CFileDialogEx::SetPlayer(std::function<bool(const QString&)> player) {
    // An empty function is ignored, so the player always stays callable.
    if (player)
        Player() = std::move(player);
}

} // namespace bv::tk
