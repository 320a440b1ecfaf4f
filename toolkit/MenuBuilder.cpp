#include "toolkit/MenuBuilder.h"

#include "toolkit/OwnerDrawnMenu.h"

namespace bv::tk {

using res::MenuEntry;
using res::ResourceModule;

namespace {

// The proxy belongs to `menu` and carries the entry id as data, so the aboutToShow update in
// BuildPopupMenu reaches its command too.
QAction* StandIn(QAction* shared, const MenuEntry& entry, CommandRegistry& registry, QMenu* menu) {
    auto* proxy = new QAction(entry.text, menu);
    proxy->setData(entry.id);
    proxy->setIcon(shared->icon());
    proxy->setIconVisibleInMenu(true);
    proxy->setStatusTip(shared->statusTip());
    const bool grayed = entry.grayed;
    // A grayed entry stays disabled whatever the shared action says. Otherwise the proxy follows
    // it: a disabled shared action gives a disabled proxy.
    auto mirror = [proxy, shared, grayed] {
        proxy->setEnabled(!grayed && shared->isEnabled());
        proxy->setCheckable(shared->isCheckable());
        proxy->setChecked(shared->isChecked());
    };
    mirror();
    // Runs again on every change of the shared action, with the proxy as context, so the link ends
    // when the proxy goes.
    QObject::connect(shared, &QAction::changed, proxy, mirror);
    const int id = entry.id;
    // The proxy dispatches the id instead of triggering the shared action, so the shared action's
    // own triggered handlers do not run for it.
    QObject::connect(proxy, &QAction::triggered, menu, [&registry, id] { registry.Dispatch(id); });
    return proxy;
}

void Fill(QMenu* menu, const std::vector<MenuEntry>& entries, CommandRegistry& registry) {
    for (const MenuEntry& entry : entries) {
        switch (entry.kind) {
        case MenuEntry::Kind::Separator:
            menu->addSeparator();
            break;
        case MenuEntry::Kind::Popup:
            menu->addMenu(BuildPopupMenu(entry, registry, menu));
            break;
        case MenuEntry::Kind::Command: {
            QAction* shared = registry.Action(entry.id);
            // Only the part before the tab is compared: "&Open\tCtrl+O" compares as "&Open".
            const QString own = entry.text.section('\t', 0, 0);
            // Same wording and not grayed: the shared action itself is added, so one QAction can
            // sit in several menus and toolbars at once.
            if (own == shared->text() && !entry.grayed)
                menu->addAction(shared);
            else
                menu->addAction(StandIn(shared, entry, registry, menu));
            // When the shared action was the one added, this makes the shared action checkable and
            // checked, so every place that shows it shows it checked.
            if (entry.checked) {
                menu->actions().back()->setCheckable(true);
                menu->actions().back()->setChecked(true);
            }
            break;
        }
        }
    }
}

} // namespace

QMenu* BuildPopupMenu(const MenuEntry& popup, CommandRegistry& registry, QWidget* parent) {
    auto* menu = new OwnerDrawnMenu(popup.text, parent);
    Fill(menu, popup.children, registry);
    // Separators and submenu items added by addMenu carry no data. Only items with a valid data
    // value, the command ids, are updated.
    QObject::connect(menu, &QMenu::aboutToShow, &registry, [&registry, menu] {
        for (QAction* action : menu->actions())
            if (action->data().isValid())
                registry.UpdateCommand(action->data().toInt());
    });
    return menu;
}

QMenu* LoadPopupMenu(int menuId, int position, CommandRegistry& registry, QWidget* parent) {
    auto menu = ResourceModule::Menu(menuId);
    // A missing menu resource or a missing popup position both give nullptr, not an empty menu.
    const MenuEntry* popup = menu ? menu->Popup(position) : nullptr;
    return popup ? BuildPopupMenu(*popup, registry, parent) : nullptr;
}

QAction* AddTemplateEntry(QMenu* menu, const MenuEntry& entry, int imagesId) {
    // A separator is added and then falls through to the nullptr return below, since it is not a
    // Command.
    if (entry.kind == MenuEntry::Kind::Separator)
        menu->addSeparator();
    if (entry.kind != MenuEntry::Kind::Command)
        return nullptr;
    QAction* action = menu->addAction(ResourceModule::CommandIcon(entry.id, imagesId), entry.text);
    action->setData(entry.id);
    return action;
}

bool FillMenuBar(QMenuBar* bar, int menuId, CommandRegistry& registry) {
    auto menu = ResourceModule::Menu(menuId);
    if (!menu)
        return false;
    // Clearing happens only once the resource is found, so a missing id leaves the bar as it was.
    bar->clear();
    // Only top-level popups become bar menus; top-level commands and separators in the template
    // are skipped.
    for (const MenuEntry& entry : menu->entries)
        if (entry.kind == MenuEntry::Kind::Popup)
            bar->addMenu(BuildPopupMenu(entry, registry, bar));
    return true;
}

bool FillToolBar(QToolBar* bar, int toolbarId, CommandRegistry& registry,
                 const res::CImageList& normal, const res::CImageList& hot,
                 const res::CImageList& disabled) {
    auto toolbar = ResourceModule::Toolbar(toolbarId);
    if (!toolbar)
        return false;
    // The toolbar resource's own strip is used when the caller gives no normal images.
    const res::CImageList images = normal.IsNull() ? toolbar->Images() : normal;
    bar->setIconSize(toolbar->imageSize);
    for (int entry : toolbar->entries) {
        if (entry == 0) {
            bar->addSeparator();
            continue;
        }
        QAction* action = registry.Action(entry);
        QIcon icon = action->icon();
        const int index = toolbar->ImageIndex(entry);
        const QPixmap image = images.Image(index);
        if (!image.isNull()) {
            // A pixmap already in the icon at this size wins over the strip image. The hot and
            // disabled images are added regardless.
            if (icon.availableSizes().contains(image.size()) == false)
                icon.addPixmap(image, QIcon::Normal);
            const QPixmap hotImage = hot.Image(index);
            if (!hotImage.isNull())
                icon.addPixmap(hotImage, QIcon::Active);
            const QPixmap disabledImage = disabled.Image(index);
            if (!disabledImage.isNull())
                icon.addPixmap(disabledImage, QIcon::Disabled);
            // Setting the icon on the shared action changes it in every menu that shows the
            // action.
            action->setIcon(icon);
        }
        bar->addAction(action);
    }
    return true;
}

void InstallAccelerators(QWidget* window, int tableId, CommandRegistry& registry) {
    for (const res::Accelerator& key : ResourceModule::Accelerators(tableId)) {
        QAction* action = registry.Action(key.commandId);
        // A shortcut the action already has is kept, so when two tables bind one command, the
        // first one installed stays.
        if (action->shortcut().isEmpty())
            action->setShortcut(key.keys);
        action->setShortcutContext(Qt::WindowShortcut);
        // Adding the action to the window is what makes its shortcut fire there, even when no
        // visible menu or toolbar holds it.
        window->addAction(action);
    }
}

} // namespace bv::tk
