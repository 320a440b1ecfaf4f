// The connection board against the running program and raw FTP clients on
// loopback: the tree's five branches and counters as sessions come, log in,
// enter and leave a group folder and go; the panel's summaries; closing every
// session of an account from its node.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "ListClicks.h"
#include "LiveAppFixture.h"
#include "PrintTestSupport.h"
#include "guibase/EditorHooks.h"
#include "guibase/GuiEvents.h"
#include "resources/module/ResourceModule.h"
#include "shell/CommandIds.h"
#include "shell/ConnectionBoard.h"
#include "shell/SessionInfo.h"
#include "shell/SessionMenu.h"
#include "store/Groups.h"

using namespace bv;

namespace {

constexpr int kDisconnectAccount = 32848;

class ConnectionBoard : public LiveAppTest {
protected:
    ConnectionBoard() : LiveAppTest("brevaned-board") {}

    void SetUp() override {
        LiveAppTest::SetUp();
        groupDir = home.Dir().file("crew");
        std::filesystem::create_directories(groupDir);
        {
            auto lock = LockSettingsForWrite();
            // The store outlives a test; an earlier test's records must not
            // stand in for this one's.
            while (g_UserManager.RemoveUser("bob")) {
            }
            while (g_GroupManager.RemoveGroup("crew")) {
            }
            auto crew = std::make_unique<CGroup>();
            crew->GroupName = "crew";
            crew->HomePath = groupDir;
            crew->MaxConnectUser = 4;
            g_GroupManager.AddGroup(std::move(crew));
            g_UserManager.FindUser("ann")->GroupName = "crew";
            // bob shares the group and has an icon of his own.
            auto bob = std::make_unique<CUser>(*g_UserManager.FindUser("ann"));
            bob->ID = "bob";
            bob->HomePath = home.Dir().file("bob");
            std::filesystem::create_directories(bob->HomePath);
            for (CUserDirItem& rule : bob->DirItems) {
                rule.Path = bob->HomePath;
                rule.SetGroupRight(1, DIR_CHDIR); // members may visit
            }
            bob->ICLFileName = home.Dir().file("bob.png");
            bob->ICLIndex = 0;
            QImage icon(32, 32, QImage::Format_ARGB32);
            icon.fill(Qt::red);
            EXPECT_TRUE(icon.save(QString::fromStdString(bob->ICLFileName)));
            g_UserManager.AddUser(std::move(bob));
        }
        PublishSettings();
        ASSERT_TRUE(frame->Commands().Dispatch(cmd::kConnectionBoard));
        board = g_pInfoTreeView.data();
        ASSERT_NE(board, nullptr);
    }

    QTreeWidgetItem* Branch(EBoardBranch branch) const { return board->Branch(branch); }
    static std::vector<std::string> Texts(const QTreeWidgetItem* parent) {
        std::vector<std::string> texts;
        for (int i = 0; i < parent->childCount(); ++i)
            texts.push_back(parent->child(i)->text(0).toStdString());
        return texts;
    }
    static QTreeWidgetItem* Child(QTreeWidgetItem* parent, const char* text) {
        for (int i = 0; i < parent->childCount(); ++i)
            if (parent->child(i)->text(0) == QString::fromUtf8(text))
                return parent->child(i);
        return nullptr;
    }
    bool WaitChildren(EBoardBranch branch, int count) const {
        return ProcessUntil([&] { return Branch(branch)->childCount() == count; });
    }
    std::string PanelText() const { return board->Panel()->Text().toStdString(); }
    // Points of the tree's viewport on a node's icon, on its label, and
    // beside its label on its line.
    QPoint IconCentre(QTreeWidgetItem* node) const {
        const QRect row = board->Tree()->visualItemRect(node);
        return QPoint(row.left() + board->Tree()->iconSize().width() / 2 + 2, row.center().y());
    }
    QPoint LabelCentre(QTreeWidgetItem* node) const {
        const QRect row = board->Tree()->visualItemRect(node);
        const int text = QFontMetrics(node->font(0)).horizontalAdvance(node->text(0));
        return QPoint(row.left() + board->Tree()->iconSize().width() + 6 + text / 2,
                      row.center().y());
    }
    QPoint BesideLabel(QTreeWidgetItem* node) const {
        const QRect row = board->Tree()->visualItemRect(node);
        const int text = QFontMetrics(node->font(0)).horizontalAdvance(node->text(0));
        return QPoint(row.left() + board->Tree()->iconSize().width() + text + 40, row.center().y());
    }
    // A right click of the window system at a point of the tree's viewport.
    void RightClick(QPoint at) const { ClickAt(board->Tree()->viewport(), Qt::RightButton, at); }

