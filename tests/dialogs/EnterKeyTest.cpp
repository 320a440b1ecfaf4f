// Enter in the settings dialogs, pressed as a key on the focused control:
// a focused push button is the one pressed; elsewhere the dialog's default
// button is. One row a dialog in one state with one control focused.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWizard>
#include <cstdio>
#include <functional>
#include <memory>

#include "AppTestSupport.h"
#include "EditorTestSupport.h"
#include "TempDir.h"
#include "dialogs/AddGroupWizard.h"
#include "dialogs/AddUserWizard.h"
#include "dialogs/AlertSetupDlg.h"
#include "dialogs/DirAccessDlg.h"
#include "dialogs/GroupListDlg.h"
#include "dialogs/GroupSetupDlg.h"
#include "dialogs/IPAccessDlg.h"
#include "dialogs/IconSelectDlg.h"
#include "dialogs/LogOptionDlg.h"
#include "dialogs/PassivePortDlg.h"
#include "dialogs/ServerSetupDlg.h"
#include "dialogs/SetupWizard.h"
#include "dialogs/UserAccountDlg.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "shell/AboutDlg.h"
#include "shell/BlackList.h"
#include "shell/TraceRouteDlg.h"
#include "store/SecureEvents.h"
#include "store/ServerConfig.h"
#include "toolkit/FullRowList.h"
#include "toolkit/TabSheet.h"

namespace bv::dlg {
namespace {

using edtest::ScriptedPrompter;

// Loads the string resource `id` through res::LoadString and turns it into a QString. Buttons are
// matched by the text they show, so the rows' expected results are the same resource strings the
// dialogs use.
QString Text(unsigned id) {
    return QString::fromStdString(res::LoadString(id));
}

// findChildren searches the whole subtree, not just direct children. The first push button whose
// text equals `text` exactly wins, and nullptr comes back when none matches. Passing a sub-widget
// such as a rule editor narrows the search to that widget's own buttons.
QPushButton* Button(QWidget* dialog, const QString& text) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// What a row puts on the screen: the dialog, and the control to focus once
// the dialog's state is set up (it may press keys of its own first).
struct Scene {
    // The Scene owns the dialog. It is destroyed at the end of each loop pass, before the next row
    // builds its own.
    std::unique_ptr<QDialog> dialog;
    // Runs only after the dialog is shown and active. It may click or type to set up the row's
    // state before it returns the control. If it returns nullptr, the row fails its assertion and
    // the test stops there.
    std::function<QWidget*(QDialog&)> focus;
};

// One line of the table. The three strings go into the failure trace and the printed row, `make`
// builds the scene, and `pressed` is the expected outcome.
struct Row {
    const char* dialog;
    const char* state;
    const char* focused;
    std::function<Scene()> make;
    QString pressed; // the button's text; empty when none is pressed
};

// Presses Enter on the focused control of the shown dialog and gives the text
// of the button that was pressed ("" for none). A dialog the button opens
// is closed as soon as it shows.
QString PressEnter(QDialog& dialog, QWidget* focus) {
    // Collects button texts in the order their pressed signals fire. Two presses would join as
    // "A|B", so they can never equal a single expected text.
    QStringList pressed;
    // Only buttons that exist at this moment are watched, so presses made while a scene set itself
    // up are not counted. The dialog is the connection context, so these connections end with it.
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        QObject::connect(button, &QPushButton::pressed, &dialog,
                         [&pressed, button] { pressed << button->text(); });
    // Guarded pointer to the dialog under test. If that dialog is destroyed, it reads null and any
    // active modal widget counts as another one.
    QPointer<QDialog> under(&dialog);
    // Local timer, so it stops when this function returns. Every 20 ms it closes a modal widget
    // other than the dialog under test. A dialog opened by the pressed button runs its own event
    // loop inside keyClick, and only this timer lets that call return.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [under] {
        QWidget* modal = QApplication::activeModalWidget();
        // QDialogs are rejected, so a modal exec started by the press returns Rejected. Other
        // modal widgets are just closed.
        if (modal && modal != under.data()) {
            if (auto* other = qobject_cast<QDialog*>(modal))
                other->reject();
            else
                modal->close();
        }
    });
    closer.start(20);
    // Focus is requested with the Tab reason, as if the user had tabbed to the control.
    focus->setFocus(Qt::TabFocusReason);
    // Focus may land only after events are processed. A failed wait is recorded but does not stop
    // the row.
    EXPECT_TRUE(ProcessUntil([&] { return QApplication::focusWidget() == focus; }));
    // The key goes to whichever widget actually holds focus. If the wait above failed, the result
    // shows what a user would really get.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Lets queued reactions to the key run before the collected presses are read.
    ProcessPostedEvents();
    return pressed.join(QLatin1Char('|'));
}

