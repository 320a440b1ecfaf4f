/*
 * The temporary black list window and its entry dialog. The view shows the engine's black list,
 * which it reaches through the main window's IEngineHost, and reloads it whenever the hub reports
 * a change. Row i of the view is entry i of that list, and the Edit, Delete and Permanent commands
 * look entries up by that row. Every command goes through RunCommand, whether it comes from the
 * toolbar, the right-click menu, a double click or the main window's menu. The child frame owns
 * the toolbar, and SetView wires it to the view. While the view lives, g_pBlackListView points at
 * it.
 */
#include "shell/BlackList.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <ctime>

#include "guibase/HelpContext.h"
#include "guibase/HelpContexts.h"
#include "guibase/Prompter.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "resources/module/ResourceModule.h"
#include "shell/BVSMainFrame.h"
#include "shell/EasyMove.h"
#include "shell/SessionMenu.h"
#include "shell/SettingsCommit.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "store/Users.h"
#include "toolkit/FullRowList.h"
#include "toolkit/OwnerDrawnMenu.h"

namespace bv {

namespace {

// Resource ids: kContextMenu is the right-click menu that MakeResourceMenu loads, and kToolbar is
// the button layout that MakeToolBar reads.
constexpr int kContextMenu = 140;
constexpr int kToolbar = 141;
// The toolbar's pictures: normal, hot (under the mouse) and disabled.
constexpr int kNormalImages = 153;
constexpr int kHotImages = 154;
constexpr int kDisabledImages = 155;
// Fixed size of each button widget that Qt makes for a toolbar action.
constexpr QSize kButtonSize(31, 30);

// Looks up a string-table entry by id and converts it to a QString.
QString Text(unsigned id) {
    return QString::fromStdString(res::LoadString(id));
}

// Formats a time as local time in the form year-month-day followed by the time in parentheses.
// localtime_r fills this function's own struct instead of a shared one, and 64 bytes is far more
// than the roughly 21 characters written.
QString TimeText(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char buffer[64] = {};
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d(%H:%M:%S)", &local);
    return QString::fromLatin1(buffer);
}

// The toolbar of the window from its resource: one button per command with
// its normal, hot and disabled picture, a gap per separator.
QToolBar* MakeToolBar(QWidget* parent) {
    auto* bar = new QToolBar(parent);
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    auto toolbar = res::ResourceModule::Toolbar(kToolbar);
    // If the resource has no toolbar, the bar comes back empty, with no buttons and no icon size
    // set.
    if (!toolbar)
        return bar;
    const QSize size = toolbar->imageSize;
    bar->setIconSize(size);
    // The strips are drawn on pure blue, their key colour.
    const QColor key(0, 0, 255);
    // The three strips are cut into images of the toolbar's image width. QIcon::Active is the mode
    // Qt uses while the mouse is over a button.
    const std::pair<QIcon::Mode, res::CImageList> strips[] = {
        {QIcon::Normal, res::ResourceModule::ImageList(kNormalImages, size.width(), key)},
        {QIcon::Active, res::ResourceModule::ImageList(kHotImages, size.width(), key)},
        {QIcon::Disabled, res::ResourceModule::ImageList(kDisabledImages, size.width(), key)}};
    for (int id : toolbar->entries) {
        // An entry of 0 in the toolbar resource marks a separator.
        if (id == 0) {
            bar->addSeparator();
            continue;
        }
        QIcon icon;
        // ImageIndex maps the command id to its position in the strips. When a strip has no image
        // at that position, that mode is left out and Qt falls back to a pixmap it has.
        const int index = toolbar->ImageIndex(id);
        for (const auto& [mode, images] : strips)
            if (const QPixmap image = images.Image(index); !image.isNull())
                icon.addPixmap(image, mode);
        QAction* action = bar->addAction(icon, res::ResourceModule::ToolTip(unsigned(id)));
        action->setToolTip(res::ResourceModule::ToolTip(unsigned(id)));
        action->setStatusTip(res::ResourceModule::StatusTip(unsigned(id)));
        // The command id stored here is how AttachToolBar and EnableToolBar find the buttons.
        // Separators carry no data and are skipped.
        action->setData(id);
        if (QWidget* button = bar->widgetForAction(action))
            button->setFixedSize(kButtonSize);
    }
    return bar;
}

// Add and Permanent refuse with a notice while the current settings hold no accounts.
bool HasAnyAccount() {
    return CurrentSettings()->Users.GetCount() > 0;
}

} // namespace

// A QPointer turns null by itself once the view is deleted; the destructor also clears it.
QPointer<CBlackListVeiw> g_pBlackListView;

bool CheckBlackListAddress(const QString& text, QString* normalised) {
    // ASCII digits only: a full-width digit (an input method's full-width
    // mode) is a digit to Unicode, but the address it makes matches no
    // client, so the entry would deny nobody.
    for (QChar c : text)
        if ((c < QLatin1Char('0') || c > QLatin1Char('9')) && c != QLatin1Char('.'))
            return false;
    if (text.count(QLatin1Char('.')) != 3)
        return false;
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts)
        if (part.isEmpty() || part.size() > 3)
            return false;
    if (normalised)
        *normalised = parts.join(QLatin1Char('.'));
    return true;
}

