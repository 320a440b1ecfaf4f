/*
 * Edits an account's virtual folder list and its auto-run extensions. The folders live in m_list;
 * the RuleListEditor reads and changes them only through the model's callbacks, and Refresh has to
 * follow any change made outside it. A new or edited folder comes from Pick and is kept only if
 * IsUniqueVirtualFolder accepts it. CheckExtensions checks the extension text when editing
 * finishes and again in SaveToUser, drops the refused pieces and warns. Each checkbox enables its
 * own part of the page through Enable.
 */
#include "dialogs/UserEtcPage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "engine/AutoRun.h"
#include "guibase/HelpContexts.h"
#include "guibase/Prompter.h"
#include "resources/StringIds.h"
#include "toolkit/FolderPicker.h"
#include "toolkit/FullRowList.h"

namespace bv::dlg {

namespace {

constexpr int kPathWidth = 300;

// The separators the auto-run splits its list at.
const QRegularExpression& Separators() {
    // Built once and shared by RefusedExtensions and CheckExtensions.
    static const QRegularExpression separators(QStringLiteral("[;,]"));
    return separators;
}

QString LastComponent(const QString& path) {
    // Trailing slashes are cut while more than one character remains, and the part after the last
    // slash is returned. For example, "/data/music/" gives "music", "music" gives "music", and "/"
    // stays "/" and gives an empty string.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

bool IsRoot(const QString& path) {
    // A root is a non-empty path whose last component is empty, such as "/" or "//". "C:/" gives
    // "C:" and is no root.
    return !path.isEmpty() && LastComponent(path).isEmpty();
}

bool IsRefused(const QString& piece) {
    // The extension runs from the last dot, so "*.exe" and "a.b.exe" both give ".exe". A piece
    // without a dot, such as "exe", gets one in front, so both spellings reach StartsPrograms
    // alike.
    const qsizetype dot = piece.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot >= 0 ? piece.mid(dot) : QLatin1Char('.') + piece;
    return StartsPrograms(extension.toStdString());
}

} // namespace

CUserEtcPage::CUserEtcPage(QWidget* parent) : CUserPage(help::kUserEtcPage, parent) {
    auto* layout = new QVBoxLayout(this);

    auto* folderBox = new QGroupBox;
    auto* folderLayout = new QVBoxLayout(folderBox);
    m_virtualBox = new QCheckBox(Text(ids::kVirtualFolder));
    folderLayout->addWidget(m_virtualBox);

    RuleListModel model;
    model.Count = [this] { return int(m_list.size()); };
    model.Texts = [this](int row) { return QStringList{m_list[row]}; };
    model.Edit = [this](QWidget*, int row) {
        // A row of -1 asks for a new folder, which is appended; the picker then starts with no
        // path.
        const QString start = row >= 0 ? m_list[row] : QString();
        QString chosen;
        // Checked against every listed folder, the edited one too: picking
        // the same folder again changes nothing.
        if (!Pick(start, chosen) || !IsUniqueVirtualFolder(chosen, m_list))
            return false;
        // Returning true tells the editor the list changed. False, for a cancelled pick or a
        // duplicate, leaves m_list untouched.
        if (row >= 0)
            m_list[row] = chosen;
        else
            m_list.append(chosen);
        return true;
    };
    model.DeleteQuestion = [this](int row) {
        // The message's %s takes the folder's path.
        return Text(ids::kMsgDeleteFolder).replace(QStringLiteral("%s"), m_list[row]);
    };
    model.Remove = [this](int row) { m_list.removeAt(row); };
    model.Swap = [this](int a, int b) { m_list.swapItemsAt(a, b); };
    m_folders = new RuleListEditor({{Text(ids::kColPath), kPathWidth}}, std::move(model));
    m_folders->List()->setContextMenuPolicy(Qt::NoContextMenu);
    folderLayout->addWidget(m_folders);
    layout->addWidget(folderBox, 1);

    auto* autoRunBox = new QGroupBox;
    auto* autoRunLayout = new QVBoxLayout(autoRunBox);
    m_autoRunBox = new QCheckBox(Text(ids::kAutoRun));
    m_extensions = new QLineEdit;
    autoRunLayout->addWidget(m_autoRunBox);
    autoRunLayout->addWidget(m_extensions);
    autoRunLayout->addWidget(new QLabel(Text(ids::kAutoRunExample)));
    layout->addWidget(autoRunBox);

    // clicked and textEdited fire only for the administrator's actions, so Reset and LoadFromUser,
    // which use setChecked and setText, mark nothing.
    connect(m_folders, &RuleListEditor::Changed, this, [this] { MarkModified(); });
    connect(m_virtualBox, &QCheckBox::clicked, this, [this] {
        Enable();
        MarkModified();
    });
    connect(m_autoRunBox, &QCheckBox::clicked, this, [this] {
        Enable();
        MarkModified();
    });
    connect(m_extensions, &QLineEdit::textEdited, this, [this] { MarkModified(); });
    // Refused extensions are removed as soon as the administrator leaves the field.
    connect(m_extensions, &QLineEdit::editingFinished, this, [this] { CheckExtensions(); });
    Reset();
}

void CUserEtcPage::Reset() {
    m_virtualBox->setChecked(false);
    m_autoRunBox->setChecked(false);
    m_list.clear();
    // The view is refreshed after m_list is cleared so that it shows no stale rows.
    m_folders->Refresh();
    m_extensions->clear();
    Enable();
    ClearModified();
}

void CUserEtcPage::LoadFromUser(const CUser& user) {
    // Reset empties m_list first, so the record's folders are not added to those of the account
    // shown before.
    Reset();
    m_virtualBox->setChecked(user.IsVirtualDirOn() == 1);
    m_autoRunBox->setChecked(user.IsAutoRun() == 1);
    m_extensions->setText(QString::fromStdString(user.MMAutoRunExt));
    for (const std::string& path : user.VirtualDir)
        m_list.append(QString::fromStdString(path));
    m_folders->Refresh();
    Enable();
    ClearModified();
}

void CUserEtcPage::SaveToUser(CUser& user) {
    // Refused extensions are removed, with a warning, before the text is stored.
    CheckExtensions();
    user.SetVirtualDirOn(m_virtualBox->isChecked() ? 1 : 0);
    user.SetAutoRun(m_autoRunBox->isChecked() ? 1 : 0);
    user.MMAutoRunExt = m_extensions->text().toStdString();
    for (const QString& path : m_list)
        user.VirtualDir.push_back(path.toStdString());
    ClearModified();
}

bool CUserEtcPage::IsUniqueVirtualFolder(const QString& chosen, const QStringList& listed) {
    // A root is checked only for an exact match, since its last component is empty.
    const bool root = IsRoot(chosen);
    const QString last = LastComponent(chosen);
    for (const QString& folder : listed) {
        if (chosen.compare(folder, Qt::CaseInsensitive) == 0)
            return false;
        // Other paths also clash on their last component, regardless of case: with "/data/music"
        // listed, "/backup/Music" is refused.
        if (!root && last.compare(LastComponent(folder), Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

QStringList CUserEtcPage::RefusedExtensions(const QString& extensions) {
    QStringList refused;
    for (const QString& piece : extensions.split(Separators())) {
        // Pieces are trimmed and empty ones skipped, so "mp3;; exe" yields only "mp3" and "exe".
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty() && IsRefused(trimmed))
            refused << trimmed;
    }
    return refused;
}

bool CUserEtcPage::CheckExtensions() {
    const QString text = m_extensions->text();
    const QStringList refused = RefusedExtensions(text);
    // When nothing is refused, the text stays as typed and no warning is shown.
    if (refused.isEmpty())
        return true;
    // Keep the accepted pieces as they were typed, separators included.
    QString kept;
    qsizetype start = 0;
    // The <= lets the loop still visit the piece after the last separator, even when it is empty.
    while (start <= text.size()) {
        qsizetype end = text.indexOf(Separators(), start);
        // Each segment keeps its trailing separator, while the piece used for the check drops it
        // and the spaces. If ".exe" is refused, "mp3; exe, wav" is read as "mp3;", " exe," and "
        // wav" and becomes "mp3; wav".
        const qsizetype stop = end < 0 ? text.size() : end + 1;
        const QString segment = text.mid(start, stop - start);
        const QString piece = text.mid(start, (end < 0 ? text.size() : end) - start).trimmed();
        if (piece.isEmpty() || !IsRefused(piece))
            kept += segment;
        if (end < 0)
            break;
        start = end + 1;
    }
    // A refused last piece leaves a trailing separator behind: "mp3;exe" becomes "mp3;" and then
    // "mp3".
    while (!kept.isEmpty() && (kept.back().isSpace() || kept.back() == QLatin1Char(';') ||
                               kept.back() == QLatin1Char(',')))
        kept.chop(1);
    m_extensions->setText(kept);
    // setText does not emit textEdited, so the change is marked here.
    MarkModified();
    Prompter().Ask(Text(ids::kMsgAutoRunRefused).replace(QStringLiteral("%s"), refused.join(", ")),
                   EPromptButtons::Ok, EPromptKind::Warning);
    return false;
}

void CUserEtcPage::Enable() {
    // Each part is editable only while its box is checked; its value is kept and saved either way.
    m_folders->setEnabled(m_virtualBox->isChecked());
    m_extensions->setEnabled(m_autoRunBox->isChecked());
}

bool CUserEtcPage::Pick(const QString& start, QString& chosen) {
    // m_pick, when set, replaces the folder dialog and fills chosen itself.
    if (m_pick)
        return m_pick(this, start, chosen);
    tk::CFolderPicker picker(start, this);
    // Any answer other than kAccepted counts as a cancel and leaves chosen unchanged.
    if (picker.DoModal() != tk::CFolderPicker::kAccepted)
        return false;
    chosen = picker.GetFolderPath();
    return true;
}

} // namespace bv::dlg
