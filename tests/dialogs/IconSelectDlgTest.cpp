// The icon picker, opened from the account page's icon button and driven by
// the mouse and keys: it lists the icons of ICO, PNG and SVG files, marks the
// stored one and returns the number of the chosen one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImageWriter>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <chrono>
#include <functional>

#include "EditorTestSupport.h"
#include "TempDir.h"
#include "dialogs/IconSelectDlg.h"
#include "dialogs/UserAccountPage.h"
#include "guibase/HelpContext.h"
#include "guibase/HelpContexts.h"

namespace bv::dlg {
namespace {

QImage Swatch(int i) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(QColor::fromHsv((i * 36) % 360, 200, 230));
    QPainter painter(&image);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::number(i));
    return image;
}

// An icon file holding `count` icons of one size: single-image files as Qt
// writes them, joined under one directory.
void WriteIco(const QString& path, int count) {
    QByteArray dir, data;
    const int headerSize = 6 + 16 * count;
    for (int i = 0; i < count; ++i) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "ico");
        ASSERT_TRUE(writer.write(Swatch(i)));
        const QByteArray one = buffer.data();
        QByteArray entry = one.mid(6, 16);
        const quint32 size = qFromLittleEndian<quint32>(entry.constData() + 8);
        const quint32 offset = qFromLittleEndian<quint32>(entry.constData() + 12);
        qToLittleEndian<quint32>(headerSize + data.size(), entry.data() + 12);
        dir += entry;
        data += one.mid(offset, size);
    }
    QByteArray header(6, '\0');
    qToLittleEndian<quint16>(1, header.data() + 2);
    qToLittleEndian<quint16>(count, header.data() + 4);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(header + dir + data);
}

// Runs `drive` on the modal window of type T from inside its own event loop,
// once it is open; `opened` tells whether it came. A window that `drive`
// leaves open is cancelled, so that a failing test cannot hang.
template <typename T> void WhenModal(std::function<void(T*)> drive, bool* opened) {
    *opened = false;
    auto* timer = new QTimer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    QObject::connect(timer, &QTimer::timeout, [timer, deadline, drive, opened] {
        auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!modal && std::chrono::steady_clock::now() < deadline)
            return;
        timer->stop();
        timer->deleteLater();
        if (!modal)
            return;
        *opened = true;
        drive(modal);
        if (modal->isVisible()) {
            ADD_FAILURE() << "the window stayed open";
            modal->reject();
        }
    });
    timer->start(10);
}

void Click(QWidget* widget, QPoint at = {}) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
}

// A double-click as the window system delivers one: press, release, press
// (reported as a double-click too), release.
void DoubleClick(QWidget* widget, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QWidget* window = widget->window();
    QTest::mouseDClick(window->windowHandle(), button, {}, widget->mapTo(window, at));
}

QPoint ItemCentre(QListWidget* list, int row) {
    return list->visualItemRect(list->item(row)).center();
}

class IconSelectDlgTest : public ::testing::Test {
protected:
    IconSelectDlgTest() {
        user.ID = "al";
        user.HomePath = dir.path();
    }
    QString Path(const char* name) { return QString::fromStdString(dir.path() + "/" + name); }

    // Opens the picker from the account page's icon button on the stored
    // icon, runs `drive` in it and hands back what the page then saves.
    CUser Pick(const QString& file, int index, std::function<void(CIconSelectDlg*)> drive) {
        user.ICLFileName = file.toStdString();
        user.ICLIndex = index;
        CUserAccountPage page;
        page.LoadFromUser(user);
        page.show();
        bool opened = false;
        WhenModal<CIconSelectDlg>(
            [drive](CIconSelectDlg* dlg) {
                EXPECT_EQ(HelpContext(), help::kIconPicker);
                drive(dlg);
                if (dlg->isVisible()) {
                    EXPECT_TRUE(QTest::qWaitFor([dlg] { return !dlg->isVisible(); }, 5000));
                }
            },
            &opened);
        Click(page.IconButton());
        EXPECT_TRUE(opened);
        EXPECT_EQ(HelpContext(), help::kUserAccountPage);
        CUser saved;
        page.SaveToUser(saved);
        return saved;
    }

    TempDir dir;
    CUser user;
};