// ---- entry dialog -----------------------------------------------------------

CBlackListItemDlg::CBlackListItemDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Text(ids::kItemTitle));
    InstallEasyMove(this, [this] { return this; });
    auto* form = new QFormLayout;
    m_time = new QLabel(this);
    m_combo = new QComboBox(this);
    m_address = new QLineEdit(this);
    form->addRow(Text(ids::kTime), m_time);
    form->addRow(Text(ids::kColAccountId), m_combo);
    form->addRow(Text(ids::kAddress), m_address);
    auto* ok = new QPushButton(Text(ids::kOkButton), this);
    auto* cancel = new QPushButton(Text(ids::kCancelButton), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CBlackListItemDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CBlackListItemDlg::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // The clock in the dialog updates once a second. Stopping the timer when the dialog finishes
    // keeps a closed dialog from updating.
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &CBlackListItemDlg::Tick);
    connect(this, &QDialog::finished, m_timer, &QTimer::stop);
    setMinimumWidth(320);
}

// Runs once: showEvent calls it, and tests may call it before that. The flag keeps a second call
// from adding every account to the combo again.
void CBlackListItemDlg::Prepare() {
    if (m_prepared)
        return;
    m_prepared = true;
    QStringList ids;
    std::shared_ptr<const CSettingsSnapshot> settings = CurrentSettings();
    for (int i = 0; i < settings->Users.GetCount(); ++i)
        if (const CUser* user = settings->Users.GetUser(i))
            ids << QString::fromStdString(user->ID);
    // Sorted case-insensitively. Index -1 leaves no account chosen, and accept refuses the dialog
    // in that state.
    ids.sort(Qt::CaseInsensitive);
    m_combo->addItems(ids);
    m_combo->setCurrentIndex(-1);
    if (!UserID.isEmpty()) {
        // The entry's own account when it still exists, so that confirming
        // an unchanged entry keeps it; else the first account beginning with
        // the preset, searched from the second entry and wrapping back to the
        // first.
        int chosen = m_combo->findText(UserID, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // Example: items "adam", "bob", "bobby" with the preset "bo" and no exact match. At k=1,
        // i=1 and "bob" matches. If only item 0 matched, it would be found at k=3, since i=3%3=0.
        // With an empty combo the loop never runs, so there is no modulo by zero and nothing is
        // chosen.
        const int n = m_combo->count();
        for (int k = 1; chosen < 0 && k <= n; ++k) {
            const int i = k % n;
            if (m_combo->itemText(i).startsWith(UserID, Qt::CaseInsensitive))
                chosen = i;
        }
        m_combo->setCurrentIndex(chosen);
    }
    m_address->setText(Address);
    // Shows the time at once instead of after the first second.
    Tick();
    m_timer->start(1000);
}

void CBlackListItemDlg::showEvent(QShowEvent* event) {
    Prepare();
    QDialog::showEvent(event);
}

void CBlackListItemDlg::Tick() {
    m_time->setText(TimeText(std::time(nullptr)));
}

// Checks the address first, then the account. On a failure the offending control gets focus, a
// warning is shown and the dialog stays open. Only on success are Address and UserID overwritten.
void CBlackListItemDlg::accept() {
    QString address;
    if (!CheckBlackListAddress(m_address->text(), &address)) {
        m_address->setFocus();
        Prompter().Tell(ids::kMsgBadAddress, EPromptKind::Warning);
        return;
    }
    if (m_combo->currentIndex() < 0) {
        m_combo->setFocus();
        Prompter().Tell(ids::kMsgNoId, EPromptKind::Warning);
        return;
    }
    Address = address;
    UserID = m_combo->currentText();
    m_timer->stop();
    QDialog::accept();
}

// ---- the window -------------------------------------------------------------

CBlackListVeiw::CBlackListVeiw(CBVSDoc& doc, CBVSMainFrame& frame)
    : CMonitorView(doc), m_frame(frame) {
    doc.SetTitle(Text(ids::kBlackListTitle));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // A list window, as the log windows' lists are: the skin reaches it as one.
    m_list = new tk::CListViewEx(this);
    m_list->SetBkBitmapPicker(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->ListModel()->SetColumns({{Text(ids::kTimeColumn), 150, Qt::AlignLeft},
                                     {Text(ids::kColAccountId), 110, Qt::AlignLeft},
                                     {Text(ids::kAddress), 150, Qt::AlignLeft}});
    m_list->ApplyColumns();
    m_list->SetFullRowSelect(true);
    m_list->SetColumnLines(true);
    layout->addWidget(m_list, 1);
    InstallEasyMove(m_list->viewport(), [this] { return Document().Frame(); });

    // Calls to enable do nothing until AttachToolBar has given the view its toolbar.
    auto enable = [this] { EnableToolBar(); };
    // A click makes the row current before it selects it, and a row is the
    // current entry only once it is both: the buttons follow both changes.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, enable);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, enable);
    // A reload or a removed row can drop the current row, so the buttons are checked again.
    connect(m_list->ListModel(), &QAbstractItemModel::modelReset, this, enable);
    connect(m_list->ListModel(), &QAbstractItemModel::rowsRemoved, this, enable);
    // Edit needs a current row; IsCommandEnabled checks that inside RunCommand.
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this] { RunCommand(kEdit); });

    // Reloads once the event loop turns, after the command that added the entry.
    connect(&m_frame.Hub(), &CMainFrameHub::BlackListChanged, this, &CBlackListVeiw::Reload,
            Qt::QueuedConnection);
    Reload();
    enable();
    g_pBlackListView = this;
    SetHelpContext(help::kBlackList);
}

