/*
 * Exercises CommandRegistry, which keeps one QAction per command id and runs its registered
 * handlers, and the MenuBuilder functions that fill menu bars, popups, toolbars and shortcuts from
 * resource ids with those same actions. An update handler gets a CommandState whose Enable and
 * SetCheck calls become the action's enabled and checked flags when UpdateCommands runs or a built
 * menu is about to show. Dispatch and a triggered action both respect that enabled flag, and a run
 * emits commandDispatched with its id.
 */
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

#include "toolkit/CommandRegistry.h"
#include "toolkit/MenuBuilder.h"

using namespace bv::tk;
using bv::res::ResourceModule;

TEST(CommandRegistry, OneActionPerCommandWithTextTipKeysAndIcon) {
    CommandRegistry registry;
    // Repeated requests must return the same pointer, because menus and toolbars all share this
    // one action.
    QAction* online = registry.Action(32772);
    EXPECT_EQ(registry.Action(32772), online);
    EXPECT_EQ(online->text(), "On Line(&O)");
    EXPECT_EQ(online->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(online->statusTip(), "서버를 On Line 또는 Off Line으로 전환합니다.");
    EXPECT_EQ(online->toolTip(), "On Line");
    EXPECT_FALSE(online->icon().isNull());
    EXPECT_EQ(online->data().toInt(), 32772);
    // A command of the session menu only gets its text there.
    EXPECT_EQ(registry.Action(32857)->text(), "정보 윈도우 보이기2");
    // A command no menu lists still has an action.
    EXPECT_EQ(registry.Action(41000)->text(), "");
}

TEST(CommandRegistry, UpdateHandlersDriveEnabledAndChecked) {
    CommandRegistry registry;
    bool listening = false;
    bool allowed = true;
    int runs = 0;
    // Each run flips listening, so the check mark can be compared with the handler's own state.
    registry.SetHandler(32772, [&](int) {
        ++runs;
        listening = !listening;
    });
    registry.SetUpdateHandler(32772, [&](CommandState& s) {
        s.SetCheck(listening);
        s.Enable(allowed);
    });
    QAction* action = registry.Action(32772);

    // Each row sets the handler inputs, then checks the action after UpdateCommands. In the third
    // row, allowed is false, so the action is disabled but still checked.
    struct Step {
        bool listening, allowed;
        bool checked, enabled;
    } steps[] = {{false, true, false, true}, {true, true, true, true}, {true, false, true, false}};
    for (const Step& s : steps) {
        listening = s.listening;
        allowed = s.allowed;
        registry.UpdateCommands();
        EXPECT_EQ(action->isChecked(), s.checked);
        EXPECT_EQ(action->isEnabled(), s.enabled);
    }
    // A disabled command does not run, from code or from the action.
    EXPECT_FALSE(registry.Dispatch(32772));
    action->trigger();
    EXPECT_EQ(runs, 0);

    allowed = true;
    listening = false;
    registry.UpdateCommands();
    // The spy is made after the updates, so it counts only the trigger below.
    QSignalSpy spy(&registry, &CommandRegistry::commandDispatched);
    action->trigger();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(listening);
    // The handler's state, not the click's toggle, decides the check mark.
    EXPECT_TRUE(action->isChecked());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 32772);
    // An id with no handler is not dispatched.
    EXPECT_FALSE(registry.Dispatch(12345));
}

TEST(CommandRegistry, RangesShareOneHandler) {
    CommandRegistry registry;
    std::vector<int> ran;
    // Both ends are inclusive: 40045 runs and 40046 does not.
    registry.SetRangeHandler(40000, 40045, [&](int id) { ran.push_back(id); });
    registry.SetRangeUpdateHandler(40000, 40045,
                                   [](CommandState& s) { s.SetCheck(s.id == 40001); });
    EXPECT_TRUE(registry.Dispatch(40001));
    EXPECT_TRUE(registry.Dispatch(40045));
    EXPECT_FALSE(registry.Dispatch(40046));
    EXPECT_EQ(ran, (std::vector<int>{40001, 40045}));
    EXPECT_TRUE(registry.QueryState(40001).checked);
    EXPECT_FALSE(registry.QueryState(40000).checked);
    // With this flag on, 32804, which has no handler, reads as disabled, while 40010 is covered by
    // the range handler and stays enabled.
    registry.SetDisableWithoutHandler(true);
    EXPECT_FALSE(registry.QueryState(32804).enabled);
    EXPECT_TRUE(registry.QueryState(40010).enabled);
}

