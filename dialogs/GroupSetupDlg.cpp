/*
 * Edits one group record in a modal dialog. SetGroup copies a record into m_group and remembers
 * its name, Load fills the controls from it, and accept checks the name and home folder before it
 * writes the controls back and closes. The folder-rule list works directly on m_group's rule
 * vector, and the connection and speed edits write into m_group each time they commit, so parts of
 * m_group change before OK. The rule lists and the login message sit in an extension shown by the
 * >>> button. Picking a home folder offers a folder rule for it there.
 */
#include "dialogs/GroupSetupDlg.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "dialogs/DirRuleList.h"
#include "dialogs/HomeFolder.h"
#include "dialogs/IconSelectDlg.h"
#include "dialogs/LogOptionDlg.h"
#include "guibase/HelpContexts.h"
#include "guibase/Prompter.h"
#include "resources/StringIds.h"
#include "resources/module/ResourceModule.h"
#include "store/ServerConfig.h"
#include "toolkit/RoundButton.h"

namespace bv::dlg {

namespace {
// The folder rules' path column until it is fitted to the paths.
constexpr int kPathWidth = 120;
} // namespace

// The constructor ends with Load on the default m_group, so the controls are filled even before
// SetGroup; SetGroup then loads again over them.
CGroupSetupDlg::CGroupSetupDlg(const CGroupManager& groups, QWidget* parent)
    : SettingsDialog(parent, help::kGroupEdit, LiveServerFlag(SF_EASY_DIALOG_MOVE)),
      m_groups(groups) {
    setWindowTitle(Text(ids::kGroupSetupTitle));
    auto* top = new QVBoxLayout(this);

    auto* upper = new QGridLayout;
    m_name = new QLineEdit;
    m_home = new QLineEdit;
    auto* homeBrowse = SmallButton(QStringLiteral("..."));
    // The arrows stop at the spin's range; a number typed by hand stands.
    m_connections = MakeLimitEdit();
    auto* connectionsSpin = new SpinNumberEdit(m_connections, 0, kMaxConnections);
    m_speed = new NumberEdit(0, kMaxRate, 0, NumberEdit::OutOfRange::Fallback);
    m_showMembers = new QCheckBox(Text(ids::kShowGroupMembers));
    m_log = new QCheckBox(Text(ids::kWriteLog));
    m_logFolder = new QLineEdit;
    m_logBrowse = SmallButton(QStringLiteral("..."));
    m_logOptions = new tk::CRoundRectButton(Text(ids::kAdvancedSettings));
    m_comment = new QPlainTextEdit;
    m_comment->setFixedHeight(60);
    m_icon = new QPushButton;
    m_icon->setFixedSize(44, 44);
    m_icon->setIconSize(QSize(32, 32));
    auto* ok = new tk::CRoundRectButton(Text(ids::kOkButton));
    auto* cancel = new tk::CRoundRectButton(Text(ids::kCancelButton));
    m_expand = new tk::CRoundRectButton(U(">>>"));

    upper->addWidget(new QLabel(Text(ids::kGroupNameLabel)), 0, 0);
    upper->addWidget(m_name, 0, 1, 1, 3);
    upper->addWidget(new QLabel(Text(ids::kHomePath)), 1, 0);
    upper->addWidget(m_home, 1, 1, 1, 2);
    upper->addWidget(homeBrowse, 1, 3);
    upper->addWidget(new QLabel(Text(ids::kMaxConnections)), 2, 0);
    upper->addWidget(connectionsSpin, 2, 1);
    upper->addWidget(new QLabel(Text(ids::kZeroUnlimited)), 2, 2, 1, 2);
    upper->addWidget(new QLabel(Text(ids::kTransferSpeed)), 3, 0);
    upper->addWidget(m_speed, 3, 1);
    upper->addWidget(new QLabel(Text(ids::kSpeedUnitWithRange)), 3, 2, 1, 2);
    upper->addWidget(m_showMembers, 4, 0, 1, 4);
    upper->addWidget(m_log, 5, 0);
    upper->addWidget(m_logOptions, 5, 3);
    upper->addWidget(new QLabel(Text(ids::kPath)), 6, 0);
    upper->addWidget(m_logFolder, 6, 1, 1, 2);
    upper->addWidget(m_logBrowse, 6, 3);
    upper->addWidget(new QLabel(Text(ids::kNote)), 7, 0, Qt::AlignTop);
    upper->addWidget(m_comment, 7, 1, 1, 3);
    upper->setColumnStretch(2, 1);

    auto* side = new QVBoxLayout;
    side->addWidget(ok);
    side->addWidget(cancel);
    side->addSpacing(12);
    side->addWidget(new QLabel(Text(ids::kIcon)));
    side->addWidget(m_icon);
    side->addStretch(1);
    side->addWidget(m_expand);
    auto* head = new QHBoxLayout;
    head->addLayout(upper, 1);
    head->addLayout(side);
    top->addLayout(head);

    // The extension: login message and the two rule lists.
    auto* extension = new QWidget;
    auto* extLayout = new QVBoxLayout(extension);
    extLayout->setContentsMargins(0, 0, 0, 0);
    auto* message = new QGroupBox(Text(ids::kLogOnMessage));
    auto* messageLayout = new QGridLayout(message);
    m_messageText = new QPlainTextEdit;
    m_messageText->setFixedHeight(54);
    m_messageFile = new QLineEdit;
    auto* messageBrowse = SmallButton(QStringLiteral("..."));
    messageLayout->addWidget(new QLabel(Text(ids::kMessageText)), 0, 0, Qt::AlignTop);
    messageLayout->addWidget(m_messageText, 0, 1, 1, 2);
    messageLayout->addWidget(new QLabel(Text(ids::kFile)), 1, 0);
    messageLayout->addWidget(m_messageFile, 1, 1);
    messageLayout->addWidget(messageBrowse, 1, 2);
    extLayout->addWidget(message);

    auto* lists = new QHBoxLayout;
    auto* ipBox = new QGroupBox(Text(ids::kIPLimits));
    auto* ipLayout = new QVBoxLayout(ipBox);
    m_ipRules = MakeIPRuleEditor(m_group.IPItems, help::kGroupIPRule);
    ipLayout->addWidget(m_ipRules);
    auto* dirBox = new QGroupBox(Text(ids::kFolderLimits));
    auto* dirLayout = new QVBoxLayout(dirBox);

    DirRuleListSetup dirs;
    // Read at the moment a new rule is made, so it gives the home folder as currently typed, not
    // as loaded.
    dirs.HomeFolder = [this] { return m_home->text(); };
    // std::exchange returns the flag and clears it in one step. Only the first new rule after
    // OfferHomeRule's No answer starts on the home folder; later adds start blank.
    dirs.TakeHomePreset = [this] { return std::exchange(m_presetHomeRule, false); };
    dirs.HelpWhileOpen = help::kGroupFolderRule;
    dirs.PathWidth = kPathWidth;
    // The editor keeps a reference to m_group.DirItems. Its adds, edits and deletes change the
    // group's rules in place, and OfferHomeRule can insert into the same vector and only needs to
    // Refresh.
    m_dirRules = MakeDirRuleEditor(m_group.DirItems, std::move(dirs));
    dirLayout->addWidget(m_dirRules);
    lists->addWidget(ipBox);
    lists->addWidget(dirBox, 1);
    extLayout->addLayout(lists);
    top->addWidget(extension);

    m_expander = new ExpandHelper(this, m_expand, extension, LiveServerFlag(SF_EXPAND_DIALOGS));
    // Made the default once it is in the dialog: a button without a dialog
    // parent cannot tell it, and at show the dialog would take the first
    // button of its focus chain instead.
    ok->setDefault(true);

    connect(ok, &QPushButton::clicked, this, &CGroupSetupDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Each committed number goes into m_group at once; accept still writes the Normalise result
    // over it.
    connect(m_connections, &NumberEdit::Committed, this,
            [this](int value) { m_group.MaxConnectUser = value; });
    connect(m_speed, &NumberEdit::Committed, this, [this](int value) { m_group.MaxSpeed = value; });
    connect(m_log, &QCheckBox::toggled, this, [this] { EnableLog(); });
    connect(homeBrowse, &QPushButton::clicked, this, [this] {
        // Only a folder actually picked leads on to the home-rule offer; closing the picker leaves
        // the rules alone.
        if (!PickFolderInto(m_home, this))
            return;
        m_home->setToolTip(m_home->text());
        OfferHomeRule();
    });
    connect(m_logBrowse, &QPushButton::clicked, this, [this] {
        if (PickFolderInto(m_logFolder, this))
            m_logFolder->setToolTip(m_logFolder->text());
    });
    connect(m_logOptions, &QPushButton::clicked, this, &CGroupSetupDlg::OpenLogOptions);
    connect(messageBrowse, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QString(), m_messageFile->text(),
                                                          Text(ids::kTextFileFilter));
        // An empty result means the file dialog was cancelled, so the current file stays.
        if (!file.isEmpty()) {
            m_messageFile->setText(file);
            m_messageFile->setToolTip(file);
        }
    });
    connect(m_icon, &QPushButton::clicked, this, [this] {
        CIconSelectDlg dlg(this);
        dlg.SetIcon(m_iconFile, m_iconIndex);
        HelpContextScope scope(help::kIconPicker);
        // The picker starts at the current choice, and the file and index change only on its OK.
        // The help scope covers the time DoModal runs.
        if (dlg.DoModal() == CIconSelectDlg::kIdOk) {
            m_iconFile = dlg.IconFile();
            m_iconIndex = dlg.IconIndex();
            ShowIcon();
        }
    });
    ToolTipFollowsText({m_home, m_logFolder, m_messageFile});
    Load();
}

