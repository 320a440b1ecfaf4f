#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "UpdaterServers.h"
#include "resources/module/ResourceModule.h"
#include "toolkit/LinkLabel.h"
#include "toolkit/TextProgressBar.h"
#include "updater/ProxySetupDlg.h"
#include "updater/UpdateCheckDlg.h"
#include "updater/UpdateDlg.h"
#include "updater/UpdaterAboutDlg.h"
#include "updater/core/ProgramFinder.h"
#include "updater/core/UpdateJob.h"
#include "updater/core/UpdaterTexts.h"
#include "updater/core/Verify.h"

using namespace kestrin;

namespace {

template <typename Pred> bool ProcessUntil(Pred done, int timeoutMs = 20000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void Screenshot(QWidget* widget, const char* name) {
    std::filesystem::create_directories(BV_ARTIFACT_DIR);
    QCoreApplication::processEvents();
    EXPECT_TRUE(widget->grab().save(QStringLiteral(BV_ARTIFACT_DIR "/") + QLatin1String(name)));
}

// An update host with a signed manifest for the server's session.
class UpdateHost {
public:
    // `checked` names the program the session checks.
    explicit UpdateHost(const std::string& checked = "BrevanedDlgTest") {
        for (const char* folder : {"www/files", "www/software", "program"})
            std::filesystem::create_directories(dir.file(folder));
        WriteBytes(dir.file("www/files/readme.txt"), "Release 2.0.1\n");
        // The checked program has a name of its own, so that no other
        // test's running server counts as one of its copies.
        WriteBytes(dir.file("program/" + checked), "old server");
        WriteBytes(dir.file("program/" + checked + ".version"), "FileVersion=1.0.3\n");
        nginx = std::make_unique<CNginx>(dir.file("www"));
        // The sessions as an English and a Korean user's updater reads them.
        std::string text = "LANG_CODE[0x0409]=E\n[E][MainInfo]MaxSession=1\n"
                           "[E][MainInfo]Session_0001=Brevaned_Enterprise\n"
                           "LANG_CODE[0x0412]=K\n[K][MainInfo]MaxSession=1\n"
                           "[K][MainInfo]Session_0001=Brevaned_Enterprise\n"
                           "[UpdateSessionChkFName]Brevaned_Enterprise=" +
                           checked +
                           "\n"
                           "[UpdateSessionVersion]Brevaned_Enterprise=2.0.1\n"
                           "[UpdateSessionBuild]Brevaned_Enterprise=120\n"
                           "[UpdateSessionCount]Brevaned_Enterprise=1\n"
                           "[UpdateSessionName]Brevaned_Enterprise=srv\n"
                           "[srv0001]GetURL=" +
                           nginx->Url("/files/readme.txt") +
                           "\n[srv0001]Action=MoveContent\n"
                           "[srv0001]SHA256=" +
                           Sha256OfFile(dir.file("www/files/readme.txt")) + "\n[srv0001]Size=14\n";
        WriteBytes(dir.file("www/software/new_softinfo.ini"), text);
        WriteBytes(dir.file("www/software/new_softinfo.ini.sig"), signer.Sign(text));
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("NORVASK"),
                        QStringLiteral("Kestrin"));
        store.setValue(QStringLiteral("Update/Host"), QString::fromStdString(nginx->Host()));
        store.setValue(QStringLiteral("Update/PublicKey"),
                       QString::fromStdString(signer.PublicKey()));
        store.sync();
    }
    std::string Program(const char* name) const { return dir.file(std::string("program/") + name); }

    TempDir dir;
    CTestSigner signer;
    std::unique_ptr<CNginx> nginx;
};

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        SetTextLanguage(kLangEnglish);
        SetPromptHook([this](QWidget*, const QString& text, QMessageBox::StandardButtons buttons) {
            asked << text;
            // What the main dialog showed while the box was up.
            if (dialog)
                shownWhileAsked.push_back({dialog->StatusLabel()->text(), dialog->JobRunning()});
            return buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
        });
    }
    void TearDown() override {
        dialog.reset();
        SetPromptHook(nullptr);
    }
    // Opens the updater of `programDir` for the server's session and waits
    // for its connection check.
    bool OpenUpdater(const std::string& programDir) {
        app = std::make_unique<CUpdaterApp>();
        app->session = QStringLiteral("Brevaned_Enterprise");
        app->programDir = QString::fromStdString(programDir);
        dialog = std::make_unique<CUpdateDlg>(*app);
        dialog->show();
        return ProcessUntil([&] { return dialog->CheckDone(); });
    }
    // Opens the updater of an empty program folder against the update host
    // on `port` and starts its job there.
    bool StartJobAgainst(int port) {
        app = std::make_unique<CUpdaterApp>();
        app->session = QStringLiteral("Brevaned_Enterprise");
        app->programDir = QString::fromStdString(jobProgram.path());
        app->source.host = "127.0.0.1:" + std::to_string(port);
        dialog = std::make_unique<CUpdateDlg>(*app);
        dialog->show();
        if (!ProcessUntil([&] { return dialog->CheckDone(); }))
            return false;
        QTest::mouseClick(dialog->StartButton(), Qt::LeftButton);
        return dialog->JobRunning();
    }
    TempDir jobProgram;
    QStringList asked;
    std::vector<std::pair<QString, bool>> shownWhileAsked;
    std::unique_ptr<CUpdaterApp> app;
    std::unique_ptr<CUpdateDlg> dialog;
};

} // namespace

