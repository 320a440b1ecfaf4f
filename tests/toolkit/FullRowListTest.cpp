#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <functional>

#include "ToolkitTestSupport.h"
#include "resources/module/ResourceModule.h"
#include "toolkit/FullRowList.h"

using namespace bv::tk;
using bv::tktest::Pixel;
using bv::tktest::SaveArtifact;

namespace {

ListRow Row(QStringList cells, int image = -1, quint64 data = 0) {
    ListRow row;
    row.cells = std::move(cells);
    row.image = image;
    row.data = data;
    return row;
}

// A model whose rows all change at once.
class Resettable : public QIdentityProxyModel {
public:
    void Reset() {
        beginResetModel();
        endResetModel();
    }
};

} // namespace

TEST(FullRowList, FitTextWithEllipsisByPixelWidth) {
    QFont font("Noto Sans");
    font.setPixelSize(12);
    const QFontMetrics fm(font);
    const QString hangul = "가나다라마바사아자차카타파하";
    const QString emoji = QString("ab") + QChar(0xD83D) + QChar(0xDE00) + "cdefgh";
    struct Case {
        QString text;
        int width, margin;
        QString expected; // empty = computed rule checked below
    } cases[] = {
        {"", 10, 4, ""},
        {"short", 200, 12, "short"},
        {"Brevaned server log", 1, 4, "B..."},
        {hangul, 1, 12, "가..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitTextWithEllipsis(fm, c.text, c.width, c.margin), c.expected)
            << c.text.toStdString();

    // Shortened texts fit with their dots, and one more character would not.
    for (const QString& text : {QString("A rather long account name for a cell"), hangul, emoji}) {
        for (int width = 20; width < fm.horizontalAdvance(text) + 12; width += 7) {
            const QString shown = FitTextWithEllipsis(fm, text, width, 12);
            ASSERT_TRUE(shown.endsWith("...")) << width;
            const QString prefix = shown.chopped(3);
            EXPECT_TRUE(text.startsWith(prefix));
            EXPECT_FALSE(prefix.back().isHighSurrogate()) << "split a character";
            if (fm.horizontalAdvance(prefix) + fm.horizontalAdvance("...") + 12 > width) {
                EXPECT_LE(prefix.size(), 2) << "only the first character may overflow";
            }
        }
    }
    // The text exactly at the limit stays whole.
    const QString exact = "exact";
    EXPECT_EQ(FitTextWithEllipsis(fm, exact, fm.horizontalAdvance(exact) + 4, 4), exact);
    EXPECT_NE(FitTextWithEllipsis(fm, exact, fm.horizontalAdvance(exact) + 3, 4), exact);
}

TEST(FullRowList, RowCapDropsTheOldestRows) {
    struct Case {
        int cap, appended, batch;
        int rows;
        QString first;
    } cases[] = {
        {150, 200, 1, 150, "50"},    {150, 100, 1, 100, "0"},   {0, 300, 1, 300, "0"},
        {150, 400, 400, 150, "250"}, {150, 160, 40, 150, "10"},
    };
    for (const Case& c : cases) {
        FullRowListModel model;
        model.SetColumns({{"n", 50}});
        model.SetRowCap(c.cap);
        if (c.batch == 1) {
            for (int i = 0; i < c.appended; ++i)
                model.AppendRow(Row({QString::number(i)}));
        } else {
            for (int i = 0; i < c.appended; i += c.batch) {
                std::vector<ListRow> rows;
                for (int j = i; j < i + c.batch; ++j)
                    rows.push_back(Row({QString::number(j)}));
                model.AppendRows(std::move(rows));
            }
        }
        EXPECT_EQ(model.rowCount(), c.rows) << c.cap << "/" << c.appended;
        EXPECT_EQ(model.Row(0).cells[0], c.first);
        EXPECT_EQ(model.Row(model.rowCount() - 1).cells[0], QString::number(c.appended - 1));
    }
    // A cell shows at most 259 characters.
    FullRowListModel model;
    model.SetColumns({{"t", 50}});
    model.AppendRow(Row({QString(300, 'x')}));
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString().size(), 259);
}

TEST(FullRowList, CurrentSelectionNeedsSelectedAndFocused) {
    CFullRowListCtrl list;
    list.ListModel()->SetColumns({{"a", 60}, {"b", 60}});
    for (int i = 0; i < 5; ++i)
        list.ListModel()->AppendRow(Row({QString::number(i), "x"}, -1, quint64(100 + i)));
    EXPECT_EQ(list.GetCurSel(), -1);
    list.SetCurSel(3);
    EXPECT_EQ(list.GetCurSel(), 3);
    EXPECT_EQ(list.selectionModel()->selectedRows().size(), 1);
    // Selected but not current: ignored.
    list.selectionModel()->select(list.ListModel()->index(1, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(list.GetCurSel(), -1);
    list.SetCurSel(7);
    EXPECT_EQ(list.GetCurSel(), -1);
    EXPECT_TRUE(list.selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(list.GetItemImage(9), -1);
}

// A click of either button where no item is (below the rows, or right of
// the last column on a row's line), through the window system as a user
// gives it, leaves no row selected or current; the right click's menu request
// then sees no row.
TEST(FullRowList, AClickWhereNoItemIsLeavesNoRowChosen) {
    // The spot, given the last cell of row 1 and of row 2.
    struct Spot {
        const char* name;
        std::function<QPoint(const QRect& row1, const QRect& row2)> at;
    } spots[] = {
        {"below the rows",
         [](const QRect&, const QRect& row2) {
             return QPoint(row2.center().x(), row2.bottom() + 30);
         }},
        {"right of the columns on row 1's line",
         [](const QRect& row1, const QRect&) {
             return QPoint(row1.right() + 40, row1.center().y());
         }},
    };
    for (const Spot& spot : spots) {
        for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
            SCOPED_TRACE(spot.name);
            SCOPED_TRACE(int(button));
            CFullRowListCtrl list;
            list.ListModel()->SetColumns({{"a", 60}, {"b", 60}});
            for (int i = 0; i < 3; ++i)
                list.ListModel()->AppendRow(Row({QString::number(i), "x"}));
            list.setContextMenuPolicy(Qt::CustomContextMenu);
            int rowAtMenu = -2;
            QObject::connect(&list, &QWidget::customContextMenuRequested,
                             [&] { rowAtMenu = list.GetCurSel(); });
            list.resize(240, 200);
            list.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
            QWidget* area = list.viewport();
            auto click = [&](Qt::MouseButton which, QPoint at) {
                QTest::mouseClick(list.windowHandle(), which, {}, area->mapTo(&list, at));
            };
            click(Qt::LeftButton, list.visualRect(list.ListModel()->index(0, 0)).center());
            ASSERT_EQ(list.GetCurSel(), 0);
            // The last cell of row 1: the spot beside it is on row 1's line.
            const QRect last = list.visualRect(list.ListModel()->index(1, 1));
            const QPoint at = spot.at(last, list.visualRect(list.ListModel()->index(2, 1)));
            ASSERT_TRUE(area->rect().contains(at));
            ASSERT_FALSE(list.indexAt(at).isValid());
            click(button, at);
            EXPECT_EQ(list.GetCurSel(), -1);
            EXPECT_TRUE(list.selectionModel()->selectedRows().isEmpty());
            EXPECT_FALSE(list.currentIndex().isValid());
            EXPECT_FALSE(list.IsOnItem(area->mapToGlobal(at)));
            if (button == Qt::RightButton) {
                EXPECT_EQ(rowAtMenu, -1);
            }
            // A click on a row still chooses it.
            click(button, last.center());
            EXPECT_EQ(list.GetCurSel(), 1);
            EXPECT_TRUE(list.IsOnItem(area->mapToGlobal(last.center())));
            if (button == Qt::RightButton) {
                EXPECT_EQ(rowAtMenu, 1);
            }
        }
    }
}

// The focus frame is drawn inside the row's rectangle: after moving the
// current row down and up again by keys, the window's own pixels (what the
// partial repaints left, not a fresh picture) hold the frame only on the
// current row, nothing past its right or bottom edge.
TEST(FullRowList, FocusFrameStaysInsideItsRow) {
    CFullRowListCtrl list;
    list.ListModel()->SetColumns({{"a", 60}, {"b", 60}});
    // Empty cells: every pixel of the frame's colour is the frame's.
    for (int i = 0; i < 4; ++i)
        list.ListModel()->AppendRow(Row({QString(), QString()}));
    const QColor frameColour(255, 0, 255);
    list.SetTextColor(frameColour);
    list.resize(240, 160);
    list.show();
    list.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    QWidget* area = list.viewport();
    QTest::mouseClick(list.windowHandle(), Qt::LeftButton, {},
                      area->mapTo(&list, list.visualRect(list.ListModel()->index(0, 0)).center()));
    ASSERT_EQ(list.GetCurSel(), 0);
    ASSERT_TRUE(list.hasFocus());
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Up}) {
        QTest::keyClick(&list, key);
        QApplication::processEvents();
    }
    ASSERT_EQ(list.GetCurSel(), 0);
    // Whatever the window shows now, as the repaints of the moves left it.
    const QPoint origin = area->mapTo(&list, QPoint(0, 0));
    const QImage shown =
        list.screen()
            ->grabWindow(list.winId(), origin.x(), origin.y(), area->width(), area->height())
            .toImage();
    ASSERT_FALSE(shown.isNull());
    QDir().mkpath(BV_ARTIFACT_DIR);
    shown.save(QString(BV_ARTIFACT_DIR) + "/full-row-list-focus-frame.png");
    const QRect row0 = list.visualRect(list.ListModel()->index(0, 0))
                           .united(list.visualRect(list.ListModel()->index(0, 1)));
    int inside = 0, outside = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (Pixel(shown, x, y) == (frameColour.rgb() & 0xFFFFFF))
                ++(row0.contains(x, y) ? inside : outside);
    EXPECT_GT(inside, 0) << "no frame on the current row";
    EXPECT_EQ(outside, 0) << "frame pixels outside the current row";
}

TEST(FullRowList, BackgroundMessagesOfTheSkin) {
    struct Case {
        CFullRowListCtrl::Kind kind;
        QEvent::Type type;
        int wparam, bitmapId;
        bool withImage;
        int result;
        bool background;
        bool handled;
    } cases[] = {
        {CFullRowListCtrl::Kind::Control, BackgroundBitmapEvent::kList, 1, 149, false, 1, true,
         true},
        {CFullRowListCtrl::Kind::Control, BackgroundBitmapEvent::kList, 4, 149, false, 1, true,
         true},
        {CFullRowListCtrl::Kind::Control, BackgroundBitmapEvent::kList, 1, 0, false, 1, false,
         true},
        {CFullRowListCtrl::Kind::Control, BackgroundBitmapEvent::kList, 1, 4242, false, 0, false,
         true},
        {CFullRowListCtrl::Kind::Control, BackgroundBitmapEvent::kList, 3, 149, false, 0, true,
         true},
        {CFullRowListCtrl::Kind::Control, BackgroundBitmapEvent::kList, 2, 0, true, 1, true, true},
        {CFullRowListCtrl::Kind::Control, BackgroundBitmapEvent::kList, 2, 0, false, 1, false,
         true},
        {CFullRowListCtrl::Kind::Window, BackgroundBitmapEvent::kListWindow, 1, 149, false, 1, true,
         true},
        {CFullRowListCtrl::Kind::Window, BackgroundBitmapEvent::kList, 1, 0, false, 0, true, false},
    };
    for (const Case& c : cases) {
        CFullRowListCtrl list(nullptr, c.kind);
        list.LoadBkBitmap(164); // something to replace or keep
        BackgroundBitmapEvent e(c.type, c.wparam, c.bitmapId,
                                c.withImage ? QImage(8, 8, QImage::Format_RGB32) : QImage());
        const bool handled = QApplication::sendEvent(&list, &e);
        if (c.handled) {
            EXPECT_TRUE(handled) << c.wparam;
        }
        EXPECT_EQ(e.result, c.result) << c.wparam << " " << c.bitmapId;
        EXPECT_EQ(list.HasBkBitmap(), c.background) << c.wparam << " " << c.bitmapId;
    }
}

// The list window answers the window's bitmap message and leaves the one for
// lists in dialogs to others.
TEST(FullRowList, ListViewTakesOnlyTheWindowMessage) {
    for (QEvent::Type type : {BackgroundBitmapEvent::kListWindow, BackgroundBitmapEvent::kList}) {
        CListViewEx view;
        BackgroundBitmapEvent e(type, 1, 149, QImage());
        QApplication::sendEvent(&view, &e);
        const bool forWindow = type == BackgroundBitmapEvent::kListWindow;
        EXPECT_EQ(e.result, forWindow ? 1 : 0) << type;
        EXPECT_EQ(view.HasBkBitmap(), forWindow) << type;
    }
}

TEST(FullRowList, BackgroundPickerGesture) {
    CFullRowListCtrl list;
    list.ListModel()->SetColumns({{"a", 80}});
    list.ListModel()->AppendRow(Row({"row"}));
    list.resize(200, 120);
    int asked = 0;
    QString answer = QString(BV_ARTIFACT_DIR) + "/picker.bmp";
    QDir().mkpath(BV_ARTIFACT_DIR);
    QImage tile(4, 4, QImage::Format_RGB32);
    tile.fill(QColor(10, 200, 30));
    ASSERT_TRUE(tile.save(answer, "BMP"));
    list.SetBitmapFileChooser([&](QWidget*) {
        ++asked;
        return answer;
    });
    QSignalSpy spy(&list, &CFullRowListCtrl::rowDoubleClicked);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const QPoint onRow = list.visualRect(list.ListModel()->index(0, 0)).center();
    // A list that does not take part (a dialog's) treats the gesture as an
    // ordinary double-click.
    EXPECT_FALSE(list.BkBitmapPicker());
    QTest::mouseDClick(list.viewport(), Qt::LeftButton,
                       Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, onRow);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(list.HasBkBitmap());
    ASSERT_EQ(spy.count(), 1);
    spy.clear();
    list.SetBkBitmapPicker(true);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton,
                       Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, onRow);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(list.HasBkBitmap());
    EXPECT_EQ(spy.count(), 0);
    // Two of the three keys are an ordinary double-click.
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier,
                       onRow);
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 0);
    // A file that does not load as a bitmap changes nothing (a missing one,
    // a PNG picture named .bmp); cancel removes the background.
    const QString png = QString(BV_ARTIFACT_DIR) + "/picker-png.bmp";
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(QColor(200, 10, 10));
    ASSERT_TRUE(red.save(png, "PNG"));
    for (const QString& file : {QString(BV_ARTIFACT_DIR) + "/missing.bmp", png}) {
        answer = file;
        QTest::mouseDClick(list.viewport(), Qt::LeftButton,
                           Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, onRow);
        EXPECT_TRUE(list.HasBkBitmap());
        const QImage shown = list.viewport()->grab().toImage();
        EXPECT_EQ(Pixel(shown, shown.width() - 5, shown.height() - 5), 0x0AC81Eu)
            << file.toStdString();
    }
    answer.clear();
    QTest::mouseDClick(list.viewport(), Qt::LeftButton,
                       Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, onRow);
    EXPECT_FALSE(list.HasBkBitmap());
}

