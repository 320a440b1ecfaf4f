/*
 * Builds and drives the account page's controls. LoadFromUser fills them from a record and Reset
 * empties them, both with m_loading set so that the edit signals they cause do not count as
 * changes, and SaveToUser writes them back into a record. Every text or choice signal goes through
 * Changed, which marks the page modified unless m_loading is set. The group box is filled by
 * SetGroupList through FillGroups, and SelectGroup then picks an entry in it. The browse and icon
 * buttons run their own pickers and mark the page modified themselves.
 */
#include "dialogs/UserAccountPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/HomeFolder.h"
#include "dialogs/IconSelectDlg.h"
#include "guibase/HelpContext.h"
#include "guibase/HelpContexts.h"
#include "guibase/Prompter.h"
#include "resources/StringIds.h"
#include "resources/module/ResourceModule.h"
#include "store/Records.h"
#include "toolkit/RoundButton.h"

namespace bv::dlg {

namespace {

// The group box's first entry: no group.
const QString kNoGroup = QStringLiteral("           ");

} // namespace

CUserAccountPage::CUserAccountPage(QWidget* parent) : CUserPage(help::kUserAccountPage, parent) {
    m_id = new QLineEdit;
    m_password = new QLineEdit;
    m_disabled = new QCheckBox(Text(ids::kSwitchedOffCheck));
    m_icon = new QPushButton;
    m_icon->setFixedSize(44, 44);
    m_icon->setIconSize(QSize(32, 32));
    m_home = new QLineEdit;
    m_homeBrowse = SmallButton(QStringLiteral("..."));
    m_group = new QComboBox;
    m_note = new QPlainTextEdit;
    m_note->setFixedHeight(52);
    m_messageText = new QPlainTextEdit;
    m_messageText->setFixedHeight(52);
    m_messageFile = new QLineEdit;
    m_messageBrowse = SmallButton(QStringLiteral("..."));

    // Rows 0 to 2 hold the ID, the password and the switched-off box, with the icon column
    // spanning them at column 3. The home folder's browse button sits below it in column 3, and
    // the note spans columns 1 to 3.
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(Text(ids::kAccountId)), 0, 0);
    grid->addWidget(m_id, 0, 1, 1, 2);
    grid->addWidget(new QLabel(Text(ids::kPasswordLabel)), 1, 0);
    grid->addWidget(m_password, 1, 1, 1, 2);
    grid->addWidget(m_disabled, 2, 1, 1, 2);
    auto* iconColumn = new QVBoxLayout;
    iconColumn->addWidget(new QLabel(Text(ids::kIcon)), 0, Qt::AlignHCenter);
    iconColumn->addWidget(m_icon, 0, Qt::AlignHCenter);
    iconColumn->addStretch(1);
    grid->addLayout(iconColumn, 0, 3, 3, 1);
    grid->addWidget(new QLabel(Text(ids::kHomePath)), 3, 0);
    grid->addWidget(m_home, 3, 1, 1, 2);
    grid->addWidget(m_homeBrowse, 3, 3);
    grid->addWidget(new QLabel(Text(ids::kGroupField)), 4, 0);
    grid->addWidget(m_group, 4, 1);
    grid->addWidget(new QLabel(Text(ids::kNotes)), 5, 0, Qt::AlignTop);
    grid->addWidget(m_note, 5, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    auto* message = new QGroupBox(Text(ids::kLogOnMessage));
    auto* messageGrid = new QGridLayout(message);
    messageGrid->addWidget(new QLabel(Text(ids::kMessageText)), 0, 0, Qt::AlignTop);
    messageGrid->addWidget(m_messageText, 0, 1, 1, 2);
    messageGrid->addWidget(new QLabel(Text(ids::kFile)), 1, 0);
    messageGrid->addWidget(m_messageFile, 1, 1);
    messageGrid->addWidget(m_messageBrowse, 1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(message);
    layout->addStretch(1);

    // A password shows only what is typed now; the stored one is a hash.
    SetPasswordMode(m_password);

    // Every text control reports through Changed, so the fills that Reset and LoadFromUser make
    // with m_loading set are ignored.
    for (QLineEdit* edit : {m_id, m_password, m_home, m_messageFile})
        connect(edit, &QLineEdit::textChanged, this, &CUserAccountPage::Changed);
    for (QPlainTextEdit* edit : {m_note, m_messageText})
        connect(edit, &QPlainTextEdit::textChanged, this, &CUserAccountPage::Changed);
    // clicked and activated fire only for the administrator's actions, not for setChecked or
    // setCurrentIndex, so loading the box and the group never reaches Changed.
    connect(m_disabled, &QCheckBox::clicked, this, &CUserAccountPage::Changed);
    connect(m_group, &QComboBox::activated, this, &CUserAccountPage::Changed);
    ToolTipFollowsText({m_home, m_messageFile});
    // A folder or file chosen is a change even when it is the one shown.
    connect(m_homeBrowse, &QPushButton::clicked, this, [this] {
        SetHelpContext(help::kUserAccountPage);
        // When PickFolderInto answers false, the handler returns without tidying the field or
        // marking anything.
        if (!PickFolderInto(m_home, this))
            return;
        // The picked path is tidied the same way HomeFolder tidies typed text. The home rule
        // question comes only after the change is marked.
        m_home->setText(TidyHomeFolder(m_home->text()));
        Changed();
        OfferHomeRule();
    });
    connect(m_messageBrowse, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QString(), m_messageFile->text(),
                                                          Text(ids::kTextFileFilter));
        // An empty name means the file dialog was cancelled, and the field keeps its text.
        if (file.isEmpty())
            return;
        m_messageFile->setText(file);
        Changed();
    });
    connect(m_icon, &QPushButton::clicked, this, [this] {
        CIconSelectDlg dlg(this);
        dlg.SetIcon(m_iconFile, m_iconIndex);
        bool accepted;
        {
            // The scope gives the icon picker its own help context while it is modal; once the
            // scope ends, the page's context is set again.
            HelpContextScope scope(help::kIconPicker);
            accepted = dlg.DoModal() == CIconSelectDlg::kIdOk;
        }
        SetHelpContext(help::kUserAccountPage);
        if (!accepted)
            return;
        m_iconFile = dlg.IconFile();
        m_iconIndex = dlg.IconIndex();
        // The page counts as modified only when ShowIcon could show the chosen icon; for an
        // unreadable one, ShowIcon sets m_iconIndex to -1.
        if (ShowIcon())
            MarkModified();
    });
    // Starts from the empty state, not modified.
    Reset();
}

