/*
 * Finds each resource by a relative path, first in the language pack's registered Qt resource tree
 * and then under the built-in root, one item at a time, and reads, parses or loads it. Menus and
 * toolbars come from a small line-based text form split by Tokenize. Each id's result is cached, a
 * miss included, until InstallLanguageResources swaps the pack and clears the caches. The other
 * kinds are read again on every call. CImageList cuts a strip into images of equal width and can
 * turn a key colour see-through.
 */
#include "resources/module/ResourceModule.h"

#include <QFile>
#include <QHash>
#include <QResource>
#include <algorithm>
#include <map>
#include <mutex>

#include "resources/StringTable.h"

namespace bv::res {
namespace {

constexpr const char* kBuiltinRoot = ":/brevaned/";
// This is the mount root given to registerResource, so a pack file is found as
// ":/glosskit/menus/128.menu".
constexpr const char* kPackRoot = "/glosskit";

struct Cache {
    // Non-null only while a pack is registered; Resolve checks it before probing the pack's tree.
    const unsigned char* packData = nullptr;
    int generation = 0;
    // Both maps store nullptr for an id that is missing or malformed, so a failed read is not
    // retried until the pack changes.
    std::map<int, std::shared_ptr<const MenuTemplate>> menus;
    std::map<int, std::shared_ptr<const ToolbarTemplate>> toolbars;
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

// The pack's file when it has one, else the built-in one, else empty.
QString Resolve(const QString& relative, bool builtinOnly = false) {
    if (TheCache().packData && !builtinOnly) {
        const QString pack = QString(":") + kPackRoot + "/" + relative;
        if (QFile::exists(pack))
            return pack;
    }
    // With neither file present the result is empty, and every caller takes that as a missing
    // resource.
    const QString builtin = kBuiltinRoot + relative;
    return QFile::exists(builtin) ? builtin : QString();
}

QByteArray ReadAll(const QString& relative) {
    const QString path = Resolve(relative);
    if (path.isEmpty())
        return {};
    QFile file(path);
    // An empty or unreadable file also gives an empty array, which Menu and Toolbar treat as no
    // resource.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Tokens of one template line: bare words and "quoted strings" (\t \n \" \\).
bool Tokenize(const QString& line, QStringList& tokens, QString* error) {
    tokens.clear();
    int i = 0;
    const int n = int(line.size());
    while (i < n) {
        if (line[i].isSpace()) {
            ++i;
            continue;
        }
        // A '#' starts a comment only where a token would start: in "a#b" it stays part of the
        // word.
        if (line[i] == '#')
            break;
        QString token;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < n) {
                    const QChar e = line[i++];
                    token += e == 't' ? QChar('\t') : e == 'n' ? QChar('\n') : e;
                } else {
                    token += c;
                }
            }
            if (!closed) {
                if (error)
                    *error = "unterminated text";
                return false;
            }
            // A quoted token keeps a leading '"', so a quoted END is not taken for the keyword;
            // callers drop the quote with mid(1).
            tokens << ("\"" + token); // marks a quoted token
        } else {
            while (i < n && !line[i].isSpace())
                token += line[i++];
            tokens << token;
        }
    }
    return true;
}

// Searches depth-first in entry order and returns the first Command entry with the id; popups are
// only descended into.
const MenuEntry* FindIn(const std::vector<MenuEntry>& entries, int commandId) {
    for (const MenuEntry& e : entries) {
        if (e.kind == MenuEntry::Kind::Command && e.id == commandId)
            return &e;
        if (e.kind == MenuEntry::Kind::Popup)
            if (const MenuEntry* found = FindIn(e.children, commandId))
                return found;
    }
    return nullptr;
}

// Freedesktop names of the commands that have a common meaning on the desktop.
} // namespace

const MenuEntry* MenuTemplate::Popup(int position) const {
    // Separators and commands also count as positions, and for them the result is nullptr.
    if (position < 0 || position >= int(entries.size()))
        return nullptr;
    const MenuEntry& e = entries[std::size_t(position)];
    return e.kind == MenuEntry::Kind::Popup ? &e : nullptr;
}