TEST(FullRowList, DrawsRowsLinesElisionAndAlignment) {
    QWidget window;
    window.resize(420, 300);
    CFullRowListCtrl list(&window);
    list.setGeometry(0, 0, 420, 150);
    QFont font("Noto Sans CJK KR");
    font.setPixelSize(12);
    list.setFont(font);
    list.ListModel()->SetColumns({{"계정(ID)", 110},
                                  {"크기", 90, Qt::AlignRight},
                                  {"상태", 90, Qt::AlignHCenter},
                                  {"설명", 120}});
    list.ApplyColumns();
    list.SetColumnLines(true);
    list.SetSelFrameWhenInactive(true);
    list.SetImageList(bv::res::ResourceModule::ImageList(137, 16, Qt::black));
    list.ListModel()->AppendRow(Row({"ftpuser", "12", "OK", "다운로드 중"}, 0));
    list.ListModel()->AppendRow(
        Row({"한국어사용자이름이아주긺", "1234567890123456", "", "업로드"}, 1));
    list.ListModel()->AppendRow(Row({"guest", "7", "대기", ""}, 2));
    CListViewEx window2(&window);
    window2.setGeometry(0, 150, 420, 150);
    window2.ListModel()->SetColumns({{"시간", 120}, {"내용", 280}});
    window2.ApplyColumns();
    window2.SetColumnLines(true);
    window2.LoadBkBitmap(149);
    for (int i = 0; i < 3; ++i)
        window2.ListModel()->AppendRow(
            Row({"21:0" + QString::number(i), "로그 줄 " + QString::number(i)}));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    list.setFocus();
    list.SetCurSel(2);
    QApplication::processEvents();

    const QImage shot = SaveArtifact(&window, "full-row-list");
    const QImage vp = list.viewport()->grab().toImage();
    // Column lines at x - 1 of each border, from 2 pixels below the header.
    const int rowY = list.rowViewportPosition(0) + 3;
    EXPECT_EQ(Pixel(vp, 109, rowY), 0xC0C0C0u);
    EXPECT_EQ(Pixel(vp, 199, rowY), 0xC0C0C0u);
    EXPECT_EQ(Pixel(vp, 109, 1), Pixel(vp, 105, 1))
        << "a list control starts its lines 2 pixels lower";
    EXPECT_EQ(Pixel(vp, 109, vp.height() - 2), 0xC0C0C0u) << "lines run down past the rows";
    // The focused, selected row is highlighted across every column, empty cell included.
    const QRgb highlight =
        list.palette().color(QPalette::Active, QPalette::Highlight).rgb() & 0xFFFFFF;
    const int selY = list.rowViewportPosition(2) + list.rowHeight(2) / 2;
    EXPECT_EQ(Pixel(vp, 380, selY), highlight);
    EXPECT_EQ(Pixel(vp, 100, selY), highlight);
    // The selected row's image stands on the list's own background, with the
    // focus and without it: the highlight starts at the text.
    const QRgb inactiveHighlight =
        list.palette().color(QPalette::Inactive, QPalette::Highlight).rgb() & 0xFFFFFF;
    auto highlightUnderImage = [&](const QImage& shotOfRows) {
        int found = 0;
        const int top = list.rowViewportPosition(2);
        for (int y = top; y < top + list.rowHeight(2); ++y)
            for (int x = 0; x < 16; ++x) {
                const QRgb pixel = Pixel(shotOfRows, x, y);
                found += pixel == highlight || pixel == inactiveHighlight;
            }
        return found;
    };
    EXPECT_EQ(highlightUnderImage(vp), 0);
    EXPECT_EQ(Pixel(vp, 0, list.rowViewportPosition(2)), list.BkColor().rgb() & 0xFFFFFF);
    window2.setFocus();
    QApplication::processEvents();
    ASSERT_FALSE(list.hasFocus());
    const QImage unfocused = list.viewport()->grab().toImage();
    EXPECT_EQ(highlightUnderImage(unfocused), 0);
    EXPECT_NE(Pixel(unfocused, 380, selY), highlight) << "no highlight without the focus";
    list.setFocus();
    QApplication::processEvents();
    // The right-aligned "12" ends near the right edge of its cell; the shortened
    // number in the same column starts at the left.
    auto darkRange = [&](int row, int x0, int x1) {
        const int top = list.rowViewportPosition(row), h = list.rowHeight(row);
        int first = -1, last = -1;
        for (int x = x0; x < x1; ++x)
            for (int y = top + 1; y < top + h - 1; ++y)
                if (qGray(vp.pixel(x, y)) < 128) {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
        return std::pair{first, last};
    };
    auto [firstFit, lastFit] = darkRange(0, 111, 198);
    EXPECT_GT(firstFit, 150);
    EXPECT_GE(lastFit, 180);
    auto [firstCut, lastCut] = darkRange(1, 111, 198);
    EXPECT_LT(firstCut, 125);
    (void)lastFit;
    (void)lastCut;
    // The list window has its bitmap under the rows and its lines from the header down.
    const QImage vp2 = window2.viewport()->grab().toImage();
    EXPECT_EQ(Pixel(vp2, 119, 0), 0xC0C0C0u);
    EXPECT_NE(Pixel(vp2, 300, vp2.height() - 3), 0xFFFFFFu) << "background bitmap below the rows";
}

TEST(FullRowList, KoreanTextRendersWithTheDefaultFont) {
    // fonts-noto-cjk gives the default font's fallback the Hangul glyphs.
    CFullRowListCtrl list;
    list.ListModel()->SetColumns({{"계정(ID)", 120}});
    list.ApplyColumns();
    list.ListModel()->AppendRow(Row({"가나다라마바사"}));
    list.resize(140, 60);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const QImage vp = list.viewport()->grab().toImage();
    const QRect cell = list.visualRect(list.ListModel()->index(0, 0));
    int inked = 0;
    for (int x = cell.left() + 2; x < cell.right(); ++x)
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            inked += qGray(vp.pixel(x, y)) < 128;
    EXPECT_GT(inked, 40) << "Hangul drawn as glyphs, not blanks";
    EXPECT_TRUE(QFontMetrics(list.font()).inFontUcs4(0xAC00) ||
                QFontInfo(QFont("Noto Sans CJK KR")).exactMatch());
}

TEST(FullRowList, ShowsRowsKeptElsewhereAndKeepsTheSelectionAcrossAReset) {
    // The source: one column of ids and three more the list does not show.
    QStandardItemModel source(0, 4);
    auto add = [&](int id, const QString& name) {
        QList<QStandardItem*> cells{new QStandardItem(QString::number(id)), new QStandardItem(name),
                                    new QStandardItem(), new QStandardItem()};
        source.appendRow(cells);
    };
    add(7, "ann");
    add(8, "bob");
    add(9, "eve");
    int imageBase = 0;
    FullRowProxyModel rows(
        [&](const QModelIndex& at) {
            const int id = at.siblingAtColumn(0).data().toInt();
            return ListRow{{at.siblingAtColumn(1).data().toString(), QString::number(id)},
                           imageBase + id % 2,
                           0,
                           quint64(id)};
        },
        nullptr);
    rows.SetColumns({{"name", 80}, {"id", 50, Qt::AlignRight}});
    rows.setSourceModel(&source);
    CFullRowListCtrl list;
    list.ShowRows(&rows);
    EXPECT_EQ(list.model(), &rows);
    EXPECT_EQ(list.columnWidth(0), 80);
    EXPECT_EQ(list.columnWidth(1), 50);
    ASSERT_EQ(rows.columnCount(), 2);
    EXPECT_EQ(rows.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "id");
    EXPECT_EQ(rows.index(1, 0).data().toString(), "bob");
    EXPECT_EQ(rows.index(1, 1).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight));
    EXPECT_EQ(list.GetItemImage(1), 0);
    EXPECT_EQ(list.GetItemImage(2), 1);
    EXPECT_EQ(rows.Row(2).data, 9u);

    // A change in a source column that the list does not show repaints the
    // whole list row.
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    source.item(0, 3)->setText("x");
    ASSERT_FALSE(changed.isEmpty());
    const auto last = changed.back();
    EXPECT_EQ(last[0].toModelIndex(), rows.index(0, 0));
    EXPECT_EQ(last[1].toModelIndex(), rows.index(0, 1));
    // The owner's own state changed: every row anew.
    imageBase = 4;
    rows.RowsChanged();
    EXPECT_EQ(list.GetItemImage(0), 5);

    // The selection follows its row when rows come and go, and survives a
    // reset of the source by its item value.
    list.SetCurSel(1);
    source.removeRow(0);
    EXPECT_EQ(list.GetCurSel(), 0);
    list.setColumnWidth(0, 200);
    {
        Resettable resettable;
        resettable.setSourceModel(&source);
        rows.setSourceModel(&resettable);
        EXPECT_EQ(list.columnWidth(0), 80) << "a reset applies the column widths again";
        ASSERT_EQ(rows.rowCount(), 2);
        EXPECT_EQ(rows.Row(list.GetCurSel()).data, 8u);
        list.SetCurSel(1);
        add(10, "dan");
        source.sort(1, Qt::DescendingOrder); // a layout change keeps the selected row
        EXPECT_EQ(rows.Row(list.GetCurSel()).data, 9u);
        resettable.Reset();
        ASSERT_GE(list.GetCurSel(), 0);
        EXPECT_EQ(rows.Row(list.GetCurSel()).data, 9u);
        rows.setSourceModel(nullptr);
    }
    EXPECT_EQ(rows.rowCount(), 0);
    EXPECT_EQ(list.GetCurSel(), -1);
}

