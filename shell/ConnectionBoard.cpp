/*
 * A monitoring window that pairs a tree of live sessions with a summary panel inside one splitter
 * frame. CcInfoTMView builds its nodes from the main frame's session model and sorts each session
 * under five branches: all sessions, one node per account, own home, per group and per other
 * member's home. It keeps a count per branch and the last placement of each session. When model
 * notices change a session's placement, it rebuilds only that session's nodes through queued
 * calls. The current node chooses what CcInfoFView shows. CcInfoChildFrame holds both views,
 * tracks the active pane for routed commands and starts keyboard moves of the splitter bar through
 * CSplitTracker.
 */
#include "shell/ConnectionBoard.h"

#include <QBitmap>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QShowEvent>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

#include "engine/TextFormat.h"
#include "guibase/GuiEvents.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "resources/module/ResourceModule.h"
#include "shell/BVSMainFrame.h"
#include "shell/CommandIds.h"
#include "shell/SessionInfo.h"
#include "shell/SessionMenu.h"
#include "shell/SessionTableModel.h"
#include "store/Groups.h"
#include "store/Snapshot.h"
#include "store/Users.h"
#include "toolkit/IconFile.h"
#include "toolkit/OwnerDrawnMenu.h"

namespace bv {

// Points at the live tree view. It is set by the view's constructor and cleared by its destructor
// and by an accepted close of its frame. As a QPointer it also reads null once the view is
// deleted.
QPointer<CcInfoTMView> g_pInfoTreeView;

namespace {

// Resource id of the image strip cut into kImageSize squares for the tree.
constexpr int kImagesBitmap = 156;
constexpr int kImageSize = 16;
constexpr int kDefaultIcon = 140;
constexpr int kPanelIconSize = 32;
// The panel's form in dialog units.
constexpr int kFormWidthDlu = 174;
constexpr int kFormHeightDlu = 166;

// Images of the tree's image list.
constexpr int kImageBranch = 0;
constexpr int kImageGroupBranch = 1;
constexpr int kImageOwnHome = 6;
constexpr int kImageOtherHome = 7;
// The same image as kImageOwnHome: accounts and groups without a readable icon of their own get
// it.
constexpr int kImageDefault = 6;

// The popups of menu 139 for each kind of node.
constexpr int kPopupSession = 0;
constexpr int kPopupGroup = 1;
constexpr int kPopupMember = 2;
constexpr int kPopupAccount = 3;

// The board's own commands beside the session menu's.
constexpr int ID_GROUP_SETUP = 32785;
constexpr int ID_DISCONNECT_ACCOUNT = 32848;
constexpr int ID_ACCOUNT_WINDOWS = 32849;
constexpr int ID_ACCOUNT_FRAMES = 32856;

// The page the account and group editors open at for a named record.
constexpr int kEditorPage = 1;

constexpr const char* kNoName = "----";
// Holds the session id, or 0 on branches and on group and owner nodes. kNameRole holds the raw
// name, which may be empty where the text reads "----".
constexpr int kSessionRole = Qt::UserRole;
constexpr int kNameRole = Qt::UserRole + 1;

QString Text(unsigned id) {
    return QString::fromStdString(res::LoadString(id));
}

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// The string table writes line ends as CR LF; a label breaks at LF alone.
QString PanelText(const std::string& text) {
    return FromStd(text).remove(QLatin1Char('\r'));
}

// Formats in local time with the string table's pattern. A result that does not fit the 256-byte
// buffer makes strftime return 0, so the text comes back empty.
std::string FormatStartTime(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char buffer[256];
    const std::string format = res::LoadString(ids::kDateTimeFormat);
    const std::size_t length = std::strftime(buffer, sizeof buffer, format.c_str(), &local);
    return std::string(buffer, length);
}

// "%ld" of a limit above 0, else "*".
std::string LimitText(int value) {
    return value > 0 ? std::to_string(value) : std::string("*");
}

// Reads the icon each time. The tree caches through RecordIcon; the panel does not.
QIcon ReadRecordIcon(const std::string& file, int index) {
    return tk::ExtractIcon(FromStd(file), index);
}

// Carries the board's splitter bar with the keys and the mouse until a key
// or a click ends the move; it holds the keyboard and the mouse meanwhile.
class CSplitTracker : public QObject {
public:
    // Pixels an arrow key moves the bar, and with Ctrl held.
    static constexpr int kStep = 16;
    static constexpr int kFineStep = 1;

