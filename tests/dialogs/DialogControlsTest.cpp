// The settings dialogs' controls as a user meets them: the spin boxes and
// their ranges, edits that take digits only, the raised panels, the list
// columns, the icons, the rights part's frames, and a dialog that grows at
// the bottom of the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "EditorTestSupport.h"
#include "TempDir.h"
#include "dialogs/DirAccessDlg.h"
#include "dialogs/EditorInstall.h"
#include "dialogs/GroupSetupDlg.h"
#include "dialogs/IconSelectDlg.h"
#include "dialogs/PassivePortDlg.h"
#include "dialogs/ServerSetupDlg.h"
#include "dialogs/SetupWizard.h"
#include "dialogs/UserAccountDlg.h"
#include "dialogs/UserAccountPage.h"
#include "guibase/AlertPopup.h"
#include "guibase/EditorHooks.h"
#include "guibase/GuiEvents.h"
#include "guibase/MainWindowPoster.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "store/ServerConfig.h"
#include "toolkit/FullRowList.h"
#include "toolkit/TabSheet.h"

namespace bv::dlg {
namespace {

using edtest::ScriptedPrompter;

// Loads a resource string by id as a QString, to compare with prompter texts.
QString Msg(unsigned id) {
    return QString::fromStdString(res::LoadString(id));
}

// Stands in for the main window: counts what reaches it.
class MainWindowStandIn : public QObject {
public:
    // Registers itself as the poster's target for its lifetime, and the destructor clears it again
    // so the poster is not left pointing at a destroyed object.
    MainWindowStandIn() { MainWindowPoster().SetTarget(this); }
    ~MainWindowStandIn() override { MainWindowPoster().SetTarget(nullptr); }
    // Counts local-IP check events and records each server notice's Code. Returns true for those
    // two types so they count as handled, and hands every other event to QObject::event.
    bool event(QEvent* e) override {
        if (e->type() == static_cast<QEvent::Type>(kCheckLocalIPEvent))
            ++LocalIPChecks;
        else if (e->type() == static_cast<QEvent::Type>(kServerNotifyEvent))
            Notices.push_back(static_cast<CServerNotifyEvent*>(e)->Code);
        else
            return QObject::event(e);
        return true;
    }
    int LocalIPChecks = 0;
    std::vector<DWORD> Notices;
};

// The arrows of a spin box, pressed `steps` times up (or down) from `from`:
// where they stop.
QString StepFrom(SpinNumberEdit* spin, const QString& from, int steps) {
    // Sets the text, then calls stepBy once per step in the sign's direction. The returned text
    // shows where the arrows stopped, e.g. "65535" stepped up 3 times on the port spin still reads
    // "65535".
    spin->Edit()->setText(from);
    for (int i = 0; i < std::abs(steps); ++i)
        spin->stepBy(steps > 0 ? 1 : -1);
    return spin->Edit()->text();
}

// Stepping 3 past either bound of each spin must leave the bound, e.g. the port stays at 21 and
// 65535 and the connections at 0 and 20000.
TEST(DialogControls, ServerSettingsSpinsDigitsAndPanel) {
    ScriptedPrompter prompter;
    MainWindowStandIn main;
    CServerConfig copy;
    CServerSetupDlg dialog(copy, false);
    // The main window checked its addresses before the list was filled.
    EXPECT_EQ(main.LocalIPChecks, 1);

    struct Range {
        const char* name;
        SpinNumberEdit* spin;
        QString low, high;
    };
    const std::vector<Range> ranges = {
        {"port", dialog.portSpin, "21", "65535"},
        {"connections", dialog.maxConnectSpin, "0", "20000"},
        {"mail port", dialog.mailPage->portSpin, "25", "65535"},
        {"mail interval", dialog.mailPage->intervalSpin, "5", "300"},
    };
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(StepFrom(r.spin, r.high, 3), r.high);
        EXPECT_EQ(StepFrom(r.spin, r.low, -3), r.low);
    }

