// The temporary black list window: the entry check, and an entry made from
// the window refusing a real client's login until it becomes a permanent
// deny rule of the account, which is saved and read back.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "AppTestSupport.h"
#include "LiveAppFixture.h"
#include "engine/FtpEngine.h"
#include "resources/module/ResourceModule.h"
#include "shell/BVSApp.h"
#include "shell/BVSMainFrame.h"
#include "shell/BlackList.h"
#include "shell/CommandIds.h"
#include "shell/SessionInfo.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "store/Users.h"
#include "toolkit/FullRowList.h"
#include "toolkit/OwnerDrawnMenu.h"

using namespace bv;

TEST(BlackListAddress, OnlyFourDottedPartsOfUpToThreeDigits) {
    const struct {
        const char* text;
        bool ok;
    } cases[] = {{"127.0.0.1", true},  {"999.999.999.999", true}, {"1..2.3", false},
                 {"1.2.3.", false},    {"1234.1.1.1", false},     {"1.2.3", false},
                 {"1.2.3.4.5", false}, {"a.b.c.d", false},        {"", false}};
    for (const auto& c : cases) {
        QString out;
        EXPECT_EQ(CheckBlackListAddress(QString::fromLatin1(c.text), &out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out, QString::fromLatin1(c.text));
        }
    }
}

// Digits of other scripts are digits to Unicode but make an address that
// matches no client: only ASCII digits pass.
TEST(BlackListAddress, OnlyAsciiDigits) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"full-width digits", "１２７.０.０.１"}, {"one full-width digit", "127.0.0.１"},
        {"full-width dots", "127．0．0．1"},      {"Arabic-Indic digits", "١٢٧.0.0.1"},
        {"Devanagari digit", "१.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString out = QStringLiteral("untouched");
        EXPECT_FALSE(CheckBlackListAddress(QString::fromUtf8(c.text), &out));
        EXPECT_EQ(out, QStringLiteral("untouched"));
    }
}

namespace {

class BlackListWindow : public LiveAppTest {
protected:
    BlackListWindow() : LiveAppTest("brevaned-blacklist") {}
    // The black list window, opened by its command; nullptr when it did not open.
    CBlackListVeiw* OpenWindow() {
        if (!frame->Commands().Dispatch(cmd::kBlackList))
            return nullptr;
        CBVSDoc* doc = frame->Host().FindDocumentByTitle(res::ResourceModule::Text(109));
        return doc ? dynamic_cast<CBlackListVeiw*>(doc->View()) : nullptr;
    }
};

} // namespace

