// The user accounts dialog on a copy of the accounts: showing, adding,
// applying, renaming and deleting accounts, the questions about pending
// edits, the group filter and the account and management pages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <functional>

#include "EditorTestSupport.h"
#include "TempDir.h"
#include "dialogs/DirAccessDlg.h"
#include "dialogs/LogOptionDlg.h"
#include "dialogs/UserAccountDlg.h"
#include "dialogs/UserAccountPage.h"
#include "dialogs/UserEtcPage.h"
#include "dialogs/UserLimitPage.h"
#include "dialogs/UserManagePage.h"
#include "guibase/AlertPopup.h"
#include "resources/StringTable.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "toolkit/FullRowList.h"
#include "toolkit/TabSheet.h"

namespace bv::dlg {
namespace {

using edtest::ScriptedPrompter;

// Loads a string resource by its id as a QString, so the tests compare questions and notices with
// the exact resource text instead of copies of it that could drift.
QString Msg(unsigned id) {
    return QString::fromStdString(res::LoadString(id));
}

// Each test gets a fresh temporary folder, which serves as every account's and group's home, and
// two empty managers that the dialog edits in place. `home` holds the same folder path as a
// QString, for typing into edits.
class UserAccountDlgTest : public ::testing::Test {
protected:
    UserAccountDlgTest() { home = QString::fromStdString(dir.path()); }
    // Builds an account with the temporary folder as home, the given group, the note "note of
    // <id>" and the password "pw-<id>", then moves it into `users`. Later checks on Note and
    // CheckPassword rely on these two patterns. The returned pointer is owned by `users`; the
    // tests use it only to adjust the account before a dialog is built.
    CUser* Add(const std::string& id, const std::string& group = {}) {
        auto user = std::make_unique<CUser>();
        user->ID = id;
        user->HomePath = dir.path();
        user->GroupName = group;
        user->Note = "note of " + id;
        user->SetPassword("pw-" + id);
        CUser* raw = user.get();
        users.AddUser(std::move(user));
        return raw;
    }
    // Adds a group with the temporary folder as its home. The filter and group-box checks read
    // these groups.
    void AddGroup(const std::string& name) {
        auto group = std::make_unique<CGroup>();
        group->GroupName = name;
        group->HomePath = dir.path();
        groups.AddGroup(std::move(group));
    }
    // Counts the rows of the list's model. This is what the list holds after the group filter, not
    // the number of accounts in `users`.
    static int Rows(const CUserAccountDlg& dlg) { return dlg.List()->model()->rowCount(); }
    // Reads a cell's display text. Column 0 holds the account ID and column 1 its group, as the
    // filter test shows.
    static QString Cell(const CUserAccountDlg& dlg, int row, int column = 0) {
        return dlg.List()->model()->index(row, column).data().toString();
    }
    // A left click on a row of the list, or below the rows for -1.
    static void Click(CUserAccountDlg& dlg, int row) {
        // Clicks go to the viewport rather than the view itself, because the view's items are
        // drawn there.
        QWidget* viewport = dlg.List()->viewport();
        // A row is hit at the centre of its visual rect. For -1 the click lands 10 pixels in and 4
        // above the viewport's bottom edge, which is below the rows when they don't fill the list.
        const QPoint at = row >= 0
                              ? dlg.List()->visualRect(dlg.List()->model()->index(row, 0)).center()
                              : QPoint(10, viewport->height() - 4);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    }
    // The dialog shown and active, the first account clicked and its
    // management page chosen.
    static void ShowFirstAccountsLimits(CUserAccountDlg& dlg) {
        dlg.show();
        dlg.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
        Click(dlg, 0);
        dlg.Tabs()->SetCurSel(CUserAccountDlg::ManageTab);
    }
    // `setCurrentIndex` does not emit `activated`, which Qt emits only for a user's choice. The
    // signal is therefore emitted by hand, so that the dialog's filter handler runs as it would
    // for a user's pick.
    static void SelectFilter(CUserAccountDlg& dlg, int index) {
        dlg.GroupFilter()->setCurrentIndex(index);
        emit dlg.GroupFilter()->activated(index);
    }

