// The server and group log windows against the real program: line layout,
// hint lines, the row cap under a flood from the log writer, the right-click
// commands and a group window closed by the end of a session.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "AppTestSupport.h"
#include "ListPixels.h"
#include "engine/EngineServices.h"
#include "engine/FtpEngine.h"
#include "resources/StringTable.h"
#include "resources/module/ResourceModule.h"
#include "services/WriteLogManager.h"
#include "shell/BVSApp.h"
#include "shell/BVSMainFrame.h"
#include "shell/CommandIds.h"
#include "shell/DocTemplates.h"
#include "shell/LogViews.h"
#include "shell/TraceRouteDlg.h"
#include "shell/WindowTabs.h"
#include "store/Groups.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "store/Users.h"
#include "toolkit/FullRowList.h"

using namespace bv;

namespace {

CLogConfig ScreenLog(DWORD screenBits) {
    CLogConfig log;
    log.IsWrite = 1;
    log.PathName = "/tmp";
    log.Flags = (log.Flags & ~(0x7FU << LOG_SCREEN_SHIFT)) | (screenBits << LOG_SCREEN_SHIFT);
    return log;
}

CLogItem Record(int category, DWORD flags, const std::string& text) {
    CLogItem item;
    item.m_nCategory = category;
    item.m_dwFlags = flags;
    item.m_dwObjectID = 0x1A2B;
    item.m_strUser = "ann";
    item.m_strGroup = "staff";
    item.m_strAddress = "10.0.0.5";
    item.m_strText = text;
    return item;
}

} // namespace

TEST(LogViewLine, LayoutFollowsTheScreenSwitches) {
    struct Case {
        const char* name;
        DWORD screen;
        bool server;
        std::string host;
        const char* expected;
    };
    const Case cases[] = {
        {"no time, no address", LOG_COMMAND, true, "", "[00001A2B] ,  , staff, ann, LIST"},
        {"address only", LOG_COMMAND | LOG_IP, true, "", "[00001A2B] , 10.0.0.5, staff, ann, LIST"},
        {"host and address", LOG_COMMAND | LOG_IP, false, "pc1",
         "[00001A2B] , pc1[10.0.0.5], ann, LIST"},
        {"group window has no group column", LOG_COMMAND, false, "", "[00001A2B] ,  , ann, LIST"},
    };
    for (const Case& c : cases) {
        CLogItem item = Record(LOG_COMMAND, LIF_SERVER, "LIST\r\n");
        item.m_strHost = c.host;
        auto line = FormatLogViewLine(item, ScreenLog(c.screen), c.server);
        ASSERT_TRUE(line) << c.name;
        EXPECT_EQ(line->Text.toStdString(), c.expected) << c.name;
        EXPECT_EQ(line->Image, kLogImageCommand) << c.name;
    }

    CLogItem timed = Record(LOG_REPLY, LIF_SERVER, "226 done");
    timed.m_tTime = 0;
    auto withTime = FormatLogViewLine(timed, ScreenLog(LOG_REPLY | LOG_TIME), false);
    ASSERT_TRUE(withTime);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral(R"(^\[00001A2B\]\d{4}-\d\d-\d\d\(\d\d:\d\d:\d\d\), )"))
            .match(withTime->Text)
            .hasMatch())
        << withTime->Text.toStdString();
    EXPECT_EQ(withTime->Image, kLogImageReply);
}

TEST(LogViewLine, AClientsTextIsEscapedAsInTheFile) {
    CLogItem item = Record(LOG_COMMAND, LIF_SERVER, "USER adm\u202Enigol.exe\x1B[2J\u0085");
    item.m_strUser = "adm\u202Enigol.exe";
    item.m_strGroup = "st\u2067aff";
    item.m_strHost = "h\u202D";
    for (bool server : {true, false}) {
        auto line = FormatLogViewLine(item, ScreenLog(LOG_COMMAND | LOG_IP), server);
        ASSERT_TRUE(line);
        EXPECT_EQ(
            line->Text.toStdString(),
            std::string("[00001A2B] , h\\xE2\\x80\\xAD[10.0.0.5], ") +
                (server ? "st\\xE2\\x81\\xA7aff, " : "") +
                "adm\\xE2\\x80\\xAEnigol.exe, USER adm\\xE2\\x80\\xAEnigol.exe\\x1B[2J\\xC2\\x85");
    }
    auto session = FormatSessionLogLine(item, ScreenLog(LOG_COMMAND));
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->Text.contains(QChar(0x202E)));
    CLogItem raw = Record(0, LIF_RAWTEXT | LIF_ERROR, "open /srv/\u2066x\r\n");
    EXPECT_EQ(FormatLogViewLine(raw, ScreenLog(LOG_COMMAND), true)->Text,
              QStringLiteral("open /srv/\\xE2\\x81\\xA6x"));
}

