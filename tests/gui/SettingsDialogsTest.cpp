// The settings dialogs offscreen against the real store and a running
// server: each dialog's checks, Cancel leaving the files as they were, OK
// reaching the server, and a screenshot of every dialog and page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "AppTestSupport.h"
#include "FileBytes.h"
#include "GroupBoxClick.h"
#include "dialogs/AddressPattern.h"
#include "dialogs/AlertSetupDlg.h"
#include "dialogs/DataSourceDlg.h"
#include "dialogs/DialogHooks.h"
#include "dialogs/DialogKit.h"
#include "dialogs/IPAccessDlg.h"
#include "dialogs/LogOptionDlg.h"
#include "dialogs/PassivePortDlg.h"
#include "dialogs/ServerSetupDlg.h"
#include "engine/FtpEngine.h"
#include "guibase/AlertPopup.h"
#include "guibase/EditorHooks.h"
#include "guibase/HelpContext.h"
#include "guibase/HelpContexts.h"
#include "platform/LocalAddresses.h"
#include "resources/StringTable.h"
#include "resources/module/ResourceModule.h"
#include "shell/BVSApp.h"
#include "shell/CommandIds.h"
#include "statsdb/MDBManager.h"
#include "store/SecureEvents.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "toolkit/ColorEdit.h"
#include "toolkit/ColorSwatchCombo.h"
#include "toolkit/FullRowList.h"
#include "toolkit/TabSheet.h"

using namespace bv;

namespace {

// Sets or clears one server flag in the live settings. The write lock exists only inside the inner
// block, so PublishSettings runs after the lock's block has closed, and dialogs built afterwards
// read the new value.
void SetLiveFlag(DWORD bit, int on) {
    {
        auto lock = LockSettingsForWrite();
        g_ServerConfig.SetServerFlag(on, bit);
    }
    PublishSettings();
}

// A left click at the front of `widget`, where a check box or a radio has
// its mark, or in the middle of anything else.
void Click(QWidget* widget) {
    // Check boxes and radios are clicked 8 pixels in from their left edge at half their height,
    // where their mark sits in a left-to-right layout; every other widget is clicked at its
    // centre.
    const bool marked = qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {},
                      marked ? QPoint(8, widget->height() / 2) : widget->rect().center());
}

// The push button of `dialog` that shows `text`.
QPushButton* ButtonOf(QWidget* dialog, const char* text) {
    // Matches the whole caption exactly, spaces included, so the Korean buttons are looked up as
    // "확 인" and "취 소"; the first match in findChildren order wins, and with no match the test
    // records a non-fatal failure and gets nullptr.
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QString::fromUtf8(text))
            return button;
    ADD_FAILURE() << "no button " << text;
    return nullptr;
}

// Fixture for dialogs built directly in a test: prompts go to the scripted prompter, whose asked
// list records each text shown and whose answers list supplies the Yes or No replies.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override { SetPrompter(&prompter); }
    void TearDown() override {
        // The expand flag lives in the shared live settings and one test switches it on, so it is
        // cleared after every test to keep later dialogs opening collapsed; the prompter, a member
        // about to be destroyed, is then detached.
        SetLiveFlag(SF_EXPAND_DIALOGS, 0);
        SetPrompter(nullptr);
    }
    ScriptedPrompter prompter;
};

} // namespace

TEST(AddressPattern, RulePatternsAreCheckedAndTrimmed) {
    struct Case {
        const char* text;
        const char* normal; // nullptr: refused
    };
    const Case cases[] = {
        {"192.168.0.1", "192.168.0.1"},
        {"10.*.*.*", "10.*.*.*"},
        {"1?2.16?.0.???", "1?2.16?.0.???"},
        {"169.254.120.*", "169.254.120.*"},
        {" 192.168.0.1 ", "192.168.0.1"},
        {"192. 168.0.1", "192.168.0.1"},
        {"999.999.999.999", "999.999.999.999"},
        {"192.168.0", nullptr},
        {"192.168.0.1.2", nullptr},
        {"192..0.1", nullptr},
        {"192.16a.0.1", nullptr},
        {"192.168.0.1*", nullptr},
        {"192.168.0.**", nullptr},
        {"192.168.0.1000", nullptr},
        {"", nullptr},
        {"1 2.0.0.1", nullptr},
        {"1-2.0.0.1", nullptr},
    };
    // got holds the normalised text or nothing; a case whose normal is nullptr must come back
    // empty, and any other must match its normal form exactly.
    for (const Case& c : cases) {
        std::optional<std::string> got = NormaliseIPPattern(c.text);
        if (c.normal) {
            ASSERT_TRUE(got) << c.text;
            EXPECT_EQ(*got, c.normal) << c.text;
        } else {
            EXPECT_FALSE(got) << c.text;
        }
    }
    // A full address is stricter than a pattern: each part must be a number up to 255, so 256 and
    // a wildcard are both refused, and three parts are not enough.
    EXPECT_EQ(NormaliseIPAddress(" 211.0.10.5 ").value_or(""), "211.0.10.5");
    for (const char* bad : {"211.0.10", "211.0.10.256", "211.0.10.x", "211.0.10.*"})
        EXPECT_FALSE(NormaliseIPAddress(bad)) << bad;
    // Going by these cases, 172.x counts as private only from 172.16 to 172.31 (172.15 and 172.32
    // do not), 192.168 does but 192.169 does not, and any 10.x does.
    for (const char* yes : {"10.1.2.3", "172.16.0.1", "172.31.9.9", "192.168.1.1", "172.20.1.1"})
        EXPECT_TRUE(IsPrivateIPv4(yes)) << yes;
    for (const char* no : {"172.32.0.5", "8.8.4.4", "172.15.0.1", "192.169.0.1"})
        EXPECT_FALSE(IsPrivateIPv4(no)) << no;
}

// Only a corrected value replaces what was typed.
TEST(NumberEdit, ReadsTheLeadingNumberAndShowsOnlyACorrection) {
    struct Case {
        const char* text;
        dlg::NumberEdit::OutOfRange mode;
        int expected;
        const char* shown;
    };
    using R = dlg::NumberEdit::OutOfRange;
    // Under Fallback, anything outside 21..65535 or with no leading number becomes 21 ("70000",
    // "5", "-2121", "abc", ""). Under Clamp, "70000" and a 20-digit overflow stop at 65535, while
    // "5" still becomes 21. A valid leading number leaves the typed text alone: "2121xyz", "02121"
    // and " 2121" all read 2121 but stay on screen as typed.
    const Case cases[] = {{"2121", R::Fallback, 2121, "2121"},
                          {"70000", R::Fallback, 21, "21"},
                          {"5", R::Fallback, 21, "21"},
                          {"abc", R::Fallback, 21, "21"},
                          {"2121xyz", R::Fallback, 2121, "2121xyz"},
                          {"02121", R::Fallback, 2121, "02121"},
                          {" 2121", R::Fallback, 2121, " 2121"},
                          {"-2121", R::Fallback, 21, "21"},
                          {"", R::Fallback, 21, "21"},
                          {"70000", R::Clamp, 65535, "65535"},
                          {"5", R::Clamp, 21, "21"},
                          {"99999999999999999999", R::Clamp, 65535, "65535"}};
    for (const Case& c : cases) {
        // A fresh edit for each case, so no text carries over from the previous one.
        dlg::NumberEdit edit(21, 65535, 21, c.mode);
        edit.setText(QString::fromLatin1(c.text));
        // Normalise returns the value and rewrites the text only when it corrected it; the second
        // check catches a rewrite of a text that needed no correction.
        EXPECT_EQ(edit.Normalise(), c.expected) << c.text;
        EXPECT_EQ(edit.text(), QString::fromLatin1(c.shown)) << c.text;
    }
    // A limit: empty and 0 are both no limit and stay as they are.
    for (const char* text : {"", "0", "12abc"}) {
        // A limit edit is compared with LeadingNumber of the same text rather than with a fixed
        // value, so "12abc" reads as its leading digits while its letters stay on screen.
        std::unique_ptr<dlg::NumberEdit> limit(dlg::MakeLimitEdit());
        limit->setText(QString::fromLatin1(text));
        EXPECT_EQ(limit->Normalise(), dlg::LeadingNumber(QString::fromLatin1(text))) << text;
        EXPECT_EQ(limit->text(), QString::fromLatin1(text)) << text;
    }
}

TEST_F(DialogTest, LogOptionsShowTheFlagsAndRadiosActAsTheRecordSays) {
    CLogConfig record;
    // Going by the expectations below, file check i is bit i and screen check i is bit i + 12: the
    // 0x33 part sets bits 0, 1, 4 and 5, and the 0x33000 part sets bits 12, 13, 16 and 17.
    // 0x01000000 chooses radio 0 of the group under 0x07000000, and nothing is set under
    // 0x70000000.
    record.Flags = 0x01033033 | 0x800000; // plus a bit the dialog does not own
    CLogOptionDlg dialog(record);
    // Categories 0, 1, 4 and 5 are set in both columns and 2, 3 and 6 are clear in the file
    // column, matching those bits; the 0x70000000 group holds no bit, so radios 3 to 5 all show
    // unchecked.
    for (int i : {0, 1, 4, 5}) {
        EXPECT_TRUE(dialog.FileCheck(i)->isChecked()) << i;
        EXPECT_TRUE(dialog.ScreenCheck(i)->isChecked()) << i;
    }
    for (int i : {2, 3, 6})
        EXPECT_FALSE(dialog.FileCheck(i)->isChecked()) << i;
    EXPECT_TRUE(dialog.Radio(0)->isChecked());
    for (int i = 3; i < 6; ++i)
        EXPECT_FALSE(dialog.Radio(i)->isChecked());
    SaveShot(&dialog, "log-options-dialog.png");

    // A click writes into the record at once: choosing radio 1 replaces the group's 0x01000000
    // with 0x02000000 and leaves the group's other bits clear.
    dialog.Radio(1)->click(); // "1일 단위"
    EXPECT_EQ(record.Flags & 0x07000000, 0x02000000u);
    dialog.Radio(5)->click();
    // A second click on the radio that is already chosen unchecks it and clears every bit under
    // 0x70000000, so that group can end with no radio chosen.
    dialog.Radio(5)->click(); // the chosen one again clears its group
    EXPECT_EQ(record.Flags & 0x70000000, 0u);
    EXPECT_FALSE(dialog.Radio(5)->isChecked());

    // Every category box is unchecked before accept, so the expected value holds only the rotation
    // radio and the foreign bit.
    for (int i = 0; i < CLogOptionDlg::kCategories; ++i) {
        dialog.FileCheck(i)->setChecked(false);
        dialog.ScreenCheck(i)->setChecked(false);
    }
    dialog.accept();
    // 0x02000000 is radio 1's bit from above, the 0x70000000 group stays empty, and 0x800000
    // survives because the dialog leaves bits it does not own as they were.
    EXPECT_EQ(record.Flags, 0x02000000u | 0x800000u);
}

