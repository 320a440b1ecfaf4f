#include "shell/ViewPrinting.h"

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWidget>
#include <algorithm>

namespace bv {

namespace {

// How much finer than the screen a view is drawn for the page at most: about
// 300 dots an inch for a window as wide as the page, at a bounded memory cost.
constexpr qreal kFinestScale = 4;

// The document name the print queue shows: the window's caption.
void NamePrint(QWidget* view, QPrinter* printer) {
    const QWidget* window = view ? view->window() : nullptr;
    if (window && !window->windowTitle().isEmpty())
        printer->setDocName(window->windowTitle());
}

} // namespace

bool PrintViewPage(QWidget* view, QPrinter* printer) {
    if (!view || !printer)
        return false;
    QPainter painter;
    if (!painter.begin(printer))
        return false;
    const QRectF page = printer->pageRect(QPrinter::DevicePixel);
    const QSize size = view->size();
    if (size.width() > 0 && size.height() > 0) {
        // Straight onto a printer Qt paints widgets at the screen's
        // resolution; drawn first at a finer one, the page stays sharp.
        const qreal fit = std::min(page.width() / size.width(), page.height() / size.height());
        const qreal fine = std::clamp(fit, qreal(1), kFinestScale);
        QImage picture((QSizeF(size) * fine).toSize(), QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(fine);
        picture.fill(Qt::white);
        view->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size) * fit), picture);
    }
    return painter.end();
}

bool PrintView(QWidget* view, QWidget* parent) {
    if (!view)
        return false;
    QPrinter printer(QPrinter::HighResolution);
    NamePrint(view, &printer);
    QPrintDialog dialog(&printer, parent);
    QPointer<QWidget> watched(view);
    // The view may close while the dialog is open (its session ended).
    if (dialog.exec() != QDialog::Accepted || !watched)
        return false;
    return PrintViewPage(watched, &printer);
}

bool PrintViewDirect(QWidget* view, QWidget* parent) {
    if (!view)
        return false;
    if (QPrinterInfo::defaultPrinter().isNull())
        return PrintView(view, parent);
    QPrinter printer(QPrinter::HighResolution);
    NamePrint(view, &printer);
    return PrintViewPage(view, &printer);
}

QPrintPreviewDialog* MakePrintPreview(QWidget* view, QWidget* parent) {
    auto* preview = new QPrintPreviewDialog(parent);
    if (view) {
        NamePrint(view, preview->printer());
        QObject::connect(preview, &QPrintPreviewDialog::paintRequested, view,
                         [view](QPrinter* printer) { PrintViewPage(view, printer); });
    }
    return preview;
}

} // namespace bv