TEST_F(BlackListWindow, EntryRefusesLoginAndBecomesASavedPermanentRule) {
    WriteFile(files + "/a.txt", 100);
    CBlackListVeiw* view = OpenWindow();
    ASSERT_NE(view, nullptr);
    CBVSDoc* doc = &view->Document();
    tk::FullRowListModel& model = *view->List()->ListModel();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(view->IsCommandEnabled(CBlackListVeiw::kEdit));
    EXPECT_FALSE(view->IsCommandEnabled(CBlackListVeiw::kPermanent));

    // Through the entry dialog, as an operator would fill it in; adding the
    // same pair twice leaves one row.
    int dialogs = 0;
    view->RunDialog = [&](CBlackListItemDlg& dialog) {
        dialog.Prepare();
        ++dialogs;
        dialog.AccountCombo()->setCurrentIndex(dialog.AccountCombo()->findText("ann"));
        dialog.AddressEdit()->setText(QStringLiteral("127.0.0.1"));
        if (dialogs == 1) {
            std::filesystem::create_directories(BV_ARTIFACT_DIR);
            dialog.adjustSize();
            EXPECT_TRUE(
                dialog.grab().save(QStringLiteral(BV_ARTIFACT_DIR "/black-list-entry-dialog.png")));
        }
        dialog.accept();
        return dialog.result() == QDialog::Accepted;
    };
    view->RunCommand(CBlackListVeiw::kAdd);
    view->RunCommand(CBlackListVeiw::kAdd);
    EXPECT_EQ(dialogs, 2);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.Row(0).cells.value(1), QStringLiteral("ann"));
    EXPECT_EQ(model.Row(0).cells.value(2), QStringLiteral("127.0.0.1"));
    view->List()->SetCurSel(0);
    EXPECT_TRUE(view->IsCommandEnabled(CBlackListVeiw::kPermanent));
    std::filesystem::create_directories(BV_ARTIFACT_DIR);
    EXPECT_TRUE(
        doc->Frame()->grab().save(QStringLiteral(BV_ARTIFACT_DIR "/black-list-window.png")));

    auto login = [&] {
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sS"), QStringLiteral("-u"), QStringLiteral("ann:secret"),
                    QStringLiteral("ftp://127.0.0.1:%1/a.txt").arg(Port()), QStringLiteral("-o"),
                    QString::fromStdString(home.Dir().file("got.txt"))});
        EXPECT_TRUE(curl.waitForStarted());
        EXPECT_TRUE(ProcessUntil([&] { return curl.state() == QProcess::NotRunning; }));
        return curl.exitCode();
    };
    EXPECT_NE(login(), 0);

    // Permanent: the account gets a deny rule first in its list, the entry
    // leaves the black list, and the rule survives a save and a reload.
    view->RunCommand(CBlackListVeiw::kPermanent);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(app->Engine()->Clients().GetBlackList().empty());
    ASSERT_TRUE(SaveAllSettings());
    {
        CUserManager reloaded;
        ASSERT_TRUE(reloaded.Load2File(g_strDataDir));
        const CUser* user = reloaded.FindUser("ann");
        ASSERT_NE(user, nullptr);
        ASSERT_FALSE(user->IPItems.empty());
        EXPECT_EQ(user->IPItems.front().Address, "127.0.0.1");
        EXPECT_FALSE(user->IPItems.front().IsAllow());
        EXPECT_FALSE(user->IPItems.front().IsDisabled());
    }
    EXPECT_NE(login(), 0);

    // A second permanent entry for the same pair is refused with a message.
    view->AddEntry("ann", "127.0.0.1");
    view->List()->SetCurSel(0);
    EXPECT_FALSE(view->MakePermanent(0));
    EXPECT_EQ(model.rowCount(), 1);
    ASSERT_FALSE(prompter.asked.empty());
    EXPECT_EQ(prompter.asked.back(), res::ResourceModule::Text(32831).toStdString());
}

// Disconnecting a session onto the black list from the session commands
// shows its entry in the open black list window.
TEST_F(BlackListWindow, ShowsASessionSentToTheListFromElsewhere) {
    CBlackListVeiw* view = OpenWindow();
    ASSERT_NE(view, nullptr);
    tk::FullRowListModel& model = *view->List()->ListModel();
    ASSERT_EQ(model.rowCount(), 0);

    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(Port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    std::vector<CSessionListEntry> sessions;
    EXPECT_TRUE(ProcessUntil([&] {
        sessions = app->EngineHost().ListSessions();
        return !sessions.empty();
    }));
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_TRUE(app->EngineHost().DisconnectSession(sessions.front().SessionID, true));
    EXPECT_TRUE(ProcessUntil([&] { return model.rowCount() == 1; }));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.Row(0).cells.value(2), QStringLiteral("127.0.0.1"));
    ::close(sock);
}

// A right click on the empty list: the window's menu, with its separator
// before the last item, is drawn by the menu manager, with each command's
// image in its box; with no entry the commands that need one are disabled
// and their images embossed.
TEST_F(BlackListWindow, RightClickMenuIsOwnerDrawnWithImageBoxes) {
    CBlackListVeiw* view = OpenWindow();
    ASSERT_NE(view, nullptr);
    QWidget* list = view->List()->viewport();
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5),
                            list->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view, &click);
    QMenu* menu = nullptr;
    ASSERT_TRUE(ProcessUntil([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu && menu->isVisible();
    }));
    EXPECT_EQ(menu->style(), tk::CCoolMenuStyle::Shared());
    QApplication::processEvents();
    const QImage image = menu->grab().toImage();
    std::filesystem::create_directories(BV_ARTIFACT_DIR);
    EXPECT_TRUE(image.save(QStringLiteral(BV_ARTIFACT_DIR "/black-list-menu.png")));

    const QPalette& pal = menu->palette();
    const QSet<QRgb> plain = {pal.color(QPalette::Active, QPalette::Window).rgb(),
                              pal.color(QPalette::Active, QPalette::Dark).rgb(),
                              pal.color(QPalette::Active, QPalette::Light).rgb()};
    // Whether the item's image box shows colours beyond the menu's own
    // (the image as drawn) or only the emboss colours.
    auto coloured = [&](QAction* item) {
        const QRect r = menu->actionGeometry(item);
        const QRect box(
            r.left(), r.top() + (r.height() - tk::CCoolMenuManager::kBoxSize.height()) / 2,
            tk::CCoolMenuManager::kBoxSize.width(), tk::CCoolMenuManager::kBoxSize.height());
        for (int y = box.top() + 1; y < box.bottom(); ++y)
            for (int x = box.left() + 1; x < box.right(); ++x)
                if (!plain.contains(image.pixel(x, y)))
                    return true;
        return false;
    };
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 5);
    EXPECT_TRUE(items[0]->isEnabled()); // add
    EXPECT_TRUE(coloured(items[0]));
    EXPECT_TRUE(items[3]->isSeparator());
    for (int i : {1, 2, 4}) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(items[i]->isEnabled());
        EXPECT_FALSE(coloured(items[i]));
    }
    menu->close();
}