// The global is cleared only if it still points at this view, and the help context is reset only
// if it is still this window's.
CBlackListVeiw::~CBlackListVeiw() {
    if (g_pBlackListView == this)
        g_pBlackListView = nullptr;
    if (HelpContext() == help::kBlackList)
        SetHelpContext(help::kNone);
}

// Each command button captures its own id and runs it through RunCommand. Actions without data,
// such as separators, are skipped.
void CBlackListVeiw::AttachToolBar(QToolBar* bar) {
    m_toolBar = bar;
    for (QAction* action : bar->actions())
        if (action->data().isValid())
            connect(action, &QAction::triggered, this,
                    [this, id = action->data().toInt()] { RunCommand(id); });
    EnableToolBar();
}

// m_toolBar is a QPointer: it is null before AttachToolBar and again once the toolbar is
// destroyed.
void CBlackListVeiw::EnableToolBar() {
    if (!m_toolBar)
        return;
    for (QAction* action : m_toolBar->actions())
        if (action->data().isValid())
            action->setEnabled(IsCommandEnabled(action->data().toInt()));
}

// Rebuilds every row in the engine's order. That order is what makes a view row usable as an index
// into BlackList().
void CBlackListVeiw::Reload() {
    tk::FullRowListModel& model = *m_list->ListModel();
    model.Clear();
    for (const CBlackListEntry& entry : m_frame.EngineHost().BlackList())
        model.AppendRow(tk::ListRow{{TimeText(entry.Time), QString::fromStdString(entry.UserID),
                                     QString::fromStdString(entry.IPAddress)}});
}

