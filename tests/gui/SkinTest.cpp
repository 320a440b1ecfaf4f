// The skin plug-in in the running program: loaded by the real host with the
// program's host table (its folder pointed at a test folder holding a known
// picture), switched on and off from the plug-in menu, painting the MDI area
// over the administrator's own background and a list window opened after it
// was switched on; its menu item shows the running or the idle picture.
#include <gtest/gtest.h>

#include <QAction>
#include <QDockWidget>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "resources/StringTable.h"
#include "shell/BVSApp.h"
#include "shell/BVSMainFrame.h"
#include "shell/DocTemplates.h"
#include "shell/PluginHost.h"
#include "toolkit/FullRowList.h"

using namespace bv;

namespace {

constexpr QRgb kSkin = 0xFFFF0000;
constexpr QRgb kAdministrator = 0xFF0000FF;

// Whether the item's picture has colour (the running one) or is grey (idle).
bool ColouredIcon(const QAction* item) {
    const QImage image = item->icon().pixmap(16, 16).toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 128 && std::abs(c.red() - c.blue()) > 60)
                return true;
        }
    return false;
}

// The colour a few pixels inside the widget's bottom-right corner, where
// no row, header or window covers the background.
QRgb Probe(QWidget* widget) {
    QImage shot = widget->grab().toImage();
    return shot.pixel(shot.width() - 5, shot.height() - 5);
}

QAction* SkinItem(CBVSApp& app) {
    QList<QAction*> tops = app.MainFrame()->Menus()->actions();
    if (tops.size() <= 4 || !tops[4]->menu())
        return nullptr;
    QMenu* plugins = tops[4]->menu();
    emit plugins->aboutToShow();
    for (QAction* action : plugins->actions())
        if (action->text() == QStringLiteral("Quillet[e]"))
            return action;
    return nullptr;
}

// The skin plug-in beside a one-colour picture in a folder of its own. Load
// hands it the running program's host table with the program folder pointed
// at that folder; the table lives as long as this does, as the plug-in keeps it.
struct CTestSkin {
    CTestSkin() {
        std::filesystem::copy_file(SKIN_PLUGIN_PATH, folder.file("BVPLUGIN_SKIN.so"));
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(kSkin);
        saved = picture.save(QString::fromStdString(folder.file("skin.bmp")), "BMP");
    }
    bool Load(CBVSApp& app) {
        table = g_PluginHostTable;
        table.slot[PHS_PROGRAM_DIR] = reinterpret_cast<std::uintptr_t>(&programDir);
        if (g_PluginManager.LoadPlugins(folder.path(), &table, nullptr) != 1)
            return false;
        app.MainFrame()->RebuildPluginMenu();
        return true;
    }
    TempDir folder;
    std::string programDir = folder.path();
    PluginHostTable table{};
    bool saved = false;
};

// What the program writes to its diagnostics while a test listens.
std::vector<std::string> g_skinNotes;
void NoteSkinMessages(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (text.contains(QStringLiteral("skin")))
        g_skinNotes.push_back(text.toStdString());
}

void Shoot(CBVSApp& app, const char* name) {
    std::filesystem::create_directories(BV_ARTIFACT_DIR);
    EXPECT_TRUE(app.MainFrame()->grab().save(QStringLiteral(BV_ARTIFACT_DIR "/%1.png").arg(name)));
}

// The server listens where the system says, never on port 21.
void ListenOnAFreePort(PrivateHome& home) {
    CServerConfig config;
    config.Port = 0;
    std::filesystem::create_directories(home.DataDir());
    ASSERT_TRUE(config.Save2File(home.DataDir()));
}

} // namespace

