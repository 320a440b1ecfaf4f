/*
 * Builds the information pane: a tab sheet with a server page (bound address, port, limits, and
 * the free and total space of each file system the settings use) and a connections page listing
 * the online sessions, filterable by group. Both pages derive from CInfoPage, which scrolls their
 * controls once the pane is smaller than the controls' design size. The pane refreshes the server
 * page on a timer and routes the main window's notices: settings changes to the server page,
 * account changes and session notices to the connections page. An event filter on the pane and its
 * children passes keys to the main window's accelerators, sets the help context on clicks and
 * focus, and sends the wheel to the page.
 */
#include "shell/InfoPane.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <ctime>
#include <set>

#include "engine/EngineSink.h"
#include "guibase/GuiEvents.h"
#include "guibase/HelpContext.h"
#include "guibase/HelpContexts.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "resources/module/ResourceModule.h"
#include "shell/BVSMainFrame.h"
#include "shell/CommandIds.h"
#include "shell/SessionInfo.h"
#include "shell/SessionMenu.h"
#include "shell/SessionTableModel.h"
#include "store/Snapshot.h"
#include "store/SystemUtil.h"
#include "toolkit/FullRowList.h"
#include "toolkit/OwnerDrawnMenu.h"
#include "toolkit/TabSheet.h"

namespace bv {
namespace {

constexpr int kTabImagesBitmap = 140;
constexpr int kSessionImagesBitmap = 137;
constexpr int kAcceleratorTable = 128;
constexpr int kUserSetupAccountPage = 1;

// Session notices carry this bit, which is how OnServerNotify tells them apart; masking it off
// gives the plain codes the switch in OnSessionNotify compares.
constexpr DWORD kSessionNoticeBit = 0x8000;
constexpr DWORD kSessionAdded = NOTIFY_SESSION_ADDED & ~kSessionNoticeBit;
constexpr DWORD kSessionUpdated = NOTIFY_SESSION_UPDATED & ~kSessionNoticeBit;
constexpr DWORD kSessionRemoved = NOTIFY_SESSION_REMOVED & ~kSessionNoticeBit;

// The smallest room the pages' controls are laid out in; a smaller pane
// scrolls them.
constexpr QSize kMinimumDesign(170, 230);
constexpr int kListMinimumHeight = 90;

QString Text(unsigned id) {
    return QString::fromStdString(res::LoadString(id));
}

// Only the local time of day is shown; a connect at 14:05:09 local time shows "14:05:09". The
// 16-byte buffer holds the 8 characters and the terminator.
QString ConnectTimeText(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[16] = {};
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return QString::fromLatin1(text);
}

// Every list of the pane is built alike: one row selected at a time, column lines, full-row
// selection that stays framed while the list lacks focus, and at least 90 pixels high.
tk::CFullRowListCtrl* MakeList(QWidget* parent, const std::vector<tk::ListColumn>& columns) {
    auto* list = new tk::CFullRowListCtrl(parent, tk::CFullRowListCtrl::Kind::Control);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->ListModel()->SetColumns(columns);
    list->ApplyColumns();
    list->SetColumnLines(true);
    list->SetFullRowSelect(true);
    list->SetSelFrameWhenInactive(true);
    list->SetBkBitmapPicker(true);
    list->setMinimumHeight(kListMinimumHeight);
    return list;
}

// The row's data field carries the session id, which RunCommand reads back to find the session the
// row stands for.
tk::ListRow SessionRow(const CSessionListEntry& info, ESessionImageFor when) {
    return tk::ListRow{{QString::fromStdString(info.UserID), ConnectTimeText(info.ConnectTime)},
                       SessionImageIndex(info.State, when),
                       0,
                       info.SessionID};
}

} // namespace

// The sessions of the selected group, and besides them the sessions added
// since the last refill that have not had their first update yet: the group
// of a session is known only from then on.
class CConnectPageFilter : public CSessionGroupFilter {
public:
    // The filter keeps a reference to the page's set, so it sees insertions at once; the page
    // makes it its own child, which keeps the set alive as long as the filter.
    CConnectPageFilter(const std::set<DWORD>& fresh, QObject* parent)
        : CSessionGroupFilter(parent), m_fresh(fresh) {}

