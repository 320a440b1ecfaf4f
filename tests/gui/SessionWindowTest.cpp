// The session window following a throttled download through the real
// engine with curl on loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QFrame>
#include <QGroupBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>
#include <vector>

#include "AppTestSupport.h"
#include "LiveAppFixture.h"
#include "PrintTestSupport.h"
#include "engine/FtpEngine.h"
#include "engine/OnLineClient.h"
#include "shell/BVSApp.h"
#include "shell/BVSMainFrame.h"
#include "shell/CommandIds.h"
#include "shell/LogViews.h"
#include "shell/SecureEventLogWnd.h"
#include "shell/SessionTableModel.h"
#include "shell/SessionView.h"
#include "shell/ViewPrinting.h"
#include "store/SecureEvents.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "store/Users.h"
#include "toolkit/FullRowList.h"

using namespace bv;

TEST(SessionTexts, TimeLineHoursWithoutDaysAndNoNegativeSpans) {
    const std::time_t connect = 1000000;
    EXPECT_TRUE(SessionTimeLine(connect, connect, connect + 25 * 3600 + 61)
                    .endsWith(QStringLiteral(" / 1:1:1 / 1:1:1")));
    // A last-activity time after now shows 0, never a wrapped span.
    EXPECT_TRUE(SessionTimeLine(connect, connect + 50, connect + 10)
                    .endsWith(QStringLiteral(" / 0:0:10 / 0:0:0")));
}

TEST(SessionTexts, PathsOfTheModes) {
    CSessionWindowInfo info;
    info.AccountExists = true;
    info.UserID = "ann";
    info.IP = "127.0.0.1";
    info.HomePath = "/srv/ann";
    info.CurDir = "\\docs\\a";
    CSessionTexts t = FormatSessionTexts(info, 0);
    EXPECT_EQ(t.VirtualPath, QStringLiteral("/docs/a"));
    EXPECT_EQ(t.RealPath, QStringLiteral("/srv/ann/docs/a"));
    EXPECT_EQ(t.Address, QStringLiteral("127.0.0.1"));
    info.Host = "box";
    info.State = CSessionState::From(CS_GROUP_MODE);
    info.Mode.CurDir = "\\";
    info.Mode.Root = "/srv/group/";
    t = FormatSessionTexts(info, 0);
    EXPECT_EQ(t.VirtualPath, QStringLiteral("GROUP:/"));
    EXPECT_EQ(t.RealPath, QStringLiteral("/srv/group/"));
    EXPECT_EQ(t.Address, QStringLiteral("127.0.0.1[box]"));
    info.State = CSessionState::From(CS_GROUP_MODE | CS_OTHER_HOME);
    info.Mode.Owner = "bob";
    info.Mode.CurDir = "\\x";
    t = FormatSessionTexts(info, 0);
    EXPECT_EQ(t.VirtualPath, QStringLiteral("[OTHER:bob]:/x"));
    EXPECT_EQ(t.RealPath, QStringLiteral("/srv/group/x"));
    // A download of an empty file: 0 percent of 0 KB.
    info.State = CSessionState::From(CS_RETR_RUNNING);
    info.Transfer = CTransferSnapshot{};
    t = FormatSessionTexts(info, 0);
    EXPECT_EQ(t.ProgressText, QStringLiteral("0% [0/0 KB]"));
    EXPECT_TRUE(t.Speed.isEmpty());
}

// The remaining time is the bytes still to come, in KB, over the speed: of
// 3072 bytes, 2047 moved in a second leave 1025 bytes, 1 KB at 1 KB/s, where
// the KB of the size less the KB moved (3 - 1) would say two seconds.
TEST(SessionTexts, RemainingTimeCountsTheBytesStillToCome) {
    CSessionWindowInfo info;
    info.AccountExists = true;
    info.UserID = "ann";
    info.State = CSessionState::From(CS_RETR_RUNNING);
    info.SpeedLimit = 0;
    struct Case {
        unsigned long long size, bytes;
        int ms;
        const char* speed;
    } cases[] = {
        {3072, 2047, 1000, "Send 1[0] KB/s, 0:0:1"},
        {10240000, 1024000, 10000, "Send 100[0] KB/s, 0:1:30"},
        {100000, 900, 5000, "Send 0[0] KB/s, 0:0:0"},
    };
    for (const Case& c : cases) {
        info.Transfer = CTransferSnapshot{};
        info.Transfer->Size = c.size;
        info.Transfer->Bytes = c.bytes;
        info.TransferStartClock = 1000;
        info.TransferLastClock = 1000 + c.ms;
        EXPECT_EQ(FormatSessionTexts(info, 0).Speed.toStdString(), c.speed) << c.size;
    }
}