// Add is always enabled; every other command needs a current row (GetCurSel() >= 0).
bool CBlackListVeiw::IsCommandEnabled(int id) const {
    return id == kAdd || m_list->GetCurSel() >= 0;
}

void CBlackListVeiw::AddEntry(const std::string& userId, const std::string& ip) {
    m_frame.EngineHost().AddBlackList(userId, ip);
    // Reloading shows a pair that was listed already only once.
    Reload();
}

// The engine changes first; the view then updates only the account and address cells, and the time
// cell keeps its value.
bool CBlackListVeiw::ChangeEntry(int row, const std::string& userId, const std::string& ip) {
    if (row < 0 || !m_frame.EngineHost().ChangeBlackList(row, userId, ip))
        return false;
    m_list->ListModel()->SetCell(row, 1, QString::fromStdString(userId));
    m_list->ListModel()->SetCell(row, 2, QString::fromStdString(ip));
    return true;
}

bool CBlackListVeiw::DeleteEntry(int row) {
    // A fresh copy of the list supplies the entry's account and address. The entry is removed from
    // the engine by that pair, then from the view by its row.
    const std::vector<CBlackListEntry> list = m_frame.EngineHost().BlackList();
    if (row < 0 || row >= static_cast<int>(list.size()))
        return false;
    m_frame.EngineHost().RemoveBlackList(list[row].UserID, list[row].IPAddress);
    RemoveRow(row);
    return true;
}

void CBlackListVeiw::RemoveRow(int row) {
    m_list->ListModel()->RemoveRow(row);
    // The list would make the next entry current; none is, so that a second
    // click does not act on an entry the user never chose.
    m_list->SetCurSel(-1);
}

// Adds a deny rule for the entry's address to the entry's account, then takes the entry off the
// list. If the account no longer exists, it fails with no notice. If the account already has an
// active deny rule for that address, it shows a notice and fails. In both cases the entry stays.
bool CBlackListVeiw::MakePermanent(int row) {
    if (!HasAnyAccount()) {
        Prompter().Tell(ids::kNoAccount);
        return false;
    }
    const std::vector<CBlackListEntry> list = m_frame.EngineHost().BlackList();
    if (row < 0 || row >= static_cast<int>(list.size()))
        return false;
    const CBlackListEntry entry = list[row];
    // The account change stays in memory until the next save; no notice.
    bool alreadyDenied = false;
    const bool added = CSettingsCommit().Commit([&] {
        // The lambda returns false before touching the account in both refusal cases, so the
        // account is left unchanged.
        CUser* user = g_UserManager.FindUser(entry.UserID);
        if (!user)
            return false;
        for (const CIPItem& rule : user->IPItems)
            if (!rule.IsAllow() && !rule.IsDisabled() && rule.Address == entry.IPAddress) {
                alreadyDenied = true;
                return false;
            }
        CIPItem rule;
        rule.Address = entry.IPAddress;
        rule.State = 0;
        // The new rule goes first among the account's rules.
        user->IPItems.insert(user->IPItems.begin(), rule);
        return true;
    });
    if (alreadyDenied)
        Prompter().Tell(ids::kAlreadyDenied);
    if (!added)
        return false;
    // The entry leaves the engine's list and the view only once its account has the rule.
    m_frame.EngineHost().RemoveBlackList(entry.UserID, entry.IPAddress);
    RemoveRow(row);
    return true;
}

