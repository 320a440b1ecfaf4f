// The add-group wizard's checks and the group it makes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>

#include "EditorTestSupport.h"
#include "TempDir.h"
#include "dialogs/AddGroupWizard.h"
#include "dialogs/DialogKit.h"
#include "resources/StringTable.h"

namespace bv::dlg {
namespace {

using edtest::ScriptedPrompter;

// Looks up a string-table entry by id, so each case's expected question can be compared with the
// text the prompter recorded.
QString Text(unsigned id) {
    return QString::fromStdString(res::LoadString(id));
}

class AddGroupWizardTest : public ::testing::Test {
protected:
    // Each test starts with a group "Staff" already in the manager, for the duplicate-name case to
    // collide with; home is the temporary directory, which exists.
    AddGroupWizardTest() {
        auto existing = std::make_unique<CGroup>();
        existing->GroupName = "Staff";
        groups.AddGroup(std::move(existing));
        home = QString::fromStdString(dir.path());
    }
    TempDir dir;
    QString home;
    CGroupManager groups;
};

TEST_F(AddGroupWizardTest, BasicsPageChecks) {
    // Each case types a name and a home and presses Next; passes tells whether the wizard reached
    // the Limits page, and asked is the first text put to the prompter.
    struct Case {
        QString name, home;
        std::vector<EPromptAnswer> answers;
        QString asked; // empty: accepted without a question
        bool passes;
    };
    const QString missing = home + "/new/team";
    // The cases expect "Staff" to be refused and "staff" to be accepted. The No answer for the
    // missing home must come before the Yes answer, because the Yes case creates the folder.
    const std::vector<Case> cases = {
        {"", home, {}, Text(57618), false},
        {"Staff", home, {}, Text(57362), false},
        {"staff", home, {}, "", true},
        {"a/b", home, {}, QString::fromStdString(InvalidStoreNameText("Group name", "a/b")), false},
        {"Team", "   ", {}, Text(57359), false},
        {"Team", "srv/ftp", {}, Text(57378), false},
        {"Team", "C:\\ftp", {}, Text(57378), false},
        {"Team", missing, {EPromptAnswer::No}, Text(64200).replace("%s", missing), false},
        {"Team", missing, {EPromptAnswer::Yes}, Text(64200).replace("%s", missing), true},
    };
    for (const Case& c : cases) {
        ScriptedPrompter prompter;
        // The scripted answers are handed out in order, one for each question the wizard asks.
        prompter.Answers = {c.answers.begin(), c.answers.end()};
        CAddGroupWizardSheet wizard(groups);
        wizard.show();
        // The first next() leaves the opening page. The second next() runs the checks of the
        // basics page.
        wizard.next();
        wizard.NameEdit()->setText(c.name);
        wizard.HomeEdit()->setText(c.home);
        wizard.next();
        EXPECT_EQ(wizard.currentId() == CAddGroupWizardSheet::Limits, c.passes)
            << c.name.toStdString() << " " << c.home.toStdString();
        EXPECT_EQ(prompter.Asked.value(0), c.asked) << c.name.toStdString();
    }
    // Only the case answered Yes creates the missing home, nested two levels below the temporary
    // directory.
    EXPECT_TRUE(QDir(missing).exists());
}

TEST_F(AddGroupWizardTest, FinishMakesTheGroupWithItsHomeRule) {
    ScriptedPrompter prompter;
    CAddGroupWizardSheet wizard(groups);
    wizard.show();
    edtest::SaveArtifact(&wizard, "add-group-wizard-1");
    wizard.next();
    wizard.NameEdit()->setText("Team");
    // The home is given with a trailing slash, but HomePath and the directory item are expected
    // without it.
    wizard.HomeEdit()->setText(home + "/");
    edtest::SaveArtifact(&wizard, "add-group-wizard-2");
    wizard.next();
    // The limits page opens on the spin's 0 (no limit) and an empty speed.
    EXPECT_EQ(wizard.ConnectionsEdit()->text(), "0");
    EXPECT_EQ(wizard.SpeedEdit()->text(), "");
    // The connections value is kept, while the speed is expected to read "0" after Next and to be
    // stored as MaxSpeed 0.
    wizard.ConnectionsEdit()->setText("25000");
    wizard.SpeedEdit()->setText("300001");
    // The box being checked is what sets RootShowID to 1 on the finished group.
    wizard.ShowMembersBox()->setChecked(true);
    edtest::SaveArtifact(&wizard, "add-group-wizard-3");
    wizard.next();
    EXPECT_EQ(wizard.SpeedEdit()->text(), "0");
    edtest::SaveArtifact(&wizard, "add-group-wizard-4");
    wizard.accept();
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    EXPECT_TRUE(prompter.Asked.isEmpty());

    const CGroup* group = groups.FindGroup("Team");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->HomePath, home.toStdString());
    EXPECT_EQ(group->MaxConnectUser, 25000);
    EXPECT_EQ(group->MaxSpeed, 0);
    EXPECT_EQ(group->RootShowID, 1);
    ASSERT_EQ(group->DirItems.size(), 1u);
    EXPECT_EQ(group->DirItems[0].Path, home.toStdString());
    EXPECT_EQ(group->DirItems[0].State, 0x123u);
}

// Rejected after the basics page passed, the wizard adds nothing, so only "Staff" remains.
TEST_F(AddGroupWizardTest, CancelMakesNothing) {
    CAddGroupWizardSheet wizard(groups);
    wizard.show();
    wizard.next();
    wizard.NameEdit()->setText("Team");
    wizard.HomeEdit()->setText(home);
    wizard.next();
    wizard.reject();
    EXPECT_FALSE(groups.IsExistGroup("Team"));
    EXPECT_EQ(groups.GetCount(), 1);
}

} // namespace
} // namespace bv::dlg