namespace {

class SessionWindow : public LiveAppTest {
protected:
    SessionWindow() : LiveAppTest("brevaned-session") {}
    // The id of ann's session once it is online; 0 when none comes.
    DWORD AnnSession() {
        DWORD id = 0;
        ProcessUntil([&] {
            for (const SessionPtr& c : app->Engine()->Clients().GetClients())
                if (c && c->Status().UserID() == "ann")
                    id = c->Status().SessionID();
            return id != 0;
        });
        return id;
    }
    // The window of ann's session once it names her; nullptr when it does not.
    CBVSView* ShowAnnWindow() {
        const DWORD id = AnnSession();
        CBVSView* view = id ? frame->Host().ShowSessionWindow(id) : nullptr;
        if (!view ||
            !ProcessUntil([&] { return view->ControlText(1153) == QStringLiteral("ann"); }))
            return nullptr;
        return view;
    }
};

} // namespace

TEST_F(SessionWindow, FollowsAThrottledDownloadAndClosesWithTheSession) {
    constexpr std::size_t kSize = 2 * 1024 * 1024;
    WriteFile(files + "/big.bin", kSize);
    const std::string logs = home.Dir().file("logs");
    std::filesystem::create_directories(logs);
    {
        // Commands, replies and downloads on screen, with time and address.
        auto lock = LockSettingsForWrite();
        CUser* ann = g_UserManager.FindUser("ann");
        ASSERT_NE(ann, nullptr);
        ann->Log.SetWrite(1);
        ann->Log.SetPathName(logs);
        ann->Log.SetScreenFlag(1, LOG_TIME | LOG_IP | LOG_COMMAND | LOG_REPLY | LOG_DOWNLOAD);
        // The window shows lines from its opening on and opens once USER
        // named the account; a hashed password makes PASS take long enough
        // that curl's login replies still come after it, even on a busy
        // machine.
        ASSERT_TRUE(ann->PrepareStoredPassword());
    }
    PublishSettings();
    const QString base = QStringLiteral("ftp://127.0.0.1:%1/").arg(Port());
    download.start(QStringLiteral("curl"),
                   {QStringLiteral("-sS"), QStringLiteral("-u"), QStringLiteral("ann:secret"),
                    base + QStringLiteral("big.bin"), QStringLiteral("-o"),
                    QString::fromStdString(home.Dir().file("got.bin"))});
    ASSERT_TRUE(download.waitForStarted());
    const DWORD id = AnnSession();
    ASSERT_NE(id, 0u);
    CBVSView* view = frame->Host().ShowSessionWindow(id);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(ProcessUntil([&] {
        return view->ControlText(1158).startsWith(QStringLiteral("Send ")) &&
               view->TransferPercent() > 0;
    })) << view->ControlText(1158).toStdString()
        << " | " << view->ControlText(1151).toStdString();
    EXPECT_EQ(view->ControlText(1153), QStringLiteral("ann"));
    // The window, and its tab, are titled with the account.
    EXPECT_EQ(view->Document().Title(), QStringLiteral("ann"));
    EXPECT_EQ(view->Document().Frame()->windowTitle(), QStringLiteral("ann"));
    EXPECT_TRUE(view->ControlText(1154).startsWith(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(view->ControlText(1156), QStringLiteral("big.bin"));
    EXPECT_EQ(view->ControlText(1157), QStringLiteral("/"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^Send \d+\[64\] KB/s, \d+:\d+:\d+$)"))
                    .match(view->ControlText(1158))
                    .hasMatch())
        << view->ControlText(1158).toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d+% \[\d+/2048 KB\]$)"))
                    .match(view->ControlText(1151))
                    .hasMatch())
        << view->ControlText(1151).toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"( / \d+:\d+:\d+ / \d+:\d+:\d+$)"))
                    .match(view->ControlText(1167))
                    .hasMatch())
        << view->ControlText(1167).toStdString();
    // The session's log lines from the window's opening on, each with the
    // image of its kind and the account's columns.
    tk::FullRowListModel* lines = view->LogList()->ListModel();
    const QString objectId = QStringLiteral("[%1]").arg(id, 8, 16, QLatin1Char('0')).toUpper();
    ASSERT_TRUE(ProcessUntil([&] {
        for (int row = 0; row < lines->rowCount(); ++row)
            if (lines->Row(row).image == kLogImageReply)
                return true;
        return false;
    })) << LogViewClipboardText(*lines).toStdString();
    for (int row = 0; row < lines->rowCount(); ++row) {
        if (lines->Row(row).image == kLogImageRaw)
            continue; // the server's own text, as it stands
        const QString text = lines->Row(row).cells.at(0);
        EXPECT_TRUE(text.startsWith(objectId)) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("[127.0.0.1],  , ann, ")) ||
                    text.contains(QStringLiteral(" 127.0.0.1,  , ann, ")))
            << text.toStdString();
    }
    const QString copied = LogViewClipboardText(*lines);
    EXPECT_TRUE(copied.contains(QStringLiteral("\r\n[C] ") + objectId)) << copied.toStdString();
    EXPECT_TRUE(copied.contains(QStringLiteral("\r\n[R] ") + objectId)) << copied.toStdString();
    ProcessPostedEvents();
    std::filesystem::create_directories(BV_ARTIFACT_DIR);
    CBVSDoc* doc = &view->Document();
    EXPECT_TRUE(doc->Frame()->grab().save(QStringLiteral(BV_ARTIFACT_DIR "/session-window.png")));

    // A right click on the body offers the session's commands without the
    // two that show a session window; one on the list offers the log's.
    auto menuAfter = [&](QWidget* target) -> QMenu* {
        const QList<QMenu*> before = view->findChildren<QMenu*>();
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5),
                                target->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(target, &click);
        for (QMenu* menu : view->findChildren<QMenu*>())
            if (!before.contains(menu))
                return menu;
        return nullptr;
    };
    auto texts = [](QMenu* menu) {
        QStringList all;
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && action->isVisible())
                all << action->text();
        return all;
    };
    QMenu* body = menuAfter(view);
    ASSERT_NE(body, nullptr);
    const QStringList bodyTexts = texts(body);
    EXPECT_FALSE(bodyTexts.contains(QStringLiteral("정보 윈도우 보이기")));
    EXPECT_EQ(bodyTexts.value(0), QStringLiteral("강제종료")) << bodyTexts.join('|').toStdString();
    body->close();
    QMenu* logMenu = menuAfter(view->LogList()->viewport());
    ASSERT_NE(logMenu, nullptr);
    ASSERT_NE(logMenu, body);
    QAction* clear = nullptr;
    for (QAction* action : logMenu->actions()) {
        EXPECT_NE(action->data().toInt(), int(ID_LOG_SETTINGS));
        if (action->data().toInt() == ID_LOG_OPEN_FILE) {
            EXPECT_TRUE(action->isEnabled());
        }
        if (action->data().toInt() == ID_LOG_CLEAR)
            clear = action;
    }
    ASSERT_NE(clear, nullptr);

    // With nothing left on screen, clearing shows the two hint lines.
    {
        auto lock = LockSettingsForWrite();
        g_UserManager.FindUser("ann")->Log.SetScreenFlag(0, LOG_COMMAND | LOG_REPLY | LOG_DOWNLOAD);
    }
    PublishSettings();
    clear->trigger();
    logMenu->close();
    ASSERT_TRUE(ProcessUntil([&] { return lines->rowCount() == 2; }));
    EXPECT_EQ(lines->Row(0).image, kLogImageHint);
    EXPECT_EQ(lines->Row(1).data, kLogHintData);
    EXPECT_TRUE(lines->Row(0).cells.at(0).contains(QStringLiteral("[사용자 계정 관리]")));
    view->LogList()->SetCurSel(0);
    QMenu* hintMenu = menuAfter(view->LogList()->viewport());
    ASSERT_NE(hintMenu, nullptr);
    EXPECT_EQ(hintMenu->actions().value(0)->data().toInt(), int(ID_LOG_SETTINGS));
    hintMenu->close();

    // The session ends: its window closes.
    QPointer<CBVSView> watched(view);
    download.kill();
    download.waitForFinished(5000);
    ASSERT_TRUE(ProcessUntil([&] { return watched.isNull(); }));
}