TEST(FullRowList, DrawsStateImagesSeeThroughAtTheRowsTopLeft) {
    // Two 12 x 12 state images, red and green, each see-through at (3, 3).
    const QColor key(255, 0, 255);
    QImage strip(24, 12, QImage::Format_RGB32);
    strip.fill(Qt::red);
    for (int y = 0; y < 12; ++y)
        for (int x = 12; x < 24; ++x)
            strip.setPixel(x, y, qRgb(0, 255, 0));
    strip.setPixel(3, 3, key.rgb());
    strip.setPixel(15, 3, key.rgb());
    const QRgb list = 0xF0F0F0, text = 0xFFFFC8;

    CFullRowListCtrl view;
    view.ListModel()->SetColumns({{"a", 100}, {"b", 60}});
    view.ApplyColumns();
    view.SetBkColor(QColor::fromRgb(list));
    view.SetTextBkColor(QColor::fromRgb(text));
    view.SetStateImageList(bv::res::CImageList(strip, 12, key));
    struct Case {
        int state;
        QRgb corner;
    } cases[] = {{0, list}, {1, 0xFF0000}, {2, 0x00FF00}, {3, list}};
    for (const Case& c : cases) {
        ListRow row = Row({"", "x"});
        row.stateImage = c.state;
        view.ListModel()->AppendRow(row);
    }
    view.resize(200, 140);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QImage vp = view.viewport()->grab().toImage();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        const int top = view.rowViewportPosition(i), h = view.rowHeight(i);
        EXPECT_EQ(Pixel(vp, 0, top), c.corner) << c.state;
        EXPECT_EQ(Pixel(vp, 11, top + 11), c.corner) << c.state;
        EXPECT_EQ(Pixel(vp, 3, top + 3), list) << "see-through pixel of state " << c.state;
        EXPECT_EQ(Pixel(vp, 0, top + 12), list) << "image not centred, state " << c.state;
        // The text starts one state image further right, on the text background.
        EXPECT_EQ(Pixel(vp, 11, top + h - 1), list) << c.state;
        EXPECT_EQ(Pixel(vp, 12, top + h - 1), text) << c.state;
    }
}