// The existing flag and the loaded name are what accept uses to let an unchanged name through. A
// new group passes false, so any name already in the store counts as taken.
void CGroupSetupDlg::SetGroup(const CGroup& group, bool existing) {
    m_group.Copy(group);
    m_existing = existing;
    m_originalName = group.GroupName;
    Load();
}

void CGroupSetupDlg::Load() {
    m_name->setText(FromStd(m_group.GroupName));
    m_home->setText(FromStd(m_group.HomePath));
    // The value the helper returns goes back into m_group, so the record holds what the limit edit
    // shows from the start.
    m_group.MaxConnectUser = ShowLimitIfSetElseZero(m_connections, m_group.MaxConnectUser,
                                                    kNoUpperBound, UnsetLimit::Zero);
    m_group.MaxSpeed =
        ShowLimitIfSetElseZero(m_speed, m_group.MaxSpeed, kMaxRate, UnsetLimit::Blank);
    m_showMembers->setChecked(m_group.RootShowID == 1);
    m_log->setChecked(m_group.Log.IsWrite == 1);
    m_logFolder->setText(FromStd(m_group.Log.PathName));
    m_comment->setPlainText(FromStd(m_group.Comment));
    m_messageFile->setText(FromStd(m_group.LoginMsgFile));
    m_messageText->setPlainText(FromStd(m_group.LoginMsgText));
    m_iconFile = FromStd(m_group.ICLFileName);
    m_iconIndex = m_group.ICLIndex;
    ShowIcon();
    EnableLog();
    m_ipRules->Refresh();
    m_dirRules->Refresh();
    // Fitted here as well as on the list's Changed, for the rows that came in with the group.
    FitDirRuleColumns(m_dirRules);
}