TEST(LogViewLine, RawErrorHiddenAndEmptyLines) {
    CLogConfig log = ScreenLog(LOG_COMMAND);
    CLogItem raw = Record(0, LIF_RAWTEXT, "one\r\ntwo\r\n");
    auto line = FormatLogViewLine(raw, log, true);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->Text, QStringLiteral("onetwo"));
    EXPECT_EQ(line->Image, kLogImageRaw);

    raw.m_dwFlags |= LIF_ERROR;
    EXPECT_EQ(FormatLogViewLine(raw, log, true)->Image, kLogImageError);
    CLogItem failed = Record(LOG_COMMAND, LIF_ERROR, "bad");
    EXPECT_EQ(FormatLogViewLine(failed, log, true)->Image, kLogImageError);

    // A category whose screen switch is off is not shown.
    EXPECT_FALSE(FormatLogViewLine(Record(LOG_DOWNLOAD, 0, "RETR"), log, true));
    // The server window drops an empty text; a group window shows an empty raw line.
    CLogItem empty = Record(0, LIF_RAWTEXT, "");
    EXPECT_FALSE(FormatLogViewLine(empty, log, true));
    ASSERT_TRUE(FormatLogViewLine(empty, log, false));
    // A log that is not written is not shown.
    log.IsWrite = 0;
    EXPECT_FALSE(FormatLogViewLine(Record(LOG_COMMAND, 0, "LIST"), log, true));
    EXPECT_TRUE(LogDisplayIsOff(log));
    EXPECT_TRUE(LogDisplayIsOff(ScreenLog(LOG_TIME | LOG_IP)));
    EXPECT_FALSE(LogDisplayIsOff(ScreenLog(LOG_SERVER)));
}

namespace {

class LogWindows : public ::testing::Test {
protected:
    void SetUp() override {
        SetPrompter(&prompter);
        std::filesystem::create_directories(home.DataDir());
        CServerConfig config;
        config.Port = 0;
        config.Log = ScreenLog(ServerScreen());
        config.Log.SetFileFlag(1, 0x7F);
        config.Log.PathName = LogFolder();
        if (!config.Log.PathName.empty())
            std::filesystem::create_directories(config.Log.PathName);
        app = StartApp(home, config, "brevaned-logs");
        ASSERT_TRUE(app);
        frame = app->MainFrame();
        frame->SetOpener(&opener);
        // Let the start-up windows open.
        ASSERT_TRUE(ProcessPostedEvents());
    }
    void TearDown() override {
        StopApp(app);
        SetPrompter(nullptr);
    }
    virtual DWORD ServerScreen() { return 0x7F; }
    virtual std::string LogFolder() { return home.Dir().file("logs"); }
    int Port() { return app->Engine()->Listener().ListeningPort(); }