    // The filter again with the group it has.
    void Refilter() { SetGroup(Group()); }

protected:
    // A row passes when its session is still fresh, whatever its group, or when the group filter
    // accepts it.
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const QModelIndex cell = sourceModel()->index(row, 0, parent);
        return m_fresh.count(cell.data(CSessionTableModel::kSessionIdRole).value<DWORD>()) != 0 ||
               CSessionGroupFilter::filterAcceptsRow(row, parent);
    }

private:
    const std::set<DWORD>& m_fresh;
};

// Base image 0, or 1 once logged in; any transfer replaces it with 3 for a download or 2
// otherwise. Being in a group adds 3, another's home adds 3, and virtual mode adds 9 but only on
// update. A logged-in session downloading inside a group gives 3 + 3 = 6; an upload in another's
// home outside any group gives 2 + 3 = 5.
int SessionImageIndex(const CSessionState& state, ESessionImageFor when) {
    using Running = CSessionState::Running;
    int image = state.LoggedIn ? 1 : 0;
    if (state.Transfer == Running::Download)
        image = 3;
    else if (state.Transfer != Running::None)
        image = 2;
    if (state.InGroup())
        image += 3;
    if (state.Mode == SessionModeKind::OtherHome)
        image += 3;
    if (when == ESessionImageFor::Update && state.Mode == SessionModeKind::Virtual)
        image += 9;
    return image;
}

// Collects the file-system root of every path the settings use (server log, and each group's and
// user's home, login message, log and folder rules). The set keeps each root once, in sorted
// order; a path whose root cannot be found is skipped, and a root whose space cannot be read is
// left out.
std::vector<CFileSystemSpace> UsedFileSystems(const CSettingsSnapshot& settings) {
    std::set<std::string> roots;
    auto mark = [&roots](const std::string& path) {
        std::string root;
        if (GetFileSystemRoot(path, root))
            roots.insert(root);
    };
    auto markAccount = [&mark](const auto& account) {
        mark(account.HomePath);
        mark(account.LoginMsgFile);
        mark(account.Log.PathName);
        for (const auto& rule : account.DirItems)
            mark(rule.Path);
    };
    mark(settings.Server.Log.PathName);
    for (int i = 0; i < settings.Groups.GetCount(); ++i)
        if (const CGroup* group = settings.Groups.GetGroup(i))
            markAccount(*group);
    for (int i = 0; i < settings.Users.GetCount(); ++i)
        if (const CUser* user = settings.Users.GetUser(i))
            markAccount(*user);

    std::vector<CFileSystemSpace> spaces;
    for (const std::string& root : roots) {
        CFileSystemSpace space{root, {}, {}};
        if (GetDiskSpaceText(root, space.Total, space.Free))
            spaces.push_back(std::move(space));
    }
    return spaces;
}

// ---- the pages' common layout ----------------------------------------------

CInfoPage::CInfoPage(QWidget* parent) : tk::CScrollDialog(parent) {}

void CInfoPage::SetDesignSize(QSize design) {
    m_design = design;
    FitContent();
}

void CInfoPage::resizeEvent(QResizeEvent* event) {
    tk::CScrollDialog::resizeEvent(event);
    FitContent();
}

// The controls keep their design size and grow with the page beyond it; a
// page smaller than the design scrolls.
void CInfoPage::FitContent() {
    // Without a design size the page leaves its scroll area alone.
    if (!m_design.isValid())
        return;
    const QSize room = maximumViewportSize();
    const int barWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // A scroll bar takes room from the other direction: if only one bar is needed, the room left
    // beside it decides whether the other is needed too. With a 170x230 design, a 180x200 room and
    // 16-pixel bars, the height needs a bar, which leaves 164 < 170 across, so both bars show.
    bool vertical = room.height() < m_design.height();
    bool horizontal = room.width() < m_design.width();
    if (vertical && !horizontal)
        horizontal = room.width() - barWidth < m_design.width();
    if (horizontal && !vertical)
        vertical = room.height() - barWidth < m_design.height();
    // In that example the total becomes 170 by 230, the design itself, since the room less the
    // bars (164 by 184) is smaller.
    const QSize total(std::max(m_design.width(), room.width() - (vertical ? barWidth : 0)),
                      std::max(m_design.height(), room.height() - (horizontal ? barWidth : 0)));
    if (total == TotalSize())
        return;
    // The two step sizes passed are a tenth and a hundredth of the design, rounded by QSize
    // division: a 170x230 design gives 17x23 and 2x2.
    SetScrollSizes(MM_TEXT, total, m_design / 10, m_design / 100);
}