    // Declared first, so the folder exists before the constructor body copies its path. It is also
    // removed only after the managers that refer to it are destroyed.
    TempDir dir;
    QString home;
    CUserManager users;
    CGroupManager groups;
};

TEST_F(UserAccountDlgTest, PendingEditsAskOnceAndNoKeepsTheShownAccount) {
    Add("alice");
    Add("bob");
    ScriptedPrompter prompter;
    CUserAccountDlg dlg(users, groups);
    dlg.show();
    ASSERT_EQ(Rows(dlg), 2);
    // With no account shown, the title ends in empty brackets.
    EXPECT_EQ(dlg.windowTitle(), "사용자 계정 - []");

    Click(dlg, 0);
    EXPECT_EQ(dlg.ShownAccount(), 0);
    EXPECT_EQ(dlg.windowTitle(), "사용자 계정 - [alice]");
    EXPECT_EQ(dlg.AccountPage()->IdEdit()->text(), "alice");
    // Apply stays hidden until a page holds an edit that has not been applied.
    EXPECT_FALSE(dlg.ApplyButton()->isVisible());
    dlg.AccountPage()->NoteEdit()->setPlainText("changed");
    EXPECT_TRUE(dlg.HasPendingEdits());
    EXPECT_TRUE(dlg.ApplyButton()->isVisible());
    edtest::SaveArtifact(&dlg, "user-accounts-dialog");

    // Answers No to the pending-edits question. The dialog must then keep row 0 selected and keep
    // the typed note.
    prompter.Answers = {EPromptAnswer::No};
    Click(dlg, 1);
    ASSERT_EQ(prompter.Asked.size(), 1);
    // Exactly one question is expected, so changing rows must not ask twice.
    EXPECT_EQ(prompter.Asked[0], Msg(57365));
    EXPECT_EQ(dlg.List()->GetCurSel(), 0);
    EXPECT_EQ(dlg.ShownAccount(), 0);
    EXPECT_EQ(dlg.AccountPage()->NoteEdit()->toPlainText(), "changed");

    // The keyboard asks too; Yes drops the edits and shows the other account.
    prompter.Asked.clear();
    prompter.Answers = {EPromptAnswer::Yes};
    // Selecting through the list rather than with a click, which is the keyboard's path, must
    // raise the same question.
    dlg.List()->SetCurSel(1);
    EXPECT_EQ(prompter.Asked, QStringList{Msg(57365)});
    EXPECT_EQ(dlg.ShownAccount(), 1);
    EXPECT_EQ(dlg.AccountPage()->NoteEdit()->toPlainText(), "note of bob");
    // The discarded note never reached the stored account, because nothing was applied.
    EXPECT_EQ(users.GetUser(0)->Note, "note of alice");
    EXPECT_FALSE(dlg.HasPendingEdits());

    // A click below the rows with edits pending drops them with a notice.
    prompter.Asked.clear();
    dlg.AccountPage()->NoteEdit()->setPlainText("changed again");
    // A click below the rows shows no account. With edits pending, it discards them with a notice
    // instead of asking.
    Click(dlg, -1);
    EXPECT_TRUE(prompter.Asked.isEmpty());
    ASSERT_NE(dlg.Notice(), nullptr);
    EXPECT_TRUE(dlg.Notice()->isVisible());
    EXPECT_EQ(dlg.Notice()->ShownText(), Msg(57376));
    // -1 means no account is shown, and the ID edit is emptied along with the other fields.
    EXPECT_EQ(dlg.ShownAccount(), -1);
    EXPECT_EQ(dlg.AccountPage()->IdEdit()->text(), "");
    EXPECT_FALSE(dlg.HasPendingEdits());
    EXPECT_EQ(users.GetUser(1)->Note, "note of bob");
}

// An arrow key that the question refuses leaves the shown account both shown
// and highlighted, so that Apply and OK still work on it.
TEST_F(UserAccountDlgTest, ARefusedKeyKeepsTheShownAccountSelected) {
    // Four accounts give Down and Up from row 1, and PageDown from row 0, a different row to move
    // to.
    for (const char* id : {"a", "b", "c", "d"})
        Add(id);
    struct Case {
        Qt::Key key;
        int from;
    };
    // Each case is a key that would move the selection away, and the row it starts from.
    for (const Case& c : {Case{Qt::Key_Down, 1}, Case{Qt::Key_Up, 1}, Case{Qt::Key_PageDown, 0}}) {
        SCOPED_TRACE(int(c.key));
        // The accounts are copied before each case and restored at the end, because OK applies the
        // edited note. Without this, the next case would start from changed accounts.
        CUserManager before;
        before.Copy(users);
        ScriptedPrompter prompter;
        CUserAccountDlg dlg(users, groups);
        dlg.show();
        // The dialog must be exposed before the key clicks can reach the list.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        Click(dlg, c.from);
        ASSERT_EQ(dlg.ShownAccount(), c.from);
        dlg.AccountPage()->NoteEdit()->setPlainText("edited");
        dlg.List()->setFocus();
        prompter.Answers = {EPromptAnswer::No};
        QTest::keyClick(dlg.List(), c.key);
        // Returns the single highlighted row, or -1 when the selection holds no rows or several.
        const auto highlightedRow = [&] {
            const QModelIndexList rows = dlg.List()->selectionModel()->selectedRows();
            return rows.size() == 1 ? rows[0].row() : -1;
        };
        // The highlight is polled for up to five seconds, since it may be restored after the key
        // click returns rather than during it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return highlightedRow() == c.from; }, 5000));
        EXPECT_EQ(prompter.Asked, QStringList{Msg(57365)});
        EXPECT_EQ(dlg.ShownAccount(), c.from);
        EXPECT_EQ(dlg.List()->GetCurSel(), c.from);
        // The edits still show the account on the refused row, not the one the key pointed at.
        EXPECT_EQ(dlg.AccountPage()->IdEdit()->text(), FromStd(users.GetUser(c.from)->ID));
        EXPECT_TRUE(dlg.ApplyButton()->isVisible());
        if (c.key == Qt::Key_Down)
            edtest::SaveArtifact(&dlg, "user-accounts-refused-key");

        // OK asks whether to apply to the account of that ID.
        prompter.Asked.clear();
        prompter.Answers = {EPromptAnswer::Yes};
        // OK with edits pending asks whether to apply them. Yes applies the note and accepts the
        // dialog.
        QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
        EXPECT_EQ(prompter.Asked, QStringList{Msg(57361)});
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(users.GetUser(c.from)->Note, "edited");
        // Restores the accounts from the copy taken at the start of this case.
        users.Copy(before);
    }
}

// Passing through the management page's limits of an account that sets none
// is no change: Apply stays hidden and another account is shown unasked.
TEST_F(UserAccountDlgTest, LeavingUnsetLimitsIsNoChange) {
    Add("a");
    Add("b");
    ScriptedPrompter prompter;
    CUserAccountDlg dlg(users, groups);
    // Selects account "a", whose limits are all unset, and opens the management tab.
    ShowFirstAccountsLimits(dlg);
    CUserManagePage* page = dlg.ManagePage();
    // Unset quota and speed show as empty edits, not as "0".
    EXPECT_EQ(page->QuotaEdit()->text(), "");
    EXPECT_EQ(page->SpeedEdit()->text(), "");
    // Each edit is entered and left by the mouse; the speed edit, which
    // shows an unset speed as "0" once left, is not entered.
    for (QLineEdit* edit : {page->ConnectionsEdit(), page->PerAddressEdit(), page->UpRatioEdit(),
                            page->QuotaEdit(), page->ConnectionsEdit()}) {
        QTest::mouseClick(edit, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([edit] { return edit->hasFocus(); }, 5000));
    }
    // The quota edit is still empty after being left, so an unset quota stays unset.
    EXPECT_EQ(page->QuotaEdit()->text(), "");
    EXPECT_FALSE(dlg.HasPendingEdits());
    EXPECT_FALSE(dlg.ApplyButton()->isVisible());
    edtest::SaveArtifact(&dlg, "user-accounts-unset-limits");
    Click(dlg, 1);
    // No question is asked, because nothing counts as edited.
    EXPECT_TRUE(prompter.Asked.isEmpty());
    EXPECT_EQ(dlg.ShownAccount(), 1);
}

// The speed edit corrects anything but 1 to 300000 to no limit as it is
// left, an empty edit included, and shows it as "0"; a speed in range stays
// as typed.
TEST_F(UserAccountDlgTest, LeavingTheSpeedEditShowsACorrectedSpeed) {
    Add("a");
    CUserAccountDlg dlg(users, groups);
    ShowFirstAccountsLimits(dlg);
    // All cases share one edit, so each correction is made on leaving it after the case's text is
    // typed.
    QLineEdit* edit = dlg.ManagePage()->SpeedEdit();
    for (const auto& [typed, shown] :
         std::vector<std::pair<QString, QString>>{{"", "0"},
                                                  {"300001", "0"},
                                                  {"-5", "0"},
                                                  {"0", "0"},
                                                  {"300000", "300000"},
                                                  {"12abc", "12abc"}}) {
        QTest::mouseClick(edit, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([edit] { return edit->hasFocus(); }, 5000));
        // Ctrl+A followed by Delete empties the edit, so the typed text replaces rather than
        // extends the previous case's text.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, typed);
        // Tab moves the focus away, which is the moment the speed is corrected. The wait below
        // makes sure that has happened before the text is read.
        QTest::keyClick(edit, Qt::Key_Tab);
        ASSERT_TRUE(QTest::qWaitFor([edit] { return !edit->hasFocus(); }, 5000));
        EXPECT_EQ(edit->text(), shown) << typed.toStdString();
    }
    // The last case left "12abc" in the edit. Saving reads it as 12, so the leading digits count
    // and the rest is dropped.
    CUser saved;
    dlg.ManagePage()->SaveToUser(saved);
    EXPECT_EQ(saved.MaxSpeed, 12);
    // Typing a new speed counts as an edit of the account.
    EXPECT_TRUE(dlg.HasPendingEdits());
}

// The list's columns keep their widths of 100 and 70 pixels, and grow for
// a longer account or group name.
TEST_F(UserAccountDlgTest, ListColumnsFitTheirHeadersAndNames) {
    // One group and an account with two-letter and one-letter names, both shorter than the column
    // headers.
    AddGroup("g");
    Add("al", "g");
    // Each column is as wide as the wider of its header and its longest name.
    auto fits = [](const CUserAccountDlg& dlg, int column, const QString& longest) {
        const QFontMetrics cells(dlg.List()->font());
        const QFontMetrics header(dlg.List()->horizontalHeader()->font());
        const QString title = dlg.List()->model()->headerData(column, Qt::Horizontal).toString();
        const int width = dlg.List()->columnWidth(column);
        EXPECT_GE(width, header.horizontalAdvance(title)) << column;
        EXPECT_GE(width, cells.horizontalAdvance(longest)) << column;
        return width;
    };
    {
        CUserAccountDlg dlg(users, groups);
        dlg.show();
        // Events are processed so that the column widths computed on show are in place before they
        // are measured.
        QCoreApplication::processEvents();
        // Short names: the headers decide, below the widths the list was made with.
        EXPECT_LT(fits(dlg, 0, "al"), 100);
        EXPECT_LT(fits(dlg, 1, "g"), 70);
        edtest::SaveArtifact(&dlg, "user-accounts-dialog-columns");
    }
    // Forty 'w' characters, a wide glyph, give an ID wider than the header and the starting width.
    const QString longId(40, 'w');
    AddGroup("a-group-with-a-long-name");
    Add(longId.toStdString(), "a-group-with-a-long-name");
    CUserAccountDlg dlg(users, groups);
    dlg.show();
    QCoreApplication::processEvents();
    // Only the wider-than-contents rules are checked here, since the width now comes from the
    // name.
    fits(dlg, 0, longId);
    fits(dlg, 1, "a-group-with-a-long-name");
}

// OK is pressed with no row selected and an account typed into the empty pages.
TEST_F(UserAccountDlgTest, OkWithANewAccountTypedAndNoSelection) {
    Add("alice");
    struct Case {
        const char* id;
        QStringList asked;
        int count;
    };
    // Typing the existing ID "alice" brings two questions and leaves one account. A new ID,
    // "carol", brings only the first question and adds a second account. Either way the typed note
    // is stored.
    const std::vector<Case> cases = {
        {"alice", {Msg(57363), Msg(57361)}, 1},
        {"carol", {Msg(57363)}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Each case works on its own copy, so the "carol" case doesn't see an account added by an
        // earlier case.
        CUserManager copy;
        copy.Copy(users);
        ScriptedPrompter prompter;
        CUserAccountDlg dlg(copy, groups);
        dlg.show();
        dlg.AccountPage()->IdEdit()->setText(c.id);
        dlg.AccountPage()->HomeEdit()->setText(home);
        dlg.AccountPage()->NoteEdit()->setPlainText("typed");
        dlg.accept();
        EXPECT_EQ(prompter.Asked, c.asked);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        ASSERT_EQ(copy.GetCount(), c.count);
        EXPECT_EQ(copy.FindUser(c.id)->Note, "typed");
    }
    // The account typed over an existing one keeps its password.
    CUserManager copy;
    copy.Copy(users);
    ScriptedPrompter prompter;
    CUserAccountDlg dlg(copy, groups);
    dlg.AccountPage()->IdEdit()->setText("alice");
    dlg.AccountPage()->HomeEdit()->setText(home);
    dlg.accept();
    EXPECT_TRUE(copy.FindUser("alice")->CheckPassword("pw-alice"));
}

TEST_F(UserAccountDlgTest, ApplyRenamesAndRefusesATakenId) {
    Add("alice");
    Add("bob");
    ScriptedPrompter prompter;
    CUserAccountDlg dlg(users, groups);
    dlg.show();
    Click(dlg, 0);
    // A stored password is never loaded into the edit. The placeholder says so instead.
    EXPECT_EQ(dlg.AccountPage()->PasswordEdit()->text(), "");
    EXPECT_EQ(dlg.AccountPage()->PasswordEdit()->placeholderText(), Msg(64202));

    // Renaming to an ID another account holds is refused with one question. The account keeps its
    // ID and the account tab is brought forward.
    dlg.AccountPage()->IdEdit()->setText("bob");
    dlg.ApplyAccount();
    EXPECT_EQ(prompter.Asked, QStringList{Msg(57367)});
    EXPECT_EQ(users.GetUser(0)->ID, "alice");
    EXPECT_EQ(dlg.Tabs()->currentIndex(), int(CUserAccountDlg::AccountTab));

    prompter.Asked.clear();
    // The spaces around the ID are trimmed, so the account is stored as "carol". A change on the
    // management page is applied in the same step.
    dlg.AccountPage()->IdEdit()->setText("  carol ");
    dlg.ManagePage()->ConnectionsEdit()->setText("7");
    dlg.ApplyAccount();
    EXPECT_TRUE(prompter.Asked.isEmpty());
    ASSERT_EQ(users.GetCount(), 2);
    EXPECT_EQ(users.GetUser(0)->ID, "carol");
    EXPECT_EQ(users.GetUser(0)->MaxConnect, 7);
    EXPECT_EQ(users.GetUser(0)->Note, "note of alice");
    // No password typed: the stored one stays.
    EXPECT_TRUE(users.GetUser(0)->CheckPassword("pw-alice"));
    // The list row and the window title follow the new ID right away.
    EXPECT_EQ(Cell(dlg, 0), "carol");
    EXPECT_EQ(dlg.windowTitle(), "사용자 계정 - [carol]");
    EXPECT_FALSE(dlg.ApplyButton()->isVisible());
    EXPECT_FALSE(dlg.HasPendingEdits());

    // Typing a password replaces the stored one.
    dlg.AccountPage()->PasswordEdit()->setText("new secret");
    dlg.ApplyAccount();
    EXPECT_TRUE(users.GetUser(0)->CheckPassword("new secret"));
    EXPECT_FALSE(users.GetUser(0)->CheckPassword("pw-alice"));

    // Delete asks with the ID; No keeps the account.
    prompter.Answers = {EPromptAnswer::No, EPromptAnswer::Yes};
    dlg.DeleteAccount();
    // The question's "%s" is filled with the shown account's ID.
    EXPECT_EQ(prompter.Asked.last(), Msg(57360).replace("%s", "carol"));
    EXPECT_EQ(users.GetCount(), 2);
    dlg.DeleteAccount();
    ASSERT_EQ(users.GetCount(), 1);
    EXPECT_EQ(users.GetUser(0)->ID, "bob");
    EXPECT_EQ(Rows(dlg), 1);
    // After a delete, no account is shown.
    EXPECT_EQ(dlg.ShownAccount(), -1);
}

// OK after giving the shown account a new ID makes a second account; the
// shown one keeps its ID.
TEST_F(UserAccountDlgTest, OkWithTheShownAccountRenamedAddsASecondOne) {
    Add("alice");
    ScriptedPrompter prompter;
    CUserAccountDlg dlg(users, groups);
    dlg.show();
    Click(dlg, 0);
    dlg.AccountPage()->IdEdit()->setText("alicia");
    // Answering No to the first question drops the OK: no account is added, though the dialog is
    // still accepted.
    prompter.Answers = {EPromptAnswer::No};
    dlg.accept();
    EXPECT_EQ(prompter.Asked, QStringList{Msg(57363)});
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(users.GetCount(), 1);

    // A second dialog on the same accounts repeats the rename.
    CUserAccountDlg again(users, groups);
    again.show();
    Click(again, 0);
    again.AccountPage()->IdEdit()->setText("alicia");
    again.accept();
    ASSERT_EQ(users.GetCount(), 2);
    EXPECT_EQ(users.GetUser(0)->ID, "alice");
    EXPECT_EQ(users.GetUser(1)->ID, "alicia");
    // The added account is a copy of the shown one under the new ID, its note and password
    // included.
    EXPECT_EQ(users.GetUser(1)->Note, "note of alice");
    EXPECT_TRUE(users.GetUser(1)->CheckPassword("pw-alice"));
}

TEST_F(UserAccountDlgTest, ListMenuSwitchesAnAccountOff) {
    Add("alice");
    ScriptedPrompter prompter;
    CUserAccountDlg dlg(users, groups);
    dlg.show();
    auto actionOf = [](QMenu* menu, int index) { return menu->actions().value(index); };
    // The caller owns the returned menu, and the test frees it through the unique_ptr.
    std::unique_ptr<QMenu> menu(dlg.BuildListMenu(nullptr));
    ASSERT_NE(menu, nullptr);
    // The menu always has five actions. With no account selected, the first two are disabled and
    // the third is enabled.
    ASSERT_EQ(menu->actions().size(), 5);
    EXPECT_FALSE(actionOf(menu.get(), 0)->isEnabled());
    EXPECT_FALSE(actionOf(menu.get(), 1)->isEnabled());
    EXPECT_TRUE(actionOf(menu.get(), 2)->isEnabled());

    Click(dlg, 0);
    menu.reset(dlg.BuildListMenu(nullptr));
    EXPECT_TRUE(actionOf(menu.get(), 0)->isEnabled());
    EXPECT_FALSE(actionOf(menu.get(), 0)->isChecked());
    // The first action is checkable and switches the selected account off. The stored account and
    // the account page's box both follow.
    actionOf(menu.get(), 0)->trigger();
    EXPECT_EQ(users.GetUser(0)->IsDisabled(), 1);
    EXPECT_TRUE(dlg.AccountPage()->DisabledBox()->isChecked());
    // The menu is rebuilt, so its check state comes from the account as it is now.
    menu.reset(dlg.BuildListMenu(nullptr));
    EXPECT_TRUE(actionOf(menu.get(), 0)->isChecked());
    // The fifth action brings the limits tab forward.
    actionOf(menu.get(), 4)->trigger();
    EXPECT_EQ(dlg.Tabs()->currentIndex(), int(CUserAccountDlg::LimitTab));
}

// The show-passwords switch shows what is typed; a stored password is never
// shown, as only its hash is kept.
TEST_F(UserAccountDlgTest, ShowPasswordsSwitchShowsOnlyWhatIsTyped) {
    Add("alice");
    for (const bool show : {true, false}) {
        {
            // The runtime flag is set under the settings write lock, then published, so the page
            // built next reads the new value.
            auto lock = LockSettingsForWrite();
            g_ServerConfig.SetRuntimeFlag(show ? 1 : 0, RF_SHOW_PASSWORDS);
        }
        PublishSettings();
        CUserAccountPage page;
        // The echo mode is decided when the page is built, before any account is loaded.
        EXPECT_EQ(page.PasswordEdit()->echoMode(), show ? QLineEdit::Normal : QLineEdit::Password);
        page.LoadFromUser(*users.GetUser(0));
        // Even with passwords shown, loading an account leaves the edit empty, since only a hash
        // is stored.
        EXPECT_EQ(page.PasswordEdit()->text(), "");
        EXPECT_EQ(page.PasswordEdit()->placeholderText(), Msg(64202));
    }
}

TEST_F(UserAccountDlgTest, AddChecksTheAccount) {
    // An account called "anonymous" is already there, for the case that meets it.
    Add("anonymous");
    struct Case {
        const char* name;
        QString id, home;
        QStringList asked;
        int count;
    };
    // Each case names the question expected, or none, and how many accounts follow. A count of 1
    // means the add was refused.
    const std::vector<Case> cases = {
        {"no ID", "", home, {Msg(57358)}, 1},
        {"no home", "carol", "", {Msg(57359)}, 1},
        {"relative home", "carol", "ftp/pub", {Msg(57378)}, 1},
        {"slash in ID",
         "a/b",
         home,
         {QString::fromStdString(InvalidStoreNameText("Account ID", "a/b"))},
         1},
        // ANONYMOUS meets the anonymous account already there.
        {"anonymous", "ANONYMOUS", home, {Msg(57361)}, 1},
        {"new", "carol", home + "/", {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case adds to its own copy of the accounts.
        CUserManager copy;
        copy.Copy(users);
        ScriptedPrompter prompter;
        CUserAccountDlg dlg(copy, groups);
        dlg.AccountPage()->IdEdit()->setText(c.id);
        dlg.AccountPage()->HomeEdit()->setText(c.home);
        dlg.AddAccount();
        EXPECT_EQ(prompter.Asked, c.asked);
        EXPECT_EQ(copy.GetCount(), c.count);
    }
    // An empty manager, so the anonymous ID can be added at all.
    CUserManager empty;
    ScriptedPrompter prompter;
    CUserAccountDlg dlg(empty, groups);
    dlg.AccountPage()->IdEdit()->setText("AnonyMous");
    dlg.AccountPage()->HomeEdit()->setText(home);
    EXPECT_EQ(dlg.AddAccount(), CUserAccountDlg::AddResult::Done);
    ASSERT_EQ(empty.GetCount(), 1);
    // The ID typed as "AnonyMous" is stored in lower case.
    EXPECT_EQ(empty.GetUser(0)->ID, "anonymous");
    // The home folder is stored exactly as typed here, which is with no trailing slash.
    EXPECT_EQ(empty.GetUser(0)->HomePath, dir.path());
    // The pages are empty again, ready for the next account.
    EXPECT_EQ(dlg.AccountPage()->IdEdit()->text(), "");
    EXPECT_FALSE(dlg.HasPendingEdits());
}

TEST_F(UserAccountDlgTest, FilterStartsWithAllGroupsAndMissingGroupsAreKept) {
    AddGroup("Staff");
    AddGroup("- a");
    Add("alice", "Staff");
    Add("bob", "gone");
    Add("carol");
    ScriptedPrompter prompter;
    CUserAccountDlg dlg(users, groups);
    dlg.show();
    // The filter holds the all-groups entry first and then the groups in sorted order. The group
    // "gone", which no group defines, gets no entry.
    ASSERT_EQ(dlg.GroupFilter()->count(), 3);
    EXPECT_EQ(dlg.GroupFilter()->itemText(0), Msg(143));
    EXPECT_EQ(dlg.GroupFilter()->itemText(1), "- a");
    EXPECT_EQ(dlg.GroupFilter()->itemText(2), "Staff");
    // With all groups selected, bob is listed too, even though his group doesn't exist.
    EXPECT_EQ(Rows(dlg), 3);

    SelectFilter(dlg, 2);
    ASSERT_EQ(Rows(dlg), 1);
    EXPECT_EQ(Cell(dlg, 0), "alice");
    EXPECT_EQ(Cell(dlg, 0, 1), "Staff");
    // The group "- a" has no accounts, so the list goes empty.
    SelectFilter(dlg, 1);
    EXPECT_EQ(Rows(dlg), 0);
    SelectFilter(dlg, 0);
    ASSERT_EQ(Rows(dlg), 3);

    Click(dlg, 0);
    EXPECT_EQ(dlg.AccountPage()->GroupBox()->currentText(), "Staff");
    // The missing group shows as itself, not as the group shown before.
    Click(dlg, 1);
    EXPECT_EQ(dlg.AccountPage()->GroupBox()->currentText(), "gone");
    dlg.AccountPage()->NoteEdit()->setPlainText("still in gone");
    dlg.ApplyAccount();
    EXPECT_EQ(users.GetUser(1)->GroupName, "gone");
    EXPECT_EQ(users.GetUser(1)->Note, "still in gone");
    edtest::SaveArtifact(dlg.AccountPage(), "user-account-page");
    Click(dlg, 2);
    // carol has no group, so the group box falls back to its first entry.
    EXPECT_EQ(dlg.AccountPage()->GroupBox()->currentIndex(), 0);
    // The missing group's entry went with its account.
    EXPECT_EQ(dlg.AccountPage()->GroupBox()->count(), 3);
}

TEST_F(UserAccountDlgTest, AThousandAccountsAreListedAndFiltered) {
    AddGroup("even");
    // Even-numbered accounts join "even" and odd ones have no group, so the filter leaves 500
    // rows.
    for (int i = 0; i < 1000; ++i)
        Add("user" + std::to_string(i), i % 2 == 0 ? "even" : "");
    ScriptedPrompter prompter;
    CUserAccountDlg dlg(users, groups);
    dlg.show();
    ASSERT_EQ(Rows(dlg), 1000);
    EXPECT_EQ(Cell(dlg, 999), "user999");
    SelectFilter(dlg, 1);
    ASSERT_EQ(Rows(dlg), 500);
    // The filtered list keeps the accounts' order, so its last row is user998.
    EXPECT_EQ(Cell(dlg, 499), "user998");
    Click(dlg, 1);
    // Row 1 of the filtered list is user2.
    EXPECT_EQ(dlg.AccountPage()->IdEdit()->text(), "user2");
    SelectFilter(dlg, 0);
    EXPECT_EQ(Rows(dlg), 1000);
    // The shown account stays selected where the list holds it.
    EXPECT_EQ(dlg.List()->GetCurSel(), 2);
}

// Shows `dlg` and waits for the log options dialog, which it closes; false
// when it did not open.
bool ShowUntilLogOptionsOpen(CUserAccountDlg& dlg) {
    // The log options dialog is modal and runs its own event loop. A 10 ms timer checks the active
    // modal widget from inside that loop, rejects the dialog and stops itself.
    bool opened = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* log = qobject_cast<CLogOptionDlg*>(QApplication::activeModalWidget())) {
            opened = true;
            watch.stop();
            log->reject();
        }
    });
    watch.start(10);
    dlg.show();
    // Gives the dialog up to ten seconds to open the log options after it is shown.
    return QTest::qWaitFor([&] { return opened; }, 10000);
}

TEST_F(UserAccountDlgTest, OpenForAnAccountAtItsLogOptions) {
    Add("alice");
    Add("bob")->Log.PathName = "/var/log/bob";
    ScriptedPrompter prompter;
    {
        CUserAccountDlg dlg(users, groups);
        // Page 0 asks the dialog to open the log options of the account with this ID once it is
        // shown.
        dlg.OpenForAccount("bob", 0);
        EXPECT_TRUE(ShowUntilLogOptionsOpen(dlg));
        EXPECT_EQ(dlg.List()->GetCurSel(), 1);
        EXPECT_EQ(dlg.ShownAccount(), 1);
        EXPECT_EQ(dlg.Tabs()->currentIndex(), int(CUserAccountDlg::ManageTab));
        EXPECT_TRUE(dlg.ManagePage()->LogBox()->isChecked());
        EXPECT_TRUE(dlg.ManagePage()->LogOptionsButton()->isEnabled());
        EXPECT_EQ(dlg.ManagePage()->LogFolderEdit()->text(), "/var/log/bob");
        // Opening the log options turns logging on, which counts as a pending edit even though the
        // options dialog was rejected.
        EXPECT_TRUE(dlg.HasPendingEdits());
        EXPECT_TRUE(dlg.ApplyButton()->isVisible());
        edtest::SaveArtifact(dlg.ManagePage(), "user-management-page");
    }
    // An ID no account has selects nothing; page 0 still opens the log
    // options. Page 1 only shows the account.
    {
        CUserAccountDlg dlg(users, groups);
        // IDs are matched by case here: "Bob" selects no account.
        dlg.OpenForAccount("Bob", 0);
        EXPECT_TRUE(ShowUntilLogOptionsOpen(dlg));
        EXPECT_EQ(dlg.List()->GetCurSel(), -1);
        EXPECT_EQ(dlg.ShownAccount(), -1);
        EXPECT_EQ(dlg.Tabs()->currentIndex(), int(CUserAccountDlg::ManageTab));
        EXPECT_TRUE(dlg.ManagePage()->LogBox()->isChecked());
        EXPECT_TRUE(dlg.HasPendingEdits());
        // The log box is still switched on as an edit, but Apply stays hidden because no account
        // is shown.
        EXPECT_FALSE(dlg.ApplyButton()->isVisible());
    }
    {
        CUserAccountDlg dlg(users, groups);
        dlg.OpenForAccount("bob", 1);
        dlg.show();
        // The selection is made as the dialog shows; nothing is posted for
        // page 1, so an empty queue means nothing more will come.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.List()->GetCurSel() == 1; }, 10000));
        // Runs whatever is queued, so a log options dialog opened late would show up in the check
        // below.
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(dlg.Tabs()->currentIndex(), int(CUserAccountDlg::AccountTab));
        EXPECT_EQ(dlg.ShownAccount(), 1);
        EXPECT_FALSE(dlg.HasPendingEdits());
    }
}

// The pages the dialog does not touch while the account page changes keep
// the account's rules; the home folder question reaches the limits page.
TEST_F(UserAccountDlgTest, RulesStayAndTheHomeQuestionReachesTheLimitsPage) {
    // Gives alice an address rule, a folder rule and a virtual folder, so the test can check that
    // they survive changes made on the account page.
    CUser* alice = Add("alice");
    CIPItem address;
    address.Address = "10.0.0.*";
    alice->IPItems.push_back(address);
    CUserDirItem rule;
    rule.Path = dir.path() + "/pub";
    rule.State = DIR_READ | DIR_LIST;
    alice->DirItems.push_back(rule);
    alice->VirtualDir.push_back("/srv/music");
    ScriptedPrompter prompter;
    CUserAccountDlg dlg(users, groups);
    dlg.show();
    // The dialog has four tabs, and the limits page is among them.
    ASSERT_EQ(dlg.Tabs()->count(), 4);
    Click(dlg, 0);
    EXPECT_EQ(dlg.LimitPage()->FolderRules()->List()->model()->rowCount(), 1);

    dlg.AccountPage()->HomeEdit()->setText(home + "/new");
    prompter.Answers = {EPromptAnswer::Yes};
    // Yes adds a rule for the new home folder to the limits page and marks that page modified.
    dlg.AccountPage()->OfferHomeRule();
    EXPECT_EQ(prompter.Asked.value(0), Msg(57379));
    EXPECT_TRUE(dlg.LimitPage()->IsModified());
    ASSERT_EQ(dlg.LimitPage()->FolderRules()->List()->model()->rowCount(), 2);

    // No opens the folder rights dialog on the home folder, on the limits tab.
    QString shownPath;
    // As with the log options, a timer inside the folder rights dialog's modal loop records the
    // path it shows and then rejects it.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* rights = qobject_cast<CDirAccessDlg*>(QApplication::activeModalWidget())) {
            shownPath = rights->PathEdit()->text();
            watch.stop();
            rights->reject();
        }
    });
    watch.start(10);
    prompter.Answers = {EPromptAnswer::No};
    // No opens the folder rights dialog on the new home folder and brings the limits tab forward.
    dlg.AccountPage()->OfferHomeRule();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shownPath.isEmpty(); }, 10000));
    EXPECT_EQ(shownPath, home + "/new");
    EXPECT_EQ(dlg.Tabs()->currentIndex(), int(CUserAccountDlg::LimitTab));
    edtest::SaveArtifact(&dlg, "user-accounts-dialog-limits");

    // Apply asks whether to make the new home folder, and Yes lets it go ahead.
    prompter.Answers = {EPromptAnswer::Yes}; // make the new home folder
    dlg.ApplyAccount();
    ASSERT_EQ(users.GetCount(), 1);
    const CUser& saved = *users.GetUser(0);
    EXPECT_EQ(saved.HomePath, dir.path() + "/new");
    // The home folder's rule is stored ahead of the existing rule, which keeps its path.
    ASSERT_EQ(saved.DirItems.size(), 2u);
    EXPECT_EQ(saved.DirItems[0].Path, dir.path() + "/new");
    EXPECT_EQ(saved.DirItems[0].State, 0x123123u);
    EXPECT_EQ(saved.DirItems[1].Path, rule.Path);
    ASSERT_EQ(saved.IPItems.size(), 1u);
    EXPECT_EQ(saved.IPItems[0].Address, "10.0.0.*");
    // The address rule and the virtual folder pass through unchanged.
    EXPECT_EQ(saved.VirtualDir, std::vector<std::string>{"/srv/music"});
    EXPECT_FALSE(dlg.HasPendingEdits());
}

