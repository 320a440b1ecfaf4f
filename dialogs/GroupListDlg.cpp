#include "dialogs/GroupListDlg.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "dialogs/GroupSetupDlg.h"
#include "dialogs/IconSelectDlg.h"
#include "guibase/HelpContext.h"
#include "guibase/HelpContexts.h"
#include "guibase/Prompter.h"
#include "resources/StringIds.h"
#include "resources/module/ResourceModule.h"
#include "toolkit/FullRowList.h"
#include "toolkit/OwnerDrawnMenu.h"
#include "toolkit/RoundButton.h"

namespace bv::dlg {

namespace {

constexpr int kIconProgram = 140;

// The text up to its first '%': the line with nothing selected.
QString Cut(unsigned id) {
    const QString text = Text(id);
    const int at = text.indexOf('%');
    return at < 0 ? text : text.left(at);
}

// Whether OK ended it. The edit dialog leaves its own help context behind, by OK
// or by Cancel: the list's comes back, or F1 in the list would open the
// edit dialog's page.
bool RunEditDialog(CGroupSetupDlg& dialog) {
    const bool accepted = dialog.exec() == QDialog::Accepted;
    SetHelpContext(help::kGroupList);
    return accepted;
}

QString Filled(unsigned id, const QString& value) {
    QString text = Text(id);
    static const QStringList kSpecs = {"%s", "%ld"};
    for (const QString& spec : kSpecs) {
        const int at = text.indexOf(spec);
        if (at >= 0)
            return text.replace(at, spec.size(), value);
    }
    return text;
}

} // namespace

CGroupListDlg::CGroupListDlg(CGroupManager& groups, QWidget* parent)
    : SettingsDialog(parent, help::kGroupList, true), m_groups(groups) {
    setWindowTitle(Text(ids::kGroupSetupTitle));
    auto* top = new QHBoxLayout(this);

    // The list panel and the summary panel, each framed raised.
    QFrame* listPanel = MakeRaisedPanel();
    auto* left = new QVBoxLayout(listPanel);
    left->addWidget(new QLabel(Text(ids::kGroupList)));
    m_list = MakeNameList({{Text(ids::kColAccountId), 130}}, this);
    left->addWidget(m_list, 1);
    auto* buttons = new QHBoxLayout;
    auto* add = new tk::CRoundRectButton(Text(ids::kAddGroup));
    auto* edit = new tk::CRoundRectButton(Text(ids::kEditGroup));
    auto* remove = new tk::CRoundRectButton(Text(ids::kDeleteGroup));
    buttons->addWidget(add);
    buttons->addWidget(edit);
    buttons->addWidget(remove);
    left->addLayout(buttons);
    top->addWidget(listPanel, 1);

    QFrame* summaryPanel = MakeRaisedPanel();
    auto* right = new QVBoxLayout(summaryPanel);
    auto* okCancel = new QHBoxLayout;
    auto* ok = new tk::CRoundRectButton(Text(ids::kOkButton));
    auto* cancel = new tk::CRoundRectButton(Text(ids::kCancelButton));
    m_icon = new QLabel;
    m_icon->setFixedSize(36, 36);
    okCancel->addWidget(m_icon);
    okCancel->addStretch(1);
    okCancel->addWidget(ok);
    okCancel->addWidget(cancel);
    right->addLayout(okCancel);
    auto* summary = new QGroupBox(Text(ids::kSummary));
    auto* summaryLayout = new QVBoxLayout(summary);
    for (int i = 0; i < 9; ++i) {
        auto* line = new QLabel;
        line->setTextInteractionFlags(Qt::NoTextInteraction);
        // The longer lines (the members line, a deep home folder) wrap
        // instead of running past the panel's edge.
        line->setWordWrap(true);
        m_summary.push_back(line);
        summaryLayout->addWidget(line);
    }
    summaryLayout->addSpacing(8);
    summaryLayout->addWidget(new QLabel(Text(ids::kNotesColon)));
    m_comment = new QLabel;
    m_comment->setWordWrap(true);
    m_comment->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    summaryLayout->addWidget(m_comment, 1);
    right->addWidget(summary, 1);
    top->addWidget(summaryPanel, 1);
    resize(660, 420);
    // Made the default once it is in the dialog: a button without a dialog
    // parent cannot tell it, and at show the dialog would take the first
    // button of its focus chain instead.
    ok->setDefault(true);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(add, &QPushButton::clicked, this, &CGroupListDlg::AddGroup);
    connect(edit, &QPushButton::clicked, this, &CGroupListDlg::EditGroup);
    connect(remove, &QPushButton::clicked, this, &CGroupListDlg::DeleteGroup);
    connect(m_list, &tk::CFullRowListCtrl::rowDoubleClicked, this, [this](int row) {
        if (row >= 0)
            EditGroup();
    });
    // A click makes the row current before it selects it, so the summary
    // follows the selection as well as the current row.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CGroupListDlg::ShowSummary);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CGroupListDlg::ShowSummary);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        auto* menu = tk::NewContextMenu(this);
        const bool has = m_list->GetCurSel() >= 0;
        // The commands of menu 136, whose ids pick their images.
        menu->addAction(Text(ids::kAddItem), this, &CGroupListDlg::AddGroup)->setData(32796);
        QAction* edit = menu->addAction(Text(ids::kEditItem), this, &CGroupListDlg::EditGroup);
        edit->setData(32798);
        edit->setEnabled(has);
        QAction* remove =
            menu->addAction(Text(ids::kDeleteItem), this, &CGroupListDlg::DeleteGroup);
        remove->setData(32797);
        remove->setEnabled(has);
        tk::TrackPopupMenu(menu, m_list->viewport()->mapToGlobal(at));
    });
    Fill();
    ShowSummary();
}