TEST_F(Dialogs, UpdateCheckAnswersNewerAndNotNewerFromTheSameHost) {
    UpdateHost host;
    {
        CUpdateCheckDlg dialog(nullptr, false, QString(), 0, QStringLiteral("1.0.3"));
        dialog.show();
        EXPECT_TRUE(dialog.CancelButton()->isVisible());
        EXPECT_FALSE(dialog.YesButton()->isVisible());
        Screenshot(&dialog, "update-check-dialog-checking.png");
        ASSERT_TRUE(ProcessUntil([&] { return dialog.YesButton()->isVisible(); }));
        EXPECT_TRUE(dialog.NoButton()->isVisible());
        EXPECT_FALSE(dialog.OkButton()->isVisible());
        EXPECT_FALSE(dialog.CancelButton()->isVisible());
        EXPECT_EQ(dialog.Message()->text(),
                  QString::fromStdString(Format(Text(2100, kLangKorean), "2.0.1")));
        Screenshot(&dialog, "update-check-dialog.png");
        QTest::mouseClick(dialog.NoButton(), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    {
        CUpdateCheckDlg dialog(nullptr, false, QString(), 0, QStringLiteral("2.0.1"),
                               QStringLiteral("120"));
        dialog.show();
        ASSERT_TRUE(ProcessUntil([&] { return dialog.OkButton()->isVisible(); }))
            << dialog.Message()->text().toStdString() << host.nginx->AccessLog();
        EXPECT_FALSE(dialog.YesButton()->isVisible());
        EXPECT_FALSE(dialog.NoButton()->isVisible());
        EXPECT_EQ(dialog.Message()->text(),
                  QString::fromStdString(Format(Text(2101, kLangKorean), "2.0.1")));
        Screenshot(&dialog, "update-check-dialog-up-to-date.png");
    }
}

// The dialog is the server's, in Korean under every locale, answer
// included; the locale's language id picks the manifest's section, so a
// German user, for whom the manifest lists nothing, is told the check failed.
TEST_F(Dialogs, UpdateCheckSpeaksKoreanUnderEveryLocale) {
    UpdateHost host;
    const char* saved = std::getenv("LC_ALL");
    const std::string before = saved ? saved : "";
    const struct {
        const char* locale;
        bool newer;
        const char* shot;
    } cases[] = {
        {"C", true, "update-check-dialog-english-locale.png"},
        {"ko_KR.UTF-8", true, "update-check-dialog-korean.png"},
        {"de_DE.UTF-8", false, "update-check-dialog-german-locale.png"},
    };
    const std::array<const char*, 4> korean = {"예(&Y)", "확인", "아니오(&N)", "취소"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        ::setenv("LC_ALL", c.locale, 1);
        CUpdateCheckDlg dialog(nullptr, false, QString(), 0, QStringLiteral("1.0.3"));
        const QPushButton* buttons[] = {dialog.YesButton(), dialog.OkButton(), dialog.NoButton(),
                                        dialog.CancelButton()};
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(buttons[i]->text(), QString::fromUtf8(korean[i]));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("프로그램 업데이트"));
        EXPECT_EQ(dialog.Message()->text(),
                  QStringLiteral("프로그램이 업데이트 되었는지 확인하고 있습니다"));
        dialog.show();
        ASSERT_TRUE(ProcessUntil(
            [&] { return dialog.YesButton()->isVisible() || dialog.OkButton()->isVisible(); }));
        EXPECT_EQ(dialog.YesButton()->isVisible(), c.newer);
        const QString answer = dialog.Message()->text();
        if (c.newer)
            EXPECT_EQ(answer, QStringLiteral(
                                  "새 버전(2.0.1)이 있습니다.\n다운로드 페이지를 여시겠습니까?"));
        else
            EXPECT_TRUE(answer.startsWith(QStringLiteral("업데이트 확인에 실패했습니다.")))
                << answer.toStdString();
        Screenshot(&dialog, c.shot);
        dialog.reject();
    }
    // A host that cannot be reached: the reason is Korean too.
    CLoopbackPort closed(false);
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("NORVASK"),
                    QStringLiteral("Kestrin"));
    store.setValue(QStringLiteral("Update/Host"),
                   QStringLiteral("127.0.0.1:%1").arg(closed.Port()));
    store.sync();
    {
        CUpdateCheckDlg dialog(nullptr, false, QString(), 0, QStringLiteral("1.0.3"));
        dialog.show();
        ASSERT_TRUE(ProcessUntil([&] { return dialog.OkButton()->isVisible(); }));
        const std::string reason = Format(Text(2001, kLangKorean), "new_softinfo.ini");
        EXPECT_EQ(dialog.Message()->text().toStdString(),
                  Format(Text(2102, kLangKorean), reason.c_str()));
    }
    if (before.empty())
        ::unsetenv("LC_ALL");
    else
        ::setenv("LC_ALL", before.c_str(), 1);
}