// A Korean input method in full-width mode types "１２７.０.０.１": the entry
// dialog refuses it with the address message and stays open, so no entry
// that would deny nobody is made.
TEST_F(BlackListWindow, EntryDialogRefusesFullWidthDigits) {
    CBlackListVeiw* view = OpenWindow();
    ASSERT_NE(view, nullptr);
    bool refused = false;
    view->RunDialog = [&](CBlackListItemDlg& dialog) {
        dialog.Prepare();
        dialog.AccountCombo()->setCurrentIndex(dialog.AccountCombo()->findText("ann"));
        dialog.AddressEdit()->setText(QStringLiteral("１２７.０.０.１"));
        prompter.asked.clear();
        dialog.accept();
        refused = dialog.result() != QDialog::Accepted;
        EXPECT_EQ(prompter.asked,
                  std::vector<std::string>{res::ResourceModule::Text(57616).toStdString()});
        std::filesystem::create_directories(BV_ARTIFACT_DIR);
        dialog.adjustSize();
        EXPECT_TRUE(
            dialog.grab().save(QStringLiteral(BV_ARTIFACT_DIR "/black-list-entry-full-width.png")));
        dialog.reject();
        return false;
    };
    view->RunCommand(CBlackListVeiw::kAdd);
    EXPECT_TRUE(refused);
    EXPECT_EQ(view->List()->ListModel()->rowCount(), 0);
    EXPECT_TRUE(app->Engine()->Clients().GetBlackList().empty());
}

// With the easy-move option a press and a move on the entry dialog's body
// move the dialog, as they move the other dialogs; without it they do not.
TEST_F(BlackListWindow, EasyMoveDragsTheEntryDialogByItsBody) {
    const struct {
        const char* name;
        bool easy;
        QPoint moved;
    } cases[] = {{"easy move on", true, QPoint(30, 20)}, {"easy move off", false, QPoint(0, 0)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto lock = LockSettingsForWrite();
            g_ServerConfig.SetServerFlag(c.easy ? 1 : 0, SF_EASY_DIALOG_MOVE);
        }
        PublishSettings();
        CBlackListItemDlg dialog;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.move(100, 100);
        const QPoint start = dialog.pos();
        DragBody(&dialog, QPoint(30, 20));
        EXPECT_EQ(dialog.pos() - start, c.moved);
        dialog.reject();
    }
}

