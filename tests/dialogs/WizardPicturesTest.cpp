// The three wizards' pages and pictures: the band across the top of the
// inner pages and the watermark beside the first and last, drawn the same on
// every widget style; each page's class, caption, help context and spin
// arrows.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QStyle>
#include <QStyleFactory>
#include <cstdlib>
#include <functional>
#include <memory>

#include "EditorTestSupport.h"
#include "TempDir.h"
#include "dialogs/AddGroupWizard.h"
#include "dialogs/AddUserWizard.h"
#include "dialogs/DialogKit.h"
#include "dialogs/SetupWizard.h"
#include "guibase/HelpContext.h"
#include "guibase/HelpContexts.h"
#include "store/ServerConfig.h"

namespace bv::dlg {
namespace {

// How many pixels of `area` in the two images differ by more than
// `tolerance` in a channel.
int Differences(const QImage& a, QPoint aAt, const QImage& b, QSize size, int tolerance) {
    int count = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const QColor p = a.pixelColor(aAt.x() + x, aAt.y() + y);
            const QColor q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) > tolerance ||
                std::abs(p.green() - q.green()) > tolerance ||
                std::abs(p.blue() - q.blue()) > tolerance)
                ++count;
        }
    return count;
}

// The widgets a user sees on the current page.
QList<QWidget*> PageWidgets(QWizard& wizard) {
    QList<QWidget*> shown;
    for (QWidget* w : wizard.currentPage()->findChildren<QWidget*>())
        if (w->isVisible())
            shown << w;
    return shown;
}