TEST_F(Dialogs, UpdateCheckGoesThroughTheServersProxyAndCancelBeforeTheTimerAsksNothing) {
    UpdateHost host;
    TempDir empty;
    CNginx proxy(empty.path(), "  location / { proxy_pass http://127.0.0.1:" +
                                   std::to_string(host.nginx->Port()) + "; }");
    {
        CUpdateCheckDlg dialog(nullptr, true, QStringLiteral("127.0.0.1"), proxy.Port(),
                               QStringLiteral("1.0.3"));
        dialog.show();
        ASSERT_TRUE(ProcessUntil([&] { return dialog.YesButton()->isVisible(); }));
    }
    EXPECT_TRUE(
        proxy.Logged("GET http://" + host.nginx->Host() + "/software/new_softinfo.ini.sig"));
    ASSERT_TRUE(host.nginx->Logged("/software/new_softinfo.ini.sig"));
    std::string before = host.nginx->AccessLog();
    {
        CUpdateCheckDlg dialog(nullptr, false, QString(), 0, QStringLiteral("1.0.3"));
        dialog.show();
        // A timer started after the dialog's own (500 ms) and due later: once
        // it has fired, the dialog's would have fired too.
        bool pastTheDialogsTimer = false;
        QTimer::singleShot(600, [&] { pastTheDialogsTimer = true; });
        QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        ASSERT_TRUE(ProcessUntil([&] { return pastTheDialogsTimer; }));
    }
    EXPECT_EQ(host.nginx->AccessLog(), before);
}

TEST_F(Dialogs, MainDialogChecksTheConnectionAndRunsAWholeUpdate) {
    UpdateHost host;
    ASSERT_TRUE(OpenUpdater(host.dir.file("program")));
    CUpdateDlg& dialog = *this->dialog;
    EXPECT_TRUE(dialog.CheckPassed());
    EXPECT_TRUE(dialog.StartButton()->isEnabled());
    EXPECT_TRUE(asked.isEmpty());
    Screenshot(&dialog, "kestrin-main-dialog.png");
    // The empty progress bar shows its own background colour, away from its
    // centred text.
    const QImage empty = dialog.Progress()->grab().toImage();
    for (QPoint at : {QPoint(2, 2), QPoint(empty.width() - 3, empty.height() - 3)})
        EXPECT_EQ(empty.pixelColor(at), QColor(150, 150, 255));
    EXPECT_EQ(dialog.Progress()->DisplayText(), QStringLiteral("Processing completed 0%"));
    // The start button fits both its captions with room to spare, so it
    // keeps its width and the proxy button its place.
    const QFontMetrics metrics(dialog.StartButton()->font());
    for (unsigned id : {1300u, 110u, 111u})
        EXPECT_GE(dialog.StartButton()->width(),
                  metrics.horizontalAdvance(QText(id)) + 2 * metrics.averageCharWidth());
    const int proxyLeft = dialog.ProxyButton()->x();

    QTest::mouseClick(dialog.StartButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.StartButton()->text(), QText(111));
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.ProxyButton()->x(), proxyLeft);
    EXPECT_FALSE(dialog.ExitButton()->isEnabled());
    ASSERT_TRUE(ProcessUntil([&] { return !asked.isEmpty(); }));
    EXPECT_EQ(asked.last(), QString::fromStdString(Format(Text(2006), 1L)));
    // The completion box comes first, then the job is let go and the
    // status says so.
    ASSERT_FALSE(shownWhileAsked.empty());
    EXPECT_NE(shownWhileAsked.back().first, QText(2005));
    EXPECT_TRUE(shownWhileAsked.back().second);
    EXPECT_FALSE(dialog.JobRunning());
    EXPECT_EQ(dialog.StatusLabel()->text(), QText(2005));
    EXPECT_EQ(dialog.Progress()->GetPos(), 100);
    EXPECT_NE(dialog.Progress()->grab().toImage().pixelColor(2, 2), QColor(150, 150, 255));
    EXPECT_TRUE(dialog.ExitButton()->isEnabled());
    EXPECT_EQ(dialog.StartButton()->text(), QText(110));
    EXPECT_EQ(ReadBytes(host.Program("readme.txt")), "Release 2.0.1\n");
    Screenshot(&dialog, "kestrin-main-dialog-completed.png");
}

// A session that the installed program already carries applies nothing: the
// completion box says there is nothing to update.
TEST_F(Dialogs, AnUpToDateProgramCompletesWithNothingToUpdate) {
    UpdateHost host;
    WriteBytes(host.Program("BrevanedDlgTest.version"), "FileVersion=2.0.1\nPrivateBuild=120\n");
    ASSERT_TRUE(OpenUpdater(host.dir.file("program")));
    QTest::mouseClick(dialog->StartButton(), Qt::LeftButton);
    ASSERT_TRUE(ProcessUntil([&] { return !asked.isEmpty(); }));
    EXPECT_EQ(asked, QStringList{QText(2007)});
    EXPECT_TRUE(ProcessUntil([&] { return !dialog->JobRunning(); }));
    EXPECT_EQ(dialog->StatusLabel()->text(), QText(2005));
    EXPECT_EQ(dialog->StartButton()->text(), QText(110));
    EXPECT_FALSE(std::filesystem::exists(host.Program("readme.txt")));
}