    // Parented to the splitter so it dies with it. handle(1) is the bar between the two panes,
    // since a QSplitter's handle(0) is never shown. The starting sizes are kept for Escape.
    // Placing the cursor on the bar keeps the first mouse move from jumping.
    CSplitTracker(QSplitter& splitter, std::function<void()> done)
        : QObject(&splitter), m_splitter(splitter), m_handle(*splitter.handle(1)),
          m_start(splitter.sizes()), m_done(std::move(done)) {
        m_handle.installEventFilter(this);
        m_handle.setMouseTracking(true);
        m_handle.grabKeyboard();
        m_handle.grabMouse(m_handle.cursor());
        PlaceCursor();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            // Ctrl held gives 1-pixel steps; otherwise an arrow moves the bar 16 pixels.
            const int step = key->modifiers() & Qt::ControlModifier ? kFineStep : kStep;
            switch (key->key()) {
            case Qt::Key_Left:
                MoveBy(-step);
                break;
            case Qt::Key_Right:
                MoveBy(step);
                break;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                Finish(true);
                break;
            case Qt::Key_Escape:
                Finish(false);
                break;
            default:
                break;
            }
            // Every key press is consumed, including unlisted keys, so none reaches a window while
            // the bar is carried.
            return true;
        }
        case QEvent::MouseMove: {
            const QPoint at = m_splitter.mapFromGlobal(
                static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            // Centres the bar under the cursor: with the cursor at x 200 and a 6-pixel handle, the
            // left pane becomes 197 wide.
            MoveTo(at.x() - m_handle.width() / 2);
            return true;
        }
        case QEvent::MouseButtonPress:
            // A left click keeps the new position; any other button restores the starting sizes.
            Finish(static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton);
            return true;
        case QEvent::ShortcutOverride:
            // No shortcut of the windows runs while the bar is carried.
            event->accept();
            return true;
        case QEvent::KeyRelease:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            // Releases and double clicks are swallowed while carrying, so no control under the
            // cursor reacts to them.
            return true;
        default:
            return false;
        }
    }

private:
    void MoveTo(int left) {
        const QList<int> sizes = m_splitter.sizes();
        if (sizes.size() != 2)
            return;
        const int total = sizes[0] + sizes[1];
        // Keeps the sum of both panes: with a total of 400, a left of -10 becomes 0 and a left of
        // 450 becomes 400, leaving the right pane 400 or 0.
        left = std::clamp(left, 0, total);
        m_splitter.setSizes({left, total - left});
    }
    void MoveBy(int pixels) {
        // value(0) yields 0 for an empty list; MoveTo then ignores the call anyway because the
        // size count is not 2.
        MoveTo(m_splitter.sizes().value(0) + pixels);
        // The mouse goes along, so that moving it next starts from the bar.
        PlaceCursor();
    }
    void PlaceCursor() {
        QCursor::setPos(m_handle.mapToGlobal(QPoint(m_handle.width() / 2, m_handle.height() / 2)));
    }
    void Finish(bool keep) {
        // The grabs are dropped before sizes are restored and the frame is told. deleteLater is
        // used because Finish runs inside this object's own eventFilter.
        m_handle.removeEventFilter(this);
        m_handle.releaseKeyboard();
        m_handle.releaseMouse();
        m_handle.setMouseTracking(false);
        if (!keep)
            m_splitter.setSizes(m_start);
        m_done();
        deleteLater();
    }

    QSplitter& m_splitter;
    QSplitterHandle& m_handle;
    const QList<int> m_start;
    std::function<void()> m_done;
};

} // namespace

// ---- tree ------------------------------------------------------------------

CcInfoTMView::CcInfoTMView(CBVSDoc& doc, CBVSMainFrame& frame) : CMonitorView(doc), m_frame(frame) {
    doc.SetTitle(Text(ids::kConnectionBoardTitle));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tree = new QTreeWidget(this);
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setRootIsDecorated(true);
    m_tree->setIconSize(QSize(kImageSize, kImageSize));
    m_tree->setDragEnabled(false);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_tree);

    // One image list serves every node; ListImage picks images from it by index.
    m_images = res::ResourceModule::ImageList(kImagesBitmap, kImageSize, QColor(0, 0, 255));

    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { OnCurrentChanged(current); });
    // The menu key shows the selected node's menu; a right click goes
    // through the hit test of the viewport's filter first.
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (QMenu* menu = MakeContextMenu())
            tk::TrackPopupMenu(menu, m_tree->mapToGlobal(at));
    });
    // Right clicks go through eventFilter, so a click beside a label selects nothing.
    m_tree->viewport()->installEventFilter(this);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem*) { RunCommand(ID_SESSION_WINDOW); });

    BuildTree();
    // The tree follows the session model: sessions that come and go, log in,
    // or enter or leave a folder mode. Other changes of a session (its
    // transfers, its counters) leave its nodes as they are. As the model's
    // notices are posted, the tree hears of them once they have been handled
    // and reads the session as it is by then.
    const CSessionTableModel& sessions = m_frame.Sessions();
    // Queues the call on this view, so it runs after the model's signal handlers have returned.
    auto post = [this](auto what) { QMetaObject::invokeMethod(this, what, Qt::QueuedConnection); };
    auto eachRow = [this, post](int first, int last, bool onlyMoved) {
        const CSessionTableModel& sessions = m_frame.Sessions();
        // The row bound guards against a range reaching past the model's current rows.
        for (int row = first; row <= last && row < sessions.rowCount(); ++row) {
            const CSessionListEntry& entry = sessions.Entry(row);
            // Passes over data changes that leave login, mode and mode owner as they were.
            if (onlyMoved && !Moved(entry))
                continue;
            // Only the id is captured, so the queued call re-reads the session. A removed row then
            // finds no entry and only loses its nodes.
            post([this, sessionId = entry.SessionID] { PlaceAnew(sessionId); });
        }
    };
    connect(&sessions, &QAbstractItemModel::rowsInserted, this,
            [eachRow](const QModelIndex&, int first, int last) { eachRow(first, last, false); });
    connect(&sessions, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [eachRow](const QModelIndex&, int first, int last) { eachRow(first, last, false); });
    connect(&sessions, &QAbstractItemModel::dataChanged, this,
            [eachRow](const QModelIndex& top, const QModelIndex& bottom) {
                eachRow(top.row(), bottom.row(), true);
            });
    connect(&sessions, &QAbstractItemModel::modelReset, this,
            [this, post] { post([this] { SyncWithModel(); }); });
    g_pInfoTreeView = this;
}

