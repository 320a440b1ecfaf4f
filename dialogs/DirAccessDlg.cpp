/*
 * Builds and runs the folder access rule dialog for a group or an account: a path with a browse
 * button, a switched-off check, a quota edit and, behind ">>>", check boxes for file and folder
 * rights. The constructor builds the checks from the Boxes table and pairs each RightBox with its
 * check in m_boxes. Load then copies m_rule into all the widgets, and SetRule replaces the rule
 * and loads again. accept reads the widgets back into m_rule through the rule kinds' own setters,
 * keeps the dialog open on an empty path, and asks before accepting write together with link. An
 * account's rule also carries its group members' rights, tested shifted by DIR_GROUP_SHIFT.
 */
#include "dialogs/DirAccessDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "guibase/HelpContexts.h"
#include "guibase/Prompter.h"
#include "resources/StringIds.h"
#include "store/ServerConfig.h"
#include "toolkit/FolderPicker.h"
#include "toolkit/RoundButton.h"

namespace bv::dlg {

// The checks of each form in layout order; the member flag (fourth field) marks rights of the
// group's members and the folder flag (fifth) puts a check in the folder rights box. Both tables
// are built once, on the first call.
const std::vector<RightBox>& CDirAccessDlg::Boxes(Form form) {
    static const std::vector<RightBox> group = {
        {1084, 40067, DIR_INHERIT, false, false}, {1094, 40068, DIR_READ, false, false},
        {1035, 40069, DIR_WRITE, false, false},   {1036, 40070, DIR_APPEND, false, false},
        {1037, 40071, DIR_DELETE, false, false},  {1038, 40072, DIR_LINK, false, false},
        {1080, 40073, DIR_LIST, false, true},     {1081, 40074, DIR_MKDIR, false, true},
        {1082, 40075, DIR_RMDIR, false, true},    {1083, 40076, DIR_CHDIR, false, true},
    };
    static const std::vector<RightBox> user = {
        {1100, 40077, DIR_INHERIT, false, false}, {1101, 40078, DIR_READ, false, false},
        {1102, 40079, DIR_WRITE, false, false},   {1103, 40080, DIR_APPEND, false, false},
        {1104, 40081, DIR_DELETE, false, false},  {1109, 40082, DIR_LINK, false, false},
        {1105, 40083, DIR_LIST, false, true},     {1106, 40084, DIR_MKDIR, false, true},
        {1107, 40085, DIR_RMDIR, false, true},    {1108, 40086, DIR_CHDIR, false, true},
        {1085, 40087, DIR_INHERIT, true, false},  {1095, 40068, DIR_READ, true, false},
        {1038, 40069, DIR_WRITE, true, false},    {1039, 40070, DIR_APPEND, true, false},
        {1040, 40071, DIR_DELETE, true, false},   {1096, 40072, DIR_LINK, true, false},
        {1083, 40088, DIR_LIST, true, true},      {1086, 40074, DIR_MKDIR, true, true},
        {1087, 40075, DIR_RMDIR, true, true},     {1088, 40076, DIR_CHDIR, true, true},
    };
    return form == Form::Group ? group : user;
}

CDirAccessDlg::CDirAccessDlg(Form form, QWidget* parent)
    : SettingsDialog(parent, form == Form::Group ? help::kGroupFolderRule : help::kUserFolderRule,
                     LiveServerFlag(SF_EASY_DIALOG_MOVE)),
      m_form(form) {
    // A rule opened without SetRule starts from the default state of its kind.
    m_rule.State = form == Form::Group ? CGroupDirItem::kDefaultState : CUserDirItem::kDefaultState;
    setWindowTitle(Text(ids::kFolderAccessTitle));

    auto* top = new QGridLayout;
    m_path = new QLineEdit;
    auto* browse = new tk::CRoundRectButton(QStringLiteral("..."));
    browse->setFixedWidth(32);
    connect(browse, &QPushButton::clicked, this, &CDirAccessDlg::BrowseFolder);
    top->addWidget(new QLabel(Text(ids::kPath)), 0, 0);
    top->addWidget(m_path, 0, 1, 1, 3);
    top->addWidget(browse, 0, 4);
    m_off = new QCheckBox(Text(ids::kSwitchedOffCheck));
    top->addWidget(m_off, 1, 1, 1, 3);
    m_quota = MakeLimitEdit();
    m_quota->setMaximumWidth(90);
    // Keeps the quota in m_rule current each time the edit loses the focus, not only on OK.
    connect(m_quota, &NumberEdit::Committed, this, [this](int value) {
        m_quotaValue = value;
        m_rule.Quota = value;
    });
    top->addWidget(new QLabel(Text(ids::kQuota)), 2, 0);
    top->addWidget(m_quota, 2, 1);
    top->addWidget(new QLabel(Text(ids::kMegabytesUnlimited)), 2, 2);
    top->setColumnStretch(3, 1);

    // The rights part, shown by ">>>": a group's rights stand in a titled
    // box of their own.
    m_rights = form == Form::Group ? new QGroupBox(Text(ids::kDetailSettings)) : new QWidget;
    auto* rightsLayout = new QVBoxLayout(m_rights);
    // An account's rights sit in two titled boxes of their own, so this layout drops its outer
    // margin.
    if (form == Form::User)
        rightsLayout->setContentsMargins(0, 0, 0, 0);
    // Builds one column of checks, the own rights (member false) or the group members' (true), and
    // records each check with its RightBox in m_boxes for Load, accept and Box. The inherit check
    // goes above the boxes, the others into two-column grids filled row by row: the third file
    // right (count 2) lands in row 1, column 0.
    auto makeColumn = [&](bool member) {
        auto* column = new QVBoxLayout;
        QGroupBox* files = new QGroupBox(Text(ids::kFileRights));
        QGroupBox* folders = new QGroupBox(Text(ids::kFolderRights));
        auto* fileGrid = new QGridLayout(files);
        auto* folderGrid = new QGridLayout(folders);
        int fileCount = 0, folderCount = 0;
        for (const RightBox& box : Boxes(form)) {
            if (box.Member != member)
                continue;
            auto* check = new QCheckBox(Text(box.TextId));
            // The object name carries the check's id as text.
            check->setObjectName(QString::number(box.Id));
            m_boxes.emplace_back(box, check);
            if (box.Bit == DIR_INHERIT) {
                column->addWidget(check);
            } else if (box.FolderPart) {
                folderGrid->addWidget(check, folderCount / 2, folderCount % 2);
                ++folderCount;
            } else {
                fileGrid->addWidget(check, fileCount / 2, fileCount % 2);
                ++fileCount;
            }
        }
        if (form == Form::Group) {
            auto* fileNote = new QLabel(Text(ids::kFileNote));
            auto* folderNote = new QLabel(Text(ids::kFolderNote));
            // The notes span column 2 beside the checks: five file rights fill three rows, four
            // folder rights two.
            fileGrid->addWidget(fileNote, 0, 2, 3, 1);
            folderGrid->addWidget(folderNote, 0, 2, 2, 1);
            fileGrid->setColumnStretch(2, 1);
            folderGrid->setColumnStretch(2, 1);
        }
        column->addWidget(files);
        column->addWidget(folders);
        return column;
    };
    if (form == Form::Group) {
        rightsLayout->addLayout(makeColumn(false));
    } else {
        auto* columns = new QHBoxLayout;
        auto* own = new QGroupBox(Text(ids::kAccountUsers));
        own->setLayout(makeColumn(false));
        auto* members = new QGroupBox(Text(ids::kGroupUsers));
        members->setLayout(makeColumn(true));
        columns->addWidget(own);
        columns->addWidget(members);
        rightsLayout->addLayout(columns);
        // Only an account gets the chmod check; Load, accept and Box test m_chmod before use.
        m_chmod = new QCheckBox(Text(ids::kAllowSiteChmod));
        m_chmod->setObjectName(QStringLiteral("1034"));
        rightsLayout->addWidget(m_chmod);
    }

    auto* buttons = new QHBoxLayout;
    m_expand = new tk::CRoundRectButton(QStringLiteral(">>>"));
    auto* ok = new tk::CRoundRectButton(Text(ids::kOkButton));
    auto* cancel = new tk::CRoundRectButton(Text(ids::kCancelButton));
    connect(ok, &QPushButton::clicked, this, &CDirAccessDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CDirAccessDlg::reject);
    buttons->addWidget(m_expand);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    // The rights part comes below the buttons, so showing it grows the dialog downward.
    layout->addWidget(m_rights);
    // Hides the rights part until ">>>" is pressed, unless SF_EXPAND_DIALOGS shows it always.
    m_expander = new ExpandHelper(this, m_expand, m_rights, LiveServerFlag(SF_EXPAND_DIALOGS));
    // Made the default once it is in the dialog: a button without a dialog
    // parent cannot tell it, and at show the dialog would take the first
    // button of its focus chain instead.
    ok->setDefault(true);
    // Shows the default rule set above in the new widgets.
    Load();
}

void CDirAccessDlg::SetRule(const CDirItem& rule) {
    m_rule = rule;
    Load();
}

// The check with dialog id `id`: 1034 is the chmod check where it exists, 1018 the switched-off
// check, otherwise the first entry of m_boxes with that id; nullptr when none matches.
QCheckBox* CDirAccessDlg::Box(int id) const {
    if (m_chmod && id == 1034)
        return m_chmod;
    if (id == 1018)
        return m_off;
    for (const auto& [box, check] : m_boxes)
        if (box.Id == id)
            return check;
    return nullptr;
}

void CDirAccessDlg::Load() {
    // A negative quota shows as 0, and the edit shows 0 (unlimited) as empty.
    m_quotaValue = m_rule.Quota > 0 ? m_rule.Quota : 0;
    m_quota->SetValue(m_quotaValue, true);
    m_path->setText(QString::fromStdString(m_rule.Path));
    m_path->setToolTip(m_path->text());
    m_off->setChecked(m_rule.IsDisabled() == 1);
    if (m_chmod)
        m_chmod->setChecked(m_rule.IsChmodAllowed() == 1);
    for (const auto& [box, check] : m_boxes)
        check->setChecked(m_rule.TestBits(box.Member ? box.Bit << DIR_GROUP_SHIFT : box.Bit));
}

// Only opens the rights part; false never closes it.
void CDirAccessDlg::SetOpenExpanded(bool on) {
    if (on && !m_expander->Expanded())
        m_expander->Toggle();
}

// Normalise reads the edit even when it never lost the focus, so a quota typed just before OK is
// still taken; below 0 becomes 0.
void CDirAccessDlg::TakeQuota() {
    m_quotaValue = m_quota->Normalise();
    m_rule.Quota = m_quotaValue;
}

void CDirAccessDlg::BrowseFolder() {
    // Browsing starts at m_home when it is set, otherwise at the path typed.
    tk::CFolderPicker picker(m_home.isEmpty() ? m_path->text() : m_home, this);
    if (picker.DoModal() == tk::CFolderPicker::kAccepted) {
        m_path->setText(picker.GetFolderPath());
        m_path->setToolTip(m_path->text());
    }
}

void CDirAccessDlg::accept() {
    // The quota is taken before the path check, so it stays in m_rule even when an empty path
    // keeps the dialog open.
    TakeQuota();
    const QString path = m_path->text().trimmed();
    m_path->setText(path);
    if (path.isEmpty()) {
        // Returning without QDialog::accept leaves the dialog open for a path.
        Prompter().Tell(ids::kMsgNoFolder, EPromptKind::Warning);
        return;
    }
    m_rule.Quota = m_quotaValue;
    m_rule.Path = path.toStdString();
    if (m_chmod)
        m_rule.SetChmodAllowed(m_chmod->isChecked() ? 1 : 0);
    bool ownWriteLink = false, memberWriteLink = false;
    // The rights go through the rule kinds' own setters, which know where
    // each set lies in the word.
    if (m_form == Form::User) {
        // The setters work on a copy of the whole state, so bits they do not touch, such as the
        // chmod right set just above, are carried back unchanged.
        CUserDirItem rights;
        rights.State = m_rule.State;
        for (const auto& [box, check] : m_boxes) {
            const int on = check->isChecked() ? 1 : 0;
            if (box.Member)
                rights.SetGroupRight(on, box.Bit);
            else
                rights.SetRight(on, box.Bit);
        }
        m_rule.State = rights.State;
    } else {
        CGroupDirItem rights;
        rights.State = m_rule.State;
        for (const auto& [box, check] : m_boxes)
            rights.SetRight(check->isChecked() ? 1 : 0, box.Bit);
        m_rule.State = rights.State;
    }
    // Set after the rights are copied back, so that copy cannot overwrite it.
    m_rule.SetDisabled(m_off->isChecked() ? 1 : 0);
    // True when both write and link are set at `shift`: 0 for the own rights, DIR_GROUP_SHIFT for
    // the members' rights, which only an account's rule has.
    auto both = [&](DWORD shift) {
        return m_rule.TestBits(DIR_WRITE << shift) && m_rule.TestBits(DIR_LINK << shift);
    };
    ownWriteLink = both(0);
    memberWriteLink = m_form == Form::User && both(DIR_GROUP_SHIFT);
    if (ownWriteLink || memberWriteLink) {
        // Any answer but Yes keeps the dialog open so the rights can be changed.
        if (Prompter().Ask(Text(ids::kAskWriteAndLink), EPromptButtons::YesNo,
                           EPromptKind::Error) != EPromptAnswer::Yes)
            return;
    }
    QDialog::accept();
}

} // namespace bv::dlg