// A group without an icon shows the program's; one whose icon cannot be
// read any more shows none, and is saved as having none.
void CGroupSetupDlg::ShowIcon() {
    // A negative index means the group has no icon of its own.
    if (m_iconIndex < 0) {
        m_icon->setIcon(CIconSelectDlg::ProgramIcon());
        return;
    }
    const QIcon icon = CIconSelectDlg::IconAt(m_iconFile, m_iconIndex);
    if (icon.isNull())
        m_iconIndex = -1;
    m_icon->setIcon(icon);
}

// The log folder, its browse button and the options button follow the log box; this runs on each
// toggle and at the end of each Load.
void CGroupSetupDlg::EnableLog() {
    const bool on = m_log->isChecked();
    m_logFolder->setEnabled(on);
    m_logBrowse->setEnabled(on);
    m_logOptions->setEnabled(on);
}

// Only ever opens the extension: when it is already shown, Toggle alone would hide the lists.
void CGroupSetupDlg::Expand() {
    if (!m_expander->Expanded())
        m_expander->Toggle();
}

// Yes puts a default rule for the new home folder at the head of the folder rules at once. No sets
// the preset flag and opens the add dialog, so that rule starts on the home folder with its rights
// shown. Cancel changes nothing.
void CGroupSetupDlg::OfferHomeRule() {
    const EPromptAnswer answer =
        Prompter().Ask(Text(ids::kMsgHomeRule), EPromptButtons::YesNoCancel, EPromptKind::Question);
    if (answer == EPromptAnswer::Yes) {
        CGroupDirItem home;
        home.Path = m_home->text().toStdString();
        m_group.DirItems.insert(m_group.DirItems.begin(), home);
        m_dirRules->Refresh();
        Expand();
    } else if (answer == EPromptAnswer::No) {
        Expand();
        m_presetHomeRule = true;
        // Queued with m_dirRules as the context object, so it runs after the prompt has closed and
        // the extension is shown, and is dropped if the list no longer exists.
        QTimer::singleShot(0, m_dirRules, [this] { m_dirRules->AddRule(); });
    }
}

