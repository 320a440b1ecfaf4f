// The help window in the running program, with the help pages the build
// ships and no xdg-open anywhere on the PATH: F1 shows the page of the active
// help context in the program's own window, its links and its back and
// forward work, a modal dialog does not block it, a link to outside that
// cannot be opened is reported as a failed shell call, and each monitoring
// window gives F1 its own page. The logo link against an xdg-open that
// answers: a real click opens quietly or shows the failure box with the text
// for xdg-open's answer. The on-line support command against an xdg-open that
// fails: the report names the reason for its answer.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "AppTestSupport.h"
#include "guibase/HelpContext.h"
#include "guibase/HelpContexts.h"
#include "guibase/HelpWindow.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "shell/BVSApp.h"
#include "shell/BVSMainFrame.h"
#include "shell/CommandIds.h"
#include "shell/DocTemplates.h"
#include "shell/MainFrameHub.h"
#include "shell/SecureEventLogWnd.h"
#include "shell/WindowTabs.h"
#include "store/ServerConfig.h"
#include "toolkit/FullRowList.h"
#include "toolkit/LinkLabel.h"

using namespace bv;

namespace {

// Runs the test with a PATH of one folder: an empty one, or one that holds
// only a fake program.
class ScopedPath {
public:
    explicit ScopedPath(const std::string& folder) {
        if (const char* path = std::getenv("PATH"))
            m_saved = path;
        ::setenv("PATH", folder.c_str(), 1);
    }
    ~ScopedPath() { ::setenv("PATH", m_saved.c_str(), 1); }

private:
    std::string m_saved;
};

QString Shown() {
    return HelpWindow() ? QFileInfo(HelpWindow()->PagePath()).fileName() : QString();
}

// A click through the window system, which a modal dialog may hold back.
void ClickThroughTheWindow(QWidget* button) {
    QWidget* window = button->window();
    const QPoint at = button->mapTo(window, button->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
}

class HelpWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetPrompter(&prompter);
        CServerConfig config;
        config.Port = 0;
        config.Log.PathName = home.Dir().file("logs");
        std::filesystem::create_directories(config.Log.PathName);
        app = StartApp(home, config, "brevaned-help");
        ASSERT_TRUE(app);
        frame = app->MainFrame();
        ASSERT_TRUE(ProcessPostedEvents());
        // The pages the build ships beside the program.
        frame->SetProgramDir(
            QString::fromStdString(std::filesystem::path(BREVANED_PATH).parent_path().string()));
        std::filesystem::create_directories(home.Dir().file("empty"));
    }
    void TearDown() override {
        SetHelpContext(0);
        StopApp(app);
        SetPrompter(nullptr);
    }

    PrivateHome home;
    ScriptedPrompter prompter;
    std::unique_ptr<CBVSApp> app;
    CBVSMainFrame* frame = nullptr;
};

} // namespace