    std::string groupDir;
    CcInfoTMView* board = nullptr;
};

} // namespace

TEST_F(ConnectionBoard, SessionsOfOneAccountAndOneNotLoggedIn) {
    // Before any session the branches read their counters' zeros.
    EXPECT_EQ(Branch(EBoardBranch::AllSessions)->text(0), QString::fromUtf8("모두 보기 (0)"));
    EXPECT_EQ(board->Root()->text(0), QString::fromUtf8("서버 접속자 목록"));

    auto first = Login("ann");
    ASSERT_NE(first, nullptr);
    auto second = Login("ann");
    ASSERT_NE(second, nullptr);
    auto other = Login("bob");
    ASSERT_NE(other, nullptr);
    auto anonymous = Connect();
    ASSERT_NE(anonymous, nullptr);
    ASSERT_TRUE(WaitChildren(EBoardBranch::AllSessions, 4));
    ASSERT_TRUE(WaitChildren(EBoardBranch::PerAccount, 3));

    EXPECT_EQ(Texts(Branch(EBoardBranch::AllSessions)),
              (std::vector<std::string>{"ann", "ann", "bob", "----"}));
    EXPECT_EQ(Texts(Branch(EBoardBranch::PerAccount)),
              (std::vector<std::string>{"ann", "bob", "----"}));
    EXPECT_EQ(Texts(Branch(EBoardBranch::OwnHome)),
              (std::vector<std::string>{"ann", "ann", "bob", "----"}));
    EXPECT_EQ(Branch(EBoardBranch::Group)->childCount(), 0);
    EXPECT_EQ(board->Counter(EBoardBranch::AllSessions), 4);
    EXPECT_EQ(board->Counter(EBoardBranch::PerAccount), 3);
    EXPECT_EQ(Branch(EBoardBranch::PerAccount)->text(0), QString::fromUtf8("계정 단위 목록 (3)"));
    EXPECT_EQ(Branch(EBoardBranch::OwnHome)->text(0), QString::fromUtf8("본인 계정 이용자 (4)"));

    // The account node sums up the account with its sessions' totals.
    QTreeWidgetItem* account = Child(Branch(EBoardBranch::PerAccount), "ann");
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(board->NodeKind(account), EBoardNode::Account);
    board->Tree()->setCurrentItem(account);
    EXPECT_NE(PanelText().find("Group Name=crew\n"), std::string::npos) << PanelText();
    EXPECT_NE(PanelText().find("Speed = 64 KB/Sec\n"), std::string::npos) << PanelText();
    EXPECT_NE(PanelText().find("Total Connections = 2\n"), std::string::npos) << PanelText();
    Branch(EBoardBranch::AllSessions)->setExpanded(true);
    SaveShot(board->Document().Frame(), "connection-board.png");

    // An account with an icon shows it; one without shows the default.
    EXPECT_TRUE(board->Panel()->ShowsDefaultIcon());
    board->Tree()->setCurrentItem(Child(Branch(EBoardBranch::PerAccount), "bob"));
    EXPECT_FALSE(board->Panel()->ShowsDefaultIcon());

    // The root sums up the server with its counters.
    board->Tree()->setCurrentItem(board->Root());
    EXPECT_NE(PanelText().find("Total connection count = 4\nThis Connections = 4\n"),
              std::string::npos)
        << PanelText();
    EXPECT_TRUE(board->Panel()->ShowsDefaultIcon());

    // The panel's icon follows the mouse while the left button holds it.
    CcInfoFView* panel = board->Panel();
    const QRect before = panel->IconRect();
    const QPoint grip = before.center();
    const QPoint moved = grip + QPoint(30, 20);
    QMouseEvent press(QEvent::MouseButtonPress, grip, panel->mapToGlobal(grip), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &press);
    EXPECT_TRUE(panel->IsDragging());
    QMouseEvent move(QEvent::MouseMove, moved, panel->mapToGlobal(moved), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &move);
    EXPECT_EQ(panel->IconRect(), before.translated(30, 20));
    QMouseEvent release(QEvent::MouseButtonRelease, moved, panel->mapToGlobal(moved),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &release);
    EXPECT_FALSE(panel->IsDragging());

    // A session node sums up its session.
    board->Tree()->setCurrentItem(Branch(EBoardBranch::AllSessions)->child(0));
    EXPECT_NE(PanelText().find("[127.0.0.1]\nLogin Time = "), std::string::npos) << PanelText();

    // The account node belongs to the first session: when it goes, the node
    // goes with it, and the second session has none until its mode changes.
    first->Send("QUIT");
    ASSERT_TRUE(WaitChildren(EBoardBranch::AllSessions, 3));
    ASSERT_TRUE(WaitChildren(EBoardBranch::PerAccount, 2));
    EXPECT_EQ(Texts(Branch(EBoardBranch::PerAccount)), (std::vector<std::string>{"bob", "----"}));
    EXPECT_EQ(Branch(EBoardBranch::AllSessions)->text(0), QString::fromUtf8("모두 보기 (3)"));
}