TEST(FullRowList, TextBackgroundFillsPlainRowsOfAnEnabledListOnly) {
    const QColor list(240, 240, 240), text(255, 255, 200), picture(10, 120, 200);
    {
        CFullRowListCtrl view;
        EXPECT_EQ(view.TextBkColor(), view.palette().color(QPalette::Active, QPalette::Base));
        view.SetTextBkColor(text);
        EXPECT_EQ(view.TextBkColor(), text);
    }
    enum class Fill { Text, List, Picture, Highlight };
    struct Case {
        const char* name;
        bool enabled, withPicture, highlighted;
        Fill fill;
    } cases[] = {
        {"enabled", true, false, false, Fill::Text},
        {"disabled", false, false, false, Fill::List},
        {"background picture", true, true, false, Fill::Picture},
        {"highlighted", true, false, true, Fill::Highlight},
    };
    for (const Case& c : cases) {
        CFullRowListCtrl view;
        view.ListModel()->SetColumns({{"a", 80}, {"b", 80}});
        view.ApplyColumns();
        view.ListModel()->AppendRow(Row({"", ""}));
        view.SetBkColor(list);
        view.SetTextBkColor(text);
        if (c.withPicture) {
            QImage tile(8, 8, QImage::Format_RGB32);
            tile.fill(picture);
            view.SetBkBitmap(tile);
        }
        view.setEnabled(c.enabled);
        view.resize(200, 100);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        if (c.highlighted) {
            view.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
            view.setFocus();
            view.SetCurSel(0);
            QApplication::processEvents();
            ASSERT_TRUE(view.hasFocus());
        }
        const QColor expected = c.fill == Fill::Text   ? text
                                : c.fill == Fill::List ? list
                                : c.fill == Fill::Picture
                                    ? picture
                                    : view.palette().color(QPalette::Active, QPalette::Highlight);
        const QImage vp = view.viewport()->grab().toImage();
        const int y = view.rowViewportPosition(0) + view.rowHeight(0) / 2;
        for (int x : {40, 120})
            EXPECT_EQ(Pixel(vp, x, y), expected.rgb() & 0xFFFFFF) << c.name << " x=" << x;
    }
}