CcInfoTMView::~CcInfoTMView() {
    // Clears the global only when it still names this view, so a newer board is not forgotten.
    if (g_pInfoTreeView == this)
        g_pInfoTreeView = nullptr;
}

// Shows the panel at once: the current node's summary, or the server summary when no node is
// current.
void CcInfoTMView::SetPanel(CcInfoFView* panel) {
    m_panel = panel;
    if (!panel)
        return;
    if (m_tree->currentItem())
        OnCurrentChanged(m_tree->currentItem());
    else
        panel->ShowServerSummary();
}

QIcon CcInfoTMView::ListImage(int index) const {
    return m_images.Icon(index);
}

QIcon CcInfoTMView::RecordIcon(const std::string& file, int index) {
    // A negative index or empty file gives the default image without touching the cache.
    if (index < 0 || file.empty())
        return ListImage(kImageDefault);
    auto key = std::make_pair(file, index);
    auto found = m_recordIcons.find(key);
    if (found == m_recordIcons.end())
        found = m_recordIcons.emplace(key, ReadRecordIcon(file, index)).first;
    return found->second.isNull() ? ListImage(kImageDefault) : found->second;
}

QIcon CcInfoTMView::AccountIcon(const std::string& userId) {
    auto settings = CurrentSettings();
    if (const CUser* user = settings->Users.FindUser(userId))
        return RecordIcon(user->ICLFileName, user->ICLIndex);
    return ListImage(kImageDefault);
}

QIcon CcInfoTMView::GroupIcon(const std::string& group) {
    auto settings = CurrentSettings();
    if (const CGroup* record = settings->Groups.FindGroup(group))
        return RecordIcon(record->ICLFileName, record->ICLIndex);
    return ListImage(kImageDefault);
}

void CcInfoTMView::BuildTree() {
    // Clearing the icon cache here lets edited account and group icons be read again.
    m_tree->clear();
    m_recordIcons.clear();
    auto branch = [this](QTreeWidgetItem* parent, int image) {
        auto* item = new QTreeWidgetItem;
        item->setIcon(0, ListImage(image));
        item->setData(0, kSessionRole, 0U);
        if (parent)
            parent->addChild(item);
        else
            m_tree->addTopLevelItem(item);
        return item;
    };
    m_root = branch(nullptr, kImageBranch);
    m_root->setText(0, Text(ids::kBoardRoot));
    using B = EBoardBranch;
    m_branches[int(B::AllSessions)] = branch(m_root, kImageBranch);
    m_branches[int(B::PerAccount)] = branch(m_root, kImageBranch);
    // These three branches are top-level items beside the root, not children of it; only
    // AllSessions and PerAccount hang under the root.
    m_branches[int(B::OwnHome)] = branch(nullptr, kImageOwnHome);
    m_branches[int(B::Group)] = branch(nullptr, kImageGroupBranch);
    m_branches[int(B::OtherHome)] = branch(nullptr, kImageOtherHome);
    // Called before the sessions are added so that every branch has a text, and again afterwards
    // with the counts.
    SetBranchTexts();
    m_placed.clear();
    for (const CSessionListEntry& entry : m_frame.Sessions().Entries())
        AddSession(entry);
    ExpandBranches();
    SetBranchTexts();
}

void CcInfoTMView::ExpandBranches() {
    m_root->setExpanded(true);
    Branch(EBoardBranch::Group)->setExpanded(true);
    Branch(EBoardBranch::OtherHome)->setExpanded(true);
}

void CcInfoTMView::SetBranchTexts() {
    // Branch i takes string kBoardAll + i, so the five branch strings must follow kBoardAll in
    // branch order. Each is formatted with that branch's counter.
    for (int i = 0; i < kBoardBranchCount; ++i)
        m_branches[i]->setText(
            0,
            FromStd(FormatText(res::LoadString(ids::kBoardAll + static_cast<unsigned>(i)).c_str(),
                               m_counters[i])));
}

QTreeWidgetItem* CcInfoTMView::AppendNode(QTreeWidgetItem* parent, const std::string& name,
                                          DWORD sessionId, const QIcon& icon) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, name.empty() ? QString::fromLatin1(kNoName) : FromStd(name));
    item->setData(0, kNameRole, FromStd(name));
    item->setData(0, kSessionRole, static_cast<uint>(sessionId));
    item->setIcon(0, icon);
    parent->addChild(item);
    return item;
}

QTreeWidgetItem* CcInfoTMView::FindChild(QTreeWidgetItem* parent, const std::string& name) const {
    // Nodes are matched on their text, so "----" never stands for an empty name.
    const QString text = FromStd(name);
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == text)
            return parent->child(i);
    return nullptr;
}

CcInfoTMView::CPlacement CcInfoTMView::PlacementOf(const CSessionListEntry& entry) {
    // A login and every entry into or exit from a folder mode change these.
    return CPlacement{entry.State.LoggedIn, entry.State.Mode, entry.ModeOwner};
}