// The check asks whether this machine reaches the update host: a proxy
// that answers does not make an unreachable host reachable.
TEST_F(Dialogs, AFailedConnectionCheckLeavesOnlyExit) {
    CLoopbackPort closed(false);
    TempDir www;
    CNginx proxy(www.path());
    CUpdaterApp app;
    app.session = QStringLiteral("Brevaned_Enterprise");
    app.source.host = "127.0.0.1:" + std::to_string(closed.Port());
    app.proxy = {QStringLiteral("127.0.0.1"), proxy.Port(), 1};
    CUpdateDlg dialog(app);
    dialog.show();
    ASSERT_TRUE(ProcessUntil([&] { return dialog.CheckDone(); }));
    EXPECT_FALSE(dialog.CheckPassed());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QText(2004));
    EXPECT_FALSE(dialog.StartButton()->isEnabled());
    EXPECT_FALSE(dialog.ProxyButton()->isEnabled());
    EXPECT_TRUE(dialog.ExitButton()->isEnabled());
    // The window and its heading show the server's program icon.
    const QImage programIcon = bv::res::ResourceModule::Icon(128).pixmap(32, 32).toImage();
    ASSERT_FALSE(programIcon.isNull());
    EXPECT_EQ(dialog.windowIcon().pixmap(32, 32).toImage(), programIcon);
    const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel* label) {
        return label->pixmap().toImage() == programIcon;
    }));
    Screenshot(&dialog, "kestrin-main-dialog-no-connection.png");
}

// A check that takes its time and then fails: the wait dialog and the wait
// cursor stay up while it runs, and both are gone before box 2004 says so.
TEST_F(Dialogs, TheWaitEndsBeforeTheFailedCheckIsReported) {
    // A listener whose one-place queue is full: the check's connect hangs
    // until its own time limit.
    CLoopbackPort full(false);
    ASSERT_EQ(::listen(full.Fd(), 0), 0);
    std::vector<int> queued;
    for (int i = 0; i < 2; ++i) {
        queued.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(full.Port()));
        ::connect(queued.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    struct SSeen {
        bool waitDialog = false;
        bool waitCursor = false;
    };
    SSeen whileChecking, whileAsked;
    auto look = [](SSeen& seen) {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<CInetCheckWaitDlg*>(widget) && widget->isVisible())
                seen.waitDialog = true;
        seen.waitCursor = QApplication::overrideCursor() &&
                          QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    };
    SetPromptHook([&](QWidget*, const QString& text, QMessageBox::StandardButtons) {
        asked << text;
        look(whileAsked);
        return QMessageBox::Ok;
    });
    CUpdaterApp app;
    app.session = QStringLiteral("Brevaned_Enterprise");
    app.source.host = "127.0.0.1:" + std::to_string(full.Port());
    CUpdateDlg dialog(app);
    // The wait dialog runs its own loop: a timer looks at it from there.
    QTimer probe;
    bool shot = false;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (dialog.CheckDone())
            return;
        look(whileChecking);
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (!shot && qobject_cast<CInetCheckWaitDlg*>(widget) && widget->isVisible()) {
                shot = true;
                Screenshot(widget, "kestrin-wait-dialog-checking.png");
            }
    });
    probe.start(100);
    dialog.show();
    ASSERT_TRUE(ProcessUntil([&] { return dialog.CheckDone(); }, 60000));
    probe.stop();
    EXPECT_FALSE(dialog.CheckPassed());
    EXPECT_TRUE(whileChecking.waitDialog);
    EXPECT_TRUE(whileChecking.waitCursor);
    ASSERT_EQ(asked, QStringList{QText(2004)});
    EXPECT_FALSE(whileAsked.waitDialog);
    EXPECT_FALSE(whileAsked.waitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    for (int fd : queued)
        ::close(fd);
}

// Kestrin's message boxes speak the user's language, Qt's buttons included:
// the box of a failed connection check, clicked away as a user would.
TEST_F(Dialogs, MessageBoxesSpeakTheUsersLanguageButtonsIncluded) {
    const char* saved = std::getenv("LC_ALL");
    const std::string before = saved ? saved : "";
    SetPromptHook(nullptr);
    const struct {
        const char* locale;
        const char* text;
        const char* ok;
        const char* shot;
    } cases[] = {
        {"C", "Failed to connect to the server.", "OK", "kestrin-box-no-connection.png"},
        {"ko_KR.UTF-8", "서버에 연결할 수 없습니다.", "확인",
         "kestrin-box-no-connection-korean.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        ::setenv("LC_ALL", c.locale, 1);
        SetUpdaterLanguage(UserLanguage());
        CLoopbackPort closed(false);
        CUpdaterApp app;
        app.session = QStringLiteral("Brevaned_Enterprise");
        app.source.host = "127.0.0.1:" + std::to_string(closed.Port());
        QString text, ok;
        // The box runs its own loop: a timer finds it there and clicks it.
        QTimer finder;
        QObject::connect(&finder, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !box->button(QMessageBox::Ok))
                return;
            finder.stop();
            text = box->text();
            ok = box->button(QMessageBox::Ok)->text();
            Screenshot(box, c.shot);
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        finder.start(50);
        CUpdateDlg dialog(app);
        dialog.show();
        ASSERT_TRUE(ProcessUntil([&] { return dialog.CheckDone() && !ok.isEmpty(); }));
        EXPECT_EQ(text, QString::fromUtf8(c.text));
        EXPECT_EQ(ok, QString::fromUtf8(c.ok));
    }
    if (before.empty())
        ::unsetenv("LC_ALL");
    else
        ::setenv("LC_ALL", before.c_str(), 1);
    SetUpdaterLanguage(kLangEnglish);
}

TEST_F(Dialogs, EscapeDuringAJobStopsItAndTheDialogStays) {
    // A host that accepts and then never answers.
    CScriptedServer stalled([](int, const std::string&, int stopFd) {
        pollfd p{stopFd, POLLIN, 0};
        ::poll(&p, 1, 60000);
    });
    ASSERT_TRUE(StartJobAgainst(stalled.Port()));
    CUpdateDlg& dialog = *this->dialog;
    ASSERT_TRUE(ProcessUntil(
        [&] { return stalled.Requests() > 0 && !dialog.StatusLabel()->text().isEmpty(); }));
    EXPECT_EQ(dialog.StatusLabel()->text(),
              QString::fromStdString(Format(Text(108), "new_softinfo.ini")));
    EXPECT_EQ(dialog.StartButton()->text(), QText(111));
    Screenshot(&dialog, "kestrin-main-dialog-running.png");
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(asked.last(), QText(105));
    EXPECT_FALSE(dialog.JobRunning());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.ExitButton()->isEnabled());
    // Enter does nothing.
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
}