// Full-row drawing off: the highlight and the focus frame cover the first
// column only; on again, the whole row.
TEST(FullRowList, FullRowSelectOffHighlightsTheFirstColumnOnly) {
    CFullRowListCtrl view;
    view.ListModel()->SetColumns({{"이름", 80}, {"주소", 100}});
    view.ApplyColumns();
    view.ListModel()->AppendRow(Row({"staff", "10.0.0.1"}));
    view.ListModel()->AppendRow(Row({"guest", "10.0.0.2"}));
    view.resize(220, 100);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setFocus();
    view.SetCurSel(0);
    const QRgb highlight =
        view.palette().color(QPalette::Active, QPalette::Highlight).rgb() & 0xFFFFFF;
    const int y = view.rowViewportPosition(0) + view.rowHeight(0) / 2;
    const int second = view.columnViewportPosition(1) + view.columnWidth(1) - 8;

    EXPECT_FALSE(view.SetFullRowSelect(true)); // already on
    EXPECT_TRUE(view.SetFullRowSelect(false));
    EXPECT_FALSE(view.FullRowSelect());
    QApplication::processEvents();
    QImage vp = view.viewport()->grab().toImage();
    SaveArtifact(&view, "full-row-list-first-column");
    EXPECT_EQ(Pixel(vp, 70, y), highlight);
    EXPECT_NE(Pixel(vp, second, y), highlight);

    EXPECT_TRUE(view.SetFullRowSelect(true));
    QApplication::processEvents();
    vp = view.viewport()->grab().toImage();
    EXPECT_EQ(Pixel(vp, 70, y), highlight);
    EXPECT_EQ(Pixel(vp, second, y), highlight);
}