void CcInfoTMView::AddSession(const CSessionListEntry& entry) {
    const DWORD sessionId = entry.SessionID;
    // Recorded first, so that later model changes can be compared against it in Moved.
    m_placed[sessionId] = PlacementOf(entry);
    const QIcon account = AccountIcon(entry.UserID);
    auto count = [this](EBoardBranch branch) { ++m_counters[static_cast<int>(branch)]; };

    AppendNode(Branch(EBoardBranch::AllSessions), entry.UserID, sessionId, account);
    count(EBoardBranch::AllSessions);

    // One node per account id, carrying the id of the account's first added session. This counter
    // counts accounts, not sessions.
    if (!FindChild(Branch(EBoardBranch::PerAccount), entry.UserID)) {
        AppendNode(Branch(EBoardBranch::PerAccount), entry.UserID, sessionId, account);
        count(EBoardBranch::PerAccount);
    }

    // Only sessions outside any group folder are listed under own home.
    if (!entry.State.InGroup()) {
        AppendNode(Branch(EBoardBranch::OwnHome), entry.UserID, sessionId, account);
        count(EBoardBranch::OwnHome);
    }

    if (entry.State.Mode == SessionModeKind::Group) {
        QTreeWidgetItem* groupNode = FindChild(Branch(EBoardBranch::Group), entry.ModeOwner);
        // A group's node is made with its first session, with session id 0 and the group's icon.
        // The counter counts sessions in groups, not groups.
        if (!groupNode)
            groupNode = AppendNode(Branch(EBoardBranch::Group), entry.ModeOwner, 0,
                                   GroupIcon(entry.ModeOwner));
        AppendNode(groupNode, entry.UserID, sessionId, account);
        count(EBoardBranch::Group);
    }

    if (entry.State.Mode == SessionModeKind::OtherHome) {
        QTreeWidgetItem* memberNode = FindChild(Branch(EBoardBranch::OtherHome), entry.ModeOwner);
        // Same scheme as groups, keyed by the account whose home the session has entered.
        if (!memberNode)
            memberNode = AppendNode(Branch(EBoardBranch::OtherHome), entry.ModeOwner, 0,
                                    AccountIcon(entry.ModeOwner));
        AppendNode(memberNode, entry.UserID, sessionId, account);
        count(EBoardBranch::OtherHome);
    }
    ExpandBranches();
}

void CcInfoTMView::RemoveSession(DWORD sessionId) {
    m_placed.erase(sessionId);
    // Removes at most one child whose session id matches, and reports whether it did.
    auto removeFirst = [sessionId](QTreeWidgetItem* parent) {
        for (int i = 0; i < parent->childCount(); ++i) {
            if (NodeSession(parent->child(i)) == sessionId) {
                delete parent->takeChild(i);
                return true;
            }
        }
        return false;
    };
    for (EBoardBranch branch :
         {EBoardBranch::AllSessions, EBoardBranch::PerAccount, EBoardBranch::OwnHome})
        if (removeFirst(Branch(branch)))
            --m_counters[static_cast<int>(branch)];
    for (EBoardBranch branch : {EBoardBranch::Group, EBoardBranch::OtherHome}) {
        QTreeWidgetItem* parent = Branch(branch);
        // Goes backwards because emptied owner nodes are deleted, which shifts the indices of
        // later children.
        for (int i = parent->childCount() - 1; i >= 0; --i) {
            QTreeWidgetItem* owner = parent->child(i);
            if (removeFirst(owner))
                --m_counters[static_cast<int>(branch)];
            // Group and member nodes exist only while some session sits under them.
            if (owner->childCount() == 0)
                delete parent->takeChild(i);
        }
    }
}

bool CcInfoTMView::Moved(const CSessionListEntry& entry) const {
    const auto placed = m_placed.find(entry.SessionID);
    // A session not yet placed never counts as moved; it is added instead.
    return placed != m_placed.end() && !(placed->second == PlacementOf(entry));
}

void CcInfoTMView::PlaceAnew(DWORD sessionId) {
    // Removing first and re-adding from the model covers sessions that were inserted, removed or
    // moved alike.
    RemoveSession(sessionId);
    CSessionListEntry entry;
    if (m_frame.Sessions().FindEntry(sessionId, &entry))
        AddSession(entry);
    SetBranchTexts();
}

void CcInfoTMView::SyncWithModel() {
    const CSessionTableModel& sessions = m_frame.Sessions();
    // Collects first and removes afterwards, since RemoveSession erases from m_placed during the
    // loop.
    std::vector<DWORD> gone;
    for (const auto& [sessionId, placement] : m_placed)
        if (sessions.FindRow(sessionId) < 0)
            gone.push_back(sessionId);
    for (DWORD sessionId : gone)
        RemoveSession(sessionId);
    for (int row = 0; row < sessions.rowCount(); ++row) {
        const CSessionListEntry& entry = sessions.Entry(row);
        if (Moved(entry))
            RemoveSession(entry.SessionID);
        // Covers both new rows and rows just removed by the moved check above.
        if (!m_placed.count(entry.SessionID))
            AddSession(entry);
    }
    SetBranchTexts();
}

EBoardNode CcInfoTMView::NodeKind(const QTreeWidgetItem* item) const {
    if (!item)
        return EBoardNode::None;
    if (item == m_root)
        return EBoardNode::Root;
    // Root and branches are checked before the parent test, because the three top-level branches
    // have no parent.
    for (QTreeWidgetItem* branch : m_branches)
        if (item == branch)
            return EBoardNode::Branch;
    const QTreeWidgetItem* parent = item->parent();
    if (parent == Branch(EBoardBranch::PerAccount))
        return EBoardNode::Account;
    if (parent == Branch(EBoardBranch::Group))
        return EBoardNode::Group;
    if (parent == Branch(EBoardBranch::OtherHome))
        return EBoardNode::Member;
    // Sessions under AllSessions and OwnHome, and those under group and owner nodes, all land
    // here.
    return EBoardNode::Session;
}