// The board opens at the size of every monitoring window and its first
// showing shrinks it to the panel's form, the tree keeping its width; the
// longest summary, chosen with the mouse, fits the panel uncut.
TEST_F(ConnectionBoard, OpensShrunkToThePanelsForm) {
    // A deep home folder, longer than the panel is wide.
    std::string deep = groupDir;
    for (const char* folder : {"operations", "transfers", "incoming", "partners", "archive"})
        deep += std::string("/") + folder;
    std::filesystem::create_directories(deep);
    {
        auto lock = LockSettingsForWrite();
        CUser* ann = g_UserManager.FindUser("ann");
        ann->HomePath = deep;
        for (CUserDirItem& rule : ann->DirItems)
            rule.Path = deep;
    }
    PublishSettings();
    auto session = Login("ann");
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(WaitChildren(EBoardBranch::PerAccount, 1));
    QWidget* window = board->Document().Frame();
    CcInfoFView* panel = board->Panel();
    ProcessPostedEvents();
    const QSize design = panel->FormDesignSize();
    EXPECT_LT(window->width(), 590);
    EXPECT_LT(window->height(), 400);
    EXPECT_EQ(panel->width(), design.width());
    EXPECT_EQ(panel->height(), design.height());
    EXPECT_EQ(board->width(), CcInfoChildFrame::kTreeWidth);

    QTreeWidgetItem* account = Child(Branch(EBoardBranch::PerAccount), "ann");
    ASSERT_NE(account, nullptr);
    QTreeWidget* tree = board->Tree();
    tree->scrollToItem(account);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                      tree->visualItemRect(account).center());
    ASSERT_NE(PanelText().find("Total Download = "), std::string::npos) << PanelText();
    ASSERT_NE(PanelText().find(deep), std::string::npos) << PanelText();
    QLabel* text = nullptr;
    for (QLabel* label : panel->findChildren<QLabel*>())
        if (label->wordWrap())
            text = label;
    ASSERT_NE(text, nullptr);
    EXPECT_LE(text->heightForWidth(text->width()), text->height());
    // No line runs past the panel's text area, the deep folder's neither.
    const QRect drawn = text->fontMetrics().boundingRect(QRect(0, 0, text->width(), 10000),
                                                         Qt::TextWordWrap, text->text());
    EXPECT_LE(drawn.width(), text->width());
    EXPECT_TRUE(panel->rect().contains(text->geometry()));
    SaveShot(window, "connection-board-fitted.png");
}