namespace {

// The window's toolbar button of command `id`; nullptr when there is none.
// The toolbar belongs to the window's frame, above the view.
QToolButton* ToolbarButton(CBlackListVeiw* view, int id) {
    for (QToolBar* bar : view->Document().Frame()->findChildren<QToolBar*>())
        for (QAction* action : bar->actions())
            if (action->data().toInt() == id)
                return qobject_cast<QToolButton*>(bar->widgetForAction(action));
    return nullptr;
}

void ClickRow(CBlackListVeiw* view, int row) {
    tk::CFullRowListCtrl* list = view->List();
    const QRect cell = list->visualRect(list->model()->index(row, 1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
}

} // namespace

// The toolbar's entry buttons follow the selection as the menu's items do:
// grey and dead without a selected row, working once a row is clicked.
TEST_F(BlackListWindow, ToolbarButtonsFollowTheSelectedRow) {
    CBlackListVeiw* view = OpenWindow();
    ASSERT_NE(view, nullptr);
    tk::FullRowListModel& model = *view->List()->ListModel();
    int dialogs = 0;
    view->RunDialog = [&](CBlackListItemDlg& dialog) {
        dialog.Prepare();
        ++dialogs;
        EXPECT_EQ(dialog.AddressEdit()->text(), QStringLiteral("127.0.0.1"));
        dialog.AddressEdit()->setText(QStringLiteral("127.0.0.2"));
        dialog.accept();
        return dialog.result() == QDialog::Accepted;
    };
    view->AddEntry("ann", "127.0.0.1");
    ASSERT_EQ(model.rowCount(), 1);

    const int entryCommands[] = {CBlackListVeiw::kEdit, CBlackListVeiw::kDelete,
                                 CBlackListVeiw::kPermanent};
    QToolButton* add = ToolbarButton(view, CBlackListVeiw::kAdd);
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->isEnabled());
    for (int id : entryCommands) {
        SCOPED_TRACE(id);
        QToolButton* button = ToolbarButton(view, id);
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(model.rowCount(), 1);

    ClickRow(view, 0);
    ASSERT_EQ(view->List()->GetCurSel(), 0);
    for (int id : entryCommands) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(ToolbarButton(view, id)->isEnabled());
    }
    std::filesystem::create_directories(BV_ARTIFACT_DIR);
    EXPECT_TRUE(view->Document().Frame()->grab().save(
        QStringLiteral(BV_ARTIFACT_DIR "/black-list-toolbar-row-selected.png")));

    // Edit: the entry dialog on the row's entry, whose change the row shows.
    QTest::mouseClick(ToolbarButton(view, CBlackListVeiw::kEdit), Qt::LeftButton);
    EXPECT_EQ(dialogs, 1);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.Row(0).cells.value(2), QStringLiteral("127.0.0.2"));

    // Delete: the entry leaves the list, and with no row the buttons go grey.
    QTest::mouseClick(ToolbarButton(view, CBlackListVeiw::kDelete), Qt::LeftButton);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(app->Engine()->Clients().GetBlackList().empty());
    for (int id : entryCommands) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(ToolbarButton(view, id)->isEnabled());
    }

    // Permanent: the clicked row's pair becomes the account's deny rule.
    view->AddEntry("ann", "127.0.0.3");
    view->AddEntry("ann", "127.0.0.4");
    ClickRow(view, 1);
    QTest::mouseClick(ToolbarButton(view, CBlackListVeiw::kPermanent), Qt::LeftButton);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.Row(0).cells.value(2), QStringLiteral("127.0.0.3"));
    const CUser* ann = CurrentSettings()->Users.FindUser("ann");
    ASSERT_NE(ann, nullptr);
    ASSERT_FALSE(ann->IPItems.empty());
    EXPECT_EQ(ann->IPItems.front().Address, "127.0.0.4");
    EXPECT_FALSE(ann->IPItems.front().IsAllow());
}

// A right click below the rows, or right of the last column on a row's
// line, after a row was chosen, acts on no row: the menu's entry items and
// the toolbar's entry buttons are grey.
TEST_F(BlackListWindow, RightClickBelowTheRowsGreysTheEntryCommands) {
    CBlackListVeiw* view = OpenWindow();
    ASSERT_NE(view, nullptr);
    view->Document().Frame()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->Document().Frame()));
    view->AddEntry("ann", "127.0.0.1");
    view->AddEntry("ann", "127.0.0.2");
    tk::CFullRowListCtrl* list = view->List();
    const QRect last = list->visualRect(list->model()->index(1, 2));
    const struct {
        const char* name;
        QPoint at;
    } spots[] = {
        {"below the rows", QPoint(last.center().x(), last.bottom() + 30)},
        {"beside row 1", QPoint(last.right() + 40, last.center().y())},
    };
    for (const auto& spot : spots) {
        SCOPED_TRACE(spot.name);
        ASSERT_TRUE(list->viewport()->rect().contains(spot.at));
        ClickRow(view, 0);
        ASSERT_EQ(list->GetCurSel(), 0);
        QWidget* window = list->window();
        QTest::mouseClick(window->windowHandle(), Qt::RightButton, {},
                          list->viewport()->mapTo(window, spot.at));
        QMenu* menu = nullptr;
        ASSERT_TRUE(ProcessUntil([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        }));
        EXPECT_EQ(list->GetCurSel(), -1);
        for (QAction* item : menu->actions()) {
            const int id = item->data().toInt();
            SCOPED_TRACE(id);
            if (id == CBlackListVeiw::kAdd) {
                EXPECT_TRUE(item->isEnabled());
            } else if (!item->isSeparator()) {
                EXPECT_FALSE(item->isEnabled());
            }
        }
        for (int id : {CBlackListVeiw::kEdit, CBlackListVeiw::kDelete, CBlackListVeiw::kPermanent})
            EXPECT_FALSE(ToolbarButton(view, id)->isEnabled()) << id;
        menu->close();
        ASSERT_TRUE(ProcessUntil([] { return QApplication::activePopupWidget() == nullptr; }));
        EXPECT_EQ(list->model()->rowCount(), 2);
    }
}

