// The main window's menu of every kind of window, walked with a window of
// that kind active against the running program: each item is enabled unless
// what it acts on is missing, and the items a kind adds run on its window.
// The board's split command and the session window key, and the black list
// window's toolbar and right-click menu as the resource module gives them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSet>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <set>
#include <vector>

#include "AppTestSupport.h"
#include "LiveAppFixture.h"
#include "ResourcePack.h"
#include "resources/module/ResourceModule.h"
#include "shell/BlackList.h"
#include "shell/CommandIds.h"
#include "shell/ConnectionBoard.h"
#include "shell/InfoPane.h"
#include "shell/SessionInfo.h"
#include "toolkit/FullRowList.h"
#include "toolkit/MenuBuilder.h"
#include "toolkit/OwnerDrawnMenu.h"

using namespace bv;

namespace {

constexpr int kBlackListMenu = 132;
constexpr int kBlackListContextMenu = 140;
constexpr int kBlackListToolbar = 141;

// Every command item of `menu` and of its submenus, each popup brought up to
// date first as when it opens.
void CollectItems(QMenu* menu, std::vector<QAction*>& items) {
    emit menu->aboutToShow();
    for (QAction* action : menu->actions()) {
        if (action->menu())
            CollectItems(action->menu(), items);
        else if (!action->isSeparator() && action->data().isValid())
            items.push_back(action);
    }
}

std::vector<QAction*> MenuItems(QMenuBar& bar) {
    std::vector<QAction*> items;
    for (QAction* top : bar.actions())
        if (top->menu())
            CollectItems(top->menu(), items);
    return items;
}

QAction* FindItem(const std::vector<QAction*>& items, int id) {
    for (QAction* item : items)
        if (item->data().toInt() == id)
            return item;
    return nullptr;
}

QStringList PopupTitles(int menuId) {
    QStringList titles;
    for (const res::MenuEntry& entry : res::ResourceModule::Menu(menuId)->entries)
        titles << entry.text;
    return titles;
}

QStringList PopupTitles(const QMenuBar& bar) {
    QStringList titles;
    for (QAction* top : bar.actions())
        titles << top->text();
    return titles;
}

class MenuTable : public LiveAppTest {
protected:
    MenuTable() : LiveAppTest("brevaned-menus") {}

    // The ids of the sessions online, once there are `count` of them.
    std::vector<DWORD> Sessions(std::size_t count) {
        std::vector<DWORD> ids;
        ProcessUntil([&] {
            ids.clear();
            for (const CSessionListEntry& entry : app->EngineHost().ListSessions())
                ids.push_back(entry.SessionID);
            return ids.size() == count;
        });
        return ids;
    }
    // Two sessions of "ann" online, `first` and `second`; their ids, none
    // when a login failed.
    std::vector<DWORD> TwoSessions() {
        first = Login("ann");
        second = Login("ann");
        return first && second ? Sessions(2) : std::vector<DWORD>();
    }
    bool Online(DWORD session) {
        CSessionListEntry entry;
        return app->EngineHost().GetSessionListEntry(session, &entry);
    }
    // Makes the main window the active one, as a user's click would.
    bool ActivateMainWindow() {
        frame->activateWindow();
        return ProcessUntil([&] { return QApplication::activeWindow() == frame; });
    }
    // Opens the window of `kind` and makes it the active one.
    CBVSDoc* Activate(EWindowKind kind, DWORD session) {
        CBVSDoc* doc = nullptr;
        switch (kind) {
        case EWindowKind::Session:
            frame->Host().ShowSessionWindow(session);
            doc = frame->Host().FindSessionWindow(session);
            break;
        case EWindowKind::SessionFrame:
            frame->Host().ShowSessionFrame(session);
            doc = frame->Host().FindSessionWindow(session);
            break;
        case EWindowKind::GroupLog:
            doc = frame->Host().OpenGroupLogWindow("crew");
            break;
        default:
            doc = frame->OpenFixedWindow(kind);
            break;
        }
        if (!doc)
            return nullptr;
        if (kind == EWindowKind::SessionFrame) {
            frame->ActivateDocument(doc);
            EXPECT_TRUE(ProcessUntil([&] { return QApplication::activeWindow() == doc->Frame(); }));
        } else {
            EXPECT_TRUE(ActivateMainWindow());
            frame->ActivateDocument(doc);
            EXPECT_TRUE(ProcessUntil([&] { return frame->ActiveDocument() == doc; }));
        }
        return doc;
    }
    CBlackListVeiw* BlackListView() {
        CBVSDoc* doc = frame->FindDocument(EWindowKind::BlackList);
        return doc ? dynamic_cast<CBlackListVeiw*>(doc->View()) : nullptr;
    }