// Gives 0 for null items, branches, and group and owner nodes.
DWORD CcInfoTMView::NodeSession(const QTreeWidgetItem* item) {
    return item ? static_cast<DWORD>(item->data(0, kSessionRole).toUInt()) : 0;
}

std::string CcInfoTMView::NodeName(const QTreeWidgetItem* item) {
    return item ? item->data(0, kNameRole).toString().toStdString() : std::string();
}

void CcInfoTMView::OnCurrentChanged(QTreeWidgetItem* current) {
    CcInfoFView* panel = m_panel.data();
    if (!panel)
        return;
    switch (NodeKind(current)) {
    case EBoardNode::None:
        break;
    case EBoardNode::Root:
    case EBoardNode::Branch:
        panel->ShowServerSummary();
        break;
    case EBoardNode::Account:
        // An account node shows the account of the session it carries; a member node looks the
        // account up by name.
        panel->ShowAccountSummary(NodeSession(current));
        break;
    case EBoardNode::Group:
        panel->ShowGroupSummary(NodeName(current));
        break;
    case EBoardNode::Member:
        panel->ShowAccountSummary(NodeName(current));
        break;
    case EBoardNode::Session:
        panel->ShowSessionSummary(NodeSession(current));
        break;
    }
}

DWORD CcInfoTMView::SelectedSession(CSessionListEntry* entry) const {
    QTreeWidgetItem* item = m_tree->currentItem();
    const EBoardNode kind = NodeKind(item);
    // Account nodes are refused although they carry a session id. Group and member nodes carry 0
    // and are refused below.
    if (kind == EBoardNode::None || kind == EBoardNode::Root || kind == EBoardNode::Branch ||
        kind == EBoardNode::Account)
        return 0;
    const DWORD session = NodeSession(item);
    CSessionListEntry found;
    // The session must still be in the model; one whose row is gone gives 0.
    if (session == 0 || !m_frame.Sessions().FindEntry(session, &found))
        return 0;
    if (entry)
        *entry = std::move(found);
    return session;
}

QMenu* CcInfoTMView::MakeContextMenu() {
    int popup = -1;
    switch (NodeKind(m_tree->currentItem())) {
    case EBoardNode::Account:
        popup = kPopupAccount;
        break;
    case EBoardNode::Member:
        popup = kPopupMember;
        break;
    case EBoardNode::Group:
        popup = kPopupGroup;
        break;
    case EBoardNode::Session:
        popup = kPopupSession;
        break;
    default:
        // Root, branches and no node get no menu.
        return nullptr;
    }
    return MakeMonitorMenu(this, popup, [this](int id) { RunCommand(id); });
}

QTreeWidgetItem* CcInfoTMView::NodeHitAt(const QPoint& at) const {
    QTreeWidgetItem* item = m_tree->itemAt(at);
    if (!item)
        return nullptr;
    // The row's rectangle starts at the node's icon, after its indentation
    // and expand button; the label ends with its text and the delegate's
    // margins on both sides of the icon and of the text.
    const QRect row = m_tree->visualItemRect(item);
    // With a style margin of 1 this gives 2. A 16-pixel icon and a 40-pixel label then reach 16 +
    // 8 + 40 = 64 pixels past the row's left edge.
    const int margin =
        m_tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_tree) + 1;
    const int text = QFontMetrics(item->font(0)).horizontalAdvance(item->text(0));
    const int right = row.left() + m_tree->iconSize().width() + 4 * margin + text;
    // A click in the indentation or expand button, left of row.left(), misses as well.
    return at.x() >= row.left() && at.x() < right ? item : nullptr;
}

void CcInfoTMView::OnContextMenu(const QPoint& at) {
    // Only a click on a node's icon or label selects the node and shows its
    // menu; beside a label or below every node it does nothing.
    QTreeWidgetItem* hit = NodeHitAt(at);
    if (!hit)
        return;
    m_tree->setCurrentItem(hit);
    if (QMenu* menu = MakeContextMenu())
        tk::TrackPopupMenu(menu, m_tree->viewport()->mapToGlobal(at));
}