namespace {

// One small upload over a passive data connection of `session`; the reply
// that ends it ("226 ..." on success).
std::string StoreOverPassive(LineClient& session, const std::string& name) {
    session.Send("PASV");
    const std::string reply = session.ReadReply();
    // 227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)
    const std::size_t open = reply.find('(');
    int parts[6] = {};
    if (reply.substr(0, 3) != "227" || open == std::string::npos ||
        std::sscanf(reply.c_str() + open, "(%d,%d,%d,%d,%d,%d)", &parts[0], &parts[1], &parts[2],
                    &parts[3], &parts[4], &parts[5]) != 6)
        return reply;
    const int data = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(parts[4] * 256 + parts[5]));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(data, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(data);
        return "no data connection";
    }
    session.Send("STOR " + name);
    const std::string started = session.ReadReply();
    if (started.substr(0, 3) != "150") {
        ::close(data);
        return started;
    }
    const std::string body = "uploaded\n";
    [[maybe_unused]] ssize_t sent = ::send(data, body.data(), body.size(), MSG_NOSIGNAL);
    ::close(data);
    return session.ReadReply();
}

} // namespace

// With UpRatios 3 the middle pair counts down the uploads still needed
// before the next download credit, and starts again at 3 with the credit.
TEST_F(SessionWindow, RatioLineShowsTheUploadsStillNeeded) {
    {
        auto lock = LockSettingsForWrite();
        CUser* ann = g_UserManager.FindUser("ann");
        ASSERT_NE(ann, nullptr);
        ann->UpRatios = 3;
        ann->DownRatios = 1;
    }
    PublishSettings();
    LineClient session(Port());
    ASSERT_NO_FATAL_FAILURE(LogIn(session, "ann", "secret"));
    ASSERT_EQ(StoreOverPassive(session, "one.txt").substr(0, 3), "226");
    // The session counts an upload after its reply: NOOP comes after that.
    session.Send("NOOP");
    ASSERT_EQ(session.ReadReply().substr(0, 3), "200");
    DWORD id = 0;
    for (const SessionPtr& c : app->Engine()->Clients().GetClients())
        if (c && c->Status().UserID() == "ann")
            id = c->Status().SessionID();
    ASSERT_NE(id, 0u);
    CBVSView* view = frame->Host().ShowSessionWindow(id);
    ASSERT_NE(view, nullptr);

    const struct {
        int uploads;
        const char* line;
    } steps[] = {
        {1, "T[1/0] U[2/0] R[3/1]"}, // two more before the first credit
        {2, "T[2/0] U[1/0] R[3/1]"},
        {3, "T[3/0] U[3/1] R[3/1]"}, // one credit, and three again for the next
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.uploads);
        if (step.uploads > 1) {
            ASSERT_EQ(StoreOverPassive(session, "more" + std::to_string(step.uploads) + ".txt")
                          .substr(0, 3),
                      "226");
            // The window refreshes after each command.
            session.Send("NOOP");
            ASSERT_EQ(session.ReadReply().substr(0, 3), "200");
        }
        EXPECT_TRUE(ProcessUntil([&] {
            return view->ControlText(1155) == QString::fromLatin1(step.line);
        })) << view->ControlText(1155).toStdString();
        if (step.uploads == 1) {
            std::filesystem::create_directories(BV_ARTIFACT_DIR);
            EXPECT_TRUE(view->Document().Frame()->grab().save(
                QStringLiteral(BV_ARTIFACT_DIR "/session-window-ratio.png")));
        }
    }
}

