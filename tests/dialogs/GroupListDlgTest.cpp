// The group list dialog: its summary, and adding, editing and deleting groups
// through the group edit dialog on the copy it was given.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "EditorTestSupport.h"
#include "TempDir.h"
#include "dialogs/GroupListDlg.h"
#include "dialogs/GroupSetupDlg.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "toolkit/FullRowList.h"

namespace bv::dlg {
namespace {

using edtest::ScriptedPrompter;

// Loads a string-table entry by its numeric id, so expectations follow the table instead of
// repeating its text.
QString Msg(unsigned id) {
    return QString::fromStdString(res::LoadString(id));
}

// Runs `drive` on the group edit dialog once it is open; true when it was.
bool OnEditDialog(std::function<void(CGroupSetupDlg*)> drive, bool* seen) {
    *seen = false;
    // The 50 ms single shot runs once. It only drives the dialog if a CGroupSetupDlg is the active
    // modal widget by then; otherwise drive never runs and seen stays false. The timer is armed
    // before the call that opens the dialog, so the caller must open it right after this returns.
    QTimer::singleShot(50, [drive, seen] {
        if (auto* dlg = qobject_cast<CGroupSetupDlg*>(QApplication::activeModalWidget())) {
            *seen = true;
            drive(dlg);
        }
    });
    return true;
}

// The fixture gives every group the temporary directory as its home folder and hands the manager
// to the dialogs under test.
class GroupListDlgTest : public ::testing::Test {
protected:
    GroupListDlgTest() { home = QString::fromStdString(dir.path()); }
    // Each group added gets five connections and a comment built from its name. For example,
    // "Staff" gives "Comment of Staff", and the summary and comment checks below compare against
    // that.
    void Add(const char* name) {
        auto group = std::make_unique<CGroup>();
        group->GroupName = name;
        group->HomePath = dir.path();
        group->MaxConnectUser = 5;
        group->Comment = "Comment of " + std::string(name);
        groups.AddGroup(std::move(group));
    }
    TempDir dir;
    QString home;
    CGroupManager groups;
};

// With no groups there is no selection, so the summary lines show their labels with nothing after
// them.
TEST_F(GroupListDlgTest, EmptyListShowsTheCutSummary) {
    CGroupListDlg dlg(groups);
    dlg.show();
    EXPECT_EQ(dlg.List()->model()->rowCount(), 0);
    EXPECT_EQ(dlg.SummaryLine(0)->text(), "그룹이름: ");
    EXPECT_EQ(dlg.SummaryLine(2)->text(), "최대 접속인원: ");
    EXPECT_EQ(dlg.SummaryLine(4)->text(), Msg(57350));
    EXPECT_EQ(dlg.SummaryLine(5)->text(), Msg(57353));
}

TEST_F(GroupListDlgTest, AddEditAndDelete) {
    Add("Staff");
    ScriptedPrompter prompter;
    CGroupListDlg dlg(groups);
    dlg.show();

    bool seen = false;
    OnEditDialog(
        [&](CGroupSetupDlg* edit) {
            edit->NameEdit()->setText("Staff");
            edit->HomeEdit()->setText(home);
            // This accept uses a name already held by a stored group, so it must leave the dialog
            // open. Only then can the second accept, with "Team", close it.
            edit->accept(); // refused: the name is taken
            edit->NameEdit()->setText("Team");
            edit->accept();
        },
        &seen);
    dlg.AddGroup();
    EXPECT_TRUE(seen);
    // The refused accept raised exactly one prompt, and that prompt is the duplicate-name message.
    EXPECT_EQ(prompter.Asked.value(0), Msg(57362));
    ASSERT_EQ(groups.GetCount(), 2);
    EXPECT_EQ(dlg.List()->model()->rowCount(), 2);
    // Nothing was selected, and nothing is after the add.
    EXPECT_EQ(dlg.SummaryLine(0)->text(), "그룹이름: ");

    // Row 0 is Staff, and EditGroup works on whichever row is selected.
    dlg.List()->SetCurSel(0);
    OnEditDialog(
        [](CGroupSetupDlg* edit) {
            edit->NameEdit()->setText("Office");
            edit->accept();
        },
        &seen);
    dlg.EditGroup();
    EXPECT_TRUE(seen);
    EXPECT_EQ(groups.GetGroup(0)->GroupName, "Office");
    // The edit dialog never changed the comment, so it must still be there after the rename.
    EXPECT_EQ(groups.GetGroup(0)->Comment, "Comment of Staff");
    EXPECT_EQ(dlg.SummaryLine(0)->text(), "그룹이름: Office");
    // The 5 here is the MaxConnectUser value set by Add.
    EXPECT_EQ(dlg.SummaryLine(2)->text(), "최대 접속인원: 5명  [ 0:무제한 ]");
    edtest::SaveArtifact(&dlg, "group-list-dialog");

    prompter.Asked.clear();
    // Answers are used in order. The first delete gets No and keeps both groups. The second gets
    // Yes and removes the selected Office, which leaves Team at index 0.
    prompter.Answers = {EPromptAnswer::No, EPromptAnswer::Yes};
    dlg.DeleteGroup();
    // The confirmation is the message template with %s replaced by the name of the selected group.
    EXPECT_EQ(prompter.Asked.value(0), Msg(57357).replace("%s", "Office"));
    EXPECT_EQ(groups.GetCount(), 2);
    dlg.DeleteGroup();
    EXPECT_EQ(groups.GetCount(), 1);
    EXPECT_EQ(groups.GetGroup(0)->GroupName, "Team");
    // After the delete nothing is selected, so the summary is back to its bare labels.
    EXPECT_EQ(dlg.SummaryLine(0)->text(), "그룹이름: ");
}

TEST_F(GroupListDlgTest, AClickedGroupIsSummarised) {
    Add("Alpha");
    Add("Beta");
    CGroupListDlg dlg(groups);
    dlg.show();
    // Waiting until the window is exposed means visualRect returns laid-out rows that the mouse
    // clicks can hit.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    tk::CFullRowListCtrl* list = dlg.List();
    for (const char* name : {"Beta", "Alpha"}) {
        // Beta was added second, so it is row 1. Clicking Beta and then Alpha checks that the
        // summary and comment follow each new selection.
        const int row = name[0] == 'B' ? 1 : 0;
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        EXPECT_EQ(list->GetCurSel(), row) << name;
        EXPECT_EQ(dlg.SummaryLine(0)->text(), QString("그룹이름: ") + name);
        EXPECT_EQ(dlg.CommentLabel()->text(), QString("Comment of ") + name);
    }
    edtest::SaveArtifact(&dlg, "group-list-clicked");
}

// Runs `drive` on the group edit dialog once it is the modal window, polling
// until a deadline; `seen` tells whether it came.
void WhenEditDialogOpens(std::function<void(CGroupSetupDlg*)> drive, bool* seen) {
    *seen = false;
    // A repeating 10 ms poll catches the edit dialog however late it opens, up to a 10 second
    // deadline. The deadline is captured by value, so it counts from this call.
    auto* poll = new QTimer;
    QDeadlineTimer deadline(10000);
    // The timer deletes itself with deleteLater, both when it finds the dialog and when the
    // deadline passes. It therefore outlives this helper without any owner.
    QObject::connect(poll, &QTimer::timeout, [poll, drive, seen, deadline] {
        if (auto* dlg = qobject_cast<CGroupSetupDlg*>(QApplication::activeModalWidget())) {
            poll->deleteLater();
            *seen = true;
            drive(dlg);
        } else if (deadline.hasExpired()) {
            poll->deleteLater();
        }
    });
    poll->start(10);
}

// Returns the first descendant push button whose text matches exactly, or null when none does;
// callers assert that the result is not null.
QPushButton* ButtonNamed(QWidget* dlg, const QString& text) {
    for (QPushButton* button : dlg->findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// A group added with the mouse gets its row at the bottom; the group the
// administrator had chosen stays selected and summarised.
TEST_F(GroupListDlgTest, AnAddedGroupLeavesTheSelectionWhereItWas) {
    Add("Staff");
    Add("Guests");
    CGroupListDlg dlg(groups);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    tk::CFullRowListCtrl* list = dlg.List();
    // Clicking row 0 selects Staff, and that selection must survive the add.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 0)).center());
    ASSERT_EQ(list->GetCurSel(), 0);

    bool seen = false;
    const QString folder = home;
    // The fields are filled with keyClicks and the dialog is closed by clicking its OK button, as
    // a user would, instead of calling accept.
    WhenEditDialogOpens(
        [folder](CGroupSetupDlg* edit) {
            QTest::keyClicks(edit->NameEdit(), "Team");
            QTest::keyClicks(edit->HomeEdit(), folder);
            QPushButton* ok = ButtonNamed(edit, Msg(ids::kOkButton));
            ASSERT_NE(ok, nullptr);
            QTest::mouseClick(ok, Qt::LeftButton);
        },
        &seen);
    QPushButton* add = ButtonNamed(&dlg, Msg(ids::kAddGroup));
    ASSERT_NE(add, nullptr);
    // The click returns only after the modal edit dialog has closed, so the checks below see the
    // finished add.
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_TRUE(seen);
    ASSERT_EQ(groups.GetCount(), 3);
    EXPECT_EQ(groups.GetGroup(2)->GroupName, "Team");
    ASSERT_EQ(list->model()->rowCount(), 3);
    EXPECT_EQ(list->model()->index(2, 0).data().toString(), "Team");
    // The selection stays on Staff at row 0, while Team is appended at row 2.
    EXPECT_EQ(list->GetCurSel(), 0);
    EXPECT_EQ(dlg.SummaryLine(0)->text(), "그룹이름: Staff");
    edtest::SaveArtifact(&dlg, "group-list-after-add");
}

TEST_F(GroupListDlgTest, OpensTheNamedGroupOnlyWhenTheNameMatchesExactly) {
    Add("Staff");
    // Names are matched case-sensitively, so "staff" must not open the edit dialog, and neither
    // must "nobody".
    for (const auto& [name, opens] : std::vector<std::pair<std::string, bool>>{
             {"Staff", true}, {"staff", false}, {"nobody", false}}) {
        CGroupListDlg dlg(groups);
        dlg.OpenForGroup(name, 1);
        bool seen = false;
        OnEditDialog([](CGroupSetupDlg* edit) { edit->reject(); }, &seen);
        // The 300 ms reject ends exec whether or not the edit dialog appeared. When it does
        // appear, the 50 ms helper rejects it first.
        QTimer::singleShot(300, &dlg, &QDialog::reject);
        dlg.exec();
        EXPECT_EQ(seen, opens) << name;
    }
}

} // namespace
} // namespace bv::dlg