// The dialogs' texts come from the string table, so a language pack's table
// in front of it renames captions, check boxes, radios and buttons.
TEST_F(DialogTest, LanguageTableReplacesTheDialogTexts) {
    // Each entry pairs a string id with its replacement; a text whose id is absent falls back to
    // the built-in Korean one, as the IP address box below shows.
    static const res::StringEntry pack[] = {{40054, "OK"},           {40055, "Cancel"},
                                            {40126, "&Time"},        {40140, "One file"},
                                            {40146, "Log settings"}, {40147, " Shown on screen "}};
    const auto buttonTexts = [](QWidget& dialog) {
        QStringList texts;
        for (auto* button : dialog.findChildren<QPushButton*>())
            texts << button->text();
        return texts;
    };
    CLogConfig record;
    {
        // The table is installed only around construction and removed at once: the dialog keeps
        // the texts it read when it was built, and the dialog made after this block shows that the
        // built-in texts return once the table is gone.
        res::SetLanguageTable(pack, std::size(pack));
        CLogOptionDlg dialog(record);
        res::SetLanguageTable(nullptr, 0);
        EXPECT_EQ(dialog.windowTitle(), "Log settings");
        EXPECT_EQ(dialog.FileCheck(0)->text(), "&Time");
        // Texts the table lacks stay the built-in ones.
        EXPECT_EQ(dialog.FileCheck(1)->text(), QString::fromUtf8("IP 주소 (&A)"));
        EXPECT_EQ(dialog.Radio(0)->text(), "One file");
        EXPECT_TRUE(buttonTexts(dialog).contains("OK"));
        EXPECT_TRUE(buttonTexts(dialog).contains("Cancel"));
        SaveShot(&dialog, "log-options-dialog-language-table.png");
        // A category's two boxes stand on one line, whatever their texts.
        dialog.layout()->activate();
        // A long replacement text in one column must not push its box below its partner in the
        // other column.
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(dialog.FileCheck(i)->mapTo(&dialog, QPoint()).y(),
                      dialog.ScreenCheck(i)->mapTo(&dialog, QPoint()).y())
                << i;
    }
    // Built after the table was removed, so every text is the built-in one again.
    CLogOptionDlg dialog(record);
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Log 설정"));
    EXPECT_EQ(dialog.FileCheck(0)->text(), QString::fromUtf8("시간 기록(&T)"));
    EXPECT_EQ(dialog.Radio(0)->text(), QString::fromUtf8("1개 파일"));
    EXPECT_TRUE(buttonTexts(dialog).contains(QString::fromUtf8("확 인")));
}

TEST_F(DialogTest, LogOptionsCancelLeavesTheOpenersRecord) {
    CLogConfig record;
    DWORD before = record.Flags;
    // The handler is armed before EditLogOptions, which runs the dialog modally and returns only
    // after the handler's reject has closed it.
    OnModal<CLogOptionDlg>([](CLogOptionDlg* d) {
        d->Radio(2)->click();
        d->FileCheck(6)->setChecked(true);
        d->reject();
    });
    // EditLogOptions reports false for a cancelled dialog. A dialog built directly on a record
    // changes it with each click, as the test above shows, yet the record passed here keeps its
    // flags after a radio click and a ticked box followed by Cancel.
    EXPECT_FALSE(EditLogOptions(nullptr, record, 40));
    EXPECT_EQ(record.Flags, before);
}

TEST_F(DialogTest, IPRuleDialogAcceptsRefusesAndNormalises) {
    struct Case {
        const char* text;
        const char* stored; // nullptr: refused with the message
    };
    const Case cases[] = {{" 10.0.0.1 ", "10.0.0.1"},
                          {"10. 0.*.1", "10.0.*.1"},
                          {"10.0.0", nullptr},
                          {"10.0.0.1x", nullptr},
                          {"", nullptr}};
    for (const Case& c : cases) {
        // Cleared for each case, so the size checks count only that case's message.
        prompter.asked.clear();
        CIPAccessDlg dialog;
        dialog.AddressEdit()->setText(QString::fromLatin1(c.text));
        // Deny together with the disabled box gives the state IP_DISABLED alone: deny carries no
        // IP_ALLOW bit, as the rule list test also shows.
        dialog.DenyRadio()->setChecked(true);
        dialog.DisabledCheck()->setChecked(true);
        dialog.accept();
        // A refused address leaves the dialog unaccepted with exactly one message; an accepted one
        // shows none.
        if (c.stored) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.text;
            EXPECT_EQ(dialog.Rule().Address, c.stored);
            EXPECT_EQ(dialog.Rule().State, IP_DISABLED);
            EXPECT_TRUE(prompter.asked.empty());
        } else {
            EXPECT_NE(dialog.result(), QDialog::Accepted) << c.text;
            ASSERT_EQ(prompter.asked.size(), 1u) << c.text;
            EXPECT_EQ(prompter.asked[0], "IP 주소를 바르게 넣어주세요.");
        }
    }
}

TEST_F(DialogTest, IPRuleDialogOpensCutAndExpands) {
    CIPAccessDlg dialog;
    CIPItem rule;
    rule.Address = "10.*.*.*";
    rule.State = IP_DISABLED; // deny, switched off
    // SetRule reads the state back into the controls: IP_DISABLED without IP_ALLOW checks both the
    // deny radio and the disabled box.
    dialog.SetRule(rule);
    EXPECT_TRUE(dialog.DenyRadio()->isChecked());
    EXPECT_TRUE(dialog.DisabledCheck()->isChecked());
    // Shown first so that its height is the laid-out one; cut is the collapsed height that the
    // later toggles are measured against.
    dialog.show();
    int cut = dialog.height();
    EXPECT_EQ(dialog.ExpandButton()->text(), ">>>");
    SaveShot(&dialog, "ip-access-rule-dialog.png");
    dialog.ExpandButton()->click();
    // The loop runs events until the height passes the collapsed one; its result is not asserted,
    // and the checks that follow report a timeout.
    ProcessUntil([&] { return dialog.height() > cut; });
    EXPECT_EQ(dialog.ExpandButton()->text(), "<<<");
    EXPECT_GT(dialog.height(), cut);
    SaveShot(&dialog, "ip-access-rule-dialog-expanded.png");
    dialog.ExpandButton()->click();
    // Collapsing must return to exactly the first height, not merely a smaller one.
    ProcessUntil([&] { return dialog.height() == cut; });
    EXPECT_EQ(dialog.height(), cut);

    // With the flag on, a new dialog opens already expanded and hides its button; TearDown
    // switches the flag off again.
    SetLiveFlag(SF_EXPAND_DIALOGS, 1);
    CIPAccessDlg full;
    EXPECT_TRUE(full.Expander()->Expanded());
    EXPECT_TRUE(full.ExpandButton()->isHidden());
}

TEST_F(DialogTest, PassiveRangeIsAdjustedAfterAsking) {
    struct Case {
        int start, end, wantStart, wantEnd;
        bool changed;
    };
    // Results traced from the cases: 7400-7500 comes back unchanged with false; 7400-7420 becomes
    // 7400-7450; 80-90 becomes 1025-1075; 60000-65535 and 100-70000 both become 65485-65535; and
    // the reversed 9000-8000 becomes 9000-9050.
    const Case cases[] = {{7400, 7500, 7400, 7500, false},  {7400, 7420, 7400, 7450, true},
                          {80, 90, 1025, 1075, true},       {60000, 65535, 65485, 65535, true},
                          {100, 70000, 65485, 65535, true}, {9000, 8000, 9000, 9050, true}};
    for (const Case& c : cases) {
        int start = c.start, end = c.end;
        EXPECT_EQ(AdjustPassiveRange(start, end), c.changed) << c.start << "-" << c.end;
        EXPECT_EQ(start, c.wantStart) << c.start << "-" << c.end;
        EXPECT_EQ(end, c.wantEnd) << c.start << "-" << c.end;
    }

    CPassivePortDlg dialog;
    // 7400-7420 needs adjusting, so accept asks first; the address has spaces around it so that
    // the accepted path can show it trimmed.
    dialog.SetValues(true, " 211.0.10.5 ", 7400, 7420);
    SaveShot(&dialog, "passive-range-dialog.png");
    // A No answer keeps the dialog open with the typed end untouched, even though the question
    // already names the adjusted range "7400 - 7450".
    prompter.answers = {EPromptAnswer::No};
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_NE(prompter.asked[0].find("7400 - 7450"), std::string::npos) << prompter.asked[0];
    EXPECT_EQ(dialog.EndEdit()->text(), "7420"); // No keeps the controls
    // Yes accepts and writes the adjusted end into both the result and the edit.
    prompter.answers = {EPromptAnswer::Yes};
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.End(), 7450);
    EXPECT_EQ(dialog.EndEdit()->text(), "7450");
    EXPECT_EQ(dialog.Address(), "211.0.10.5");

    // Cleared so the next size check counts only the bad dialog's message.
    prompter.asked.clear();
    CPassivePortDlg bad;
    // 7400-7500 needs no adjusting (first case above), so the only message is the one for the
    // address, whose 256 is out of range.
    bad.SetValues(false, "211.0.10.256", 7400, 7500);
    bad.accept();
    EXPECT_NE(bad.result(), QDialog::Accepted);
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0], "IP 주소를 바르게 넣어주세요.");
}