    std::unique_ptr<LineClient> first;
    std::unique_ptr<LineClient> second;
};

} // namespace

// With each kind of window active, its template's menu is the main menu and
// every item in it is enabled; the items only the black list's entries and
// the placeholder of the plug-in menu keep grey are grey while there is none.
TEST_F(MenuTable, EveryItemOfEachWindowsMenuIsEnabled) {
    const std::vector<DWORD> sessions = TwoSessions();
    ASSERT_EQ(sessions.size(), 2u);

    const std::set<int> entryCommands = {cmd::kBlackListEdit, cmd::kBlackListDelete,
                                         cmd::kBlackListToAccount};
    const struct {
        EWindowKind kind;
        int menu;
        std::vector<int> own; // the items this kind adds to the main menu
        std::set<int> greyed; // grey while the window has nothing to act on
    } cases[] = {
        {EWindowKind::Session,
         129,
         {cmd::kDisconnect, cmd::kDisconnectBlackList, cmd::kBlackListAdd},
         {}},
        {EWindowKind::SessionFrame,
         166,
         {cmd::kDisconnect, cmd::kDisconnectBlackList, cmd::kBlackListAdd},
         {}},
        {EWindowKind::ServerLog, 130, {}, {}},
        {EWindowKind::GroupLog, 131, {}, {}},
        {EWindowKind::BlackList,
         kBlackListMenu,
         {cmd::kBlackListAdd, cmd::kBlackListEdit, cmd::kBlackListDelete, cmd::kBlackListToAccount},
         entryCommands},
        {EWindowKind::TransferMonitor, 133, {}, {}},
        {EWindowKind::ConnectionBoard, 134, {cmd::kSplit}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.menu);
        CBVSDoc* doc = Activate(c.kind, c.kind == EWindowKind::Session ? sessions[0] : sessions[1]);
        ASSERT_NE(doc, nullptr);
        QMenuBar own;
        QMenuBar* bar = frame->Menus();
        if (c.kind == EWindowKind::SessionFrame) {
            // The window of its own has no menu; its template's menu is the
            // one its commands would come from.
            EXPECT_EQ(doc->Frame()->findChild<QMenuBar*>(), nullptr);
            ASSERT_TRUE(tk::FillMenuBar(&own, c.menu, frame->Commands()));
            bar = &own;
        }
        EXPECT_EQ(PopupTitles(*bar), PopupTitles(c.menu));
        const std::vector<QAction*> items = MenuItems(*bar);
        for (int id : c.own)
            EXPECT_NE(FindItem(items, id), nullptr) << id;
        for (QAction* item : items) {
            const int id = item->data().toInt();
            const bool grey = id == cmd::kPluginNone || c.greyed.count(id) != 0;
            EXPECT_EQ(item->isEnabled(), !grey) << id << " " << item->text().toStdString();
        }
    }

    // The black list's entry items come on with a current entry.
    CBlackListVeiw* view = BlackListView();
    ASSERT_NE(view, nullptr);
    view->AddEntry("ann", "10.0.0.7");
    view->List()->SetCurSel(0);
    Activate(EWindowKind::BlackList, 0);
    for (QAction* item : MenuItems(*frame->Menus()))
        EXPECT_EQ(item->isEnabled(), item->data().toInt() != cmd::kPluginNone)
            << item->data().toInt();
}

