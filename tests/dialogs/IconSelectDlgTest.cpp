// The icon picker reads the images of ICO, PNG and SVG files and returns the
// number of the chosen one.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QtEndian>

#include "EditorTestSupport.h"
#include "TempDir.h"
#include "dialogs/IconSelectDlg.h"

namespace bv::dlg {
namespace {

QImage Swatch(int i) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(QColor::fromHsv((i * 36) % 360, 200, 230));
    QPainter painter(&image);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::number(i));
    return image;
}

// An icon file holding `count` images: single-image files as Qt writes
// them, joined under one directory.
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

class IconSelectDlgTest : public ::testing::Test {
protected:
    TempDir dir;
    QString Path(const char* name) { return QString::fromStdString(dir.path() + "/" + name); }
};

TEST_F(IconSelectDlgTest, TenIconFileOpensOnTheStoredIndex) {
    WriteIco(Path("ten.ico"), 10);
    ASSERT_EQ(CIconSelectDlg::ReadIcons(Path("ten.ico")).size(), 10);
    CIconSelectDlg dlg;
    dlg.SetIcon(Path("ten.ico"), 5);
    dlg.show();
    ASSERT_EQ(dlg.List()->count(), 10);
    EXPECT_EQ(dlg.List()->item(7)->text(), "7");
    edtest::SaveArtifact(&dlg, "icon-picker");
    dlg.accept();
    EXPECT_EQ(dlg.IconIndex(), 5);
    EXPECT_EQ(dlg.IconFile(), Path("ten.ico"));
}

TEST_F(IconSelectDlgTest, ClickedIconIsChosen) {
    WriteIco(Path("ten.ico"), 10);
    CIconSelectDlg dlg;
    dlg.SetIcon(Path("ten.ico"), 2);
    dlg.List()->setCurrentRow(8);
    dlg.accept();
    EXPECT_EQ(dlg.IconIndex(), 8);
}

// Files that give no icon, and files of one image with no stored index.
TEST_F(IconSelectDlgTest, FilesOfNoneOrOneImage) {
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
    struct Case {
        QString file;
        int stored;
        int count;
        int chosen;
    };
    for (const Case& c : {Case{QString(), 3, 0, -1}, Case{Path("gone.ico"), 0, 0, -1},
                          Case{Path("junk.ico"), 0, 0, -1}, Case{Path("one.png"), -1, 1, 0},
                          Case{Path("one.svg"), -1, 1, 0}}) {
        CIconSelectDlg dlg;
        dlg.SetIcon(c.file, c.stored);
        EXPECT_EQ(dlg.List()->count(), c.count) << c.file.toStdString();
        dlg.accept();
        EXPECT_EQ(dlg.IconIndex(), c.chosen) << c.file.toStdString();
    }
}

TEST_F(IconSelectDlgTest, TypedFileIsReadAgain) {
    WriteIco(Path("three.ico"), 3);
    CIconSelectDlg dlg;
    dlg.SetIcon(QString(), -1);
    dlg.FileEdit()->setText(Path("three.ico"));
    dlg.Fill();
    EXPECT_EQ(dlg.List()->count(), 3);
    EXPECT_EQ(dlg.List()->currentRow(), 0);
}

} // namespace
} // namespace bv::dlg