const MenuEntry* MenuTemplate::FindCommand(int commandId) const {
    return FindIn(entries, commandId);
}

int ToolbarTemplate::ImageIndex(int commandId) const {
    int image = 0;
    // With entries {10, 0, 20, 10}, command 10 gives 0 and command 20 gives 1, and the second 10
    // still uses slot 2. Command 0 never matches, since zeros are skipped.
    for (int entry : entries) {
        if (entry == 0)
            continue;
        if (entry == commandId)
            return image;
        ++image;
    }
    return -1;
}

QPixmap ToolbarTemplate::Image(int commandId) const {
    return Images().Image(ImageIndex(commandId));
}

CImageList ToolbarTemplate::Images() const {
    // The strip was made see-through when the toolbar was loaded.
    return CImageList(strip, imageSize.width());
}

CImageList::CImageList(const QImage& strip, int imageWidth, QColor key) : m_imageWidth(imageWidth) {
    // A null strip or a width of 0 or less leaves the list null, which also keeps Count from
    // dividing by zero.
    if (strip.isNull() || imageWidth <= 0)
        return;
    m_strip = strip.convertToFormat(QImage::Format_ARGB32);
    if (!key.isValid())
        return;
    // Alpha is masked off on both sides, so a pixel matches the key whatever its alpha; a match
    // becomes fully transparent black.
    const QRgb keyRgb = key.rgb() & 0xFFFFFF;
    for (int y = 0; y < m_strip.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(m_strip.scanLine(y));
        for (int x = 0; x < m_strip.width(); ++x)
            if ((line[x] & 0xFFFFFF) == keyRgb)
                line[x] = 0;
    }
}

int CImageList::Count() const {
    // Integer division drops a partial image at the right: a strip 50 wide cut 16 wide holds 3
    // images.
    return m_strip.isNull() ? 0 : m_strip.width() / m_imageWidth;
}

QSize CImageList::ImageSize() const {
    return m_strip.isNull() ? QSize() : QSize(m_imageWidth, m_strip.height());
}

QPixmap CImageList::Image(int index) const {
    if (index < 0 || index >= Count())
        return {};
    return QPixmap::fromImage(
        m_strip.copy(index * m_imageWidth, 0, m_imageWidth, m_strip.height()));
}

QIcon CImageList::Icon(int index) const {
    const QPixmap image = Image(index);
    return image.isNull() ? QIcon() : QIcon(image);
}

QList<QPixmap> CImageList::Images() const {
    QList<QPixmap> images;
    for (int i = 0; i < Count(); ++i)
        images << Image(i);
    return images;
}

QString ResourceModule::Text(unsigned id) {
    return QString::fromStdString(LoadString(id));
}

QString ResourceModule::StatusTip(unsigned commandId) {
    const QString text = Text(commandId);
    // For "Start the server\nStart" this gives "Start the server"; a text without a newline gives
    // the whole text.
    return text.section('\n', 0, 0);
}

QString ResourceModule::ToolTip(unsigned commandId) {
    const QString text = Text(commandId);
    // Takes everything after the first newline: "Start the server\nStart" gives "Start", and any
    // later newline stays in the tooltip.
    return text.contains('\n') ? text.section('\n', 1) : QString();
}