// The black list window's own popup of the main menu adds, changes, deletes
// and makes permanent the entries of the window, as its toolbar does.
TEST_F(MenuTable, BlackListItemsRunOnTheActiveBlackList) {
    ASSERT_NE(Activate(EWindowKind::BlackList, 0), nullptr);
    CBlackListVeiw* view = BlackListView();
    ASSERT_NE(view, nullptr);
    tk::FullRowListModel& rows = *view->List()->ListModel();
    QString next = QStringLiteral("10.0.0.7");
    std::vector<std::pair<QString, QString>> presets; // what each dialog was given
    view->RunDialog = [&](CBlackListItemDlg& dialog) {
        dialog.Prepare();
        presets.emplace_back(dialog.AccountCombo()->currentText(), dialog.AddressEdit()->text());
        dialog.AccountCombo()->setCurrentIndex(dialog.AccountCombo()->findText("ann"));
        dialog.AddressEdit()->setText(next);
        dialog.accept();
        return dialog.result() == QDialog::Accepted;
    };
    auto item = [&](int id) {
        QAction* found = FindItem(MenuItems(*frame->Menus()), id);
        EXPECT_NE(found, nullptr) << id;
        return found;
    };
    auto blackList = [&] {
        std::vector<std::string> pairs;
        for (const CBlackListEntry& entry : app->Engine()->Clients().GetBlackList())
            pairs.push_back(entry.UserID + "@" + entry.IPAddress);
        return pairs;
    };

    // Add, with the window's own menu open: a shot of it.
    QMenu* popup = nullptr;
    for (QAction* top : frame->Menus()->actions())
        if (top->text() == PopupTitles(kBlackListMenu).value(5))
            popup = top->menu();
    ASSERT_NE(popup, nullptr);
    popup->popup(frame->mapToGlobal(QPoint(10, 30)));
    ProcessUntil([&] { return popup->isVisible(); });
    SaveShot(popup, "menu-black-list-window.png");
    popup->hide();
    item(cmd::kBlackListAdd)->trigger();
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(blackList(), std::vector<std::string>{"ann@10.0.0.7"});
    EXPECT_FALSE(item(cmd::kBlackListEdit)->isEnabled());

    // Change: the dialog shows the entry; its time stays.
    view->List()->SetCurSel(0);
    const QString time = rows.Row(0).cells.value(0);
    next = QStringLiteral("10.0.0.8");
    QAction* edit = item(cmd::kBlackListEdit);
    ASSERT_TRUE(edit->isEnabled());
    edit->trigger();
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets[1], std::make_pair(QStringLiteral("ann"), QStringLiteral("10.0.0.7")));
    EXPECT_EQ(rows.Row(0).cells.value(2), QStringLiteral("10.0.0.8"));
    EXPECT_EQ(rows.Row(0).cells.value(0), time);
    EXPECT_EQ(blackList(), std::vector<std::string>{"ann@10.0.0.8"});

    // Permanent: the account denies the address and the entry goes.
    item(cmd::kBlackListToAccount)->trigger();
    EXPECT_EQ(rows.rowCount(), 0);
    EXPECT_TRUE(blackList().empty());
    {
        auto settings = CurrentSettings();
        const CUser* ann = settings->Users.FindUser("ann");
        ASSERT_NE(ann, nullptr);
        ASSERT_FALSE(ann->IPItems.empty());
        EXPECT_EQ(ann->IPItems.front().Address, "10.0.0.8");
        EXPECT_FALSE(ann->IPItems.front().IsAllow());
    }

    // Delete.
    next = QStringLiteral("10.0.0.9");
    item(cmd::kBlackListAdd)->trigger();
    ASSERT_EQ(rows.rowCount(), 1);
    view->List()->SetCurSel(0);
    item(cmd::kBlackListDelete)->trigger();
    EXPECT_EQ(rows.rowCount(), 0);
    EXPECT_TRUE(blackList().empty());
}

