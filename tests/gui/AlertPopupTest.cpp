// The alert pop-up: its size follows the text's line of most bytes, and a
// failed login through a real client raises it without taking the focus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "AppTestSupport.h"
#include "LiveAppFixture.h"
#include "engine/FtpEngine.h"
#include "guibase/AlertPopup.h"
#include "shell/BVSApp.h"
#include "shell/BVSMainFrame.h"
#include "store/SecureEvents.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "store/Users.h"

using namespace bv;

// Three non-blank lines, the widest "bbbb": the pop-up is its text size plus 12 in each direction,
// and one "bbbb" line must be as wide as the three-line text.
TEST(AlertPopupSize, MeasuredOnTheLineOfMostBytes) {
    CAlertPopupWnd popup(nullptr);
    popup.m_strText = QStringLiteral("a\r\nbbbb\r\n\r\ncc");
    popup.SizeToText();
    const QSize three = popup.TextSize();
    EXPECT_EQ(popup.size(), three + QSize(12, 12));
    popup.m_strText = QStringLiteral("bbbb");
    popup.SizeToText();
    EXPECT_EQ(popup.TextSize().width(), three.width());
    // Each line adds its height less one pixel, plus one pixel overall: if one line measures 15,
    // three measure 3 * 14 + 1 = 43.
    EXPECT_EQ((three.height() - 1), 3 * (popup.TextSize().height() - 1));
    // Blank lines count for nothing; an empty text gives 13 x 13.
    popup.m_strText = QStringLiteral("\r\n\r\n");
    popup.SizeToText();
    // With no line the text size is 1 x 1 (13 less the 12), which also fits the height rule for
    // zero lines.
    EXPECT_EQ(popup.size(), QSize(13, 13));
}

TEST(AlertPopupForms, TransientNoticeShowsOverItsDialogAndDeletesItself) {
    QDialog owner;
    owner.setWindowTitle(QStringLiteral("owner"));
    owner.resize(420, 260);
    auto* edit = new QLineEdit(&owner);
    owner.show();
    edit->setFocus();
    // The owner must be active with the edit focused first; otherwise the later checks that the
    // notice takes neither activation nor focus prove nothing.
    ProcessUntil([&] { return QApplication::activeWindow() == &owner && edit->hasFocus(); });
    const QString text = QString::fromUtf8("변경하신 작업이 취소 되었습니다.");
    QPointer<CAlertPopupWnd> notice = ShowTransientNotice(&owner, ColorFromRef(0x3CFFFF), text);
    ASSERT_FALSE(notice.isNull());
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->IsAutoDelete());
    EXPECT_EQ(notice->ShownText(), text);
    EXPECT_EQ(notice->DisplayMs(), 500);
    EXPECT_EQ(notice->size(), notice->TextSize() + QSize(12, 12));
    // Centred over the owner, with a Manhattan tolerance of 2 pixels for halving odd sizes.
    const QPoint offset = notice->frameGeometry().center() - owner.frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 2);
    // Light yellow inside a one-pixel black frame; black text.
    const QImage picture = notice->grab().toImage();
    EXPECT_EQ(picture.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(picture.pixelColor(2, 2), QColor(0xFF, 0xFF, 0x3C));
    EXPECT_NE(QApplication::activeWindow(), notice.data());
    EXPECT_FALSE(notice->hasFocus());
    {
        // The notice as it shows over its dialog.
        QPixmap shot = owner.grab();
        QPainter painter(&shot);
        painter.drawPixmap(notice->geometry().topLeft() - owner.geometry().topLeft(),
                           notice->grab());
        painter.end();
        std::filesystem::create_directories(BV_ARTIFACT_DIR);
        EXPECT_TRUE(shot.save(QStringLiteral(BV_ARTIFACT_DIR "/alert-popup-notice.png")));
    }
    // The QPointer turns null once the notice deletes itself after its 500 ms.
    ASSERT_TRUE(ProcessUntil([&] { return notice.isNull(); }));

    // A double click ends the next one at once.
    notice = ShowTransientNotice(&owner, ColorFromRef(0x3CFFFF), text);
    ASSERT_FALSE(notice.isNull());
    QTest::mouseDClick(notice.data(), Qt::LeftButton);
    // The double click hides it at once, but the object lives until its deferred delete is
    // handled.
    EXPECT_FALSE(notice.isNull() || notice->isVisible());
    // The click came from outside any event loop: delete as the loop would.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(notice.isNull());
}