// Checks the picture on the page shown: `shot` is the sheet's grab.
void ExpectPicture(CWizardSheet& wizard, const QImage& shot, bool stretched) {
    const QImage& picture = wizard.Picture();
    ASSERT_FALSE(picture.isNull());
    const QRect area = wizard.ArtArea();
    ASSERT_EQ(area.topLeft(), QPoint(0, 0));
    if (!wizard.IsOuterPage(wizard.currentId())) {
        // A band 59 pixels high across the whole width in the colour of the
        // picture's top-left pixel, and the picture's top at its own width
        // on its left.
        const int band = CWizardSheet::kHeaderHeight;
        EXPECT_EQ(area.size(), QSize(shot.width(), band));
        const QColor fill = picture.pixelColor(0, 0);
        for (int y : {0, band / 2, band - 1})
            for (int x : {picture.width(), (picture.width() + shot.width()) / 2, shot.width() - 1})
                EXPECT_EQ(shot.pixelColor(x, y), fill) << x << "," << y;
        EXPECT_EQ(Differences(shot, {0, 0}, picture, {picture.width(), band}, 0), 0);
        EXPECT_NE(shot.pixelColor(shot.width() / 2, band), fill);
        for (QWidget* w : PageWidgets(wizard))
            EXPECT_GE(w->mapTo(&wizard, QPoint(0, 0)).y(), band) << w->metaObject()->className();
        return;
    }
    // The watermark down the left, to the line above the buttons.
    EXPECT_EQ(area.width(), picture.width());
    const int buttons = wizard.button(QWizard::CancelButton)->mapTo(&wizard, QPoint(0, 0)).y();
    EXPECT_LT(area.bottom(), buttons);
    EXPECT_GT(area.bottom(), buttons - 20);
    if (stretched) {
        const QImage scaled =
            picture.scaled(area.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_LT(Differences(shot, {0, 0}, scaled, area.size(), 12), area.width());
    } else {
        const QSize drawn = picture.size().boundedTo(area.size());
        EXPECT_EQ(Differences(shot, {0, 0}, picture, drawn, 0), 0);
    }
    for (QWidget* w : PageWidgets(wizard))
        EXPECT_GE(w->mapTo(&wizard, QPoint(0, 0)).x(), area.width())
            << w->metaObject()->className();
}

// One wizard: how to make it, the picture's form, and what each page is.
struct PageSpec {
    const char* className;
    unsigned caption;
    int help;
};

struct WizardSpec {
    const char* name;
    bool stretched;
    std::vector<PageSpec> pages;
};

class WizardPictures : public ::testing::Test {
protected:
    WizardPictures() : home(QString::fromStdString(dir.path())) {}

    // Makes the wizard, and fills a page so that Next goes on.
    std::unique_ptr<CWizardSheet> Make(const std::string& name) {
        if (name == "setup-wizard")
            return std::make_unique<CSetupWizardSheet>(config);
        if (name == "add-group-wizard")
            return std::make_unique<CAddGroupWizardSheet>(groups);
        return std::make_unique<CAddUserWizardSheet>(users);
    }
    void Fill(CWizardSheet& wizard) {
        if (auto* group = qobject_cast<CAddGroupWizardSheet*>(&wizard);
            group && wizard.currentId() == CAddGroupWizardSheet::Basics) {
            group->NameEdit()->setText("team");
            group->HomeEdit()->setText(home);
        }
        if (auto* user = qobject_cast<CAddUserWizardSheet*>(&wizard);
            user && wizard.currentId() == CAddUserWizardSheet::Basics) {
            user->IdEdit()->setText("carol");
            user->HomeEdit()->setText(home);
        }
    }

    TempDir dir;
    QString home;
    CServerConfig config;
    CGroupManager groups;
    CUserManager users;
    edtest::ScriptedPrompter prompter;
};

const std::vector<WizardSpec>& Wizards() {
    static const std::vector<WizardSpec> wizards = {
        {"setup-wizard",
         false,
         {{"bv::dlg::CSetupWizStep0Page", 40195, help::kSetupWizard},
          {"bv::dlg::CSetupWizStep1Page", 40198, help::kSetupWizardBasics},
          {"bv::dlg::CSetupWizStep2Page", 40205, help::kSetupWizardSpeed},
          {"bv::dlg::CSetupWizStep3Page", 40210, help::kSetupWizardFunctions},
          {"bv::dlg::CSetupWizStep4Page", 40216, help::kSetupWizard}}},
        {"add-group-wizard",
         true,
         {{"bv::dlg::CAddGroupWizStep0Page", 40006, help::kAddGroupWizard},
          {"bv::dlg::CAddGroupWizStep1Page", 40009, help::kAddGroupWizardBasics},
          {"bv::dlg::CAddGroupWizStep2Page", 40015, help::kAddGroupWizardLimits},
          {"bv::dlg::CAddGroupWizStep3Page", 40022, help::kAddGroupWizard}}},
        {"add-user-wizard",
         true,
         {{"bv::dlg::CAddUserWizStep0Page", 40024, help::kAddUserWizard},
          {"bv::dlg::CAddUserWizStep1Page", 40026, help::kAddUserWizardBasics},
          {"bv::dlg::CAddUserWizStep2Page", 40033, help::kAddUserWizardLimits},
          {"bv::dlg::CAddUserWizStep3Page", 40040, help::kAddUserWizard}}},
    };
    return wizards;
}

// Every page of every wizard, on every style the platform offers: the band
// or the watermark where the sheet's frame puts it. The setup wizard's pages
// are kept as screenshots (the other two wizards' tests keep theirs), and
// the first two pages of each wizard on the other styles.
TEST_F(WizardPictures, EveryPageShowsItsPictureOnEveryStyle) {
    const QString original = QApplication::style()->name();
    QStringList styles;
    styles << original;
    for (const QString& style : QStyleFactory::keys())
        if (style.compare(original, Qt::CaseInsensitive) != 0)
            styles << style;
    for (const QString& style : styles) {
        SCOPED_TRACE(style.toStdString());
        QApplication::setStyle(style);
        const bool first = style == original;
        for (const WizardSpec& spec : Wizards()) {
            SCOPED_TRACE(spec.name);
            auto wizard = Make(spec.name);
            wizard->show();
            for (std::size_t page = 0; page < spec.pages.size(); ++page) {
                ASSERT_EQ(wizard->currentId(), int(page)) << prompter.Asked.join("|").toStdString();
                QImage image;
                if (first && std::string(spec.name) == "setup-wizard")
                    image = edtest::SaveArtifact(wizard.get(),
                                                 QString("%1-%2").arg(spec.name).arg(page + 1));
                else if (!first && page < 2)
                    image = edtest::SaveArtifact(
                        wizard.get(),
                        QString("%1-%2-style-%3").arg(spec.name, style.toLower()).arg(page + 1));
                else
                    image = wizard->grab().toImage();
                ExpectPicture(*wizard, image, spec.stretched);
                Fill(*wizard);
                wizard->next();
            }
            wizard->reject();
        }
    }
    QApplication::setStyle(original);
}

// Each page is its own class with its caption as the sheet's title and its
// help context, forward and back again.
TEST_F(WizardPictures, PagesHaveTheirClassCaptionAndHelpBothWays) {
    for (const WizardSpec& spec : Wizards()) {
        SCOPED_TRACE(spec.name);
        auto wizard = Make(spec.name);
        wizard->show();
        auto expectPage = [&](std::size_t page) {
            const PageSpec& want = spec.pages[page];
            ASSERT_EQ(wizard->currentId(), int(page));
            EXPECT_STREQ(wizard->currentPage()->metaObject()->className(), want.className);
            EXPECT_EQ(wizard->windowTitle(), Text(want.caption));
            EXPECT_TRUE(wizard->currentPage()->title().isEmpty());
            EXPECT_EQ(HelpContext(), want.help);
            // The first page's Back and the last page's Next are out of use.
            EXPECT_EQ(wizard->button(QWizard::BackButton)->isEnabled(), page > 0);
            EXPECT_EQ(wizard->button(QWizard::FinishButton)->isVisible(),
                      page + 1 == spec.pages.size());
        };
        for (std::size_t page = 0; page < spec.pages.size(); ++page) {
            expectPage(page);
            Fill(*wizard);
            if (page + 1 < spec.pages.size())
                wizard->next();
        }
        for (std::size_t page = spec.pages.size() - 1; page > 0; --page) {
            wizard->back();
            expectPage(page - 1);
        }
        wizard->reject();
    }
}

// The number fields that have spin controls have their arrows: they step
// within the control's range, while typing keeps the edit's own bounds.
TEST_F(WizardPictures, SpinArrowsStepWithinTheirRanges) {
    struct Case {
        const char* what;
        std::function<SpinNumberEdit*()> spin;
        QString start;
        int steps;
        QString after;
    };
    config.Port = 2121;
    CSetupWizardSheet setup(config);
    CAddGroupWizardSheet group(groups);
    CAddUserWizardSheet user(users);
    const std::vector<Case> cases = {
        {"port up", [&] { return setup.BasicsPage()->PortSpin(); }, "2121", 1, "2122"},
        {"port at its top", [&] { return setup.BasicsPage()->PortSpin(); }, "65535", 1, "65535"},
        {"port at its bottom", [&] { return setup.BasicsPage()->PortSpin(); }, "21", -1, "21"},
        {"port from below", [&] { return setup.BasicsPage()->PortSpin(); }, "0", 1, "21"},
        {"server connections", [&] { return setup.BasicsPage()->ConnectionsSpin(); }, "19999", 5,
         "20000"},
        {"group connections", [&] { return group.LimitsPage()->ConnectionsSpin(); }, "", 1, "1"},
        {"account connections", [&] { return user.LimitsPage()->ConnectionsSpin(); }, "50000", -1,
         "20000"},
        {"connections per address", [&] { return user.LimitsPage()->PerAddressSpin(); }, "3", -4,
         "0"},
    };
    for (const Case& c : cases) {
        SpinNumberEdit* spin = c.spin();
        EXPECT_NE(spin->buttonSymbols(), QAbstractSpinBox::NoButtons) << c.what;
        spin->Edit()->setText(c.start);
        spin->stepBy(c.steps);
        EXPECT_EQ(spin->Edit()->text(), c.after) << c.what;
    }
    // Typed, a connection limit of an account keeps its value.
    user.LimitsPage()->ConnectionsEdit()->setText("50000");
    EXPECT_EQ(user.LimitsPage()->ConnectionsEdit()->Normalise(), 50000);
}

} // namespace
} // namespace bv::dlg