// "임시 BlackList에 추가" of a session window's menu puts the session on the
// black list and leaves it online; the open black list window shows it.
// Disconnecting onto the list from the window of its own ends the session.
TEST_F(MenuTable, SessionItemsRunOnTheActiveSessionWindow) {
    const std::vector<DWORD> sessions = TwoSessions();
    ASSERT_EQ(sessions.size(), 2u);
    ASSERT_NE(Activate(EWindowKind::BlackList, 0), nullptr);
    CBlackListVeiw* view = BlackListView();
    ASSERT_NE(view, nullptr);

    ASSERT_NE(Activate(EWindowKind::Session, sessions[0]), nullptr);
    QAction* add = FindItem(MenuItems(*frame->Menus()), cmd::kBlackListAdd);
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(add->isEnabled());
    add->trigger();
    const auto listed = app->Engine()->Clients().GetBlackList();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front().UserID, "ann");
    EXPECT_EQ(listed.front().IPAddress, "127.0.0.1");
    EXPECT_TRUE(ProcessUntil([&] { return view->List()->ListModel()->rowCount() == 1; }));
    first->Send("NOOP");
    EXPECT_EQ(first->ReadLine().substr(0, 3), "200");
    EXPECT_TRUE(Online(sessions[0]));

    // The top-level session window answers the session items too.
    ASSERT_NE(Activate(EWindowKind::SessionFrame, sessions[1]), nullptr);
    EXPECT_TRUE(frame->Commands().Dispatch(cmd::kDisconnectBlackList));
    EXPECT_TRUE(ProcessUntil([&] { return !Online(sessions[1]); }));
    EXPECT_TRUE(Online(sessions[0]));
}