TEST_F(ConnectionBoard, GroupFolderMovesSessionsUnderTheGroupNode) {
    auto first = Login("ann");
    ASSERT_NE(first, nullptr);
    auto second = Login("ann");
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(WaitChildren(EBoardBranch::OwnHome, 2));

    for (LineClient* client : {first.get(), second.get()}) {
        client->Send("CDUP");
        ASSERT_TRUE(ReadUntil(*client, "250 CDUP command successfully-[GroupMode]."));
    }
    ASSERT_TRUE(WaitChildren(EBoardBranch::OwnHome, 0));
    ASSERT_EQ(Texts(Branch(EBoardBranch::Group)), (std::vector<std::string>{"crew"}));
    QTreeWidgetItem* crew = Child(Branch(EBoardBranch::Group), "crew");
    ASSERT_TRUE(ProcessUntil([&] { return crew->childCount() == 2; }));
    EXPECT_EQ(Texts(crew), (std::vector<std::string>{"ann", "ann"}));
    EXPECT_EQ(Branch(EBoardBranch::Group)->text(0), QString::fromUtf8("그룹 이용자 (2)"));
    EXPECT_EQ(Branch(EBoardBranch::AllSessions)->childCount(), 2);

    board->Tree()->setCurrentItem(crew);
    EXPECT_EQ(board->NodeKind(crew), EBoardNode::Group);
    EXPECT_NE(PanelText().find("Total Connections = 2, Max = [4]\n"), std::string::npos)
        << PanelText();

    // Visiting a member's home moves the session under the member's node,
    // and back again.
    second->Send("CWD GROUP:bob");
    ASSERT_TRUE(ReadUntil(*second, "250 Directory changed to [OTHER:bob]"));
    ASSERT_TRUE(WaitChildren(EBoardBranch::OtherHome, 1));
    QTreeWidgetItem* member = Child(Branch(EBoardBranch::OtherHome), "bob");
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(board->NodeKind(member), EBoardNode::Member);
    EXPECT_EQ(Texts(member), (std::vector<std::string>{"ann"}));
    crew = Child(Branch(EBoardBranch::Group), "crew");
    ASSERT_NE(crew, nullptr);
    EXPECT_EQ(crew->childCount(), 1);
    board->Tree()->setCurrentItem(member);
    EXPECT_NE(PanelText().find("Group Name=crew\n"), std::string::npos) << PanelText();
    EXPECT_FALSE(board->Panel()->ShowsDefaultIcon());
    second->Send("CDUP");
    ASSERT_TRUE(ReadUntil(*second, "250 "));
    ASSERT_TRUE(WaitChildren(EBoardBranch::OtherHome, 0));
    crew = Child(Branch(EBoardBranch::Group), "crew");
    ASSERT_TRUE(ProcessUntil([&] { return crew && crew->childCount() == 2; }));

    // Leaving at the group root: the group node stays while one is inside.
    first->Send("CDUP");
    ASSERT_TRUE(ReadUntil(*first, "250 "));
    ASSERT_TRUE(WaitChildren(EBoardBranch::OwnHome, 1));
    crew = Child(Branch(EBoardBranch::Group), "crew");
    ASSERT_NE(crew, nullptr);
    EXPECT_EQ(crew->childCount(), 1);

    second->Send("CDUP");
    ASSERT_TRUE(ReadUntil(*second, "250 "));
    ASSERT_TRUE(WaitChildren(EBoardBranch::OwnHome, 2));
    EXPECT_EQ(Branch(EBoardBranch::Group)->childCount(), 0);
    EXPECT_EQ(board->Counter(EBoardBranch::Group), 0);
}

TEST_F(ConnectionBoard, DisconnectingAnAccountClosesAllItsSessions) {
    auto home = Login("ann");
    ASSERT_NE(home, nullptr);
    auto inGroup = Login("ann");
    ASSERT_NE(inGroup, nullptr);
    inGroup->Send("CDUP");
    ASSERT_TRUE(ReadUntil(*inGroup, "250 CDUP command successfully-[GroupMode]."));
    auto other = Login("bob");
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(WaitChildren(EBoardBranch::AllSessions, 3));
    ASSERT_TRUE(WaitChildren(EBoardBranch::Group, 1));

    // The command activates the open board; a board opened anew lists the
    // sessions already online.
    ASSERT_TRUE(frame->Commands().Dispatch(cmd::kConnectionBoard));
    EXPECT_EQ(g_pInfoTreeView.data(), board);
    board->Document().Frame()->close();
    ASSERT_TRUE(ProcessUntil([] { return g_pInfoTreeView.isNull(); }));
    ASSERT_TRUE(frame->Commands().Dispatch(cmd::kConnectionBoard));
    board = g_pInfoTreeView.data();
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(Texts(Branch(EBoardBranch::AllSessions)),
              (std::vector<std::string>{"ann", "ann", "bob"}));
    EXPECT_EQ(Texts(Branch(EBoardBranch::OwnHome)), (std::vector<std::string>{"ann", "bob"}));
    EXPECT_EQ(board->Counter(EBoardBranch::Group), 1);

    QTreeWidgetItem* account = Child(Branch(EBoardBranch::PerAccount), "ann");
    ASSERT_NE(account, nullptr);
    // A right click on its label selects the node and opens the account's menu.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(board->Tree()));
    Branch(EBoardBranch::PerAccount)->setExpanded(true);
    board->Tree()->setCurrentItem(board->Root());
    RightClick(LabelCentre(account));
    EXPECT_EQ(board->Tree()->currentItem(), account);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction* action : menu->actions())
        items << action->text();
    EXPECT_TRUE(items.contains(QString::fromUtf8("이 계정의 모든 접속 해제")))
        << items.join(',').toStdString();
    SaveShot(menu, "connection-board-account-menu.png");
    menu->close();
    board->RunCommand(kDisconnectAccount);

    ASSERT_TRUE(WaitChildren(EBoardBranch::AllSessions, 1));
    EXPECT_EQ(Texts(Branch(EBoardBranch::AllSessions)), (std::vector<std::string>{"bob"}));
    EXPECT_EQ(Branch(EBoardBranch::Group)->childCount(), 0);
    const std::vector<CSessionListEntry> online = app->EngineHost().ListSessions();
    ASSERT_EQ(online.size(), 1U);
    EXPECT_EQ(online[0].UserID, "bob");
}

