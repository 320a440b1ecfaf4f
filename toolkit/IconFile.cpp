#include "toolkit/IconFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPixmap>
#include <algorithm>
#include <cstdlib>

namespace bv::tk {

namespace {

// An icon file is a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxIconFileBytes = 4 << 20;

// How far an image is from the large icon size: a 32-pixel image is the
// large icon itself; otherwise the nearest size wins, a larger one before a
// smaller one (it scales down without blurring).
int LargeIconDistance(const QImage& image) {
    const int side = std::max(image.width(), image.height());
    return side >= kIconFileSize ? 2 * (side - kIconFileSize) : 2 * (kIconFileSize - side) + 1;
}

// The images of a file grouped into icons: an icon holds one picture in
// several sizes, so an image whose size its icon already has begins the
// next icon (a file of many same-sized images is a library of icons).
QList<QList<QImage>> ReadIcons(const QString& file) {
    QList<QList<QImage>> icons;
    if (file.isEmpty())
        return icons;
    QByteArray bytes = ReadIconFileBytes(file);
    if (bytes.isEmpty())
        return icons;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (reader.format() == "svg")
        reader.setScaledSize(QSize(kIconFileSize, kIconFileSize));
    const int count = std::max(reader.imageCount(), 1);
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        QImage image = reader.read();
        if (image.isNull())
            break;
        const bool sizeTaken =
            !icons.isEmpty() &&
            std::any_of(icons.back().cbegin(), icons.back().cend(),
                        [&](const QImage& other) { return other.size() == image.size(); });
        if (icons.isEmpty() || sizeTaken)
            icons.append(QList<QImage>());
        icons.back() << image;
    }
    return icons;
}

} // namespace

QByteArray ReadIconFileBytes(const QString& file) {
    QByteArray bytes;
    const int fd =
        ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return bytes;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_size <= kMaxIconFileBytes) {
        bytes.resize(qsizetype(status.st_size));
        qsizetype filled = 0;
        while (filled < bytes.size()) {
            const ssize_t got =
                ::read(fd, bytes.data() + filled, std::size_t(bytes.size() - filled));
            if (got <= 0)
                break;
            filled += got;
        }
        bytes.resize(filled);
    }
    ::close(fd);
    return bytes;
}

QList<QImage> ReadIconImages(const QString& file) {
    QList<QImage> images;
    for (const QList<QImage>& icon : ReadIcons(file))
        images << *std::min_element(icon.cbegin(), icon.cend(),
                                    [](const QImage& a, const QImage& b) {
                                        return LargeIconDistance(a) < LargeIconDistance(b);
                                    });
    return images;
}

QIcon ExtractIcon(const QString& file, int index) {
    if (index < 0)
        return {};
    const QList<QList<QImage>> icons = ReadIcons(file);
    if (index >= icons.size())
        return {};
    // Every size of the icon, so that each window draws the size it needs.
    QIcon icon;
    for (const QImage& image : icons[index])
        icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

} // namespace bv::tk