void CGroupSetupDlg::OpenLogOptions() {
    // The radios write into the record as they are clicked, so the dialog
    // gets a copy: Cancel must leave the group's own record untouched.
    EditLogOptions(this, m_group.Log, help::kGroupLogOptions);
}

void CGroupSetupDlg::showEvent(QShowEvent* e) {
    SettingsDialog::showEvent(e);
    // Non-spontaneous show events come from show or exec, not from the window system, and the flag
    // is cleared at first use, so the options open at most once.
    if (m_openLogOptions && !e->spontaneous()) {
        m_openLogOptions = false;
        // setChecked does not emit toggled when the box is already checked, so EnableLog is called
        // directly to be sure the log controls are on.
        m_log->setChecked(true);
        EnableLog();
        // Deferred to the event loop so the edit dialog is on screen before the modal options
        // dialog opens over it.
        QTimer::singleShot(0, this, &CGroupSetupDlg::OpenLogOptions);
    }
}

void CGroupSetupDlg::accept() {
    // The trimmed name and the tidied folder go into the group only; a refused
    // OK leaves the edits as the administrator typed them.
    const std::string name = m_name->text().trimmed().toStdString();
    const QString home = TidyHomeFolder(m_home->text());
    // Two groups of one name would share one section of the saved file, so
    // renaming onto another group is refused as well; so is, in INI mode, a
    // name another group holds in other letter case.
    const int self = m_existing ? m_groups.FindGroupIndex(m_originalName) : -1;
    // Editing group ops and keeping its name: IsExistGroup is true but the name equals
    // m_originalName, so it is not taken. A new group named ops, or renaming staff to ops, is
    // taken.
    const bool taken = (m_groups.IsExistGroup(name) && (!m_existing || name != m_originalName)) ||
                       m_groups.FindIniCaseTwin(name, self) >= 0;
    // On a fault, focus goes to the field at fault and the dialog stays open; none of the fields
    // below have been written into m_group yet.
    switch (CheckNameAndHome(RecordKind::Group, name, taken, home)) {
    case RecordFault::Name:
        m_name->setFocus();
        return;
    case RecordFault::Home:
        m_home->setFocus();
        return;
    case RecordFault::None:
        break;
    }
    m_group.GroupName = name;
    m_group.HomePath = home.toStdString();
    m_group.MaxConnectUser = m_connections->Normalise();
    m_group.MaxSpeed = m_speed->Normalise();
    m_group.RootShowID = m_showMembers->isChecked() ? 1 : 0;
    m_group.Comment = m_comment->toPlainText().toStdString();
    m_group.LoginMsgFile = m_messageFile->text().toStdString();
    m_group.LoginMsgText = m_messageText->toPlainText().toStdString();
    m_group.Log.IsWrite = m_log->isChecked() ? 1 : 0;
    m_group.Log.PathName = m_logFolder->text().toStdString();
    m_group.ICLIndex = m_iconIndex;
    m_group.ICLFileName = m_iconFile.toStdString();
    // The base accept runs only after every field above is in m_group, so the record the opener
    // reads back after Accepted is complete.
    SettingsDialog::accept();
}

} // namespace bv::dlg
