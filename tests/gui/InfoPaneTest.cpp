// The navigation pane: the server page's texts and file systems, and the
// connections page following real FTP clients on loopback through the
// running program.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QWheelEvent>
#include <algorithm>

#include <QDockWidget>

#include "AppTestSupport.h"
#include "FrameHostFake.h"
#include "ListClicks.h"
#include "LiveAppFixture.h"
#include "engine/OnLineClient.h"
#include "guibase/GuiEvents.h"
#include "guibase/HelpContext.h"
#include "guibase/HelpContexts.h"
#include "resources/StringTable.h"
#include "shell/BVSMainFrame.h"
#include "shell/CommandIds.h"
#include "shell/InfoPane.h"
#include "shell/SessionMenu.h"
#include "store/Groups.h"
#include "store/SystemUtil.h"
#include "toolkit/DockingDialogBar.h"
#include "toolkit/FullRowList.h"
#include "toolkit/TabSheet.h"

using namespace bv;

namespace {

// A server that is not listening on any particular address.
class AnyAddressHost : public FrameHostFake {
public:
    // Zero online sessions and a listening, running service give the frame an idle host; the empty
    // bound address is what makes the server page print its any-address text, and 2121 is the port
    // that page is expected to show.
    int OnlineCount() const override { return 0; }
    bool IsListening() const override { return true; }
    bool IsServiceStopped() const override { return false; }
    std::string BoundHomeIP() const override { return ""; }
    int BoundPort() const override { return 2121; }
    // Exit and idle-session checks are no-ops here, so building and destroying a frame on this
    // host has no server side effects of its own.
    void ExitCommand(bool) override {}
    void CheckIdleSessions() override {}
};

// Puts the server limits into the published settings for one test.
class ServerLimits {
public:
    // The old limits are saved and the new ones written under the write lock. The lock is released
    // before PublishSettings, so publishing runs with no write lock held by this object.
    ServerLimits(int maxConnect, int speed) {
        auto lock = LockSettingsForWrite();
        m_saved = {g_ServerConfig.MaxConnectUser, g_ServerConfig.SendSpeed};
        g_ServerConfig.MaxConnectUser = maxConnect;
        g_ServerConfig.SendSpeed = speed;
        lock.unlock();
        PublishSettings();
    }
    // Restores the saved pair and publishes again, so code after the object's scope sees the
    // limits from before. In the server page test the inner block ends here before the second
    // object is made.
    ~ServerLimits() {
        auto lock = LockSettingsForWrite();
        g_ServerConfig.MaxConnectUser = m_saved.first;
        g_ServerConfig.SendSpeed = m_saved.second;
        lock.unlock();
        PublishSettings();
    }

private:
    // first holds MaxConnectUser, second holds SendSpeed, as they were before construction.
    std::pair<int, int> m_saved;
};

} // namespace

// Each row maps one set of state bits to the image index for both the Refill and the Update path.
// Only the virtual-folder row differs between them (3 against 12). Bits can compete: with
// CS_RETR_RUNNING and CS_APPE_RUNNING both set the result is 2, not the plain download's 3.
TEST(NavigationPane, SessionImagesFollowTheStateBits) {
    struct Row {
        const char* name;
        DWORD state;
        int refill;
        int update;
    } rows[] = {
        {"connected", 0, 0, 0},
        {"logged in", CS_LOGGED_IN, 1, 1},
        {"download", CS_LOGGED_IN | CS_RETR_RUNNING, 3, 3},
        {"append after download wins", CS_LOGGED_IN | CS_RETR_RUNNING | CS_APPE_RUNNING, 2, 2},
        {"upload in the group folder", CS_LOGGED_IN | CS_GROUP_MODE | CS_STOR_RUNNING, 5, 5},
        {"another member's home", CS_LOGGED_IN | CS_GROUP_MODE | CS_OTHER_HOME, 7, 7},
        {"virtual folder only on update", CS_LOGGED_IN | CS_VIRTUAL_MODE | CS_RETR_RUNNING, 3, 12},
    };
    for (const Row& row : rows) {
        // Names the row in any failure, since every row runs the same two checks.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SessionImageIndex(CSessionState::From(row.state), ESessionImageFor::Refill),
                  row.refill);
        EXPECT_EQ(SessionImageIndex(CSessionState::From(row.state), ESessionImageFor::Update),
                  row.update);
    }
}

