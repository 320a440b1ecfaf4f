/*
 * Checks the link label and its tooltip variant against a fake desktop: a click opens the label's
 * address through a replaceable opener, and a failed open reaches a replaceable failure reporter
 * with a message chosen by the opener's error number. FakeDesktop installs both hooks for its
 * lifetime, records each call, and can sample a watched label's colour at the moment of opening.
 * Hover is driven either by sending enter and leave events straight to a label or by real mouse
 * moves on the window, and the tests then read colour, underline, tooltip, cursor and size.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QTest>
#include <QWindow>
#include <cerrno>

#include "ToolkitTestSupport.h"
#include "toolkit/LinkLabel.h"

using namespace bv::tk;
using bv::tktest::Pixel;
using bv::tktest::SaveArtifact;

namespace {

// Stands in for the desktop's address opener: answer decides success, and error is written through
// the out-parameter only when the open fails.
struct FakeDesktop {
    std::vector<QUrl> opened;
    bool answer = true;
    int error = 0;
    std::vector<QString> failures;
    // The colour `watched` shows while an address opens.
    const QWidget* watched = nullptr;
    std::vector<QColor> shownWhileOpening;
    // Both lambdas capture this, so every click meant for the fake must happen while this object
    // is alive.
    FakeDesktop() {
        CLinkLabel::SetUrlOpener([this](const QUrl& url, int* number) {
            // Sampled before the address is recorded, so it holds the colour the label shows
            // during the opener call itself.
            if (watched)
                shownWhileOpening.push_back(watched->palette().color(QPalette::WindowText));
            opened.push_back(url);
            // Success leaves the error number untouched; failure hands back error.
            if (!answer)
                *number = error;
            return answer;
        });
        CLinkLabel::SetFailureReporter(
            [this](QWidget*, const QString& m) { failures.push_back(m); });
    }
    // Clearing the opener keeps a later click from calling a lambda whose captured object is gone.
    ~FakeDesktop() { CLinkLabel::SetUrlOpener(nullptr); }
};

// Sends a synthetic enter event at local (2, 2), or a plain leave event, directly to the widget,
// so hover changes without moving the cursor and without the window being shown.
void Hover(QWidget* w, bool in) {
    if (in) {
        QEnterEvent e(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(w, &e);
    } else {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    }
}

} // namespace

// Each case gives the label text, the address to set (empty means none is set), whether the opener
// succeeds, and the text shown and address opened. With empty text the address becomes the shown
// text; with no address set the text is opened as the address.
TEST(CLinkLabel, OpensItsAddressThroughTheDesktop) {
    struct Case {
        QString text, url;
        bool opens;
        QString shownText, openedUrl;
    } cases[] = {
        {"홈페이지", "https://example.org/brevaned", true, "홈페이지",
         "https://example.org/brevaned"},
        {"", "https://example.org/", true, "https://example.org/", "https://example.org/"},
        {"https://example.org/help", "", true, "https://example.org/help",
         "https://example.org/help"},
        {"support", "https://example.org/s", false, "support", "https://example.org/s"},
    };
    // A failure tells the reason for the opener's error number.
    for (const Case& c : cases) {
        // A fresh fake per case, so the opened and failure lists start empty.
        FakeDesktop desktop;
        desktop.answer = c.opens;
        QWidget parent;
        CTooltipLinkLabel label(c.text, &parent);
        if (!c.url.isEmpty())
            label.SetLinkUrl(c.url);
        EXPECT_EQ(label.text(), c.shownText);
        // A label made without an address takes its text as address.
        EXPECT_EQ(label.LinkUrl(), c.openedUrl);
        // The label must be exposed for the click at (3, 3) to land inside it and reach the
        // opener.
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(3, 3));
        ASSERT_EQ(desktop.opened.size(), 1u);
        EXPECT_EQ(desktop.opened[0], QUrl(c.openedUrl));
        // Exactly one report when the open fails and none when it succeeds.
        EXPECT_EQ(desktop.failures.size(), c.opens ? 0u : 1u);
        if (!c.opens) {
            EXPECT_TRUE(desktop.failures[0].startsWith("Unable to open hyperlink:\n\n"));
        }
        // Opened or not, the label shows the link colour again.
        EXPECT_FALSE(label.Visited());
        EXPECT_EQ(label.CurrentColour(), QColor::fromRgb(CLinkLabel::kLinkColour));
    }
}

// Made, before any address is set, the label is sized to its text, and the
// tooltip label shows the address (its text when it has no other) as tip.
TEST(CLinkLabel, MadeSizedToItsTextWithTheAddressAsTip) {
    QWidget parent;
    const QString texts[] = {"https://example.org/help", "홈페이지"};
    for (const QString& text : texts) {
        CTooltipLinkLabel tip(text, &parent);
        CLinkLabel plain(text, &parent);
        EXPECT_EQ(tip.LinkUrl(), text);
        EXPECT_EQ(tip.toolTip(), text);
        EXPECT_EQ(plain.toolTip(), "");
        QFont underlined = tip.font();
        underlined.setUnderline(true);
        // The tooltip label is measured with its font underlined, while the plain label's width
        // below uses its own font metrics as they are.
        EXPECT_EQ(tip.width(), QFontMetrics(underlined).horizontalAdvance(text))
            << text.toStdString();
        EXPECT_EQ(tip.height(), QFontMetrics(underlined).height()) << text.toStdString();
        EXPECT_EQ(plain.width(), plain.fontMetrics().horizontalAdvance(text)) << text.toStdString();
        // A later address replaces the tip.
        tip.SetLinkUrl("https://example.org/other");
        EXPECT_EQ(tip.toolTip(), "https://example.org/other");
    }
}

TEST(CLinkLabel, HoverColourUnderlineAndTooltip) {
    QWidget parent;
    CTooltipLinkLabel tip("Brevaned 홈페이지", &parent);
    tip.SetLinkUrl("https://example.org/");
    CLinkLabel plain("logo", &parent);
    EXPECT_EQ(tip.toolTip(), "https://example.org/");
    EXPECT_EQ(plain.toolTip(), "");
    EXPECT_EQ(tip.cursor().shape(), Qt::PointingHandCursor);

    // -1 is the default underline mode.
    EXPECT_EQ(tip.UnderlineMode(), -1);
    // Each step sets the underline mode, then hovers in or out. As the expected values show, mode
    // -1 underlines only while hovered, 1 underlines without hover, and 0 never underlines even
    // when hovered. The plain label's colour follows hover in every step, but its font is never
    // underlined.
    struct Step {
        bool hover;
        int underlineMode;
        QRgb colour;
        bool underlined;
    } steps[] = {
        {false, -1, CLinkLabel::kLinkColour, false}, {true, -1, CLinkLabel::kHoverColour, true},
        {false, -1, CLinkLabel::kLinkColour, false}, {false, 1, CLinkLabel::kLinkColour, true},
        {true, 0, CLinkLabel::kHoverColour, false},
    };
    for (const Step& s : steps) {
        tip.SetUnderlineMode(s.underlineMode);
        EXPECT_EQ(tip.UnderlineMode(), s.underlineMode);
        Hover(&tip, s.hover);
        Hover(&plain, s.hover);
        EXPECT_EQ(tip.CurrentColour(), QColor::fromRgb(s.colour));
        EXPECT_EQ(tip.font().underline(), s.underlined);
        EXPECT_EQ(plain.CurrentColour(), QColor::fromRgb(s.colour));
        EXPECT_FALSE(plain.font().underline());
    }
    // Once visited, leaving shows the visited colour rather than the link colour.
    tip.SetVisited(true);
    Hover(&tip, false);
    EXPECT_EQ(tip.CurrentColour(), QColor::fromRgb(CLinkLabel::kVisitedColour));
}

// A click ends the hover (the link colour, the underline kept until the
// mouse leaves); the next moves inside the label hover again, underlined in
// the hover colour, without the mouse leaving first.
TEST(CLinkLabel, AMoveAfterAClickHoversAgain) {
    // Created first so the clicks below reach the fake opener instead of the desktop.
    FakeDesktop desktop;
    QWidget parent;
    parent.resize(240, 60);
    parent.setAutoFillBackground(true);
    CTooltipLinkLabel tip("Brevaned 홈페이지", &parent);
    tip.SetLinkUrl("https://example.org/");
    tip.move(10, 10);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // Moves and clicks go to the window, not the label, so Qt delivers real enter, move and leave
    // events to the label as the cursor crosses it.
    QWindow* window = parent.windowHandle();
    const QPoint inside = tip.geometry().center();
    auto hovering = [&] {
        return tip.CurrentColour() == QColor::fromRgb(CLinkLabel::kHoverColour) &&
               tip.font().underline();
    };
    QTest::mouseMove(window, inside);
    EXPECT_TRUE(hovering());
    // Watching only from here means the single sample comes from the click's open call, not from
    // the earlier move.
    desktop.watched = &tip;
    QTest::mouseClick(window, Qt::LeftButton, {}, inside);
    ASSERT_EQ(desktop.opened.size(), 1u);
    // The click ended the hover before the address was opened.
    ASSERT_EQ(desktop.shownWhileOpening.size(), 1u);
    // The colour sampled during the open is already the link colour, so the hover ended before the
    // opener was called.
    EXPECT_EQ(desktop.shownWhileOpening[0], QColor::fromRgb(CLinkLabel::kLinkColour));
    EXPECT_EQ(tip.CurrentColour(), QColor::fromRgb(CLinkLabel::kLinkColour));
    EXPECT_TRUE(tip.font().underline());
    // Two moves inside, with no leave between, must bring back the hover colour and underline.
    QTest::mouseMove(window, inside + QPoint(1, 0));
    QTest::mouseMove(window, inside + QPoint(2, 0));
    EXPECT_TRUE(hovering());
    SaveArtifact(&parent, "link-label-hover-after-click");
    // Leaving ends it as before, also straight after a click.
    const QPoint outside(parent.width() - 2, parent.height() - 2);
    QTest::mouseMove(window, outside);
    EXPECT_FALSE(hovering());
    EXPECT_FALSE(tip.font().underline());
    QTest::mouseMove(window, inside);
    // Click then leave: the leave must still clear the underline that the click kept.
    QTest::mouseClick(window, Qt::LeftButton, {}, inside);
    QTest::mouseMove(window, outside);
    EXPECT_EQ(tip.CurrentColour(), QColor::fromRgb(CLinkLabel::kLinkColour));
    EXPECT_FALSE(tip.font().underline());
}

TEST(CLinkLabel, SizesToTextKeepingItsAnchor) {
    QWidget parent;
    parent.resize(400, 200);
    // The label spans x 100 to 299. Left alignment keeps left() at 100, right alignment keeps
    // right() at 299 (100 + 200 - 1), and centre alignment keeps the centre near 200, within one
    // pixel since halving an odd spare width rounds.
    struct Case {
        Qt::Alignment align;
        int keptLeft, keptRight, keptCentre; // -1 = not checked
    } cases[] = {{Qt::AlignLeft, 100, -1, -1},
                 {Qt::AlignRight, -1, 299, -1},
                 {Qt::AlignHCenter, -1, -1, 200}};
    for (const Case& c : cases) {
        CLinkLabel label("a link", &parent);
        label.setAlignment(c.align | Qt::AlignTop);
        label.setGeometry(100, 10, 200, 40);
        label.SizeToText();
        const QRect r = label.geometry();
        EXPECT_EQ(r.width(), label.fontMetrics().horizontalAdvance("a link")) << int(c.align);
        // Shrinking below 200 proves the text width, not the old geometry, set the size.
        EXPECT_LT(r.width(), 200);
        if (c.keptLeft >= 0) {
            EXPECT_EQ(r.left(), c.keptLeft);
        }
        if (c.keptRight >= 0) {
            EXPECT_EQ(r.right(), c.keptRight);
        }
        if (c.keptCentre >= 0) {
            EXPECT_NEAR(r.center().x(), c.keptCentre, 1);
        }
    }
}

TEST(CLinkLabel, Screenshot) {
    QWidget parent;
    parent.resize(220, 50);
    parent.setAutoFillBackground(true);
    CTooltipLinkLabel link("Brevaned 홈페이지", &parent);
    link.move(10, 5);
    link.SetLinkUrl("https://example.org/");
    CLinkLabel hovered("온라인 고객지원", &parent);
    hovered.move(10, 26);
    hovered.SizeToText();
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // The second label is forced into hover; the first stays in its link colour.
    Hover(&hovered, true);
    const QImage image = SaveArtifact(&parent, "link-labels");
    // At least one strongly blue pixel must appear inside the first label and one strongly red
    // pixel inside the hovered one, checked on the saved image.
    bool blue = false, red = false;
    for (int x = 10; x < 10 + link.width(); ++x)
        for (int y = 5; y < 5 + link.height(); ++y)
            blue |= qBlue(image.pixel(x, y)) > 180 && qRed(image.pixel(x, y)) < 80;
    for (int x = 10; x < 10 + hovered.width(); ++x)
        for (int y = 26; y < 26 + hovered.height(); ++y)
            red |= qRed(image.pixel(x, y)) > 180 && qBlue(image.pixel(x, y)) < 80;
    EXPECT_TRUE(blue);
    EXPECT_TRUE(red);
}

// Colours are set all at once; the hover colour is given either explicitly or as an invalid
// QColor, in which case the Highlight colour of the palette set on the parent is what gets drawn.
TEST(CLinkLabel, ColoursSetTogetherAndTheHoverColourDrawn) {
    const QRgb link = 0x0000C8, visited = 0x780078, orange = 0xFF8000, highlight = 0x00A000;
    QPalette palette;
    palette.setColor(QPalette::Highlight, QColor::fromRgb(highlight));
    struct Case {
        const char* name;
        bool tooltip;
        QColor hover;
        QRgb drawn;
    } cases[] = {
        {"plain", false, QColor::fromRgb(orange), orange},
        {"tooltip", true, QColor::fromRgb(orange), orange},
        {"plain, palette highlight", false, QColor(), highlight},
        {"tooltip, palette highlight", true, QColor(), highlight},
    };
    for (const Case& c : cases) {
        QWidget parent;
        parent.setPalette(palette);
        parent.resize(200, 60);
        CLinkLabel* label =
            c.tooltip ? new CTooltipLinkLabel("MMMM", &parent) : new CLinkLabel("MMMM", &parent);
        // Large bold text leaves solid glyph pixels whose colour can be matched exactly, away from
        // antialiased edges.
        QFont font = label->font();
        font.setPixelSize(24);
        font.setBold(true);
        label->setFont(font);
        label->SizeToText();
        label->SetColours(QColor::fromRgb(link), QColor::fromRgb(visited), c.hover);
        EXPECT_EQ(label->CurrentColour(), QColor::fromRgb(link)) << c.name;
        label->SetVisited(true);
        EXPECT_EQ(label->CurrentColour(), QColor::fromRgb(visited)) << c.name;
        // Cleared before hovering, so hover is drawn over the unvisited state.
        label->SetVisited(false);

        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        Hover(label, true);
        EXPECT_EQ(label->CurrentColour(), QColor::fromRgb(c.drawn)) << c.name;
        const QImage image = label->grab().toImage();
        int drawn = 0, linked = 0;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y) {
                // Exact matches only: some pixels must show the hover colour and none the link
                // colour, so the whole text is drawn in the hover colour.
                drawn += Pixel(image, x, y) == c.drawn;
                linked += Pixel(image, x, y) == link;
            }
        EXPECT_GT(drawn, 0) << c.name;
        EXPECT_EQ(linked, 0) << c.name;
    }
}

// A failed open tells why, by the error number the opener gave.
TEST(CLinkLabel, FailedOpenTellsTheReasonOfItsErrorNumber) {
    // Each error number maps to a fixed reason after the same head line. 0 and ENOTSUP share the
    // no-association text, and a number with no reason of its own, such as EPIPE, falls back to a
    // message carrying the number itself.
    const QString head = "Unable to open hyperlink:\n\n";
    const struct {
        int error;
        QString reason;
    } cases[] = {
        {0, "There is no application associated\nwith the given filename extension."},
        {ENOENT, "The specified file was not found."},
        {ENOTDIR, "The specified path was not found."},
        {EACCES, "The operating system denied\naccess to the specified file."},
        {ENOMEM, "There was not enough memory to complete the operation."},
        {EAGAIN, "The operating system is out\nof memory or resources."},
        {ENOEXEC, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
        {ETXTBSY, "A sharing violation occurred. "},
        {ELIBACC, "The specified dynamic-link library was not found."},
        // The desktop opener's answers: no program for the type, and the
        // program it names for the type failed.
        {ENOTSUP, "There is no application associated\nwith the given filename extension."},
        {EIO, "The filename association is\nincomplete or invalid."},
        {EPIPE, QString("Unknown Error (%1) occurred.").arg(EPIPE)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        FakeDesktop desktop;
        desktop.answer = false;
        desktop.error = c.error;
        QWidget parent;
        CLinkLabel label("support", &parent);
        label.SetLinkUrl("https://example.org/s");
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(3, 3));
        ASSERT_EQ(desktop.failures.size(), 1u);
        EXPECT_EQ(desktop.failures[0], head + c.reason);
    }
}

// The rest of the interface: the three colours read back, the link cursor
// (none given: the hand), size to text, and a plain label's underline mode,
// which only repaints.
TEST(CLinkLabel, ColoursCursorSizeToTextAndUnderlineReadBack) {
    // Counts paint events, to see that changing a plain label's underline mode schedules a
    // repaint.
    struct Counting : CLinkLabel {
        using CLinkLabel::CLinkLabel;
        int paints = 0;
        void paintEvent(QPaintEvent* e) override {
            ++paints;
            CLinkLabel::paintEvent(e);
        }
    };
    QWidget parent;
    parent.resize(200, 60);
    Counting label("logo", &parent);
    QColor link, visited, hover;
    label.GetColours(&link, &visited, &hover);
    EXPECT_EQ(link, QColor::fromRgb(CLinkLabel::kLinkColour));
    EXPECT_EQ(visited, QColor::fromRgb(CLinkLabel::kVisitedColour));
    EXPECT_EQ(hover, QColor::fromRgb(CLinkLabel::kHoverColour));
    label.SetColours(Qt::darkBlue, Qt::darkMagenta, Qt::darkRed);
    label.GetColours(&link, &visited, &hover);
    EXPECT_EQ(link, QColor(Qt::darkBlue));
    EXPECT_EQ(visited, QColor(Qt::darkMagenta));
    EXPECT_EQ(hover, QColor(Qt::darkRed));

    EXPECT_EQ(label.GetLinkCursor().shape(), Qt::PointingHandCursor);
    const QCursor cross(Qt::CrossCursor);
    // A given cursor becomes both the link cursor and the widget's shown cursor.
    label.SetLinkCursor(&cross);
    EXPECT_EQ(label.GetLinkCursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(label.cursor().shape(), Qt::CrossCursor);
    // Passing null brings back the default hand cursor.
    label.SetLinkCursor(nullptr);
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);

    EXPECT_TRUE(label.GetAutoSize());
    label.SetAutoSize(false);
    EXPECT_FALSE(label.GetAutoSize());
    // While auto-size is off, setting an address leaves a manual size alone; turning it on again
    // resizes to the text at once.
    label.resize(150, 30);
    label.SetLinkUrl("https://example.org/");
    EXPECT_EQ(label.width(), 150); // not sized to its text while off
    label.SetAutoSize(true);
    EXPECT_EQ(label.width(), label.fontMetrics().horizontalAdvance("logo"));

    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // Flushing pending paints first gives before a stable baseline, so only the mode change can
    // raise the count.
    QApplication::processEvents();
    const int before = label.paints;
    label.SetUnderlineMode(1);
    QApplication::processEvents();
    EXPECT_EQ(label.UnderlineMode(), 1);
    EXPECT_GT(label.paints, before);
    // Even in mode 1 a plain label keeps its font without underline.
    EXPECT_FALSE(label.font().underline());
}