// The picker opens at its design size; the stored icon is marked and
// scrolled into view, not selected; OK with no click takes it.
TEST_F(IconSelectDlgTest, StoredIconIsMarkedAndTakenByOk) {
    WriteIco(Path("ten.ico"), 10);
    WriteIco(Path("sixty.ico"), 60);
    struct Case {
        const char* file;
        int count;
        int stored;
    };
    for (const Case& c : {Case{"ten.ico", 10, 5}, Case{"sixty.ico", 60, 55}}) {
        SCOPED_TRACE(c.file);
        const CUser saved = Pick(Path(c.file), c.stored, [&](CIconSelectDlg* dlg) {
            QListWidget* list = dlg->List();
            ASSERT_EQ(list->count(), c.count);
            EXPECT_EQ(list->item(7)->text(), "7");
            EXPECT_EQ(list->currentRow(), c.stored);
            EXPECT_TRUE(list->selectedItems().isEmpty());
            EXPECT_TRUE(
                list->viewport()->rect().contains(list->visualItemRect(list->item(c.stored))));
            if (c.count == 10) {
                // The design's 227 by 101 dialog units in the dialog's font
                // (the width of a letter on average, the height of a line),
                // holding a whole row of icons with their numbers.
                const QFontMetrics metrics(dlg->font());
                const double letter =
                    metrics.horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyz")) / 26.0;
                const double width = 227 * letter / 4;
                const double height = 101 * metrics.height() / 8.0;
                EXPECT_NEAR(dlg->width(), width, width / 8);
                EXPECT_NEAR(dlg->height(), height, height / 8);
                EXPECT_GE(list->viewport()->height(), list->gridSize().height());
                edtest::SaveArtifact(dlg, "icon-picker");
            }
            Click(dlg->OkButton());
        });
        EXPECT_EQ(saved.ICLIndex, c.stored);
        EXPECT_EQ(QString::fromStdString(saved.ICLFileName), Path(c.file));
    }
}