// The first column's text ends a state image's width before the column does:
// a long text is shortened to the narrower label.
TEST(FullRowList, FirstColumnLabelLosesTheStateImageWidth) {
    const QString text(40, QChar('M'));
    for (const int stateWidth : {0, 16}) {
        SCOPED_TRACE(stateWidth);
        CFullRowListCtrl view;
        view.ListModel()->SetColumns({{"a", 160}, {"b", 40}});
        view.ApplyColumns();
        view.SetTextBkColor(Qt::white);
        view.SetTextColor(Qt::black);
        if (stateWidth) {
            QImage strip(stateWidth, 12, QImage::Format_RGB32);
            strip.fill(Qt::white);
            view.SetStateImageList(bv::res::CImageList(strip, stateWidth));
        }
        EXPECT_EQ(view.StateImageWidth(), stateWidth);
        view.ListModel()->AppendRow(Row({text, ""}));
        view.resize(240, 80);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        const QImage vp = view.viewport()->grab().toImage();
        const int top = view.rowViewportPosition(0), h = view.rowHeight(0);
        int lastInk = -1;
        // Inside the row, clear of its focus frame.
        for (int x = 0; x < 160; ++x)
            for (int yy = top + 2; yy < top + h - 2; ++yy)
                if (qGray(vp.pixel(x, yy)) < 100)
                    lastInk = x;
        // The label runs from after the state image to 160 - state width;
        // the text keeps 2 pixels inside it.
        EXPECT_LE(lastInk, 160 - stateWidth - 3);
        EXPECT_GT(lastInk, 160 - stateWidth - 30);
    }
}

