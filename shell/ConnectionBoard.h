#pragma once
// The connection board: the online sessions as a tree sorted five ways (all
// sessions, by account, in their own home, in a group folder by group, in
// another member's home by member) with live counts, and beside it a panel
// that sums up the selected session, account, group or the whole server.
#include <QIcon>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "engine/modes/SessionMode.h"
#include "resources/module/ResourceModule.h"
#include "shell/DocTemplates.h"

class QFrame;
class QLabel;
class QMenu;
class QSplitter;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace bv {

class CBVSMainFrame;
class CcInfoFView;
struct CSessionListEntry;

// The branches in the order of their counters and texts.
enum class EBoardBranch { AllSessions, PerAccount, OwnHome, Group, OtherHome };
inline constexpr int kBoardBranchCount = 5;

// What a node is, told by where it hangs.
enum class EBoardNode { None, Root, Branch, Account, Group, Member, Session };

class CcInfoTMView : public CMonitorView {
    Q_OBJECT
public:
    CcInfoTMView(CBVSDoc& doc, CBVSMainFrame& frame);
    ~CcInfoTMView() override;

    // The panel beside the tree, told of every selection.
    void SetPanel(CcInfoFView* panel);
    CcInfoFView* Panel() const { return m_panel; }

    // Builds the tree anew from the sessions of the session model.
    void BuildTree();

    QTreeWidget* Tree() const { return m_tree; }
    QTreeWidgetItem* Root() const { return m_root; }
    QTreeWidgetItem* Branch(EBoardBranch branch) const {
        return m_branches[static_cast<int>(branch)];
    }
    long Counter(EBoardBranch branch) const { return m_counters[static_cast<int>(branch)]; }
    EBoardNode NodeKind(const QTreeWidgetItem* item) const;
    // The session a node names (its item data); 0 for none.
    static DWORD NodeSession(const QTreeWidgetItem* item);
    // The account, group or member a node names; empty for "----".
    static std::string NodeName(const QTreeWidgetItem* item);

    // The right-click menu of the selected node; nullptr for the root, a
    // branch or no selection.
    QMenu* MakeContextMenu();
    // A command of the right-click menus on the selected node.
    void RunCommand(int id);
    // The main window's commands on the board: the session window key on the
    // selected node, and the splitter moved with the keys.
    bool OnUpdateCommand(tk::CommandState& state) const override;
    void OnCommand(int id) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Where a session's nodes hang and what they say: whether it has logged
    // in, the folder mode it is in and the group or member that mode names.
    // The nodes are placed anew only when this changes.
    struct CPlacement {
        bool LoggedIn = false;
        SessionModeKind Mode = SessionModeKind::Normal;
        std::string Owner;
        bool operator==(const CPlacement&) const = default;
    };
    static CPlacement PlacementOf(const CSessionListEntry& entry);

    // A right click at a point of the tree's viewport.
    void OnContextMenu(const QPoint& at);
    // The node whose icon or label lies at a point of the tree's viewport;
    // none beside a label, on an expand button or below every node.
    QTreeWidgetItem* NodeHitAt(const QPoint& at) const;
    // TRUE when the session is in the tree at another placement.
    bool Moved(const CSessionListEntry& entry) const;
    // The session's nodes go, and come back from its current state when it
    // is still online.
    void PlaceAnew(DWORD sessionId);
    // All the model's sessions at once: those gone lose their nodes, new
    // ones get theirs, those that moved are placed anew.
    void SyncWithModel();
    void AddSession(const CSessionListEntry& entry);
    void RemoveSession(DWORD sessionId);
    void SetBranchTexts();
    void ExpandBranches();
    QTreeWidgetItem* AppendNode(QTreeWidgetItem* parent, const std::string& name, DWORD sessionId,
                                const QIcon& icon);
    QTreeWidgetItem* FindChild(QTreeWidgetItem* parent, const std::string& name) const;
    // An image of the tree's image list (bitmap 156).
    QIcon ListImage(int index) const;
    // An account's or group's icon, or the default image; read once a file.
    QIcon RecordIcon(const std::string& file, int index);
    QIcon AccountIcon(const std::string& userId);
    QIcon GroupIcon(const std::string& group);
    void OnCurrentChanged(QTreeWidgetItem* current);
    // The session of the selected node when it is a session node whose
    // session is still online; 0 otherwise.
    DWORD SelectedSession(CSessionListEntry* entry = nullptr) const;
    void ForEachAccountSession(const std::string& userId, void (*what)(CBVSMainFrame&, DWORD));