TEST(MenuBuilder, MenusShareTheRegistryActions) {
    CommandRegistry registry;
    QMainWindow window;
    ASSERT_TRUE(FillMenuBar(window.menuBar(), 128, registry));
    const auto bar = window.menuBar()->actions();
    ASSERT_EQ(bar.size(), 6);
    EXPECT_EQ(bar[0]->text(), "서버기능(&F)");
    QMenu* server = bar[0]->menu();
    ASSERT_TRUE(server);
    EXPECT_EQ(server->actions()[0], registry.Action(32772));
    EXPECT_TRUE(server->actions()[2]->isSeparator());

    // The placeholder of the plug-in menu stays grayed.
    QAction* none = bar[4]->menu()->actions()[0];
    EXPECT_EQ(none->text(), "(none)");
    EXPECT_FALSE(none->isEnabled());

    // The tray menu's own wording stands in for the shared action and follows it.
    bool listening = false;
    registry.SetHandler(32772, [&](int) { listening = !listening; });
    registry.SetUpdateHandler(32772, [&](CommandState& s) { s.SetCheck(listening); });
    // The second argument picks a popup by position; position 5 yields nullptr below.
    QMenu* tray = LoadPopupMenu(138, 0, registry, &window);
    ASSERT_TRUE(tray);
    QAction* trayOnline = tray->actions()[7];
    EXPECT_EQ(trayOnline->text(), "On Line");
    // The tray's entry is a separate QAction, yet triggering it dispatches command 32772, and both
    // actions end up checked.
    EXPECT_NE(trayOnline, registry.Action(32772));
    trayOnline->trigger();
    EXPECT_TRUE(listening);
    EXPECT_TRUE(trayOnline->isChecked());
    EXPECT_TRUE(registry.Action(32772)->isChecked());

    // Update handlers run when a menu opens.
    registry.SetUpdateHandler(32804, [](CommandState& s) { s.Enable(false); });
    EXPECT_EQ(LoadPopupMenu(138, 5, registry, &window), nullptr);
    // Emitting aboutToShow runs the update handlers without showing the menu.
    emit tray->aboutToShow();
    EXPECT_FALSE(tray->actions()[10]->isEnabled());
}

TEST(MenuBuilder, ToolbarAndAccelerators) {
    CommandRegistry registry;
    QMainWindow window;
    auto* bar = window.addToolBar("main");
    // Image list 151 is cut into 35-pixel-wide images with white as the see-through colour, and
    // the toolbar's icon size follows it.
    ASSERT_TRUE(FillToolBar(bar, 128, registry, {}, ResourceModule::ImageList(151, 35, Qt::white)));
    EXPECT_EQ(bar->iconSize(), QSize(35, 35));
    // The twelve entries include the separators.
    ASSERT_EQ(bar->actions().size(), 12);
    EXPECT_EQ(bar->actions()[0], registry.Action(32772));
    EXPECT_TRUE(bar->actions()[1]->isSeparator());
    // An unknown toolbar id fills nothing and returns false.
    EXPECT_FALSE(FillToolBar(bar, 4242, registry));
    // The big image joins the icon; menus still find the small one.
    const QIcon icon = registry.Action(32772)->icon();
    EXPECT_EQ(icon.pixmap(35, 35).size(), QSize(35, 35));
    EXPECT_EQ(icon.availableSizes().contains(QSize(16, 15)), true);
    // A toolbar drawn from bitmaps of its own takes its normal, hot and
    // disabled pictures from them, each see-through on its key colour.
    const QColor blue(0, 0, 255);
    const auto normal = ResourceModule::ImageList(153, 24, blue),
               hot = ResourceModule::ImageList(154, 24, blue),
               disabled = ResourceModule::ImageList(155, 24, blue);
    auto* own = window.addToolBar("own");
    ASSERT_TRUE(FillToolBar(own, 141, registry, normal, hot, disabled));
    const QIcon remove = registry.Action(32818)->icon();
    // The button for 32818 takes image 2 of each list: hot becomes QIcon::Active, and disabled
    // becomes QIcon::Disabled.
    EXPECT_EQ(remove.pixmap(24, 24).toImage(), normal.Image(2).toImage());
    EXPECT_EQ(remove.pixmap(QSize(24, 24), QIcon::Active).toImage(), hot.Image(2).toImage());
    EXPECT_EQ(remove.pixmap(QSize(24, 24), QIcon::Disabled).toImage(), disabled.Image(2).toImage());

    int saves = 0;
    registry.SetHandler(32789, [&](int) { ++saves; });
    InstallAccelerators(&window, 128, registry);
    window.show();
    // The window must be shown and active for the Ctrl+S key click to reach the installed
    // shortcut.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(saves, 1);
}