// Choosing a home folder, a log folder or a login message file is a change
// of the page even when the path chosen is the one shown: the page becomes
// modified and tells the dialog, which offers Apply.
TEST_F(UserAccountDlgTest, ChoosingThePathShownIsAChange) {
    // The login message file must exist for the chooser to open at it.
    const std::string message = dir.path() + "/welcome.txt";
    std::ofstream(message) << "hello\n";
    CUser* alice = Add("alice");
    // Logging is switched on with the temporary folder as the log folder, so both edits start out
    // showing `home`.
    alice->Log.IsWrite = 1;
    alice->Log.PathName = dir.path();
    alice->LoginMsgFile = message;
    struct Case {
        const char* name;
        int tab;
        std::function<QPushButton*(CUserAccountDlg&)> button;
        std::function<QLineEdit*(CUserAccountDlg&)> edit;
        std::function<CUserPage*(CUserAccountDlg&)> page;
        QString shown;
    };
    // Each case gives the tab, the button that opens the chooser, the edit it fills, the page that
    // owns them, and the path the edit shows beforehand.
    const std::vector<Case> cases = {
        {"home folder", CUserAccountDlg::AccountTab,
         [](CUserAccountDlg& d) { return d.AccountPage()->HomeButton(); },
         [](CUserAccountDlg& d) { return d.AccountPage()->HomeEdit(); },
         [](CUserAccountDlg& d) -> CUserPage* { return d.AccountPage(); }, home},
        {"log folder", CUserAccountDlg::ManageTab,
         [](CUserAccountDlg& d) { return d.ManagePage()->LogFolderButton(); },
         [](CUserAccountDlg& d) { return d.ManagePage()->LogFolderEdit(); },
         [](CUserAccountDlg& d) -> CUserPage* { return d.ManagePage(); }, home},
        {"login message file", CUserAccountDlg::AccountTab,
         [](CUserAccountDlg& d) { return d.AccountPage()->MessageFileButton(); },
         [](CUserAccountDlg& d) { return d.AccountPage()->MessageFileEdit(); },
         [](CUserAccountDlg& d) -> CUserPage* { return d.AccountPage(); },
         QString::fromStdString(message)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPrompter prompter;
        // Answers Cancel to the home folder rule question that the home case raises, so no rule is
        // added.
        prompter.Answers = {EPromptAnswer::Cancel}; // no rule for the home folder
        CUserAccountDlg dlg(users, groups);
        dlg.show();
        Click(dlg, 0);
        dlg.Tabs()->SetCurSel(c.tab);
        CUserPage* page = c.page(dlg);
        ASSERT_FALSE(page->IsModified());
        ASSERT_FALSE(dlg.ApplyButton()->isVisible());
        ASSERT_EQ(c.edit(dlg)->text(), c.shown);
        int notices = 0;
        // Counts the page's change signals. At least one must follow a confirmed choice.
        QObject::connect(page, &CUserPage::PageChanged, [&notices] { ++notices; });

        // The chooser opens at the path shown and is confirmed as it opens.
        bool chosen = false;
        // Polls for the file dialog for up to ten seconds and clicks its Open button. A dialog
        // that is still visible afterwards is rejected, so the test never hangs on it.
        QTimer chooser;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        QObject::connect(&chooser, &QTimer::timeout, [&] {
            auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!files && std::chrono::steady_clock::now() < deadline)
                return;
            chooser.stop();
            if (!files)
                return;
            auto* buttons = files->findChild<QDialogButtonBox*>();
            if (buttons)
                QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
            // The choice counts as made only if Open closed the dialog.
            chosen = !files->isVisible();
            if (!chosen)
                files->reject();
        });
        chooser.start(10);
        QTest::mouseClick(c.button(dlg), Qt::LeftButton);
        EXPECT_TRUE(chosen);
        // The path is unchanged, yet the page is modified and Apply is offered.
        EXPECT_EQ(c.edit(dlg)->text(), c.shown);
        EXPECT_TRUE(page->IsModified());
        EXPECT_GE(notices, 1);
        EXPECT_TRUE(dlg.ApplyButton()->isVisible());
    }
}