// ---- server page -----------------------------------------------------------

CInfoServerPage::CInfoServerPage(CBVSMainFrame& frame, QWidget* parent)
    : CInfoPage(parent), m_frame(frame) {
    QWidget* content = Content();
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(6, 8, 6, 6);
    grid->setHorizontalSpacing(6);
    const QString labels[] = {Text(ids::kHomeLabel), Text(ids::kPortLabel), Text(ids::kMaxConLabel),
                              Text(ids::kMaxSpeedLabel)};
    // Pointers to the four value members let one loop create them in the same row order as the
    // labels.
    QLabel** values[] = {&m_homeIP, &m_port, &m_maxConnect, &m_maxSpeed};
    for (int row = 0; row < 4; ++row) {
        grid->addWidget(new QLabel(labels[row], content), row, 0);
        *values[row] = new QLabel(content);
        (*values[row])->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(*values[row], row, 1);
    }
    auto* caption = new QLabel(Text(ids::kDrivesCaption), content);
    grid->addWidget(caption, 4, 0, 1, 2);
    // The caption row is kept taller than its text and the caption sits at its bottom, leaving a
    // gap above the list.
    grid->setRowMinimumHeight(4, caption->sizeHint().height() + 8);
    grid->setAlignment(caption, Qt::AlignBottom | Qt::AlignLeft);
    m_drives = MakeList(content, {{Text(ids::kDrive), 60, Qt::AlignLeft},
                                  {Text(ids::kFreeTotal), 140, Qt::AlignLeft}});
    grid->addWidget(m_drives, 5, 0, 1, 2);
    grid->setRowStretch(5, 1);
    grid->setColumnStretch(1, 1);
    // The design size is what the grid needs, never less than kMinimumDesign; past it the list row
    // and the value column take the extra room.
    SetDesignSize(grid->minimumSize().expandedTo(kMinimumDesign));
    Refresh();
}

void CInfoServerPage::Refresh() {
    RefreshSettingsTexts();
    RefreshDriveList();
}

void CInfoServerPage::RefreshSettingsTexts() {
    IEngineHost& host = m_frame.EngineHost();
    const std::string bound = host.BoundHomeIP();
    // An empty bound address is shown as the any-address text.
    m_homeIP->setText(bound.empty() ? Text(ids::kAnyAddress) : QString::fromStdString(bound));
    m_port->setText(QString::number(host.BoundPort()));
    const CServerConfig& server = CurrentSettings()->Server;
    // A limit of 0 or less is shown as no limit.
    m_maxConnect->setText(server.MaxConnectUser > 0 ? QString::number(server.MaxConnectUser)
                                                    : Text(ids::kNoLimit));
    m_maxSpeed->setText(server.SendSpeed > 0 ? Text(ids::kSpeedText).arg(server.SendSpeed)
                                             : Text(ids::kNoLimit));
}

void CInfoServerPage::RefreshDriveList() {
    tk::FullRowListModel& model = *m_drives->ListModel();
    // The list is rebuilt from scratch each time; the pane's timer calls this through Refresh.
    model.Clear();
    for (const CFileSystemSpace& space : UsedFileSystems(*CurrentSettings()))
        model.AppendRow(
            tk::ListRow{{QString::fromStdString(space.MountPoint),
                         QStringLiteral("%1 / %2").arg(QString::fromStdString(space.Free),
                                                       QString::fromStdString(space.Total))},
                        -1,
                        0,
                        0});
    // Mount points are longer than drive letters and sizes in KB of today's
    // disks longer than the design's: each column fits its longest text,
    // never narrower than its design width.
    // The list's own margins: the first column's text sits 4 pixels in, the
    // others' 6 pixels on each side.
    constexpr int kMargins[] = {8, 12};
    // Worked example: the second column designed at 140 whose longest text measures 150 pixels
    // gets 150 + 12 = 162; if every text is shorter it stays at 140.
    const QFontMetrics metrics(m_drives->font());
    for (int column = 0; column < 2; ++column) {
        int width = model.Columns()[std::size_t(column)].width;
        for (int row = 0; row < model.rowCount(); ++row)
            width = std::max(width, metrics.horizontalAdvance(model.Row(row).cells.value(column)) +
                                        kMargins[column]);
        m_drives->setColumnWidth(column, width);
    }
}