TEST(SkinPlugin, PaintsTheMdiAreaAndListsOpenedLaterAndRemovesThePicture) {
    PrivateHome home;
    ScriptedPrompter prompter;
    SetPrompter(&prompter);
    CTestSkin skin;
    ASSERT_TRUE(skin.saved);

    ListenOnAFreePort(home);
    CBVSApp app(CStartupOptions{}, QStringLiteral("brevaned-test-skin"));
    ASSERT_EQ(app.InitInstance(), EStartResult::Started);
    app.MainFrame()->resize(900, 640);
    ASSERT_TRUE(skin.Load(app));

    QMdiArea* mdi = app.MainFrame()->MdiArea();
    CMDIClientWnd* client = app.MainFrame()->MdiClient();
    mdi->closeAllSubWindows();
    ProcessUntil([&] { return mdi->subWindowList().isEmpty(); });
    const QRgb normal = Probe(mdi->viewport());
    // The administrator's own background, picked before the skin goes on.
    QPixmap own(16, 16);
    own.fill(QColor::fromRgb(kAdministrator));
    client->SetBackground(own);
    EXPECT_EQ(Probe(mdi->viewport()), kAdministrator);
    QAction* item = SkinItem(app);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(item->icon().isNull());
    EXPECT_FALSE(ColouredIcon(item)); // the idle picture

    item->trigger();
    item = SkinItem(app);
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(ColouredIcon(item)); // the running picture
    {
        QMenu* plugins = app.MainFrame()->Menus()->actions()[4]->menu();
        plugins->popup(QPoint(10, 10));
        ProcessUntil([&] { return plugins->isVisible(); });
        std::filesystem::create_directories(BV_ARTIFACT_DIR);
        EXPECT_TRUE(
            plugins->grab().save(QStringLiteral(BV_ARTIFACT_DIR "/plugin-menu-skin-on.png")));
        plugins->close();
    }
    EXPECT_TRUE(ProcessUntil([&] { return Probe(mdi->viewport()) == kSkin; }));
    EXPECT_TRUE(client->HasBackground());
    const auto plugin = g_PluginManager.FindByName("Quillet[e]");
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->GetInfo(), "Brevaned skin tool");

    // The server log window, opened while the skin is on, gets it too.
    CBVSDoc* log = app.MainFrame()->OpenFixedWindow(EWindowKind::ServerLog);
    ASSERT_NE(log, nullptr);
    ASSERT_NE(log->Frame(), nullptr);
    auto lists = log->Frame()->findChildren<tk::CFullRowListCtrl*>();
    ASSERT_FALSE(lists.isEmpty());
    tk::CFullRowListCtrl* list = lists.front();
    log->Frame()->resize(420, 260);
    log->Frame()->move(0, 0);
    EXPECT_TRUE(ProcessUntil([&] { return Probe(list->viewport()) == kSkin; }));
    Shoot(app, "skin-on");

    // The menu bar may have been rebuilt for the new window: ask again.
    item = SkinItem(app);
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_FALSE(SkinItem(app)->isChecked());
    EXPECT_NE(Probe(list->viewport()), kSkin);
    // The skin's picture replaced the administrator's: switched off, the
    // area shows its normal background, not the picture from before.
    mdi->closeAllSubWindows();
    ProcessUntil([&] { return mdi->subWindowList().isEmpty(); });
    EXPECT_FALSE(client->HasBackground());
    EXPECT_NE(Probe(mdi->viewport()), kAdministrator);
    EXPECT_NE(Probe(mdi->viewport()), kSkin);
    EXPECT_EQ(Probe(mdi->viewport()), normal);
    Shoot(app, "skin-off");

    // No picture: nothing is painted, the info text stays the tool's name
    // and the missing file is noted in the program's diagnostics.
    std::filesystem::remove(skin.folder.file("skin.bmp"));
    g_skinNotes.clear();
    const QtMessageHandler previous = qInstallMessageHandler(NoteSkinMessages);
    SkinItem(app)->trigger();
    qInstallMessageHandler(previous);
    EXPECT_NE(Probe(mdi->viewport()), kSkin);
    EXPECT_TRUE(plugin->IsRunning());
    EXPECT_EQ(plugin->GetInfo(), "Brevaned skin tool");
    ASSERT_EQ(g_skinNotes.size(), 1u) << ::testing::PrintToString(g_skinNotes);
    EXPECT_NE(g_skinNotes[0].find("skin.bmp"), std::string::npos);

    // A picture of another format under the bitmap's name is no bitmap
    // either: switched off and on again, the skin paints nothing.
    SkinItem(app)->trigger();
    EXPECT_FALSE(plugin->IsRunning());
    {
        QImage png(16, 16, QImage::Format_RGB32);
        png.fill(kSkin);
        ASSERT_TRUE(png.save(QString::fromStdString(skin.folder.file("skin.bmp")), "PNG"));
    }
    SkinItem(app)->trigger();
    EXPECT_TRUE(plugin->IsRunning());
    EXPECT_FALSE(client->HasBackground());
    EXPECT_NE(Probe(mdi->viewport()), kSkin);

    // At its end the skin lets go of the main window: a window opened after
    // it, and a frame that moves, get no picture.
    ASSERT_TRUE(skin.saved =
                    QImage(16, 16, QImage::Format_RGB32)
                        .save(QString::fromStdString(skin.folder.file("skin.bmp")), "BMP"));
    EXPECT_EQ(g_PluginManager.GetAt(0)->End(), 1);
    EXPECT_FALSE(plugin->IsRunning());
    // Switched on once more it paints what is open, but a window opened
    // after it and a frame that moves bring it back no more.
    g_PluginManager.GetAt(0)->DoIt();
    EXPECT_TRUE(plugin->IsRunning());
    EXPECT_TRUE(client->HasBackground());
    CBVSDoc* blackList = app.MainFrame()->OpenFixedWindow(EWindowKind::BlackList);
    ASSERT_NE(blackList, nullptr);
    app.MainFrame()->resize(880, 600);
    app.MainFrame()->move(20, 20);
    ProcessPostedEvents();
    for (tk::CFullRowListCtrl* list : blackList->Frame()->findChildren<tk::CFullRowListCtrl*>())
        EXPECT_FALSE(list->HasBkBitmap());
    g_PluginManager.GetAt(0)->DoIt();

    app.ExitInstance();
    EXPECT_EQ(g_PluginManager.GetCount(), 0);
    SetPrompter(nullptr);
}