TEST_F(HelpWindowFixture, F1ShowsTheActiveContextsPageWithoutADesktopOpener) {
    ScopedPath noPrograms(home.Dir().file("empty"));
    ASSERT_TRUE(QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty());

    SetHelpContext(95);
    frame->show();
    frame->activateWindow();
    QTest::keyClick(frame, Qt::Key_F1);
    ASSERT_NE(HelpWindow(), nullptr);
    EXPECT_TRUE(HelpWindow()->isVisible());
    EXPECT_EQ(Shown(), QStringLiteral("context-95.html"));
    EXPECT_TRUE(HelpWindow()->Browser()->toPlainText().contains(QStringLiteral("연결 경로 보기")));
    EXPECT_FALSE(HelpWindow()->BackButton()->isEnabled());
    // Wholly on the screen, in the middle of its free area.
    {
        const QRect area = HelpWindow()->screen()->availableGeometry();
        const QRect placed = HelpWindow()->frameGeometry();
        EXPECT_TRUE(area.contains(placed))
            << placed.top() << "-" << placed.bottom() << " in " << area.bottom();
        EXPECT_LE(std::abs(placed.center().y() - area.center().y()), 20) << placed.center().y();
        EXPECT_LE(std::abs(placed.center().x() - area.center().x()), 20) << placed.center().x();
    }
    SaveShot(HelpWindow(), "help-window.png");

    // The pages' own links stay in the window; back and forward follow them.
    HelpWindow()->FollowLink(QUrl(QStringLiteral("index.html")));
    EXPECT_EQ(Shown(), QStringLiteral("index.html"));
    ASSERT_TRUE(HelpWindow()->BackButton()->isEnabled());
    HelpWindow()->BackButton()->click();
    EXPECT_EQ(Shown(), QStringLiteral("context-95.html"));
    ASSERT_TRUE(HelpWindow()->ForwardButton()->isEnabled());
    HelpWindow()->ForwardButton()->click();
    EXPECT_EQ(Shown(), QStringLiteral("index.html"));
    SaveShot(HelpWindow(), "help-window-contents.png");

    // Another context: F1 goes to its page in the same window.
    SetHelpContext(41);
    QTest::keyClick(frame, Qt::Key_F1);
    EXPECT_EQ(Shown(), QStringLiteral("context-41.html"));

    // A link to outside goes to the desktop's opener; without one that can
    // start, the failed shell call is reported in the server log.
    QStringList lines;
    QObject::connect(
        &frame->Hub(), &CMainFrameHub::ServerLogRecord, HelpWindow(),
        [&](const CLogItem& item) { lines << QString::fromStdString(item.m_strText); });
    HelpWindow()->FollowLink(QUrl(QStringLiteral("https://brevaned.example.org/help")));
    EXPECT_TRUE(ProcessUntil([&] {
        return lines.filter(QStringLiteral("ECODE_SHELL_EXEC")).size() == 1 &&
               lines.contains(QStringLiteral("https://brevaned.example.org/help"));
    })) << lines.join(QLatin1Char('\n')).toStdString();
    // The help window stays on its page.
    EXPECT_EQ(Shown(), QStringLiteral("context-41.html"));
}

// Opened from a modal dialog (a wizard's help button), the window is the
// dialog's: the dialog does not hold back its clicks, also when the window
// was already open before the dialog.
TEST_F(HelpWindowFixture, AModalDialogDoesNotBlockTheHelpWindow) {
    SetHelpContext(0);
    ASSERT_TRUE(OpenHelpWindow(0));
    QDialog dialog(frame);
    bool clicked = false;
    QTimer::singleShot(0, &dialog, [&] {
        ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
        SetHelpContext(70);
        ShowHelp(HelpContext());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(HelpWindow()));
        EXPECT_EQ(Shown(), QStringLiteral("context-70.html"));
        HelpWindow()->FollowLink(QUrl(QStringLiteral("index.html")));
        ASSERT_EQ(Shown(), QStringLiteral("index.html"));
        ClickThroughTheWindow(HelpWindow()->BackButton());
        clicked = Shown() == QStringLiteral("context-70.html");
        SaveShot(HelpWindow(), "help-window-over-dialog.png");
        dialog.reject();
    });
    dialog.exec();
    EXPECT_TRUE(clicked);
    // Once the dialog has gone the window still works.
    ClickThroughTheWindow(HelpWindow()->ForwardButton());
    EXPECT_EQ(Shown(), QStringLiteral("index.html"));
}