    CLogListView* OpenServerLog() {
        frame->Commands().Dispatch(cmd::kServerLog);
        CBVSDoc* doc = frame->Host().FindDocumentByTitle(res::ResourceModule::Text(108));
        return doc ? dynamic_cast<CLogListView*>(doc->View()) : nullptr;
    }
    void AddStaff(DWORD screenBits) {
        {
            auto lock = LockSettingsForWrite();
            auto group = std::make_unique<CGroup>();
            group->GroupName = "staff";
            group->Log = ScreenLog(screenBits);
            group->Log.PathName = home.Dir().file("logs");
            g_GroupManager.AddGroup(std::move(group));
            auto user = std::make_unique<CUser>();
            user->ID = "ann";
            user->GroupName = "staff";
            user->SetPassword("secret");
            user->HomePath = home.Dir().path();
            g_UserManager.AddUser(std::move(user));
        }
        PublishSettings();
    }
    static void Login(LineClient& client) {
        ASSERT_EQ(client.ReadLine().substr(0, 3), "220");
        client.Send("USER ann");
        ASSERT_EQ(client.ReadLine().substr(0, 3), "331");
        client.Send("PASS secret");
        ASSERT_EQ(client.ReadLine().substr(0, 3), "230");
    }
    static QStringList Lines(CLogListView* view) {
        QStringList lines;
        const tk::FullRowListModel& model = *view->List()->ListModel();
        for (int row = 0; row < model.rowCount(); ++row)
            lines << model.Row(row).cells.value(0);
        return lines;
    }

    PrivateHome home;
    ScriptedPrompter prompter;
    RecordingOpener opener;
    std::unique_ptr<CBVSApp> app;
    CBVSMainFrame* frame = nullptr;
};

} // namespace

// Ten thousand lines from another thread while a client logs in: the window
// ends with its last 150, the file with all of them, and the login is served.
TEST_F(LogWindows, FloodKeepsTheCapAndTheServerAnswering) {
    CLogListView* view = OpenServerLog();
    ASSERT_NE(view, nullptr);
    AddStaff(LOG_COMMAND | LOG_REPLY);
    constexpr int kLines = 10000;
    std::atomic<bool> posted{false};
    std::thread flood([&] {
        for (int i = 0; i < kLines; ++i) {
            auto item = std::make_unique<CLogItem>();
            item->m_nCategory = LOG_SERVER;
            item->m_dwFlags = LIF_SERVER;
            item->m_strText = "flood " + std::to_string(i);
            g_pWriteLogManager.load()->PostLog(std::move(item));
        }
        posted = true;
    });
    LineClient client(Port());
    Login(client);
    client.Send("NOOP");
    EXPECT_EQ(client.ReadLine().substr(0, 3), "200");
    flood.join();
    ASSERT_TRUE(posted);
    const QString last = QStringLiteral("flood %1").arg(kLines - 1);
    auto floodNumbers = [&] {
        std::vector<int> numbers;
        for (const QString& line : Lines(view)) {
            int at = int(line.indexOf(QStringLiteral("flood ")));
            if (at >= 0)
                numbers.push_back(line.mid(at + 6).toInt());
        }
        return numbers;
    };
    ASSERT_TRUE(ProcessUntil([&] {
        auto numbers = floodNumbers();
        return !numbers.empty() && numbers.back() == kLines - 1;
    }));
    ProcessUntil([&] { return view->List()->ListModel()->rowCount() == kLogViewMaxRows; });
    EXPECT_EQ(view->List()->ListModel()->rowCount(), kLogViewMaxRows);
    // The window keeps the newest lines, in order, without a gap.
    std::vector<int> numbers = floodNumbers();
    ASSERT_GE(numbers.size(), 100u);
    for (std::size_t i = 1; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], numbers[i - 1] + 1);

    // Every line reaches the file all the same.
    std::string path = view->LogFilePath();
    ASSERT_FALSE(path.empty());
    auto fileHas = [&](const std::string& text) {
        std::ifstream in(path);
        std::string content((std::istreambuf_iterator<char>(in)), {});
        return content.find(text) != std::string::npos;
    };
    ASSERT_TRUE(ProcessUntil([&] { return fileHas(last.toStdString()); })) << [&] {
        std::string listing = path + ":";
        for (const auto& entry : std::filesystem::directory_iterator(home.Dir().file("logs")))
            listing += " " + entry.path().string() + "(" + std::to_string(entry.file_size()) + ")";
        return listing;
    }();
    for (int i : {0, 1, 5000})
        EXPECT_TRUE(fileHas("flood " + std::to_string(i) + "\r\n") ||
                    fileHas("flood " + std::to_string(i) + "\n"))
            << i;
    SaveShot(view->Document().Frame(), "server-log-window.png");

    // Opening the file goes to the desktop opener with its path.
    view->OpenLogFile();
    EXPECT_EQ(opener.opened, std::vector<std::string>{path});
}