// The skin paints the windows the host table names (the server log, the
// black list, the transfer monitor, the info pane, the security event log and
// the MDI area) and no other: session windows and group log windows keep
// their own background.
TEST(SkinPlugin, PaintsOnlyTheWindowsOfTheHostTable) {
    PrivateHome home;
    ScriptedPrompter prompter;
    SetPrompter(&prompter);
    CTestSkin skin;
    ASSERT_TRUE(skin.saved);

    CBVSApp app(CStartupOptions{}, QStringLiteral("brevaned-test-skin-targets"));
    ASSERT_EQ(app.InitInstance(), EStartResult::Started);
    ASSERT_TRUE(ProcessPostedEvents());
    ASSERT_TRUE(skin.Load(app));

    CBVSMainFrame* frame = app.MainFrame();
    struct Window {
        const char* name;
        CBVSDoc* doc;
        bool painted;
    };
    const std::vector<Window> windows = {
        {"server log", frame->OpenFixedWindow(EWindowKind::ServerLog), true},
        {"black list", frame->OpenFixedWindow(EWindowKind::BlackList), true},
        {"transfer monitor", frame->OpenFixedWindow(EWindowKind::TransferMonitor), true},
        {"session window", frame->OpenNewWindow(), false},
        {"group log", frame->Host().OpenGroupLogWindow("staff"), false},
    };
    auto lists = [](const Window& window) {
        return window.doc->Frame()->findChildren<tk::CFullRowListCtrl*>();
    };
    for (const Window& window : windows) {
        ASSERT_NE(window.doc, nullptr) << window.name;
        ASSERT_FALSE(lists(window).isEmpty()) << window.name;
    }
    QAction* item = SkinItem(app);
    ASSERT_NE(item, nullptr);
    item->trigger();
    auto allPainted = [&] {
        for (const Window& window : windows)
            if (window.painted)
                for (tk::CFullRowListCtrl* list : lists(window))
                    if (!list->HasBkBitmap())
                        return false;
        return true;
    };
    EXPECT_TRUE(ProcessUntil(allPainted));
    // Every event posted so far has had its turn: a late repaint would show now.
    ProcessPostedEvents();
    for (const Window& window : windows) {
        SCOPED_TRACE(window.name);
        for (tk::CFullRowListCtrl* list : lists(window))
            EXPECT_EQ(list->HasBkBitmap(), window.painted);
    }
    for (const char* pane : {"info pane", "security event log"}) {
        SCOPED_TRACE(pane);
        QWidget* root = std::string(pane) == "info pane" ? frame->InfoBar() : frame->EventBar();
        const auto paneLists = root->findChildren<tk::CFullRowListCtrl*>();
        ASSERT_FALSE(paneLists.isEmpty());
        for (tk::CFullRowListCtrl* list : paneLists)
            EXPECT_TRUE(list->HasBkBitmap());
    }
    EXPECT_TRUE(frame->MdiClient()->HasBackground());
    Shoot(app, "skin-targets");

    // Off: every target gives the picture back.
    SkinItem(app)->trigger();
    for (const Window& window : windows)
        for (tk::CFullRowListCtrl* list : lists(window))
            EXPECT_FALSE(list->HasBkBitmap()) << window.name;
    EXPECT_FALSE(frame->MdiClient()->HasBackground());
    app.ExitInstance();
    SetPrompter(nullptr);
}