TEST_F(DialogTest, ServerSettingsPagesBoundWhatTheyWrite) {
    CServerConfig copy;
    // Values the pages cannot show as stored: the speed edit comes up empty for 400000, the
    // interval shows "5" for 2, encoding 7 shows the first entry, and a mail port of 0 is written
    // back as 25. With logging off, the folder edit starts disabled, and the mail server edit does
    // too.
    copy.SendSpeed = 400000;
    copy.Mail.SendTime = 2;
    copy.Mail.Port = 0;
    copy.Mail.SubEncodeType = 7;
    copy.Log.IsWrite = 0;
    copy.SOCKS.UserPasswd = "secret";
    // The dialog edits copy, and the checks at the end read copy rather than the live settings.
    CServerSetupDlg dialog(copy, false);
    EXPECT_TRUE(dialog.limitPage->speed->text().isEmpty());
    EXPECT_EQ(dialog.mailPage->interval->text(), "5");
    EXPECT_EQ(dialog.mailPage->encoding->currentIndex(), 0);
    EXPECT_FALSE(dialog.managePage->logFolder->isEnabled());
    EXPECT_FALSE(dialog.mailPage->server->isEnabled());
    EXPECT_EQ(dialog.firewallPage->socksPassword->echoMode(), QLineEdit::Password);
    dialog.show();
    // The group titles' check boxes are clicked with real mouse events, so the dialog must be
    // exposed first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The log switch is the title of its group; the hint below stays readable.
    ClickGroupBoxCheck(dialog.managePage->logOn);
    EXPECT_TRUE(dialog.managePage->logOn->isChecked());
    EXPECT_TRUE(dialog.managePage->logOptionsButton->isEnabled());
    ClickGroupBoxCheck(dialog.managePage->logOn);
    EXPECT_FALSE(dialog.managePage->logFolder->isEnabled());
    EXPECT_FALSE(dialog.managePage->folderButton->isEnabled());
    // Unticking the log group disables its edit and button, but every label on the page stays
    // enabled.
    for (QLabel* label : dialog.managePage->findChildren<QLabel*>())
        EXPECT_TRUE(label->isEnabled()) << label->text().toStdString();
    SaveShot(&dialog, "server-settings-log-off.png");
    ClickGroupBoxCheck(dialog.managePage->logOn);
    // The mail report switch is the title of the page's group, the
    // authentication switch that of the inner group.
    dialog.tabs->SetCurSel(2);
    QCoreApplication::processEvents();
    // The authentication check sits inside the report group and stays greyed until the report is
    // ticked; ticking the report enables it, but the password follows only the authentication
    // check.
    EXPECT_FALSE(dialog.mailPage->authenticate->IsCheckEnabled());
    ClickGroupBoxCheck(dialog.mailPage->sendReport);
    EXPECT_TRUE(dialog.mailPage->server->isEnabled());
    EXPECT_TRUE(dialog.mailPage->authenticate->IsCheckEnabled());
    EXPECT_FALSE(dialog.mailPage->password->isEnabled());
    ClickGroupBoxCheck(dialog.mailPage->authenticate);
    EXPECT_TRUE(dialog.mailPage->password->isEnabled());
    EXPECT_TRUE(dialog.mailPage->id->isEnabled());
    SaveShot(&dialog, "server-settings-mail-on.png");
    // Turning the report off greys the whole group, password and attachment included, while
    // authentication stays ticked underneath; that is why ticking the report again brings the
    // password straight back.
    ClickGroupBoxCheck(dialog.mailPage->sendReport);
    EXPECT_FALSE(dialog.mailPage->server->isEnabled());
    EXPECT_FALSE(dialog.mailPage->password->isEnabled());
    EXPECT_FALSE(dialog.mailPage->attach->isEnabled());
    ClickGroupBoxCheck(dialog.mailPage->sendReport);
    EXPECT_TRUE(dialog.mailPage->password->isEnabled());
    ClickGroupBoxCheck(dialog.mailPage->authenticate);
    EXPECT_FALSE(dialog.mailPage->password->isEnabled());
    dialog.tabs->SetCurSel(3);

    // The firewall's enable rule: SOCKS off disables its whole group.
    EXPECT_FALSE(dialog.firewallPage->announceExternal->isEnabled());
    // Before this tick the external address option is greyed. SOCKS5 plus authentication then
    // enables the password, and switching back to SOCKS4 greys both authentication and password.
    ClickGroupBoxCheck(dialog.firewallPage->useSocks);
    dialog.firewallPage->socks5->click();
    dialog.firewallPage->socksAuth->click();
    EXPECT_TRUE(dialog.firewallPage->socksPassword->isEnabled());
    dialog.firewallPage->socks4->click();
    EXPECT_FALSE(dialog.firewallPage->socksPassword->isEnabled());
    EXPECT_FALSE(dialog.firewallPage->socksAuth->isEnabled());

    // Bad entries for the accept path: 70000 is outside the port edit's range, 25000 is above what
    // the connection limit keeps, the SOCKS server has spaces around it, and 0 and 99999 are not
    // ports for the two proxies.
    dialog.portEdit->setText(QStringLiteral("70000"));
    dialog.maxConnectEdit->setText(QStringLiteral("25000"));
    dialog.firewallPage->socksServer->setText(QStringLiteral("  proxy.example.net "));
    dialog.firewallPage->socksPort->setText(QStringLiteral("0"));
    dialog.firewallPage->httpProxyPort->setText(QStringLiteral("99999"));
    // Neither is a port: each confirmation puts one back as it was, says so
    // and writes nothing; then the dialog closes with them.
    prompter.asked.clear();
    // The first accept stops at the SOCKS port: the port is put back to 1080, one message is shown
    // and copy is left untouched, as the still empty proxy address shows. The second accept does
    // the same for the HTTP proxy port with 8080, and only the third closes the dialog.
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.firewallPage->socksPort->text(), QStringLiteral("1080"));
    EXPECT_EQ(copy.SOCKS.ProxyIP, "");
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.firewallPage->httpProxyPort->text(), QStringLiteral("8080"));
    EXPECT_EQ(prompter.asked.size(), 2u);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // What the accept wrote: 70000 fell back to 21, 25000 was cut to 20000, the empty speed became
    // 0, the values shown as 5, 25 and the first encoding were stored as such, the log switch
    // ended ticked after three clicks, and the SOCKS server was trimmed.
    EXPECT_EQ(copy.Port, 21);
    EXPECT_EQ(copy.MaxConnectUser, 20000);
    EXPECT_EQ(copy.SendSpeed, 0);
    EXPECT_EQ(copy.Mail.SendTime, 5);
    EXPECT_EQ(copy.Mail.Port, 25);
    EXPECT_EQ(copy.Mail.SubEncodeType, 0);
    EXPECT_EQ(copy.Log.IsWrite, 1);
    EXPECT_EQ(copy.SOCKS.ProxyIP, "proxy.example.net");
    EXPECT_EQ(copy.SOCKS.ProxyPort, 1080);
    EXPECT_EQ(copy.HTTPProxy.Port, 8080);
    // SOCKS is on from its title tick, but SOCKS4 was the last version chosen, so SF_SOCKS5 is
    // clear.
    EXPECT_EQ(copy.IsServerFlag(SF_SOCKS), 1);
    EXPECT_EQ(copy.IsServerFlag(SF_SOCKS5), 0);
    EXPECT_EQ(copy.ServerHomeIP, "");
}

// The stored home address is chosen by itself before any address it begins:
// 10.0.0.1 never picks 10.0.0.12; the prefix search (from the second entry,
// case aside) applies only when the address itself is not listed.
TEST(HomeIPEntry, TheAddressItselfBeforeOneItBegins) {
    const QStringList entries = {"", "10.0.0.12", "10.0.0.1", "192.168.1.5", "fe80::A"};
    const struct {
        const char* stored;
        int entry;
    } cases[] = {
        {"10.0.0.1", 2}, {"10.0.0.12", 1}, {"10.0.0", 1},      {"192.168.1.5", 3},
        {"192.168", 3},  {"fe80::a", 4},   {"172.16.0.1", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindHomeIPEntry(entries, QString::fromLatin1(c.stored)), c.entry) << c.stored;
}

// The dialog opens on the stored address of this machine.
TEST_F(DialogTest, ServerSettingsSelectTheStoredHomeAddress) {
    // The last local address is one the dialog lists for this machine; the combo shows it, and
    // accept writes it back unchanged.
    std::vector<std::string> local;
    GetLocalIPList(local);
    ASSERT_FALSE(local.empty());
    CServerConfig copy;
    copy.ServerHomeIP = local.back();
    CServerSetupDlg dialog(copy, false);
    EXPECT_EQ(dialog.homeIP->currentText().toStdString(), local.back());
    dialog.accept();
    EXPECT_EQ(copy.ServerHomeIP, local.back());
}

// A switch that is the title of its group greys out only the controls it
// governs: every label stays readable, and the authentication check, greyed
// with the mail report, takes no click while its labels stay readable too.
TEST_F(DialogTest, SwitchedOffGroupsKeepTheirLabelsReadable) {
    // A default copy has the mail report and both proxies off; authentication is ticked beforehand
    // so that there is a greyed but ticked check to click.
    CServerConfig copy; // mail report, SOCKS and HTTP proxy all off
    copy.Mail.IsAuthenticate = 1;
    CServerSetupDlg dialog(copy, false);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Joins the texts of a page's disabled labels with '|', so an empty string means every label
    // is readable and a failure names the greyed ones.
    auto labelsReadable = [](QWidget* page) {
        QStringList greyed;
        for (QLabel* label : page->findChildren<QLabel*>())
            if (!label->isEnabled())
                greyed << label->text();
        return greyed.join(QLatin1Char('|')).toStdString();
    };
    CServerMailPage& mail = *dialog.mailPage;
    CServerFirewallPage& firewall = *dialog.firewallPage;

    dialog.tabs->SetCurSel(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(labelsReadable(&mail), "");
    for (QWidget* w : std::initializer_list<QWidget*>{
             mail.interval, mail.server, mail.intervalSpin, mail.encoding, mail.attach,
             mail.receiver, mail.sender, mail.portSpin, mail.port, mail.password, mail.id})
        EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
    EXPECT_FALSE(mail.authenticate->IsCheckEnabled());
    SaveShot(&dialog, "server-settings-mail-off-labels.png");
    // The greyed check takes no click.
    ClickGroupBoxCheck(mail.authenticate);
    // The click on the greyed title check is ignored, and it stays ticked.
    EXPECT_TRUE(mail.authenticate->isChecked());
    // Ticked and unticked by clicks: the labels stay readable each time.
    ClickGroupBoxCheck(mail.sendReport);
    // Ticking the report enables authentication, and because authentication is still ticked, the
    // password comes enabled too.
    EXPECT_TRUE(mail.authenticate->IsCheckEnabled());
    EXPECT_TRUE(mail.password->isEnabled());
    // Unticking authentication greys the password and the id but leaves the report's own server
    // edit enabled.
    ClickGroupBoxCheck(mail.authenticate);
    EXPECT_FALSE(mail.authenticate->isChecked());
    EXPECT_FALSE(mail.password->isEnabled());
    EXPECT_FALSE(mail.id->isEnabled());
    EXPECT_TRUE(mail.server->isEnabled());
    EXPECT_EQ(labelsReadable(&mail), "");
    ClickGroupBoxCheck(mail.sendReport);
    EXPECT_FALSE(mail.server->isEnabled());
    EXPECT_EQ(labelsReadable(&mail), "");

    dialog.tabs->SetCurSel(3);
    QCoreApplication::processEvents();
    // The firewall page starts with every SOCKS and HTTP proxy control greyed, the external
    // address ones included, yet with no label greyed.
    EXPECT_EQ(labelsReadable(&firewall), "");
    for (QWidget* w : std::initializer_list<QWidget*>{
             firewall.socksPort, firewall.socksServer, firewall.socks4, firewall.socks5,
             firewall.socksAuth, firewall.socksPassword, firewall.socksUser,
             firewall.announceExternal, firewall.externalAddress, firewall.httpProxyServer,
             firewall.httpProxyPort})
        EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
    SaveShot(&dialog, "server-settings-firewall-off-labels.png");
    // Each proxy's title tick enables only its own group, and unticking both greys them again with
    // the labels still readable.
    ClickGroupBoxCheck(firewall.useSocks);
    ClickGroupBoxCheck(firewall.useHttpProxy);
    EXPECT_TRUE(firewall.socksServer->isEnabled());
    EXPECT_TRUE(firewall.httpProxyPort->isEnabled());
    ClickGroupBoxCheck(firewall.useSocks);
    ClickGroupBoxCheck(firewall.useHttpProxy);
    EXPECT_FALSE(firewall.socksServer->isEnabled());
    EXPECT_FALSE(firewall.httpProxyPort->isEnabled());
    EXPECT_EQ(labelsReadable(&firewall), "");

    // The passive range's labels as well.
    CPassivePortDlg passive;
    // An empty address and 7400-7500 with the range switched on; one click on the title switches
    // it off and greys both spins.
    passive.SetValues(true, {}, 7400, 7500);
    passive.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&passive));
    ClickGroupBoxCheck(passive.UseBox());
    EXPECT_FALSE(passive.UseBox()->isChecked());
    EXPECT_FALSE(passive.StartSpin()->isEnabled());
    EXPECT_FALSE(passive.EndSpin()->isEnabled());
    EXPECT_EQ(labelsReadable(&passive), "");
    SaveShot(&passive, "passive-range-off-labels.png");
}

