#pragma once
// The pictures of an icon file (ICO, PNG, SVG, any format Qt reads), by
// number: what the group and account editors pick as ICLFileName and
// ICLIndex, and what the windows show for a group or account.
#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QString>

namespace bv::tk {

// Scalable pictures are drawn at this size; they have none of their own.
inline constexpr int kIconFileSize = 32;

// The bytes of an icon file: a regular file only (at most a few megabytes),
// opened without blocking and read on the descriptor that was checked, so
// that a FIFO or a device put under the name, even after a look at it, cannot
// hold the reader; empty otherwise.
QByteArray ReadIconFileBytes(const QString& file);

// The large image (32 pixels, or the nearest size) of each icon of a file,
// in order; none when it cannot be read. An icon holds one picture in several
// sizes; a file of many pictures of one size holds as many icons.
QList<QImage> ReadIconImages(const QString& file);

// The image at `index` as an icon; a null icon when the index is below 0,
// the file cannot be read or holds fewer icons. It carries every size of
// that icon.
QIcon ExtractIcon(const QString& file, int index);

} // namespace bv::tk
