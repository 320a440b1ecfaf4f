// The group edit dialog: its checks on OK, its limits, the home rule it
// offers, and that it works on its own copy.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "EditorTestSupport.h"
#include "TempDir.h"
#include "dialogs/GroupSetupDlg.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "toolkit/FullRowList.h"

namespace bv::dlg {
namespace {

using edtest::ScriptedPrompter;

// Loads a string-table entry by id, as the expected prompt text.
QString Msg(unsigned id) {
    return QString::fromStdString(res::LoadString(id));
}

// The fixture holds two groups, Staff and Guests, both with the temporary folder as home; the
// duplicate-name cases rely on these names.
class GroupSetupDlgTest : public ::testing::Test {
protected:
    GroupSetupDlgTest() {
        home = QString::fromStdString(dir.path());
        for (const char* name : {"Staff", "Guests"}) {
            auto group = std::make_unique<CGroup>();
            group->GroupName = name;
            group->HomePath = dir.path();
            groups.AddGroup(std::move(group));
        }
    }
    TempDir dir;
    QString home;
    CGroupManager groups;
};

TEST_F(GroupSetupDlgTest, OkChecks) {
    // existing tells the dialog whether it is editing a stored group. asked is the first prompt
    // expected, and it is empty when no prompt should appear.
    struct Case {
        bool existing;
        QString name, home, asked;
        bool accepted;
    };
    // The cases are: a blank name; "Staff" as a new group; a name that differs only in case; Staff
    // keeping its own name; Staff renamed to Guests; an empty home; the home "c:/ftp"; and a
    // padded name with a trailing slash on the home.
    const std::vector<Case> cases = {
        {false, "  ", home, Msg(57618), false},    {false, "Staff", home, Msg(57362), false},
        {false, "staff", home, "", true},          {true, "Staff", home, "", true},
        {true, "Guests", home, Msg(57362), false}, // renamed onto another group
        {false, "Team", "", Msg(57359), false},    {false, "Team", "c:/ftp", Msg(57378), false},
        {false, " Team ", home + "/", "", true},
    };
    for (const Case& c : cases) {
        ScriptedPrompter prompter;
        CGroupSetupDlg dlg(groups);
        // Every case starts from Staff. The existing flag decides whether Staff's own name counts
        // as a clash, which is why "Staff" is refused for a new group but accepted for the
        // existing one.
        dlg.SetGroup(*groups.FindGroup("Staff"), c.existing);
        dlg.NameEdit()->setText(c.name);
        dlg.HomeEdit()->setText(c.home);
        dlg.accept();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted) << c.name.toStdString();
        EXPECT_EQ(prompter.Asked.value(0), c.asked) << c.name.toStdString();
        if (c.accepted) {
            // An accepted name is stored trimmed. The stored home equals the temporary folder even
            // when a trailing slash was typed, as in the " Team " case.
            EXPECT_EQ(dlg.Group().GroupName, c.name.trimmed().toStdString());
            EXPECT_EQ(dlg.Group().HomePath, home.toStdString());
        }
    }
}

// Typed and confirmed with the mouse: a refused OK keeps the edits as typed,
// the name untrimmed and the folder untidied.
TEST_F(GroupSetupDlgTest, ARefusedOkLeavesTheTypedText) {
    // asked holds a string id, which is loaded only at the comparison.
    const struct {
        QString name, home;
        unsigned asked;
    } cases[] = {
        {" Staff ", home, 57362},
        {" Team ", "relative//folder/", 57378},
    };
    for (const auto& c : cases) {
        ScriptedPrompter prompter;
        CGroupSetupDlg dlg(groups);
        // A blank new group leaves the fields empty, so after keyClicks each field holds exactly
        // the typed text.
        dlg.SetGroup(CGroup{}, false);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        QTest::keyClicks(dlg.NameEdit(), c.name);
        QTest::keyClicks(dlg.HomeEdit(), c.home);
        QPushButton* ok = nullptr;
        for (QPushButton* button : dlg.findChildren<QPushButton*>())
            if (button->text() == Msg(ids::kOkButton))
                ok = button;
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
        // The dialog is still visible, which shows the refused OK kept it open.
        EXPECT_TRUE(dlg.isVisible()) << c.name.toStdString();
        EXPECT_EQ(prompter.Asked.value(0), Msg(c.asked)) << c.name.toStdString();
        EXPECT_EQ(dlg.NameEdit()->text(), c.name);
        EXPECT_EQ(dlg.HomeEdit()->text(), c.home);
        // The message id goes into the artifact name so the two cases write separate files.
        edtest::SaveArtifact(&dlg, QString("group-edit-refused-%1").arg(c.asked));
    }
}

// Both values are out of range. 25000 connections is kept as typed, while the speed 300001 is
// replaced by 0, both in the field and in the group.
TEST_F(GroupSetupDlgTest, LimitsAreCorrectedWhenLeft) {
    ScriptedPrompter prompter;
    CGroupSetupDlg dlg(groups);
    dlg.SetGroup(*groups.FindGroup("Staff"), true);
    dlg.ConnectionsEdit()->setText("25000");
    dlg.SpeedEdit()->setText("300001");
    dlg.accept();
    EXPECT_EQ(dlg.SpeedEdit()->text(), "0");
    EXPECT_EQ(dlg.Group().MaxConnectUser, 25000);
    EXPECT_EQ(dlg.Group().MaxSpeed, 0);
}

TEST_F(GroupSetupDlgTest, HomeRuleOfferedAtTheTop) {
    CGroup staff;
    // The local copy gets one rule for another path, so the offered home rule has to be inserted
    // ahead of it.
    staff.Copy(*groups.FindGroup("Staff"));
    CGroupDirItem other;
    other.Path = "/srv/other";
    staff.DirItems.push_back(other);

    ScriptedPrompter prompter;
    // Yes accepts the offer. Accepting also opens the extension and turns the expand button's text
    // to "<<<".
    prompter.Answers = {EPromptAnswer::Yes};
    CGroupSetupDlg dlg(groups);
    dlg.SetGroup(staff, true);
    dlg.show();
    EXPECT_FALSE(dlg.Expanded());
    dlg.HomeEdit()->setText(home);
    dlg.OfferHomeRule();
    EXPECT_TRUE(dlg.Expanded());
    EXPECT_EQ(dlg.ExpandButton()->text(), "<<<");
    dlg.accept();
    ASSERT_EQ(dlg.Group().DirItems.size(), 2u);
    EXPECT_EQ(dlg.Group().DirItems[0].Path, home.toStdString());
    // The new home rule sits at index 0, before /srv/other, with state 0x123 and quota 0.
    EXPECT_EQ(dlg.Group().DirItems[0].State, 0x123u);
    EXPECT_EQ(dlg.Group().DirItems[0].Quota, 0);
    EXPECT_EQ(dlg.FolderRules()->List()->model()->rowCount(), 2);
    // The group handed in is not touched.
    EXPECT_EQ(groups.FindGroup("Staff")->DirItems.size(), 0u);

    // Cancel on the question adds nothing.
    ScriptedPrompter cancel;
    cancel.Answers = {EPromptAnswer::Cancel};
    dlg.OfferHomeRule();
    EXPECT_EQ(dlg.Group().DirItems.size(), 2u);
}

TEST_F(GroupSetupDlgTest, Screenshot) {
    CGroup staff;
    staff.Copy(*groups.FindGroup("Staff"));
    staff.Comment = "Office staff";
    staff.MaxConnectUser = 20;
    CGroupDirItem homeRule;
    homeRule.Path = dir.path();
    staff.DirItems.push_back(homeRule);
    CIPItem address;
    address.Address = "192.168.0.*";
    address.State = IP_ALLOW;
    staff.IPItems.push_back(address);
    CGroupSetupDlg dlg(groups);
    dlg.SetGroup(staff, true);
    dlg.show();
    dlg.ExpandButton()->click();
    const QImage shot = edtest::SaveArtifact(&dlg, "group-edit-dialog");
    // The saved image is the size of the dialog, so it covers the whole window with the extension
    // open.
    EXPECT_EQ(shot.size(), dlg.size());

    // The group's fields, and with the extension open both rule lists, each
    // with its one rule.
    EXPECT_EQ(dlg.NameEdit()->text(), "Staff");
    EXPECT_EQ(dlg.HomeEdit()->text(), home);
    EXPECT_EQ(dlg.ConnectionsEdit()->text(), "20");
    bool commentShown = false;
    for (const QPlainTextEdit* edit : dlg.findChildren<QPlainTextEdit*>())
        commentShown |= edit->isVisible() && edit->toPlainText() == "Office staff";
    EXPECT_TRUE(commentShown);
    ASSERT_TRUE(dlg.Expanded());
    EXPECT_EQ(dlg.ExpandButton()->text(), "<<<");
    const struct {
        const char* name;
        RuleListEditor* rules;
        QStringList row;
    } lists[] = {
        {"address rules", dlg.AddressRules(), {"192.168.0.*", Msg(ids::kAllow)}},
        {"folder rules",
         dlg.FolderRules(),
         {"0", QString::fromStdString(homeRule.GetRightsText()), home}},
    };
    for (const auto& list : lists) {
        SCOPED_TRACE(list.name);
        tk::CFullRowListCtrl* view = list.rules->List();
        EXPECT_TRUE(view->isVisible());
        ASSERT_EQ(view->ListModel()->rowCount(), 1);
        EXPECT_EQ(view->ListModel()->Row(0).cells, list.row);
        // The row is drawn inside the list, not hidden by its header.
        EXPECT_TRUE(
            view->viewport()->rect().contains(view->visualRect(view->model()->index(0, 0))));
    }
}

} // namespace
} // namespace bv::dlg