// The four tabs carry the settings images 1, 2, 3 and 5, blue being the
// strip's mask colour.
TEST_F(DialogTest, ServerSettingsTabsCarryTheirImages) {
    CServerConfig copy;
    CServerSetupDlg dialog(copy, false);
    // Bitmap 139 is cut into 16-pixel cells with blue masked out; tab i is compared with the cell
    // at x = images[i] * 16, so the fourth tab takes the cell at x 80.
    QPixmap strip = res::ResourceModule::Bitmap(139);
    ASSERT_FALSE(strip.isNull());
    strip.setMask(strip.createMaskFromColor(QColor(0, 0, 255), Qt::MaskInColor));
    const int images[] = {1, 2, 3, 5};
    ASSERT_EQ(dialog.tabs->count(), 4);
    for (int tab = 0; tab < 4; ++tab) {
        const QIcon icon = dialog.tabs->tabIcon(tab);
        ASSERT_FALSE(icon.isNull()) << tab;
        const QImage shown = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage expected = strip.copy(images[tab] * 16, 0, 16, 16)
                                    .toImage()
                                    .convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(shown, expected) << tab;
        // The icon's top-left pixel must be fully transparent, that is, the mask colour there was
        // removed.
        EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0) << tab;
    }
    dialog.show();
    SaveShot(&dialog, "server-settings-dialog-tabs.png");
}

// The SOCKS and HTTP proxy server addresses start and end in line.
TEST_F(DialogTest, FirewallServerAddressesLineUp) {
    CServerConfig copy;
    CServerSetupDlg dialog(copy, false);
    dialog.show();
    // The firewall page is made current and events are processed so that the edits have their
    // final geometry before they are mapped.
    dialog.tabs->SetCurSel(3);
    QCoreApplication::processEvents();
    CServerFirewallPage* page = dialog.firewallPage;
    // Rectangles in the page's coordinates, so edits in different groups can be compared.
    auto place = [page](QWidget* edit) { return QRect(edit->mapTo(page, QPoint()), edit->size()); };
    const QRect socks = place(page->socksServer);
    const QRect http = place(page->httpProxyServer);
    EXPECT_EQ(socks.left(), http.left());
    EXPECT_EQ(socks.right(), http.right());
    EXPECT_EQ(place(page->socksPort).left(), place(page->httpProxyPort).left());
    SaveShot(&dialog, "server-settings-firewall-page.png");
}

TEST_F(DialogTest, PassiveTickWarnsOnlyWithPrivateAddresses) {
    struct Case {
        std::vector<std::string> addresses;
        bool warned;
    };
    const std::vector<Case> cases = {{{"127.0.0.1", "192.168.1.5"}, true},
                                     {{"127.0.0.1", "172.32.0.5"}, false},
                                     {{"8.8.4.4", "10.0.0.1"}, false},
                                     {{"172.20.1.1"}, true}};
    for (const Case& c : cases) {
        CServerConfig copy;
        CServerSetupDlg dialog(copy, false);
        // The page's address lookup is replaced with each case's fixed list, so the outcome does
        // not depend on this machine's addresses.
        dialog.limitPage->localAddresses = [&c] { return c.addresses; };
        prompter.asked.clear();
        // Ticking passive enables the range button whether or not it warned; the second click
        // unticks it and greys the button again.
        dialog.limitPage->passive->click();
        EXPECT_TRUE(dialog.limitPage->passiveRangeButton->isEnabled());
        // The last address of each list names the case in a failure.
        EXPECT_EQ(prompter.asked.size(), c.warned ? 1u : 0u) << c.addresses.back();
        dialog.limitPage->passive->click();
        EXPECT_FALSE(dialog.limitPage->passiveRangeButton->isEnabled());
    }
}

TEST_F(DialogTest, RuleListEditorMovesTogglesAndAsksBeforeDeleting) {
    std::vector<CIPItem> items(3);
    items[0].Address = "1.1.1.1";
    items[1].Address = "2.2.2.2";
    items[2].Address = "3.3.3.3";
    items[0].State = IP_ALLOW;
    // The editor works on items itself, so each change shows up in the vector at once; the rule at
    // index 0 starts out allowed.
    std::unique_ptr<dlg::RuleListEditor> editor(dlg::MakeIPRuleEditor(items, 45));
    editor->SetCurrentRow(0);
    // At either edge a move does nothing; a move down carries the selection with the rule, which
    // is now at row 1.
    editor->MoveUp(); // the first row stays
    EXPECT_EQ(items[0].Address, "1.1.1.1");
    editor->MoveDown();
    EXPECT_EQ(items[1].Address, "1.1.1.1");
    EXPECT_EQ(editor->CurrentRow(), 1);
    editor->SetCurrentRow(2);
    editor->MoveDown(); // the last row stays
    EXPECT_EQ(items[2].Address, "3.3.3.3");
    editor->SetCurrentRow(1);
    // ToggleDisabled adds IP_DISABLED to the allowed rule at row 1, and SetAllowed(false) then
    // removes IP_ALLOW, leaving only IP_DISABLED; the row's text and image change with it.
    editor->ToggleDisabled();
    EXPECT_EQ(items[1].State, IP_ALLOW | IP_DISABLED);
    editor->SetAllowed(false);
    EXPECT_EQ(items[1].State, IP_DISABLED);
    EXPECT_EQ(editor->List()->ListModel()->Row(1).cells[1].toStdString(), "접근거부, 잠시사용안함");
    EXPECT_EQ(editor->List()->ListModel()->Row(1).image, 3);

    prompter.answers = {EPromptAnswer::No};
    editor->DeleteRule();
    EXPECT_EQ(items.size(), 3u);
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_NE(prompter.asked[0].find("IP: 1.1.1.1"), std::string::npos);
    prompter.answers = {EPromptAnswer::Yes};
    editor->DeleteRule();
    EXPECT_EQ(items.size(), 2u);

    // Nothing selected: only "항목 추가..." is offered.
    editor->SetCurrentRow(-1);
    // With row -1 no rule is chosen, so only the add action is enabled; the menu that BuildMenu
    // returns is owned here and freed by the unique_ptr.
    std::unique_ptr<QMenu> menu(editor->BuildMenu(nullptr));
    int enabled = 0;
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && a->isEnabled()) {
            ++enabled;
            EXPECT_EQ(a->text().toStdString(), "항목 추가...");
        }
    EXPECT_EQ(enabled, 1);

    // Adding goes through the rule dialog.
    OnModal<CIPAccessDlg>([](CIPAccessDlg* d) {
        d->AddressEdit()->setText(QStringLiteral("9.9.9.*"));
        d->accept();
    });
    // AddRule runs the rule dialog modally, and the handler armed above types a pattern and
    // accepts. The rule is appended at the end with IP_ALLOW, the state the dialog gives when the
    // deny radio is left alone.
    editor->AddRule();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2].Address, "9.9.9.*");
    EXPECT_EQ(items[2].State, IP_ALLOW);
}