bool CcInfoTMView::eventFilter(QObject* watched, QEvent* event) {
    if (m_tree && watched == m_tree->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            // A right press away from every icon and label chooses no node.
            const auto* press = static_cast<QMouseEvent*>(event);
            // Returning true keeps the tree from moving its selection on this press.
            if (press->button() == Qt::RightButton && !NodeHitAt(press->position().toPoint()))
                return true;
            break;
        }
        case QEvent::ContextMenu: {
            const auto* request = static_cast<QContextMenuEvent*>(event);
            // Mouse requests are handled here and stopped. Keyboard requests fall through to
            // customContextMenuRequested, which uses the current node.
            if (request->reason() == QContextMenuEvent::Mouse) {
                OnContextMenu(request->pos());
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return CMonitorView::eventFilter(watched, event);
}

bool CcInfoTMView::OnUpdateCommand(tk::CommandState& state) const {
    // These two are always enabled while the board is the target; their state is left as given.
    if (state.id == cmd::kSessionWindow || state.id == cmd::kNextPane)
        return true;
    if (state.id != cmd::kSplit)
        return false;
    auto* frame = qobject_cast<CcInfoChildFrame*>(Document().Frame());
    // Split stays disabled while a bar move is in progress, and when the board sits in no
    // CcInfoChildFrame.
    state.Enable(frame && !frame->IsSplitting());
    return true;
}

void CcInfoTMView::OnCommand(int id) {
    auto* frame = qobject_cast<CcInfoChildFrame*>(Document().Frame());
    // Without a board frame, split and next pane do nothing; every other id goes to RunCommand.
    if (id == cmd::kSplit && frame)
        frame->StartKeyboardSplit();
    else if (id == cmd::kNextPane && frame)
        frame->ActivateNextPane();
    else if (id != cmd::kSplit && id != cmd::kNextPane)
        RunCommand(id);
}

void CcInfoTMView::ForEachAccountSession(const std::string& userId,
                                         void (*what)(CBVSMainFrame&, DWORD)) {
    // Account IDs are compared as they are written. The model may still list
    // a session that has just ended: that one is passed over.
    for (const CSessionListEntry& entry : m_frame.Sessions().Entries())
        if (entry.UserID == userId && SessionOnline(m_frame, entry.SessionID))
            what(m_frame, entry.SessionID);
}

void CcInfoTMView::RunCommand(int id) {
    QTreeWidgetItem* item = m_tree->currentItem();
    const EBoardNode kind = NodeKind(item);
    // Calls on the main frame are queued with it as context. They run after the menu has closed
    // and are dropped if the frame is gone by then.
    CBVSMainFrame* frame = &m_frame;
    if (IsCommonSessionCommand(id)) {
        // Common session commands act on the selected live session and do nothing without one.
        if (DWORD session = SelectedSession())
            RunCommonSessionCommand(m_frame, session, id);
        return;
    }
    switch (id) {
    case ID_TRACE_ROUTE: {
        CSessionListEntry entry;
        if (SelectedSession(&entry))
            QTimer::singleShot(0, frame, [frame, ip = entry.IP] { frame->OnOpenTraceRoute(ip); });
        break;
    }
    case ID_USER_SETUP: {
        std::string userId;
        CSessionListEntry entry;
        if (kind == EBoardNode::Root || kind == EBoardNode::Branch) {
            // Root and branch nodes open the general accounts command instead of one account.
            QTimer::singleShot(0, frame, [frame] { frame->Commands().Dispatch(cmd::kAccounts); });
            break;
        }
        // A named account or member node opens that account; otherwise a
        // node that names a live session opens the session's account, even
        // before USER names one: the editor then opens on no account, as the
        // other windows' command does.
        bool open = false;
        if ((kind == EBoardNode::Account || kind == EBoardNode::Member) &&
            !NodeName(item).empty()) {
            userId = NodeName(item);
            open = true;
        } else if (kind == EBoardNode::Session || kind == EBoardNode::Account) {
            const DWORD session = NodeSession(item);
            open = session != 0 && m_frame.Sessions().FindEntry(session, &entry);
            userId = entry.UserID;
        }
        if (open)
            QTimer::singleShot(0, frame,
                               [frame, userId] { frame->OpenUserSetup(userId, kEditorPage); });
        break;
    }
    case ID_GROUP_SETUP:
        if (kind == EBoardNode::Group) {
            const std::string group = NodeName(item);
            if (!group.empty())
                QTimer::singleShot(0, frame,
                                   [frame, group] { frame->OpenGroupSetup(group, kEditorPage); });
        } else {
            // Any node except a group node opens the general groups command.
            QTimer::singleShot(0, frame, [frame] { frame->Commands().Dispatch(cmd::kGroups); });
        }
        break;
    case ID_DISCONNECT_ACCOUNT:
        if (kind == EBoardNode::Account && !NodeName(item).empty())
            ForEachAccountSession(NodeName(item), [](CBVSMainFrame& main, DWORD session) {
                main.EngineHost().DisconnectSession(session, false);
            });
        break;
    case ID_ACCOUNT_WINDOWS:
        // Unlike disconnect, no empty-name check is made here.
        if (kind == EBoardNode::Account)
            ForEachAccountSession(NodeName(item), [](CBVSMainFrame& main, DWORD session) {
                main.Host().ShowSessionWindow(session);
            });
        break;
    case ID_ACCOUNT_FRAMES:
        if (kind == EBoardNode::Account)
            ForEachAccountSession(NodeName(item), [](CBVSMainFrame& main, DWORD session) {
                main.Host().ShowSessionFrame(session);
            });
        break;
    default:
        break;
    }
}

// ---- panel -----------------------------------------------------------------

CcInfoFView::CcInfoFView(CBVSMainFrame& frame, QWidget* parent) : QWidget(parent), m_frame(frame) {
    setMinimumWidth(CcInfoChildFrame::kPanelWidth);
    m_box = new QFrame(this);
    m_box->setFrameShape(QFrame::Box);
    m_box->setFrameShadow(QFrame::Sunken); // the etched frame
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setTextFormat(Qt::PlainText);
    // Clicks pass through to the panel itself, whose mouse handlers carry the icon.
    m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(kPanelIconSize, kPanelIconSize);
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_defaultIcon = res::ResourceModule::Icon(kDefaultIcon);
    // A null icon shows the default icon.
    SetIcon({});
    m_dragTimer = new QTimer(this);
    m_dragTimer->setInterval(kDragTimerMs);
    m_dragTimer->setSingleShot(true);
    // The single-shot timer restarts on every move, so it fires kDragTimerMs after the last one.
    connect(m_dragTimer, &QTimer::timeout, this, &CcInfoFView::OnDragTimer);
}

void CcInfoFView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    constexpr int kMargin = 6;
    constexpr int kInner = 10;
    // A 300 by 400 panel gives a box at (6,6) of 288 by 388. The text then starts at 6 + 10 + 32 +
    // 10 = 58 and is 268 wide and 393 - 10 - 58 = 325 high.
    const QRect box = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    m_box->setGeometry(box);
    // Once dragged, the icon stays where it was left on later resizes.
    if (!m_bIconMoved)
        m_icon->move(box.left() + kInner, box.top() + kInner);
    const int textTop = box.top() + kInner + kPanelIconSize + kInner;
    m_text->setGeometry(box.left() + kInner, textTop, std::max(0, box.width() - 2 * kInner),
                        std::max(0, box.bottom() - kInner - textTop));
}

QSize CcInfoFView::FormDesignSize() const {
    // Dialog units: a quarter of the font's average letter wide, an eighth
    // of its line high.
    const QFontMetrics metrics(font());
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Width of 52 letters over 26 is twice the average; adding 1 and halving rounds. At 364 pixels
    // this gives (14 + 1) / 2 = 7, then 174 * 7 / 4 = 304 wide.
    const int baseX = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    const int baseY = metrics.height();
    return {kFormWidthDlu * baseX / 4, kFormHeightDlu * baseY / 8};
}

void CcInfoFView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show fits the frame.
    if (m_fittedFrame)
        return;
    m_fittedFrame = true;
    // The frame opens at the size of every monitoring window; the panel's
    // form needs less and takes it back, the tree keeping its width. Only
    // shrinks.
    QWidget* frame = parentWidget();
    while (frame && !qobject_cast<CcInfoChildFrame*>(frame))
        frame = frame->parentWidget();
    if (!frame || frame->isMaximized())
        return;
    // The space the tree, splitter and frame add around the panel. A frame of 800 by 600 with a
    // panel of 500 by 550 gives 300 by 50. A 304 by 332 form then yields 604 by 382.
    const QSize around = frame->size() - size();
    frame->resize(frame->size().boundedTo(FormDesignSize() + around));
}