    dialog.show();
    // The mail interval and both firewall ports are enabled only after their boxes are ticked and
    // ApplyEnable is run, so the test does that before typing.
    dialog.mailPage->sendReport->setChecked(true);
    dialog.mailPage->ApplyEnable();
    dialog.firewallPage->useSocks->setChecked(true);
    dialog.firewallPage->useHttpProxy->setChecked(true);
    dialog.firewallPage->ApplyEnable();
    for (QLineEdit* edit : std::initializer_list<QLineEdit*>{dialog.mailPage->interval,
                                                             dialog.firewallPage->socksPort,
                                                             dialog.firewallPage->httpProxyPort}) {
        ASSERT_TRUE(edit->isEnabled());
        edit->clear();
        // "1a2-b3 " comes out as "123": letters, the minus sign and the space are all dropped.
        QTest::keyClicks(edit, "1a2-b3 ");
        EXPECT_EQ(edit->text(), "123");
    }

    // processEvents lets the newly shown tab lay out before its column width is read.
    dialog.tabs->SetCurSel(1);
    QCoreApplication::processEvents();
    // The server's address rules keep 130 pixels for the address.
    EXPECT_EQ(dialog.limitPage->rules->List()->columnWidth(0), 130);
    edtest::SaveArtifact(&dialog, "server-settings-limits-columns");
    dialog.tabs->SetCurSel(2);
    QCoreApplication::processEvents();
    edtest::SaveArtifact(&dialog, "server-settings-mail-spins");
}

// The start spin stops at 65485 and 1025 and the end spin at 65535 and 1075, each 50 ports apart.
// The cases show that an empty or "74x" field brings the enter-integer message, while " 7400 "
// with spaces is accepted.
TEST(DialogControls, PassiveRangeSpinsAndANumberMissing) {
    CPassivePortDlg dialog;
    dialog.SetValues(true, {}, 7400, 7500);
    EXPECT_EQ(StepFrom(dialog.StartSpin(), "65485", 2), "65485");
    EXPECT_EQ(StepFrom(dialog.StartSpin(), "1025", -2), "1025");
    EXPECT_EQ(StepFrom(dialog.EndSpin(), "65535", 2), "65535");
    EXPECT_EQ(StepFrom(dialog.EndSpin(), "1075", -2), "1075");

    struct Case {
        QString start, end;
        bool numberError;
    };
    const std::vector<Case> cases = {
        {"7400", "", true}, {"", "7500", true}, {"74x", "7500", true}, {" 7400 ", "7500", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE((c.start + "|" + c.end).toStdString());
        ScriptedPrompter prompter;
        // The result is reset before each accept so that an Accepted left over from the previous
        // case cannot pass a failing one.
        dialog.setResult(QDialog::Rejected);
        dialog.StartEdit()->setText(c.start);
        dialog.EndEdit()->setText(c.end);
        dialog.accept();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, !c.numberError);
        EXPECT_EQ(prompter.Asked.value(0) == Msg(ids::kMsgEnterInteger), c.numberError);
    }
    dialog.show();
    QCoreApplication::processEvents();
    edtest::SaveArtifact(&dialog, "passive-range-spins");
}

// The hints open with an empty line, and the log hint's lines are indented.
TEST(DialogControls, ServerSettingsHintsKeepTheirLayout) {
    ScriptedPrompter prompter;
    CServerConfig copy;
    CServerSetupDlg dialog(copy, false);
    // The left column's hints stand below their fields, each above the next
    // field.
    const std::vector<std::pair<QWidget*, QString>> hints = {
        {dialog.portSpin, "\n 기본 - 21번\n 변경시 - 1024 보다 크게"},
        {dialog.maxConnectSpin, "\n 0 (또는 공백)은\n 최대 접속을 의미"},
        {dialog.homeIP, "\n 선택시 -\n 선택된 IP로만 접속가능"},
    };
    // The log hint may sit on any label of the management page and is compared whole, with its
    // leading newline and its two-space indents.
    const QString logHint = "\n  Log를 파일에 기록하지 않고 윈도우에서만 보고 싶은 경우에는\n  "
                            "[Log 기록]을 선택하시고 [고급설정] 항목을 이용 하세요.";
    bool shown = false;
    // Once any label matches, shown stays true.
    for (const QLabel* label : dialog.managePage->findChildren<QLabel*>())
        shown = shown || label->text() == logHint;
    EXPECT_TRUE(shown);
    dialog.show();
    QCoreApplication::processEvents();
    // The three field hints are looked up only among the children of the port spin's parent, the
    // left column.
    QWidget* column = dialog.portSpin->parentWidget();
    for (size_t i = 0; i < hints.size(); ++i) {
        const auto& [field, text] = hints[i];
        const QLabel* hint = nullptr;
        for (const QLabel* label : column->findChildren<QLabel*>())
            if (label->text() == text)
                hint = label;
        ASSERT_NE(hint, nullptr) << i;
        EXPECT_TRUE(hint->isVisible()) << i;
        EXPECT_GE(hint->width(), hint->sizeHint().width()) << i; // not cut
        // Each hint's top is below its field's bottom, and its bottom is no lower than the next
        // field's top.
        EXPECT_GE(hint->y(), field->geometry().bottom()) << i;
        if (i + 1 < hints.size()) {
            EXPECT_LE(hint->geometry().bottom(), hints[i + 1].first->y()) << i;
        }
    }
    edtest::SaveArtifact(&dialog, "server-settings-management-hint");
}

// The connection limit opens as the arrows show it: 0 when there is none.
TEST(DialogControls, ServerSettingsShowNoConnectionLimitAsZero) {
    // Stored limits 0 and -5 both open as "0". Positive values open unchanged, even 25000, which
    // is above the 20000 the arrows stop at, so opening does not clamp.
    ScriptedPrompter prompter;
    for (const auto& [stored, shown] :
         std::vector<std::pair<int, QString>>{{0, "0"}, {-5, "0"}, {40, "40"}, {25000, "25000"}}) {
        CServerConfig copy;
        copy.MaxConnectUser = stored;
        CServerSetupDlg dialog(copy, false);
        EXPECT_EQ(dialog.maxConnectEdit->text(), shown) << stored;
    }
}

// Types `text` into `edit` in place of what it held and leaves it with Tab.
void TypeAndTabAway(QLineEdit* edit, const QString& text) {
    // Waits up to 5000 ms for focus so that the Tab below produces a real focus-out. Select-all
    // plus Delete empties the edit, so an empty text leaves it empty. The last wait confirms that
    // focus has left, which is when the edit's leaving handling has run.
    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([edit] { return edit->hasFocus(); }, 5000));
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_TRUE(QTest::qWaitFor([edit] { return !edit->hasFocus(); }, 5000));
}