// What the mouse and keys choose: the icon last clicked; a double-click on
// an icon or between the icons takes the marked one at once; a right
// double-click does not close the picker; Esc keeps the stored icon.
TEST_F(IconSelectDlgTest, MouseAndKeysChooseTheIcon) {
    WriteIco(Path("ten.ico"), 10);
    struct Case {
        const char* name;
        std::function<void(CIconSelectDlg*)> drive;
        int chosen;
    };
    const auto empty = [](QListWidget* list) {
        const QPoint corner(list->viewport()->width() - 3, list->viewport()->height() - 3);
        EXPECT_EQ(list->itemAt(corner), nullptr);
        return corner;
    };
    const Case cases[] = {
        {"click then OK",
         [](CIconSelectDlg* dlg) {
             Click(dlg->List()->viewport(), ItemCentre(dlg->List(), 8));
             Click(dlg->OkButton());
         },
         8},
        {"click then Enter",
         [](CIconSelectDlg* dlg) {
             Click(dlg->List()->viewport(), ItemCentre(dlg->List(), 1));
             QTest::keyClick(dlg->List(), Qt::Key_Return);
         },
         1},
        {"double-click on an icon",
         [](CIconSelectDlg* dlg) {
             DoubleClick(dlg->List()->viewport(), ItemCentre(dlg->List(), 3));
         },
         3},
        {"double-click between the icons",
         [&](CIconSelectDlg* dlg) { DoubleClick(dlg->List()->viewport(), empty(dlg->List())); }, 2},
        {"right double-click",
         [](CIconSelectDlg* dlg) {
             DoubleClick(dlg->List()->viewport(), ItemCentre(dlg->List(), 4), Qt::RightButton);
             QCoreApplication::processEvents();
             EXPECT_TRUE(dlg->isVisible());
             Click(dlg->OkButton());
         },
         4},
        {"Esc", [](CIconSelectDlg* dlg) { QTest::keyClick(dlg->List(), Qt::Key_Escape); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Pick(Path("ten.ico"), 2, c.drive).ICLIndex, c.chosen);
    }
}

// Files that give no icon, files of one picture, and a stored number that
// the file has no icon for.
TEST_F(IconSelectDlgTest, FilesOfNoneOrOneIcon) {
    ASSERT_TRUE(Swatch(3).save(Path("one.png")));
    {
        QFile svg(Path("one.svg"));
        ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
        svg.write("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
                  "<circle cx='8' cy='8' r='7' fill='red'/></svg>");
    }
    {
        QFile junk(Path("junk.ico"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("not an icon");
    }
    WriteIco(Path("ten.ico"), 10);
    struct Case {
        QString file;
        int stored;
        int count;
        int chosen;
    };
    for (const Case& c : {Case{QString(), 3, 0, -1}, Case{Path("gone.ico"), 0, 0, -1},
                          Case{Path("junk.ico"), 0, 0, -1}, Case{Path("one.png"), -1, 1, 0},
                          Case{Path("one.svg"), -1, 1, 0}, Case{Path("ten.ico"), 12, 10, 0}}) {
        SCOPED_TRACE(c.file.toStdString() + " stored " + std::to_string(c.stored));
        int shown = -2;
        int marked = -2;
        const CUser saved = Pick(c.file, c.stored, [&](CIconSelectDlg* dlg) {
            shown = dlg->List()->count();
            marked = dlg->List()->currentRow();
            Click(dlg->OkButton());
        });
        EXPECT_EQ(shown, c.count);
        EXPECT_EQ(marked, c.chosen);
        EXPECT_EQ(saved.ICLIndex, c.chosen);
    }
}

// "..." opens the file chooser under its own title, in the stored file's
// folder when an icon is stored; the chosen file is read into the list, the
// stored number marking its icon if it has one; a cancelled chooser
// changes nothing.
TEST_F(IconSelectDlgTest, ChosenFileIsRead) {
    ASSERT_TRUE(QDir().mkpath(Path("sub")));
    ASSERT_TRUE(QDir().mkpath(Path("other")));
    WriteIco(Path("sub/ten.ico"), 10);
    WriteIco(Path("sub/three.ico"), 3);
    struct Case {
        QString file;
        int stored;
        bool startsInFolder; // else anywhere but the stored file's folder
        const char* typed;   // nullptr: the chooser is cancelled
        int shown;
        int chosen;
    };
    for (const Case& c : {Case{Path("sub/ten.ico"), 1, true, "three.ico", 3, 1},
                          Case{Path("sub/ten.ico"), 8, true, "three.ico", 3, -1},
                          Case{Path("sub/ten.ico"), 8, true, nullptr, 10, 8},
                          Case{Path("other/gone.ico"), -1, false, nullptr, 0, -1}}) {
        SCOPED_TRACE(c.file.toStdString() + " stored " + std::to_string(c.stored) + " typed " +
                     (c.typed ? c.typed : "nothing"));
        const QString folder = QFileInfo(c.file).absolutePath();
        const QString result = c.typed ? Path("sub/") + c.typed : c.file;
        int shown = -1;
        const CUser saved = Pick(c.file, c.stored, [&](CIconSelectDlg* dlg) {
            bool chooserOpened = false;
            WhenModal<QFileDialog>(
                [&](QFileDialog* chooser) {
                    EXPECT_NE(chooser->windowTitle(), dlg->windowTitle());
                    EXPECT_EQ(chooser->directory().absolutePath() == folder, c.startsInFolder);
                    auto* buttons = chooser->findChild<QDialogButtonBox*>();
                    ASSERT_NE(buttons, nullptr);
                    if (!c.typed) {
                        Click(buttons->button(QDialogButtonBox::Cancel));
                        return;
                    }
                    auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                    ASSERT_NE(name, nullptr);
                    QTest::keyClicks(name, c.typed);
                    Click(buttons->button(QDialogButtonBox::Open));
                },
                &chooserOpened);
            Click(dlg->BrowseButton());
            EXPECT_TRUE(chooserOpened);
            EXPECT_EQ(dlg->FileEdit()->text(), result);
            shown = dlg->List()->count();
            Click(dlg->OkButton());
        });
        EXPECT_EQ(shown, c.shown);
        if (c.chosen >= 0) {
            EXPECT_EQ(QString::fromStdString(saved.ICLFileName), result);
        }
        EXPECT_EQ(saved.ICLIndex, c.chosen);
    }
}

} // namespace
} // namespace bv::dlg