// A right click on an empty spot of a rule list, after a rule was clicked,
// offers only adding: the click below the rows or beside a row leaves no
// rule chosen.
TEST_F(DialogTest, RightClickBelowTheRulesOffersOnlyAdding) {
    std::vector<CIPItem> items(2);
    items[0].Address = "1.1.1.1";
    items[1].Address = "2.2.2.2";
    std::unique_ptr<dlg::RuleListEditor> editor(dlg::MakeIPRuleEditor(items, 45));
    // Shown at a fixed size so that the viewport has empty space both below the two rows and to
    // the right of the last column.
    editor->resize(420, 260);
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    tk::CFullRowListCtrl* list = editor->List();
    // Clicks go to the window handle at viewport points mapped into the editor, so each one
    // reaches whatever widget lies at that point, as a real click would.
    auto click = [&](Qt::MouseButton button, QPoint at) {
        QTest::mouseClick(editor->windowHandle(), button, {},
                          list->viewport()->mapTo(editor.get(), at));
    };
    // The menu is found as the active popup, so no handle to it is needed in advance; a hidden
    // popup counts as none.
    auto menuShown = [] {
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu && menu->isVisible() ? menu : nullptr;
    };
    const QRect first = list->visualRect(list->model()->index(0, 0));
    const QRect last = list->visualRect(list->model()->index(1, 0));
    const QRect lastCell = list->visualRect(list->model()->index(1, 1));
    // A rule, then below the rows, then right of the columns on row 1's line.
    for (QPoint at : {first.center(), QPoint(last.center().x(), last.bottom() + 30),
                      QPoint(lastCell.right() + 40, lastCell.center().y())}) {
        // Each point must lie inside the viewport; otherwise the click would land on the header or
        // outside and say nothing about empty spots.
        ASSERT_TRUE(list->viewport()->rect().contains(at));
        // Row 0 is chosen again before every right click, so each click on an empty spot has a
        // selection to clear.
        click(Qt::LeftButton, first.center());
        ASSERT_EQ(editor->CurrentRow(), 0);
        click(Qt::RightButton, at);
        ASSERT_TRUE(ProcessUntil([&] { return menuShown() != nullptr; }));
        QMenu* menu = menuShown();
        QStringList enabled;
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && a->isEnabled())
                enabled << a->text();
        if (at == first.center()) {
            EXPECT_GT(enabled.size(), 1) << enabled.join(',').toStdString();
        } else {
            EXPECT_EQ(editor->CurrentRow(), -1);
            EXPECT_EQ(enabled, QStringList{QStringLiteral("항목 추가...")});
            SaveShot(menu, "rule-list-menu-on-empty-spot.png");
        }
        // Escape closes the menu, and the loop waits until no popup is active so that the next
        // round cannot find this one.
        QTest::keyClick(menu, Qt::Key_Escape);
        ASSERT_TRUE(ProcessUntil([&] { return menuShown() == nullptr; }));
    }
    // No menu action was triggered, so both rules remain.
    EXPECT_EQ(items.size(), 2u);
}

// The display time is typed: any integer is stored as it leaves the edit,
// and a text that is none is the framework's number error on OK.
TEST_F(DialogTest, AlertDisplayTimeIsTypedAsAnInteger) {
    // copy holds the default server events; the first one gets the pop-up flag so that its display
    // time edit is enabled.
    CSecureManager copy;
    copy.SetDefaultServerEvents();
    ASSERT_FALSE(copy.ServerEvents.empty());
    CSecureEvent& event = *copy.ServerEvents.front();
    event.nFlags |= SEF_POPUP;
    CAlertSetupDlg dialog(copy);
    dialog.show();
    // The dialog must be active, because the stored time is checked after Tab has moved the focus
    // out of the edit.
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    ASSERT_TRUE(dialog.SelectEvent(event.SecureEventID));
    QLineEdit* edit = dialog.displayTime->Edit();
    for (const auto& [typed, stored] :
         std::vector<std::pair<const char*, int>>{{"75", 75}, {"0", 0}, {"12", 12}}) {
        // selectAll makes the typed digits replace the previous value instead of being appended to
        // it.
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Tab);
        // 0 and values above the spin arrows' range are stored exactly as typed, and the edit
        // keeps the typed text.
        EXPECT_EQ(event.DelayTime, stored) << typed;
        EXPECT_EQ(edit->text(), typed);
    }
    EXPECT_TRUE(prompter.asked.empty());
    // The pop-up switch is the title of its group: a click there turns the
    // group off.
    ClickGroupBoxCheck(dialog.popupOn);
    // Unticking the group clears SEF_POPUP in the event and greys the time edit; ticking it again
    // restores the flag.
    EXPECT_FALSE(event.IsFlag(SEF_POPUP));
    EXPECT_FALSE(edit->isEnabled());
    ClickGroupBoxCheck(dialog.popupOn);
    EXPECT_TRUE(event.IsFlag(SEF_POPUP));
    edit->setFocus();
    edit->selectAll();
    // "abc" is left in the edit with no Tab, so the OK click shows the framework's integer
    // message, keeps the dialog open and leaves the last stored value, 12.
    QTest::keyClicks(edit, "abc");
    QTest::mouseClick(dialog.okButton, Qt::LeftButton);
    ASSERT_FALSE(prompter.asked.empty());
    EXPECT_EQ(prompter.asked.back(), "정수를 입력하십시오.");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(event.DelayTime, 12);
    SaveShot(&dialog, "alert-settings-typed-time.png");
}

