/*
 * Checks the built-in resource lookups by numeric id: menus parsed from a text template,
 * accelerator tables, toolbars whose button images are cut from one strip, bitmaps, icons, wave
 * sounds and command prompt strings. Every lookup is a static call on ResourceModule, so the tests
 * share no objects. The language-pack test installs a pack and then installs nullptr, which puts
 * the built-in items back for any test that runs after it. Unknown ids are checked to give null,
 * empty or -1 results rather than fail.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "ResourcePack.h"
#include "resources/module/ResourceModule.h"

using bv::res::MenuEntry;
using bv::res::ResourceModule;

namespace {

// Recurses through popups. An entry that is not a Command adds the count of its children, so an
// entry with no children adds 0.
int CountCommands(const std::vector<MenuEntry>& entries) {
    int n = 0;
    for (const MenuEntry& e : entries)
        n += e.kind == MenuEntry::Kind::Command ? 1 : CountCommands(e.children);
    return n;
}

} // namespace

// Each listed id must resolve and hold at least one command somewhere in its tree. Id 9999 shows
// that an unknown id gives nullptr rather than an empty menu.
TEST(ResourceModule, ServesEveryMenuOfTheWindows) {
    // Main menu, the seven child-window menus, context menus, tray, drop-downs.
    for (int id :
         {128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 142, 161, 163, 166}) {
        auto menu = ResourceModule::Menu(id);
        ASSERT_TRUE(menu) << id;
        EXPECT_GT(CountCommands(menu->entries), 0) << id;
    }
    EXPECT_EQ(ResourceModule::Menu(9999), nullptr);

    auto main = ResourceModule::Menu(128);
    ASSERT_EQ(main->entries.size(), 6u);
    EXPECT_EQ(main->entries[0].text, "서버기능(&F)");
    // FindCommand returns a pointer into the menu's own entries, so it stays valid only while
    // `main` is held. The text keeps the tab between the label and the shortcut shown beside it.
    const MenuEntry* online = main->FindCommand(32772);
    ASSERT_TRUE(online);
    EXPECT_EQ(online->text, "On Line(&O)\tCtrl+O");
    // A placeholder command is still present and findable, only marked grayed.
    const MenuEntry* placeholder = main->FindCommand(32814);
    ASSERT_TRUE(placeholder);
    EXPECT_TRUE(placeholder->grayed);

    // The session window's menu adds its popup and the window menu before help.
    auto session = ResourceModule::Menu(129);
    ASSERT_EQ(session->entries.size(), 8u);
    EXPECT_EQ(session->entries[5].text, "접속자 관리(&M)");
    EXPECT_EQ(session->entries[6].text, "창(&W)");
    // Menus 133 and 134 differ in their commands, so each window's menu comes from its own
    // template.
    EXPECT_EQ(ResourceModule::Menu(133)->FindCommand(32825), nullptr);
    EXPECT_TRUE(ResourceModule::Menu(134)->FindCommand(57653));

    auto tray = ResourceModule::Menu(138);
    // Popup(n) indexes the top-level popups. The order of the tray popup's first two commands is
    // checked here, and the language-pack test replaces the first one's text.
    ASSERT_TRUE(tray->Popup(0));
    EXPECT_EQ(tray->Popup(0)->children[0].id, 32806);
    EXPECT_EQ(tray->Popup(0)->children[1].id, 32805);
    EXPECT_EQ(ResourceModule::Menu(163)->Popup(2)->children[0].id, 32835);
    // A popup's text is compared exactly as stored, even when it is an internal name rather than a
    // shown label.
    EXPECT_EQ(ResourceModule::Menu(139)->Popup(3)->text, "_cInfoTreeMUnitUser_");
}

// Each template either parses to a menu or gives null with a non-empty error. The failing cases
// are an unclosed POPUP, a stray END, a non-numeric id, an unterminated string and an unknown item
// flag. A file holding only a comment still gives a menu.
TEST(ResourceModule, MenuTemplateErrorsAreReported) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"POPUP \"a\"\n ITEM 1 \"x\\ty\" GRAYED CHECKED\n SEPARATOR\nEND\n", true},
        {"POPUP \"a\"\n", false},
        {"END\n", false},
        {"POPUP \"a\"\n ITEM x \"t\"\nEND\n", false},
        {"POPUP \"a\n", false},
        {"POPUP \"a\"\n ITEM 2 \"t\" BOLD\nEND\n", false},
        {"# only a comment\n", true},
    };
    for (const Case& c : cases) {
        QString error;
        // The error goes out through the optional QString pointer; the later call leaves it out.
        auto menu = ResourceModule::ParseMenu(1, c.text, &error);
        EXPECT_EQ(menu != nullptr, c.ok) << c.text << " " << error.toStdString();
        if (!c.ok) {
            EXPECT_FALSE(error.isEmpty());
        }
    }
    // Parses the valid first case again. The escaped \t in the template must become a real tab,
    // and GRAYED and CHECKED must set both flags on the same item.
    auto menu = ResourceModule::ParseMenu(1, cases[0].text);
    const MenuEntry& item = menu->entries[0].children[0];
    EXPECT_EQ(item.text, "x\ty");
    EXPECT_TRUE(item.grayed);
    EXPECT_TRUE(item.checked);
}

// The main window's table has 13 entries. find maps a key sequence back to its command id and
// gives 0 when nothing matches; the unknown table 777 gives an empty list.
TEST(ResourceModule, AcceleratorsOfTheMainWindow) {
    auto keys = ResourceModule::Accelerators(128);
    ASSERT_EQ(keys.size(), 13u);
    auto find = [&](const char* seq) {
        for (const auto& k : keys)
            if (k.keys == QKeySequence::fromString(seq))
                return k.commandId;
        return 0;
    };
    // Ctrl+O maps to 32772, the same command whose menu text shows Ctrl+O.
    EXPECT_EQ(find("Ctrl+O"), 32772);
    EXPECT_EQ(find("F6"), 57680);
    EXPECT_EQ(find("Ctrl+W"), 32807);
    EXPECT_TRUE(ResourceModule::Accelerators(777).empty());
}

// Each case gives the toolbar id, the size of one button image, the slot count and how many slots
// carry an image. A 0 entry is a slot with no image, so the strip must be exactly images times
// image width wide.
TEST(ResourceModule, ToolbarsAreCutFromTheirStripByCommand) {
    struct Case {
        int toolbar;
        QSize size;
        int entries, images;
    } cases[] = {{128, {35, 35}, 12, 7},
                 {129, {16, 15}, 56, 45},
                 {136, {16, 15}, 50, 40},
                 {141, {24, 24}, 5, 4}};
    for (const Case& c : cases) {
        auto toolbar = ResourceModule::Toolbar(c.toolbar);
        ASSERT_TRUE(toolbar) << c.toolbar;
        EXPECT_EQ(toolbar->imageSize, c.size);
        int images = 0;
        for (int e : toolbar->entries)
            images += e != 0;
        EXPECT_EQ(toolbar->entries.size(), c.entries) << c.toolbar;
        EXPECT_EQ(images, c.images) << c.toolbar;
        EXPECT_EQ(toolbar->strip.width(), images * c.size.width()) << c.toolbar;
        for (int e : toolbar->entries)
            if (e) {
                EXPECT_EQ(toolbar->Image(e).size(), c.size) << c.toolbar << " " << e;
            }
    }
    auto main = ResourceModule::Toolbar(128);
    // Empty slots shift the numbering. 32845 sits in slot 5 but is image 3, so two zero slots come
    // before it. 32847 is in slot 7 and image 4, so slot 6 is empty.
    EXPECT_EQ(main->entries.indexOf(32845), 5);
    EXPECT_EQ(main->entries.indexOf(32847), 7);
    EXPECT_EQ(main->entries.indexOf(32846), 9);
    EXPECT_EQ(main->ImageIndex(32845), 3);
    EXPECT_EQ(main->ImageIndex(32847), 4);
    EXPECT_EQ(main->ImageIndex(32846), 5);
    // A command that is absent gives -1 and a null image rather than a slice of the strip.
    EXPECT_EQ(main->ImageIndex(4242), -1);
    EXPECT_TRUE(main->Image(4242).isNull());

    // A command listed twice keeps its first image, the second still takes a slot.
    bv::res::ToolbarTemplate twice;
    // Worked case for {7, 0, 8, 7, 9}: 7 is image 0, the 0 slot is skipped, and 8 is image 1. The
    // second 7 uses up image 2, but lookups stop at the first 7, so 9 is image 3.
    twice.imageSize = {2, 1};
    twice.entries = {7, 0, 8, 7, 9};
    EXPECT_EQ(twice.ImageIndex(7), 0);
    EXPECT_EQ(twice.ImageIndex(8), 1);
    EXPECT_EQ(twice.ImageIndex(9), 3);
}

TEST(ResourceModule, BitmapsIconsAndSoundsById) {
    struct Case {
        int id;
        QSize size;
    } bitmaps[] = {{149, {20, 140}},     {150, {35 * 7, 35}}, {151, {35 * 7, 35}},
                   {152, {158, 158}},    {156, {9 * 16, 16}}, {131, {64, 16}},
                   {137, {13 * 16, 16}}, {164, {75, 35}},     {162, {96, 64}},
                   {143, {164, 314}}};
    for (const Case& c : bitmaps)
        EXPECT_EQ(ResourceModule::Bitmap(c.id).size(), c.size) << c.id;
    // Id 1 has no bitmap, icon or sound, so each lookup returns a null pixmap, a null icon or an
    // empty byte array.
    EXPECT_TRUE(ResourceModule::Bitmap(1).isNull());
    for (int id : {128, 129, 130, 131, 132, 133, 134, 137, 138, 139,
                   140, 141, 142, 143, 144, 145, 146, 163, 164, 166})
        EXPECT_FALSE(ResourceModule::Icon(id).isNull()) << id;
    EXPECT_TRUE(ResourceModule::Icon(1).isNull());
    for (int id : {158, 159, 160}) {
        const QByteArray wave = ResourceModule::Sound(id);
        // The data must be longer than the canonical 44-byte wave header, with RIFF at offset 0
        // and WAVE at offset 8. This shows the raw file bytes are returned.
        ASSERT_GT(wave.size(), 44) << id;
        EXPECT_EQ(wave.left(4), "RIFF");
        EXPECT_EQ(wave.mid(8, 4), "WAVE");
    }
    EXPECT_TRUE(ResourceModule::Sound(1).isEmpty());
}

// StatusTip and ToolTip return the two parts of a command's prompt, and Text returns a plain
// string by id. A string with no tooltip part, or an unknown id, gives an empty result.
TEST(ResourceModule, CommandPromptsSplitIntoStatusAndTip) {
    EXPECT_EQ(ResourceModule::StatusTip(32811), "연결끊기 및 임시 BlackList에 추가합니다.");
    EXPECT_EQ(ResourceModule::ToolTip(32811), "강제종료/임시 BlackList");
    EXPECT_EQ(ResourceModule::Text(1302), "환경 설정 저장 실패");
    EXPECT_EQ(ResourceModule::ToolTip(1302), "");
    EXPECT_EQ(ResourceModule::StatusTip(4), "");
}

#ifdef BV_RCC_PATH
// Builds a pack with the resource compiler at BV_RCC_PATH in a temporary directory, installs it,
// checks the replaced items and the fallbacks, then installs nullptr and checks that the built-in
// items are back.
TEST(ResourceModule, LanguagePackReplacesItemByItem) {
    // A pack that carries its own menu 138, bitmap 149 and sound 159 only.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath("menus");
    QDir(dir.path()).mkpath("bitmaps");
    QDir(dir.path()).mkpath("sounds");
    // The pack's sound 159 is a copy of built-in 160, so equal Sound results for the two ids later
    // show that the pack's file is served.
    ASSERT_TRUE(QFile::copy(":/brevaned/sounds/160.wav", dir.filePath("sounds/159.wav")));
    {
        QFile menu(dir.filePath("menus/138.menu"));
        ASSERT_TRUE(menu.open(QIODevice::WriteOnly));
        menu.write("POPUP \"tray\"\n ITEM 32806 \"Show window\"\n ITEM 32804 \"Exit\"\nEND\n");
    }
    QImage red(20, 140, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dir.filePath("bitmaps/149.png")));
    static QByteArray pack; // stays alive while registered
    QString error;
    pack = BuildResourcePack(BV_RCC_PATH, dir.path(),
                             {"menus/138.menu", "bitmaps/149.png", "sounds/159.wav"}, &error);
    ASSERT_FALSE(pack.isEmpty()) << error.toStdString();

    ASSERT_TRUE(ResourceModule::InstallLanguageResources(
        reinterpret_cast<const unsigned char*>(pack.constData())));
    EXPECT_EQ(ResourceModule::Menu(138)->Popup(0)->children[0].text, "Show window");
    // The replacement is red at (5, 5) and the built-in bitmap 149 is not. The checks after
    // uninstalling rely on this difference.
    EXPECT_EQ(ResourceModule::Bitmap(149).toImage().pixelColor(5, 5), QColor(Qt::red));
    // Items the pack lacks fall back to the built-in ones.
    EXPECT_EQ(ResourceModule::Menu(128)->entries[0].text, "서버기능(&F)");
    EXPECT_EQ(ResourceModule::Bitmap(150).size(), QSize(35 * 7, 35));
    // The pack's sound plays in place of the built-in one of its id.
    EXPECT_EQ(ResourceModule::SoundPath(159), ":/glosskit/sounds/159.wav");
    EXPECT_EQ(ResourceModule::Sound(159), ResourceModule::Sound(160));
    EXPECT_EQ(ResourceModule::SoundPath(158), ":/brevaned/sounds/158.wav");

    // A null pointer removes the installed pack, so each replaced item goes back to its built-in
    // form.
    ASSERT_TRUE(ResourceModule::InstallLanguageResources(nullptr));
    EXPECT_EQ(ResourceModule::Menu(138)->Popup(0)->children[0].text, "윈도우 보이기");
    EXPECT_NE(ResourceModule::Bitmap(149).toImage().pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(ResourceModule::SoundPath(159), ":/brevaned/sounds/159.wav");
}
#endif