QRect CcInfoFView::IconRect() const {
    return m_icon->geometry();
}

void CcInfoFView::SetText(const QString& text) {
    m_strText = text;
    m_text->setText(text);
}

void CcInfoFView::SetIcon(const QIcon& icon) {
    // Records whether the default is shown instead of a given icon.
    m_bDefaultIcon = icon.isNull();
    const QIcon& shown = m_bDefaultIcon ? m_defaultIcon : icon;
    m_icon->setPixmap(shown.pixmap(kPanelIconSize, kPanelIconSize));
    m_icon->update();
}

void CcInfoFView::ShowServerSummary() {
    const CServerCounters counters = m_frame.EngineHost().ServerCounters();
    // The casts give the variadic formatter argument types that do not depend on the counters'
    // declared types.
    SetText(PanelText(FormatText(
        res::LoadString(ids::kServerSummary).c_str(), FormatStartTime(counters.StartTime).c_str(),
        static_cast<unsigned long long>(counters.TotalConnections), counters.Online,
        static_cast<unsigned long long>(counters.TotalUploads),
        static_cast<unsigned long long>(counters.TotalDownloads))));
    SetIcon({});
}

void CcInfoFView::ShowSessionSummary(DWORD sessionId) {
    CSessionWindowInfo info;
    if (!m_frame.Sessions().ReadSessionDetails(sessionId, &info)) {
        // A session that has ended falls back to the server summary.
        ShowServerSummary();
        return;
    }
    SetText(PanelText(FormatText(
        res::LoadString(ids::kSessionSummary).c_str(), info.Host.c_str(), info.IP.c_str(),
        FormatLogTime(info.ConnectTime).c_str(), FormatLogTime(info.LastCommandTime).c_str(),
        static_cast<long>(info.FilesUp), static_cast<long>(info.FilesDown))));
    auto settings = CurrentSettings();
    const CUser* user = settings->Users.FindUser(info.UserID);
    SetIcon(user ? ReadRecordIcon(user->ICLFileName, user->ICLIndex) : QIcon());
}

void CcInfoFView::ShowAccountSummary(DWORD sessionId) {
    CSessionListEntry entry;
    if (!m_frame.Sessions().FindEntry(sessionId, &entry)) {
        ShowServerSummary();
        return;
    }
    auto settings = CurrentSettings();
    const CUser* user = settings->Users.FindUser(entry.UserID);
    if (!user) {
        SetIcon({});
        return;
    }
    long sessions = 0;
    long uploads = 0;
    long downloads = 0;
    // Totals cover every listed session with the same account id, this one included, so the
    // session count is at least 1.
    for (const CSessionListEntry& other : m_frame.Sessions().Entries()) {
        if (other.UserID != entry.UserID)
            continue;
        ++sessions;
        uploads += other.FilesUp;
        downloads += other.FilesDown;
    }
    const std::string limits =
        FormatText(res::LoadString(ids::kAccountSummary).c_str(), user->GroupName.c_str(),
                   user->HomePath.c_str(), LimitText(user->MaxConnect).c_str(),
                   LimitText(user->MaxSpeed).c_str(), LimitText(user->MaxQuota).c_str());
    const std::string totals =
        FormatText(res::LoadString(ids::kAccountTotals).c_str(), sessions, uploads, downloads);
    // Joined with CR LF like the table's own strings; PanelText then strips the CRs.
    SetText(PanelText(limits + "\r\n" + totals));
    SetIcon(ReadRecordIcon(user->ICLFileName, user->ICLIndex));
}