TEST_F(LogWindows, EasyMoveDragsTheWindowsByTheirBodies) {
    CLogListView* view = OpenServerLog();
    ASSERT_NE(view, nullptr);
    QWidget* window = view->Document().Frame();
    ASSERT_NE(window, nullptr);
    window->showNormal();
    window->move(20, 20);
    CIPTracertDlg trace;
    trace.show();
    trace.move(100, 100);
    ASSERT_TRUE(ProcessUntil([&] { return window->isVisible() && trace.isVisible(); }));
    ProcessPostedEvents();
    // Off: the body only selects.
    DragBody(view->List()->viewport(), QPoint(30, 20));
    DragBody(&trace, QPoint(30, 20));
    EXPECT_EQ(window->pos(), QPoint(20, 20));
    EXPECT_EQ(trace.pos(), QPoint(100, 100));
    {
        auto lock = LockSettingsForWrite();
        g_ServerConfig.SetServerFlag(1, SF_EASY_DIALOG_MOVE);
    }
    PublishSettings();
    DragBody(view->List()->viewport(), QPoint(30, 20));
    DragBody(&trace, QPoint(-15, 25));
    EXPECT_EQ(window->pos(), QPoint(50, 40));
    EXPECT_EQ(trace.pos(), QPoint(85, 125));
}

// Each log window has its own frame kind; the server log's frame takes a
// right click on its caption without opening the window menu, which a
// group log's caption still opens.
TEST_F(LogWindows, TheServerLogFrameSwallowsARightClickOnItsCaption) {
    AddStaff(LOG_COMMAND);
    CLogListView* server = OpenServerLog();
    ASSERT_NE(server, nullptr);
    CBVSDoc* group = frame->Host().OpenGroupLogWindow("staff");
    ASSERT_NE(group, nullptr);
    struct Window {
        const char* name;
        QWidget* frame;
        bool serverKind;
        bool menu;
    };
    const Window windows[] = {{"server log", server->Document().Frame(), true, false},
                              {"group log", group->Frame(), false, true}};
    // Closes a popup as soon as one is shown, and says so.
    bool menuShown = false;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            menuShown = true;
            popup->close();
        }
    });
    closer.start();
    for (const Window& window : windows) {
        SCOPED_TRACE(window.name);
        auto* child = qobject_cast<QMdiSubWindow*>(window.frame);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(qobject_cast<CBVServerLogChildFrame*>(child) != nullptr, window.serverKind);
        EXPECT_EQ(qobject_cast<CBVGroupLogChildFrame*>(child) != nullptr, !window.serverKind);
        child->showNormal();
        frame->MdiArea()->setActiveSubWindow(child);
        ASSERT_TRUE(ProcessUntil([&] { return child->isVisible() && child->widget(); }));
        const int captionHeight = child->widget()->mapTo(child, QPoint(0, 0)).y();
        ASSERT_GT(captionHeight, 4);
        const QPoint caption = child->mapTo(frame, QPoint(child->width() / 3, captionHeight / 2));
        menuShown = false;
        // Through the main window's window, as the desktop delivers it: the
        // press also makes the context-menu request.
        QTest::mouseClick(frame->windowHandle(), Qt::RightButton, {}, caption);
        EXPECT_EQ(menuShown, window.menu);
    }
}

TEST_F(LogWindows, RightClickMenuCopyAndClear) {
    CLogListView* view = OpenServerLog();
    ASSERT_NE(view, nullptr);
    auto item = std::make_unique<CLogItem>();
    item->m_nCategory = LOG_SERVER;
    item->m_dwFlags = LIF_SERVER | LIF_ERROR;
    item->m_strText = "cannot bind";
    g_pWriteLogManager.load()->PostLog(std::move(item));
    ASSERT_TRUE(ProcessUntil([&] {
        return !Lines(view).isEmpty() && Lines(view).last().endsWith(QStringLiteral("cannot bind"));
    }));

    // On an ordinary line the settings entry and its separator are left out.
    QPointer<QMenu> menu = view->MakeContextMenu();
    ASSERT_TRUE(menu);
    QStringList texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    EXPECT_EQ(texts,
              (QStringList{QStringLiteral("Log 모두 지우기"), QStringLiteral("Log 파일 열기"),
                           QStringLiteral("Log 내용 복사")}));
    delete menu;

    view->CopyLines();
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral(R"((^|\r\n)\[E\] \[00000000\][^\r\n]*, cannot bind\r\n$)"))
                    .match(copied)
                    .hasMatch())
        << copied.toStdString();
    view->ClearLines();
    // The hint the clearing posts has had its turn, and added nothing.
    ProcessPostedEvents();
    EXPECT_EQ(view->List()->ListModel()->rowCount(), 0);
}