// Builds a T from the forwarded arguments and returns it as a QDialog pointer, so every dialog
// type fits the same Scene field.
template <typename T, typename... Args> std::unique_ptr<QDialog> Make(Args&&... args) {
    return std::make_unique<T>(std::forward<Args>(args)...);
}

// Each dialog is given references to these members, and the Scenes die inside the test body, so
// the data outlives every dialog. `prompter` is declared last. It is therefore built after the
// data it may be asked about and destroyed first, putting the previous prompter back.
class EnterKey : public ::testing::Test {
protected:
    // While the fixture lives, the prompter answers every question with Ok for Ok-only prompts and
    // Yes otherwise, because its answer queue stays empty. No message box blocks a row.
    EnterKey() {
        // Two accounts, "ann" and "bob", both with homes in the temporary folder and passwords
        // built from the id, e.g. "pw-ann".
        for (const char* id : {"ann", "bob"}) {
            auto user = std::make_unique<CUser>();
            user->ID = id;
            user->HomePath = dir.path();
            user->SetPassword(std::string("pw-") + id);
            users.AddUser(std::move(user));
        }
        // A single group, "staff", which the group list and account dialogs show.
        auto staff = std::make_unique<CGroup>();
        staff->GroupName = "staff";
        staff->HomePath = dir.path();
        groups.AddGroup(std::move(staff));
        // An event that sounds one of the built-in sounds, so that "▶" is
        // enabled while it is chosen.
        sounds.SetDefaultServerEvents();
        // Takes the first default server event. This relies on SetDefaultServerEvents leaving the
        // list non-empty.
        CSecureEvent& event = *sounds.ServerEvents.front();
        event.SetFlag(1, SEF_SOUND | SEF_DEF_SOUND);
        // Uses the class's own default sound value, so a built-in sound is what the event plays.
        event.SndDefValue = CSecureEvent::kDefaultSndDefValue;
    }
    // The server settings with one address rule and passive mode on, as a
    // fresh copy for each dialog.
    CServerConfig& Server() {
        // Resets the member to a default config on every call, so nothing a previous row's dialog
        // did to it carries over. The returned reference is the member itself, which the dialog
        // then edits.
        server = CServerConfig();
        CIPItem rule;
        rule.Address = "10.0.0.*";
        rule.SetAllow(1);
        // Two copies of one allow rule, the second readdressed. The result is "10.0.0.*" at row 0
        // and "10.0.1.*" at row 1, giving the ▼ and ▲ rows a rule to move.
        server.IPItems = {rule, rule};
        server.IPItems[1].Address = "10.0.1.*";
        // The "limits page, passive on" row depends on this flag being set.
        server.SetServerFlag(1, SF_PASSIVE);
        return server;
    }
    // A group with one address rule and one folder rule.
    CGroup RuledGroup() const {
        // Built fresh by value on each call. It holds two address rules ("192.168.0.*",
        // "192.168.1.*") and two folder rules on the temporary folder, so each list has a second
        // row for ▲.
        CGroup group;
        group.GroupName = "staff";
        group.HomePath = dir.path();
        CIPItem rule;
        rule.Address = "192.168.0.*";
        rule.SetAllow(1);
        group.IPItems = {rule, rule};
        group.IPItems[1].Address = "192.168.1.*";
        CGroupDirItem folder;
        folder.Path = dir.path();
        group.DirItems = {folder, folder};
        return group;
    }
    // The temporary folder whose path serves as every home and folder-rule path in these rows.
    TempDir dir;
    CUserManager users;
    CGroupManager groups;
    CLogConfig log;
    CSecureManager alerts;
    CSecureManager sounds;
    CServerConfig server;
    // The wizards get their own config and managers, separate from the ones the settings, account
    // and group dialogs edit.
    CServerConfig wizardServer;
    CGroupManager wizardGroups;
    CUserManager wizardUsers;
    ScriptedPrompter prompter;
};