// "나누기" on the board: the arrow keys carry the splitter bar 16 pixels (1
// with Ctrl), Enter keeps the place and Esc puts it back; the mouse carries
// it and a left click keeps it.
TEST_F(MenuTable, SplitItemMovesTheBoardsSplitter) {
    CBVSDoc* doc = Activate(EWindowKind::ConnectionBoard, 0);
    ASSERT_NE(doc, nullptr);
    auto* board = qobject_cast<CcInfoChildFrame*>(doc->Frame());
    ASSERT_NE(board, nullptr);
    QSplitter* splitter = board->Splitter();
    QWidget* handle = splitter->handle(1);
    const int start = splitter->sizes().value(0);
    auto split = [&] {
        QAction* item = FindItem(MenuItems(*frame->Menus()), cmd::kSplit);
        EXPECT_TRUE(item && item->isEnabled());
        if (item)
            item->trigger();
        EXPECT_TRUE(board->IsSplitting());
        EXPECT_EQ(QWidget::keyboardGrabber(), handle);
        EXPECT_EQ(QWidget::mouseGrabber(), handle);
        EXPECT_FALSE(frame->Commands().QueryState(cmd::kSplit).enabled);
    };

    split();
    QTest::keyClick(handle, Qt::Key_Right);
    QTest::keyClick(handle, Qt::Key_Right);
    QTest::keyClick(handle, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(splitter->sizes().value(0), start + 33);
    QTest::keyClick(handle, Qt::Key_Return);
    EXPECT_FALSE(board->IsSplitting());
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(splitter->sizes().value(0), start + 33);

    split();
    QTest::keyClick(handle, Qt::Key_Left);
    EXPECT_EQ(splitter->sizes().value(0), start + 17);
    QTest::keyClick(handle, Qt::Key_Escape);
    EXPECT_FALSE(board->IsSplitting());
    EXPECT_EQ(splitter->sizes().value(0), start + 33);

    split();
    const QPoint to = splitter->mapToGlobal(QPoint(150 + handle->width() / 2, 20));
    QMouseEvent move(QEvent::MouseMove, handle->mapFromGlobal(to), to, Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    EXPECT_EQ(splitter->sizes().value(0), 150);
    QMouseEvent click(QEvent::MouseButtonPress, handle->mapFromGlobal(to), to, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &click);
    EXPECT_FALSE(board->IsSplitting());
    EXPECT_EQ(splitter->sizes().value(0), 150);
    EXPECT_TRUE(frame->Commands().QueryState(cmd::kSplit).enabled);
}

// Ctrl+W opens the session window of the session selected in the list that
// has the focus: the board's tree, and the navigation pane's list while the
// board stays the active window.
TEST_F(MenuTable, SessionWindowKeyOpensTheFocusedListsSession) {
    auto client = Login("ann");
    ASSERT_TRUE(client);
    const std::vector<DWORD> sessions = Sessions(1);
    ASSERT_EQ(sessions.size(), 1u);
    const DWORD id = sessions[0];
    ASSERT_NE(Activate(EWindowKind::ConnectionBoard, 0), nullptr);
    CcInfoTMView* tree = g_pInfoTreeView.data();
    ASSERT_NE(tree, nullptr);
    QTreeWidgetItem* all = tree->Branch(EBoardBranch::AllSessions);
    ASSERT_TRUE(ProcessUntil([&] { return all->childCount() == 1; }));
    tree->Tree()->setCurrentItem(all->child(0));
    tree->Tree()->setFocus();
    ASSERT_TRUE(ProcessUntil([&] { return QApplication::focusWidget() == tree->Tree(); }));
    QTest::keyClick(tree->Tree(), Qt::Key_W, Qt::ControlModifier);
    CBVSDoc* opened = frame->Host().FindSessionWindow(id);
    ASSERT_NE(opened, nullptr);
    opened->Frame()->close();
    ASSERT_TRUE(ProcessUntil([&] { return !frame->Host().FindSessionWindow(id); }));

    ASSERT_NE(Activate(EWindowKind::ConnectionBoard, 0), nullptr);
    tree->Tree()->setCurrentItem(nullptr);
    CInfoPaneDlg& pane = *frame->InfoPane();
    pane.SelectPage(CInfoPaneDlg::kConnectPage);
    tk::CFullRowListCtrl* list = pane.ConnectPage()->SessionList();
    ASSERT_TRUE(ProcessUntil([&] { return list->model()->rowCount() == 1; }));
    list->SetCurSel(0);
    list->setFocus();
    ASSERT_TRUE(ProcessUntil([&] { return QApplication::focusWidget() == list; }));
    QTest::keyClick(list, Qt::Key_W, Qt::ControlModifier);
    EXPECT_NE(frame->Host().FindSessionWindow(id), nullptr);
}

// The toolbar is toolbar resource 141: its buttons in its order with its gap,
// each 31 x 30 with the 24 x 24 pictures of bitmaps 153 (normal), 154 (hot)
// and 155 (disabled) without their key colour, and no text; the right-click
// menu is menu 140 with its separator, so a language pack rewords it.
TEST_F(MenuTable, BlackListToolbarAndMenuComeFromTheResources) {
    ASSERT_NE(Activate(EWindowKind::BlackList, 0), nullptr);
    CBlackListVeiw* view = BlackListView();
    ASSERT_NE(view, nullptr);
    // The frame holds the toolbar, in its band above the view.
    auto* frameOfView = qobject_cast<CBlackListChildFrame*>(view->Document().Frame());
    ASSERT_NE(frameOfView, nullptr);
    QToolBar* bar = frameOfView->ToolBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isMovable());
    EXPECT_LT(bar->mapTo(frameOfView, QPoint(0, 0)).y(),
              view->mapTo(frameOfView, QPoint(0, 0)).y());
    auto toolbar = res::ResourceModule::Toolbar(kBlackListToolbar);
    ASSERT_TRUE(toolbar);
    EXPECT_EQ(bar->iconSize(), QSize(24, 24));
    QList<int> entries;
    for (QAction* action : bar->actions())
        entries << (action->isSeparator() ? 0 : action->data().toInt());
    EXPECT_EQ(entries, toolbar->entries);

    const QRgb key = qRgb(0, 0, 255);
    const std::pair<QIcon::Mode, int> modes[] = {
        {QIcon::Normal, 153}, {QIcon::Active, 154}, {QIcon::Disabled, 155}};
    for (QAction* action : bar->actions()) {
        if (action->isSeparator())
            continue;
        const int id = action->data().toInt();
        SCOPED_TRACE(id);
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->size(), QSize(31, 30));
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        EXPECT_EQ(action->toolTip(), res::ResourceModule::ToolTip(unsigned(id)));
        const int index = toolbar->ImageIndex(id);
        for (auto [mode, bitmap] : modes) {
            const QImage strip = res::ResourceModule::Bitmap(bitmap).toImage().convertToFormat(
                QImage::Format_ARGB32);
            const QImage source = strip.copy(index * 24, 0, 24, 24);
            const QImage shown = action->icon()
                                     .pixmap(QSize(24, 24), mode)
                                     .toImage()
                                     .convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(shown.size(), QSize(24, 24));
            int keyPixels = 0;
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 24; ++x) {
                    if (source.pixel(x, y) == key) {
                        ++keyPixels;
                        EXPECT_EQ(qAlpha(shown.pixel(x, y)), 0) << bitmap << " " << x << "," << y;
                    } else {
                        EXPECT_EQ(shown.pixel(x, y), source.pixel(x, y))
                            << bitmap << " " << x << "," << y;
                    }
                }
            EXPECT_GT(keyPixels, 0) << bitmap;
        }
    }
    // No key colour on the screen either.
    const QImage drawn = bar->grab().toImage();
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            ASSERT_NE(drawn.pixel(x, y), key) << x << "," << y;
    SaveShot(view->Document().Frame(), "black-list-window-toolbar.png");

    // The menu: menu 140's items with its separator before the last one.
    auto texts = [&] {
        QStringList shown;
        QMenu* menu = view->MakeContextMenu();
        EXPECT_NE(menu, nullptr);
        if (!menu)
            return shown;
        for (QAction* action : menu->actions())
            shown << (action->isSeparator() ? QStringLiteral("-") : action->text());
        delete menu;
        return shown;
    };
    QStringList expected;
    for (const res::MenuEntry& entry :
         res::ResourceModule::Menu(kBlackListContextMenu)->Popup(0)->children)
        expected << (entry.kind == res::MenuEntry::Kind::Separator ? QStringLiteral("-")
                                                                   : entry.text);
    EXPECT_EQ(texts(), expected);
    EXPECT_EQ(expected.value(3), QStringLiteral("-"));

#ifdef BV_RCC_PATH
    // A language pack's wording of menu 140 is the one shown.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath("menus");
    {
        QFile menu(dir.filePath("menus/140.menu"));
        ASSERT_TRUE(menu.open(QIODevice::WriteOnly));
        menu.write("POPUP \"_BlackList_\"\n ITEM 32816 \"Add...\"\n ITEM 32817 \"Edit...\"\n"
                   " ITEM 32818 \"Delete\"\n SEPARATOR\n ITEM 32830 \"Deny for good\"\nEND\n");
    }
    static QByteArray pack; // registered while the test runs
    QString error;
    pack = BuildResourcePack(BV_RCC_PATH, dir.path(), {"menus/140.menu"}, &error);
    ASSERT_FALSE(pack.isEmpty()) << error.toStdString();
    ASSERT_TRUE(res::ResourceModule::InstallLanguageResources(
        reinterpret_cast<const unsigned char*>(pack.constData())));
    const QStringList reworded = texts();
    ASSERT_TRUE(res::ResourceModule::InstallLanguageResources(nullptr));
    EXPECT_EQ(reworded, QStringList({"Add...", "Edit...", "Delete", "-", "Deny for good"}));
#endif
}