// The column fits the widest line: a long line widens it, later short lines
// leave it, and clearing the window narrows it again.
TEST_F(LogWindows, ColumnFollowsTheWidestLineUntilCleared) {
    CLogListView* view = OpenServerLog();
    ASSERT_NE(view, nullptr);
    auto post = [](const std::string& text, DWORD flags = LIF_SERVER) {
        auto item = std::make_unique<CLogItem>();
        item->m_nCategory = LOG_SERVER;
        item->m_dwFlags = flags;
        item->m_strText = text;
        g_pWriteLogManager.load()->PostLog(std::move(item));
    };
    // A raw line, however long, is scrolled to: the column keeps its width
    // until the next formatted line, whose fit takes it in.
    const int before = view->List()->columnWidth(0);
    const std::string rawWide(400, 'R');
    post(rawWide, LIF_SERVER | LIF_RAWTEXT);
    ASSERT_TRUE(ProcessUntil([&] {
        return !Lines(view).isEmpty() && Lines(view).last() == QString::fromStdString(rawWide);
    }));
    EXPECT_EQ(view->List()->columnWidth(0), before);
    const int rawWidth = QFontMetrics(view->List()->font()).horizontalAdvance(Lines(view).last());
    post("formatted");
    ASSERT_TRUE(
        ProcessUntil([&] { return Lines(view).last().endsWith(QStringLiteral("formatted")); }));
    EXPECT_GE(view->List()->columnWidth(0), rawWidth);
    view->ClearLines();

    const std::string wide(300, 'W');
    post(wide);
    ASSERT_TRUE(ProcessUntil([&] {
        return !Lines(view).isEmpty() && Lines(view).last().endsWith(QString::fromStdString(wide));
    }));
    const QFontMetrics metrics(view->List()->font());
    const int wideWidth = metrics.horizontalAdvance(Lines(view).last());
    EXPECT_GE(view->List()->columnWidth(0), wideWidth);
    post("short");
    ASSERT_TRUE(ProcessUntil([&] { return Lines(view).last().endsWith(QStringLiteral("short")); }));
    EXPECT_GE(view->List()->columnWidth(0), wideWidth);
    view->ClearLines();
    EXPECT_LT(view->List()->columnWidth(0), wideWidth);
}

namespace {
class QuietServerLog : public LogWindows {
    DWORD ServerScreen() override { return LOG_TIME | LOG_IP; }
};
} // namespace

// The row images sit on the list's own background: black is the strip's
// mask colour, as in every other list.
TEST_F(QuietServerLog, RowImagesShowTheListsBackground) {
    CLogListView* view = OpenServerLog();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(ProcessUntil([&] { return view->List()->ListModel()->rowCount() >= 2; }));
    view->List()->SetCurSel(-1);
    for (int row : {0, 1}) {
        EXPECT_EQ(view->List()->GetItemImage(row), 7);
        EXPECT_EQ(RowImageCorner(view->List(), row), ListBackground(view->List())) << row;
    }
    const QImage strip = LineImages().Strip();
    for (int image = 0; image < 8; ++image)
        EXPECT_EQ(qAlpha(strip.pixel(image * 16, 0)), 0) << image;
    SaveShot(view->Document().Frame(), "server-log-window-row-images.png");
}