// The event text is typed over several lines in the coloured edit, which
// shows it in the event's colours; the record keeps every line.
TEST_F(DialogTest, AlertTextKeepsItsLinesInTheColouredEdit) {
    CSecureManager copy;
    copy.SetDefaultServerEvents();
    ASSERT_GE(copy.ServerEvents.size(), 2u);
    CSecureEvent& event = *copy.ServerEvents.front();
    event.nFlags |= SEF_POPUP;
    // 0x800000 keeps blue in its third byte, so the background is expected as QColor(0, 0, 128),
    // 0x80 being 128; 0x00FFFF sets red and green in full for the text.
    event.BGColor = 0x800000; // blue, as the record keeps it
    event.TextColor = 0x00FFFF;
    CAlertSetupDlg dialog(copy);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    ASSERT_TRUE(dialog.SelectEvent(event.SecureEventID));
    QPlainTextEdit* lines = dialog.text->Lines();
    ASSERT_NE(lines, nullptr);
    // The click gives the edit focus, and Ctrl+A then selects any text already there so the typing
    // replaces it.
    QTest::mouseClick(lines->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClick(lines, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(lines, "first line");
    QTest::keyClick(lines, Qt::Key_Return);
    QTest::keyClicks(lines, "second line");
    QTest::keyClick(lines, Qt::Key_Return);
    QTest::keyClicks(lines, "third");
    // Each Return starts a new line in the edit, and the record joins the lines with "\r\n".
    EXPECT_EQ(event.EventText, "first line\r\nsecond line\r\nthird");
    EXPECT_TRUE(dialog.isVisible()); // Enter stays in the edit
    const QImage shown = lines->viewport()->grab().toImage();
    // A pixel near the bottom-right corner, clear of the three short lines, is taken as
    // background.
    EXPECT_EQ(shown.pixelColor(shown.width() - 4, shown.height() - 4), QColor(0, 0, 128));
    SaveShot(&dialog, "alert-settings-text-lines.png");
    // Another event and back: the lines come back as typed.
    ASSERT_TRUE(dialog.SelectEvent(copy.ServerEvents[1]->SecureEventID));
    ASSERT_TRUE(dialog.SelectEvent(event.SecureEventID));
    EXPECT_EQ(lines->toPlainText(), "first line\nsecond line\nthird");
    EXPECT_EQ(lines->document()->blockCount(), 3);
}

TEST_F(DialogTest, AlertSettingsEditTheCopyAndPreview) {
    CSecureManager copy;
    copy.SetDefaultServerEvents();
    copy.SetDefaultGroupEvents();
    copy.SetDefaultUserEvents();
    copy.SetDefaultOtherEvents();
    ASSERT_FALSE(copy.ServerEvents.empty());
    CSecureEvent& event = *copy.ServerEvents.front();
    event.DelayTime = 61;
    event.nFlags |= SEF_POPUP | SEF_SOUND;
    CAlertSetupDlg dialog(copy);
    dialog.show();
    // The tree's images come from bitmap 157: a category its own, an event
    // the event image, each brighter while selected.
    const res::CImageList images = res::ResourceModule::ImageList(157, 16, QColor(0, 0, 255));
    ASSERT_EQ(images.Count(), 10);
    QTreeWidgetItem* group = dialog.tree->topLevelItem(1);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->icon(0).pixmap(16, 16).toImage(), images.Image(1).toImage());
    EXPECT_EQ(group->icon(0).pixmap(16, 16, QIcon::Selected).toImage(), images.Image(6).toImage());
    ASSERT_GT(group->childCount(), 0);
    EXPECT_EQ(group->child(0)->icon(0).pixmap(16, 16).toImage(), images.Image(4).toImage());
    // A category shows the defaults with both groups off.
    ASSERT_TRUE(dialog.SelectEvent(0));
    EXPECT_FALSE(dialog.preview->isEnabled());
    EXPECT_FALSE(dialog.soundFile->isEnabled());
    ASSERT_TRUE(dialog.SelectEvent(event.SecureEventID));
    EXPECT_EQ(dialog.displayTime->Edit()->text(), "1");
    EXPECT_TRUE(dialog.preview->isEnabled());
    SaveShot(&dialog, "alert-settings-dialog.png");

    dialog.builtInSound->setCurrentIndex(1);
    dialog.builtIn->click();
    EXPECT_TRUE(event.IsFlag(SEF_DEF_SOUND));
    EXPECT_EQ(event.SndDefValue, 159);
    {
        // "▶" plays the chosen built-in sound, or the file once that is chosen.
        RecordingSound sound;
        // RecordingSound records every play while it lives. The first play uses the built-in value
        // 159 and the second the file chosen through fromFile; the final builtIn click plays
        // nothing, so exactly two entries are expected.
        dialog.play->click();
        dialog.soundFile->setText(QStringLiteral("/srv/sounds/alarm.wav"));
        dialog.fromFile->click();
        dialog.play->click();
        dialog.builtIn->click();
        EXPECT_EQ(sound.played, (std::vector<std::string>{"159", "/srv/sounds/alarm.wav"}));
    }
    // Index 19 of the size list stores a font size of 20.
    dialog.fontSize->setCurrentIndex(19);
    EXPECT_EQ(event.FontSize, 20);
    // Red is stored with red in the low byte, 0x0000FF, the same byte order as the background
    // colour in the alert text test.
    dialog.textColour->SelectColour(QColor(255, 0, 0));
    EXPECT_EQ(event.TextColor, 0x0000FFu);
    // The time is an integer as typed, beyond the arrows' 60 and down to 0.
    for (const auto& [typed, stored] :
         std::vector<std::pair<QString, int>>{{"75", 75}, {"0", 0}, {"x", 0}, {"4", 4}}) {
        // setText alone stores the value at once: 75, 0, the non-number "x" as 0, and finally 4.
        dialog.displayTime->Edit()->setText(typed);
        EXPECT_EQ(event.DelayTime, stored) << typed.toStdString();
    }
    // Clicking the sound switch turns off the custom sound selection in the copy.
    dialog.soundsOn->click();
    EXPECT_FALSE(copy.IsSelCustomEvent(SCE_SOUND));

    // The preview runs modally in the look being edited and ends by itself.
    dialog.text->SetWindowText(QStringLiteral("Preview of the alert\nsecond line"));
    // Preview blocks while the pop-up runs modally, so the pop-up is inspected by a single-shot
    // timer that fires inside that modal loop 200 ms later.
    int shownMs = 0;
    bool modal = false;
    QColor textColour;
    QTimer::singleShot(200, &dialog, [&] {
        auto* popup = dialog.findChild<CAlertPopupWnd*>();
        // If the pop-up is not up yet, the values stay 0, false and invalid, and the checks after
        // Preview fail.
        if (!popup)
            return;
        shownMs = popup->DisplayMs();
        modal = popup->isVisible() && QApplication::activeModalWidget() == popup;
        textColour = popup->m_crText;
        SaveShot(popup, "alert-popup-preview.png");
    });
    // Preview returns kResultOK once the pop-up has closed by itself; it was shown for 2000 ms in
    // the red text chosen above, and it is no longer a child afterwards.
    EXPECT_EQ(dialog.Preview(), CAlertPopupWnd::kResultOK);
    EXPECT_EQ(shownMs, 2000);
    EXPECT_TRUE(modal);
    EXPECT_EQ(textColour, QColor(255, 0, 0));
    EXPECT_EQ(dialog.findChild<CAlertPopupWnd*>(), nullptr);

    // A font change with no event selected changes only the preview edit.
    ASSERT_TRUE(dialog.SelectEvent(0));
    // before holds a copy of the stored events, so the comparison after the font change covers
    // every stored field.
    CSecureManager before;
    before.Copy(copy);
    dialog.fontSize->setCurrentIndex(3);
    EXPECT_TRUE(copy.StoredFieldsEqual(before));
}

TEST_F(DialogTest, ChooserRefusesABadNameAndMakesASQLiteSourceThatTakesRows) {
    TempDir dir;
    ::setenv("ODBCINI", dir.file("odbc.ini").c_str(), 1);
    // ODBCINI, set above, points the ODBC driver manager at an odbc.ini in the temporary folder,
    // and the data folder is swapped too; both are put back at the end.
    std::string savedDataDir = g_strDataDir;
    g_strDataDir = dir.path();
    CQtDataSourceChooser chooser;
    // The Qt chooser is installed so that MakeDB asks through CDataSourceDlg, which the handler
    // below drives.
    CMDBManager::SetDataSourceChooser(&chooser);

    // A name the driver manager refuses is not taken.
    OnModal<CDataSourceDlg>([this](CDataSourceDlg* d) {
        SaveShot(d, "data-source-chooser.png");
        d->newSource->setChecked(true);
        d->driver->setCurrentText(QStringLiteral("SQLite3"));
        d->name->setText(QStringLiteral("bad[name]"));
        d->accept();
        // The driver manager refused "bad[name]": the dialog stays open with one message, and the
        // second name is then accepted.
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(prompter.asked.size(), 1u);
        d->name->setText(QStringLiteral("DialogStats"));
        d->accept();
    });
    std::string chosen;
    // Once the dialog is accepted, MakeDB returns 1 with the chosen name, and the new source
    // appears as its own section in the temporary odbc.ini.
    EXPECT_EQ(CMDBManager::MakeDB(&chosen), 1);
    EXPECT_EQ(chosen, "DialogStats");
    std::ifstream ini(dir.file("odbc.ini"));
    std::stringstream text;
    text << ini.rdbuf();
    EXPECT_NE(text.str().find("[DialogStats]"), std::string::npos) << text.str();

    // The first offer: a new SQLite database in the data folder, set up
    // from the management page without touching a file by hand.
    CServerConfig copy;
    // Statistics are switched on in the copy before the dialog is built; the handler only checks
    // that the new SQLite option is preselected, then accepts.
    copy.SetServerFlag(1, SF_STATISTICS);
    CServerSetupDlg dialog(copy, false);
    OnModal<CDataSourceDlg>([](CDataSourceDlg* d) {
        EXPECT_TRUE(d->newSQLite->isChecked());
        d->accept();
    });
    prompter.asked.clear();
    // Choosing fills the page's field with the embedded source's name and creates the database
    // file in the data folder; at least two messages come, and the last says the database was
    // initialised.
    dialog.managePage->OnChooseDataSource();
    EXPECT_EQ(dialog.managePage->dataSource->text().toStdString(),
              CEmbeddedDataSourceChooser::kDataSourceName);
    ASSERT_GE(prompter.asked.size(), 2u); // the supported-database note, then "초기화 됨"
    EXPECT_NE(prompter.asked.back().find("초기화 됨"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir.file(CEmbeddedDataSourceChooser::kDatabaseFile)));

    // A separate manager opens that source and saves one service row, then closes it before the
    // command line tool reads the file.
    CMDBManager manager;
    manager.SetDB(CEmbeddedDataSourceChooser::kDataSourceName, 0);
    CDBItem item;
    item.nType = DBI_FTPSERVICE;
    EXPECT_EQ(manager.SaveData(&item), 1);
    manager.CloseDB();
    // The sqlite3 command line tool counts the rows without going through the application's own
    // database code.
    std::string command = "sqlite3 '" + dir.file(CEmbeddedDataSourceChooser::kDatabaseFile) +
                          "' 'SELECT count(*) FROM FTPService'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    ::pclose(pipe);
    EXPECT_EQ(std::atoi(line), 1);

    // Cancel empties the field.
    OnModal<CDataSourceDlg>([](CDataSourceDlg* d) { d->reject(); });
    // A rejected chooser leaves the field empty rather than keeping the previous name.
    dialog.managePage->OnChooseDataSource();
    EXPECT_TRUE(dialog.managePage->dataSource->text().isEmpty());

    // The chooser and the data folder are restored so that later tests see the normal ones.
    CMDBManager::SetDataSourceChooser(nullptr);
    g_strDataDir = savedDataDir;
    ::unsetenv("ODBCINI");
}

// ---- through the running server --------------------------------------------

namespace {

// Fixture with a running application in a private home: dialogs are opened through the main
// window's commands, and their effects are read back from the live settings, the saved files and
// real connections.
class LiveServer : public ::testing::Test {
protected:
    void SetUp() override {
        // The prompter is set first, so any prompt during start goes to it; the data folder is
        // created before StartApp, the port is 0 and the logs go to a private folder, the dialog
        // hooks are installed once the app exists, and the start's posted events are processed
        // last.
        SetPrompter(&prompter);
        std::filesystem::create_directories(home.DataDir());
        CServerConfig config;
        config.Port = 0;
        config.Log.PathName = home.Dir().file("logs");
        app = StartApp(home, config, "brevaned-dialogs");
        ASSERT_TRUE(app);
        InstallDialogHooks();
        ASSERT_TRUE(ProcessPostedEvents());
    }
    void TearDown() override {
        // The app is stopped first, then the editor hooks and the chooser are cleared, so no later
        // test finds them tied to this app.
        StopApp(app);
        EditorHooks() = CEditorHooks{};
        CMDBManager::SetDataSourceChooser(nullptr);
        SetPrompter(nullptr);
    }
    // The configured port is 0, so the port is read from the listener rather than from the
    // settings.
    int Port() { return app->Engine()->Listener().ListeningPort(); }
    // Both files are read as bytes and joined with '|', so a change in either one changes the
    // result.
    std::string Files() {
        std::string all;
        for (const char* name : {"Server.conf", "SecureManager.conf"})
            all += ReadBytes(home.DataDir() + "/" + name) + "|";
        return all;
    }

    PrivateHome home;
    ScriptedPrompter prompter;
    std::unique_ptr<CBVSApp> app;
};

} // namespace

TEST_F(LiveServer, CancelLeavesTheFilesAndOKReachesTheServer) {
    // Saved first so that the files hold what the live settings write, and any later difference
    // comes from a dialog.
    ASSERT_TRUE(app->OnSaveSettings());
    std::string before = Files();

    // Cancel after changes on every page and in the nested dialogs.
    OnModal<CServerSetupDlg>([](CServerSetupDlg* d) {
        d->maxConnectEdit->setText(QStringLiteral("3"));
        d->limitPage->speed->setText(QStringLiteral("10"));
        ClickGroupBoxCheck(d->firewallPage->useSocks);
        d->reject();
    });
    // Each OnModal handler is armed before the command that opens its dialog, since Dispatch
    // returns only once the dialog has closed.
    ASSERT_TRUE(app->MainFrame()->Commands().Dispatch(cmd::kServerSettings));
    OnModal<CAlertSetupDlg>([](CAlertSetupDlg* d) {
        d->soundsOn->click();
        d->reject();
    });
    ASSERT_TRUE(app->MainFrame()->Commands().Dispatch(cmd::kAlertSettings));
    // Neither cancelled dialog changed the files, byte for byte.
    EXPECT_EQ(Files(), before);

    // A session that is logged in before the change.
    LineClient early(Port());
    // This connection is accepted before the deny rule exists and must keep working after the rule
    // is added.
    ASSERT_TRUE(early.Connected());
    EXPECT_EQ(early.ReadLine().substr(0, 3), "220");

    // OK with a deny rule for loopback: saved, published, and the next
    // connection is turned away while the open one keeps working.
    OnModal<CServerSetupDlg>([](CServerSetupDlg* d) {
        // The limits page holds the rule list; the inner handler fills in the rule dialog that
        // AddRule opens below, adding a deny rule for every 127.0.0.x address.
        d->tabs->SetCurSel(1);
        OnModal<CIPAccessDlg>([](CIPAccessDlg* rule) {
            rule->AddressEdit()->setText(QStringLiteral("127.0.0.*"));
            rule->DenyRadio()->setChecked(true);
            rule->accept();
        });
        d->limitPage->rules->AddRule();
        d->limitPage->speed->setText(QStringLiteral("64"));
        d->accept();
    });
    ASSERT_TRUE(app->MainFrame()->Commands().Dispatch(cmd::kServerSettings));
    // The new rule and the speed of 64 reach the published settings, the files change, and a fresh
    // load of the saved files finds the same values.
    auto live = CurrentSettings();
    ASSERT_EQ(live->Server.IPItems.size(), 1u);
    EXPECT_EQ(live->Server.IPItems[0].Address, "127.0.0.*");
    EXPECT_EQ(live->Server.SendSpeed, 64);
    EXPECT_NE(Files(), before);
    CServerConfig reloaded;
    ASSERT_TRUE(reloaded.Load2File(home.DataDir()));
    EXPECT_EQ(reloaded.IPItems.size(), 1u);
    EXPECT_EQ(reloaded.SendSpeed, 64);

    LineClient late(Port());
    ASSERT_TRUE(late.Connected());
    EXPECT_EQ(late.ReadLine().substr(0, 3), "220"); // the greeting comes before admission
    // The new connection is refused with 421 after its greeting, while the older one still gets a
    // non-421 reply to NOOP, so the rule acts only on connections made after it.
    EXPECT_EQ(late.ReadLine().substr(0, 3), "421");
    early.Send("NOOP");
    std::string reply = early.ReadLine();
    EXPECT_FALSE(reply.empty());
    EXPECT_NE(reply.substr(0, 3), "421");

    // Alert settings: OK saves the definitions.
    std::string alertBefore = ReadBytes(home.DataDir() + "/SecureManager.conf");
    // Turning the pop-ups switch and accepting rewrites SecureManager.conf.
    OnModal<CAlertSetupDlg>([](CAlertSetupDlg* d) {
        d->popupsOn->click();
        d->accept();
    });
    ASSERT_TRUE(app->MainFrame()->Commands().Dispatch(cmd::kAlertSettings));
    EXPECT_NE(ReadBytes(home.DataDir() + "/SecureManager.conf"), alertBefore);
}

// Logging is off before the dialog opens, so the check inside the handler shows that opening for
// the log settings ticks it.
TEST_F(LiveServer, OpenedForTheLogSettingsAndScreenshotsOfEveryPage) {
    {
        auto lock = LockSettingsForWrite();
        g_ServerConfig.Log.IsWrite = 0;
    }
    PublishSettings();
    bool logOptionsOpened = false;
    // The log options dialog opens as soon as the settings dialog shows.
    OnModal<CLogOptionDlg>([&](CLogOptionDlg* log) {
        logOptionsOpened = true;
        // The settings dialog is found as the window of the log dialog's parent; while the log
        // options are open, the help context is theirs.
        auto* d = qobject_cast<CServerSetupDlg*>(log->parentWidget()->window());
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->managePage->logOn->isChecked());
        EXPECT_EQ(HelpContext(), help::kServerLogOptions);
        log->reject();
        // The pages are taken once the log options dialog has gone and the
        // settings dialog is the modal one again.
        OnModal<CServerSetupDlg>([](CServerSetupDlg* d) {
            const char* names[] = {"server-settings-management.png", "server-settings-limits.png",
                                   "server-settings-mail-report.png",
                                   "server-settings-firewall.png"};
            for (int i = 0; i < 4; ++i) {
                d->tabs->SetCurSel(i);
                QCoreApplication::processEvents();
                SaveShot(d, names[i]);
            }
            d->reject();
        });
    });
    // OnServerSetup(true) opens the settings dialog straight onto its log options, and it returns
    // false here after the settings dialog was rejected.
    EXPECT_FALSE(app->Editors().OnServerSetup(true));
    EXPECT_TRUE(logOptionsOpened);
}