// ---- connections page ------------------------------------------------------

CInfoConnectPage::CInfoConnectPage(CBVSMainFrame& frame, QWidget* parent)
    : CInfoPage(parent), m_frame(frame) {
    QWidget* content = Content();
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(6, 8, 6, 6);
    grid->setHorizontalSpacing(6);
    grid->addWidget(new QLabel(Text(ids::kGroupLabel), content), 0, 0);
    m_groups = new QComboBox(content);
    m_groups->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_groups->setMinimumContentsLength(8);
    grid->addWidget(m_groups, 0, 1);
    grid->addWidget(new QLabel(Text(ids::kOnlineLabel), content), 1, 0);
    m_count = new QLabel(content);
    grid->addWidget(m_count, 1, 1);
    auto* caption = new QLabel(Text(ids::kSessionsCaption), content);
    grid->addWidget(caption, 2, 0, 1, 2);
    grid->setRowMinimumHeight(2, caption->sizeHint().height() + 8);
    grid->setAlignment(caption, Qt::AlignBottom | Qt::AlignLeft);
    // The list is a view of the session model through the group filter; the
    // page decides only when the filter applies and which image a row has.
    m_groupFilter = new CConnectPageFilter(m_fresh, this);
    m_groupFilter->setSourceModel(&m_frame.Sessions());
    // The row function maps a filtered row back to its entry in the session model by way of the
    // group filter.
    m_rows = new tk::FullRowProxyModel(
        [this](const QModelIndex& source) {
            const CSessionListEntry& info =
                m_frame.Sessions().Entry(m_groupFilter->mapToSource(source).row());
            // A session just added shows nothing until its first update.
            if (m_fresh.count(info.SessionID))
                return tk::ListRow{{QString(), QString()}, 0, 0, info.SessionID};
            // Sessions updated since the last refill get the update image, which adds the
            // virtual-folder step; the others get the refill image.
            return SessionRow(info, m_updated.count(info.SessionID) ? ESessionImageFor::Update
                                                                    : ESessionImageFor::Refill);
        },
        this);
    m_rows->SetColumns({{Text(ids::kColAccountId), 93, Qt::AlignLeft},
                        {Text(ids::kConnectTime), 116, Qt::AlignLeft}});
    m_rows->setSourceModel(m_groupFilter);
    m_sessions = MakeList(content, {});
    m_sessions->ShowRows(m_rows);
    m_sessions->SetImageList(res::ResourceModule::ImageList(kSessionImagesBitmap, 16, Qt::black));
    grid->addWidget(m_sessions, 3, 0, 1, 2);
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(1, 1);
    SetDesignSize(grid->minimumSize().expandedTo(kMinimumDesign));

    // Choosing a group refills the list; a double click on a row opens the session window as the
    // menu's command would, and a click outside any row does nothing.
    connect(m_groups, &QComboBox::activated, this, [this](int) { Refill(); });
    connect(m_sessions, &tk::CFullRowListCtrl::rowDoubleClicked, this, [this](int row) {
        if (row >= 0)
            RunCommand(ID_SESSION_WINDOW);
    });
    Reload();
}

void CInfoConnectPage::UpdateCount() {
    // The count is of every session in the model, not only those the group filter lets through.
    m_count->setText(QString::number(m_frame.Sessions().rowCount()));
}

void CInfoConnectPage::Reload() {
    m_groups->clear();
    // The item data is the group's index in the settings, -1 for all groups; the choice is rebuilt
    // from the current settings and set back to all groups.
    m_groups->addItem(Text(ids::kAllGroups), -1);
    const auto settings = CurrentSettings();
    for (int i = 0; i < settings->Groups.GetCount(); ++i)
        if (const CGroup* group = settings->Groups.GetGroup(i))
            m_groups->addItem(QString::fromStdString(group->GroupName), i);
    m_groups->setCurrentIndex(0);
    m_filter.clear();
    UpdateCount();
}