// In a main window of its first size the server log window that start-up
// opens and tiles fits the MDI area, frame and scroll bars in view; opened
// anew it has 590 x 400 and fits as well.
TEST_F(LogWindows, LogWindowFitsTheMdiArea) {
    ASSERT_EQ(frame->size(), QSize(850, 600));
    const QRect area = frame->MdiArea()->viewport()->rect();
    auto describe = [&](QWidget* window) {
        const QRect place = window->geometry();
        return QStringLiteral("%1x%2+%3+%4 in %5x%6")
            .arg(place.width())
            .arg(place.height())
            .arg(place.x())
            .arg(place.y())
            .arg(area.width())
            .arg(area.height())
            .toStdString();
    };
    CBVSDoc* started = frame->Host().FindDocumentByTitle(res::ResourceModule::Text(108));
    ASSERT_NE(started, nullptr);
    QPointer<QWidget> first = started->Frame();
    EXPECT_TRUE(area.contains(first->geometry())) << describe(first);
    // The start-up lines reach the window in its next batch.
    auto* startedView = dynamic_cast<CLogListView*>(started->View());
    ASSERT_NE(startedView, nullptr);
    EXPECT_TRUE(ProcessUntil([&] { return !Lines(startedView).isEmpty(); }));
    SaveShot(frame, "main-window-server-log.png");

    // Closed, the window is opened anew at the first size of every
    // monitoring window.
    first->close();
    ProcessUntil([&] { return first.isNull() || !first->isVisible(); });
    CLogListView* view = OpenServerLog();
    ASSERT_NE(view, nullptr);
    QWidget* window = view->Document().Frame();
    ProcessUntil([&] { return window->size() == QSize(590, 400); });
    EXPECT_EQ(window->size(), QSize(590, 400));
    EXPECT_TRUE(area.contains(window->geometry())) << describe(window);

    // One left larger than the area comes back at that size, inside it.
    window->resize(area.width() + 100, area.height() + 100);
    QPointer<QWidget> closing = window;
    window->close();
    ASSERT_TRUE(ProcessUntil([&] { return closing.isNull() || !closing->isVisible(); }));
    view = OpenServerLog();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Document().Frame()->size(), QSize(590, 400));
    EXPECT_TRUE(area.contains(view->Document().Frame()->geometry()))
        << describe(view->Document().Frame());
}

// With no category shown the window explains how to turn the display on,
// again after clearing; the hint line offers the settings.
TEST_F(QuietServerLog, HintLinesWhenTheDisplayIsOff) {
    CLogListView* view = OpenServerLog();
    ASSERT_NE(view, nullptr);
    const QString hint = res::ResourceModule::Text(57368);
    ASSERT_TRUE(ProcessUntil([&] { return Lines(view).contains(hint); }));
    const int row = int(Lines(view).indexOf(hint));
    EXPECT_EQ(Lines(view).value(row + 1), res::ResourceModule::Text(57369));
    EXPECT_EQ(view->List()->ListModel()->Row(row + 1).data, kLogHintData);
    view->List()->SetCurSel(row + 1);
    QPointer<QMenu> menu = view->MakeContextMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().value(0)->text(), QStringLiteral("Log 설정..."));
    delete menu;
    view->CopyLines();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("[?] ") + hint));
    SaveShot(view->Document().Frame(), "server-log-window-hint.png");

    view->ClearLines();
    EXPECT_EQ(view->List()->ListModel()->rowCount(), 0);
    ASSERT_TRUE(ProcessUntil([&] { return Lines(view).contains(hint); }));
}

namespace {
class NoServerLogFolder : public LogWindows {
    std::string LogFolder() override { return {}; }
};
} // namespace

// The server log switched on with no folder writes no file; the start says
// so once in the window instead of staying silent.
TEST_F(NoServerLogFolder, TheStartSaysOnceThatNoFileIsWritten) {
    CLogListView* view = OpenServerLog();
    ASSERT_NE(view, nullptr);
    const QString notice = res::ResourceModule::Text(64006);
    ASSERT_FALSE(notice.isEmpty());
    auto count = [&] { return int(Lines(view).filter(notice).size()); };
    ASSERT_TRUE(ProcessUntil([&] { return count() > 0; }));
    // Later log cycles do not repeat it: a line posted after a flush of the
    // writer reaches the window behind anything they said.
    g_pWriteLogManager.load()->FlushLogs();
    auto later = std::make_unique<CLogItem>();
    later->m_nCategory = LOG_SERVER;
    later->m_dwFlags = LIF_SERVER | LIF_RAWTEXT;
    later->m_strText = "a later line";
    g_pWriteLogManager.load()->PostLog(std::move(later));
    ASSERT_TRUE(ProcessUntil([&] { return Lines(view).contains(QStringLiteral("a later line")); }));
    EXPECT_EQ(count(), 1);
    SaveShot(view->Document().Frame(), "server-log-window-no-folder.png");
}