// The log options by mouse and keys, opened from the management page of the
// settings dialog the main window's command opens: Cancel changes nothing,
// OK reaches the live settings with the clicks as they were made.
TEST_F(LiveServer, LogOptionsByMouseAndKeysReachTheLiveSettings) {
    // 0x01833033 in all, with logging on: the bits from the log options test plus the foreign
    // 0x800000.
    const DWORD before = 0x01033033 | 0x800000; // plus a bit the dialog does not own
    {
        auto lock = LockSettingsForWrite();
        g_ServerConfig.Log.IsWrite = 1;
        g_ServerConfig.Log.Flags = before;
    }
    PublishSettings();
    // Two rounds, Cancel on the log options and then OK; the settings dialog gets OK both times,
    // so the first round shows that Cancel in the inner dialog drops its clicks even when the
    // outer one is accepted.
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm);
        bool driven = false;
        // The handlers nest: the settings handler clicks the log options button, the log handler
        // makes its clicks and arms a second settings handler, and that one clicks the settings OK
        // once the log dialog has closed.
        OnModal<CServerSetupDlg>([&](CServerSetupDlg* d) {
            OnModal<CLogOptionDlg>([&](CLogOptionDlg* log) {
                driven = true;
                EXPECT_EQ(HelpContext(), help::kServerLogOptions);
                Click(log->Radio(1)); // "1일 단위" while "1개 파일" is chosen
                EXPECT_TRUE(log->Radio(1)->isChecked());
                EXPECT_FALSE(log->Radio(0)->isChecked());
                Click(log->Radio(5));
                Click(log->Radio(5)); // the chosen one again: no deletion at all
                for (int i = 3; i < 6; ++i)
                    EXPECT_FALSE(log->Radio(i)->isChecked()) << i;
                Click(log->Radio(4)); // "1일 전꺼"
                Click(log->FileCheck(2));
                log->ScreenCheck(0)->setFocus();
                // Space on the focused screen box unticks time on screen, which removes 0x1000
                // from the expected flags.
                QTest::keyClick(log->ScreenCheck(0), Qt::Key_Space);
                EXPECT_FALSE(log->ScreenCheck(0)->isChecked());
                if (confirm)
                    SaveShot(log, "log-options-dialog-clicked.png");
                // Armed before the log dialog closes, so it fires when the settings dialog is
                // modal again.
                OnModal<CServerSetupDlg>([](CServerSetupDlg* d) { Click(ButtonOf(d, "확 인")); });
                Click(ButtonOf(log, confirm ? "확 인" : "취 소"));
            });
            d->tabs->SetCurSel(0);
            Click(d->managePage->logOptionsButton);
        });
        ASSERT_TRUE(app->MainFrame()->Commands().Dispatch(cmd::kServerSettings));
        ASSERT_TRUE(driven);
        // Traced: before is 0x01833033; clearing 0x01000000 (radio 0) and 0x1000 (the screen box)
        // leaves 0x00832033, and adding radio 1's 0x02000000, radio 4's 0x20000000 and file check
        // 2's 0x4 gives 0x22832037. Radio 5's two clicks leave its group holding only radio 4's
        // bit.
        const DWORD clicked =
            (before & ~DWORD(0x01000000 | 0x1000)) | 0x02000000 | 0x20000000 | 0x4;
        EXPECT_EQ(CurrentSettings()->Server.Log.Flags, confirm ? clicked : before);
    }
}

// A rule typed into the address rule dialog and confirmed with Enter: a bad
// pattern is refused with the dialog left open and the edit holding the
// focus; ">>>" shows the examples without changing the dialog's width.
TEST_F(LiveServer, AnAddressRuleTypedAndClickedReachesTheLiveSettings) {
    // Counted from the live settings so that the final check only looks for one more rule.
    const std::size_t rulesBefore = CurrentSettings()->Server.IPItems.size();
    bool driven = false;
    OnModal<CServerSetupDlg>([&](CServerSetupDlg* d) {
        QTabBar* bar = d->tabs->tabBar();
        // The limits tab is opened by a mouse click on its tab rather than by SetCurSel.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        OnModal<CIPAccessDlg>([&](CIPAccessDlg* rule) {
            driven = true;
            EXPECT_EQ(HelpContext(), help::kServerIPRule);
            // The collapsed size, kept to show that expanding changes only the height.
            const QSize cut = rule->size();
            prompter.asked.clear();
            // " 10.0. 0" has three parts, so Enter refuses it with one message; the focus stays in
            // the edit, the next keys extend the same text to " 10.0. 0.* ", and that is stored as
            // "10.0.0.*".
            QTest::keyClicks(rule->AddressEdit(), " 10.0. 0");
            QTest::keyClick(rule->AddressEdit(), Qt::Key_Return);
            EXPECT_TRUE(rule->isVisible());
            EXPECT_EQ(prompter.asked, std::vector<std::string>{"IP 주소를 바르게 넣어주세요."});
            EXPECT_EQ(rule->focusWidget(), rule->AddressEdit());
            QTest::keyClicks(rule->AddressEdit(), ".* ");
            // Deny and disabled, both chosen by mouse, give the state IP_DISABLED alone.
            Click(rule->DenyRadio());
            Click(rule->DisabledCheck());
            Click(rule->ExpandButton());
            EXPECT_TRUE(ProcessUntil([&] { return rule->height() > cut.height(); }));
            EXPECT_EQ(rule->ExpandButton()->text(), "<<<");
            EXPECT_EQ(rule->width(), cut.width());
            SaveShot(rule, "ip-access-rule-dialog-typed.png");
            Click(rule->ExpandButton());
            EXPECT_TRUE(ProcessUntil([&] { return rule->size() == cut; }));
            EXPECT_EQ(rule->ExpandButton()->text(), ">>>");
            OnModal<CServerSetupDlg>([](CServerSetupDlg* d) { Click(ButtonOf(d, "확 인")); });
            // Enter would press ">>>", which the click left focused: back to
            // the address first, where Enter is the dialog's OK.
            QTest::mouseClick(rule->AddressEdit(), Qt::LeftButton);
            QTest::keyClick(rule->AddressEdit(), Qt::Key_Return);
        });
        // The add button on the limits page opens the rule dialog handled above.
        Click(d->limitPage->rules->AddButton());
    });
    ASSERT_TRUE(app->MainFrame()->Commands().Dispatch(cmd::kServerSettings));
    ASSERT_TRUE(driven);
    const auto live = CurrentSettings();
    ASSERT_EQ(live->Server.IPItems.size(), rulesBefore + 1);
    const CIPItem& added = live->Server.IPItems.back();
    EXPECT_EQ(added.Address, "10.0.0.*");
    EXPECT_EQ(added.State, DWORD(IP_DISABLED)); // denied, switched off
}

