#pragma once
// A view printed to a PDF file in the artifacts folder and turned back into a
// picture by poppler's pdftoppm, and a comparison of that page with the view
// as it shows on screen.
#include <gtest/gtest.h>

#include <QImage>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <memory>

#include "AppTestSupport.h"
#include "shell/ViewPrinting.h"

// The page printed from the view, as a picture; a null image when it could
// not be printed or pictured. Leaves NAME.pdf and NAME.png in the artifacts.
inline QImage PrintedPage(QWidget* view, const char* name) {
    std::filesystem::create_directories(BV_ARTIFACT_DIR);
    const QString base = QStringLiteral(BV_ARTIFACT_DIR "/") + QString::fromLatin1(name);
    const QString pdf = base + QStringLiteral(".pdf");
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        if (!bv::PrintViewPage(view, &printer))
            return {};
    }
    QProcess tool;
    tool.start(QStringLiteral("pdftoppm"),
               {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("150"),
                QStringLiteral("-singlefile"), pdf, base});
    if (!tool.waitForStarted() || !tool.waitForFinished(30000))
        return {};
    return QImage(base + QStringLiteral(".png"));
}

// What is drawn in a picture, cut to where the drawing is and brought to one
// small size in black and white, so a page and a screen can be compared.
inline QImage Ink(const QImage& picture) {
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    constexpr int kInk = 200;
    QRect drawn;
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            if (qGray(grey.pixel(x, y)) < kInk)
                drawn |= QRect(x, y, 1, 1);
    const QImage small =
        grey.copy(drawn).scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage ink(small.size(), QImage::Format_Mono);
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            ink.setPixel(x, y, qGray(small.pixel(x, y)) < kInk ? 1 : 0);
    return ink;
}

// The page shows what the view shows on screen: the drawings of both differ
// in at most one point of twenty, and the page is not empty.
inline void ExpectPageShowsView(const QImage& page, QWidget* view) {
    ASSERT_FALSE(page.isNull()) << "no page picture (pdftoppm is in poppler-utils)";
    const QImage printed = Ink(page);
    const QImage shown = Ink(view->grab().toImage());
    int differing = 0;
    int inked = 0;
    for (int y = 0; y < printed.height(); ++y)
        for (int x = 0; x < printed.width(); ++x) {
            differing += printed.pixel(x, y) != shown.pixel(x, y) ? 1 : 0;
            inked += printed.pixelIndex(x, y);
        }
    const int all = printed.width() * printed.height();
    EXPECT_LT(differing, all / 20) << differing << " of " << all;
    EXPECT_GT(inked, all / 50) << "an empty page";
}

// A screenshot of the print preview of the view.
inline void ShootPrintPreview(QWidget* view, QWidget* parent, const char* name) {
    std::unique_ptr<QPrintPreviewDialog> preview(bv::MakePrintPreview(view, parent));
    preview->resize(900, 700);
    preview->show();
    auto* pages = preview->findChild<QPrintPreviewWidget*>();
    ProcessUntil([&] { return pages && pages->pageCount() > 0; });
    ProcessPostedEvents();
    SaveShot(preview.get(), name);
    preview->close();
}