TEST_F(ConnectionBoard, PrintsTheViewLastClickedOrFocused) {
    auto client = Login("ann");
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(WaitChildren(EBoardBranch::AllSessions, 1));
    Branch(EBoardBranch::AllSessions)->setExpanded(true);
    board->Tree()->setCurrentItem(Branch(EBoardBranch::AllSessions)->child(0));
    // The tree is the active view until the panel is clicked.
    EXPECT_EQ(frame->PrintableView(), board);
    ExpectPageShowsView(PrintedPage(board, "connection-board-tree-print"), board);

    CcInfoFView* panel = board->Panel();
    const QPoint corner(panel->width() - 3, panel->height() - 3);
    QMouseEvent press(QEvent::MouseButtonPress, corner, panel->mapToGlobal(corner), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, corner, panel->mapToGlobal(corner),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &release);
    EXPECT_EQ(frame->PrintableView(), panel);
    ExpectPageShowsView(PrintedPage(panel, "connection-board-panel-print"), panel);
    ShootPrintPreview(panel, frame, "connection-board-print-preview.png");

    // The focus back in the tree makes it the active view again.
    QFocusEvent focus(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(board->Tree(), &focus);
    EXPECT_EQ(frame->PrintableView(), board);

    // F6 moves to the other pane of the split window, and back.
    frame->show();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    board->Tree()->setFocus();
    ASSERT_TRUE(ProcessUntil([&] { return board->Tree()->hasFocus(); }));
    frame->Commands().UpdateCommand(cmd::kNextPane);
    EXPECT_TRUE(frame->Commands().Action(cmd::kNextPane)->isEnabled());
    QTest::keyClick(board->Tree(), Qt::Key_F6);
    EXPECT_EQ(frame->PrintableView(), panel);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    EXPECT_EQ(frame->PrintableView(), board);
    EXPECT_TRUE(board->Tree()->hasFocus());
}

TEST_F(ConnectionBoard, ASettingsNoticeKeepsTheNodesOfSessionsThatStayed) {
    auto first = Login("ann");
    ASSERT_NE(first, nullptr);
    auto second = Login("bob");
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(WaitChildren(EBoardBranch::AllSessions, 2));
    ASSERT_TRUE(ProcessPostedEvents());
    QTreeWidgetItem* ann = Child(Branch(EBoardBranch::AllSessions), "ann");
    ASSERT_NE(ann, nullptr);
    board->Tree()->setCurrentItem(ann);

    // The session model reads every session again; the board's nodes stay,
    // selection included, and a session that left meanwhile loses its nodes.
    second->Send("QUIT");
    EXPECT_EQ(second->ReadLine().substr(0, 3), "221");
    QCoreApplication::postEvent(frame, new CServerNotifyEvent(NOTIFY_ACCOUNTS_CHANGED, 0));
    ASSERT_TRUE(WaitChildren(EBoardBranch::AllSessions, 1));
    ASSERT_TRUE(ProcessPostedEvents());
    EXPECT_EQ(Branch(EBoardBranch::AllSessions)->child(0), ann);
    EXPECT_EQ(board->Tree()->currentItem(), ann);
    EXPECT_EQ(Texts(Branch(EBoardBranch::PerAccount)), (std::vector<std::string>{"ann"}));
    EXPECT_EQ(board->Counter(EBoardBranch::AllSessions), 1);
    EXPECT_EQ(board->Counter(EBoardBranch::OwnHome), 1);
    EXPECT_EQ(Branch(EBoardBranch::OwnHome)->text(0), QString::fromUtf8("본인 계정 이용자 (1)"));
}

// A right click shows a node's menu only when it hits the node's icon or
// label; beside a label or below every node it neither chooses a node nor
// shows a menu.
TEST_F(ConnectionBoard, RightClickActsOnlyOnANodesIconOrLabel) {
    auto client = Login("ann");
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(WaitChildren(EBoardBranch::PerAccount, 1));
    QTreeWidget* tree = board->Tree();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tree));
    Branch(EBoardBranch::PerAccount)->setExpanded(true);
    QApplication::processEvents();
    QTreeWidgetItem* account = Child(Branch(EBoardBranch::PerAccount), "ann");
    ASSERT_NE(account, nullptr);
    int bottom = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (!tree->visualItemRect(*it).isEmpty())
            bottom = std::max(bottom, tree->visualItemRect(*it).bottom());
    const struct {
        const char* name;
        QPoint at;
        bool menu;
    } spots[] = {
        {"beside the label", BesideLabel(account), false},
        {"below every node", QPoint(IconCentre(account).x(), bottom + 20), false},
        {"on the icon", IconCentre(account), true},
        {"on the label", LabelCentre(account), true},
    };
    for (const auto& spot : spots) {
        SCOPED_TRACE(spot.name);
        ASSERT_TRUE(tree->viewport()->rect().contains(spot.at));
        tree->setCurrentItem(board->Root());
        RightClick(spot.at);
        QApplication::processEvents();
        if (spot.menu) {
            ASSERT_TRUE(ProcessUntil([] { return ShownMenu() != nullptr; }));
            EXPECT_EQ(tree->currentItem(), account);
            SaveShot(ShownMenu(), "connection-board-node-menu.png");
            ShownMenu()->close();
            ASSERT_TRUE(ProcessUntil([] { return ShownMenu() == nullptr; }));
        } else {
            EXPECT_EQ(ShownMenu(), nullptr);
            if (QMenu* stray = ShownMenu())
                stray->close();
            EXPECT_EQ(tree->currentItem(), board->Root());
        }
    }
}