void CUserAccountPage::Changed() {
    // Fills made while m_loading is set are the page's own and change nothing.
    if (m_loading)
        return;
    SetHelpContext(help::kUserAccountPage);
    MarkModified();
}

void CUserAccountPage::SetGroupList(const CGroupManager* groups) {
    if (!groups)
        return;
    m_groups = groups;
    FillGroups();
}

void CUserAccountPage::FillGroups() {
    // The previous flag is restored rather than cleared, so a call made while the page is already
    // loading does not end that load early.
    const bool loading = m_loading;
    m_loading = true;
    // clear also drops any extra missing-group entry. Index 0 is the no-group entry, whose data is
    // an empty string.
    m_group->clear();
    m_group->addItem(kNoGroup, QString());
    QStringList names;
    if (m_groups)
        for (int i = 0; i < m_groups->GetCount(); ++i)
            names << FromStd(m_groups->GetGroup(i)->GroupName);
    // Names are sorted without regard to case, so groups "beta" and "Alpha" are listed as Alpha,
    // then beta, after the no-group entry. Each entry's data is its exact name, which SelectGroup
    // matches and SaveToUser writes.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    for (const QString& name : names)
        m_group->addItem(name, name);
    m_group->setCurrentIndex(0);
    m_loading = loading;
}

// An account whose group is gone keeps its group name exactly: it shows as an
// extra entry, marked as missing, and is saved unchanged. Only an exact name
// selects a group, as the server looks groups up by their exact name.
void CUserAccountPage::SelectGroup(const std::string& name) {
    const QString wanted = FromStd(name);
    // Extra entries left from an earlier account carry true under UserRole + 1. Removing from the
    // end keeps the indexes still to be visited valid, and index 0 is never touched.
    for (int i = m_group->count() - 1; i > 0; --i)
        if (m_group->itemData(i, Qt::UserRole + 1).toBool())
            m_group->removeItem(i);
    if (wanted.isEmpty()) {
        m_group->setCurrentIndex(0);
        return;
    }
    // The match against the item data is case-sensitive: with a group "Staff" and an account in
    // "staff", no entry matches and the extra entry below is added.
    for (int i = 1; i < m_group->count(); ++i)
        if (m_group->itemData(i).toString() == wanted) {
            m_group->setCurrentIndex(i);
            return;
        }
    // The extra entry is flagged, greyed and given the missing-group tooltip. Since its data is
    // the name, SaveToUser writes that name back.
    m_group->addItem(wanted, wanted);
    const int extra = m_group->count() - 1;
    m_group->setItemData(extra, true, Qt::UserRole + 1);
    m_group->setItemData(extra, QColor(Qt::darkGray), Qt::ForegroundRole);
    m_group->setItemData(extra, Text(ids::kMissingGroup), Qt::ToolTipRole);
    m_group->setCurrentIndex(extra);
}