// One frame, two passes: each NOTIFY_SETTINGS_CHANGED makes the pane reread the published settings
// into the server page's labels.
TEST(NavigationPane, ServerPageShowsTheAddressPortAndLimits) {
    AnyAddressHost host;
    CBVSMainFrame frame(host, host);
    CInfoServerPage& page = *frame.InfoPane()->ServerPage();
    {
        // Zero for both limits gives the same fixed text for both. The scope's end restores the
        // settings before the second limits are set.
        ServerLimits none(0, 0);
        frame.InfoPane()->OnServerNotify(NOTIFY_SETTINGS_CHANGED, 0);
        EXPECT_EQ(page.HomeIPText()->text(), QStringLiteral("무엇이나 사용"));
        EXPECT_EQ(page.PortText()->text(), QStringLiteral("2121"));
        EXPECT_EQ(page.MaxConnectText()->text(), QStringLiteral("제한없음"));
        EXPECT_EQ(page.MaxSpeedText()->text(), QStringLiteral("제한없음"));
    }
    // Nonzero limits print as they are: the count bare, and the speed with a " KB/s" suffix, so 25
    // and 64 become "25" and "64 KB/s".
    ServerLimits some(25, 64);
    frame.InfoPane()->OnServerNotify(NOTIFY_SETTINGS_CHANGED, 0);
    EXPECT_EQ(page.MaxConnectText()->text(), QStringLiteral("25"));
    EXPECT_EQ(page.MaxSpeedText()->text(), QStringLiteral("64 KB/s"));
}

