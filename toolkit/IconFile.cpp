#include "toolkit/IconFile.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>
#include <algorithm>

namespace bv::tk {

QList<QImage> ReadIconImages(const QString& file) {
    QList<QImage> images;
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return images;
    QImageReader reader(file);
    if (reader.format() == "svg")
        reader.setScaledSize(QSize(kIconFileSize, kIconFileSize));
    const int count = std::max(reader.imageCount(), 1);
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        QImage image = reader.read();
        if (image.isNull())
            break;
        images << image;
    }
    return images;
}

QIcon ExtractIcon(const QString& file, int index) {
    if (index < 0)
        return {};
    const QList<QImage> images = ReadIconImages(file);
    if (index >= images.size())
        return {};
    return QIcon(QPixmap::fromImage(images[index]));
}

} // namespace bv::tk