namespace {

// An xdg-open that notes its argument in `asked` and exits with `status`.
void FakeXdgOpen(const PrivateHome& home, int status) {
    const std::string script = home.Dir().file("bin/xdg-open");
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << home.Dir().file("asked")
                          << "'\nexit " << status << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

TEST_F(HelpWindowFixture, AFailedOpenShowsTheReasonForXdgOpensAnswer) {
    std::filesystem::create_directories(home.Dir().file("bin"));
    ScopedPath onlyTheFake(home.Dir().file("bin"));
    const QString head = QStringLiteral("Unable to open hyperlink:\n\n");
    const struct {
        int status;
        QString shown; // empty: opened, no box
    } cases[] = {
        {0, {}},
        {3, head + QStringLiteral("There is no application associated\nwith the given filename "
                                  "extension.")},
        {2, head + QStringLiteral("The specified file was not found.")},
        {4, head + QStringLiteral("The filename association is\nincomplete or invalid.")},
    };
    auto* logo = qobject_cast<tk::CLinkLabel*>(frame->Logo());
    ASSERT_NE(logo, nullptr);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    // Whatever box comes up is read, shown once and closed with the key.
    QString shown;
    QTimer boxes;
    boxes.setInterval(20);
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (shown.isEmpty() && box->text().contains(QStringLiteral("no application")))
                SaveShot(box, "link-open-failed.png");
            shown = box->text();
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    boxes.start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        FakeXdgOpen(home, c.status);
        std::filesystem::remove(home.Dir().file("asked"));
        shown.clear();
        bool answered = false, opened = false;
        auto connection =
            QObject::connect(logo, &tk::CLinkLabel::linkOpened, [&](const QString&, bool ok) {
                answered = true;
                opened = ok;
            });
        QTest::mouseClick(logo, Qt::LeftButton, {}, logo->rect().center());
        ASSERT_TRUE(ProcessUntil([&] { return answered; }));
        QObject::disconnect(connection);
        EXPECT_EQ(ReadAll(home.Dir().file("asked")), logo->LinkUrl().toStdString());
        EXPECT_EQ(opened, c.shown.isEmpty());
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(logo->CurrentColour(), QColor::fromRgb(tk::CLinkLabel::kLinkColour));
    }
}

// The on-line support command waits for xdg-open's answer: an address the
// desktop cannot open is reported as a failed shell call with the reason for
// xdg-open's exit, and then the address itself.
TEST_F(HelpWindowFixture, OnLineSupportThatCannotOpenReportsXdgOpensReason) {
    std::filesystem::create_directories(home.Dir().file("bin"));
    ScopedPath onlyTheFake(home.Dir().file("bin"));
    const std::string address = res::LoadString(ids::kSupportAddress);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    // The help menu's title on the menu bar, and its on-line support item.
    QAction* title = nullptr;
    QAction* support = nullptr;
    for (QAction* action : frame->Menus()->actions())
        for (QAction* item : action->menu() ? action->menu()->actions() : QList<QAction*>())
            if (item->data().toInt() == cmd::kOnlineSupport) {
                title = action;
                support = item;
            }
    ASSERT_NE(support, nullptr);
    QStringList lines;
    QObject::connect(
        &frame->Hub(), &CMainFrameHub::ServerLogRecord, frame,
        [&](const CLogItem& item) { lines << QString::fromStdString(item.m_strText); });
    const struct {
        int status;
        int error; // its text closes the report line
    } cases[] = {{3, ENOTSUP}, {4, EIO}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        FakeXdgOpen(home, c.status);
        lines.clear();
        QTest::mouseClick(frame->Menus(), Qt::LeftButton, {},
                          frame->Menus()->actionGeometry(title).center());
        QMenu* menu = title->menu();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(support).center());
        const QString reason =
            QStringLiteral("[%1]").arg(QString::fromUtf8(std::strerror(c.error)));
        ASSERT_TRUE(ProcessUntil([&] {
            const QStringList reports = lines.filter(QStringLiteral("ECODE_SHELL_EXEC:"));
            return reports.size() == 1 && reports[0].endsWith(reason) &&
                   lines.indexOf(QString::fromStdString(address)) > lines.indexOf(reports[0]);
        })) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(ReadAll(home.Dir().file("asked")), address);
    }
}

namespace {

QString ShippedHelpFolder() {
    return QString::fromStdString(
        (std::filesystem::path(BREVANED_PATH).parent_path() / "help").string());
}

QString ReadPage(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

int HangulSyllables(const QString& text) {
    return int(std::count_if(text.begin(), text.end(), [](QChar c) {
        return c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3;
    }));
}

class ShippedHelpPages : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = HelpFolder();
        SetHelpFolder(ShippedHelpFolder());
    }
    void TearDown() override {
        CloseHelpWindow();
        SetHelpFolder(m_saved);
    }

private:
    QString m_saved;
};

} // namespace