void CUserAccountPage::Reset() {
    // m_loading stays set through every clear so that the textChanged signals they emit do not
    // reach MarkModified; ClearModified then drops any flag left from before.
    m_loading = true;
    for (QLineEdit* edit : {m_id, m_password, m_home, m_messageFile})
        edit->clear();
    m_note->clear();
    m_messageText->clear();
    // With no account shown, there is no stored password to hint at.
    m_password->setPlaceholderText(QString());
    m_disabled->setChecked(false);
    SelectGroup({});
    m_iconFile.clear();
    // An index of -1 means no icon, for which ShowIcon shows the program's icon.
    m_iconIndex = -1;
    ShowIcon();
    m_loading = false;
    ClearModified();
}

void CUserAccountPage::LoadFromUser(const CUser& user) {
    m_loading = true;
    m_id->setText(FromStd(user.ID));
    // The password field starts empty for each account; the placeholder only says whether a
    // password is stored, as HasEmptyPassword reports.
    m_password->clear();
    m_password->setPlaceholderText(user.HasEmptyPassword() ? QString() : Text(ids::kPasswordSet));
    m_home->setText(FromStd(user.HomePath));
    m_note->setPlainText(FromStd(user.Note));
    m_messageText->setPlainText(FromStd(user.LoginMsgText));
    m_messageFile->setText(FromStd(user.LoginMsgFile));
    // The flag is compared with 1, so any other value leaves the box unchecked.
    m_disabled->setChecked(user.IsDisabled() == 1);
    SelectGroup(user.GroupName);
    m_iconFile = FromStd(user.ICLFileName);
    m_iconIndex = user.ICLIndex;
    ShowIcon();
    m_loading = false;
    ClearModified();
}

void CUserAccountPage::SaveToUser(CUser& user) {
    // The ID is trimmed and HomeFolder tidies the home path; the note and the message texts are
    // written as typed.
    user.ID = m_id->text().trimmed().toStdString();
    if (!m_password->text().isEmpty())
        user.SetPassword(m_password->text().toStdString());
    user.HomePath = HomeFolder().toStdString();
    user.Note = m_note->toPlainText().toStdString();
    user.LoginMsgText = m_messageText->toPlainText().toStdString();
    user.LoginMsgFile = m_messageFile->text().toStdString();
    user.SetDisabled(m_disabled->isChecked() ? 1 : 0);
    // Index 0 is no group and writes an empty name. Any other index, the missing-group entry
    // included, writes its stored name.
    user.GroupName = m_group->currentIndex() > 0 ? m_group->currentData().toString().toStdString()
                                                 : std::string();
    user.ICLIndex = m_iconIndex;
    user.ICLFileName = m_iconFile.toStdString();
}

QString CUserAccountPage::HomeFolder() const {
    return TidyHomeFolder(m_home->text());
}

void CUserAccountPage::OfferHomeRule() {
    // Yes and No map to the signal's true and false. Cancel emits nothing, so neither a rule nor
    // the rights dialog follows.
    const EPromptAnswer answer =
        Prompter().Ask(Text(ids::kMsgHomeRule), EPromptButtons::YesNoCancel, EPromptKind::Question);
    if (answer == EPromptAnswer::Yes)
        emit HomeRuleRequested(true);
    else if (answer == EPromptAnswer::No)
        emit HomeRuleRequested(false);
}

// An account without an icon shows the program's; an icon that cannot be
// read leaves the button as it was.
bool CUserAccountPage::ShowIcon() {
    if (m_iconIndex < 0) {
        m_icon->setIcon(CIconSelectDlg::ProgramIcon());
        return true;
    }
    const QIcon icon = CIconSelectDlg::IconAt(m_iconFile, m_iconIndex);
    if (icon.isNull()) {
        // With the index dropped, SaveToUser writes -1, so the account is saved with no icon
        // unless another one is picked.
        m_iconIndex = -1;
        return false;
    }
    m_icon->setIcon(icon);
    return true;
}

} // namespace bv::dlg
