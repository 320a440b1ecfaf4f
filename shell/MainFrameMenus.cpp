// The main window's menus and bars: the menu bar of the active window's
// template with its group-log and plug-in submenus, the toolbar with its
// drop-down menus and the logo, and the window-tab bar.
#include "shell/BVSMainFrame.h"

#include <QAction>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

#include "resources/StringIds.h"
#include "resources/module/ResourceModule.h"
#include "shell/CommandIds.h"
#include "shell/MainFrameParts.h"
#include "shell/PluginHost.h"
#include "shell/SessionTableModel.h"
#include "shell/WindowTabs.h"
#include "store/Groups.h"
#include "store/Snapshot.h"
#include "toolkit/IconFile.h"
#include "toolkit/LinkLabel.h"
#include "toolkit/MenuBuilder.h"
#include "toolkit/OwnerDrawnMenu.h"

namespace bv {

using mainframe::Text;

namespace {

constexpr QSize kToolButtonSize(42, 41);

// A plug-in's menu picture, read from the images its library carries.
QIcon PluginIcon(const CPlugin& plugin) {
    const std::string_view png = plugin.IconData(plugin.IsRunning() ? 0 : 1);
    QPixmap image;
    if (png.empty() || !image.loadFromData(reinterpret_cast<const uchar*>(png.data()),
                                           static_cast<uint>(png.size()), "PNG"))
        return {};
    return QIcon(image.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QPixmap LogoPixmap() {
    return res::ResourceModule::Bitmap(164);
}

} // namespace

void CBVSMainFrame::LoadMenuBar(int menuId) {
    if (menuId == m_menuId)
        return;
    QMenuBar* bar = menuBar();
    QList<QMenu*> old;
    for (QAction* action : bar->actions())
        if (action->menu())
            old.push_back(action->menu());
    if (!tk::FillMenuBar(bar, menuId, *m_commands))
        return;
    m_menuId = menuId;
    for (QMenu* menu : old)
        menu->deleteLater();
    // "보기" holds the group-log submenu; "확장" the plug-ins.
    QList<QAction*> tops = bar->actions();
    m_viewMenu = tops.size() > 1 ? tops[1]->menu() : nullptr;
    m_pluginMenu = tops.size() > 4 ? tops[4]->menu() : nullptr;
    m_groupLogMenu = nullptr;
    if (m_viewMenu) {
        for (QAction* action : m_viewMenu->actions())
            if (action->menu() && action->menu()->actions().isEmpty()) {
                m_groupLogMenu = action->menu();
                break;
            }
        connect(m_viewMenu, &QMenu::aboutToShow, this, &CBVSMainFrame::RebuildGroupLogMenu);
    }
    RebuildGroupLogMenu();
    if (m_pluginMenu)
        connect(m_pluginMenu, &QMenu::aboutToShow, this, &CBVSMainFrame::RebuildPluginMenu);
    RebuildPluginMenu();
}

void CBVSMainFrame::RebuildPluginMenu() {
    if (!m_pluginMenu || g_PluginManager.GetCount() == 0)
        return;
    // The menu template holds "(none)"; loaded plug-ins take its place.
    m_pluginMenu->clear();
    for (int i = 0; i < g_PluginManager.GetCount(); ++i) {
        CPlugin* plugin = g_PluginManager.GetAt(i);
        if (!plugin)
            continue;
        int id = plugin->CommandId();
        QAction* action = m_pluginMenu->addAction(QString::fromStdString(plugin->Name()));
        action->setData(id);
        action->setCheckable(true);
        // Checked only for the plug-in's own 1; any other non-zero answer still
        // shows the running icon.
        action->setChecked(plugin->IsRunning() == 1);
        connect(action, &QAction::triggered, this, [this, id] { m_commands->Dispatch(id); });
    }
    tk::ConvertToOwnerDraw(m_pluginMenu);
    // The library's first picture while the plug-in runs, its second while idle.
    for (int i = 0; i < g_PluginManager.GetCount(); ++i)
        if (CPlugin* plugin = g_PluginManager.GetAt(i))
            tk::SetMenuItemIcon(m_pluginMenu, plugin->CommandId(), PluginIcon(*plugin));
}

void CBVSMainFrame::CreateMenus() {
    LoadMenuBar(128);
    for (int i = 0; i < 3; ++i)
        m_dropDowns[i] = tk::LoadPopupMenu(163, i, *m_commands, this);
}

void CBVSMainFrame::CreateToolBar() {
    m_toolBar = addToolBar(Text(ids::kToolBarTitle));
    m_toolBar->setObjectName(QStringLiteral("ToolBar"));
    m_toolBar->setMovable(true);
    // Normal and hot pictures on white, their mask colour.
    tk::FillToolBar(m_toolBar, 128, *m_commands, res::ResourceModule::ImageList(150, 35, Qt::white),
                    res::ResourceModule::ImageList(151, 35, Qt::white));
    // The three arrow buttons: the button runs its command, the arrow drops
    // its menu.
    const std::pair<int, int> dropDowns[] = {
        {cmd::kSetupDropDown, 0}, {cmd::kAlertDropDown, 2}, {cmd::kWizardDropDown, 1}};
    for (auto [id, menu] : dropDowns)
        if (auto* button =
                qobject_cast<QToolButton*>(m_toolBar->widgetForAction(m_commands->Action(id)))) {
            button->setMenu(m_dropDowns[menu]);
            button->setPopupMode(QToolButton::MenuButtonPopup);
        }
    // Every button is 42 x 41 around its 35 x 35 picture; the three arrow
    // buttons are as high and wider by their arrow.
    for (QAction* action : m_toolBar->actions())
        if (auto* button = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(action))) {
            if (button->menu())
                button->setFixedHeight(kToolButtonSize.height());
            else
                button->setFixedSize(kToolButtonSize);
        }

    auto* spacer = new QWidget(m_toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(spacer);
    auto* logo = new tk::CLinkLabel(QString(), m_toolBar);
    logo->SetLinkUrl(Text(ids::kMakerAddress));
    logo->SetAutoSize(false);
    m_logoBitmap = LogoPixmap();
    logo->setPixmap(m_logoBitmap);
    logo->setFixedSize(75, 35);
    logo->setToolTip(Text(ids::kMakerAddress));
    m_logo = logo;
    m_toolBar->addWidget(m_logo);
}

void CBVSMainFrame::CreateWindowTabs() {
    addToolBarBreak();
    m_tabBarHost = addToolBar(Text(ids::kWindowTabsTitle));
    m_tabBarHost->setObjectName(QStringLiteral("WindowTabs"));
    m_tabs = new CWindowTabBar(m_tabBarHost);
    m_tabBarHost->addWidget(m_tabs);
    connect(m_tabs, &CWindowTabBar::DocumentChosen, this, &CBVSMainFrame::ActivateDocument);
    connect(m_tabs, &CWindowTabBar::MenuRequested, this, [this](CBVSDoc* doc) {
        ActivateDocument(doc);
        if (auto* child = qobject_cast<QMdiSubWindow*>(doc->Frame()))
            child->showSystemMenu();
    });
}

void CBVSMainFrame::UpdateMenusForActiveChild() {
    // The active window's template brings its own menu.
    CBVSDoc* doc = ActiveDocument();
    LoadMenuBar(doc ? doc->Template().ResourceID : 128);
    m_commands->UpdateCommands();
}

void CBVSMainFrame::RebuildGroupLogMenu() {
    if (!m_groupLogMenu)
        return;
    m_groupLogMenu->clear();
    m_groupNames.clear();
    for (const std::string& name : m_sessions->GroupNames()) {
        if (name.empty() ||
            std::find(m_groupNames.begin(), m_groupNames.end(), name) != m_groupNames.end())
            continue;
        if (static_cast<int>(m_groupNames.size()) >= kMaxGroupLogItems)
            break;
        m_groupNames.push_back(name);
    }
    for (std::size_t i = 0; i < m_groupNames.size(); ++i) {
        int id = cmd::kGroupLogFirst + static_cast<int>(i);
        QAction* action = m_groupLogMenu->addAction(QString::fromStdString(m_groupNames[i]));
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { m_commands->Dispatch(id); });
    }
    if (!m_groupNames.empty())
        tk::ConvertToOwnerDraw(m_groupLogMenu);
    // Each group shows the picture its editor picked.
    auto settings = CurrentSettings();
    for (std::size_t i = 0; i < m_groupNames.size(); ++i) {
        const CGroup* group = settings->Groups.FindGroup(m_groupNames[i]);
        if (!group || group->ICLIndex < 0)
            continue;
        QIcon icon = tk::ExtractIcon(QString::fromStdString(group->ICLFileName), group->ICLIndex);
        if (!icon.isNull())
            tk::SetMenuItemIcon(m_groupLogMenu, cmd::kGroupLogFirst + static_cast<int>(i), icon);
    }
    m_groupLogMenu->menuAction()->setEnabled(!m_groupNames.empty());
}

} // namespace bv