// Picks the first item view in the dialog and makes row 0 current when the model has rows. An
// empty view is still returned, and a dialog without one yields nullptr.
QWidget* ListOf(QDialog& dialog) {
    auto* list = dialog.findChild<QAbstractItemView*>();
    if (list && list->model() && list->model()->rowCount() > 0)
        list->setCurrentIndex(list->model()->index(0, 0));
    return list;
}

// Adapter from a button's text to a focus picker's signature.
QWidget* ButtonOf(QDialog& dialog, const QString& text) {
    return Button(&dialog, text);
}

// The server settings on the limits page, its first address rule chosen.
CServerSetupDlg& OnLimitsPage(QDialog& dialog) {
    // The caller must pass a CServerSetupDlg. The limits page is selected by its index in the tab
    // sheet, then its first rule is made current.
    auto& setup = static_cast<CServerSetupDlg&>(dialog);
    setup.tabs->SetCurSel(setup.tabs->GetPageIndex(setup.limitPage));
    setup.limitPage->rules->SetCurrentRow(0);
    return setup;
}

// The group edit dialog shown whole by a click on ">>>", the first row of
// both rule lists chosen.
CGroupSetupDlg& Expanded(QDialog& dialog) {
    auto& edit = static_cast<CGroupSetupDlg&>(dialog);
    // A real mouse click, so the expansion runs through the same signal path as a user's click.
    QTest::mouseClick(edit.ExpandButton(), Qt::LeftButton);
    edit.AddressRules()->SetCurrentRow(0);
    edit.FolderRules()->SetCurrentRow(0);
    return edit;
}

// The wizard moved on `pages` pages by clicks on its Next button.
QWizard& MovedOn(QDialog& dialog, int pages) {
    // The caller must pass a QWizard. Each click goes to the current Next button. If that button
    // is disabled the click does nothing and the wizard stays where it is.
    auto& wizard = static_cast<QWizard&>(dialog);
    for (int i = 0; i < pages; ++i)
        QTest::mouseClick(wizard.button(QWizard::NextButton), Qt::LeftButton);
    return wizard;
}

