#pragma once
// Screenshots of the controls go to the test build's artifacts folder.
#include <QDir>
#include <QImage>
#include <QWidget>

namespace bv::tktest {

inline QImage SaveArtifact(QWidget* widget, const QString& name) {
    QDir().mkpath(BV_ARTIFACT_DIR);
    const QImage image = widget->grab().toImage();
    image.save(QString(BV_ARTIFACT_DIR) + "/" + name + ".png");
    return image;
}

// The colour of a pixel, without alpha.
inline QRgb Pixel(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFF;
}

} // namespace bv::tktest