// The server log window opened at start (its option is on by default) holds
// the start-up lines from the first, in the order of the log file, and not
// only what came after the window opened.
TEST_F(LogWindows, OpenedAtStartItHoldsTheStartUpLines) {
    CLogListView* view = OpenServerLog();
    ASSERT_NE(view, nullptr);
    // The statistics feed's start is the last line start-up itself writes.
    const QString feedStarted = res::ResourceModule::Text(1203);
    ASSERT_TRUE(ProcessUntil([&] { return Lines(view).contains(feedStarted); }))
        << Lines(view).join(QLatin1Char('\n')).toStdString();
    const QStringList lines = Lines(view);
    auto first = [&](const QString& start) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(start) || lines[i].contains(start))
                return i;
        return -1;
    };
    const int started = first(QStringLiteral("Started Server  Winsocket="));
    const int service = first(QStringLiteral("Starting FTP Service "));
    const int online = first(QStringLiteral("On Line"));
    const int feed = first(feedStarted);
    ASSERT_EQ(started, 0) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(service, started);
    EXPECT_NE(lines[service].indexOf(QStringLiteral("Port = ")), -1)
        << lines[service].toStdString();
    EXPECT_GT(online, service);
    EXPECT_GT(feed, online);
    SaveShot(view->Document().Frame(), "server-log-window-start.png");
}

// A group's window shows that group's lines and closes when a session of
// the group ends; a second ending finds no window.
TEST_F(LogWindows, GroupWindowFollowsItsGroupAndClosesWhenASessionEnds) {
    AddStaff(LOG_COMMAND | LOG_REPLY);
    // The group's own icon: an orange square with a dark border.
    const QColor orange(240, 140, 20);
    const std::string iconFile = home.Dir().file("staff.png");
    {
        QImage icon(32, 32, QImage::Format_ARGB32);
        icon.fill(QColor(60, 40, 0));
        QPainter painter(&icon);
        painter.fillRect(QRect(3, 3, 26, 26), orange);
        painter.end();
        ASSERT_TRUE(icon.save(QString::fromStdString(iconFile)));
        auto lock = LockSettingsForWrite();
        CGroup* staff = g_GroupManager.FindGroup("staff");
        ASSERT_NE(staff, nullptr);
        staff->ICLFileName = iconFile;
        staff->ICLIndex = 0;
    }
    PublishSettings();
    LineClient first(Port());
    Login(first);
    LineClient second(Port());
    Login(second);
    CBVSDoc* doc = frame->Host().OpenGroupLogWindow("staff");
    ASSERT_NE(doc, nullptr);
    auto* view = dynamic_cast<CBVGroupLogView*>(doc->View());
    ASSERT_NE(view, nullptr);
    QPointer<QWidget> window = doc->Frame();
    // The icon file is read off the window's thread and arrives a moment later.
    EXPECT_TRUE(ProcessUntil([&] {
        return window->windowIcon().pixmap(32, 32).toImage().pixelColor(16, 16) == orange;
    }));

    // Lines of the group and of another group, as the log writer hands them on.
    for (const char* group : {"other", "staff"}) {
        auto item = std::make_unique<CLogItem>();
        item->m_nCategory = LOG_COMMAND;
        item->m_dwFlags = LIF_SERVER | LIF_GROUP | LIF_USER;
        item->m_dwObjectID = 0x2A;
        item->m_strUser = "ann";
        item->m_strGroup = group;
        item->m_strAddress = "127.0.0.1";
        item->m_strText = std::string("PWD from ") + group;
        g_pWriteLogManager.load()->PostLog(std::move(item));
    }
    ASSERT_TRUE(ProcessUntil([&] { return Lines(view).filter(QStringLiteral("PWD")).size() > 0; }));
    EXPECT_EQ(Lines(view).filter(QStringLiteral("PWD")),
              QStringList{QStringLiteral("[0000002A] ,  , ann, PWD from staff")});
    SaveShot(window, "group-log-window.png");

    first.Send("QUIT");
    first.ReadLine();
    ASSERT_TRUE(ProcessUntil([&] { return window.isNull(); }));
    EXPECT_EQ(frame->Host().FindDocumentByTitle(QStringLiteral("[G]staff")), nullptr);

    second.Send("QUIT");
    second.ReadLine();
    // The server posts the group's closing before it lets the session go.
    ASSERT_TRUE(ProcessUntil([&] { return app->EngineHost().OnlineCount() == 0; }));
    ASSERT_TRUE(ProcessPostedEvents());
    EXPECT_EQ(frame->Host().FindDocumentByTitle(QStringLiteral("[G]staff")), nullptr);
}