// The MDI area answers the background event itself: a picture handed over
// (kind 2) is taken and shown, any other kind is refused; the area holds one
// picture, so the administrator's own replaces one handed over and the other
// way round, and an empty one leaves the area's normal background.
TEST(SkinPlugin, MdiAreaAnswersTheBackgroundEvent) {
    CMDIClientWnd client;
    client.resize(200, 120);
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(kSkin);
    const struct {
        const char* name;
        int kind;
        int result;
        bool shown;
    } rows[] = {{"handed over", 2, 1, true}, {"built-in id", 1, 0, false}, {"other", 3, 0, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        client.SetBackground(QPixmap());
        tk::BackgroundBitmapEvent event(tk::BackgroundBitmapEvent::kList, row.kind, 0, picture);
        QCoreApplication::sendEvent(&client, &event);
        EXPECT_EQ(event.result, row.result);
        EXPECT_EQ(client.HasBackground(), row.shown);
        EXPECT_EQ(Probe(client.viewport()) == kSkin, row.shown);
    }
    QPixmap own(8, 8);
    own.fill(QColor::fromRgb(kAdministrator));
    client.SetBackground(own);
    EXPECT_EQ(Probe(client.viewport()), kAdministrator);
    tk::BackgroundBitmapEvent skin(tk::BackgroundBitmapEvent::kList, 2, 0, picture);
    QCoreApplication::sendEvent(&client, &skin);
    EXPECT_EQ(Probe(client.viewport()), kSkin);
    tk::BackgroundBitmapEvent none(tk::BackgroundBitmapEvent::kList, 2, 0, QImage());
    QCoreApplication::sendEvent(&client, &none);
    EXPECT_FALSE(client.HasBackground());
    EXPECT_NE(Probe(client.viewport()), kSkin);
    EXPECT_NE(Probe(client.viewport()), kAdministrator);
}

// Switching off reaches the MDI area only while the host table names the
// main window: without it the area keeps its picture, and keeps counting as
// painted, so switching on again sends it nothing new. With the main window
// named again, switching off takes the picture back.
TEST(SkinPlugin, SwitchingOffReachesTheMdiAreaOnlyWhileTheMainWindowIsNamed) {
    PrivateHome home;
    ScriptedPrompter prompter;
    SetPrompter(&prompter);
    CTestSkin skin;
    ASSERT_TRUE(skin.saved);

    ListenOnAFreePort(home);
    CBVSApp app(CStartupOptions{}, QStringLiteral("brevaned-test-skin-off"));
    ASSERT_EQ(app.InitInstance(), EStartResult::Started);
    ASSERT_TRUE(ProcessPostedEvents());
    ASSERT_TRUE(skin.Load(app));
    CMDIClientWnd* client = app.MainFrame()->MdiClient();
    QMdiArea* mdi = app.MainFrame()->MdiArea();
    mdi->closeAllSubWindows();
    ProcessUntil([&] { return mdi->subWindowList().isEmpty(); });
    ASSERT_EQ(g_PluginManager.GetCount(), 1);
    CPlugin* plugin = g_PluginManager.GetAt(0);

    plugin->DoIt();
    ASSERT_TRUE(plugin->IsRunning());
    EXPECT_EQ(Probe(mdi->viewport()), kSkin);

    const std::uintptr_t mainWindow = skin.table.slot[PHS_MAIN_FRAME_VAR];
    skin.table.slot[PHS_MAIN_FRAME_VAR] = 0;
    plugin->DoIt();
    EXPECT_FALSE(plugin->IsRunning());
    EXPECT_EQ(Probe(mdi->viewport()), kSkin);

    // The administrator's own picture replaces the skin's; switched on, the
    // skin leaves it, as the area still counts as painted.
    QPixmap own(16, 16);
    own.fill(QColor::fromRgb(kAdministrator));
    client->SetBackground(own);
    skin.table.slot[PHS_MAIN_FRAME_VAR] = mainWindow;
    plugin->DoIt();
    ASSERT_TRUE(plugin->IsRunning());
    EXPECT_EQ(Probe(mdi->viewport()), kAdministrator);

    // Off with the main window named: the area is reached and counts as
    // unpainted, so the next switch-on paints it again.
    plugin->DoIt();
    EXPECT_FALSE(plugin->IsRunning());
    plugin->DoIt();
    EXPECT_EQ(Probe(mdi->viewport()), kSkin);
    plugin->DoIt();
    EXPECT_FALSE(client->HasBackground());

    app.ExitInstance();
    SetPrompter(nullptr);
}