void CGroupListDlg::OpenForGroup(const std::string& name, int page) {
    m_openForGroup = true;
    m_groupName = name;
    m_openLogOptions = page == 0;
}

void CGroupListDlg::Fill() {
    tk::FullRowListModel* rows = m_list->ListModel();
    rows->Clear();
    for (int i = 0; i < m_groups.GetCount(); ++i)
        rows->AppendRow({{FromStd(m_groups.GetGroup(i)->GroupName)}, -1, 0, 0});
}

void CGroupListDlg::ShowSummary() {
    const int row = m_list->GetCurSel();
    const CGroup* group = m_groups.GetGroup(row);
    if (!group) {
        m_icon->setPixmap(res::ResourceModule::Icon(kIconProgram).pixmap(32, 32));
        const unsigned cut[] = {ids::kLineName,      ids::kLineHome,         ids::kLineConnections,
                                ids::kLineSpeed,     ids::kLineMembersShown, ids::kLineLogOff,
                                ids::kLineLogFolder, ids::kLineAddressRules, ids::kLineFolderRules};
        for (std::size_t i = 0; i < m_summary.size(); ++i)
            m_summary[i]->setText(Cut(cut[i]));
        m_summary[4]->setText(Text(ids::kLineMembersShown));
        m_summary[5]->setText(Text(ids::kLineLogOff));
        m_comment->setText(QStringLiteral(" "));
        return;
    }
    QPixmap icon = res::ResourceModule::Icon(kIconProgram).pixmap(32, 32);
    if (group->ICLIndex >= 0) {
        const QList<QImage> icons = CIconSelectDlg::ReadIcons(FromStd(group->ICLFileName));
        if (group->ICLIndex < icons.size())
            icon = QPixmap::fromImage(icons[group->ICLIndex])
                       .scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    m_icon->setPixmap(icon);
    m_summary[0]->setText(Filled(ids::kLineName, FromStd(group->GroupName)));
    m_summary[1]->setText(Filled(ids::kLineHome, FromStd(group->HomePath)));
    m_summary[2]->setText(Filled(ids::kLineConnections, QString::number(group->MaxConnectUser)));
    m_summary[3]->setText(Filled(ids::kLineSpeed, QString::number(group->MaxSpeed)));
    m_summary[4]->setText(
        Text(group->RootShowID == 1 ? ids::kLineMembersShown : ids::kLineMembersHidden));
    m_summary[5]->setText(Text(group->Log.IsWrite == 1 ? ids::kLineLogOn : ids::kLineLogOff));
    m_summary[6]->setText(Filled(ids::kLineLogFolder, FromStd(group->Log.PathName)));
    m_summary[7]->setText(Filled(ids::kLineAddressRules, QString::number(group->IPItems.size())));
    m_summary[8]->setText(Filled(ids::kLineFolderRules, QString::number(group->DirItems.size())));
    m_comment->setText(FromStd(group->Comment));
}

void CGroupListDlg::AddGroup() {
    CGroupSetupDlg dlg(m_groups, this);
    dlg.SetGroup(CGroup{}, false);
    if (!RunEditDialog(dlg))
        return;
    auto group = std::make_unique<CGroup>();
    group->Copy(dlg.Group());
    // The editor's checks leave the store nothing to refuse.
    if (!m_groups.AddGroup(std::move(group))) {
        Prompter().Tell(ids::kMsgGroupNameTaken, EPromptKind::Warning);
        return;
    }
    // The new group only gets its row; the selection and the summary stay
    // on the group the administrator had chosen.
    m_list->ListModel()->AppendRow(
        {{FromStd(m_groups.GetGroup(m_groups.GetCount() - 1)->GroupName)}, -1, 0, 0});
}

void CGroupListDlg::EditGroup() {
    const int row = m_list->GetCurSel();
    CGroup* group = m_groups.GetGroup(row);
    if (!group)
        return;
    CGroupSetupDlg dlg(m_groups, this);
    dlg.SetGroup(*group, true);
    dlg.SetOpenLogOptions(m_openForGroup && m_openLogOptions);
    if (!RunEditDialog(dlg))
        return;
    // Through the store's own check, so no rename it would not save gets in.
    if (!m_groups.SetGroup(row, dlg.Group())) {
        Prompter().Tell(ids::kMsgGroupNameTaken, EPromptKind::Warning);
        return;
    }
    Fill();
    m_list->SetCurSel(row);
    ShowSummary();
}

void CGroupListDlg::DeleteGroup() {
    const int row = m_list->GetCurSel();
    const CGroup* group = m_groups.GetGroup(row);
    if (!group)
        return;
    const QString question = Filled(ids::kMsgDeleteGroup, FromStd(group->GroupName));
    if (Prompter().Ask(question, EPromptButtons::YesNo, EPromptKind::Question) == EPromptAnswer::No)
        return;
    // Accounts keep the name of a deleted group; they show it as missing.
    m_groups.RemoveGroupAt(row);
    Fill();
    ShowSummary();
}

void CGroupListDlg::showEvent(QShowEvent* e) {
    SettingsDialog::showEvent(e);
    if (e->spontaneous())
        return;
    if (m_offset) {
        m_offset = false;
        move(pos() + QPoint(50, 20));
    }
    if (m_openForGroup) {
        const int row = m_groups.FindGroupIndex(m_groupName);
        if (row >= 0) {
            m_list->SetCurSel(row);
            QTimer::singleShot(0, this, &CGroupListDlg::EditGroup);
        }
    }
}

} // namespace bv::dlg