// A transfer three fifths done shows its bytes, the total and 60 %; the
// close box during the job asks twice, and the second Yes stops the job while
// the dialog stays open.
TEST_F(Dialogs, TheCounterShowsThePartAndTheCloseBoxAsksTwice) {
    CScriptedServer stalling([](int fd, const std::string& request, int stopFd) {
        if (request.rfind("HEAD", 0) == 0) {
            SendText(fd, "HTTP/1.0 405 Not Allowed\r\n\r\n");
            return;
        }
        SendText(fd, "HTTP/1.0 200 OK\r\nContent-Length: 10000\r\n\r\n" + std::string(6000, ';'));
        pollfd p[2] = {{stopFd, POLLIN, 0}, {fd, POLLIN, 0}};
        ::poll(p, 2, 60000);
    });
    ASSERT_TRUE(StartJobAgainst(stalling.Port()));
    CUpdateDlg& dialog = *this->dialog;
    EXPECT_TRUE(ProcessUntil([&] {
        return dialog.CounterLabel()->text() == QStringLiteral("6000/10000[ 60% ]");
    })) << dialog.CounterLabel()->text().toStdString();
    Screenshot(&dialog, "kestrin-main-dialog-transfer.png");
    asked.clear();
    dialog.close();
    EXPECT_EQ(asked, (QStringList{QText(105), QText(105)}));
    EXPECT_FALSE(dialog.JobRunning());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.StartButton()->text(), QText(110));
    EXPECT_TRUE(dialog.ExitButton()->isEnabled());
    EXPECT_TRUE(dialog.ProxyButton()->isEnabled());
}

TEST_F(Dialogs, ADialogDestroyedDuringAJobLeavesTheJobToEndAlone) {
    // A host that sends part of the manifest and then stalls, so the job is
    // mid-transfer, with progress reports on their way, when the dialog goes.
    CScriptedServer stalling([](int fd, const std::string& request, int stopFd) {
        if (request.rfind("HEAD", 0) == 0) {
            SendText(fd, "HTTP/1.0 405 Not Allowed\r\n\r\n");
            return;
        }
        SendText(fd, "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n");
        for (int i = 0; i < 20; ++i)
            SendText(fd, std::string(1000, ';') + "\n");
        pollfd p[2] = {{stopFd, POLLIN, 0}, {fd, POLLIN, 0}};
        ::poll(p, 2, 60000);
    });
    TempDir program;
    CUpdaterApp app;
    app.session = QStringLiteral("Brevaned_Enterprise");
    app.programDir = QString::fromStdString(program.path());
    app.source.host = "127.0.0.1:" + std::to_string(stalling.Port());
    auto* dialog = new CUpdateDlg(app);
    dialog->show();
    ASSERT_TRUE(ProcessUntil([&] { return dialog->CheckDone(); }));
    QTest::mouseClick(dialog->StartButton(), Qt::LeftButton);
    std::weak_ptr<CHTTPWorkThread> job = dialog->Job();
    ASSERT_FALSE(job.expired());
    ASSERT_TRUE(ProcessUntil([&] { return !dialog->CounterLabel()->text().isEmpty(); }));
    delete dialog;
    // The job ends on its own; whatever it still reports goes nowhere.
    EXPECT_TRUE(WaitUntil([&] { return job.expired(); }, 60000));
    QCoreApplication::processEvents();
}

TEST_F(Dialogs, WaitingForTheServerToEndKeepsTheDialogLiveAndStopEndsIt) {
    UpdateHost host;
    // The server's running copy: a shell under the server's name that
    // ignores SIGTERM, so closing it takes the whole wait.
    std::filesystem::remove(host.Program("BrevanedDlgTest"));
    std::filesystem::copy_file("/bin/bash", host.Program("BrevanedDlgTest"));
    std::string installed = ReadBytes(host.Program("BrevanedDlgTest"));
    pid_t running =
        Spawn({host.Program("BrevanedDlgTest"), "-c", "trap '' TERM; while :; do sleep 1; done"});
    ASSERT_TRUE(
        WaitUntil([&] { return !FindRunningCopies(host.Program("BrevanedDlgTest")).empty(); }));
    // No server of another test may get the EXIT request.
    TempDir temp;
    const char* savedTemp = std::getenv("TMPDIR");
    std::string saved = savedTemp ? savedTemp : "";
    ::setenv("TMPDIR", temp.path().c_str(), 1);

    ASSERT_TRUE(OpenUpdater(host.dir.file("program")));
    CUpdateDlg& dialog = *this->dialog;
    QTest::mouseClick(dialog.StartButton(), Qt::LeftButton);
    const QString question =
        QString::fromStdString(Format(Text(2011), "BrevanedDlgTest", "BrevanedDlgTest"));
    ASSERT_TRUE(ProcessUntil([&] { return asked.contains(question); }));
    // The dialog goes on handling events while the job waits for the end.
    ASSERT_TRUE(ProcessUntil([&] { return dialog.JobRunning(); }));
    Screenshot(&dialog, "kestrin-main-dialog-closing-program.png");
    dialog.OnStartStop();
    EXPECT_EQ(asked.last(), QText(105));
    EXPECT_FALSE(dialog.JobRunning());
    // The job's last word is a report without text.
    EXPECT_TRUE(ProcessUntil([&] { return dialog.StatusLabel()->text().isEmpty(); }))
        << dialog.StatusLabel()->text().toStdString();
    // The stop came during the wait: the program was asked about once, the
    // job never got to its second pass, and nothing was applied.
    EXPECT_EQ(asked.count(question), 1);
    EXPECT_FALSE(asked.contains(QText(2003)));
    EXPECT_EQ(ReadBytes(host.Program("BrevanedDlgTest")), installed);
    EXPECT_FALSE(std::filesystem::exists(host.Program("readme.txt")));

    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
    if (saved.empty())
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", saved.c_str(), 1);
}

