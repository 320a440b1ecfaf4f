#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "ToolkitTestSupport.h"
#include "resources/module/ResourceModule.h"
#include "toolkit/TabSheet.h"

using namespace bv::tk;
using bv::tktest::SaveArtifact;

TEST(CTabSheet, PagesFollowTheirTabs) {
    QWidget dialog;
    CTabSheet sheet(&dialog);
    sheet.setGeometry(0, 0, 300, 200);
    auto* a = new QLineEdit;
    auto* b = new QLineEdit;
    auto* c = new QLineEdit(&dialog);
    // A page made for another place is refused: a child of the sheet itself
    // or of another window than the sheet's parent.
    QWidget other;
    auto* inSheet = new QLineEdit(&sheet);
    auto* elsewhere = new QLineEdit(&other);
    EXPECT_FALSE(sheet.AddPage(inSheet, "in the sheet"));
    EXPECT_FALSE(sheet.AddPage(elsewhere, "elsewhere"));
    EXPECT_EQ(sheet.count(), 0);
    delete inSheet;
    EXPECT_FALSE(sheet.AddPage(nullptr, "none"));
    ASSERT_TRUE(sheet.AddPage(a, "계정"));
    EXPECT_FALSE(sheet.AddPage(a, "again"));
    ASSERT_TRUE(sheet.AddPage(b, "관리"));
    ASSERT_TRUE(sheet.AddPage(c, "제한"));
    ASSERT_TRUE(sheet.AddPage(new QLabel("기타"), "기타"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The first page is selected and shown; the later ones wait hidden.
    EXPECT_EQ(sheet.currentIndex(), 0);
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(b->isVisible());
    EXPECT_EQ(sheet.GetPage(2), c);
    EXPECT_EQ(sheet.GetPage(9), nullptr);
    EXPECT_EQ(sheet.GetPage(-1), nullptr);
    EXPECT_EQ(sheet.GetPageIndex(c), 2);

    // Four tabs on 300 pixels: (300 - 8) / 4 = 73 each.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sheet.tabBar()->tabRect(i).width(), 73) << i;
    // Laid out again after a change of size: (380 - 8) / 4 = 93, and the page
    // fills the area below the tabs.
    sheet.setGeometry(0, 0, 380, 200);
    sheet.LayoutPages();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sheet.tabBar()->tabRect(i).width(), 93) << i;
    EXPECT_GE(a->width(), 380 - 8);
    EXPECT_GE(a->mapTo(&sheet, QPoint(0, 0)).y(), sheet.tabBar()->height());
    CTabSheet empty;
    empty.LayoutPages(); // no tabs: nothing to do
    EXPECT_EQ(empty.count(), 0);

    struct Step {
        int select;
        int previous;
        QWidget* shown;
    } steps[] = {{2, 0, c}, {2, 2, c}, {1, 2, b}, {7, 1, b}};
    for (const Step& s : steps) {
        EXPECT_EQ(sheet.SetCurSel(s.select), s.previous);
        QApplication::processEvents();
        EXPECT_TRUE(s.shown->isVisible());
        EXPECT_TRUE(s.shown->hasFocus() || !dialog.isActiveWindow());
        int visible = 0;
        for (int i = 0; i < sheet.count(); ++i)
            visible += sheet.GetPage(i)->isVisible();
        EXPECT_EQ(visible, 1);
    }
    EXPECT_TRUE(sheet.RemovePage(c));
    EXPECT_FALSE(sheet.RemovePage(c));
    delete c;
    EXPECT_EQ(sheet.count(), 3);
}

// A dialog opens with the focus on its first control, not on the sheet's
// first page; a tab the user clicks gives its page the focus.
// The pages are their dialog's: a sheet that goes, or a page taken out of
// it, leaves them alive and owned by the dialog, which alone deletes them.
TEST(CTabSheet, TheSheetNeverDestroysItsPages) {
    auto dialog = std::make_unique<QWidget>();
    auto* sheet = new CTabSheet(dialog.get());
    QPointer<QWidget> first = new QLineEdit(dialog.get());
    QPointer<QWidget> second = new QLineEdit(dialog.get());
    QPointer<QWidget> third = new QLabel("기타", dialog.get());
    for (QWidget* page : {first.data(), second.data(), third.data()})
        ASSERT_TRUE(sheet->AddPage(page, "page"));
    ASSERT_TRUE(sheet->RemovePage(third));
    EXPECT_EQ(third->parentWidget(), dialog.get());
    delete sheet;
    for (const QPointer<QWidget>& page : {first, second, third}) {
        ASSERT_FALSE(page.isNull());
        EXPECT_EQ(page->parentWidget(), dialog.get());
    }
    dialog.reset();
    EXPECT_TRUE(first.isNull() && second.isNull() && third.isNull());

    // A dialog that goes with its sheet in it takes the pages along.
    dialog = std::make_unique<QWidget>();
    sheet = new CTabSheet(dialog.get());
    first = new QLineEdit(dialog.get());
    ASSERT_TRUE(sheet->AddPage(first, "page"));
    dialog.reset();
    EXPECT_TRUE(first.isNull());
}

TEST(CTabSheet, AChosenTabGivesItsPageTheFocus) {
    QWidget dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* first = new QLineEdit;
    layout->addWidget(first);
    auto* sheet = new CTabSheet;
    layout->addWidget(sheet);
    auto* a = new QLineEdit;
    auto* b = new QLineEdit;
    ASSERT_TRUE(sheet->AddPage(a, "계정"));
    ASSERT_TRUE(sheet->AddPage(b, "관리"));
    dialog.resize(300, 200);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_TRUE(first->hasFocus());
    QTest::mouseClick(sheet->tabBar(), Qt::LeftButton, {}, sheet->tabBar()->tabRect(1).center());
    EXPECT_EQ(sheet->currentIndex(), 1);
    EXPECT_TRUE(b->hasFocus());
}

TEST(CTabSheet, OwnerDrawnLabelsScreenshot) {
    QWidget dialog;
    dialog.resize(320, 120);
    CTabSheet sheet(&dialog);
    sheet.setGeometry(5, 5, 310, 110);
    sheet.SetImageList(bv::res::ResourceModule::ImageList(139, 16, QColor(0, 0, 255)));
    sheet.SetOwnerDrawn(true);
    sheet.AddPage(new QLabel("계정 설정"), "계정", 0);
    sheet.AddPage(new QLabel("관리"), "관리", 1);
    sheet.AddPage(new QLabel("제한"), "제한", 2);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QImage image = SaveArtifact(&dialog, "tab-sheet");
    // The selected label is blue, the others black.
    auto ink = [&](int tab, auto pred) {
        const QRect r =
            sheet.tabBar()->tabRect(tab).translated(sheet.tabBar()->mapTo(&dialog, QPoint(0, 0)));
        for (int x = r.left() + 22; x < r.right(); ++x)
            for (int y = r.top() + 2; y < r.bottom(); ++y)
                if (pred(QColor(image.pixel(x, y))))
                    return true;
        return false;
    };
    EXPECT_TRUE(ink(0, [](QColor c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; }));
    EXPECT_FALSE(ink(1, [](QColor c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; }));
    EXPECT_TRUE(ink(1, [](QColor c) { return c.red() < 40 && c.green() < 40 && c.blue() < 40; }));

    // Each label stands on the button face from 2 pixels below the tab's top,
    // with its image at the label's top-left, one blank in from its edge.
    const QColor face = sheet.tabBar()->palette().color(QPalette::Button);
    for (int tab = 0; tab < 3; ++tab) {
        const QRect r =
            sheet.tabBar()->tabRect(tab).translated(sheet.tabBar()->mapTo(&dialog, QPoint(0, 0)));
        EXPECT_EQ(QColor(image.pixel(r.right() - 2, r.top() + 3)), face) << tab;
        EXPECT_EQ(QColor(image.pixel(r.right() - 2, r.bottom() - 1)), face) << tab;
    }
    // Tab 1 shows image 1 of the list: its pixels sit at (blank, 2) in the tab.
    const QRect tab1 =
        sheet.tabBar()->tabRect(1).translated(sheet.tabBar()->mapTo(&dialog, QPoint(0, 0)));
    const QPoint at =
        tab1.topLeft() + QPoint(sheet.tabBar()->fontMetrics().horizontalAdvance(' '), 2);
    int same = 0, opaque = 0;
    const QImage shown =
        bv::res::ResourceModule::ImageList(139, 16, QColor(0, 0, 255)).Images().value(1).toImage();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            if (qAlpha(shown.pixel(x, y)) < 255)
                continue;
            ++opaque;
            same +=
                (image.pixel(at.x() + x, at.y() + y) & 0xFFFFFF) == (shown.pixel(x, y) & 0xFFFFFF);
        }
    ASSERT_GT(opaque, 20);
    EXPECT_EQ(same, opaque);
}
