#pragma once
// Printing of a monitoring window's view: the view as it looks on screen,
// scaled to fill the page's width, through the print dialog, straight to the
// default printer or in the print preview.
class QPrinter;
class QPrintPreviewDialog;
class QWidget;

namespace bv {

// Paints the view onto one page of the printer; FALSE when the printer
// cannot be painted on.
bool PrintViewPage(QWidget* view, QPrinter* printer);
// The print dialog, then the page; FALSE when cancelled or not printed.
bool PrintView(QWidget* view, QWidget* parent);
// The page on the default printer; the print dialog where there is none.
bool PrintViewDirect(QWidget* view, QWidget* parent);
// The print preview of the view, not yet shown; the caller owns it.
QPrintPreviewDialog* MakePrintPreview(QWidget* view, QWidget* parent);

} // namespace bv
