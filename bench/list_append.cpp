// Appends 100,000 rows to a full-row list view, one at a time as a log window
// does, and reports the time to append and to repaint the visible rows.
//   QT_QPA_PLATFORM=offscreen list_append [ROWS] [CAP]
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>

#include "toolkit/FullRowList.h"

using bv::tk::CFullRowListCtrl;
using bv::tk::ListRow;

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, so a bad ROWS appends nothing.
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int cap = argc > 2 ? std::atoi(argv[2]) : 0;

    CFullRowListCtrl list;
    list.resize(800, 600);
    list.ListModel()->SetColumns(
        {{"Time", 140}, {"IP", 110}, {"Group", 90}, {"User", 90}, {"Text", 360}});
    list.ApplyColumns();
    list.SetColumnLines(true);
    list.ListModel()->SetRowCap(cap);
    list.show();
    // Lets the first show and layout finish so they are not counted in the append time.
    app.processEvents();

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rows; ++i) {
        ListRow row;
        // The minute is i modulo 60 padded to two digits, e.g. i = 5 gives "21:05".
        row.cells = {QString("2026-12-14 21:%1").arg(i % 60, 2, 10, QChar('0')),
                     "192.168.0." + QString::number(i % 250), "group" + QString::number(i % 7),
                     "user" + QString::number(i % 97),
                     QString("RETR /pub/file%1.bin 226 전송 완료").arg(i)};
        list.ListModel()->AppendRow(std::move(row));
    }
    const qint64 appendMs = timer.elapsed();
    timer.restart();
    list.scrollToBottom();
    // Runs the pending layout of the appended rows so the scroll figure includes it.
    app.processEvents();
    const qint64 scrollMs = timer.elapsed();

    timer.restart();
    const int repaints = 20;
    for (int i = 0; i < repaints; ++i)
        list.viewport()->repaint();
    const double repaintMs = double(timer.elapsed()) / repaints;

    std::printf("rows appended: %d (cap %d, kept %d)\n", rows, cap, list.ListModel()->rowCount());
    std::printf("append: %lld ms (%.2f us per row)\n", static_cast<long long>(appendMs),
                rows ? appendMs * 1000.0 / rows : 0.0);
    std::printf("scroll to bottom and layout: %lld ms\n", static_cast<long long>(scrollMs));
    std::printf("repaint of the visible rows: %.2f ms\n", repaintMs);
    return 0;
}