    CBVSMainFrame& m_frame;
    QTreeWidget* m_tree = nullptr;
    QPointer<CcInfoFView> m_panel;
    QTreeWidgetItem* m_root = nullptr;
    QTreeWidgetItem* m_branches[kBoardBranchCount] = {};
    long m_counters[kBoardBranchCount] = {};
    res::CImageList m_images;
    // The sessions in the tree and where they were placed.
    std::map<DWORD, CPlacement> m_placed;
    // Icons of accounts and groups by file and index; only grows while open.
    std::map<std::pair<std::string, int>, QIcon> m_recordIcons;
};

// The information panel beside the tree.
class CcInfoFView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDragTimerMs = 30;

    CcInfoFView(CBVSMainFrame& frame, QWidget* parent = nullptr);

    void ShowServerSummary();
    void ShowSessionSummary(DWORD sessionId);
    // The account of a session, with its sessions' totals.
    void ShowAccountSummary(DWORD sessionId);
    void ShowAccountSummary(const std::string& userId);
    void ShowGroupSummary(const std::string& group);

    QString Text() const { return m_strText; }
    bool ShowsDefaultIcon() const { return m_bDefaultIcon; }
    QRect IconRect() const;
    bool IsDragging() const { return m_bDragging; }
    // The form's design area (174 x 166 dialog units of the panel's font).
    QSize FormDesignSize() const;

protected:
    // The first showing shrinks the frame to fit the form.
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetText(const QString& text);
    // An empty icon shows the form's default icon.
    void SetIcon(const QIcon& icon);
    void OnDragTimer();

    CBVSMainFrame& m_frame;
    QFrame* m_box = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_text = nullptr;
    QIcon m_defaultIcon;
    QString m_strText;
    bool m_bDefaultIcon = true;
    bool m_bDragging = false;
    bool m_bIconMoved = false;
    bool m_fittedFrame = false;
    QPoint m_dragOffset;
    QTimer* m_dragTimer = nullptr;
};

// The board's document: empty, as every window's is.
class CcInfoDoc : public CBVSDoc {
    Q_OBJECT
public:
    using CBVSDoc::CBVSDoc;
};

// The board's MDI frame: the tree and the panel side by side in a splitter.
class CcInfoChildFrame : public CBVSChildFrame {
    Q_OBJECT
public:
    static constexpr int kTreeWidth = 200;
    static constexpr int kPanelWidth = 100;

    CcInfoChildFrame(CBVSMainFrame& main, std::unique_ptr<CBVSDoc> doc);
    QSplitter* Splitter() const { return m_splitter; }
    // The pane last clicked or given the focus; the tree at first.
    QWidget* ActiveView() const;
    // Moves the splitter bar with the keys and the mouse as a split command
    // does: the arrow keys move it (16 pixels, 1 with Ctrl held), the mouse
    // carries it; Enter or a left click keeps the place, Esc or a right
    // click puts it back. FALSE when a move is already under way.
    bool StartKeyboardSplit();
    bool IsSplitting() const { return m_splitTracker != nullptr; }
    // The next-pane key: the other pane becomes the active view.
    void ActivateNextPane();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSplitter* m_splitter = nullptr;
    QPointer<QObject> m_splitTracker;
    QPointer<QWidget> m_activeView;
    CcInfoTMView* m_treeView = nullptr;
    CcInfoFView* m_formView = nullptr;
};

// The board's tree while a board is open; plug-ins read it.
extern QPointer<CcInfoTMView> g_pInfoTreeView;

} // namespace bv