// Erasing an empty list tiles its bitmap from the top-left corner of the
// area below the header; under rows the tiles start 2 pixels above row 0.
TEST(FullRowList, EmptyListTilesFromItsTopLeftCorner) {
    QImage tile(8, 8, QImage::Format_RGB32);
    tile.fill(QColor(0, 0, 200));
    for (int x = 0; x < 8; ++x)
        tile.setPixel(x, 0, qRgb(250, 0, 0)); // the tile's first row is red
    for (const bool rows : {false, true}) {
        CFullRowListCtrl list;
        list.resize(200, 120);
        list.ListModel()->SetColumns({{"a", 80}});
        if (rows)
            list.ListModel()->AppendRow(Row({""}));
        ASSERT_TRUE(list.SetBkBitmap(tile));
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        const QImage image = SaveArtifact(&list, rows ? "list-tiles-rows" : "list-tiles-empty");
        const QPoint vp = list.viewport()->mapTo(&list, QPoint(0, 0));
        const int firstRed = rows ? list.rowViewportPosition(0) - 2 + 8 : 0;
        const int x = vp.x() + 150; // right of the column, on the list's own background
        EXPECT_EQ(Pixel(image, x, vp.y() + firstRed), 0xFA0000u) << rows;
        EXPECT_EQ(Pixel(image, x, vp.y() + firstRed + 1), 0x0000C8u) << rows;
        EXPECT_EQ(Pixel(image, x, vp.y() + firstRed + 8), 0xFA0000u) << rows;
        // No bitmap name: the background goes and the call succeeds.
        EXPECT_TRUE(list.LoadBkBitmap(0));
        EXPECT_FALSE(list.HasBkBitmap());
    }
}