TEST_F(UserAccountDlgTest, ManagementPageLimits) {
    CUserManagePage page;
    CUser user;
    user.MaxConnect = 12;
    user.AllowIPCount = 3;
    // 300001 is one above the speed range, so it loads as an empty edit, the same as an unset
    // speed.
    user.MaxSpeed = 300001;
    user.UpRatios = 1;
    user.DownRatios = 4;
    user.MaxQuota = 0;
    user.Log.IsWrite = 1;
    // The log flags are only passed through: they must come back the same on save and survive a
    // reset.
    user.Log.Flags = 0x02000041;
    user.SetNoSiteChmod(1);
    page.LoadFromUser(user);
    EXPECT_EQ(page.ConnectionsEdit()->text(), "12");
    EXPECT_EQ(page.SpeedEdit()->text(), "");
    EXPECT_EQ(page.QuotaEdit()->text(), "");
    EXPECT_FALSE(page.IsModified());
    // Typing marks the page modified. Saving corrects an out-of-range speed to 0 and shows "0".
    page.SpeedEdit()->setText("300001");
    EXPECT_TRUE(page.IsModified());
    CUser saved;
    page.SaveToUser(saved);
    EXPECT_EQ(saved.MaxSpeed, 0);
    EXPECT_EQ(page.SpeedEdit()->text(), "0");
    EXPECT_EQ(saved.MaxConnect, 12);
    EXPECT_EQ(saved.AllowIPCount, 3);
    EXPECT_EQ(saved.UpRatios, 1);
    EXPECT_EQ(saved.DownRatios, 4);
    EXPECT_EQ(saved.Log.Flags, 0x02000041u);
    EXPECT_EQ(saved.IsNoSiteChmod(), 1);
    EXPECT_EQ(saved.IsNoVirtualPortIP(), 0);

    // A reset empties the limits but keeps the log flags for the next account.
    page.Reset();
    CUser fresh;
    page.SaveToUser(fresh);
    EXPECT_EQ(fresh.MaxConnect, 0);
    EXPECT_EQ(fresh.MaxSpeed, 0);
    EXPECT_EQ(fresh.Log.IsWrite, 0);
    EXPECT_EQ(fresh.Log.Flags, 0x02000041u);
    EXPECT_FALSE(page.LogOptionsButton()->isEnabled());

    // The arrows step within their range; a number typed by hand stands.
    page.UpRatioEdit()->setText("99");
    // The up-ratio edit is the line edit inside a spin box, whose arrows are driven here.
    auto* spin = qobject_cast<QAbstractSpinBox*>(page.UpRatioEdit()->parentWidget());
    ASSERT_NE(spin, nullptr);
    // From a typed 99, five steps up would give 104, but the arrows stop at 100.
    spin->stepBy(5);
    EXPECT_EQ(page.UpRatioEdit()->text(), "100");
    // A value typed beyond the arrows' range is kept as typed and saved as it is.
    page.UpRatioEdit()->setText("250");
    page.SaveToUser(fresh);
    EXPECT_EQ(fresh.UpRatios, 250);
}

} // namespace
} // namespace bv::dlg