// After Delete or Permanent no entry is current: the list does not move on
// to the next entry, the entry buttons go grey, and a second click of the
// same button takes nothing more.
TEST_F(BlackListWindow, AfterDeleteOrPermanentNoEntryIsCurrent) {
    CBlackListVeiw* view = OpenWindow();
    ASSERT_NE(view, nullptr);
    view->Document().Frame()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->Document().Frame()));
    for (const char* address : {"127.0.0.11", "127.0.0.12", "127.0.0.13", "127.0.0.14"})
        view->AddEntry("ann", address);
    tk::FullRowListModel& model = *view->List()->ListModel();
    ASSERT_EQ(model.rowCount(), 4);
    const struct {
        const char* name;
        int command;
        int rowsLeft;
    } steps[] = {
        {"delete", CBlackListVeiw::kDelete, 3},
        {"permanent", CBlackListVeiw::kPermanent, 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ClickRow(view, 0);
        ASSERT_EQ(view->List()->GetCurSel(), 0);
        QTest::mouseClick(ToolbarButton(view, step.command), Qt::LeftButton);
        ASSERT_EQ(model.rowCount(), step.rowsLeft);
        EXPECT_EQ(view->List()->GetCurSel(), -1);
        EXPECT_FALSE(view->List()->currentIndex().isValid());
        EXPECT_TRUE(view->List()->selectionModel()->selectedRows().isEmpty());
        for (int id : {CBlackListVeiw::kEdit, CBlackListVeiw::kDelete, CBlackListVeiw::kPermanent})
            EXPECT_FALSE(ToolbarButton(view, id)->isEnabled()) << id;
        QTest::mouseClick(ToolbarButton(view, step.command), Qt::LeftButton);
        EXPECT_EQ(model.rowCount(), step.rowsLeft);
    }
    EXPECT_EQ(app->Engine()->Clients().GetBlackList().size(), 2u);
    std::filesystem::create_directories(BV_ARTIFACT_DIR);
    EXPECT_TRUE(view->Document().Frame()->grab().save(
        QStringLiteral(BV_ARTIFACT_DIR "/black-list-after-delete.png")));
}