// A language table in front of the built-in one renames the log windows (and
// the new window's default title); the openers still find each open window
// by its kind and group, so opening again brings the same window forward.
TEST_F(LogWindows, LanguageTableRenamesTheLogWindowsAndTheyAreStillFound) {
    AddStaff(LOG_COMMAND | LOG_REPLY);
    // The window start-up opened carries the built-in title: closed, it
    // comes back under the renamed one.
    CBVSDoc* started = frame->FindDocument(EWindowKind::ServerLog);
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(started->Title(), res::ResourceModule::Text(108));
    QPointer<QWidget> first = started->Frame();
    first->close();
    ASSERT_TRUE(ProcessUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return first.isNull();
        },
        2000));

    static const res::StringEntry pack[] = {{108, "Server log"},
                                            {129, "\nSession\nSession"},
                                            {131, "\nGroup log\nGroup log"},
                                            {41054, "Group %s"}};
    struct BuiltInAgain {
        ~BuiltInAgain() { res::SetLanguageTable(nullptr, 0); }
    } builtInAgain;
    res::SetLanguageTable(pack, std::size(pack));

    auto tabText = [&](CBVSDoc* doc) {
        return frame->WindowTabs()->tabText(frame->WindowTabs()->Find(doc));
    };
    const struct {
        std::function<CBVSDoc*()> open;
        QString title;
    } windows[] = {
        {[&] {
             frame->Commands().Dispatch(cmd::kServerLog);
             return frame->FindDocument(EWindowKind::ServerLog);
         },
         QStringLiteral("Server log")},
        {[&] { return frame->Host().OpenGroupLogWindow("staff"); }, QStringLiteral("Group staff")},
    };
    for (const auto& window : windows) {
        SCOPED_TRACE(window.title.toStdString());
        CBVSDoc* doc = window.open();
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->Title(), window.title);
        EXPECT_EQ(doc->Frame()->windowTitle(), window.title);
        EXPECT_EQ(tabText(doc), window.title);
        const int windowCount = static_cast<int>(frame->MdiArea()->subWindowList().size());
        const int tabCount = frame->WindowTabs()->count();
        EXPECT_EQ(window.open(), doc);
        EXPECT_EQ(frame->MdiArea()->subWindowList().size(), windowCount);
        EXPECT_EQ(frame->WindowTabs()->count(), tabCount);
    }
    // Each group keeps a window of its own under the renamed title.
    CBVSDoc* staff = frame->FindDocument(EWindowKind::GroupLog, "staff");
    ASSERT_NE(staff, nullptr);
    EXPECT_EQ(frame->FindDocument(EWindowKind::GroupLog, "other"), nullptr);
    EXPECT_EQ(frame->Host().FindDocumentByTitle(QStringLiteral("Group staff")), staff);

    CBVSDoc* blank = frame->OpenNewWindow();
    ASSERT_NE(blank, nullptr);
    EXPECT_TRUE(blank->Title().startsWith(QStringLiteral("Session")))
        << blank->Title().toStdString();
    blank->Frame()->close();
    frame->ActivateDocument(staff);
    ProcessUntil([&] { return frame->MdiArea()->activeSubWindow() == staff->Frame(); });
    ProcessPostedEvents();
    SaveShot(frame, "main-window-renamed-log-windows.png");
}