TEST_F(EnterKey, PressesTheFocusedButtonOrElseTheDefault) {
    // Loaded once. Both serve as focus targets and as expected results in many rows.
    const QString ok = Text(ids::kOkButton);
    const QString cancel = Text(ids::kCancelButton);
    // Every call makes a new accounts dialog over the fixture's users and groups.
    auto accounts = [&] { return Make<CUserAccountDlg>(users, groups); };
    // Makes a focus picker that finds the button showing `text` when the scene is set up, not when
    // the table is built.
    auto button = [](QString text) {
        return [text](QDialog& dialog) { return ButtonOf(dialog, text); };
    };
    // The first line edit found in the dialog.
    auto edit = [](QDialog& dialog) -> QWidget* { return dialog.findChild<QLineEdit*>(); };
    // The server settings on the limits page, its first rule chosen, and the
    // control `focus` picks there.
    auto limits = [&](std::function<QWidget*(CServerLimitPage&)> focus) {
        // Server() runs when the row is made, not when the table is built, so each limits row
        // starts from a fresh config.
        return [&, focus] {
            return Scene{Make<CServerSetupDlg>(Server(), false), [focus](QDialog& dialog) {
                             return focus(*OnLimitsPage(dialog).limitPage);
                         }};
        };
    };
    // The group edit dialog on a group with rules, shown whole.
    auto ruled = [&](std::function<QWidget*(CGroupSetupDlg&)> focus) {
        return [&, focus] {
            // SetGroup is given a freshly built group with two rules in each list.
            auto dialog = std::make_unique<CGroupSetupDlg>(groups);
            dialog->SetGroup(RuledGroup(), true);
            return Scene{std::move(dialog),
                         [focus](QDialog& dialog) { return focus(Expanded(dialog)); }};
        };
    };
    // Each row expects one of three outcomes: the focused push button's own text, the default
    // button's text when the focus is on a non-button control, or an empty QString when Enter
    // should press nothing at all.
    const Row rows[] = {
        {"user accounts", "an account chosen", "account list",
         [&] {
             // ListOf makes the first account current before focusing the list.
             return Scene{accounts(), ListOf};
         },
         ok},
        {"user accounts", "an account chosen", "\"취 소\"",
         [&] {
             return Scene{accounts(), button(cancel)};
         },
         cancel},
        {"user accounts", "an account deleted", "\"취 소\"",
         [&] {
             // The first account is chosen and deleted with a real click before Enter is watched,
             // so that click is not counted. The prompter answers any confirmation with Yes.
             return Scene{accounts(), [cancel](QDialog& dialog) -> QWidget* {
                              ListOf(dialog);
                              QTest::mouseClick(Button(&dialog, Text(ids::kDeleteAccount)),
                                                Qt::LeftButton);
                              return Button(&dialog, cancel);
                          }};
         },
         cancel},
        {"user accounts", "an account chosen", "\"그룹 관리...\"",
         [&] {
             return Scene{accounts(), button(Text(ids::kManageGroups))};
         },
         Text(ids::kManageGroups)},
        {"user accounts", "an account chosen", "\"계정 추가...\"",
         [&] {
             return Scene{accounts(), button(Text(ids::kAddAccount))};
         },
         Text(ids::kAddAccount)},
        {"user accounts", "an account chosen", "\"계정 삭제\"",
         [&] {
             return Scene{accounts(), button(Text(ids::kDeleteAccount))};
         },
         Text(ids::kDeleteAccount)},
        {"IP access rule", "folded", "address",
         [&] {
             // The first line edit, the address, gets the focus.
             return Scene{Make<CIPAccessDlg>(), edit};
         },
         ok},
        {"IP access rule", "folded", "\">>>\"",
         [&] {
             return Scene{Make<CIPAccessDlg>(), button(QStringLiteral(">>>"))};
         },
         QStringLiteral(">>>")},
        {"IP access rule", "folded", "\"취 소\"",
         [&] {
             return Scene{Make<CIPAccessDlg>(), button(cancel)};
         },
         cancel},
        {"group list", "a group chosen", "group list",
         [&] {
             return Scene{Make<CGroupListDlg>(groups), ListOf};
         },
         ok},
        {"group list", "a group chosen", "\"그룹 추가...\"",
         [&] {
             return Scene{Make<CGroupListDlg>(groups), button(Text(ids::kAddGroup))};
         },
         Text(ids::kAddGroup)},
        {"group edit", "new group", "group name",
         [&] {
             return Scene{Make<CGroupSetupDlg>(groups), edit};
         },
         ok},
        {"group edit", "new group", "\">>>\"",
         [&] {
             return Scene{Make<CGroupSetupDlg>(groups), button(QStringLiteral(">>>"))};
         },
         QStringLiteral(">>>")},
        {"folder rights (account)", "new rule", "folder",
         [&] {
             return Scene{Make<CUserDirAccessDlg>(), edit};
         },
         ok},
        {"folder rights (account)", "new rule", "\">>>\"",
         [&] {
             return Scene{Make<CUserDirAccessDlg>(), button(QStringLiteral(">>>"))};
         },
         QStringLiteral(">>>")},
        {"icon picker", "no file", "file name",
         [&] {
             // Expects the text of kOk, a different resource id from the kOkButton behind `ok`.
             return Scene{Make<CIconSelectDlg>(), edit};
         },
         Text(ids::kOk)},
        {"log options", "as stored", "\"확 인\"",
         [&] {
             return Scene{Make<CLogOptionDlg>(log), button(ok)};
         },
         ok},
        {"passive range", "as stored", "first port",
         [&] {
             return Scene{Make<CPassivePortDlg>(), edit};
         },
         Text(ids::kOk)},
        {"alert settings", "as stored", "event list",
         [&] {
             return Scene{Make<CAlertSetupDlg>(alerts), ListOf};
         },
         ok},
        {"server settings", "as stored", "FTP port",
         [&] {
             // The port spin box itself is focused.
             return Scene{Make<CServerSetupDlg>(Server(), false), [](QDialog& dialog) -> QWidget* {
                              return static_cast<CServerSetupDlg&>(dialog).portSpin;
                          }};
         },
         ok},
        {"server settings", "as stored", "\"취 소\"",
         [&] {
             return Scene{Make<CServerSetupDlg>(Server(), false), button(cancel)};
         },
         cancel},
        {"server settings", "limits page, a rule chosen", "address rule list",
         limits([](CServerLimitPage& page) -> QWidget* { return page.rules->List(); }), QString()},
        {"server settings", "limits page", "speed",
         limits([](CServerLimitPage& page) -> QWidget* { return page.speed; }), QString()},
        {"server settings", "limits page, a rule chosen", "\"추가\"",
         limits([](CServerLimitPage& page) -> QWidget* { return page.rules->AddButton(); }),
         Text(ids::kAdd)},
        {"server settings", "limits page, a rule chosen", "\"편집\"",
         limits([](CServerLimitPage& page) -> QWidget* { return page.rules->EditButton(); }),
         Text(ids::kEdit)},
        {"server settings", "limits page, a rule chosen", "\"삭제\"",
         limits([](CServerLimitPage& page) -> QWidget* { return page.rules->DeleteButton(); }),
         Text(ids::kDelete)},
        {"server settings", "limits page, a rule chosen", "\"▼\"",
         limits([](CServerLimitPage& page) -> QWidget* {
             // The search is limited to this rule editor, so the ▼ found belongs to it.
             return Button(page.rules, QStringLiteral("▼"));
         }),
         QStringLiteral("▼")},
        {"server settings", "limits page, second rule chosen", "\"▲\"",
         limits([](CServerLimitPage& page) -> QWidget* {
             // OnLimitsPage chose row 0. The row then moves to the second rule before returning ▲.
             dlg::RuleListEditor* rules = page.rules;
             rules->SetCurrentRow(1);
             return Button(rules, QStringLiteral("▲"));
         }),
         QStringLiteral("▲")},
        {"server settings", "limits page, passive on", "\"포트영역설정\"",
         limits([](CServerLimitPage& page) -> QWidget* { return page.passiveRangeButton; }),
         Text(ids::kPassivePortRange)},
        {"group edit", "expanded, rules chosen", "address rule list",
         ruled([](CGroupSetupDlg& group) -> QWidget* { return group.AddressRules()->List(); }), ok},
        {"group edit", "expanded, rules chosen", "address rules' \"▼\"",
         ruled([](CGroupSetupDlg& group) -> QWidget* {
             // ▼ is searched only inside the address rule editor, since the folder editor has its
             // own.
             return Button(group.AddressRules(), QStringLiteral("▼"));
         }),
         QStringLiteral("▼")},
        {"group edit", "expanded, rules chosen", "address rules' \"편집\"",
         ruled(
             [](CGroupSetupDlg& group) -> QWidget* { return group.AddressRules()->EditButton(); }),
         Text(ids::kEdit)},
        {"group edit", "expanded, rules chosen", "folder rules' \"추가\"",
         ruled([](CGroupSetupDlg& group) -> QWidget* { return group.FolderRules()->AddButton(); }),
         Text(ids::kAdd)},
        {"group edit", "expanded, rules chosen", "folder rules' \"삭제\"",
         ruled(
             [](CGroupSetupDlg& group) -> QWidget* { return group.FolderRules()->DeleteButton(); }),
         Text(ids::kDelete)},
        {"group edit", "expanded, second folder rule chosen", "folder rules' \"▲\"",
         ruled([](CGroupSetupDlg& group) -> QWidget* {
             // Same as the limits case: the second folder rule is made current before ▲ is
             // returned.
             dlg::RuleListEditor* rules = group.FolderRules();
             rules->SetCurrentRow(1);
             return Button(rules, QStringLiteral("▲"));
         }),
         QStringLiteral("▲")},
        {"folder rights (group)", "new rule", "folder",
         [&] {
             // A new folder-rights rule, with its first line edit focused.
             return Scene{Make<CGroupDirAccessDlg>(), edit};
         },
         ok},
        {"folder rights (group)", "new rule", "\">>>\"",
         [&] {
             return Scene{Make<CGroupDirAccessDlg>(), button(QStringLiteral(">>>"))};
         },
         QStringLiteral(">>>")},
        {"folder rights (group)", "expanded", "a right's check box",
         [&] {
             return Scene{Make<CGroupDirAccessDlg>(), [](QDialog& dialog) -> QWidget* {
                              // The dialog is expanded first so the rights part is visible. Its
                              // first check box is focused; since it is not a push button, the
                              // default OK is expected.
                              auto& rights = static_cast<CGroupDirAccessDlg&>(dialog);
                              QTest::mouseClick(rights.ExpandButton(), Qt::LeftButton);
                              return rights.RightsPart()->findChild<QCheckBox*>();
                          }};
         },
         ok},
        {"black list entry", "new entry", "address",
         [&] {
             return Scene{Make<CBlackListItemDlg>(), [](QDialog& dialog) -> QWidget* {
                              // The accessor gives the address field directly.
                              return static_cast<CBlackListItemDlg&>(dialog).AddressEdit();
                          }};
         },
         ok},
        {"black list entry", "new entry", "account",
         [&] {
             return Scene{Make<CBlackListItemDlg>(), [](QDialog& dialog) -> QWidget* {
                              // A combo box has the focus, and the default OK is expected.
                              return static_cast<CBlackListItemDlg&>(dialog).AccountCombo();
                          }};
         },
         ok},
        {"black list entry", "new entry", "\"취 소\"",
         [&] {
             return Scene{Make<CBlackListItemDlg>(), button(cancel)};
         },
         cancel},
        {"about box", "shown", "\"확인\"",
         [&] {
             // Built with no parent, a summary text and false.
             return Scene{Make<CAboutDlg>(nullptr, QStringLiteral("summary"), false),
                          button(Text(ids::kOk))};
         },
         Text(ids::kOk)},
        {"setup wizard", "first page", "\"다음(&N) >\"",
         [&] {
             // The Next button found by its text on the first page.
             return Scene{Make<CSetupWizardSheet>(wizardServer), button(Text(ids::kWizardNext))};
         },
         Text(ids::kWizardNext)},
        {"setup wizard", "port page", "port",
         [&] {
             return Scene{
                 Make<CSetupWizardSheet>(wizardServer), [](QDialog& dialog) -> QWidget* {
                     // One Next click reaches the port page, whose Enter must still press Next.
                     MovedOn(dialog, 1);
                     // The arrows' box takes the focus for its edit.
                     return static_cast<CSetupWizardSheet&>(dialog).PortEdit()->focusProxy();
                 }};
         },
         Text(ids::kWizardNext)},
        {"setup wizard", "last page", "\"< 뒤로(&B)\"",
         [&] {
             return Scene{Make<CSetupWizardSheet>(wizardServer), [](QDialog& dialog) -> QWidget* {
                              // Four Next clicks to reach the last page, then the wizard's own
                              // Back button.
                              return MovedOn(dialog, 4).button(QWizard::BackButton);
                          }};
         },
         Text(ids::kWizardBack)},
        {"setup wizard", "last page", "\"마침\"",
         [&] {
             return Scene{Make<CSetupWizardSheet>(wizardServer), [](QDialog& dialog) -> QWidget* {
                              // Same four clicks, with Finish focused.
                              return MovedOn(dialog, 4).button(QWizard::FinishButton);
                          }};
         },
         Text(ids::kWizardFinish)},
        {"add-group wizard", "basics filled in", "home folder",
         [&] {
             // `this` is captured so the home field can take the temporary folder's path.
             return Scene{Make<CAddGroupWizardSheet>(wizardGroups),
                          [this](QDialog& dialog) -> QWidget* {
                              auto& wizard = static_cast<CAddGroupWizardSheet&>(dialog);
                              // The name "team" and the home path are typed after moving to the
                              // second page, and the home field keeps the focus.
                              MovedOn(dialog, 1);
                              wizard.NameEdit()->setText(QStringLiteral("team"));
                              wizard.HomeEdit()->setText(QString::fromStdString(dir.path()));
                              return wizard.HomeEdit();
                          }};
         },
         Text(ids::kWizardNext)},
        {"add-user wizard", "basics page", "\"취소\"",
         [&] {
             // One page on, the wizard's Cancel button gets the focus.
             return Scene{Make<CAddUserWizardSheet>(wizardUsers), [](QDialog& dialog) -> QWidget* {
                              return MovedOn(dialog, 1).button(QWizard::CancelButton);
                          }};
         },
         Text(ids::kCancel)},
        {"alert settings", "a sounding event chosen", "\"▶\" (by Tab from the sound list)",
         [&] {
             // The dialog works on `sounds`, where the first event sounds a built-in sound.
             return Scene{Make<CAlertSetupDlg>(sounds), [this](QDialog& dialog) -> QWidget* {
                              auto& setup = static_cast<CAlertSetupDlg&>(dialog);
                              // Chooses the flagged event by its ID, so the play button's state
                              // follows that event.
                              setup.SelectEvent(sounds.ServerEvents.front()->SecureEventID);
                              setup.builtInSound->setFocus(Qt::TabFocusReason);
                              // A real Tab from the sound control. The check below requires the
                              // focus to land on the play button.
                              QTest::keyClick(setup.builtInSound, Qt::Key_Tab);
                              EXPECT_EQ(QApplication::focusWidget(), setup.play);
                              // Returns whatever holds focus, so a wrong Tab order also shows in
                              // the pressed text.
                              return QApplication::focusWidget();
                          }};
         },
         QStringLiteral("▶")},
        {"trace route", "idle", "address",
         [&] {
             return Scene{Make<CIPTracertDlg>(), [](QDialog& dialog) -> QWidget* {
                              // The loopback address gives the start button something to trace.
                              auto* address = dialog.findChild<QLineEdit*>();
                              address->setText(QStringLiteral("127.0.0.1"));
                              return address;
                          }};
         },
         Text(ids::kTraceStart)},
        {"trace route", "idle", "\"지우기\"",
         [&] {
             return Scene{Make<CIPTracertDlg>(), button(Text(ids::kClear))};
         },
         Text(ids::kClear)},
        {"trace route", "busy (started by Enter)", "what the start left focused",
         [&] {
             // Address filled in as in the idle row.
             return Scene{Make<CIPTracertDlg>(), [](QDialog& dialog) -> QWidget* {
                              auto* address = dialog.findChild<QLineEdit*>();
                              address->setText(QStringLiteral("127.0.0.1"));
                              address->setFocus();
                              // This first Enter starts the trace during scene setup, before
                              // presses are watched. The watched Enter that follows is expected to
                              // press the stop button.
                              QTest::keyClick(address, Qt::Key_Return);
                              return QApplication::focusWidget();
                          }};
         },
         Text(ids::kTraceStop)},
    };
    // Numbers the screenshots: the seventh row, for example, saves "enter-key-07.png".
    int shot = 0;
    for (const Row& row : rows) {
        // Every failure in this pass is labelled with the row's dialog, state and focus.
        SCOPED_TRACE(std::string(row.dialog) + ", " + row.state + ", " + row.focused);
        Scene scene = row.make();
        QDialog& dialog = *scene.dialog;
        dialog.show();
        // The window must become active before focus can be set. If it does not, the assertion
        // ends the whole test.
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        // The picker runs on the shown dialog and may change its state before naming the control.
        QWidget* focus = scene.focus(dialog);
        ASSERT_NE(focus, nullptr);
        // Taken after the scene is set up and before Enter, so it shows the state the key is
        // pressed in.
        edtest::SaveArtifact(&dialog,
                             QStringLiteral("enter-key-%1").arg(++shot, 2, 10, QLatin1Char('0')));
        const QString pressed = PressEnter(dialog, focus);
        // Compared as std::string so a mismatch prints both texts.
        EXPECT_EQ(pressed.toStdString(), row.pressed.toStdString());
        // Prints one markdown table row per case, with "(none)" when no button was pressed.
        std::printf("| %s | %s | %s | %s |\n", row.dialog, row.state, row.focused,
                    pressed.isEmpty() ? "(none)" : pressed.toUtf8().constData());
        // A trace still running is stopped before its dialog goes.
        if (auto* trace = dynamic_cast<CIPTracertDlg*>(&dialog))
            ProcessUntil([&] { return !trace->IsBusy(); });
    }
}

} // namespace
} // namespace bv::dlg