// The window shows what the sessions model keeps of its session, with no
// timer of its own: an upload counted after its reply and the idle time
// moving on come with the model's tick, with no command after them; the
// window closes when the session leaves.
TEST_F(SessionWindow, FollowsItsSessionThroughTheModel) {
    LineClient session(Port());
    ASSERT_NO_FATAL_FAILURE(LogIn(session, "ann", "secret"));
    session.Send("MKD sub");
    ASSERT_EQ(session.ReadReply().substr(0, 3), "257");
    CBVSView* view = ShowAnnWindow();
    ASSERT_NE(view, nullptr);
    const DWORD id = view->SessionKey();
    EXPECT_TRUE(view->findChildren<QTimer*>().isEmpty());
    CSessionTableModel& sessions = frame->Sessions();

    session.Send("CWD sub");
    ASSERT_EQ(session.ReadReply().substr(0, 3), "250");
    EXPECT_TRUE(ProcessUntil([&] { return view->ControlText(1157) == QStringLiteral("/sub"); }))
        << view->ControlText(1157).toStdString();
    ASSERT_EQ(StoreOverPassive(session, "one.txt").substr(0, 3), "226");
    EXPECT_TRUE(ProcessUntil([&] {
        return view->ControlText(1155).startsWith(QStringLiteral("T[1/0] "));
    })) << view->ControlText(1155).toStdString();
    // No transfer running: the gauge shows its empty percentage.
    EXPECT_EQ(view->ControlText(1151), QStringLiteral("0%"));
    EXPECT_EQ(view->TransferPercent(), 0);
    CSessionWindowInfo info;
    ASSERT_TRUE(sessions.WindowInfo(id, &info));
    EXPECT_EQ(info.FilesUp, 1);
    EXPECT_EQ(view->ControlText(1153), QString::fromStdString(info.UserID));
    const QString timeLine = view->ControlText(1167);
    EXPECT_TRUE(ProcessUntil([&] { return view->ControlText(1167) != timeLine; }))
        << timeLine.toStdString();
    std::filesystem::create_directories(BV_ARTIFACT_DIR);
    EXPECT_TRUE(view->Document().Frame()->grab().save(
        QStringLiteral(BV_ARTIFACT_DIR "/session-window-folder.png")));

    QPointer<CBVSView> watched(view);
    session.Send("QUIT");
    EXPECT_EQ(session.ReadReply().substr(0, 3), "221");
    ASSERT_TRUE(ProcessUntil([&] { return watched.isNull(); }));
    EXPECT_FALSE(sessions.WindowInfo(id, &info));
}