// The firewall page by mouse and keys: the proxies' title check boxes, the
// SOCKS version radios and what each enables, and what reaches the live
// settings.
TEST_F(LiveServer, FirewallByMouseAndKeysReachesTheLiveSettings) {
    bool driven = false;
    OnModal<CServerSetupDlg>([&](CServerSetupDlg* d) {
        driven = true;
        QTabBar* bar = d->tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(3).center());
        CServerFirewallPage* page = d->firewallPage;
        // Waits until the firewall page is visible after the tab click before any control on it is
        // checked or clicked.
        ASSERT_TRUE(ProcessUntil([&] { return page->isVisible(); }));
        EXPECT_FALSE(page->socksServer->isEnabled());
        EXPECT_FALSE(page->announceExternal->isEnabled());
        ClickGroupBoxCheck(page->useSocks);
        ASSERT_TRUE(page->useSocks->isChecked());
        EXPECT_TRUE(page->socksServer->isEnabled());
        EXPECT_TRUE(page->announceExternal->isEnabled());
        EXPECT_FALSE(page->externalAddress->isEnabled());
        // SOCKS4 is chosen at first, so authentication stays greyed until SOCKS5 is picked.
        EXPECT_FALSE(page->socksAuth->isEnabled()); // SOCKS4 has no authentication
        Click(page->socks5);
        Click(page->socksAuth);
        EXPECT_TRUE(page->socksUser->isEnabled());
        // Typed while enabled: a server with spaces around it and a user name; both are kept after
        // SOCKS4 greys the user edit, as the live settings show.
        QTest::keyClicks(page->socksServer, "  proxy.example.net ");
        QTest::keyClicks(page->socksUser, "mina");
        Click(page->socks4);
        for (QWidget* w :
             std::initializer_list<QWidget*>{page->socksAuth, page->socksUser, page->socksPassword})
            EXPECT_FALSE(w->isEnabled());
        Click(page->socks5);
        EXPECT_TRUE(page->socksPassword->isEnabled());
        // Ticking the external address enables its edit; the address is typed with a leading space
        // and stored trimmed.
        Click(page->announceExternal);
        QTest::keyClicks(page->externalAddress, " 211.0.10.5");
        ClickGroupBoxCheck(page->useHttpProxy);
        EXPECT_TRUE(page->httpProxyServer->isEnabled());
        QTest::keyClicks(page->httpProxyServer, "cache.example.net");
        // The HTTP proxy is unticked again: its flag ends clear, but the server typed while it was
        // on still reaches the settings.
        ClickGroupBoxCheck(page->useHttpProxy); // off again: greyed, kept
        EXPECT_FALSE(page->httpProxyServer->isEnabled());
        EXPECT_FALSE(page->httpProxyPort->isEnabled());
        SaveShot(d, "server-firewall-page.png");
        Click(ButtonOf(d, "확 인"));
    });
    ASSERT_TRUE(app->MainFrame()->Commands().Dispatch(cmd::kServerSettings));
    ASSERT_TRUE(driven);
    const CServerConfig& live = CurrentSettings()->Server;
    EXPECT_EQ(live.IsServerFlag(SF_SOCKS), 1);
    EXPECT_EQ(live.IsServerFlag(SF_SOCKS5), 1);
    EXPECT_EQ(live.IsServerFlag(SF_SOCKS_AUTH), 1);
    EXPECT_EQ(live.IsServerFlag(SF_PASV_EXTERNAL_IP), 1);
    EXPECT_EQ(live.IsServerFlag(SF_HTTP_PROXY), 0);
    EXPECT_EQ(live.SOCKS.ProxyIP, "proxy.example.net");
    EXPECT_EQ(live.SOCKS.UserName, "mina");
    EXPECT_EQ(live.SOCKS.ExternalIP, "211.0.10.5");
    EXPECT_EQ(live.HTTPProxy.IP, "cache.example.net");
}

// An emptied SOCKS port or a proxy port of 0 is no port: confirming puts
// back the port the page showed, says so with the number message and stays
// open on the firewall page; the live and saved settings keep the port.
TEST_F(LiveServer, AnEmptiedOrZeroProxyPortKeepsThePortAndSaysSo) {
    {
        // Stored ports that differ from the page's defaults, so a port put back on the page shows
        // that it came from the settings.
        auto lock = LockSettingsForWrite();
        g_ServerConfig.SOCKS.ProxyPort = 1081;
        g_ServerConfig.HTTPProxy.Port = 3128;
    }
    PublishSettings();
    // Saved so that the file check at the end compares against these ports.
    ASSERT_TRUE(app->OnSaveSettings());
    const std::string message = "1에서 65535 사이의 정수를 입력하십시오.";
    struct Step {
        const char* socks;
        const char* http;
        std::vector<std::string> asked; // by this confirmation
        bool closes;
    };
    // Each step is one accept: what it must ask and whether the dialog closes; the texts are set
    // only once, before the first step.
    const std::vector<Step> steps = {
        {"", "0", {message}, false},          // the SOCKS port first
        {nullptr, nullptr, {message}, false}, // then the HTTP proxy port
        {nullptr, nullptr, {}, true},         // both shown as stored: OK closes
    };
    bool driven = false;
    OnModal<CServerSetupDlg>([&](CServerSetupDlg* d) {
        driven = true;
        CServerFirewallPage* page = d->firewallPage;
        // The dialog starts on the management page, and after a refusal it must switch to the
        // firewall page by itself.
        d->tabs->SetCurSel(0);
        // Both proxies are ticked so that their port edits are enabled and checked on accept.
        ClickGroupBoxCheck(page->useSocks);
        ClickGroupBoxCheck(page->useHttpProxy);
        page->socksPort->setText(QString::fromUtf8(steps[0].socks));
        page->httpProxyPort->setText(QString::fromUtf8(steps[0].http));
        // Leaving an edit makes up no port.
        QFocusEvent out(QEvent::FocusOut);
        // A focus-out sent to the emptied SOCKS port leaves it empty, so the refusal comes from
        // accept and not from leaving the edit.
        QApplication::sendEvent(page->socksPort, &out);
        EXPECT_EQ(page->socksPort->text(), QString());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(i);
            prompter.asked.clear();
            // Each accept reports at most one port and puts only that one back: first SOCKS to
            // 1081 with the HTTP port still 0, then HTTP to 3128, and then the dialog closes.
            d->accept();
            EXPECT_EQ(prompter.asked, steps[i].asked);
            EXPECT_EQ(d->isVisible(), !steps[i].closes);
            if (steps[i].closes)
                break;
            EXPECT_EQ(d->tabs->currentWidget(), page);
            if (i == 0) {
                EXPECT_EQ(page->socksPort->text(), QStringLiteral("1081"));
                EXPECT_EQ(page->httpProxyPort->text(), QStringLiteral("0"));
                SaveShot(d, "server-settings-firewall-port-refused.png");
            } else {
                EXPECT_EQ(page->httpProxyPort->text(), QStringLiteral("3128"));
            }
        }
        // Rejected if still open, so that Dispatch can return.
        if (d->isVisible())
            d->reject();
    });
    ASSERT_TRUE(app->MainFrame()->Commands().Dispatch(cmd::kServerSettings));
    ASSERT_TRUE(driven);
    // Neither the live nor the saved settings took the empty or zero port.
    EXPECT_EQ(CurrentSettings()->Server.SOCKS.ProxyPort, 1081);
    EXPECT_EQ(CurrentSettings()->Server.HTTPProxy.Port, 3128);
    CServerConfig saved;
    ASSERT_TRUE(saved.Load2File(home.DataDir()));
    EXPECT_EQ(saved.SOCKS.ProxyPort, 1081);
    EXPECT_EQ(saved.HTTPProxy.Port, 3128);

    // A real port is taken as typed.
    OnModal<CServerSetupDlg>([](CServerSetupDlg* d) {
        // A real port is taken without a message; an accept that leaves the dialog open is
        // reported, and the dialog is then rejected.
        d->firewallPage->socksPort->setText(QStringLiteral("1090"));
        d->accept();
        if (d->isVisible()) {
            ADD_FAILURE() << "the dialog stayed open";
            d->reject();
        }
    });
    ASSERT_TRUE(app->MainFrame()->Commands().Dispatch(cmd::kServerSettings));
    EXPECT_EQ(CurrentSettings()->Server.SOCKS.ProxyPort, 1090);
}

TEST_F(DialogTest, PasswordsShowOnlyUnderTheSwitchAndBodiesDragWhenAsked) {
    // Sets or clears the runtime flag in the live settings, and dialogs built afterwards read it
    // for the password echo mode.
    auto setShow = [](int on) {
        {
            auto lock = LockSettingsForWrite();
            g_ServerConfig.SetRuntimeFlag(on, RF_SHOW_PASSWORDS);
        }
        PublishSettings();
    };
    setShow(1);
    CServerConfig copy;
    copy.Mail.Passwd = "mail-secret";
    {
        CServerSetupDlg dialog(copy, false);
        EXPECT_EQ(dialog.mailPage->password->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(dialog.firewallPage->socksPassword->echoMode(), QLineEdit::Normal);
    }
    setShow(0);
    CServerSetupDlg hidden(copy, false);
    EXPECT_EQ(hidden.mailPage->password->echoMode(), QLineEdit::Password);

    // With easy moving the body drags the dialog; without it, it stays.
    for (bool easy : {true, false}) {
        // The easy-move flag is set on the copy handed to the dialog, not in the live settings.
        copy.SetServerFlag(easy ? 1 : 0, SF_EASY_DIALOG_MOVE);
        CServerSetupDlg dialog(copy, false);
        dialog.move(100, 100);
        dialog.show();
        ProcessUntil([&] { return dialog.isVisible(); });
        ProcessPostedEvents();
        QPoint start = dialog.pos();
        QWidget* body = dialog.managePage;
        // A point near the bottom-left of the management page's body; the press, move and release
        // go straight to that widget, 30 by 20 pixels apart.
        QPoint inside(5, body->height() - 5);
        QPoint global = body->mapToGlobal(inside);
        QMouseEvent press(QEvent::MouseButtonPress, inside, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(body, &press);
        QMouseEvent move(QEvent::MouseMove, inside + QPoint(30, 20), global + QPoint(30, 20),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(body, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, inside + QPoint(30, 20),
                            global + QPoint(30, 20), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(body, &release);
        // With easy moving the dialog follows the drag by exactly 30, 20, and without it the
        // dialog stays put; in both cases the help context is the management page's.
        EXPECT_EQ(dialog.pos() - start, easy ? QPoint(30, 20) : QPoint(0, 0)) << easy;
        EXPECT_EQ(HelpContext(), help::kServerManagePage);
    }
}
