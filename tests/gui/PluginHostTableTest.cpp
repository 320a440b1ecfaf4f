// The plug-in host table of the running program, read by a real plug-in:
// every slot the program has an object for is filled, the plug-in reads the
// bound address, the port and the connection count through it, and the
// window variables follow the windows as they open and close.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "LiveAppFixture.h"
#include "shell/BlackList.h"
#include "shell/CommandIds.h"
#include "shell/ConnectionBoard.h"
#include "shell/InfoPane.h"
#include "shell/LogViews.h"
#include "shell/PluginHost.h"
#include "shell/SecureEventLogWnd.h"
#include "shell/TransferMonitor.h"
#include "store/SecureEvents.h"
#include "toolkit/OwnerDrawnMenu.h"

namespace bv {
namespace {

class HostTableProgram : public LiveAppTest {
protected:
    HostTableProgram() : LiveAppTest("brevaned-host-table") {}
    void TearDown() override {
        g_PluginManager.UnloadAll();
        ::unsetenv("BV_PLUGIN_RECORD");
        LiveAppTest::TearDown();
    }
    std::vector<std::string> Record() const {
        std::ifstream file(m_folder.file("record.txt"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }
    // A window variable of the table, read as a plug-in reads it.
    static QWidget* Variable(int slot) {
        return reinterpret_cast<const QPointer<QWidget>*>(g_PluginHostTable.slot[slot])->data();
    }
    static const void* Slot(int slot) {
        return reinterpret_cast<const void*>(g_PluginHostTable.slot[slot]);
    }
    QAction* PluginItem(const QString& name) {
        QList<QAction*> tops = frame->Menus()->actions();
        if (tops.size() <= 4 || !tops[4]->menu())
            return nullptr;
        emit tops[4]->menu()->aboutToShow();
        for (QAction* action : tops[4]->menu()->actions())
            if (action->text() == name)
                return action;
        return nullptr;
    }

    TempDir m_folder;
};

TEST_F(HostTableProgram, APluginReadsTheFilledSlotsAndTheWindowsFollow) {
    LineClient client(Port());
    ASSERT_EQ(client.ReadLine().substr(0, 3), "220");
    ASSERT_TRUE(ProcessUntil([&] { return app->Engine()->TotalConnections() == 1; }));

    const std::string library = m_folder.file("BVPLUGIN_Table.so");
    std::filesystem::copy_file(HOST_TEST_PLUGIN_PATH, library);
    ::chmod(library.c_str(), 0755);
    ::setenv("BV_PLUGIN_RECORD", m_folder.file("record.txt").c_str(), 1);
    ASSERT_EQ(g_PluginManager.LoadPlugins(m_folder.path(), &g_PluginHostTable, nullptr), 1);
    frame->RebuildPluginMenu();
    QAction* item = PluginItem(QStringLiteral("Table"));
    ASSERT_NE(item, nullptr);
    item->trigger();

    // What the plug-in read: only the slots without an object here are 0
    // (no rebar and its bands, no socket window, the reserved slot).
    const std::vector<std::string> expected = {
        "init Table",
        "on Table",
        "zero 5,7,10,12,23,37,49 by Table",
        "port " + std::to_string(app->Engine()->BoundPort()) + " by Table",
        "home [127.0.0.1] by Table",
        "connections 1 by Table",
        "folder " + frame->ProgramDir().toStdString() + " by Table",
    };
    EXPECT_EQ(Record(), expected);

    // The objects behind the slots are the program's own.
    EXPECT_EQ(Slot(PHS_SECURE_MANAGER), &g_SecureManager);
    EXPECT_EQ(Slot(PHS_ONLINE_CLIENTS), &app->Engine()->Clients());
    EXPECT_EQ(Slot(PHS_SOCKET_WINDOW_OBJ), &app->Engine()->Listener());
    EXPECT_EQ(Slot(PHS_MENU_MANAGER), frame->MenuManager());
    EXPECT_EQ(Slot(PHS_STATE_ICON), frame->StatePane());
    EXPECT_EQ(Slot(PHS_LOGO), frame->Logo());
    // The docked info pane dialog and the security event log window, each
    // the widget a plug-in paints, inside its dock bar.
    EXPECT_EQ(Slot(PHS_INFO_PANE), static_cast<QWidget*>(frame->InfoPane()));
    EXPECT_EQ(Slot(PHS_SECURITY_LOG), static_cast<QWidget*>(frame->EventWindow()));
    EXPECT_NE(Slot(PHS_INFO_PANE), Slot(PHS_SECURITY_LOG));
    EXPECT_TRUE(frame->InfoBar()->isAncestorOf(frame->InfoPane()));
    EXPECT_TRUE(frame->EventBar()->isAncestorOf(frame->EventWindow()));

    // Window variables: NULL while the window is closed, the window while open.
    auto allClosed = [this] {
        frame->MdiArea()->closeAllSubWindows();
        return ProcessUntil([this] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return frame->MdiArea()->subWindowList().isEmpty();
        });
    };
    ASSERT_TRUE(allClosed());
    const struct {
        const char* name;
        int slot;
        int command;
    } windows[] = {
        {"black list", PHS_BLACK_LIST_VIEW, cmd::kBlackList},
        {"connection board", PHS_INFO_TREE_VIEW, cmd::kConnectionBoard},
        {"server log", PHS_SERVER_LOG_VIEW, cmd::kServerLog},
        {"transfer monitor", PHS_TRANSFER_VIEW, cmd::kTransferMonitor},
    };
    for (const auto& window : windows) {
        SCOPED_TRACE(window.name);
        EXPECT_EQ(Variable(window.slot), nullptr);
        ASSERT_TRUE(frame->Commands().Dispatch(window.command));
        ASSERT_TRUE(ProcessUntil([&] { return Variable(window.slot) != nullptr; }));
    }
    EXPECT_EQ(Variable(PHS_BLACK_LIST_VIEW), g_pBlackListView.data());
    EXPECT_EQ(Variable(PHS_INFO_TREE_VIEW), g_pInfoTreeView.data());
    ASSERT_TRUE(allClosed());
    for (const auto& window : windows) {
        SCOPED_TRACE(window.name);
        EXPECT_EQ(Variable(window.slot), nullptr);
    }
}

} // namespace
} // namespace bv