// Checks again that the command is enabled, so a stale button or menu item does nothing. The row
// is read once, before any dialog opens.
void CBlackListVeiw::RunCommand(int id) {
    if (!IsCommandEnabled(id))
        return;
    const int row = m_list->GetCurSel();
    // Uses RunDialog when it is set, and a modal exec() otherwise.
    auto run = [this](CBlackListItemDlg& dialog) {
        return RunDialog ? RunDialog(dialog) : dialog.exec() == QDialog::Accepted;
    };
    switch (id) {
    case kAdd: {
        if (!HasAnyAccount()) {
            Prompter().Tell(ids::kNoAccount);
            return;
        }
        CBlackListItemDlg dialog(this);
        if (run(dialog))
            AddEntry(dialog.UserID.toStdString(), dialog.Address.toStdString());
        break;
    }
    case kEdit: {
        // The dialog is preset with the entry's values, so Prepare selects the entry's own account
        // and confirming without changes keeps the entry as it was.
        const std::vector<CBlackListEntry> list = m_frame.EngineHost().BlackList();
        if (row < 0 || row >= static_cast<int>(list.size()))
            return;
        CBlackListItemDlg dialog(this);
        dialog.UserID = QString::fromStdString(list[row].UserID);
        dialog.Address = QString::fromStdString(list[row].IPAddress);
        if (run(dialog))
            ChangeEntry(row, dialog.UserID.toStdString(), dialog.Address.toStdString());
        break;
    }
    case kDelete:
        DeleteEntry(row);
        break;
    case kPermanent:
        MakePermanent(row);
        break;
    default:
        break;
    }
}

// Returns true to claim the four entry commands for this window; false leaves other commands to
// other targets.
bool CBlackListVeiw::OnUpdateCommand(tk::CommandState& state) const {
    switch (state.id) {
    case kAdd:
    case kEdit:
    case kDelete:
    case kPermanent:
        state.Enable(IsCommandEnabled(state.id));
        return true;
    default:
        return false;
    }
}

void CBlackListVeiw::OnCommand(int id) {
    RunCommand(id);
}

QMenu* CBlackListVeiw::MakeContextMenu() {
    // The menu's items are enabled by the same rule as the toolbar buttons.
    QMenu* menu = MakeResourceMenu(this, kContextMenu, 0, [this](int id) { RunCommand(id); });
    if (menu)
        for (QAction* action : menu->actions())
            if (action->data().isValid())
                action->setEnabled(IsCommandEnabled(action->data().toInt()));
    return menu;
}

void CBlackListVeiw::contextMenuEvent(QContextMenuEvent* event) {
    if (QMenu* menu = MakeContextMenu())
        tk::TrackPopupMenu(menu, event->globalPos());
}

// ---- the frame ---------------------------------------------------------------

CBlackListChildFrame::CBlackListChildFrame(CBVSMainFrame& main, std::unique_ptr<CBVSDoc> doc)
    : CBVSChildFrame(main, std::move(doc)) {
    // The toolbar area of an inner main window is the band that carries the
    // flat toolbar, its gripper always shown.
    m_rebar = new QMainWindow(nullptr, Qt::Widget);
    // Turns off QMainWindow's default right-click menu, which lists its toolbars to show or hide.
    m_rebar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_toolBar = MakeToolBar(m_rebar);
    // The toolbar stays movable, which keeps its handle, but it cannot float and may sit only in
    // the top area, so it never leaves the band.
    m_toolBar->setMovable(true);
    m_toolBar->setFloatable(false);
    m_toolBar->setAllowedAreas(Qt::TopToolBarArea);
    m_rebar->addToolBar(Qt::TopToolBarArea, m_toolBar);
    setWidget(m_rebar);
}

// The view becomes the inner window's central widget. AttachToolBar then wires the buttons created
// in the constructor and sets which ones are enabled.
void CBlackListChildFrame::SetView(CBlackListVeiw* view) {
    m_rebar->setCentralWidget(view);
    view->AttachToolBar(m_toolBar);
}

} // namespace bv
