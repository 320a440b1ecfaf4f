#pragma once
// The account's other page: its virtual folders (shown in '/' by the last
// component of their path) and the auto-run of uploaded files by extension.
#include <QString>
#include <QStringList>
#include <functional>

#include "dialogs/UserPage.h"
#include "store/Users.h"

class QCheckBox;
class QLineEdit;

namespace bv::dlg {

class CUserEtcPage : public CUserPage {
    Q_OBJECT
public:
    // Asks for a folder starting at `start`; true with `chosen` set on OK.
    using FolderPick = std::function<bool(QWidget* owner, const QString& start, QString& chosen)>;

    explicit CUserEtcPage(QWidget* parent = nullptr);

    void Reset();
    void LoadFromUser(const CUser& user);
    // Extensions that start programs are taken out of the auto-run list
    // first, with a message naming them.
    void SaveToUser(CUser& user);

    // Replaces the desktop's folder picker (the tests answer it themselves).
    void SetFolderPicker(FolderPick pick) { m_pick = std::move(pick); }

    // Whether `chosen` may join `listed` as a virtual folder: clients know a
    // virtual folder by its last component, so two may not share it (nor
    // the path), letter case ignored. The root "/" has no last component.
    static bool IsUniqueVirtualFolder(const QString& chosen, const QStringList& listed);
    // The pieces of an auto-run list that the auto-run would never open
    // ("exe", "*.exe" and ".exe" alike).
    static QStringList RefusedExtensions(const QString& extensions);

    // Takes refused extensions out of the edit, telling which; true when
    // nothing had to be taken out.
    bool CheckExtensions();

    QCheckBox* VirtualFolderBox() const { return m_virtualBox; }
    QCheckBox* AutoRunBox() const { return m_autoRunBox; }
    QLineEdit* ExtensionEdit() const { return m_extensions; }
    RuleListEditor* VirtualFolders() const { return m_folders; }
    const QStringList& FolderList() const { return m_list; }

private:
    void Enable();
    bool Pick(const QString& start, QString& chosen);

    QStringList m_list;
    FolderPick m_pick;
    QCheckBox* m_virtualBox = nullptr;
    QCheckBox* m_autoRunBox = nullptr;
    QLineEdit* m_extensions = nullptr;
    RuleListEditor* m_folders = nullptr;
};

} // namespace bv::dlg