void CInfoConnectPage::Refill() {
    m_filter.clear();
    // The group is looked up by its shown text; a group no longer in the settings leaves the
    // filter empty, as all groups does.
    if (m_groups->currentIndex() > 0) {
        const auto settings = CurrentSettings();
        if (const CGroup* group = settings->Groups.FindGroup(m_groups->currentText().toStdString()))
            m_filter = group->GroupName;
    }
    // Every row is shown anew: texts for the sessions just added, the images
    // without the update's virtual-folder step, no selection.
    m_fresh.clear();
    m_updated.clear();
    m_groupFilter->SetGroup(m_filter);
    m_rows->RowsChanged();
    m_sessions->SetCurSel(-1);
}

void CInfoConnectPage::OnSessionNotify(DWORD code, DWORD sessionId) {
    UpdateCount();
    // The session model has taken the notice already.
    switch (code & ~kSessionNoticeBit) {
    case kSessionAdded:
        // Listed whatever the filter until its first update, which refills
        // the list so that the group filter sees the session's group.
        m_fresh.insert(sessionId);
        // Refilter applies the same group again, so the filter reads the fresh set that now holds
        // this session.
        m_groupFilter->Refilter();
        break;
    case kSessionUpdated:
        // An update for a session the model does not hold is ignored.
        if (m_frame.Sessions().FindRow(sessionId) < 0)
            break;
        // The first update of a fresh session refills the whole list so the group filter now sees
        // its group; later updates only redraw the rows with the update image.
        if (m_fresh.erase(sessionId) != 0) {
            Refill();
            break;
        }
        m_updated.insert(sessionId);
        m_rows->RowsChanged();
        break;
    case kSessionRemoved:
        // Removal only forgets the id; the model has already dropped its row.
        m_fresh.erase(sessionId);
        m_updated.erase(sessionId);
        break;
    default:
        break;
    }
}

void CInfoConnectPage::contextMenuEvent(QContextMenuEvent* event) {
    // The session menu answers a right click on a row of the list only, not
    // one on its header, beside or below its rows, or on the page around it.
    if (m_sessions->IsOnItem(event->globalPos()))
        if (QMenu* menu = MakeContextMenu())
            tk::TrackPopupMenu(menu, event->globalPos());
    // The event is accepted even when no menu opened, so it does not go on to the page's parents.
    event->accept();
}

QMenu* CInfoConnectPage::MakeContextMenu() {
    if (m_sessions->GetCurSel() < 0)
        return nullptr;
    return MakeSessionMenu(this, [this](int id) { RunCommand(id); });
}

void CInfoConnectPage::RunCommand(int id) {
    const int row = m_sessions->GetCurSel();
    // With no selection only account setup does something, opening the accounts in general; every
    // other command needs a session.
    if (row < 0) {
        if (id == ID_USER_SETUP)
            m_frame.Commands().Dispatch(cmd::kAccounts);
        return;
    }
    const DWORD session = static_cast<DWORD>(m_rows->Row(row).data);
    CSessionListEntry info;
    // The session is found again by the id stored in the row, so a session that ended since the
    // row was drawn stops the command.
    if (!m_frame.Sessions().FindEntry(session, &info))
        return;
    // A command RunCommonSessionCommand handles ends here; only trace route and account setup are
    // handled by this page.
    if (RunCommonSessionCommand(m_frame, session, id))
        return;
    CBVSMainFrame* frame = &m_frame;
    // The trace route and the account editor run modally: they start once
    // the menu has closed.
    switch (id) {
    case ID_TRACE_ROUTE:
        // The IP and the account name are copied into the lambdas, as the local entry is gone by
        // the time the timer fires.
        QTimer::singleShot(0, frame, [frame, ip = info.IP] { frame->OnOpenTraceRoute(ip); });
        break;
    case ID_USER_SETUP:
        QTimer::singleShot(0, frame, [frame, user = info.UserID] {
            frame->OpenUserSetup(user, kUserSetupAccountPage);
        });
        break;
    default:
        break;
    }
}

// ---- the pane ----------------------------------------------------------------

