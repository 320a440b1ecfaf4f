#pragma once
// The resource module: every menu, accelerator table, toolbar, bitmap, icon,
// sound and text the windows show, looked up by its numeric id.
//
// The built-in resources are compiled into the program as Qt resource data
// under ":/brevaned/" from the files in resources/module/data/. A language
// pack may register its own resource tree (InstallLanguageResources); each
// lookup then takes the pack's item when the pack has that id and falls back
// to the built-in item otherwise, one item at a time. Texts come from the
// string table (StringTable.h), which has the same per-item fallback.
//
// GUI thread only (QPixmap and QIcon live there).
#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <memory>
#include <vector>

namespace bv::res {

// The symbol under which a language pack exports its resource tree (the
// output of rcc --binary for a qrc file listing its menus/, toolbars/,
// bitmaps/, icons/, sounds/ and accelerators/ files), handed to
// ResourceModule::InstallLanguageResources by the pack loader.
inline constexpr const char* kPackResourcesSymbol = "GlosskitResources";

// One entry of a menu template: a command, a separator or a popup.
struct MenuEntry {
    enum class Kind { Command, Separator, Popup };
    Kind kind = Kind::Command;
    int id = 0;                      // command id (Command only)
    QString text;                    // with its '&' mnemonic and "\t" key text as written
    bool grayed = false;             // starts disabled
    bool checked = false;            // starts checked
    std::vector<MenuEntry> children; // Popup only
};

// A menu resource: its top-level entries (popups for a menu bar; a context
// menu resource holds one popup per context menu).
struct MenuTemplate {
    int id = 0;
    std::vector<MenuEntry> entries;
    // The popup at `position`, or nullptr.
    const MenuEntry* Popup(int position) const;
    // The first entry with that command id anywhere in the menu, or nullptr.
    const MenuEntry* FindCommand(int commandId) const;
};

struct Accelerator {
    QKeySequence keys;
    int commandId = 0;
};

// An image list: images of one size side by side in a strip. Cut from a
// bitmap with a key colour, every pixel of exactly that colour is
// see-through, so an image shows only itself on whatever it is drawn on (a
// menu, a toolbar, a list row, a highlight).
class CImageList {
public:
    CImageList() = default;
    // `strip` cut into images `imageWidth` wide and as high as the strip;
    // pixels of `key` become see-through. Without a key the strip is taken as
    // it is (for strips that carry their own transparency).
    CImageList(const QImage& strip, int imageWidth, QColor key = QColor());

    bool IsNull() const { return m_strip.isNull(); }
    int Count() const;
    QSize ImageSize() const;
    // A null pixmap / icon for an index outside the list.
    QPixmap Image(int index) const;
    QIcon Icon(int index) const;
    // Every image in order, as the lists and tab bars keep them.
    QList<QPixmap> Images() const;
    // The whole see-through strip.
    const QImage& Strip() const { return m_strip; }

private:
    QImage m_strip;
    int m_imageWidth = 0;
};

// The colour the toolbar strips are drawn on: the button face, see-through
// wherever a toolbar's image is shown.
inline constexpr QRgb kToolbarKeyColour = 0xC0C0C0;

// A toolbar resource: image size and entries (0 = separator). The image strip
// holds one image per non-zero entry, in entry order.
struct ToolbarTemplate {
    int id = 0;
    QSize imageSize;
    QList<int> entries;
    // The strip with its key colour already see-through.
    QImage strip;
    // Index into the strip of a command's image: its first entry wins, but
    // every non-zero entry takes an image slot. -1 when the command has none.
    int ImageIndex(int commandId) const;
    QPixmap Image(int commandId) const;
    CImageList Images() const;
};

class ResourceModule {
public:
    // The text of a string id ("" when unknown); command prompts are
    // "status line text\ntooltip".
    static QString Text(unsigned id);
    // Status line part and tooltip part of a command's prompt string.
    static QString StatusTip(unsigned commandId);
    static QString ToolTip(unsigned commandId);

    // nullptr when no menu / toolbar of that id exists.
    static std::shared_ptr<const MenuTemplate> Menu(int id);
    static std::shared_ptr<const ToolbarTemplate> Toolbar(int id);
    static std::vector<Accelerator> Accelerators(int id);

    // A null pixmap / null icon / empty array when the id is missing.
    // `builtinOnly` skips the language pack (the list backgrounds).
    static QPixmap Bitmap(int id, bool builtinOnly = false);
    // The image list cut from bitmap `bitmapId` in images `imageWidth` wide,
    // with `key` (its mask colour) see-through; a null list when the bitmap
    // is missing. Every image list of the windows comes through here, e.g.
    // ImageList(156, 16, QColor(0, 0, 255)) for the window tabs' images.
    static CImageList ImageList(int bitmapId, int imageWidth, QColor key);
    static QIcon Icon(int id);
    static QByteArray Sound(int id);
    // The text of control `controlId` in dialog `dialogId` that the resources
    // give (dialogs/DIALOG/CONTROL.txt, UTF-8); empty when they give none.
    static QString DialogText(int dialogId, int controlId);
    // Where the sound of that id lies in the resource tree (the language
    // pack's when it has one, else the built-in one); empty when missing.
    static QString SoundPath(int id);

    // The image of the button of toolbar `toolbarId` that carries `commandId`
    // (the main window's images are 129, the right-click menus' 136); a null
    // icon when that toolbar has none.
    static QIcon CommandIcon(int commandId, int toolbarId = 129);

    // Puts a language pack's resources in front of the built-in ones. `data`
    // is a Qt resource tree (rcc --binary output) that the caller keeps alive
    // for the rest of the run; its files sit under the same paths as the
    // built-in ones (menus/128.menu, bitmaps/149.png, ...). nullptr removes
    // the pack. Returns false when Qt refuses the data.
    static bool InstallLanguageResources(const unsigned char* data);

    // Parses a menu template written in the data/menus/*.menu form; for tests
    // and tools. Returns nullptr with `error` set on malformed input.
    static std::shared_ptr<MenuTemplate> ParseMenu(int id, const QByteArray& text,
                                                   QString* error = nullptr);
};

} // namespace bv::res