// The alert sits over the main window's centre with the frame's right and
// bottom edges counted past its last pixels, for even and odd frame sizes.
TEST(AlertPopupForms, CentredOnTheMainWindowForEvenAndOddSizes) {
    QWidget main;
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    CAlertPopupWnd popup(&main);
    popup.m_strText = QStringLiteral("x");
    popup.m_nShowTime = 60;
    popup.ShowCurrent();
    // Measured once, since the text, and so the size, is the same for every frame.
    const int w = popup.width(), h = popup.height();
    for (const QRect& frame : {QRect(100, 80, 400, 300), QRect(101, 81, 401, 301),
                               QRect(40, 30, 251, 180), QRect(10, 10, 120, 90)}) {
        SCOPED_TRACE(frame.width());
        main.setGeometry(frame);
        ASSERT_TRUE(ProcessUntil([&] { return main.geometry() == frame; }));
        const QRect m = main.frameGeometry();
        popup.CenterOnMainWnd();
        // Integer halving: for a frame left of 101 and width 401 the centre x is (202 + 401) / 2 =
        // 301, and the pop-up's half width is rounded down too.
        EXPECT_EQ(popup.pos(), QPoint((2 * m.left() + m.width()) / 2 - w / 2,
                                      (2 * m.top() + m.height()) / 2 - h / 2));
    }
    popup.Close();
}

// Clicked into, the alert is the active window, so Esc or Enter closes it;
// left alone after the click it hands the activation back within 400 ms.
TEST(AlertPopupForms, AClickActivatesItBrieflyAndEscOrEnterHidesIt) {
    QWidget main;
    main.resize(400, 300);
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    CAlertPopupWnd popup(&main);
    popup.m_strText = QStringLiteral("Wrong password");
    popup.m_nShowTime = 60;
    // Clicks the pop-up's own window at its centre, then waits until it is the active window.
    auto clickIn = [&] {
        QTest::mouseClick(popup.windowHandle(), Qt::LeftButton, {}, popup.rect().center());
        return ProcessUntil([&] { return QApplication::activeWindow() == &popup; });
    };
    popup.ShowCurrent();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
    // Showing alone leaves the main window active.
    EXPECT_EQ(QApplication::activeWindow(), &main);
    ASSERT_TRUE(clickIn());
    // The activation goes back to the main window, with 2000 ms allowed, and the pop-up stays up.
    EXPECT_TRUE(ProcessUntil([&] { return QApplication::activeWindow() == &main; }, 2000));
    EXPECT_TRUE(popup.IsShowing());
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(int(key));
        // Main is made active again each round, so the click that follows is what activates the
        // pop-up.
        main.activateWindow();
        ASSERT_TRUE(ProcessUntil([&] { return QApplication::activeWindow() == &main; }));
        // The previous round's key hid the pop-up, so it is shown again before the click.
        popup.ShowCurrent();
        // On failure the message names the class of whatever window was active instead.
        ASSERT_TRUE(clickIn()) << (QApplication::activeWindow()
                                       ? QApplication::activeWindow()->metaObject()->className()
                                       : "none");
        QTest::keyClick(popup.windowHandle(), key);
        EXPECT_FALSE(popup.IsShowing());
        EXPECT_FALSE(popup.isVisible());
    }
}

// Every form comes back while its time runs when something hides it.
TEST(AlertPopupForms, EachFormShowsAgainUntilItsTimeIsUp) {
    QDialog owner;
    owner.resize(300, 200);
    owner.show();
    QPointer<CAlertPopupWnd> notice = ShowTransientNotice(&owner, ColorFromRef(0x3CFFFF), "notice");
    ASSERT_FALSE(notice.isNull());
    // A long display time, so the notice is still within its time when it is hidden.
    notice->m_nShowTime = 60;
    notice->hide();
    // The notice has to show itself again without any call from the test.
    EXPECT_TRUE(ProcessUntil([&] { return !notice.isNull() && notice->isVisible(); }));
    notice->Close();

    CAlertPopupWnd preview(nullptr);
    preview.m_strText = QStringLiteral("preview");
    preview.m_nShowTime = 60;
    bool cameBack = false;
    // A zero-delay timer runs inside DoModal's own event loop: it hides the preview, waits for it
    // to come back, then ends the loop with Esc.
    QTimer::singleShot(0, &preview, [&] {
        preview.hide();
        cameBack = ProcessUntil([&] { return preview.isVisible(); });
        QTest::keyClick(&preview, Qt::Key_Escape);
    });
    // Esc ends the modal run with the cancel result.
    EXPECT_EQ(preview.DoModal(), CAlertPopupWnd::kResultCancel);
    EXPECT_TRUE(cameBack);
}

