/*
 * Drives the small toolkit widgets in real windows and checks grabbed images. It covers the
 * rounded button's edges and text colours in each state, the folder picker's shortened status line
 * and modal result, and the sound file dialog's play button and name handling. It also covers the
 * colour edit and label's colours, fonts, character filter and context menu, the scalable-font
 * combo and the sixteen-colour swatch combo. Most checks read single pixels, or search a rectangle
 * for any pixel that passes a colour test, so they depend on the palettes the tests set. Modal
 * dialogs are driven from timers queued before DoModal, because DoModal does not return until the
 * dialog closes.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "ToolkitTestSupport.h"
#include "toolkit/ColorEdit.h"
#include "toolkit/ColorLabel.h"
#include "toolkit/ColorSwatchCombo.h"
#include "toolkit/FolderPicker.h"
#include "toolkit/FontFaceCombo.h"
#include "toolkit/RoundButton.h"
#include "toolkit/SoundFileDialog.h"

using namespace bv::tk;
using bv::tktest::Pixel;
using bv::tktest::SaveArtifact;

namespace {

// Ink colours found in a widget's image inside `r`.
bool HasInk(const QImage& image, const QRect& r, auto pred) {
    // Scans column by column and returns true at the first pixel the predicate accepts. Both edges
    // of r are inclusive, so r should lie inside the image; an empty rectangle never enters the
    // loop and gives false.
    for (int x = r.left(); x <= r.right(); ++x)
        for (int y = r.top(); y <= r.bottom(); ++y)
            if (pred(QColor(image.pixel(x, y))))
                return true;
    return false;
}

} // namespace

TEST(CRoundRectButton, StatesDrawTheirEdgesAndTextColours) {
    // topLeftEdge encodes the expected top-edge colour: 1 is Light, 2 is Dark and 0 is the Button
    // face. text names the ink expected: red when down, blue with focus, black otherwise.
    struct Case {
        bool down, focus, flat;
        QRgb topLeftEdge; // 0 = the face colour (no edge)
        const char* text;
    } cases[] = {
        {false, false, false, 1, "black"},
        {true, false, false, 2, "red"},
        {false, true, false, 1, "blue"},
        {false, false, true, 0, "black"},
    };
    for (const Case& c : cases) {
        QWidget parent;
        parent.resize(120, 40);
        CRoundRectButton button("확인", &parent);
        button.setGeometry(10, 5, 90, 28);
        button.setFlat(c.flat);
        // In the cases without focus, focus is refused outright, so the blue focused text can only
        // appear in the focus case.
        button.setFocusPolicy(c.focus ? Qt::StrongFocus : Qt::NoFocus);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        // The window must be active before setFocus. Otherwise hasFocus stays false and the focus
        // case draws unfocused text.
        parent.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
        if (c.focus) {
            button.setFocus();
            EXPECT_TRUE(button.hasFocus());
        }
        button.setDown(c.down);
        QApplication::processEvents();
        const QImage image = button.grab().toImage();
        const QColor light = button.palette().color(QPalette::Light);
        const QColor dark = button.palette().color(QPalette::Dark);
        const QColor face = button.palette().color(QPalette::Button);
        // Pixel (20, 0) lies on the top edge, clear of the rounded corner. The alpha byte is
        // masked off the expected colour because Pixel yields 24-bit RGB.
        const QRgb edge = Pixel(image, 20, 0);
        const QRgb expected = c.topLeftEdge == 1   ? light.rgb()
                              : c.topLeftEdge == 2 ? dark.rgb()
                                                   : face.rgb();
        EXPECT_EQ(edge, expected & 0xFFFFFF) << c.text;
        // Covers the middle of the label. Each case searches this area for any ink of the expected
        // colour, because antialiasing varies the exact shades.
        const QRect text(20, 6, 50, 16);
        if (QString(c.text) == "red")
            EXPECT_TRUE(
                HasInk(image, text, [](QColor k) { return k.red() > 200 && k.green() < 80; }));
        else if (QString(c.text) == "blue")
            EXPECT_TRUE(HasInk(image, text, [](QColor k) { return k.blue() - k.red() > 100; }));
        else
            EXPECT_TRUE(HasInk(image, text, [](QColor k) {
                // Dark in every channel, with red close to blue, so that red or blue ink does not
                // pass as black.
                return k.red() < 110 && k.green() < 110 && k.blue() < 110 &&
                       std::abs(k.red() - k.blue()) < 30;
            }));
    }
    // A button with no text and no parent must still render.
    CRoundRectButton empty;
    empty.resize(40, 20);
    EXPECT_FALSE(empty.grab().toImage().isNull());
}

// The leftmost column of `image` inside `band` whose pixels are not all `face`.
int FirstInkColumn(const QImage& image, const QRect& band, QRgb face) {
    // Scans column by column, so the first hit is the leftmost ink column; a band that is all face
    // colour gives -1.
    for (int x = band.left(); x <= band.right(); ++x)
        for (int y = band.top(); y <= band.bottom(); ++y)
            if (Pixel(image, x, y) != (face & 0xFFFFFF))
                return x;
    return -1;
}

// A disabled button's text stands at its centre less half the text's width;
// an enabled one centres its text in the width left of its right edge, one
// pixel further left.
TEST(CRoundRectButton, DisabledTextStandsAtTheCentreLessHalfItsWidth) {
    // The labels cover Latin, Korean and a mnemonic. TextShowMnemonic keeps the ampersand of &Help
    // out of the measured width.
    for (const QString& text :
         {QStringLiteral("Apply"), QStringLiteral("적용"), QStringLiteral("&Help")}) {
        QWidget parent;
        parent.resize(200, 40);
        CRoundRectButton enabled(text, &parent);
        CRoundRectButton disabled(text, &parent);
        disabled.setEnabled(false);
        // Both buttons get the text's width plus 40 pixels, so the two forms differ only in where
        // they place the text.
        const int width = QFontMetrics(enabled.font())
                              .size(Qt::TextSingleLine | Qt::TextShowMnemonic, text)
                              .width() +
                          40;
        enabled.setGeometry(0, 0, width, 28);
        disabled.setGeometry(0, 0, width, 28);
        enabled.setFocusPolicy(Qt::NoFocus);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        const QImage on = enabled.grab().toImage();
        const QImage off = disabled.grab().toImage();
        SaveArtifact(&disabled, "round-button-disabled");
        const QRgb face = enabled.palette().color(QPalette::Button).rgb();
        // The band leaves 4 pixels on each side to avoid the border and edges, so the first ink
        // found belongs to the text.
        const QRect band(4, 4, width - 8, 20);
        const int onLeft = FirstInkColumn(on, band, face);
        ASSERT_GE(onLeft, 0) << text.toStdString();
        EXPECT_EQ(FirstInkColumn(off, band, face), onLeft + 1) << text.toStdString();
    }
}

// StatusText cuts at 35 bytes of UTF-8, adds "...", and never splits a character. Each Hangul
// syllable takes 3 bytes: "/srv/" (5) plus 10 syllables (30) fills exactly 35 and is kept, while
// 11 syllables would need 38 and the last is dropped. Emoji take 4 bytes: "/srv/ftp/" (9) plus six
// make 33, and a seventh would make 37.
TEST(CFolderPicker, StatusShorteningAndCancel) {
    struct Case {
        QString path, status;
    } cases[] = {
        {"/srv/ftp", "/srv/ftp"},
        {QString(35, 'a'), QString(35, 'a')},
        {QString(36, 'a'), QString(35, 'a') + "..."},
        // 35 bytes of UTF-8: a Korean letter takes 3 and is never split.
        {"/home/사용자/공유폴더/아주/긴/경로/이름", "/home/사용자/공유폴더/아주..."},
        {"/srv/사용자/공유폴더/아주/긴/경로", "/srv/사용자/공유폴더/아주/..."},
        {"/srv/" + QString(10, QChar(0xAC00)), "/srv/" + QString(10, QChar(0xAC00))},
        {"/srv/" + QString(11, QChar(0xAC00)), "/srv/" + QString(10, QChar(0xAC00)) + "..."},
        {"/srv/ftp/" + QString::fromUtf8("😀😀😀😀😀😀😀"),
         "/srv/ftp/" + QString::fromUtf8("😀😀😀😀😀😀") + "..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFolderPicker::StatusText(c.path), c.status) << c.path.toStdString();

    // The timer rejects the active modal widget 200 ms after DoModal starts. DoModal then returns
    // kCancelled, and the path given at construction is kept.
    QTemporaryDir dir;
    CFolderPicker picker(dir.path());
    QTimer::singleShot(200, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    EXPECT_EQ(picker.DoModal(), CFolderPicker::kCancelled);
    EXPECT_EQ(picker.GetFolderPath(), dir.path());
}

// The top line names the initial folder when the dialog opens and then the
// folder the user moves to (shortened), which OK takes.
TEST(CFolderPicker, StatusLineFollowsTheChoiceAndOkTakesIt) {
    // The subfolder is created before the dialog opens, so it appears in the dialog's list.
    QTemporaryDir dir;
    const QString sub = dir.path() + "/a-folder-with-a-rather-long-name";
    ASSERT_TRUE(QDir().mkpath(sub));
    CFolderPicker picker(dir.path());
    QString opened, moved;
    bool chosen = false;
    // Queued with 0 ms, this runs inside DoModal's event loop. An ASSERT inside it returns only
    // from the lambda, not from the test.
    QTimer::singleShot(0, [&] {
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            return dialog && dialog->isVisible();
        }));
        auto* status = dialog->findChild<QLabel*>("status");
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        // Without the named status label or file-name edit, the dialog is rejected at once.
        // DoModal then returns kCancelled and the accepted check reports the failure.
        if (!status || !name) {
            dialog->reject();
            return;
        }
        opened = status->text();
        // A click on the folder in the dialog's list.
        QAbstractItemView* view = nullptr;
        // The file dialog shows either a list view or a tree view; the last visible view with one
        // of those names is used.
        for (auto* v : dialog->findChildren<QAbstractItemView*>())
            if (v->isVisible() && (v->objectName() == "listView" || v->objectName() == "treeView"))
                view = v;
        QModelIndex item;
        // Waits until the model lists the subfolder, because the file system model reads
        // directories asynchronously. item ends as the last row whose name starts with a-folder.
        const bool listed =
            view && QTest::qWaitFor([&] {
                const QModelIndex root = view->rootIndex();
                for (int row = 0; row < view->model()->rowCount(root); ++row)
                    if (view->model()->index(row, 0, root).data().toString().startsWith("a-folder"))
                        item = view->model()->index(row, 0, root);
                return item.isValid();
            });
        if (listed) {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                              view->visualRect(item).center());
            // chosen records whether the click changed the status line to name the subfolder
            // within the wait.
            chosen = QTest::qWaitFor([&] { return status->text().contains("a-folder"); });
        }
        moved = status->text();
        SaveArtifact(dialog, "folder-picker");
        // Typing the full path and pressing Return should accept the dialog with that folder. A
        // dialog still open afterwards is rejected so DoModal returns.
        name->setText(sub);
        QTest::keyClick(name, Qt::Key_Return);
        if (dialog->isVisible())
            dialog->reject();
    });
    EXPECT_EQ(picker.DoModal(), CFolderPicker::kAccepted);
    // The status text is a fixed caption line, then the path shortened by StatusText.
    EXPECT_EQ(opened, "Current Selection\n" + CFolderPicker::StatusText(dir.path()));
    EXPECT_TRUE(chosen);
    EXPECT_EQ(moved, "Current Selection\n" + CFolderPicker::StatusText(sub));
    EXPECT_EQ(QDir(picker.GetFolderPath()), QDir(sub));
}

// IsWaveFile accepts .wav and .wave in any case, and only as the suffix of the last name in the
// path. The play button calls the player once for a wave path and not at all for others.
TEST(CFileDialogEx, PlaysOnlyWaveFiles) {
    struct Case {
        const char* path;
        bool wave;
    } cases[] = {{"/tmp/alert.wav", true}, {"/tmp/ALERT.WAVE", true}, {"/tmp/alert.mp3", false},
                 {"/tmp/alert", false},    {"/tmp/a.wav.txt", false}, {"/tmp/dir.wav/file", false}};
    std::vector<QString> played;
    // SetPlayer puts a recorder in place of sound output, so clicks can be counted without playing
    // anything.
    CFileDialogEx::SetPlayer([&](const QString& path) {
        played.push_back(path);
        return true;
    });
    QTemporaryDir sounds;
    // Three empty files are created in the folder. The checked paths need not exist, so the wave
    // check goes by name only.
    for (const char* name : {"alert.wav", "login.wave", "notes.txt"}) {
        QFile f(sounds.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    CFileDialogEx dialog(nullptr, sounds.path(), "Wave Files (*.wave *.wav);;All Files (*)");
    for (const Case& c : cases) {
        EXPECT_EQ(CFileDialogEx::IsWaveFile(c.path), c.wave) << c.path;
        dialog.SetCurrentPath(c.path);
        played.clear();
        dialog.PlayButton()->click();
        EXPECT_EQ(played.size(), c.wave ? 1u : 0u) << c.path;
    }
    EXPECT_EQ(dialog.PlayButton()->text(), "소리 들어보기");
    dialog.resize(560, 380);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    SaveArtifact(&dialog, "toolkit-sound-file-dialog");
}

// The edit's right-click menu: its own menu resource when it has one (its
// commands come back by id), else the edit's standard menu.
TEST(ColorEditAndLabel, ContextMenuOfItsOwnMenuResource) {
    // A new edit has no menu resource (0). After SetContextMenuId(142), a right click opens that
    // menu, and triggering an action emits menuCommand with its command id.
    CColorEditEx edit;
    EXPECT_EQ(edit.ContextMenuId(), 0);
    edit.SetContextMenuId(142);
    EXPECT_EQ(edit.ContextMenuId(), 142);
    edit.resize(160, 30);
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    std::vector<int> chosen;
    QObject::connect(&edit, &CColorEditEx::menuCommand, [&](int id) { chosen.push_back(id); });
    // The event is sent synchronously. The popup opens without blocking, so activePopupWidget can
    // be read straight after.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), edit.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&edit, &click);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            texts << a->text();
    EXPECT_EQ(texts,
              (QStringList{"Log 설정...", "Log 모두 지우기", "Log 파일 열기", "Log 내용 복사"}));
    // The last action carries command 57634, which must come back through menuCommand.
    menu->actions().back()->trigger();
    EXPECT_EQ(chosen, std::vector<int>{57634});
    menu->close();
}

// The folder picker adds its own flags to the caller's; the sound dialog
// empties the file name in a new folder and takes any name.
TEST(CFolderPicker, FlagsAddTheAlwaysFlags) {
    // The caller's 0x200 plus the always flags give 0x247, so kAlwaysFlags is 0x47 here. With no
    // caller flags, the result is kAlwaysFlags alone.
    EXPECT_EQ(CFolderPicker(QString(), 0x200, nullptr).Flags(), 0x247u);
    EXPECT_EQ(CFolderPicker().Flags(), CFolderPicker::kAlwaysFlags);
}

// Entering a new folder clears a typed name. Accepting then takes a name that does not exist, and
// selectedFiles returns it.
TEST(CFileDialogEx, NewFolderEmptiesTheNameAndAnyNameIsTaken) {
    QTemporaryDir sounds;
    ASSERT_TRUE(QDir(sounds.path()).mkdir("more"));
    CFileDialogEx dialog(nullptr, sounds.path(), "Wave Files (*.wave *.wav)");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(name);
    name->setText("alert.wav");
    dialog.setDirectory(sounds.filePath("more"));
    // The signal is emitted directly, so the dialog's handler runs at once.
    emit dialog.directoryEntered(sounds.filePath("more"));
    EXPECT_TRUE(name->text().isEmpty());
    name->setText("not-there.wav");
    static_cast<QDialog&>(dialog).accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(dialog.selectedFiles().size(), 1);
    EXPECT_EQ(QFileInfo(dialog.selectedFiles()[0]).fileName(), "not-there.wav");
}

// The combo lists only scalable families. SelectedFont fills the given font at 9 points and
// returns 0 for the first row.
TEST(CTrueTypeFontCombo, OnlyScalableFaces) {
    CTrueTypeFontCombo combo;
    ASSERT_GT(combo.count(), 0);
    for (int i = 0; i < combo.count(); ++i)
        EXPECT_TRUE(QFontDatabase::isScalable(combo.itemText(i)))
            << combo.itemText(i).toStdString();
    QFont font;
    combo.setCurrentIndex(0);
    EXPECT_EQ(combo.SelectedFont(&font), 0);
    EXPECT_EQ(font.pointSize(), 9);

    // An item is drawn in its face at 9 points, without an icon: the text
    // starts at the item's left edge and is no taller than the 9-point font.
    const QString family = combo.itemText(0);
    // Paints row 0 as selected into a white image with the combo's own delegate. The highlight
    // fills the row, so every other pixel is the item's text.
    QStyleOptionViewItem option;
    option.initFrom(combo.view());
    option.rect = QRect(0, 0, 200, 40);
    option.state |= QStyle::State_Selected;
    QImage image(200, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        combo.view()->itemDelegate()->paint(&p, option, combo.model()->index(0, 0));
    }
    QDir().mkpath(BV_ARTIFACT_DIR);
    image.save(QString(BV_ARTIFACT_DIR) + "/font-list-item.png");
    const QRgb highlight = option.palette.color(QPalette::Highlight).rgb() & 0xFFFFFF;
    // The top-right pixel shows the selection fill, so the whole 200-pixel row is highlighted.
    EXPECT_EQ(Pixel(image, 199, 0), highlight);
    int left = 200, top = 40, bottom = -1;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (Pixel(image, x, y) != highlight) {
                left = std::min(left, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(bottom, 0);
    // Ink starting within 4 pixels of the left edge shows there is no icon gap. The ink's height
    // must fit within the 9-point item font.
    EXPECT_LT(left, 4);
    EXPECT_LE(bottom - top + 1, QFontMetrics(CTrueTypeFontCombo::ItemFont(family)).height());
    EXPECT_EQ(CTrueTypeFontCombo::ItemFont(family).pointSize(), 9);

    // Rows do not follow their faces: every row has the list's own height.
    QStyleOptionViewItem plainOption;
    plainOption.initFrom(combo.view());
    // Every row has the list font's height plus 2, whatever its family, so large faces do not
    // change row heights.
    const int rowHeight = plainOption.fontMetrics.height() + 2;
    for (int i = 0; i < combo.count(); ++i)
        ASSERT_EQ(combo.view()
                      ->itemDelegate()
                      ->sizeHint(plainOption, combo.model()->index(i, 0))
                      .height(),
                  rowHeight)
            << combo.itemText(i).toStdString();

    // The second form starts in plain mode, which the fill it asks for ends.
    CTrueTypeFontCombo plain(true, nullptr);
    EXPECT_TRUE(plain.PlainMode());
    QApplication::processEvents();
    EXPECT_FALSE(plain.PlainMode());
    EXPECT_EQ(plain.count(), combo.count());
}

TEST(CColorSwatchCombo, SixteenColoursInOrderAsSwatches) {
    CColorSwatchCombo combo;
    ASSERT_EQ(combo.count(), 16);
    const QRgb expected[16] = {0x000000, 0xFFFFFF, 0x800000, 0x008000, 0x808000, 0x000080,
                               0x800080, 0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00,
                               0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF};
    // Each item keeps its colour in itemData and has empty text. The alpha byte is masked before
    // comparing against the table.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(combo.itemData(i).value<QColor>().rgb() & 0xFFFFFF, expected[i]) << i;
        EXPECT_TRUE(combo.itemText(i).isEmpty());
    }
    // With no selection, SelectedColour gives black. SelectColour needs an exact match: (0, 128,
    // 128) selects index 7, and a colour not in the list gives false.
    combo.setCurrentIndex(-1);
    EXPECT_EQ(combo.SelectedColour(), QColor(Qt::black));
    EXPECT_TRUE(combo.SelectColour(QColor(0, 128, 128)));
    EXPECT_EQ(combo.currentIndex(), 7);
    EXPECT_FALSE(combo.SelectColour(QColor(1, 2, 3)));
    combo.resize(120, 24);
    combo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&combo));
    const QImage image = combo.grab().toImage();
    // The closed combo shows the selected colour as a framed swatch.
    EXPECT_TRUE(HasInk(image, QRect(8, 8, 30, 8),
                       [](QColor c) { return c.rgb() == QColor(0, 128, 128).rgb(); }));
}

TEST(ColorEditAndLabel, OwnColoursAndFont) {
    CColorEditEx edit;
    // A new edit has the application's background; setting one returns it.
    const QColor base = QApplication::palette().color(QPalette::Base);
    // SetBkColor and SetTextColor each return the previous colour, starting from the application
    // palette's Base and Text.
    EXPECT_EQ(edit.BkColor(), base);
    EXPECT_EQ(edit.SetBkColor(QColor(0, 0, 128)), base);
    EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(0, 0, 128));
    EXPECT_EQ(edit.SetTextColor(Qt::yellow), QApplication::palette().color(QPalette::Text));
    EXPECT_EQ(edit.SetBkColor(Qt::white), QColor(0, 0, 128));
    edit.SetBkColor(QColor(0, 0, 128));
    QFont font("Noto Sans CJK KR");
    font.setPixelSize(18);
    // SetLogFont(nullptr) leaves the font as it is, so the 18-pixel font set just before stays in
    // place.
    edit.SetLogFont(&font);
    edit.SetLogFont(nullptr);
    EXPECT_EQ(edit.font().pixelSize(), 18);
    // The validator is applied to each typed character, so of 1a2b3 only the digits remain.
    edit.SetCharValidator([](QChar c) { return c.isDigit(); });
    edit.resize(160, 30);
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    QTest::keyClicks(&edit, "1a2b3");
    EXPECT_EQ(edit.text(), "123");
    const QImage image = edit.grab().toImage();
    // 8 pixels in from the right edge at mid-height lies past the short text, so it shows the navy
    // background.
    EXPECT_EQ(Pixel(image, edit.width() - 8, edit.height() / 2), 0x000080u);

    // The font by its parts, on both: height, pitch and family, face.
    edit.SetLogFont(-14, 0x31, "DejaVu Sans Mono");
    EXPECT_EQ(edit.font().pixelSize(), 14);
    EXPECT_EQ(edit.font().weight(), QFont::Normal);
    EXPECT_TRUE(edit.font().fixedPitch());
    EXPECT_EQ(edit.font().styleHint(), QFont::Monospace);
    EXPECT_EQ(edit.font().family(), "DejaVu Sans Mono");
    // A copy takes the other's colours and font; an edit without a font of
    // its own gives the 8-pixel default.
    CColorEditEx copy;
    // CopyFrom takes the other edit's colours and font. Copying from an edit that has no font of
    // its own resets the copy to the 8-pixel default face.
    copy.CopyFrom(edit);
    EXPECT_EQ(copy.BkColor(), QColor(0, 0, 128));
    EXPECT_EQ(copy.TextColor(), QColor(Qt::yellow));
    EXPECT_EQ(copy.font().pixelSize(), 14);
    CColorEditEx plainEdit;
    EXPECT_FALSE(plainEdit.HasOwnFont());
    copy.CopyFrom(plainEdit);
    EXPECT_EQ(copy.font().pixelSize(), 8);
    EXPECT_EQ(copy.font().family(), "MS Sans Serif");

    CColorStaticEx label("보안 경고");
    label.SetLogFont(20, 0x22, "Noto Sans CJK KR");
    EXPECT_EQ(label.font().pixelSize(), 20);
    EXPECT_FALSE(label.font().fixedPitch());
    EXPECT_EQ(label.font().styleHint(), QFont::SansSerif);
    // A label's default background is the palette's Button colour, while an edit's is Base.
    EXPECT_EQ(label.BkColor(), QApplication::palette().color(QPalette::Button));
    label.SetBkColor(QColor(255, 255, 0));
    label.SetTextColor(QColor(255, 0, 0));
    label.resize(120, 30);
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    const QImage l = label.grab().toImage();
    // Near the bottom-right corner, away from the centred text, the yellow background shows.
    EXPECT_EQ(Pixel(l, 115, 25), 0xFFFF00u);
}

// The multi-line form holds several lines typed with Enter, shows them in
// its own colours and font, and keeps the character check.
TEST(ColorEditAndLabel, MultiLineFormKeepsItsLines) {
    CColorEditEx single;
    // Lines() exposes the inner multi-line editor and is null in the single-line form.
    EXPECT_EQ(single.Lines(), nullptr);
    CColorEditEx edit(CColorEditEx::EStyle::MultiLine);
    ASSERT_NE(edit.Lines(), nullptr);
    int changes = 0;
    QObject::connect(&edit, &CColorEditEx::windowTextChanged, [&] { ++changes; });
    edit.SetBkColor(QColor(0, 0, 128));
    edit.SetTextColor(Qt::yellow);
    edit.SetLogFont(-16, 0, "DejaVu Sans");
    edit.resize(200, 90);
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    // The click gives the inner editor focus so that the typed keys reach it.
    QTest::mouseClick(edit.Lines()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClicks(edit.Lines(), "one");
    QTest::keyClick(edit.Lines(), Qt::Key_Return);
    QTest::keyClicks(edit.Lines(), "two");
    EXPECT_EQ(edit.WindowText(), "one\ntwo");
    EXPECT_GT(changes, 0);
    // The font set on the outer edit reaches the inner editor, with -16 giving 16 pixels.
    EXPECT_EQ(edit.Lines()->font().pixelSize(), 16);
    const QImage image = edit.grab().toImage();
    EXPECT_EQ(Pixel(image, edit.width() - 8, edit.height() - 8), 0x000080u);
    SaveArtifact(&edit, "toolkit-color-edit-lines");
    edit.SetCharValidator([](QChar c) { return c.isDigit(); });
    // The x is rejected and the 7 is added after two, so the validator still applies to the
    // multi-line form.
    QTest::keyClicks(edit.Lines(), "x7");
    EXPECT_EQ(edit.WindowText(), "one\ntwo7");
    // SetWindowText splits on newlines, one document block per line.
    edit.SetWindowText(QStringLiteral("a\nb\nc"));
    EXPECT_EQ(edit.Lines()->document()->blockCount(), 3);
}

// Lays out one of each control in set states, then checks each control's area of a single panel
// screenshot.
TEST(SmallControls, Screenshot) {
    QWidget panel;
    auto* grid = new QGridLayout(&panel);
    auto* ok = new CRoundRectButton("확인");
    auto* pushed = new CRoundRectButton("취소");
    auto* off = new CRoundRectButton("적용");
    off->setEnabled(false);
    grid->addWidget(ok, 0, 0);
    grid->addWidget(pushed, 0, 1);
    grid->addWidget(off, 0, 2);
    auto* fonts = new CTrueTypeFontCombo;
    fonts->setCurrentFont(QFont("Noto Sans CJK KR"));
    grid->addWidget(fonts, 1, 0, 1, 2);
    auto* colours = new CColorSwatchCombo;
    colours->setCurrentIndex(10);
    grid->addWidget(colours, 1, 2);
    auto* edit = new CColorEditEx;
    edit->setText("알림창 미리보기");
    edit->SetBkColor(QColor(0, 0, 128));
    edit->SetTextColor(Qt::yellow);
    grid->addWidget(edit, 2, 0, 1, 2);
    auto* label = new CColorStaticEx("보안 이벤트!");
    label->SetBkColor(QColor(255, 255, 0));
    label->SetTextColor(Qt::red);
    grid->addWidget(label, 2, 2);
    panel.resize(420, 130);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Focus and the pushed state are set after showing, and events are processed so that the grab
    // shows both.
    ok->setFocus();
    pushed->setDown(true);
    QApplication::processEvents();
    const QImage image = SaveArtifact(&panel, "small-controls");
    ASSERT_EQ(image.size(), panel.size());

    // Where each control lies in the picture.
    const auto area = [&panel](QWidget* w) {
        // Maps a child's geometry into panel coordinates, because the grab covers the whole panel.
        return QRect(w->mapTo(&panel, QPoint(0, 0)), w->size());
    };
    const auto dark = [](QColor c) { return c.red() < 80 && c.green() < 80 && c.blue() < 80; };
    // The buttons: the one with the focus with its text in blue, the pushed
    // one with its dark edge at the top left and its text red, the disabled
    // one without black text.
    EXPECT_TRUE(HasInk(image, area(ok).adjusted(8, 4, -8, -4),
                       [](QColor c) { return c.blue() - c.red() > 100; }));
    EXPECT_EQ(Pixel(image, area(pushed).left() + 20, area(pushed).top()),
              pushed->palette().color(QPalette::Dark).rgb() & 0xFFFFFF);
    EXPECT_TRUE(HasInk(image, area(pushed).adjusted(8, 4, -8, -4),
                       [](QColor c) { return c.red() > 200 && c.green() < 80; }));
    // No dark pixels may appear in the disabled button's text area.
    EXPECT_FALSE(HasInk(image, area(off).adjusted(8, 4, -8, -4), dark));
    // The font combo names its font; the colour combo shows red.
    EXPECT_FALSE(fonts->currentText().isEmpty());
    EXPECT_TRUE(HasInk(image, area(fonts).adjusted(4, 4, -24, -4), dark));
    EXPECT_TRUE(
        HasInk(image, area(colours), [](QColor c) { return c.rgb() == QColor(Qt::red).rgb(); }));
    // The edit: yellow text on navy; the label: red text on yellow.
    const QRect editArea = area(edit);
    // 8 pixels in from the edit's right edge at mid-height shows the navy background, past the
    // text.
    EXPECT_EQ(Pixel(image, editArea.right() - 8, editArea.center().y()), 0x000080u);
    EXPECT_TRUE(HasInk(image, editArea.adjusted(4, 4, -4, -4),
                       [](QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() < 80; }));
    const QRect labelArea = area(label);
    // 4 pixels in from the label's bottom-right corner shows the yellow background.
    EXPECT_EQ(Pixel(image, labelArea.right() - 4, labelArea.bottom() - 4), 0xFFFF00u);
    EXPECT_TRUE(HasInk(image, labelArea,
                       [](QColor c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; }));
}