// Copies of the checked program that the user keeps running in both passes
// end the job with "already running" and a box that names the one copy's
// path, or counts the copies, in the user's language.
TEST_F(Dialogs, ProgramsKeptRunningAreNamedOrCounted) {
    const struct {
        const char* name;
        std::uint16_t language;
        int copies;
    } rows[] = {
        {"one copy", kLangEnglish, 1},
        {"two copies", kLangEnglish, 2},
        {"two copies, Korean", kLangKorean, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        UpdateHost host("KeptRunning");
        const std::string program = host.Program("KeptRunning");
        std::filesystem::remove(program);
        std::filesystem::copy_file("/bin/sleep", program);
        std::vector<pid_t> running;
        for (int i = 0; i < row.copies; ++i)
            running.push_back(Spawn({program, "60"}));
        ASSERT_TRUE(WaitUntil([&] {
            return FindRunningCopies(program).size() == static_cast<std::size_t>(row.copies);
        }));
        SetTextLanguage(row.language);
        // Every question about a copy is answered No.
        SetPromptHook([this](QWidget*, const QString& text, QMessageBox::StandardButtons) {
            asked << text;
            return QMessageBox::No;
        });
        asked.clear();
        ASSERT_TRUE(OpenUpdater(host.dir.file("program")));
        QTest::mouseClick(dialog->StartButton(), Qt::LeftButton);
        ASSERT_TRUE(ProcessUntil([&] { return !dialog->JobRunning(); }));
        ASSERT_TRUE(ProcessUntil([&] { return !dialog->StatusLabel()->text().isEmpty(); }));
        EXPECT_EQ(dialog->StatusLabel()->text(), QText(2003));
        const QString question =
            QString::fromStdString(Format(Text(2011), "KeptRunning", "KeptRunning"));
        EXPECT_EQ(asked.count(question), 2 * row.copies) << asked.join('|').toStdString();
        const QString box =
            row.copies == 1
                ? QString::fromStdString(Format(Text(2008), program.c_str()))
                : QString::fromUtf8(row.language == kLangKorean
                                        ? "여러개의 프로그램이 실행중입니다 2. 프로그램을 "
                                          "종료하세요."
                                        : "2 program(s) running. Close the programs.");
        EXPECT_EQ(asked.last(), box);
        dialog.reset();
        for (pid_t& pid : running)
            StopProcess(pid);
    }
    SetTextLanguage(kLangEnglish);
    // The Korean text counts with "%d", as the system has it.
    EXPECT_STREQ(Text(2009, kLangKorean),
                 "여러개의 프로그램이 실행중입니다 %d. 프로그램을 종료하세요.");
}

// "About ..." sits in the main dialog's context menu: a right click on the
// body and a click on the item open the about box, which OK closes.
TEST_F(Dialogs, TheContextMenuOpensTheAboutBox) {
    UpdateHost host;
    ASSERT_TRUE(OpenUpdater(host.dir.file("program")));
    // The menu and the box each run their own loop; a timer that is busy
    // in one does not fire again, so each has a finder of its own.
    QTimer menuFinder;
    QObject::connect(&menuFinder, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QAction* about = menu ? menu->actions().value(0) : nullptr;
        if (!about || !menu->isVisible())
            return;
        menuFinder.stop();
        EXPECT_EQ(about->text(), QText(101));
        // The item is chosen with the keyboard, as the menu takes it.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QString caption;
    QTimer boxFinder;
    QObject::connect(&boxFinder, &QTimer::timeout, [&] {
        auto* box = qobject_cast<CUpdaterAboutDlg*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        boxFinder.stop();
        caption = box->windowTitle();
        Screenshot(box, "kestrin-about-from-menu.png");
        auto* ok = box->findChild<QPushButton*>();
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    menuFinder.start(50);
    boxFinder.start(50);
    // Through the window, as the system delivers it, so that the press
    // becomes a context-menu request.
    QTest::mouseClick(dialog->windowHandle(), Qt::RightButton, {}, QPoint(dialog->width() / 2, 4));
    EXPECT_TRUE(ProcessUntil([&] { return !caption.isEmpty(); }));
    EXPECT_EQ(caption, QText(100));
    // OK closed the box; the main dialog goes on.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(Dialogs, WaitAndAboutDialogs) {
    CInetCheckWaitDlg wait;
    wait.show();
    Screenshot(&wait, "kestrin-wait-dialog.png");
    CUpdaterAboutDlg about;
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    // The maker's name as a link label: the link colour at rest, the hover
    // colour under the mouse, and a click opens the maker's address.
    bv::tk::CLinkLabel* link = about.Link();
    EXPECT_EQ(link->text(), QText(1016));
    EXPECT_EQ(link->LinkUrl(), QText(1000));
    EXPECT_EQ(link->CurrentColour(), QColor::fromRgb(bv::tk::CLinkLabel::kLinkColour));
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    Screenshot(&about, "kestrin-about-dialog.png");
    QStringList opened;
    bv::tk::CLinkLabel::SetUrlOpener([&](const QUrl& url, int*) {
        opened << url.toString();
        return true;
    });
    QTest::mouseMove(link, link->rect().center());
    EXPECT_TRUE(ProcessUntil([&] {
        return link->CurrentColour() == QColor::fromRgb(bv::tk::CLinkLabel::kHoverColour);
    }));
    Screenshot(&about, "kestrin-about-dialog-hover.png");
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    EXPECT_EQ(opened, QStringList{QText(1000)});
    bv::tk::CLinkLabel::SetUrlOpener(nullptr);
}

TEST_F(Dialogs, ProxyDialogEditsTheValuesOfTheRun) {
    CUpdaterApp app;
    app.proxy = {QStringLiteral("gate"), 3128, 1};
    app.proxyFromCommandLine = true;
    CProxySetupDlg dialog(app);
    dialog.show();
    EXPECT_TRUE(dialog.UseBox()->isChecked());
    EXPECT_EQ(dialog.ServerEdit()->text(), QStringLiteral("gate"));
    EXPECT_EQ(dialog.PortSpin()->value(), 3128);
    Screenshot(&dialog, "kestrin-proxy-dialog.png");

    ::setenv("http_proxy", "http://user@web:8081/", 1);
    QTest::mouseClick(dialog.SystemButton(), Qt::LeftButton);
    ::unsetenv("http_proxy");
    EXPECT_EQ(dialog.ServerEdit()->text(), QStringLiteral("web"));
    EXPECT_EQ(dialog.PortSpin()->value(), 8081);
    // The use box is the user's to change: the system's proxy leaves it.
    EXPECT_TRUE(dialog.UseBox()->isChecked());
    QTest::mouseClick(dialog.UseBox(), Qt::LeftButton, {},
                      QPoint(4, dialog.UseBox()->height() / 2));
    EXPECT_FALSE(dialog.UseBox()->isChecked());
    EXPECT_FALSE(dialog.ServerEdit()->isEnabled());
    EXPECT_FALSE(dialog.PortSpin()->isEnabled());
    Screenshot(&dialog, "kestrin-proxy-dialog-off.png");
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(app.proxy.use, 0);
    EXPECT_EQ(app.proxy.server, QStringLiteral("web"));
    EXPECT_EQ(app.proxy.port, 8081);
    // A proxy from the command line is never written back.
    app.SaveProxySettings();
    EXPECT_EQ(LoadProxySettings().server, QString());
    app.proxyFromCommandLine = false;
    app.SaveProxySettings();
    EXPECT_EQ(LoadProxySettings().server, QStringLiteral("web"));
    EXPECT_EQ(LoadProxySettings().port, 8081);
}

// "Setup Proxy..." saves the values of the run whatever the proxy dialog
// answers: Escape keeps them as they were, OK takes what was typed.
TEST_F(Dialogs, SetupProxySavesTheValuesWhateverTheDialogAnswers) {
    CScriptedServer host([](int, const std::string&, int) {});
    app = std::make_unique<CUpdaterApp>();
    app->session = QStringLiteral("Brevaned_Enterprise");
    app->programDir = QString::fromStdString(jobProgram.path());
    app->source.host = "127.0.0.1:" + std::to_string(host.Port());
    app->proxy = {QStringLiteral("stored"), 3128, 1};
    dialog = std::make_unique<CUpdateDlg>(*app);
    dialog->show();
    ASSERT_TRUE(ProcessUntil([&] { return dialog->CheckDone(); }));
    ASSERT_TRUE(dialog->CheckPassed());
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Escape");
        bool answered = false;
        QTimer::singleShot(0, [&] {
            auto* proxy = qobject_cast<CProxySetupDlg*>(QApplication::activeModalWidget());
            if (!proxy)
                return;
            answered = true;
            proxy->ServerEdit()->selectAll();
            QTest::keyClicks(proxy->ServerEdit(), QStringLiteral("typed"));
            if (ok)
                QTest::mouseClick(proxy->OkButton(), Qt::LeftButton);
            else
                QTest::keyClick(proxy, Qt::Key_Escape);
        });
        QTest::mouseClick(dialog->ProxyButton(), Qt::LeftButton);
        EXPECT_TRUE(answered);
        const SProxySettings saved = LoadProxySettings();
        EXPECT_EQ(saved.server, ok ? QStringLiteral("typed") : QStringLiteral("stored"));
        EXPECT_EQ(saved.port, 3128);
        EXPECT_EQ(saved.use, 1);
    }
}

// Without its program's folder the updater says so and ends before it reads
// its command line; with it, a command line without a session ends it
// silently.
TEST_F(Dialogs, AMissingProgramFolderIsToldAndEndsTheProgram) {
    CUpdaterApp app;
    EXPECT_FALSE(app.programDir.isEmpty());
    app.InitInstance({"Brevaned_Enterprise", "8080"});
    EXPECT_TRUE(asked.isEmpty());
    app.programDir.clear();
    app.InitInstance({"Brevaned_Enterprise"});
    EXPECT_EQ(asked, QStringList{QText(112)});
    EXPECT_TRUE(app.session.isEmpty());
}

TEST(UpdaterCommandLine, SessionAloneOrWithAProxy) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        bool valid;
        const char* host; // nullptr: no proxy given
        int port;
    } cases[] = {
        {"session alone", {"Brevaned_Enterprise"}, true, nullptr, 0},
        {"session and proxy", {"Brevaned_Enterprise", "gate", "3128"}, true, "gate", 3128},
        {"port with letters after it",
         {"Brevaned_Enterprise", "gate", "3128x"},
         true,
         "gate",
         3128},
        {"signed port", {"Brevaned_Enterprise", "gate", "+8080"}, true, "gate", 8080},
        {"negative port", {"Brevaned_Enterprise", "gate", "-5"}, true, "gate", -5},
        {"a fourth field", {"Brevaned_Enterprise", "gate", "3128", "more"}, true, "gate", 3128},
        {"fields in one argument", {"Brevaned_Enterprise gate 3128"}, true, "gate", 3128},
        {"two fields", {"Brevaned_Enterprise", "8080"}, false, nullptr, 0},
        {"third field no number", {"Brevaned_Enterprise", "gate", "x"}, false, nullptr, 0},
        {"number after letters", {"Brevaned_Enterprise", "gate", "x3128"}, false, nullptr, 0},
        {"number too large", {"Brevaned_Enterprise", "gate", "99999999999"}, false, nullptr, 0},
        {"no arguments", {}, false, nullptr, 0},
        {"blanks only", {"  "}, false, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SCommandLine line = ParseUpdaterArguments(c.arguments);
        EXPECT_EQ(line.valid, c.valid);
        if (!c.valid)
            continue;
        EXPECT_EQ(line.session, QStringLiteral("Brevaned_Enterprise"));
        EXPECT_EQ(line.proxyGiven, c.host != nullptr);
        if (c.host) {
            EXPECT_EQ(line.proxyHost, QString::fromLatin1(c.host));
            EXPECT_EQ(line.proxyPort, c.port);
        }
    }
}

TEST(UpdaterCommandLine, SystemProxySettingTexts) {
    struct SCase {
        const char* setting;
        const char* host;
        int port;
    } cases[] = {
        {"ftp=a:21;http=web:3128;https=b:443", "web", 3128},
        {"web:3128", "web", 3128},
        {"web:0", "web", 8080},
        {"web", "web", 1234},
        {"http=web", "web", 1234},
        {"web:3128x", "web", 3128},
        {"web:99999", "web", 8080},
        {"web:-1", "web", 8080},
    };
    for (const SCase& c : cases) {
        QString host;
        int port = 1234;
        ASSERT_TRUE(SplitProxySetting(QString::fromLatin1(c.setting), host, port)) << c.setting;
        EXPECT_EQ(host, QString::fromLatin1(c.host)) << c.setting;
        EXPECT_EQ(port, c.port) << c.setting;
    }
}

TEST(StartUpdater, PassesTheProxyOnlyWhenItsHostIsSet) {
    TempDir dir;
    std::string kestrin = dir.file("Kestrin");
    WriteBytes(kestrin, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/args.$#\"\n");
    ::chmod(kestrin.c_str(), 0755);
    QString folder = QString::fromStdString(dir.path());
    ASSERT_TRUE(StartUpdater(folder, true, QStringLiteral("gate"), 3128));
    ASSERT_TRUE(WaitUntil([&] { return !ReadBytes(dir.file("args.3")).empty(); }));
    EXPECT_EQ(ReadBytes(dir.file("args.3")), "Brevaned_Enterprise|gate|3128|");
    ASSERT_TRUE(StartUpdater(folder, true, QString(), 3128));
    ASSERT_TRUE(WaitUntil([&] { return !ReadBytes(dir.file("args.1")).empty(); }));
    EXPECT_EQ(ReadBytes(dir.file("args.1")), "Brevaned_Enterprise|");
    ::unlink(kestrin.c_str());
    EXPECT_FALSE(StartUpdater(folder, false, QString(), 0));
}

TEST_F(Dialogs, TheUpdateSettingsAsTheReadmeWritesThem) {
    // Kestrin.conf written by hand, in the form the README shows.
    const std::string key = "MHyRkkX90aDPb8hwNHgRg3QRxxVYa45cAZHL0vDWjPU=";
    std::string folder = std::string(std::getenv("XDG_CONFIG_HOME")) + "/NORVASK";
    std::filesystem::create_directories(folder);
    WriteBytes(folder + "/Kestrin.conf", "[Update]\nHost=updates.example.org:8080\n"
                                         "ManifestPath=/software/new_softinfo.ini\n"
                                         "PublicKey=" +
                                             key + "\n");
    SUpdateSource source = LoadUpdateSource();
    EXPECT_EQ(source.host, "updates.example.org:8080");
    EXPECT_EQ(source.manifestPath, "/software/new_softinfo.ini");
    EXPECT_EQ(source.publicKey, key);
}