void CcInfoFView::ShowAccountSummary(const std::string& userId) {
    auto settings = CurrentSettings();
    const CUser* user = settings->Users.FindUser(userId);
    if (!user) {
        ShowServerSummary();
        return;
    }
    SetText(PanelText(
        FormatText(res::LoadString(ids::kAccountByName).c_str(), user->GroupName.c_str(),
                   user->HomePath.c_str(), LimitText(user->MaxConnect).c_str(),
                   LimitText(user->MaxSpeed).c_str(), LimitText(user->MaxQuota).c_str())));
    SetIcon(ReadRecordIcon(user->ICLFileName, user->ICLIndex));
}

void CcInfoFView::ShowGroupSummary(const std::string& group) {
    auto settings = CurrentSettings();
    const CGroup* record = settings->Groups.FindGroup(group);
    if (!record) {
        ShowServerSummary();
        return;
    }
    long inFolder = 0;
    for (const CSessionListEntry& entry : m_frame.Sessions().Entries())
        if (entry.State.InGroup() && entry.GroupName == group)
            ++inFolder;
    SetText(PanelText(
        FormatText(res::LoadString(ids::kGroupSummary).c_str(), record->HomePath.c_str(), inFolder,
                   LimitText(record->MaxConnectUser).c_str(), LimitText(record->MaxSpeed).c_str(),
                   res::LoadString(record->RootShowID == 1 ? ids::kYes : ids::kNo).c_str())));
    SetIcon(ReadRecordIcon(record->ICLFileName, record->ICLIndex));
}

void CcInfoFView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && IconRect().contains(event->position().toPoint())) {
        m_bDragging = true;
        // Keeps the grab point under the cursor. A press at (30,25) on an icon at (16,16) gives
        // (14,9), so a move to (100,80) puts the icon at (86,71).
        m_dragOffset = event->position().toPoint() - IconRect().topLeft();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CcInfoFView::mouseMoveEvent(QMouseEvent* event) {
    if (m_bDragging && (event->buttons() & Qt::LeftButton)) {
        m_icon->move(event->position().toPoint() - m_dragOffset);
        m_bIconMoved = true;
        m_icon->update();
        m_dragTimer->start();
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void CcInfoFView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_bDragging = false;
    QWidget::mouseReleaseEvent(event);
}

void CcInfoFView::OnDragTimer() {
    // A cursor that left the frame ends the drag, so the icon cannot be lost
    // outside it.
    if (!m_box->geometry().adjusted(-2, -2, 2, 2).contains(mapFromGlobal(QCursor::pos())))
        m_bDragging = false;
}

// ---- frame -----------------------------------------------------------------

CcInfoChildFrame::CcInfoChildFrame(CBVSMainFrame& main, std::unique_ptr<CBVSDoc> doc)
    : CBVSChildFrame(main, std::move(doc)) {
    m_splitter = new QSplitter(Qt::Horizontal);
    m_treeView = new CcInfoTMView(Document(), main);
    m_formView = new CcInfoFView(main);
    m_splitter->addWidget(m_treeView);
    m_splitter->addWidget(m_formView);
    // The tree keeps its width on resize; the panel takes the change.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({kTreeWidth, kPanelWidth});
    // Both views exist by now, so the panel shows its first summary at once.
    m_treeView->SetPanel(m_formView);
    setWidget(m_splitter);
    // The panel takes no focus: a click makes it the active view.
    m_formView->installEventFilter(this);
    // Focus entering the tree marks the tree as the active view.
    m_treeView->Tree()->installEventFilter(this);
}

QWidget* CcInfoChildFrame::ActiveView() const {
    // The tree is the active view until the panel is clicked or chosen.
    return m_activeView ? m_activeView.data() : m_treeView;
}

void CcInfoChildFrame::ActivateNextPane() {
    // The panel takes no focus from the mouse; given it here, the tree's
    // keys stop until the tree is chosen again.
    QWidget* next =
        ActiveView() == m_treeView ? static_cast<QWidget*>(m_formView) : m_treeView->Tree();
    // The tree side is stored as the tree view, not its QTreeWidget, matching what ActiveView
    // compares against.
    m_activeView = next == m_formView ? next : m_treeView;
    next->setFocus(Qt::OtherFocusReason);
}

bool CcInfoChildFrame::StartKeyboardSplit() {
    // Refuses while a move is already under way, or unless the splitter holds exactly two panes.
    if (m_splitTracker || m_splitter->count() != 2)
        return false;
    // The tracker is owned by the splitter; its callback only forgets the pointer, so a new move
    // can start.
    m_splitTracker = new CSplitTracker(*m_splitter, [this] { m_splitTracker = nullptr; });
    return true;
}

bool CcInfoChildFrame::eventFilter(QObject* watched, QEvent* event) {
    // The frame watches other objects too, also while the panes are made.
    if (m_formView && watched == m_formView && event->type() == QEvent::MouseButtonPress)
        m_activeView = m_formView;
    else if (m_treeView && watched == m_treeView->Tree() && event->type() == QEvent::FocusIn)
        m_activeView = m_treeView;
    return CBVSChildFrame::eventFilter(watched, event);
}

void CcInfoChildFrame::closeEvent(QCloseEvent* event) {
    CBVSChildFrame::closeEvent(event);
    // Gone for the user now, though deleted only later: notices stop here.
    if (event->isAccepted() && g_pInfoTreeView == m_treeView)
        g_pInfoTreeView = nullptr;
}

} // namespace bv