std::shared_ptr<MenuTemplate> ResourceModule::ParseMenu(int id, const QByteArray& text,
                                                        QString* error) {
    auto menu = std::make_shared<MenuTemplate>();
    menu->id = id;
    // The stack holds the entry list being filled at each open POPUP level. Its bottom is the
    // menu's own list, so a depth of 1 means no popup is open.
    std::vector<std::vector<MenuEntry>*> stack{&menu->entries};
    std::vector<MenuEntry*> popups;
    const QStringList lines = QString::fromUtf8(text).split('\n');
    auto fail = [&](int line, const QString& why) -> std::shared_ptr<MenuTemplate> {
        // Line numbers in the message count from 1.
        if (error)
            *error = QString("line %1: %2").arg(line).arg(why);
        return nullptr;
    };
    QStringList tokens;
    for (int ln = 0; ln < lines.size(); ++ln) {
        QString why;
        if (!Tokenize(lines[ln], tokens, &why))
            return fail(ln + 1, why);
        if (tokens.isEmpty())
            continue;
        const QString keyword = tokens[0];
        if (keyword == "POPUP") {
            if (tokens.size() < 2 || !tokens[1].startsWith('"'))
                return fail(ln + 1, "POPUP needs a text");
            MenuEntry popup;
            popup.kind = MenuEntry::Kind::Popup;
            popup.text = tokens[1].mid(1);
            stack.back()->push_back(popup);
            // New entries go into this popup's children until its END. The parent list is not
            // touched meanwhile, so this pointer stays valid.
            stack.push_back(&stack.back()->back().children);
        } else if (keyword == "END") {
            if (stack.size() < 2)
                return fail(ln + 1, "END without POPUP");
            stack.pop_back();
        } else if (keyword == "SEPARATOR") {
            MenuEntry sep;
            sep.kind = MenuEntry::Kind::Separator;
            stack.back()->push_back(sep);
        } else if (keyword == "ITEM") {
            bool ok = false;
            MenuEntry item;
            // A missing id token gives an empty string, whose toInt fails, so a bare "ITEM" is
            // refused.
            item.id = tokens.value(1).toInt(&ok);
            if (!ok || tokens.size() < 3 || !tokens[2].startsWith('"'))
                return fail(ln + 1, "ITEM needs an id and a text");
            item.text = tokens[2].mid(1);
            // After the text, GRAYED and CHECKED may follow in any order and any number; any other
            // token fails the whole menu.
            for (int t = 3; t < tokens.size(); ++t) {
                if (tokens[t] == "GRAYED")
                    item.grayed = true;
                else if (tokens[t] == "CHECKED")
                    item.checked = true;
                else
                    return fail(ln + 1, "unknown option " + tokens[t]);
            }
            stack.back()->push_back(item);
        } else {
            return fail(ln + 1, "unknown keyword " + keyword);
        }
    }
    if (stack.size() != 1)
        return fail(int(lines.size()), "POPUP without END");
    return menu;
}

std::shared_ptr<const MenuTemplate> ResourceModule::Menu(int id) {
    Cache& cache = TheCache();
    if (auto it = cache.menus.find(id); it != cache.menus.end())
        return it->second;
    const QByteArray text = ReadAll(QString("menus/%1.menu").arg(id));
    // A parse error is not reported here. The menu is simply nullptr, and that is cached just like
    // a missing file.
    std::shared_ptr<const MenuTemplate> menu = text.isEmpty() ? nullptr : ParseMenu(id, text);
    cache.menus[id] = menu;
    return menu;
}

std::shared_ptr<const ToolbarTemplate> ResourceModule::Toolbar(int id) {
    Cache& cache = TheCache();
    if (auto it = cache.toolbars.find(id); it != cache.toolbars.end())
        return it->second;
    std::shared_ptr<ToolbarTemplate> toolbar;
    const QByteArray text = ReadAll(QString("toolbars/%1.toolbar").arg(id));
    if (!text.isEmpty()) {
        toolbar = std::make_shared<ToolbarTemplate>();
        toolbar->id = id;
        QStringList tokens;
        for (const QString& line : QString::fromUtf8(text).split('\n')) {
            // Lines with an unterminated text are skipped rather than failing the toolbar.
            if (!Tokenize(line, tokens, nullptr) || tokens.isEmpty())
                continue;
            // Only SIZE with exactly two numbers sets the size. Any other line adds its first
            // token as an entry, and a token that is not a number adds 0, a separator; a malformed
            // SIZE line does the same.
            if (tokens[0] == "SIZE" && tokens.size() == 3)
                toolbar->imageSize = QSize(tokens[1].toInt(), tokens[2].toInt());
            else
                toolbar->entries << tokens[0].toInt();
        }
        // The strip is resolved on its own, so the image and the .toolbar text may come from
        // different trees. A width of at least 1 still cuts a strip when SIZE is missing; such a
        // toolbar is dropped below.
        const QString strip = Resolve(QString("toolbars/%1.png").arg(id));
        if (!strip.isEmpty())
            toolbar->strip = CImageList(QImage(strip), std::max(1, toolbar->imageSize.width()),
                                        QColor::fromRgb(kToolbarKeyColour))
                                 .Strip();
        // A toolbar with no positive image size or no strip image is dropped and cached as
        // nullptr.
        if (toolbar->imageSize.isEmpty() || toolbar->strip.isNull())
            toolbar.reset();
    }
    cache.toolbars[id] = toolbar;
    return toolbar;
}