CInfoPaneDlg::CInfoPaneDlg(CBVSMainFrame& frame, QWidget* parent)
    : QWidget(parent), m_frame(frame) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    m_tabs = new tk::CTabSheet(this);
    m_tabs->SetImageList(res::ResourceModule::ImageList(kTabImagesBitmap, 16, Qt::white));
    layout->addWidget(m_tabs);
    m_server = new CInfoServerPage(frame, this);
    m_tabs->AddPage(m_server, Text(ids::kServerTab), 0);
    m_connect = new CInfoConnectPage(frame, this);
    m_tabs->AddPage(m_connect, Text(ids::kConnectTab), 1);
    // A tab click sets the clicked page's help at once, before any control of that page takes the
    // focus.
    connect(m_tabs->tabBar(), &QTabBar::tabBarClicked, this, [](int index) {
        SetHelpContext(index == kServerPage    ? help::kPaneServer
                       : index == kConnectPage ? help::kPaneConnections
                                               : help::kNone);
    });
    // Filters go on the widgets existing now, pages included; a widget created later is not
    // watched.
    WatchInput(this);

    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &CInfoPaneDlg::RefreshFromTimer);
    m_timer->start(kRefreshMs);
}

void CInfoPaneDlg::WatchInput(QWidget* widget) {
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(this);
}

void CInfoPaneDlg::OnServerNotify(DWORD code, DWORD sessionId) {
    // The exact codes are checked before the session bit, so settings and account notices go only
    // to their own page.
    if (code == NOTIFY_SETTINGS_CHANGED)
        m_server->Refresh();
    else if (code == NOTIFY_ACCOUNTS_CHANGED)
        m_connect->Reload();
    else if (code & kSessionNoticeBit)
        m_connect->OnSessionNotify(code, sessionId);
}

void CInfoPaneDlg::SelectPage(EPage page) {
    m_tabs->SetCurSel(page);
}

bool CInfoPaneDlg::RefreshFromTimer() {
    // The flag turns away a call that arrives while a refresh is under way; false means the call
    // was skipped.
    if (m_bRefreshing)
        return false;
    m_bRefreshing = true;
    m_server->Refresh();
    m_bRefreshing = false;
    return true;
}

bool CInfoPaneDlg::TranslateAccelerator(const QKeyEvent& key) {
    // The keypad flag is dropped so keypad keys match the same accelerators as the main keys; only
    // an exact match runs a command, and the dispatch result is returned.
    const QKeySequence pressed(
        QKeyCombination(key.modifiers() & ~Qt::KeypadModifier, Qt::Key(key.key())));
    for (const res::Accelerator& accelerator : res::ResourceModule::Accelerators(kAcceleratorTable))
        if (accelerator.keys.matches(pressed) == QKeySequence::ExactMatch)
            return m_frame.Commands().Dispatch(accelerator.commandId);
    return false;
}

bool CInfoPaneDlg::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // No control of the pane claims a key before the main window's keys.
        return true;
    case QEvent::KeyPress:
        // The main window's keys work here; the pane itself does no keyboard
        // navigation.
        TranslateAccelerator(static_cast<QKeyEvent&>(*event));
        // The press is swallowed even when no accelerator matched, so no control of the pane
        // reacts to keys.
        return true;
    case QEvent::KeyRelease:
        // Releases are swallowed as well, matching the presses.
        return true;
    // A click or focus anywhere inside a page makes that page's help current; the event then goes
    // on as usual.
    case QEvent::MouseButtonPress:
    case QEvent::FocusIn: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && (widget == m_server || m_server->isAncestorOf(widget)))
            SetHelpContext(help::kPaneServer);
        else if (widget && (widget == m_connect || m_connect->isAncestorOf(widget)))
            SetHelpContext(help::kPaneConnections);
        break;
    }
    case QEvent::Wheel: {
        // The wheel over the tabs scrolls the page instead of switching it.
        if (watched == m_tabs->tabBar()) {
            wheelEvent(static_cast<QWheelEvent*>(event));
            return true;
        }
        // Inside a page the page scrolls, not the control under the mouse.
        auto* widget = qobject_cast<QWidget*>(watched);
        for (QWidget* page : {static_cast<QWidget*>(m_server), static_cast<QWidget*>(m_connect)})
            if (widget && widget != page && page->isAncestorOf(widget)) {
                QCoreApplication::sendEvent(page, event);
                return true;
            }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void CInfoPaneDlg::wheelEvent(QWheelEvent* event) {
    // The wheel goes to the first visible page, the server page checked first; with neither
    // visible the widget's default handling applies.
    for (QWidget* page : {static_cast<QWidget*>(m_server), static_cast<QWidget*>(m_connect)})
        if (page->isVisible()) {
            QCoreApplication::sendEvent(page, event);
            return;
        }
    QWidget::wheelEvent(event);
}

} // namespace bv