// The entry dialog chooses the entry's own account when it exists, before
// any account that only begins with it; the prefix search (from the second
// account, wrapping) applies only when no account has the name itself.
TEST_F(BlackListWindow, EntryDialogPresetChoosesTheAccountItself) {
    // Three more accounts, gone again however the test ends.
    struct ExtraAccounts {
        const std::vector<std::string> ids{"Ann2", "annex", "bob"};
        ExtraAccounts() {
            {
                auto lock = LockSettingsForWrite();
                for (const std::string& id : ids) {
                    auto user = std::make_unique<CUser>(*g_UserManager.FindUser("ann"));
                    user->ID = id;
                    g_UserManager.AddUser(std::move(user));
                }
            }
            PublishSettings();
        }
        ~ExtraAccounts() {
            {
                auto lock = LockSettingsForWrite();
                for (const std::string& id : ids)
                    while (g_UserManager.RemoveUser(id)) {
                    }
            }
            PublishSettings();
        }
    } extra;
    const struct {
        const char* preset;
        const char* chosen; // empty: none
    } cases[] = {
        {"ann", "ann"}, {"Ann2", "Ann2"}, {"annex", "annex"}, {"an", "Ann2"},
        {"AN", "Ann2"}, {"bo", "bob"},    {"zed", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        CBlackListItemDlg dialog;
        dialog.UserID = QString::fromLatin1(c.preset);
        dialog.Address = QStringLiteral("10.0.0.1");
        dialog.Prepare();
        EXPECT_EQ(dialog.AccountCombo()->currentText(), QString::fromLatin1(c.chosen));
    }
}

// The entry dialog as an operator fills it in, by keys and clicks: a bad
// address is refused with the focus back on it, a missing account likewise
// on the combo; Enter takes the entry. A double-click on the row opens it
// preset, and the changed entry keeps its time.
TEST_F(BlackListWindow, EntryDialogByKeysAndClicks) {
    CBlackListVeiw* view = OpenWindow();
    ASSERT_NE(view, nullptr);
    tk::FullRowListModel& model = *view->List()->ListModel();
    const std::string badAddress = res::ResourceModule::Text(57616).toStdString();
    const std::string noAccount = res::ResourceModule::Text(57358).toStdString();
    auto okButton = [](CBlackListItemDlg& dialog) -> QPushButton* {
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text() == QString::fromUtf8("확 인"))
                return button;
        return nullptr;
    };
    // Shown as its command runs it: modal, in front.
    auto showAndFocus = [](CBlackListItemDlg& dialog) {
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        // The click that opened it may still activate the main window.
        return ProcessUntil([&dialog] {
            if (QApplication::activeWindow() != &dialog)
                dialog.activateWindow();
            return QApplication::activeWindow() == &dialog && dialog.isVisible();
        });
    };
    int runs = 0;
    view->RunDialog = [&](CBlackListItemDlg& dialog) {
        ++runs;
        EXPECT_TRUE(showAndFocus(dialog));
        QPushButton* ok = okButton(dialog);
        EXPECT_NE(ok, nullptr);
        if (!ok)
            return false;
        QLineEdit* address = dialog.AddressEdit();
        if (runs == 1) {
            EXPECT_EQ(dialog.AccountCombo()->currentIndex(), -1);
            QTest::mouseClick(address, Qt::LeftButton);
            QTest::keyClicks(address, QStringLiteral("1.2.3."));
            prompter.asked.clear();
            QTest::mouseClick(ok, Qt::LeftButton);
            EXPECT_EQ(prompter.asked, std::vector<std::string>{badAddress});
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_TRUE(address->hasFocus());
            QTest::keyClick(address, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(address, QStringLiteral("127.0.0.9"));
            prompter.asked.clear();
            QTest::mouseClick(ok, Qt::LeftButton);
            EXPECT_EQ(prompter.asked, std::vector<std::string>{noAccount});
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_TRUE(dialog.AccountCombo()->hasFocus());
            QTest::keyClicks(dialog.AccountCombo(), QStringLiteral("ann"));
            EXPECT_EQ(dialog.AccountCombo()->currentText(), QStringLiteral("ann"));
            SaveShot(&dialog, "black-list-entry-dialog-typed.png");
            QTest::keyClick(address, Qt::Key_Return);
        } else {
            EXPECT_EQ(dialog.AccountCombo()->currentText(), QStringLiteral("ann"));
            EXPECT_EQ(address->text(), QStringLiteral("127.0.0.9"));
            QTest::mouseClick(address, Qt::LeftButton);
            QTest::keyClick(address, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(address, QStringLiteral("10.1.2.3"));
            QTest::mouseClick(ok, Qt::LeftButton);
        }
        EXPECT_FALSE(dialog.isVisible());
        return dialog.result() == QDialog::Accepted;
    };
    QToolButton* add = ToolbarButton(view, CBlackListVeiw::kAdd);
    ASSERT_NE(add, nullptr);
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_EQ(runs, 1);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.Row(0).cells.value(1), QStringLiteral("ann"));
    EXPECT_EQ(model.Row(0).cells.value(2), QStringLiteral("127.0.0.9"));
    const QString added = model.Row(0).cells.value(0);

    tk::CFullRowListCtrl* list = view->List();
    const QPoint cell = list->visualRect(list->model()->index(0, 1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell);
    ASSERT_EQ(runs, 2);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.Row(0).cells.value(0), added);
    EXPECT_EQ(model.Row(0).cells.value(2), QStringLiteral("10.1.2.3"));
    const std::vector<CBlackListEntry> entries = app->Engine()->Clients().GetBlackList();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].IPAddress, "10.1.2.3");
    EXPECT_EQ(entries[0].UserID, "ann");
}