// "사용자 계정 관리..." on the nodes of a session that has not yet given USER
// ("----") opens the accounts editor on no account, as the session, event
// and info windows do.
TEST_F(ConnectionBoard, AccountSettingsOnASessionBeforeLoginOpensTheAccountsEditor) {
    auto anonymous = Connect();
    ASSERT_NE(anonymous, nullptr);
    ASSERT_TRUE(WaitChildren(EBoardBranch::AllSessions, 1));
    ASSERT_TRUE(WaitChildren(EBoardBranch::PerAccount, 1));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(board->Tree()));
    // The accounts editor as it is asked for, put back however the test ends.
    struct HookGuard {
        decltype(EditorHooks().UserSetup) saved = EditorHooks().UserSetup;
        ~HookGuard() { EditorHooks().UserSetup = saved; }
    } guard;
    std::vector<CEditorPreset> opened;
    EditorHooks().UserSetup = [&](QWidget*, CUserManager&, CGroupManager&,
                                  const CEditorPreset& preset) {
        opened.push_back(preset);
        return false;
    };
    for (QTreeWidgetItem* branch :
         {Branch(EBoardBranch::AllSessions), Branch(EBoardBranch::PerAccount),
          Branch(EBoardBranch::OwnHome)}) {
        SCOPED_TRACE(branch->text(0).toStdString());
        ASSERT_EQ(branch->childCount(), 1);
        QTreeWidgetItem* node = branch->child(0);
        EXPECT_EQ(node->text(0), QStringLiteral("----"));
        branch->setExpanded(true);
        QApplication::processEvents();
        const std::size_t before = opened.size();
        RightClick(LabelCentre(node));
        ASSERT_TRUE(ProcessUntil([] { return ShownMenu() != nullptr; }));
        QMenu* menu = ShownMenu();
        QAction* accounts = nullptr;
        for (QAction* action : menu->actions())
            if (action->data().toInt() == ID_USER_SETUP)
                accounts = action;
        ASSERT_NE(accounts, nullptr);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(accounts).center());
        ASSERT_TRUE(ProcessUntil([&] { return opened.size() == before + 1; }));
        EXPECT_TRUE(opened.back().Preset);
        EXPECT_EQ(opened.back().Name, "");
    }
}