// Not cached: the file is read and parsed on every call, and a missing file yields an empty list.
std::vector<Accelerator> ResourceModule::Accelerators(int id) {
    std::vector<Accelerator> keys;
    QStringList tokens;
    const QByteArray text = ReadAll(QString("accelerators/%1.accel").arg(id));
    for (const QString& line : QString::fromUtf8(text).split('\n')) {
        // A line is used only when it has exactly two tokens, the key text and the command id.
        if (!Tokenize(line, tokens, nullptr) || tokens.size() != 2)
            continue;
        Accelerator key{QKeySequence::fromString(tokens[0], QKeySequence::PortableText),
                        tokens[1].toInt()};
        // Key text that Qt cannot parse, and command ids that are not positive numbers, drop that
        // line only.
        if (!key.keys.isEmpty() && key.commandId > 0)
            keys.push_back(key);
    }
    return keys;
}

QPixmap ResourceModule::Bitmap(int id, bool builtinOnly) {
    const QString path = Resolve(QString("bitmaps/%1.png").arg(id), builtinOnly);
    return path.isEmpty() ? QPixmap() : QPixmap(path);
}

CImageList ResourceModule::ImageList(int bitmapId, int imageWidth, QColor key) {
    const QString path = Resolve(QString("bitmaps/%1.png").arg(bitmapId));
    // A file that exists but fails to decode gives a null QImage and so a null list.
    return path.isEmpty() ? CImageList() : CImageList(QImage(path), imageWidth, key);
}

QIcon ResourceModule::Icon(int id) {
    const QString path = Resolve(QString("icons/%1.png").arg(id));
    return path.isEmpty() ? QIcon() : QIcon(path);
}

QByteArray ResourceModule::Sound(int id) {
    return ReadAll(QString("sounds/%1.wav").arg(id));
}

QString ResourceModule::DialogText(int dialogId, int controlId) {
    return QString::fromUtf8(ReadAll(QString("dialogs/%1/%2.txt").arg(dialogId).arg(controlId)));
}

QString ResourceModule::SoundPath(int id) {
    return Resolve(QString("sounds/%1.wav").arg(id));
}

QIcon ResourceModule::CommandIcon(int commandId, int toolbarId) {
    // This goes through the toolbar cache, so the toolbar is parsed once. A command not on the
    // toolbar gets ImageIndex -1 and so a null icon.
    const auto toolbar = Toolbar(toolbarId);
    const QPixmap image = toolbar ? toolbar->Image(commandId) : QPixmap();
    return image.isNull() ? QIcon() : QIcon(image);
}

bool ResourceModule::InstallLanguageResources(const unsigned char* data) {
    Cache& cache = TheCache();
    // The previous pack is unregistered before the new one is tried. If registering fails, no pack
    // is left and every lookup falls back to the built-in tree.
    if (cache.packData)
        QResource::unregisterResource(cache.packData, kPackRoot);
    cache.packData = nullptr;
    bool ok = true;
    if (data) {
        ok = QResource::registerResource(data, kPackRoot);
        if (ok)
            cache.packData = data;
    }
    // The caches are cleared even on failure or removal, since cached menus and toolbars may have
    // come from the old pack. Pointers already handed out keep their old contents.
    cache.menus.clear();
    cache.toolbars.clear();
    ++cache.generation;
    return ok;
}

} // namespace bv::res