// Leaving a number edit rewrites it only when its value was corrected.
TEST(DialogControls, LeavingANumberEditShowsOnlyACorrection) {
    // Only out-of-range values are rewritten on leaving: speed 300001 becomes "0", port 20 becomes
    // "21" and 25000 connections become "20000". Empty text, letters and leading zeros stay as
    // typed.
    ScriptedPrompter prompter;
    CServerConfig copy;
    CServerSetupDlg dialog(copy, false);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.tabs->SetCurSel(1);
    struct Case {
        const char* name;
        QLineEdit* edit;
        QString typed, shown;
    };
    const std::vector<Case> cases = {
        {"speed emptied", dialog.limitPage->speed, "", ""},
        {"speed with letters", dialog.limitPage->speed, "12abc", "12abc"},
        {"speed with a leading 0", dialog.limitPage->speed, "0300", "0300"},
        {"speed too high", dialog.limitPage->speed, "300001", "0"},
        {"idle time emptied", dialog.limitPage->idle, "", ""},
        {"port too low", dialog.portEdit, "20", "21"},
        {"port with a leading 0", dialog.portEdit, "02121", "02121"},
        {"connections too many", dialog.maxConnectEdit, "25000", "20000"},
        {"connections emptied", dialog.maxConnectEdit, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TypeAndTabAway(c.edit, c.typed);
        EXPECT_EQ(c.edit->text(), c.shown);
    }
    // Leaving the edits writes nothing to copy. Only OK stores the speed, and "12abc" is read as
    // its leading number, 12.
    EXPECT_EQ(copy.SendSpeed, 0);
    TypeAndTabAway(dialog.limitPage->speed, "12abc");
    QTest::mouseClick(dialog.okButton, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(copy.SendSpeed, 12);
}

// A port that is no number is the framework's number error, whether OK is
// clicked or Enter pressed; white space and a sign are a number, and an
// address of white space only is an address to check.
TEST(DialogControls, PassiveRangeReadsWhatWasTyped) {
    // A non-zero message means that exact text must be the only prompt. With 0, a non-empty
    // question must be contained in the one prompt, and an empty one means no prompt.
    struct Case {
        const char* name;
        QString address, start, end;
        unsigned message; // 0: a question about the range or none
        QString question;
        int wantStart, wantEnd;
        bool enterInEnd = false; // else a click on OK
    };
    // Out-of-range numbers are clamped while keeping 50 ports between start and end. For example,
    // start -5 with end 7500 becomes 1025 - 7500, a start above the ports gives 65485 - 65535, and
    // both at the smallest int give 1025 - 1075.
    const std::vector<Case> cases = {
        {"letters", "", "abc", "7500", 61712, {}, 0, 0},
        {"letters, Enter", "", "7400", "x", 61712, {}, 0, 0, true},
        {"blank address", "   ", "7400", "7500", 57616, {}, 0, 0},
        {"spaces around", "", " 7400", "7500 ", 0, {}, 7400, 7500},
        {"a negative start", "", "-5", "7500", 0, "1025 - 7500", 1025, 7500},
        // Extreme numbers keep the range inside the ports without wrapping.
        {"a huge start", "", "2147483600", "80000", 0, "65485 - 65535", 65485, 65535},
        {"the largest start and end", "", "2147483647", "2147483647", 0, "65485 - 65535", 65485,
         65535},
        {"the smallest start and end", "", "-2147483648", "-2147483648", 0, "1025 - 1075", 1025,
         1075},
        {"smallest start, largest end", "", "-2147483648", "2147483647", 0, "65485 - 65535", 65485,
         65535},
        {"largest start, smallest end", "", "2147483647", "-2147483648", 0, "65485 - 65535", 65485,
         65535},
        {"both above the ports", "", "70000", "70010", 0, "65485 - 65535", 65485, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPrompter prompter;
        CPassivePortDlg dialog;
        // Each case uses a fresh dialog opened on 7400 - 7500 with the address switch on.
        dialog.SetValues(true, {}, 7400, 7500);
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        TypeAndTabAway(dialog.AddressEdit(), c.address);
        TypeAndTabAway(dialog.StartEdit(), c.start);
        TypeAndTabAway(dialog.EndEdit(), c.end);
        // Tabbing through the fields does not rewrite them. Checks and clamping happen only on OK
        // or Enter.
        EXPECT_EQ(dialog.StartEdit()->text(), c.start);
        EXPECT_EQ(dialog.EndEdit()->text(), c.end);
        // Return in the end field has to take the same checks as a click on OK, which the
        // "letters, Enter" case relies on.
        if (c.enterInEnd) {
            dialog.EndEdit()->setFocus();
            QTest::keyClick(dialog.EndEdit(), Qt::Key_Return);
        } else {
            QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        }
        // A refused case leaves the dialog open with the start text untouched, and only the
        // number-error case is saved as an image.
        if (c.message) {
            EXPECT_EQ(prompter.Asked, QStringList{Msg(c.message)});
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(dialog.StartEdit()->text(), c.start);
            if (c.message == 61712)
                edtest::SaveArtifact(&dialog, "passive-range-number-error");
            continue;
        }
        // Otherwise at most one question is asked, whose text names the range as corrected, and
        // the dialog accepts with the clamped values.
        EXPECT_EQ(prompter.Asked.size(), c.question.isEmpty() ? 0 : 1);
        if (!c.question.isEmpty()) {
            EXPECT_TRUE(prompter.Asked.value(0).contains(c.question))
                << prompter.Asked.value(0).toStdString();
        }
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.Start(), c.wantStart);
        EXPECT_EQ(dialog.End(), c.wantEnd);
    }
}

// The group "Staff" has the temp directory as its home. The group manager starts empty.
class GroupDialogTest : public ::testing::Test {
protected:
    GroupDialogTest() {
        group.GroupName = "Staff";
        group.HomePath = dir.path();
    }
    TempDir dir;
    CGroupManager groups;
    CGroup group;
};

// The first dialog lives in its own block, so it is destroyed before the second one is built for
// the longer rules.
TEST_F(GroupDialogTest, FolderColumnsAndConnectionsSpin) {
    CGroupDirItem shortRule;
    shortRule.Path = "/a";
    group.DirItems.push_back(shortRule);
    ScriptedPrompter prompter;
    {
        CGroupSetupDlg dialog(groups);
        dialog.SetGroup(group, true);
        dialog.show();
        // Clicks only when collapsed, so the button never closes an already open rights part.
        if (!dialog.Expanded())
            dialog.ExpandButton()->click();
        QCoreApplication::processEvents();
        tk::CFullRowListCtrl* list = dialog.FolderRules()->List();
        EXPECT_EQ(list->columnWidth(0), 90);
        EXPECT_GE(list->columnWidth(1), 80);
        // A group without a connection limit shows the spin's 0.
        EXPECT_EQ(dialog.ConnectionsEdit()->text(), "0");
        // A short path: the header decides, narrower than the 120 it was made with.
        const QFontMetrics header(list->horizontalHeader()->font());
        EXPECT_GE(
            list->columnWidth(2),
            header.horizontalAdvance(list->model()->headerData(2, Qt::Horizontal).toString()));
        EXPECT_LT(list->columnWidth(2), 120);
        edtest::SaveArtifact(&dialog, "group-edit-folder-columns");
    }
    // Two long paths, both marked disabled, are added to the short rule already present.
    for (const std::string& path : {std::string("/srv/ftpdx/home/brevaned-ftp/sub"),
                                    dir.path() + "/a-rather-long-folder-name/and-one-more"}) {
        CGroupDirItem longRule;
        longRule.Path = path;
        longRule.State |= DIR_DISABLED;
        group.DirItems.push_back(longRule);
    }
    CGroupSetupDlg dialog(groups);
    dialog.SetGroup(group, true);
    dialog.show();
    if (!dialog.Expanded())
        dialog.ExpandButton()->click();
    QCoreApplication::processEvents();
    tk::CFullRowListCtrl* list = dialog.FolderRules()->List();
    // Every rights text and path is drawn whole.
    for (int row = 0; row < list->model()->rowCount(); ++row)
        for (int column : {1, 2}) {
            const QString text = list->model()->index(row, column).data().toString();
            EXPECT_EQ(list->DrawnText(row, column), text) << row << "," << column;
        }
    EXPECT_GE(list->columnWidth(1), 80);
    // Scrolled to the far right before the image is saved, so the end of the long path shows.
    list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
    edtest::SaveArtifact(&dialog, "group-edit-long-folder-rule");

    // The connections edit sits inside its spin. qobject_cast gives null otherwise, and the ASSERT
    // stops the test there.
    auto* spin = qobject_cast<SpinNumberEdit*>(dialog.ConnectionsEdit()->parentWidget());
    ASSERT_NE(spin, nullptr);
    // The group's connection spin stops at 20000 and 0.
    EXPECT_EQ(StepFrom(spin, "20000", 2), "20000");
    EXPECT_EQ(StepFrom(spin, "0", -2), "0");
}

TEST_F(GroupDialogTest, AnIconThatCannotBeReadShowsNone) {
    ScriptedPrompter prompter;
    struct Case {
        int index;
        std::string file;
        bool programIcon;
        int savedIndex;
    };
    // With index -1 and no file a button shows an icon. With index 0 and a file that does not
    // exist, no button has one, and OK saves index -1 while keeping the file name as given.
    const std::vector<Case> cases = {{-1, "", true, -1}, {0, dir.path() + "/gone.ico", false, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        group.ICLIndex = c.index;
        group.ICLFileName = c.file;
        CGroupSetupDlg dialog(groups);
        dialog.SetGroup(group, true);
        bool anyIcon = false;
        // anyIcon becomes true if any push button carries a non-null icon.
        for (QPushButton* b : dialog.findChildren<QPushButton*>())
            anyIcon = anyIcon || !b->icon().isNull();
        EXPECT_EQ(anyIcon, c.programIcon);
        dialog.accept();
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.Group().ICLIndex, c.savedIndex);
        EXPECT_EQ(dialog.Group().ICLFileName, c.file);
    }
}

TEST_F(GroupDialogTest, GrowingAtTheBottomOfTheScreenStaysOnIt) {
    ScriptedPrompter prompter;
    CGroupSetupDlg dialog(groups);
    dialog.SetGroup(group, true);
    dialog.show();
    QCoreApplication::processEvents();
    // If the dialog opened expanded there is nothing left to grow, so the test is skipped.
    if (dialog.Expanded())
        GTEST_SKIP() << "opened expanded";
    const QRect room = dialog.screen()->availableGeometry();
    // Placed 40 pixels from the left and with its frame ending about 10 pixels above the usable
    // bottom. After expanding, the frame must stay inside the usable area vertically and keep its
    // left edge.
    dialog.move(room.left() + 40, room.bottom() - dialog.frameGeometry().height() - 10);
    QCoreApplication::processEvents();
    dialog.ExpandButton()->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(dialog.Expanded());
    EXPECT_LE(dialog.frameGeometry().bottom(), room.bottom());
    EXPECT_GE(dialog.frameGeometry().top(), room.top());
    EXPECT_EQ(dialog.frameGeometry().left(), room.left() + 40);
}

TEST(DialogControls, GroupRightsStandInTheirFrames) {
    // The rights part must be a QGroupBox itself. The titles, spaces included, are compared
    // exactly and in child order.
    CDirAccessDlg dialog(CDirAccessDlg::Form::Group);
    auto* part = qobject_cast<QGroupBox*>(dialog.RightsPart());
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->title(), QString::fromUtf8(" 세부설정 "));
    QStringList inner;
    for (QGroupBox* box : part->findChildren<QGroupBox*>())
        inner << box->title();
    EXPECT_EQ(inner,
              QStringList({QString::fromUtf8(" 파일 속성 "), QString::fromUtf8(" 폴더 속성 ")}));
    dialog.SetOpenExpanded(true);
    dialog.show();
    QCoreApplication::processEvents();
    edtest::SaveArtifact(&dialog, "group-folder-rights-frames");
}

TEST(DialogControls, IconPickerSpacing) {
    CIconSelectDlg dialog;
    // Each grid cell is 40 wide and 32 plus one font line high.
    EXPECT_EQ(dialog.List()->gridSize().width(), 40);
    EXPECT_EQ(dialog.List()->gridSize().height(),
              32 + QFontMetrics(dialog.List()->font()).height());
}

TEST(DialogControls, AccountIconThatCannotBeReadKeepsThePicture) {
    TempDir dir;
    CUserAccountPage page;
    CUser user;
    user.ID = "al";
    user.HomePath = dir.path();
    page.LoadFromUser(user);
    // The icon is compared as a 32x32 image. After loading an account whose icon file does not
    // exist, the picture stays the same and saving writes index -1.
    const QImage before = page.IconButton()->icon().pixmap(32, 32).toImage();
    ASSERT_FALSE(before.isNull());
    user.ICLIndex = 2;
    user.ICLFileName = dir.path() + "/gone.ico";
    page.LoadFromUser(user);
    EXPECT_EQ(page.IconButton()->icon().pixmap(32, 32).toImage(), before);
    CUser saved;
    page.SaveToUser(saved);
    EXPECT_EQ(saved.ICLIndex, -1);
}

TEST(DialogControls, AccountsGroupButtonAsksPlainlyAndTellsTheWindows) {
    TempDir dir;
    CUserManager users;
    CGroupManager groups;
    auto user = std::make_unique<CUser>();
    user->ID = "al";
    user->HomePath = dir.path();
    users.AddUser(std::move(user));
    ScriptedPrompter prompter;
    MainWindowStandIn main;
    CUserAccountDlg dialog(users, groups);
    dialog.show();
    dialog.List()->SetCurSel(0);
    QCoreApplication::processEvents();
    // A pending edit makes the button ask first.
    QTest::keyClicks(dialog.AccountPage()->IdEdit(), "x");
    // Queued before ManageGroups. Once a modal dialog spins its event loop, the zero timer accepts
    // it, so ManageGroups returns.
    QTimer::singleShot(0, [] {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            modal->accept();
    });
    dialog.ManageGroups();
    // Exactly one prompt is shown, of the plain kind, with the pending-edits text.
    ASSERT_EQ(prompter.Kinds.size(), 1u);
    EXPECT_EQ(prompter.Asked.value(0), Msg(ids::kMsgPendingEdits));
    EXPECT_EQ(prompter.Kinds[0], EPromptKind::Plain);
    QCoreApplication::processEvents();
    EXPECT_EQ(main.Notices, std::vector<DWORD>{NOTIFY_ACCOUNTS_CHANGED});
}

TEST(DialogControls, AccountsOkChecksTheSelectedAccount) {
    CUserManager users;
    CGroupManager groups;
    auto user = std::make_unique<CUser>();
    user->ID = "al";
    // A relative home such as "ftp/al" fails the checks on OK, so the dialog is not accepted and
    // the bad-folder text is asked.
    user->HomePath = "ftp/al"; // stored before the checks it would fail now
    users.AddUser(std::move(user));
    ScriptedPrompter prompter;
    CUserAccountDlg dialog(users, groups);
    dialog.show();
    dialog.List()->SetCurSel(0);
    QCoreApplication::processEvents();
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(prompter.Asked.value(0), Msg(ids::kMsgBadFolder));
}

TEST(DialogControls, AlertFollowsTheMainWindowAsItMoves) {
    QWidget main;
    main.setGeometry(100, 100, 400, 300);
    main.show();
    QCoreApplication::processEvents();
    CAlertPopupWnd popup(&main);
    popup.m_strText = QStringLiteral("alert");
    popup.m_nShowTime = 20;
    popup.ShowCurrent();
    // Not the periodic re-centring: only the main window's own move.
    for (QTimer* timer : popup.findChildren<QTimer*>())
        if (timer->interval() == 30)
            timer->stop();
    main.move(300, 200);
    QCoreApplication::processEvents();
    // The frame's right and bottom edges count past its last pixels.
    const QRect m = main.frameGeometry();
    // Centre = (2*left + width)/2. For example, a frame at left 300 and 400 wide gives 500, so a
    // popup 100 wide sits at x 450.
    EXPECT_EQ(popup.pos(), QPoint((2 * m.left() + m.width()) / 2 - popup.width() / 2,
                                  (2 * m.top() + m.height()) / 2 - popup.height() / 2));
    popup.Close();
}

} // namespace
} // namespace bv::dlg
