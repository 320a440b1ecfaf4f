#pragma once
// Menus, toolbars and key tables built from the resource module by id, with
// every command item bound to the command registry's shared action.
//
// A menu entry whose text (without its "\t" key part) equals the shared
// action's text shows that action itself; an entry with its own wording (the
// tray menu's shorter texts, a grayed placeholder) gets a small stand-in
// action that mirrors the shared action's enabled and checked state and
// dispatches the same command. Before a built menu opens, the registry's
// update handlers run.
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "resources/module/ResourceModule.h"
#include "toolkit/CommandRegistry.h"

namespace bv::tk {

// A popup from its template entry, drawn owner-drawn (OwnerDrawnMenu);
// owned by `parent`.
QMenu* BuildPopupMenu(const res::MenuEntry& popup, CommandRegistry& registry, QWidget* parent);
// Popup `position` of menu resource `menuId`; nullptr when it does not exist.
QMenu* LoadPopupMenu(int menuId, int position, CommandRegistry& registry, QWidget* parent);
// Adds one template entry to a plain menu (no shared actions): a separator,
// or a command with its image from bitmap `imagesId`. The command's action;
// nullptr for a separator or a popup, which it leaves out.
QAction* AddTemplateEntry(QMenu* menu, const res::MenuEntry& entry, int imagesId);
// Replaces the menu bar's contents by menu resource `menuId`; false when missing.
bool FillMenuBar(QMenuBar* bar, int menuId, CommandRegistry& registry);

// Adds toolbar resource `toolbarId` to `bar`: one registry action per command,
// a separator per 0 entry. The buttons' images (`normal`, else the toolbar's
// own strip) and, when given, their hot and disabled images join the
// action's icon at their size, so menus keep their small images. False when
// the toolbar does not exist.
bool FillToolBar(QToolBar* bar, int toolbarId, CommandRegistry& registry,
                 const res::CImageList& normal = {}, const res::CImageList& hot = {},
                 const res::CImageList& disabled = {});

// Makes the keys of accelerator table `tableId` work in `window`: each key's
// command action is added to the window (window-wide shortcut context).
void InstallAccelerators(QWidget* window, int tableId, CommandRegistry& registry);

} // namespace bv::tk