// F1 on any window, dialog or wizard page opens a page of its own, in Korean
// like the rest of the program, drawn with the pages' shared style sheet.
TEST_F(ShippedHelpPages, EveryContextTheProgramSetsOpensAKoreanPageOfItsOwn) {
    for (const help::CHelpContextUse& use : help::kContexts) {
        SCOPED_TRACE(std::string(use.Where) + ", context " + std::to_string(use.Context));
        const QString page = QStringLiteral("context-%1.html").arg(use.Context);
        ASSERT_EQ(QFileInfo(HelpPagePath(HelpFolder(), use.Context)).fileName(), page);
        ASSERT_TRUE(OpenHelpWindow(use.Context));
        EXPECT_EQ(QFileInfo(HelpWindow()->PagePath()).fileName(), page);

        QTextDocument* document = HelpWindow()->Browser()->document();
        QTextBlock heading;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            if (block.blockFormat().headingLevel() == 1) {
                heading = block;
                break;
            }
        }
        ASSERT_TRUE(heading.isValid());
        EXPECT_GT(HangulSyllables(heading.text()), 1) << heading.text().toStdString();
        // The window's title names the page.
        EXPECT_TRUE(HelpWindow()->windowTitle().endsWith(heading.text()))
            << HelpWindow()->windowTitle().toStdString();
        // More than a line or two: what the window is for and its fields.
        EXPECT_GT(HangulSyllables(document->toPlainText()), 80);
        // help.css was found and read.
        EXPECT_EQ(heading.charFormat().foreground().color(), QColor(0x1f, 0x4e, 0x79));
    }
    ASSERT_TRUE(OpenHelpWindow(help::kServerSettings));
    SaveShot(HelpWindow(), "help-window-server-settings.png");
    ASSERT_TRUE(OpenHelpWindow(help::kUserFolderRule));
    SaveShot(HelpWindow(), "help-window-folder-rule.png");
}

// The help folder holds the contents and the pages of contexts in use, no
// more; every page leads back to the contents, the contents lead to every
// page, and no link of any page goes nowhere.
TEST_F(ShippedHelpPages, EveryLinkLeadsToAPageThatIsThere) {
    const QDir folder(HelpFolder());
    QStringList expected{QStringLiteral("index.html")};
    for (const help::CHelpContextUse& use : help::kContexts)
        expected << QStringLiteral("context-%1.html").arg(use.Context);
    QStringList shipped = folder.entryList({QStringLiteral("*.html")}, QDir::Files);
    expected.sort();
    shipped.sort();
    EXPECT_EQ(shipped, expected);
    EXPECT_TRUE(folder.exists(QStringLiteral("help.css")));

    const QRegularExpression hrefs(QStringLiteral("href=\"([^\"]*)\""));
    QStringList reachedFromIndex;
    for (const QString& name : shipped) {
        SCOPED_TRACE(name.toStdString());
        const QString text = ReadPage(folder.filePath(name));
        ASSERT_FALSE(text.isEmpty());
        QStringList targets;
        for (const QRegularExpressionMatch& m : hrefs.globalMatch(text)) {
            const QUrl link(m.captured(1));
            // Pages carry no links to outside: the help works off line.
            ASSERT_TRUE(link.isRelative() && link.host().isEmpty()) << m.captured(1).toStdString();
            const QString target = link.path().isEmpty() ? name : link.path();
            EXPECT_TRUE(folder.exists(target)) << m.captured(1).toStdString();
            if (link.hasFragment()) {
                const QString anchor = ReadPage(folder.filePath(target));
                const QString id = link.fragment();
                EXPECT_TRUE(anchor.contains(QStringLiteral("id=\"%1\"").arg(id)) ||
                            anchor.contains(QStringLiteral("name=\"%1\"").arg(id)))
                    << m.captured(1).toStdString();
            }
            targets << target;
        }
        EXPECT_TRUE(targets.contains(QStringLiteral("help.css")));
        if (name == QStringLiteral("index.html")) {
            reachedFromIndex = targets;
        } else {
            EXPECT_TRUE(targets.contains(QStringLiteral("index.html")));
        }
    }
    for (const QString& name : shipped) {
        if (name != QStringLiteral("index.html")) {
            EXPECT_TRUE(reachedFromIndex.contains(name)) << name.toStdString();
        }
    }
}

