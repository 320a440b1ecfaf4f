#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QTest>

#include "ToolkitTestSupport.h"
#include "toolkit/LinkLabel.h"

using namespace bv::tk;
using bv::tktest::Pixel;
using bv::tktest::SaveArtifact;

namespace {

struct FakeDesktop {
    std::vector<QUrl> opened;
    bool answer = true;
    std::vector<QString> failures;
    FakeDesktop() {
        CLinkLabel::SetUrlOpener([this](const QUrl& url) {
            opened.push_back(url);
            return answer;
        });
        CLinkLabel::SetFailureReporter(
            [this](QWidget*, const QString& m) { failures.push_back(m); });
    }
    ~FakeDesktop() { CLinkLabel::SetUrlOpener(nullptr); }
};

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
    for (const Case& c : cases) {
        FakeDesktop desktop;
        desktop.answer = c.opens;
        QWidget parent;
        CTooltipLinkLabel label(c.text, &parent);
        if (!c.url.isEmpty())
            label.SetLinkUrl(c.url);
        EXPECT_EQ(label.text(), c.shownText);
        // The address as set: a label opening its text has none of its own.
        EXPECT_EQ(label.LinkUrl(), c.url);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(3, 3));
        ASSERT_EQ(desktop.opened.size(), 1u);
        EXPECT_EQ(desktop.opened[0], QUrl(c.openedUrl));
        EXPECT_EQ(desktop.failures.size(), c.opens ? 0u : 1u);
        if (!c.opens) {
            EXPECT_TRUE(desktop.failures[0].startsWith("Unable to open hyperlink:\n\n"));
        }
        // Opened or not, the label shows the link colour again.
        EXPECT_FALSE(label.Visited());
        EXPECT_EQ(label.CurrentColour(), QColor::fromRgb(CLinkLabel::kLinkColour));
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

    EXPECT_EQ(tip.UnderlineMode(), -1);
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
    tip.SetVisited(true);
    Hover(&tip, false);
    EXPECT_EQ(tip.CurrentColour(), QColor::fromRgb(CLinkLabel::kVisitedColour));
}

TEST(CLinkLabel, SizesToTextKeepingItsAnchor) {
    QWidget parent;
    parent.resize(400, 200);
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
    Hover(&hovered, true);
    const QImage image = SaveArtifact(&parent, "link-labels");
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
        QFont font = label->font();
        font.setPixelSize(24);
        font.setBold(true);
        label->setFont(font);
        label->SizeToText();
        label->SetColours(QColor::fromRgb(link), QColor::fromRgb(visited), c.hover);
        EXPECT_EQ(label->CurrentColour(), QColor::fromRgb(link)) << c.name;
        label->SetVisited(true);
        EXPECT_EQ(label->CurrentColour(), QColor::fromRgb(visited)) << c.name;
        label->SetVisited(false);

        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        Hover(label, true);
        EXPECT_EQ(label->CurrentColour(), QColor::fromRgb(c.drawn)) << c.name;
        const QImage image = label->grab().toImage();
        int drawn = 0, linked = 0;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y) {
                drawn += Pixel(image, x, y) == c.drawn;
                linked += Pixel(image, x, y) == link;
            }
        EXPECT_GT(drawn, 0) << c.name;
        EXPECT_EQ(linked, 0) << c.name;
    }
}
