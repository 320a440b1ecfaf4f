// The add-user wizard's checks and the account it makes.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "EditorTestSupport.h"
#include "TempDir.h"
#include "dialogs/AddUserWizard.h"
#include "dialogs/DialogKit.h"
#include "resources/StringTable.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"

namespace bv::dlg {
namespace {

using edtest::ScriptedPrompter;

// Loads a resource string by id as a QString, so it can be compared with the texts the scripted
// prompter recorded.
QString Text(unsigned id) {
    return QString::fromStdString(res::LoadString(id));
}

// Each test starts with a user manager that already holds the account "bob", and with a fresh
// temporary directory whose path is the home folder the cases type.
class AddUserWizardTest : public ::testing::Test {
protected:
    // "bob" gives the duplicate-ID case something to collide with. The body runs after all members
    // are built, so dir.path() already exists here.
    AddUserWizardTest() {
        auto existing = std::make_unique<CUser>();
        existing->ID = "bob";
        users.AddUser(std::move(existing));
        home = QString::fromStdString(dir.path());
    }
    // Adds an account whose ID is "anonymous". Only the second half of BasicsPageChecks calls it,
    // after the table cases, so the "ANONYMOUS" case in the table meets no clash.
    void AddAnonymous() {
        auto anonymous = std::make_unique<CUser>();
        anonymous->ID = "anonymous";
        users.AddUser(std::move(anonymous));
    }
    // dir is declared first, so it is destroyed last, after users.
    TempDir dir;
    QString home;
    CUserManager users;
};

// Each case types an ID and a home on the Basics page and presses Next. passes means the wizard
// reached Limits, asked is the first prompt text, and idAfter is what the ID edit holds
// afterwards. "Bob" is accepted next to "bob", while "ANONYMOUS" is accepted and rewritten to
// "anonymous".
TEST_F(AddUserWizardTest, BasicsPageChecks) {
    struct Case {
        QString id, home;
        QString asked; // empty: accepted without a question
        bool passes;
        QString idAfter;
    };
    const std::vector<Case> cases = {
        {"", home, Text(57358), false, ""},
        {"bob", home, Text(57367), false, "bob"},
        {"Bob", home, "", true, "Bob"},
        {"ANONYMOUS", home, "", true, "anonymous"},
        {"a/b", home, QString::fromStdString(InvalidStoreNameText("Account ID", "a/b")), false,
         "a/b"},
        {"carol", "", Text(57359), false, "carol"},
        {"carol", "C:", Text(57378), false, "carol"},
        {"carol", home + "//", "", true, "carol"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh prompter and wizard. The first next() leaves the opening page and
        // the second tries to leave Basics.
        ScriptedPrompter prompter;
        CAddUserWizardSheet wizard(users);
        wizard.show();
        wizard.next();
        wizard.IdEdit()->setText(c.id);
        wizard.HomeEdit()->setText(c.home);
        wizard.next();
        EXPECT_EQ(wizard.currentId() == CAddUserWizardSheet::Limits, c.passes)
            << c.id.toStdString() << " " << c.home.toStdString();
        // value(0) gives an empty QString when nothing was asked, which matches the empty asked of
        // the accepted cases.
        EXPECT_EQ(prompter.Asked.value(0), c.asked) << c.id.toStdString();
        EXPECT_EQ(wizard.IdEdit()->text(), c.idAfter);
    }

    // Once "anonymous" exists, "Anonymous" is refused with the same text as the duplicate "bob"
    // and the wizard stays on Basics, so this ID is matched whatever its case.
    AddAnonymous();
    ScriptedPrompter prompter;
    CAddUserWizardSheet wizard(users);
    wizard.show();
    wizard.next();
    wizard.IdEdit()->setText("Anonymous");
    wizard.HomeEdit()->setText(home);
    wizard.next();
    EXPECT_EQ(wizard.currentId(), CAddUserWizardSheet::Basics);
    EXPECT_EQ(prompter.Asked.value(0), Text(57367));
}

// Walks every page. The home is typed with a trailing "/" and is stored without it. The quota -1
// is shown as "0" after the last next(), while 50000 connections stays as typed.
TEST_F(AddUserWizardTest, FinishMakesTheAccountWithItsHomeRule) {
    ScriptedPrompter prompter;
    CAddUserWizardSheet wizard(users);
    wizard.show();
    edtest::SaveArtifact(&wizard, "add-user-wizard-1");
    wizard.next();
    wizard.IdEdit()->setText("carol");
    wizard.PasswordEdit()->setText("s3cret+#");
    wizard.HomeEdit()->setText(home + "/");
    EXPECT_EQ(wizard.PasswordEdit()->echoMode(), QLineEdit::Password);
    edtest::SaveArtifact(&wizard, "add-user-wizard-2");
    wizard.next();
    wizard.ConnectionsEdit()->setText("50000");
    wizard.PerAddressEdit()->setText("3");
    wizard.QuotaEdit()->setText("-1");
    edtest::SaveArtifact(&wizard, "add-user-wizard-3");
    wizard.next();
    EXPECT_EQ(wizard.QuotaEdit()->text(), "0");
    EXPECT_EQ(wizard.ConnectionsEdit()->text(), "50000");
    edtest::SaveArtifact(&wizard, "add-user-wizard-4");
    wizard.accept();
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    // The whole path, up to accept, raises no prompt at all.
    EXPECT_TRUE(prompter.Asked.isEmpty());

    const CUser* user = users.FindUser("carol");
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(user->CheckPassword("s3cret+#"));
    // The password check is exact: a prefix of the stored password fails.
    EXPECT_FALSE(user->CheckPassword("s3cret"));
    EXPECT_EQ(user->HomePath, home.toStdString());
    EXPECT_EQ(user->MaxConnect, 50000);
    EXPECT_EQ(user->AllowIPCount, 3);
    EXPECT_EQ(user->MaxQuota, 0);
    EXPECT_EQ(user->IsDisabled(), 0);
    EXPECT_TRUE(user->GroupName.empty());
    // The new account gets exactly one folder rule, for its home path, with the state value shown.
    ASSERT_EQ(user->DirItems.size(), 1u);
    EXPECT_EQ(user->DirItems[0].Path, home.toStdString());
    EXPECT_EQ(user->DirItems[0].State, 0x123123u);
}

// The limits page is passed untouched, and a password field left empty still makes an account.
TEST_F(AddUserWizardTest, EmptyPasswordIsAccepted) {
    ScriptedPrompter prompter;
    CAddUserWizardSheet wizard(users);
    wizard.show();
    wizard.next();
    wizard.IdEdit()->setText("dave");
    wizard.HomeEdit()->setText(home);
    wizard.next();
    wizard.next();
    wizard.accept();
    const CUser* user = users.FindUser("dave");
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(user->HasEmptyPassword());
}

// For both values of the runtime flag, the password edit's echo mode follows it: Normal when the
// flag is set, Password otherwise.
TEST_F(AddUserWizardTest, ShowPasswordsSwitchShowsWhatIsTyped) {
    for (const bool show : {true, false}) {
        {
            // The inner block ends the write lock before PublishSettings runs, and the wizard is
            // built only after that.
            auto lock = LockSettingsForWrite();
            g_ServerConfig.SetRuntimeFlag(show ? 1 : 0, RF_SHOW_PASSWORDS);
        }
        PublishSettings();
        CAddUserWizardSheet wizard(users);
        wizard.show();
        wizard.next();
        EXPECT_EQ(wizard.PasswordEdit()->echoMode(),
                  show ? QLineEdit::Normal : QLineEdit::Password);
    }
}

// Cancelling after Basics passed its checks leaves only the fixture's "bob", so no account exists
// before accept.
TEST_F(AddUserWizardTest, CancelMakesNothing) {
    CAddUserWizardSheet wizard(users);
    wizard.show();
    wizard.next();
    wizard.IdEdit()->setText("carol");
    wizard.HomeEdit()->setText(home);
    wizard.next();
    wizard.reject();
    EXPECT_FALSE(users.IsExistUser("carol"));
    EXPECT_EQ(users.GetCount(), 1);
}

} // namespace
} // namespace bv::dlg