// The pages name buttons and boxes as the user sees them on screen: without
// the "(&L)" a label carries for its keyboard letter, and the wizard's
// buttons as "< 뒤로" and "다음 >".
TEST_F(ShippedHelpPages, PagesNameControlsWithoutKeyboardMarkers) {
    const QDir folder(HelpFolder());
    const QRegularExpression marker(QStringLiteral(R"(\(&[^)]\)|&[A-Za-z0-9])"));
    for (const QString& name : folder.entryList({QStringLiteral("*.html")}, QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        QTextDocument page;
        page.setHtml(ReadPage(folder.filePath(name)));
        const QString text = page.toPlainText();
        const QRegularExpressionMatch found = marker.match(text);
        EXPECT_FALSE(found.hasMatch()) << found.captured().toStdString();
    }
    for (const int wizard : {70, 80, 90}) {
        QTextDocument page;
        page.setHtml(ReadPage(folder.filePath(QStringLiteral("context-%1.html").arg(wizard))));
        EXPECT_TRUE(page.toPlainText().contains(QStringLiteral("< 뒤로"))) << wizard;
        EXPECT_TRUE(page.toPlainText().contains(QStringLiteral("다음 >"))) << wizard;
    }
}

// Each monitoring window, made active through its tab and then clicked in
// its list, makes F1 open its own page.
TEST_F(HelpWindowFixture, F1InEachMonitoringWindowOpensItsOwnPage) {
    frame->resize(1000, 700);
    frame->show();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    const struct {
        const char* name;
        std::function<CBVSDoc*()> open;
        int page;
    } windows[] = {
        {"server log", [&] { return frame->OpenFixedWindow(EWindowKind::ServerLog); }, 60},
        {"group log", [&] { return frame->Host().OpenGroupLogWindow("staff"); }, 61},
        {"session window", [&] { return frame->OpenNewWindow(); }, 62},
        {"black list", [&] { return frame->OpenFixedWindow(EWindowKind::BlackList); }, 65},
        {"transfer monitor", [&] { return frame->OpenFixedWindow(EWindowKind::TransferMonitor); },
         66},
        {"connection board", [&] { return frame->OpenFixedWindow(EWindowKind::ConnectionBoard); },
         105},
    };
    std::vector<CBVSDoc*> docs;
    for (const auto& window : windows) {
        docs.push_back(window.open());
        ASSERT_NE(docs.back(), nullptr) << window.name;
    }
    CWindowTabBar* tabs = frame->WindowTabs();
    for (std::size_t i = 0; i < std::size(windows); ++i) {
        SCOPED_TRACE(windows[i].name);
        const QString page = QStringLiteral("context-%1.html").arg(windows[i].page);
        // Chosen through its tab, the window has the focus and its help.
        SetHelpContext(help::kNone);
        const int tab = frame->Host().FindWindowTab(docs[i]);
        ASSERT_GE(tab, 0);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tab).center());
        EXPECT_TRUE(ProcessUntil([&] { return HelpContext() == windows[i].page; }))
            << HelpContext();
        // A click into its list, after the help went elsewhere.
        SetHelpContext(help::kNone);
        auto* list = docs[i]->Frame()->findChild<QAbstractItemView*>();
        ASSERT_NE(list, nullptr);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(HelpContext(), windows[i].page);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : frame,
                        Qt::Key_F1);
        EXPECT_EQ(Shown(), page);
        frame->activateWindow();
        // The right button as well, once the help went elsewhere again.
        SetHelpContext(help::kNone);
        QTest::mouseClick(list->viewport(), Qt::RightButton, {}, QPoint(5, 5));
        EXPECT_EQ(HelpContext(), windows[i].page);
        if (QWidget* menu = QApplication::activePopupWidget())
            menu->close();
    }

    // The security event window, docked in the main window.
    auto* events = frame->findChild<CSecureEventLogWnd*>();
    ASSERT_NE(events, nullptr);
    frame->Commands().Dispatch(cmd::kEventLog);
    ASSERT_TRUE(ProcessUntil([&] { return events->isVisible(); }));
    SetHelpContext(help::kNone);
    QTest::mouseClick(events->List(0)->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(HelpContext(), 101);
    QTest::keyClick(events->List(0), Qt::Key_F1);
    EXPECT_EQ(Shown(), QStringLiteral("context-101.html"));
    SetHelpContext(help::kNone);
    QTest::mouseClick(events->List(0)->viewport(), Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(HelpContext(), 101);
}
