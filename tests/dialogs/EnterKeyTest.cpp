// Enter in the settings dialogs, pressed as a key on the focused control:
// a focused push button is the one pressed; elsewhere the dialog's default
// button is. One row a dialog in one state with one control focused.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

#include "AppTestSupport.h"
#include "EditorTestSupport.h"
#include "TempDir.h"
#include "dialogs/AlertSetupDlg.h"
#include "dialogs/DirAccessDlg.h"
#include "dialogs/GroupListDlg.h"
#include "dialogs/GroupSetupDlg.h"
#include "dialogs/IPAccessDlg.h"
#include "dialogs/IconSelectDlg.h"
#include "dialogs/LogOptionDlg.h"
#include "dialogs/PassivePortDlg.h"
#include "dialogs/UserAccountDlg.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "shell/TraceRouteDlg.h"
#include "store/SecureEvents.h"

namespace bv::dlg {
namespace {

using edtest::ScriptedPrompter;

QString Text(unsigned id) {
    return QString::fromStdString(res::LoadString(id));
}

QPushButton* Button(QWidget* dialog, const QString& text) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// What a row puts on the screen: the dialog, and the control to focus once
// the dialog's state is set up (it may press keys of its own first).
struct Scene {
    std::unique_ptr<QDialog> dialog;
    std::function<QWidget*(QDialog&)> focus;
};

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
    QStringList pressed;
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        QObject::connect(button, &QPushButton::pressed, &dialog,
                         [&pressed, button] { pressed << button->text(); });
    QPointer<QDialog> under(&dialog);
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [under] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != under.data()) {
            if (auto* other = qobject_cast<QDialog*>(modal))
                other->reject();
            else
                modal->close();
        }
    });
    closer.start(20);
    focus->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(ProcessUntil([&] { return QApplication::focusWidget() == focus; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ProcessPostedEvents();
    return pressed.join(QLatin1Char('|'));
}

template <typename T, typename... Args> std::unique_ptr<QDialog> Make(Args&&... args) {
    return std::make_unique<T>(std::forward<Args>(args)...);
}

class EnterKey : public ::testing::Test {
protected:
    EnterKey() {
        for (const char* id : {"ann", "bob"}) {
            auto user = std::make_unique<CUser>();
            user->ID = id;
            user->HomePath = dir.path();
            user->SetPassword(std::string("pw-") + id);
            users.AddUser(std::move(user));
        }
        auto staff = std::make_unique<CGroup>();
        staff->GroupName = "staff";
        staff->HomePath = dir.path();
        groups.AddGroup(std::move(staff));
    }
    TempDir dir;
    CUserManager users;
    CGroupManager groups;
    CLogConfig log;
    CSecureManager alerts;
    ScriptedPrompter prompter;
};

QWidget* ListOf(QDialog& dialog) {
    auto* list = dialog.findChild<QAbstractItemView*>();
    if (list && list->model() && list->model()->rowCount() > 0)
        list->setCurrentIndex(list->model()->index(0, 0));
    return list;
}

QWidget* ButtonOf(QDialog& dialog, const QString& text) {
    return Button(&dialog, text);
}

TEST_F(EnterKey, PressesTheFocusedButtonOrElseTheDefault) {
    const QString ok = Text(ids::kOkButton);
    const QString cancel = Text(ids::kCancelButton);
    auto accounts = [&] { return Make<CUserAccountDlg>(users, groups); };
    auto button = [](QString text) {
        return [text](QDialog& dialog) { return ButtonOf(dialog, text); };
    };
    auto edit = [](QDialog& dialog) -> QWidget* { return dialog.findChild<QLineEdit*>(); };
    const Row rows[] = {
        {"user accounts", "an account chosen", "account list",
         [&] {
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
        {"trace route", "idle", "address",
         [&] {
             return Scene{Make<CIPTracertDlg>(), [](QDialog& dialog) -> QWidget* {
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
             return Scene{Make<CIPTracertDlg>(), [](QDialog& dialog) -> QWidget* {
                              auto* address = dialog.findChild<QLineEdit*>();
                              address->setText(QStringLiteral("127.0.0.1"));
                              address->setFocus();
                              QTest::keyClick(address, Qt::Key_Return);
                              return QApplication::focusWidget();
                          }};
         },
         Text(ids::kTraceStop)},
    };
    int shot = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.dialog) + ", " + row.state + ", " + row.focused);
        Scene scene = row.make();
        QDialog& dialog = *scene.dialog;
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QWidget* focus = scene.focus(dialog);
        ASSERT_NE(focus, nullptr);
        edtest::SaveArtifact(&dialog,
                             QStringLiteral("enter-key-%1").arg(++shot, 2, 10, QLatin1Char('0')));
        const QString pressed = PressEnter(dialog, focus);
        EXPECT_EQ(pressed.toStdString(), row.pressed.toStdString());
        std::printf("| %s | %s | %s | %s |\n", row.dialog, row.state, row.focused,
                    pressed.isEmpty() ? "(none)" : pressed.toUtf8().constData());
        // A trace still running is stopped before its dialog goes.
        if (auto* trace = dynamic_cast<CIPTracertDlg*>(&dialog))
            ProcessUntil([&] { return !trace->IsBusy(); });
    }
}

} // namespace
} // namespace bv::dlg