namespace {

// The form's controls that show something, in the view's coordinates: no
// two of them may share a pixel (a group box holds its own rows).
std::vector<std::pair<QWidget*, QRect>> FormControls(CBVSView* view) {
    std::vector<std::pair<QWidget*, QRect>> controls;
    for (QWidget* w : view->findChildren<QWidget*>()) {
        const bool shows = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                           qobject_cast<QProgressBar*>(w) || qobject_cast<QGroupBox*>(w) ||
                           qobject_cast<CLogPane*>(w);
        if (shows && w->isVisibleTo(view))
            controls.emplace_back(w, QRect(w->mapTo(view, QPoint(0, 0)), w->size()));
    }
    return controls;
}

int OverlappingPairs(CBVSView* view) {
    const auto controls = FormControls(view);
    int overlaps = 0;
    for (std::size_t i = 0; i < controls.size(); ++i)
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            QWidget* a = controls[i].first;
            QWidget* b = controls[j].first;
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            if (controls[i].second.intersects(controls[j].second)) {
                ADD_FAILURE() << a->metaObject()->className() << " over "
                              << b->metaObject()->className();
                ++overlaps;
            }
        }
    return overlaps;
}

} // namespace

// The window opens at the first size of every monitoring window, shrunk to
// its form: nothing scrolls, the log shows several lines. Made smaller (the
// event panel docked under the windows), the form keeps its rows apart and
// scrolls, by the wheel as by its bar.
TEST_F(SessionWindow, OpensFittedToItsFormAndScrollsWhenSmaller) {
    LineClient session(Port());
    ASSERT_NO_FATAL_FAILURE(LogIn(session, "ann", "secret"));
    CBVSView* view = ShowAnnWindow();
    ASSERT_NE(view, nullptr);
    QWidget* window = view->Document().Frame();
    ProcessPostedEvents();
    EXPECT_LE(window->width(), 590);
    EXPECT_LE(window->height(), 400);
    EXPECT_GE(window->height(), 300);
    const QSize design = view->FormDesignSize();
    EXPECT_GE(view->width(), design.width());
    EXPECT_GE(view->height(), design.height());
    auto* scroller = view->findChild<QScrollArea*>();
    ASSERT_NE(scroller, nullptr);
    EXPECT_FALSE(scroller->verticalScrollBar()->isVisible());
    EXPECT_EQ(OverlappingPairs(view), 0);
    tk::CFullRowListCtrl* list = view->LogList();
    ASSERT_GT(list->ListModel()->rowCount(), 0);
    const int rowHeight = list->rowHeight(0);
    ASSERT_GT(rowHeight, 0);
    EXPECT_GE(list->viewport()->height() / rowHeight, 4);
    SaveShot(window, "session-window-fitted.png");

    // The three etched lines part the account, the usage and the paths from
    // what follows, each across the whole form and stretched with the view.
    std::vector<QFrame*> lines;
    for (int id :
         {CBVSView::kAccountSeparator, CBVSView::kUsageSeparator, CBVSView::kPathSeparator}) {
        auto* line = view->findChild<QFrame*>(QString::number(id));
        ASSERT_NE(line, nullptr) << id;
        EXPECT_EQ(line->frameShape(), QFrame::HLine) << id;
        EXPECT_EQ(line->frameShadow(), QFrame::Sunken) << id;
        EXPECT_TRUE(line->isVisible()) << id;
        lines.push_back(line);
    }
    auto* form = lines.front()->parentWidget();
    EXPECT_LT(lines[0]->y(), lines[1]->y());
    EXPECT_LT(lines[1]->y(), lines[2]->y());
    // Across the form but for its margins, at any width of the window.
    auto across = [&] {
        for (QFrame* line : lines)
            if (line->width() != form->width() - 16)
                return false;
        return true;
    };
    EXPECT_TRUE(across()) << lines.front()->width() << " in " << form->width();
    const QSize fitted = window->size();
    const int before = lines.front()->width();
    window->resize(fitted.width() + 80, fitted.height());
    ASSERT_TRUE(ProcessUntil([&] { return lines.front()->width() > before; }))
        << lines.front()->width() << " in " << form->width() << ", window " << window->width();
    EXPECT_TRUE(across()) << lines.front()->width() << " in " << form->width();
    SaveShot(window, "session-window-separators.png");
    window->resize(fitted);

    // Docking the security event panel narrows the area: the window keeps
    // inside it and scrolls its form.
    if (!frame->EventBar()->isVisibleTo(frame))
        frame->Commands().Dispatch(cmd::kEventLog);
    frame->resize(850, 600);
    window->resize(590, 310);
    ProcessPostedEvents();
    EXPECT_EQ(OverlappingPairs(view), 0);
    QScrollBar* bar = scroller->verticalScrollBar();
    ASSERT_TRUE(ProcessUntil([&] { return bar->isVisible(); }));
    EXPECT_EQ(bar->value(), 0);
    // The wheel scrolls the form (a label passes it on to the form's area).
    QWidget* area = scroller->viewport();
    QWheelEvent wheel(QPointF(5, 5), area->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(area, &wheel);
    EXPECT_TRUE(ProcessUntil([&] { return bar->value() > 0; }));
    SaveShot(frame, "session-window-with-event-panel.png");
    frame->Commands().Dispatch(cmd::kEventLog);
}

// The log list is a list control placed in the form, not a list window: the
// skin's list message reaches it and the list-window message does not.
TEST_F(SessionWindow, LogListIsAListControl) {
    LineClient session(Port());
    ASSERT_NO_FATAL_FAILURE(LogIn(session, "ann", "secret"));
    CBVSView* view = ShowAnnWindow();
    ASSERT_NE(view, nullptr);
    tk::CFullRowListCtrl* list = view->LogList();
    tk::BackgroundBitmapEvent window(tk::BackgroundBitmapEvent::kListWindow, 1, 149);
    QApplication::sendEvent(list, &window);
    EXPECT_EQ(window.result, 0);
    EXPECT_FALSE(list->HasBkBitmap());
    tk::BackgroundBitmapEvent control(tk::BackgroundBitmapEvent::kList, 1, 149);
    EXPECT_TRUE(QApplication::sendEvent(list, &control));
    EXPECT_EQ(control.result, 1);
    EXPECT_TRUE(list->HasBkBitmap());
}

// With the event panel docked the window area is shorter than a session
// window: the area shows its scroll bar, and scrolling it brings the
// window's bottom edge into view.
TEST_F(SessionWindow, AreaScrollsToAWindowPastItsBottom) {
    LineClient session(Port());
    ASSERT_NO_FATAL_FAILURE(LogIn(session, "ann", "secret"));
    if (!frame->EventBar()->isVisibleTo(frame))
        frame->Commands().Dispatch(cmd::kEventLog);
    frame->resize(850, 600);
    CBVSView* view = ShowAnnWindow();
    ASSERT_NE(view, nullptr);
    auto* window = qobject_cast<QMdiSubWindow*>(view->Document().Frame());
    ASSERT_NE(window, nullptr);
    QMdiArea* mdi = frame->MdiArea();
    ASSERT_TRUE(ProcessUntil([&] { return mdi->height() < 400; })) << mdi->height();
    window->resize(590, 400);
    window->move(0, 0);
    QScrollBar* bar = mdi->verticalScrollBar();
    ASSERT_TRUE(ProcessUntil([&] { return bar->isVisible() && bar->maximum() > 0; }));
    EXPECT_GT(window->geometry().bottom(), mdi->viewport()->height());
    // The wheel over the area's bar scrolls it down to the window's bottom.
    const QPoint at(bar->width() / 2, bar->height() / 2);
    const auto bottomShown = [&] {
        return window->geometry().bottom() < mdi->viewport()->height();
    };
    for (int turn = 0; turn < 40 && !bottomShown() && bar->value() < bar->maximum(); ++turn) {
        QWheelEvent wheel(at, bar->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(bar, &wheel);
        QApplication::processEvents();
    }
    EXPECT_GT(bar->value(), 0);
    EXPECT_TRUE(bottomShown()) << window->geometry().bottom() << " past "
                               << mdi->viewport()->height();
    SaveShot(frame, "session-window-event-panel-docked.png");
    frame->Commands().Dispatch(cmd::kEventLog);
}

TEST_F(SessionWindow, PrintsAsShownAndReportsAFolderItCannotOpen) {
    LineClient client(Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_EQ(client.ReadReply().substr(0, 3), "220");
    client.Send("USER ann");
    ASSERT_EQ(client.ReadReply().substr(0, 3), "331");
    client.Send("PASS secret");
    ASSERT_EQ(client.ReadReply().substr(0, 3), "230");
    CBVSView* view = ShowAnnWindow();
    ASSERT_NE(view, nullptr);
    // The print commands print the active session window.
    EXPECT_EQ(frame->PrintableView(), view);

    // The page shows the window as it looks on screen.
    ExpectPageShowsView(PrintedPage(view, "session-window-print"), view);

    ShootPrintPreview(view, frame, "session-window-print-preview.png");

    // The real folder opens while it exists; once gone it is reported.
    {
        auto lock = LockSettingsForWrite();
        if (!g_SecureManager.FindEvent(SEID_SERVER_SYSTEM_ERROR))
            g_SecureManager.SetDefaultServerEvents();
    }
    PublishSettings();
    RecordingOpener opener;
    frame->SetOpener(&opener);
    EXPECT_TRUE(view->OpenRealFolder());
    EXPECT_EQ(opener.opened.size(), 1u);
    std::filesystem::remove_all(files);
    EXPECT_FALSE(view->OpenRealFolder());
    EXPECT_EQ(opener.opened.size(), 1u);
    frame->SetOpener(nullptr);
    auto* events = frame->findChild<CSecureEventLogWnd*>();
    ASSERT_NE(events, nullptr);
    const std::string path = view->RealPath();
    EXPECT_TRUE(ProcessUntil([&] {
        for (int row = 0; row < events->List(0)->ListModel()->rowCount(); ++row)
            if (const CSecureEventNotify* record = events->Record(0, row);
                record && record->UserID == path)
                return true;
        return false;
    })) << path;
}