// A column too narrow for its text shows the first character and "..."
// in full, running on over the next column, as one drawing of the row does.
TEST(FullRowList, NarrowColumnShowsFirstCharacterAndDotsUnclipped) {
    QWidget window;
    window.resize(220, 100);
    CFullRowListCtrl list(&window);
    list.setGeometry(0, 0, 220, 100);
    list.ListModel()->SetColumns({{"a", 26}, {"b", 26}, {"c", 100}});
    list.ListModel()->AppendRow(Row({"WWWWWW", "WWWWWW", ""}));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage image = SaveArtifact(&window, "list-narrow-columns");
    const QFontMetrics fm(list.font());
    const QRect row = list.visualRect(list.ListModel()->index(0, 0))
                          .translated(list.viewport()->mapTo(&window, QPoint(0, 0)));
    // The rightmost ink within [from, to) of the row, inside its focus frame.
    auto inkRight = [&](int from, int to) {
        int right = -1;
        for (int x = from; x < to; ++x)
            for (int y = row.top() + 1; y < row.bottom(); ++y)
                if (qGray(image.pixel(x, y)) < 100)
                    right = x;
        return right;
    };
    // The first column keeps a margin of 4 and draws 2 pixels in, the others
    // 12 and 6: the second one's "W..." runs on past its 26 pixels.
    struct Case {
        int column, margin, inset;
        bool runsOn;
    } cases[] = {{0, 4, 2, false}, {1, 12, 6, true}};
    for (const Case& c : cases) {
        const int left = row.left() + list.columnViewportPosition(c.column);
        const int width = list.columnWidth(c.column);
        ASSERT_EQ(width, 26);
        ASSERT_EQ(FitTextWithEllipsis(fm, "WWWWWW", width, c.margin), "W...");
        const int start = left + c.inset;
        const int end = start + fm.horizontalAdvance("W...");
        EXPECT_EQ(end > left + width - c.inset, c.runsOn) << c.column;
        EXPECT_NEAR(inkRight(start, end + 4), end - 1, 3) << c.column;
    }
}

// The column lines (from 2 pixels below the header) are drawn over what the
// rows drew, the focus frame too.
TEST(FullRowList, ColumnLinesGoOverTheFocusFrame) {
    QWidget window;
    window.resize(300, 120);
    CFullRowListCtrl list(&window);
    list.setGeometry(0, 0, 300, 120);
    list.SetColumnLines(true);
    list.ListModel()->SetColumns({{"a", 60}, {"b", 61}, {"c", 62}, {"d", 63}});
    list.ListModel()->AppendRow(Row({"1", "2", "3", "4"}));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    list.setFocus();
    list.SetCurSel(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.hasFocus(); }));
    list.viewport()->repaint();
    const QImage image = SaveArtifact(&window, "list-column-lines");
    const QRect row = list.visualRect(list.ListModel()->index(0, 0))
                          .translated(list.viewport()->mapTo(&window, QPoint(0, 0)));
    int x = row.left();
    for (int column = 0; column < 3; ++column) {
        x += list.columnWidth(column);
        for (int y : {row.top() + 2, row.bottom()})
            EXPECT_EQ(Pixel(image, x - 1, y), CFullRowListCtrl::kColumnLineColour & 0xFFFFFF)
                << column << " " << y;
    }
}
