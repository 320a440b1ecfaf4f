#pragma once
// What a list draws under a row's image, read back from its picture.
#include <QImage>
#include <QPalette>

#include "toolkit/FullRowList.h"

// The colour a list draws at the top-left corner of `row`'s image, where
// the image strips hold their mask colour.
inline QColor RowImageCorner(bv::tk::CFullRowListCtrl* list, int row) {
    const QImage picture = list->viewport()->grab().toImage();
    const QRect cell = list->visualRect(list->model()->index(row, 0));
    constexpr int kImageSide = 16;
    const qreal scale = picture.devicePixelRatio();
    const QPoint corner(cell.left(), cell.top() + (cell.height() - kImageSide) / 2);
    return picture.pixelColor(QPoint(int(corner.x() * scale), int(corner.y() * scale)));
}

// The list's own background.
inline QColor ListBackground(bv::tk::CFullRowListCtrl* list) {
    return list->viewport()->palette().color(QPalette::Base);
}