TEST(AlertPopupForms, PreviewRunsModallyUntilEscOrItsTime) {
    CAlertPopupWnd preview(nullptr);
    preview.m_strText = QStringLiteral("preview");
    preview.m_nShowTime = 60; // far longer than the test waits
    // After 100 ms, inside the modal loop, the preview must be the active modal widget before Esc
    // is sent.
    QTimer::singleShot(100, &preview, [&] {
        EXPECT_EQ(QApplication::activeModalWidget(), &preview);
        QTest::keyClick(&preview, Qt::Key_Escape);
    });
    EXPECT_EQ(preview.DoModal(), CAlertPopupWnd::kResultCancel);
    EXPECT_FALSE(preview.isVisible());
    preview.m_nShowTime = 1;
    // With a short display time the modal run ends by itself, with the OK result.
    EXPECT_EQ(preview.DoModal(), CAlertPopupWnd::kResultOK);
}

namespace {

class AlertPopup : public LiveAppTest {
protected:
    AlertPopup() : LiveAppTest("brevaned-alert") {}
};

} // namespace

TEST_F(AlertPopup, FailedLoginRaisesThePopupAndItsSoundWithoutTakingTheFocus) {
    {
        auto lock = LockSettingsForWrite();
        // Under the settings write lock: pop-up and sound switched on for set 1, and the
        // bad-password event, loaded from the defaults if it is missing, given the pop-up and
        // default-sound flags, sound 160, its text and its delay.
        g_SecureManager.SetSelCustomEvent(1, SCE_POPUP | SCE_SOUND);
        if (!g_SecureManager.FindEvent(SEID_SERVER_BAD_PASSWORD))
            g_SecureManager.SetDefaultServerEvents();
        CSecureEvent* event = g_SecureManager.FindEvent(SEID_SERVER_BAD_PASSWORD);
        ASSERT_NE(event, nullptr);
        event->SetFlag(1, SEF_POPUP);
        event->SetFlag(1, SEF_SOUND | SEF_DEF_SOUND);
        event->SndDefValue = 160;
        event->EventText = "Wrong password\r\nfrom 127.0.0.1";
        event->DelayTime = 2;
    }
    // The changes take effect only once they are published.
    PublishSettings();
    auto* popup = frame->findChild<CAlertPopupWnd*>();
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(popup->IsShowing());
    frame->activateWindow();
    QWidget* active = QApplication::activeWindow();
    // Recorded only while this object lives; it is installed before the login fails.
    RecordingSound sound;

    QProcess curl;
    // A login as ann with a wrong password raises the bad-password event.
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-sS"), QStringLiteral("-u"), QStringLiteral("ann:wrong"),
                QStringLiteral("ftp://127.0.0.1:%1/").arg(Port())});
    ASSERT_TRUE(curl.waitForStarted());
    ASSERT_TRUE(ProcessUntil([&] { return popup->IsShowing() && popup->isVisible(); }));
    EXPECT_EQ(popup->ShownText(), QStringLiteral("Wrong password\r\nfrom 127.0.0.1"));
    // Its own sound first (the session's end may sound after it).
    ASSERT_FALSE(sound.played.empty());
    EXPECT_EQ(sound.played.front(), "160");
    EXPECT_EQ(popup->size(), popup->TextSize() + QSize(12, 12));
    EXPECT_NE(QApplication::activeWindow(), popup)
        << (active ? active->metaObject()->className() : "none") << " was active; now "
        << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className()
                                         : "none");
    EXPECT_FALSE(popup->hasFocus());
    std::filesystem::create_directories(BV_ARTIFACT_DIR);
    EXPECT_TRUE(popup->grab().save(QStringLiteral(BV_ARTIFACT_DIR "/alert-popup.png")));
    // It hides by itself once its display time is over.
    ASSERT_TRUE(ProcessUntil([&] { return !popup->IsShowing() && !popup->isVisible(); }));
    // Waits for curl to end; whether it ends in time is not checked.
    ProcessUntil([&] { return curl.state() == QProcess::NotRunning; });
}