// The pages' labels and the tool bars' names come from the string table, so a
// language pack's table in front of it renames them; texts it lacks stay.
TEST(NavigationPane, LanguageTableRenamesThePagesLabels) {
    // Each entry replaces whatever text the default table holds under that id; ids absent here
    // keep their default text.
    static const res::StringEntry pack[] = {{41030, "Address :"},
                                            {41034, "Free space by drive"},
                                            {41036, "Connected users"},
                                            {41090, "Main tools"}};
    AnyAddressHost host;
    {
        // The table is in force only while the frame is built, so labels and tool bar titles are
        // read at construction. Clearing it right after still leaves the pack's texts, and the
        // later frame, built with no pack, shows the defaults.
        res::SetLanguageTable(pack, std::size(pack));
        CBVSMainFrame frame(host, host);
        res::SetLanguageTable(nullptr, 0);
        const QStringList texts = LabelTexts(*frame.InfoPane());
        for (const char* text : {"Address :", "Free space by drive", "Connected users"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
        // These two labels are not in the pack, so they keep their default texts beside the
        // renamed ones.
        EXPECT_TRUE(texts.contains(QString::fromUtf8("FTP Port : ")));
        EXPECT_TRUE(texts.contains(QString::fromUtf8("총 접속인원 : ")));
        EXPECT_EQ(frame.findChild<QToolBar*>("ToolBar")->windowTitle(), "Main tools");
        // The tab bar's title is not in the pack and keeps its default, while the main tool bar
        // takes the pack's "Main tools".
        EXPECT_EQ(frame.findChild<QToolBar*>("WindowTabs")->windowTitle(), "Window tabs");
    }
    CBVSMainFrame frame(host, host);
    const QStringList texts = LabelTexts(*frame.InfoPane());
    for (const char* text : {"IP 주소 :", "최대 접속 인원 :", "최대 전송 속도 : ",
                             "드라이브 별 여유 공간", "그룹", "접속자 목록"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    // With no pack, the main tool bar gets the default table's title.
    EXPECT_EQ(frame.findChild<QToolBar*>("ToolBar")->windowTitle(), "Toolbar");
}

TEST(NavigationPane, KeysGoToTheMainWindowAndClicksSetTheHelpContext) {
    AnyAddressHost host;
    CBVSMainFrame frame(host, host);
    frame.show();
    std::vector<int> ran;
    // Records each run of kServerLog, so the test can count which key presses reach the frame's
    // command table.
    frame.Commands().SetHandler(cmd::kServerLog, [&ran](int id) { ran.push_back(id); });
    CInfoPaneDlg& pane = *frame.InfoPane();
    tk::CFullRowListCtrl* list = pane.ConnectPage()->SessionList();
    pane.SelectPage(CInfoPaneDlg::kConnectPage);

    // Ctrl+L pressed in the session list reaches the main window's command; a plain Q runs
    // nothing, so the record stays at one entry.
    QTest::keyClick(list, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(ran, std::vector<int>{cmd::kServerLog});
    QTest::keyClick(list, Qt::Key_Q);
    EXPECT_EQ(ran.size(), 1u);

    // Clicking the first tab and then the second sets the help context for each page. HelpContext
    // is reached through free functions, so it is set back to kNone for later tests.
    const QRect tab0 = pane.Tabs()->tabBar()->tabRect(0);
    QTest::mouseClick(pane.Tabs()->tabBar(), Qt::LeftButton, {}, tab0.center());
    EXPECT_EQ(HelpContext(), help::kPaneServer);
    QTest::mouseClick(pane.Tabs()->tabBar(), Qt::LeftButton, {},
                      pane.Tabs()->tabBar()->tabRect(1).center());
    EXPECT_EQ(HelpContext(), help::kPaneConnections);
    SetHelpContext(help::kNone);
}

// The wheel over a control of a page scrolls the page, not the control;
// over the tabs it scrolls the visible page too. At the pane's first width
// a page may be wider than its room as well as taller: then both bars show,
// and the wheel still moves the vertical one.
TEST(NavigationPane, TheWheelInsideAPageScrollsThePage) {
    AnyAddressHost host;
    CBVSMainFrame frame(host, host);
    // 330 pixels of height leaves the pane shorter than the connections page, so a vertical scroll
    // bar must appear.
    frame.resize(700, 330);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    CInfoPaneDlg& pane = *frame.InfoPane();
    pane.SelectPage(CInfoPaneDlg::kConnectPage);
    CInfoConnectPage* page = pane.ConnectPage();
    tk::CFullRowListCtrl* list = page->SessionList();
    // The pane opens at its dialog's width plus the splitter edge and border.
    auto* bar = static_cast<tk::CDialogHostBar*>(frame.InfoBar());
    // The bar's first width equals the width its fixed layout asks for with both flags false.
    EXPECT_EQ(bar->width(), bar->CalcFixedLayout(false, false).width());
    // A bar counts as shown only when it has a range to scroll and is visible; a visible bar with
    // a zero maximum does not count.
    const auto shown = [](const QScrollBar* scroll) {
        return scroll->maximum() > 0 && scroll->isVisible();
    };
    // Layout settles over several event passes. This waits until the vertical bar shows and the
    // page's content either fits the viewport's width or has a horizontal bar as well; on failure
    // it prints the page size and the content width.
    ASSERT_TRUE(ProcessUntil([&] {
        return shown(page->verticalScrollBar()) &&
               (page->TotalSize().width() <= page->viewport()->width() ||
                shown(page->horizontalScrollBar()));
    })) << page->width()
        << "x" << page->height() << ", total " << page->TotalSize().width();
    SaveShot(frame.InfoBar(), "navigation-pane-first-width.png");
    // One notch downward (angle delta -120) at (5, 5) of the target, sent straight to that widget
    // rather than through the window.
    auto wheel = [](QWidget* target) {
        QWheelEvent event(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    };
    // The wheel over the list's viewport must move the page's own scroll position, not the list's.
    wheel(list->viewport());
    EXPECT_GT(page->ScrollPosition().y(), 0);
    const int after = page->ScrollPosition().y();
    // Over the tab bar the wheel scrolls the visible page further and must not switch tabs.
    wheel(pane.Tabs()->tabBar());
    EXPECT_GT(page->ScrollPosition().y(), after);
    EXPECT_EQ(pane.Tabs()->currentIndex(), int(CInfoPaneDlg::kConnectPage));
    SaveShot(frame.InfoBar(), "navigation-pane-scrolled.png");
}

namespace {

// Runs the real program under the name given to LiveAppTest, with FTP clients connecting on
// loopback.
class NavigationPaneLive : public LiveAppTest {
protected:
    NavigationPaneLive() : LiveAppTest("brevaned-navpane") {}

    void SetUp() override {
        LiveAppTest::SetUp();
        // After a fatal failure in the base setup, the pointers stay null and the test body is
        // skipped by gtest.
        if (HasFatalFailure())
            return;
        pane = frame->InfoPane();
        page = pane->ConnectPage();
        model = page->SessionRows();
        frame->resize(900, 640);
        frame->show();
    }
    // Posts the notice as the engine would, then flushes the frame's posted events, so its effects
    // are in place when Notify returns.
    void Notify(DWORD code) {
        QCoreApplication::postEvent(frame, new CServerNotifyEvent(code, 0));
        QCoreApplication::sendPostedEvents(frame);
    }
    // The row of the only session of that account, or -1.
    int RowOf(const QString& account) const {
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->Row(r).cells.value(0) == account)
                return r;
        return -1;
    }
    // One text of every row's cells and image index, appended to failure messages to show the list
    // as it was.
    std::string Rows() const {
        std::string rows;
        for (int r = 0; r < model->rowCount(); ++r)
            rows += " | " + model->Row(r).cells.join(',').toStdString() + " #" +
                    std::to_string(model->Row(r).image);
        return rows;
    }
    // rfind(prefix, 0) == 0 is a prefix test. The greeting must be 220 and the USER reply 331;
    // after PASS, lines are read until one starts with "230 ", whose space marks the last line of
    // a reply, and an empty line ends the wait with false.
    static bool Login(LineClient& client, const char* user, const char* password) {
        if (client.ReadLine().rfind("220", 0) != 0)
            return false;
        client.Send(std::string("USER ") + user);
        if (client.ReadLine().rfind("331", 0) != 0)
            return false;
        client.Send(std::string("PASS ") + password);
        for (std::string line = client.ReadLine(); !line.empty(); line = client.ReadLine())
            if (line.rfind("230 ", 0) == 0)
                return true;
        return false;
    }

    // Set in SetUp and owned by the frame; they stay valid only while the fixture's frame exists.
    CInfoPaneDlg* pane = nullptr;
    CInfoConnectPage* page = nullptr;
    tk::FullRowProxyModel* model = nullptr;
};

} // namespace

TEST_F(NavigationPaneLive, ServerPageListsTheFileSystemOfAHome) {
    Notify(NOTIFY_SETTINGS_CHANGED);
    CInfoServerPage& server = *pane->ServerPage();
    // The live settings bind the loopback address, so the page shows it rather than the
    // any-address text.
    EXPECT_EQ(server.HomeIPText()->text(), QStringLiteral("127.0.0.1"));
    // The port as bound (the tests' settings ask for any free port: 0).
    EXPECT_EQ(server.PortText()->text(), QString::number(app->EngineHost().BoundPort()));

    // The root of the file system holding the test's files must be one row, with a second cell in
    // the form "used / total" of whole numbers.
    std::string root;
    ASSERT_TRUE(GetFileSystemRoot(files, root));
    const tk::FullRowListModel& drives = *server.DriveList()->ListModel();
    int found = -1;
    for (int r = 0; r < drives.rowCount(); ++r)
        if (drives.Row(r).cells.value(0) == QString::fromStdString(root))
            found = r;
    ASSERT_GE(found, 0) << root;
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d+ / \d+$)"))
                    .match(drives.Row(found).cells.value(1))
                    .hasMatch())
        << drives.Row(found).cells.value(1).toStdString();
    // Each file system once.
    QStringList mounts;
    // removeDuplicates returns how many entries it dropped, so 0 means each file system appears
    // once.
    for (int r = 0; r < drives.rowCount(); ++r)
        mounts << drives.Row(r).cells.value(0);
    EXPECT_EQ(mounts.removeDuplicates(), 0);

    ProcessPostedEvents();
    SaveShot(frame->InfoBar(), "navigation-pane-server.png");
}

TEST_F(NavigationPaneLive, ConnectionsPageFollowsRealClients) {
    // 2 MiB under the test's speed limit keeps the download running long enough to observe its
    // row.
    constexpr std::size_t kSize = 2 * 1024 * 1024;
    WriteFile(files + "/big.bin", kSize);
    pane->SelectPage(CInfoPaneDlg::kConnectPage);
    // No group: only the "all groups" entry.
    ASSERT_EQ(page->GroupCombo()->count(), 1);
    EXPECT_EQ(page->GroupCombo()->itemText(0), QStringLiteral("- 모든 그룹 선택 -"));

    // A bare connection gets a row before any login, so the count is already 1.
    auto client = std::make_unique<LineClient>(Port());
    ASSERT_TRUE(client->Connected());
    ASSERT_TRUE(ProcessUntil([&] { return model->rowCount() == 1; })) << Rows();
    EXPECT_EQ(page->CountText()->text(), QStringLiteral("1"));
    ASSERT_TRUE(Login(*client, "ann", "secret"));
    ASSERT_TRUE(ProcessUntil([&] { return RowOf(QStringLiteral("ann")) >= 0; })) << Rows();
    // Logged in and idle, the row takes image 1, as in the state table. Row 0 is the only row
    // here, and its second cell must be a time of the form hh:mm:ss.
    EXPECT_EQ(model->Row(RowOf(QStringLiteral("ann"))).image, 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d\d:\d\d:\d\d$)"))
                    .match(model->Row(0).cells.value(1))
                    .hasMatch());

    // A throttled download shows the download image on its own row.
    download.start(QStringLiteral("curl"),
                   {QStringLiteral("-sS"), QStringLiteral("-u"), QStringLiteral("ann:secret"),
                    QStringLiteral("ftp://127.0.0.1:%1/big.bin").arg(Port()), QStringLiteral("-o"),
                    QString::fromStdString(home.Dir().file("got.bin"))});
    // Image 3 is the download image from the state table; the lambda returns that row, or -1.
    ASSERT_TRUE(download.waitForStarted());
    auto downloading = [&] {
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->Row(r).image == 3)
                return r;
        return -1;
    };
    // Two rows: the command client's and curl's. On failure curl's state, exit code and error
    // output explain a download that never began.
    ASSERT_TRUE(ProcessUntil([&] { return model->rowCount() == 2 && downloading() >= 0; }))
        << Rows() << "; curl " << download.state() << "/" << download.exitCode() << " "
        << download.readAllStandardError().toStdString();
    EXPECT_EQ(model->Row(downloading()).cells.value(0), QStringLiteral("ann"));
    // Each update of the running transfer marks the server as transferring
    // (other notices in between set it back to "online").
    EXPECT_TRUE(ProcessUntil([&] { return frame->ServerState() == kStateTransfers; }));
    EXPECT_EQ(page->CountText()->text(), QStringLiteral("2"));

    // The session menu only on a selected row.
    page->SessionList()->SetCurSel(-1);
    EXPECT_EQ(page->MakeContextMenu(), nullptr);
    page->SessionList()->SetCurSel(downloading());
    QMenu* menu = page->MakeContextMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> entries = menu->actions();
    EXPECT_EQ(
        std::count_if(entries.begin(), entries.end(), [](QAction* a) { return !a->isSeparator(); }),
        7);
    delete menu;
    ProcessPostedEvents();
    SaveShot(frame->InfoBar(), "navigation-pane-connections.png");

    // The session window opens on the selected row's session.
    const DWORD downloadSession = DWORD(model->Row(downloading()).data);
    page->RunCommand(ID_SESSION_WINDOW);
    EXPECT_NE(frame->Host().FindSessionWindow(downloadSession), nullptr);

    // Disconnecting from the menu ends the download; QUIT removes the other row.
    page->RunCommand(ID_DISCONNECT);
    ASSERT_TRUE(download.waitForFinished(15000));
    client->Send("QUIT");
    EXPECT_EQ(client->ReadLine().substr(0, 3), "221");
    ASSERT_TRUE(ProcessUntil([&] { return model->rowCount() == 0; })) << Rows();
    EXPECT_EQ(page->CountText()->text(), QStringLiteral("0"));
}

TEST_F(NavigationPaneLive, GroupFilterListsASessionFromItsFirstUpdateOn) {
    {
        auto lock = LockSettingsForWrite();
        auto group = std::make_unique<CGroup>();
        group->GroupName = "staff";
        group->HomePath = files;
        g_GroupManager.AddGroup(std::move(group));
        auto bob = std::make_unique<CUser>(*g_UserManager.FindUser("ann"));
        bob->ID = "bob";
        bob->GroupName = "staff";
        g_UserManager.AddUser(std::move(bob));
    }
    PublishSettings();
    Notify(NOTIFY_ACCOUNTS_CHANGED);
    QComboBox& groups = *page->GroupCombo();
    ASSERT_EQ(groups.count(), 2);
    EXPECT_EQ(groups.itemText(1), QStringLiteral("staff"));
    // setCurrentIndex does not emit activated, so the signal is sent by hand to apply the filter.
    groups.setCurrentIndex(1);
    emit groups.activated(1);
    EXPECT_EQ(page->GroupFilter(), "staff");

    // Another group's session shows only until its first update.
    LineClient ann(Port());
    ASSERT_TRUE(ProcessUntil([&] { return model->rowCount() == 1; })) << Rows();
    ASSERT_TRUE(Login(ann, "ann", "secret"));
    ASSERT_TRUE(ProcessUntil([&] { return model->rowCount() == 0; })) << Rows();

    LineClient bob(Port());
    ASSERT_TRUE(Login(bob, "bob", "secret"));
    ASSERT_TRUE(ProcessUntil([&] { return RowOf(QStringLiteral("bob")) >= 0; })) << Rows();
    // Only bob's row is listed while the count says 2: the count includes sessions the filter
    // hides.
    EXPECT_EQ(model->rowCount(), 1) << Rows();
    EXPECT_EQ(page->CountText()->text(), QStringLiteral("2"));

    // All groups again: both.
    groups.setCurrentIndex(0);
    emit groups.activated(0);
    EXPECT_EQ(model->rowCount(), 2) << Rows();
}

// The session menu answers a right click on a row only. Beside a row (right
// of its columns) or below the rows the click leaves no row chosen and shows
// nothing; on the header or on the page around the list it shows nothing
// either, whatever row is chosen.
TEST_F(NavigationPaneLive, RightClickAwayFromTheRowsShowsNoSessionMenu) {
    pane->SelectPage(CInfoPaneDlg::kConnectPage);
    LineClient ann(Port());
    ASSERT_TRUE(Login(ann, "ann", "secret"));
    ASSERT_TRUE(ProcessUntil([&] { return RowOf(QStringLiteral("ann")) >= 0; })) << Rows();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    tk::CFullRowListCtrl* list = page->SessionList();
    // Narrow columns leave room beside the row.
    list->setColumnWidth(0, 50);
    list->setColumnWidth(1, 50);
    QApplication::processEvents();
    const int row = RowOf(QStringLiteral("ann"));
    // Spots are placed from the row's first and last cells: 30 pixels right of the last cell, and
    // 20 pixels below the row.
    const QRect first = list->visualRect(model->index(row, 0));
    const QRect last = list->visualRect(model->index(row, 1));
    ExpectNoMenuAtSpots(
        list, first.center(), row,
        {{"beside the row", list->viewport(), QPoint(last.right() + 30, last.center().y()), true},
         {"below the rows", list->viewport(), QPoint(first.center().x(), last.bottom() + 20), true},
         {"the header", list->horizontalHeader(), QPoint(10, 5), false},
         {"the page around the list", page->CountText(), QPoint(2, 2), false}});
    // On the row: its session's menu.
    ClickAt(list->viewport(), Qt::RightButton, first.center());
    ASSERT_TRUE(ProcessUntil([] { return ShownMenu() != nullptr; }));
    EXPECT_EQ(list->GetCurSel(), row);
    SaveShot(ShownMenu(), "navigation-pane-session-menu.png");
    ShownMenu()->close();
}

TEST_F(NavigationPaneLive, StartupOptionPicksTheConnectionsTab) {
    // Without the option the pane opens on the server page.
    EXPECT_EQ(pane->Tabs()->currentIndex(), CInfoPaneDlg::kServerPage);
    {
        auto lock = LockSettingsForWrite();
        g_ServerConfig.SetServerFlag(1, SF_INFO_BAR_CONNECTIONS);
    }
    PublishSettings();
    // With SF_INFO_BAR_CONNECTIONS set in the published settings, opening the startup windows
    // switches the pane to the connections page.
    app->OpenStartupWindows();
    EXPECT_EQ(pane->Tabs()->currentIndex(), CInfoPaneDlg::kConnectPage);
}
