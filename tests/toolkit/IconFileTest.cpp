#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

#include "TempDir.h"
#include "toolkit/IconFile.h"

using namespace bv::tk;

namespace {

QImage Square(int side, QColor colour) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// An .ico file with one directory entry per image, as an icon editor saves
// the sizes of one icon (Qt writes one image per file; the entries are joined).
void WriteIcoFile(const QString& path, const QList<QImage>& images) {
    QByteArray dir, data;
    const int headerSize = 6 + 16 * int(images.size());
    for (const QImage& image : images) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(QImageWriter(&buffer, "ico").write(image));
        const QByteArray one = buffer.data();
        QByteArray entry = one.mid(6, 16);
        const quint32 size = qFromLittleEndian<quint32>(entry.constData() + 8);
        const quint32 offset = qFromLittleEndian<quint32>(entry.constData() + 12);
        qToLittleEndian<quint32>(quint32(headerSize + data.size()), entry.data() + 12);
        dir += entry;
        data += one.mid(offset, size);
    }
    QByteArray header(6, '\0');
    qToLittleEndian<quint16>(1, header.data() + 2);
    qToLittleEndian<quint16>(quint16(images.size()), header.data() + 4);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(header + dir + data);
}

} // namespace

// One icon saved in several sizes is one icon, shown by its 32-pixel image;
// a file of pictures of one size (a library) holds one icon per picture.
TEST(IconFile, OneItemPerIconNotPerSize) {
    TempDir dir;
    const QString base = QString::fromStdString(dir.path()) + "/";
    struct Case {
        const char* name;
        QList<int> sides;
        QList<int> largeSides; // the large image of each icon, in order
    };
    const Case cases[] = {
        {"sizes.ico", {16, 32, 48}, {32}},
        {"big-first.ico", {48, 16, 32}, {32}},
        {"no-32.ico", {16, 48}, {48}},
        {"small.ico", {16}, {16}},
        {"library.ico", {32, 32, 32}, {32, 32, 32}},
        {"two-icons.ico", {16, 32, 16, 32}, {32, 32}},
    };
    for (const Case& c : cases) {
        QList<QImage> images;
        for (int i = 0; i < c.sides.size(); ++i)
            images << Square(c.sides[i], QColor::fromHsv(i * 60, 200, 220));
        const QString path = base + c.name;
        WriteIcoFile(path, images);
        const QList<QImage> icons = ReadIconImages(path);
        ASSERT_EQ(icons.size(), c.largeSides.size()) << c.name;
        for (int i = 0; i < icons.size(); ++i)
            EXPECT_EQ(icons[i].width(), c.largeSides[i]) << c.name << " icon " << i;
    }

    // The icon itself carries all its sizes; there is no second icon.
    const QIcon sizes = ExtractIcon(base + "sizes.ico", 0);
    ASSERT_FALSE(sizes.isNull());
    EXPECT_EQ(sizes.availableSizes().size(), 3);
    EXPECT_EQ(sizes.pixmap(16, 16).width(), 16);
    EXPECT_TRUE(ExtractIcon(base + "sizes.ico", 1).isNull());
    EXPECT_TRUE(ExtractIcon(base + "sizes.ico", -1).isNull());
    EXPECT_FALSE(ExtractIcon(base + "two-icons.ico", 1).isNull());
}

// An account's icon file is any path the settings name: a FIFO nobody
// writes, a device and a link to one give no icon, and the reader returns.
TEST(IconFile, FifosAndDevicesGiveNoIcon) {
    TempDir dir;
    const std::string fifo = dir.file("fifo.ico");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir.file("zero.ico");
    std::filesystem::create_symlink("/dev/zero", link);
    for (const std::string& path : {fifo, std::string("/dev/zero"), link}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(ReadIconImages(QString::fromStdString(path)).isEmpty());
        EXPECT_TRUE(ExtractIcon(QString::fromStdString(path), 0).isNull());
    }
}
