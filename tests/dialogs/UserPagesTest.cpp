// The account's limits page and other page: what they load and save, what
// marks them modified, the home-folder rule, the virtual-folder names and the
// auto-run extensions the server would never open; and the address rule
// lists of the server, a group and an account showing a whole address.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "EditorTestSupport.h"
#include "dialogs/DirAccessDlg.h"
#include "dialogs/GroupSetupDlg.h"
#include "dialogs/ServerSetupDlg.h"
#include "dialogs/UserEtcPage.h"
#include "dialogs/UserLimitPage.h"
#include "resources/StringTable.h"
#include "toolkit/FullRowList.h"
#include "toolkit/ProgramLook.h"

namespace bv::dlg {
namespace {

using edtest::ScriptedPrompter;

// The size the accounts dialog gives its pages.
const QSize kPageSize(470, 430);

CIPItem Address(const char* pattern, DWORD state) {
    CIPItem item;
    item.Address = pattern;
    item.State = state;
    return item;
}

CUserDirItem Folder(const char* path, DWORD state, int quota = 0) {
    CUserDirItem item;
    item.Path = path;
    item.State = state;
    item.Quota = quota;
    return item;
}

// A sample account as the accounts dialog hands it over.
CUser SampleAccount() {
    CUser user;
    user.ID = "mina";
    user.HomePath = "/srv/ftp/mina";
    user.IPItems = {Address("192.168.0.*", IP_ALLOW), Address("10.0.?.1", 0),
                    Address("172.16.*", IP_ALLOW | IP_DISABLED)};
    user.DirItems = {Folder("/srv/ftp/mina", CUserDirItem::kDefaultState),
                     Folder("/srv/ftp/shared/music", 0x0230023, 500),
                     Folder("/srv/ftp/upload", 0x1000022, 20)};
    user.VirtualDir = {"/srv/media/Music", "/home/mina/Photos", "/"};
    user.SetVirtualDirOn(1);
    user.SetAutoRun(1);
    user.MMAutoRunExt = ".avi;.jpg;.hwp";
    return user;
}

int Rows(RuleListEditor* editor) {
    return editor->List()->model()->rowCount();
}

QString Cell(RuleListEditor* editor, int row, int column) {
    return editor->List()->model()->index(row, column).data().toString();
}

// Loading sets no modified flag. The folder list shows the quota in column 0, the rights text in
// column 1 and the path in column 2. Saving hands back the same rules in the same order, and after
// Reset the lists are empty and a save yields empty vectors.
TEST(UserLimitPageTest, LoadAndSaveKeepEveryRule) {
    const CUser user = SampleAccount();
    CUserLimitPage page;
    page.LoadFromUser(user.HomePath, user.IPItems, user.DirItems);
    EXPECT_FALSE(page.IsModified());
    EXPECT_EQ(page.HomeFolder(), user.HomePath);
    ASSERT_EQ(Rows(page.AddressRules()), 3);
    ASSERT_EQ(Rows(page.FolderRules()), 3);
    EXPECT_EQ(Cell(page.FolderRules(), 1, 0), "500");
    EXPECT_EQ(Cell(page.FolderRules(), 1, 2), "/srv/ftp/shared/music");
    // Column 1 must read exactly as the item's own GetRightsText, so the list and the folder item
    // render rights the same way.
    EXPECT_EQ(Cell(page.FolderRules(), 0, 1).toStdString(), user.DirItems[0].GetRightsText());

    std::vector<CIPItem> ip;
    std::vector<CUserDirItem> dirs;
    page.SaveToUser(ip, dirs);
    EXPECT_EQ(ip, user.IPItems);
    ASSERT_EQ(dirs.size(), user.DirItems.size());
    for (std::size_t i = 0; i < dirs.size(); ++i)
        EXPECT_EQ(static_cast<CDirItem&>(dirs[i]), static_cast<const CDirItem&>(user.DirItems[i]));

    page.Reset();
    std::vector<CIPItem> noIP;
    std::vector<CUserDirItem> noDirs;
    page.SaveToUser(noIP, noDirs);
    EXPECT_TRUE(noIP.empty());
    EXPECT_TRUE(noDirs.empty());
    EXPECT_EQ(Rows(page.AddressRules()), 0);
    EXPECT_EQ(Rows(page.FolderRules()), 0);
}

// Each case makes one change on a freshly loaded page. It expects the page marked modified and
// exactly one PageChanged notice, then checks the rule lists the page saves.
TEST(UserLimitPageTest, EveryChangeMarksThePage) {
    struct Case {
        const char* name;
        std::function<void(CUserLimitPage&)> change;
        std::function<void(const std::vector<CIPItem>&, const std::vector<CUserDirItem>&)> check;
    };
    const std::vector<Case> cases = {
        {"address down",
         [](CUserLimitPage& p) {
             // Moving row 0 down swaps it with row 1, so "192.168.0.*" is saved at index 1.
             p.AddressRules()->SetCurrentRow(0);
             p.AddressRules()->MoveDown();
         },
         [](const auto& ip, const auto&) { EXPECT_EQ(ip[1].Address, "192.168.0.*"); }},
        {"address up",
         [](CUserLimitPage& p) {
             // Moving row 2 up puts "172.16.*" at index 1 and "10.0.?.1" at index 2.
             p.AddressRules()->SetCurrentRow(2);
             p.AddressRules()->MoveUp();
         },
         [](const auto& ip, const auto&) { EXPECT_EQ(ip[1].Address, "172.16.*"); }},
        {"address deny",
         [](CUserLimitPage& p) {
             // Row 0 was loaded with IP_ALLOW, and denying it must clear that bit.
             p.AddressRules()->SetCurrentRow(0);
             p.AddressRules()->SetAllowed(false);
         },
         [](const auto& ip, const auto&) { EXPECT_EQ(ip[0].IsAllow(), 0); }},
        {"address allow",
         [](CUserLimitPage& p) {
             // Row 1, "10.0.?.1", was loaded with state 0, so allowing it sets the allow bit.
             p.AddressRules()->SetCurrentRow(1);
             p.AddressRules()->SetAllowed(true);
         },
         [](const auto& ip, const auto&) { EXPECT_EQ(ip[1].IsAllow(), 1); }},
        {"address switch",
         [](CUserLimitPage& p) {
             // Row 2 was loaded with IP_DISABLED, and one toggle clears it.
             p.AddressRules()->SetCurrentRow(2);
             p.AddressRules()->ToggleDisabled();
         },
         [](const auto& ip, const auto&) { EXPECT_EQ(ip[2].IsDisabled(), 0); }},
        {"address delete",
         [](CUserLimitPage& p) {
             // Deleting one of three address rules leaves two.
             p.AddressRules()->SetCurrentRow(1);
             p.AddressRules()->DeleteRule();
         },
         [](const auto& ip, const auto&) { EXPECT_EQ(ip.size(), 2u); }},
        {"folder down",
         [](CUserLimitPage& p) {
             // The home folder rule at row 0 moves down to index 1.
             p.FolderRules()->SetCurrentRow(0);
             p.FolderRules()->MoveDown();
         },
         [](const auto&, const auto& dirs) { EXPECT_EQ(dirs[1].Path, "/srv/ftp/mina"); }},
        {"folder switch",
         [](CUserLimitPage& p) {
             // The music folder at row 1 is loaded switched on, and one toggle switches it off.
             p.FolderRules()->SetCurrentRow(1);
             p.FolderRules()->ToggleDisabled();
         },
         [](const auto&, const auto& dirs) { EXPECT_EQ(dirs[1].IsDisabled(), 1); }},
        {"folder delete",
         [](CUserLimitPage& p) {
             // Deleting the last of three folder rules leaves two.
             p.FolderRules()->SetCurrentRow(2);
             p.FolderRules()->DeleteRule();
         },
         [](const auto&, const auto& dirs) { EXPECT_EQ(dirs.size(), 2u); }},
    };
    const CUser user = SampleAccount();
    for (const Case& c : cases) {
        // A fresh prompter per case keeps prompts raised by one change from answering or counting
        // toward another.
        ScriptedPrompter prompter;
        CUserLimitPage page;
        page.LoadFromUser(user.HomePath, user.IPItems, user.DirItems);
        int notices = 0;
        // Counting notices pins one PageChanged per user action, not one per field the action
        // touches.
        QObject::connect(&page, &CUserPage::PageChanged, [&notices] { ++notices; });
        c.change(page);
        EXPECT_TRUE(page.IsModified()) << c.name;
        EXPECT_EQ(notices, 1) << c.name;
        std::vector<CIPItem> ip;
        std::vector<CUserDirItem> dirs;
        page.SaveToUser(ip, dirs);
        c.check(ip, dirs);
        // The account handed in keeps its own rules.
        EXPECT_EQ(user.IPItems[0].Address, "192.168.0.*") << c.name;
        EXPECT_EQ(user.DirItems.size(), 3u) << c.name;
    }
}

// AddHomeRuleAtTop inserts a rule for the given path at row 0 with the state 0x123123 and quota 0
// that the test expects. It marks the page and sends one notice, but leaves HomeFolder at the path
// it was loaded with.
TEST(UserLimitPageTest, HomeRuleAtTheTop) {
    const CUser user = SampleAccount();
    CUserLimitPage page;
    // The loaded folders do not include the home path, so the added rule comes first and
    // "/srv/other" moves to index 1.
    page.LoadFromUser("/srv/ftp/old", user.IPItems, {Folder("/srv/other", 0x1)});
    int notices = 0;
    QObject::connect(&page, &CUserPage::PageChanged, [&notices] { ++notices; });
    page.AddHomeRuleAtTop("/srv/ftp/new");
    // The folder picker still starts at the account's own home folder.
    EXPECT_EQ(page.HomeFolder(), "/srv/ftp/old");
    std::vector<CIPItem> ip;
    std::vector<CUserDirItem> dirs;
    page.SaveToUser(ip, dirs);
    ASSERT_EQ(dirs.size(), 2u);
    EXPECT_EQ(dirs[0].Path, "/srv/ftp/new");
    EXPECT_EQ(dirs[0].State, 0x123123u);
    EXPECT_EQ(dirs[0].Quota, 0);
    EXPECT_EQ(Cell(page.FolderRules(), 0, 2), "/srv/ftp/new");
    EXPECT_TRUE(page.IsModified());
    EXPECT_EQ(notices, 1);
}

// The folder-rights dialog the page opens for the home folder: what it shows,
// then OK or Cancel.
TEST(UserLimitPageTest, HomeRuleThroughTheRightsDialog) {
    // Cancel runs first, then OK, each on its own freshly loaded page and prompter.
    for (const bool accept : {false, true}) {
        ScriptedPrompter prompter;
        const CUser user = SampleAccount();
        CUserLimitPage page;
        page.LoadFromUser(user.HomePath, user.IPItems, user.DirItems);
        page.show();
        QString shownPath;
        bool shownExpanded = false;
        // OpenHomeRule blocks in the dialog's event loop, so this zero-delay timer fires while the
        // dialog is open. It finds the dialog as the active modal widget, records what it shows
        // and then closes it.
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<CDirAccessDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            shownPath = dlg->PathEdit()->text();
            shownExpanded = dlg->Expanded();
            if (accept) {
                dlg->Box(1102)->setChecked(false); // no write for the account itself
                edtest::SaveArtifact(dlg, "user-folder-rights-dialog-home");
                dlg->accept();
            } else {
                dlg->reject();
            }
        });
        // By the time this returns the dialog is closed and the timer has recorded its path and
        // expanded state.
        page.OpenHomeRule("/srv/ftp/renamed");
        EXPECT_EQ(shownPath, "/srv/ftp/renamed");
        EXPECT_TRUE(shownExpanded);
        // The pending flag is cleared after either answer.
        EXPECT_FALSE(page.HomeRulePending());
        std::vector<CIPItem> ip;
        std::vector<CUserDirItem> dirs;
        page.SaveToUser(ip, dirs);
        // Cancel leaves the three loaded folders and no modified flag.
        if (!accept) {
            EXPECT_FALSE(page.IsModified());
            ASSERT_EQ(dirs.size(), 3u);
            EXPECT_EQ(dirs[0].Path, user.DirItems[0].Path);
            continue;
        }
        EXPECT_TRUE(page.IsModified());
        // OK appends the rule as a fourth folder instead of inserting it at the top. Its state is
        // the default with DIR_WRITE cleared because the box was unticked.
        ASSERT_EQ(dirs.size(), 4u);
        EXPECT_EQ(dirs[3].Path, "/srv/ftp/renamed");
        EXPECT_EQ(dirs[3].State, CUserDirItem::kDefaultState & ~DIR_WRITE);
    }
}

TEST(UserLimitPageTest, Screenshot) {
    const CUser user = SampleAccount();
    CUserLimitPage page;
    page.LoadFromUser(user.HomePath, user.IPItems, user.DirItems);
    page.resize(kPageSize);
    page.show();
    // SaveArtifact hands back the grabbed image. Its size matching kPageSize shows the page took
    // exactly the size the accounts dialog gives it.
    const QImage shot = edtest::SaveArtifact(&page, "user-limits-page");
    EXPECT_EQ(shot.size(), kPageSize);
    // Both lists and their buttons show, every rule's row whole inside its
    // list, and the folders' paths are not cut.
    for (RuleListEditor* rules : {page.AddressRules(), page.FolderRules()}) {
        tk::CFullRowListCtrl* list = rules->List();
        EXPECT_TRUE(list->isVisible());
        for (QPushButton* button : {rules->AddButton(), rules->EditButton(), rules->DeleteButton()})
            EXPECT_TRUE(button->isVisible()) << button->text().toStdString();
        ASSERT_EQ(Rows(rules), 3);
        // visualRect is in viewport coordinates, so containment means the row is neither scrolled
        // off nor clipped at the list's bottom.
        for (int row = 0; row < 3; ++row)
            EXPECT_TRUE(
                list->viewport()->rect().contains(list->visualRect(list->model()->index(row, 0))))
                << row;
    }
    EXPECT_EQ(Cell(page.AddressRules(), 1, 0), "10.0.?.1");
    // The state text is compared with IPRuleStateText for the same rule, so the list and that
    // function must agree.
    EXPECT_EQ(Cell(page.AddressRules(), 2, 1),
              IPRuleStateText(user.IPItems[2])); // allowed, switched off
    tk::CFullRowListCtrl* folders = page.FolderRules()->List();
    for (int row = 0; row < 3; ++row) {
        const QString path = Cell(page.FolderRules(), row, 2);
        EXPECT_EQ(path.toStdString(), user.DirItems[std::size_t(row)].Path);
        // A path's width in the list's font must not exceed the width of column 2, or the list
        // would have to shorten it.
        EXPECT_LE(folders->fontMetrics().horizontalAdvance(path), folders->columnWidth(2))
            << path.toStdString();
    }
}

// Answers the page's folder picker from a list.
struct PickScript {
    // Answers are used from the front. starts records every start folder the page passes in,
    // including calls left with no answer.
    QStringList answers;
    QStringList starts;
    CUserEtcPage::FolderPick Picker() {
        // With no answers left the picker returns false, like a cancelled picker, and leaves
        // chosen untouched.
        return [this](QWidget*, const QString& start, QString& chosen) {
            starts << start;
            if (answers.isEmpty())
                return false;
            chosen = answers.takeFirst();
            return true;
        };
    }
};

TEST(UserEtcPageTest, LoadAndSave) {
    const CUser user = SampleAccount();
    CUserEtcPage page;
    page.LoadFromUser(user);
    EXPECT_FALSE(page.IsModified());
    EXPECT_TRUE(page.VirtualFolders()->isEnabled());
    EXPECT_TRUE(page.ExtensionEdit()->isEnabled());
    EXPECT_EQ(Rows(page.VirtualFolders()), 3);
    CUser saved;
    page.SaveToUser(saved);
    EXPECT_EQ(saved.VirtualDir, user.VirtualDir);
    EXPECT_EQ(saved.MMAutoRunExt, user.MMAutoRunExt);
    // saved begins as a default CUser, so State equal to exactly these bits shows that the page
    // set both flags and nothing else.
    EXPECT_EQ(saved.State, USER_VIRTUAL_DIR | USER_AUTO_RUN);

    page.Reset();
    EXPECT_FALSE(page.VirtualFolders()->isEnabled());
    EXPECT_FALSE(page.ExtensionEdit()->isEnabled());
    CUser empty;
    // The page clears only its own two bits and keeps USER_DISABLED.
    empty.State = USER_DISABLED | USER_VIRTUAL_DIR | USER_AUTO_RUN;
    page.SaveToUser(empty);
    EXPECT_EQ(empty.State, USER_DISABLED);
    EXPECT_TRUE(empty.VirtualDir.empty());
    EXPECT_EQ(empty.MMAutoRunExt, "");
}

// The cases compare the last path component without regard to case. "/SRV/Pub" clashes with
// "/srv/pub", and "/data/Music" with "/backup/music", but "/data/music" passes beside
// "/backup/musical". "/" passes unless "/" is already listed, and "/srv/pub/" clashes with
// "/home/pub", so a trailing slash is ignored.
TEST(UserEtcPageTest, VirtualFolderNamesAreUnique) {
    struct Case {
        QString chosen;
        QStringList listed;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"/srv/pub", {"/srv/pub"}, false},
        {"/SRV/Pub", {"/srv/pub"}, false},
        {"/data/Music", {"/backup/music"}, false},
        {"/data/music", {"/backup/musical"}, true},
        {"/", {"/srv/pub"}, true},
        {"/srv/pub", {"/"}, true},
        {"/", {"/srv/pub", "/"}, false},
        {"/srv/pub/", {"/home/pub"}, false},
        {"/home/a/docs", {"/home/b/photos", "/home/c/music"}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CUserEtcPage::IsUniqueVirtualFolder(c.chosen, c.listed), c.accepted)
            << c.chosen.toStdString();

    // Through the buttons: a refused folder changes nothing, says nothing.
    ScriptedPrompter prompter;
    // Picker answers, in order: "/data/Music" is refused beside "/backup/music", "/srv/pub" is
    // added and "/" is added. For the edits, "/srv/Photos" is refused beside "/home/mina/Photos"
    // and "/srv/new" replaces row 0.
    PickScript picks;
    picks.answers = {"/data/Music", "/srv/pub", "/", "/srv/Photos", "/srv/new"};
    CUser user;
    user.VirtualDir = {"/backup/music", "/home/mina/Photos"};
    user.SetVirtualDirOn(1);
    CUserEtcPage page;
    page.SetFolderPicker(picks.Picker());
    page.LoadFromUser(user);
    page.VirtualFolders()->AddRule(); // same last component
    // A refused add leaves the page unmodified.
    EXPECT_FALSE(page.IsModified());
    page.VirtualFolders()->AddRule(); // a new one
    page.VirtualFolders()->AddRule(); // the root
    EXPECT_TRUE(page.IsModified());
    EXPECT_EQ(page.FolderList(),
              QStringList({"/backup/music", "/home/mina/Photos", "/srv/pub", "/"}));
    // Editing onto the name of another folder is refused; onto a new one
    // replaces, starting the picker at the folder edited.
    page.VirtualFolders()->SetCurrentRow(0);
    page.VirtualFolders()->EditRule();
    page.VirtualFolders()->EditRule();
    EXPECT_EQ(page.FolderList(), QStringList({"/srv/new", "/home/mina/Photos", "/srv/pub", "/"}));
    // Calls 0 to 2 were adds and call 3 is the first edit, which starts at row 0's folder. The
    // refused edit left row 0 as it was, so the second edit starts there too.
    EXPECT_EQ(picks.starts.value(3), "/backup/music");
    EXPECT_EQ(Cell(page.VirtualFolders(), 0, 0), "/srv/new");
    // No prompt at all: refused folders are dropped without a message.
    EXPECT_TRUE(prompter.Asked.isEmpty());
}

TEST(UserEtcPageTest, UntickedFoldersAreKept) {
    const CUser user = SampleAccount();
    CUserEtcPage page;
    page.LoadFromUser(user);
    // Unticking the box marks the page and disables the list, but keeps the folders in it.
    page.VirtualFolderBox()->click();
    EXPECT_TRUE(page.IsModified());
    EXPECT_FALSE(page.VirtualFolders()->isEnabled());
    CUser saved;
    page.SaveToUser(saved);
    // A save clears the modified flag.
    EXPECT_FALSE(page.IsModified());
    EXPECT_EQ(saved.IsVirtualDirOn(), 0);
    EXPECT_EQ(saved.VirtualDir, user.VirtualDir);
}

// Refused extensions are removed from the stored text, and one message names them joined by ", ".
// For example, ".avi;.EXE; .sh,.jpg" is stored as ".avi;.jpg" with ".EXE, .sh" named. Text with
// nothing refused, " .PDF , .mp3 ", is stored exactly as typed, spaces included, and in
// "*.py;.png;" the empty last entry is dropped.
TEST(UserEtcPageTest, ProgramExtensionsAreRefused) {
    struct Case {
        QString typed, stored;
        QString refused; // what the message names; empty: no message
    };
    const std::vector<Case> cases = {
        {".avi;.jpg;.hwp", ".avi;.jpg;.hwp", ""},
        {" .PDF , .mp3 ", " .PDF , .mp3 ", ""},
        {".avi;.EXE; .sh,.jpg", ".avi;.jpg", ".EXE, .sh"},
        {"exe", "", "exe"},
        {"*.py;.png;", ".png", "*.py"},
        {".png;.desktop", ".png", ".desktop"},
    };
    // The page's message template from the string table. Its "%s" is replaced by the refused
    // names.
    const QString message = QString::fromStdString(res::LoadString(64220));
    for (const Case& c : cases) {
        // Refusal is checked on both paths: editingFinished cleans the edit at once, and
        // SaveToUser filters as well. Either way exactly one message is expected, so a save after
        // cleaning must not ask again.
        for (const bool onFocusLoss : {false, true}) {
            ScriptedPrompter prompter;
            CUser user;
            user.SetAutoRun(1);
            CUserEtcPage page;
            page.LoadFromUser(user);
            // setText does not emit editingFinished, so the focus-loss path emits it by hand.
            page.ExtensionEdit()->setText(c.typed);
            if (onFocusLoss) {
                emit page.ExtensionEdit()->editingFinished();
                EXPECT_EQ(page.ExtensionEdit()->text(), c.stored) << c.typed.toStdString();
            }
            CUser saved;
            page.SaveToUser(saved);
            EXPECT_EQ(QString::fromStdString(saved.MMAutoRunExt), c.stored)
                << c.typed.toStdString();
            if (c.refused.isEmpty()) {
                EXPECT_TRUE(prompter.Asked.isEmpty()) << c.typed.toStdString();
            } else {
                ASSERT_EQ(prompter.Asked.size(), 1) << c.typed.toStdString();
                EXPECT_EQ(prompter.Asked[0], QString(message).replace("%s", c.refused));
            }
        }
    }
}

// The page by mouse and keys: the check boxes switch their parts on, the
// buttons and a double click on a row run the picker, Delete asks first and
// the arrows move the chosen folder.
TEST(UserEtcPageTest, ByMouseAndKeys) {
    // Picker answers: "/srv/Pub" is added, "/data/pub" clashes with it when case is ignored and is
    // dropped, and "/srv/music" replaces row 0 through the double click.
    ScriptedPrompter prompter;
    PickScript picks;
    picks.answers = {"/srv/Pub", "/data/pub", "/srv/music"};
    CUser user;
    user.VirtualDir = {"/home/mina/Photos"};
    CUserEtcPage page;
    page.SetFolderPicker(picks.Picker());
    page.LoadFromUser(user);
    page.resize(kPageSize);
    page.show();
    RuleListEditor* folders = page.VirtualFolders();
    tk::CFullRowListCtrl* list = folders->List();
    // Clicks a point 8 pixels from the left edge at half height, a point inside the box.
    const auto mark = [](QWidget* box) {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    };
    const auto click = [](QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); };
    // The centre of a row in viewport coordinates, where the mouse clicks land.
    const auto row = [list](int r) {
        return list->visualRect(list->model()->index(r, 0)).center();
    };
    // The account is loaded with virtual folders off, so the add button and the extension edit
    // start disabled.
    EXPECT_FALSE(folders->AddButton()->isEnabled());
    EXPECT_FALSE(page.ExtensionEdit()->isEnabled());
    mark(page.VirtualFolderBox());
    EXPECT_TRUE(page.IsModified());
    ASSERT_TRUE(folders->AddButton()->isEnabled());
    EXPECT_TRUE(list->isEnabled());

    click(folders->AddButton()); // a new one
    click(folders->AddButton()); // the same last component: dropped, unsaid
    EXPECT_EQ(page.FolderList(), QStringList({"/home/mina/Photos", "/srv/Pub"}));
    // Adds start the picker with an empty folder, unlike edits.
    EXPECT_EQ(picks.starts, QStringList({"", ""}));
    // A double click edits the row, the picker starting at its folder.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row(0));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row(0));
    EXPECT_EQ(picks.starts.value(2), "/home/mina/Photos");
    EXPECT_EQ(page.FolderList(), QStringList({"/srv/music", "/srv/Pub"}));

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row(1));
    QPushButton* up = nullptr;
    QPushButton* down = nullptr;
    // The arrow buttons are found among the editor's child buttons by their arrow text.
    for (QPushButton* b : folders->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("▲"))
            up = b;
        if (b->text() == QStringLiteral("▼"))
            down = b;
    }
    ASSERT_TRUE(up && down);
    click(up);
    EXPECT_EQ(page.FolderList(), QStringList({"/srv/Pub", "/srv/music"}));
    // The selection follows the moved folder.
    EXPECT_EQ(list->GetCurSel(), 0);
    click(up); // already at the top
    EXPECT_EQ(page.FolderList(), QStringList({"/srv/Pub", "/srv/music"}));
    click(down);
    EXPECT_EQ(list->GetCurSel(), 1);

    // Row 1 is "/srv/Pub" after the moves. Delete asks a question first, and the scripted No keeps
    // the row.
    prompter.Answers = {EPromptAnswer::No};
    click(folders->DeleteButton());
    EXPECT_EQ(page.FolderList(), QStringList({"/srv/music", "/srv/Pub"}));
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_EQ(prompter.Asked[0], QString::fromUtf8("선택한 폴더 항목을 지울까요?\n경로:/srv/Pub"));
    EXPECT_EQ(prompter.Kinds.back(), EPromptKind::Question);
    prompter.Answers = {EPromptAnswer::Yes};
    click(folders->DeleteButton());
    EXPECT_EQ(page.FolderList(), QStringList({"/srv/music"}));

    mark(page.AutoRunBox());
    ASSERT_TRUE(page.ExtensionEdit()->isEnabled());
    // The flag is cleared so that the typing alone has to set it again.
    page.ClearModified();
    QTest::keyClicks(page.ExtensionEdit(), ".avi;.jpg");
    EXPECT_TRUE(page.IsModified());
    edtest::SaveArtifact(&page, "user-other-page-clicked");

    // Unticked, the folders stay listed and are saved with the bit cleared.
    mark(page.VirtualFolderBox());
    // With the box unticked the list and its delete button are disabled.
    EXPECT_FALSE(list->isEnabled());
    EXPECT_FALSE(folders->DeleteButton()->isEnabled());
    CUser saved;
    page.SaveToUser(saved);
    // The unticked folder list is still saved, with its bit cleared, while auto-run stays on with
    // the typed extensions.
    EXPECT_EQ(saved.VirtualDir, std::vector<std::string>{"/srv/music"});
    EXPECT_EQ(saved.IsVirtualDirOn(), 0);
    EXPECT_EQ(saved.IsAutoRun(), 1);
    EXPECT_EQ(saved.MMAutoRunExt, ".avi;.jpg");
}

TEST(UserEtcPageTest, Screenshot) {
    const CUser user = SampleAccount();
    CUserEtcPage page;
    page.LoadFromUser(user);
    page.resize(kPageSize);
    page.show();
    edtest::SaveArtifact(&page, "user-other-page");
    // The folder rows have no images: their text starts at the left, under
    // the column's title.
    tk::CFullRowListCtrl* list = page.VirtualFolders()->List();
    // The pixel scan runs on a grab of the list's viewport, in the same coordinates as
    // rowViewportPosition.
    const QImage rows = list->viewport()->grab().toImage();
    const int top = list->rowViewportPosition(0);
    int firstInk = -1;
    // Columns are scanned from the left inside the first row's band, and a pixel with gray below
    // 128 counts as ink. The break ends only the inner loop, and the outer condition stops at the
    // first column found.
    for (int x = 0; x < rows.width() && firstInk < 0; ++x)
        for (int y = top; y < top + list->rowHeight(0); ++y)
            if (qGray(rows.pixel(x, y)) < 128) {
                firstInk = x;
                break;
            }
    EXPECT_GE(firstInk, 0);
    // Ink starting within 8 pixels of the left edge leaves no room for an image before the text.
    EXPECT_LT(firstInk, 8);
}

// The program's own face for the life of a test, as the program sets it as
// it starts; the test process's font comes back after.
class ProgramFont {
public:
    // The current application font is saved before UseHangulApplicationFont replaces it, and the
    // destructor puts it back. Copying is deleted so the font is restored exactly once.
    ProgramFont() : m_saved(QApplication::font()), m_installed(tk::UseHangulApplicationFont()) {}
    ~ProgramFont() { QApplication::setFont(m_saved); }
    ProgramFont(const ProgramFont&) = delete;
    ProgramFont& operator=(const ProgramFont&) = delete;
    bool Installed() const { return m_installed; }

private:
    QFont m_saved;
    bool m_installed;
};

// An address rule list holding one rule, in the window that shows it.
struct AddressRulesOwner {
    // Names the owner in the failure trace and in the saved image's file name.
    const char* name;
    // Makes the window with `rule` in its list, shows it and hands back its list.
    std::function<std::unique_ptr<QWidget>(const CIPItem& rule, RuleListEditor*& rules)> open;
};

// The longest address a rule holds, "255.255.255.255", is shown whole in the
// first column of the address rule lists: the list would shorten it with
// "..." where it does not fit beside the row's image.
TEST(AddressRuleLists, ShowTheLongestAddressWhole) {
    const ProgramFont font;
    // Without the program's face the widths measured here would not match the program, so the test
    // is skipped.
    if (!font.Installed())
        GTEST_SKIP() << tk::kHangulFace << " is not installed";
    // The server settings and the group list are declared before the windows so that they outlive
    // every window built from them.
    CServerConfig server;
    CGroupManager groups;
    const std::vector<AddressRulesOwner> owners = {
        {"server-limits-page",
         [&server](const CIPItem& rule, RuleListEditor*& rules) {
             // The rule is placed in the settings before the page is built, so the page opens
             // showing that one rule.
             server.IPItems = {rule};
             auto page = std::make_unique<CServerLimitPage>(server);
             page->resize(kPageSize);
             page->show();
             rules = page->rules;
             return std::unique_ptr<QWidget>(std::move(page));
         }},
        {"group-edit-dialog",
         [&groups](const CIPItem& rule, RuleListEditor*& rules) {
             CGroup group;
             group.GroupName = "staff";
             group.IPItems = {rule};
             auto dialog = std::make_unique<CGroupSetupDlg>(groups);
             dialog->SetGroup(group, false);
             dialog->show();
             // The click expands the dialog only when it is not expanded already. The visibility
             // check below needs the address list on screen.
             if (!dialog->Expanded())
                 dialog->ExpandButton()->click();
             rules = dialog->AddressRules();
             return std::unique_ptr<QWidget>(std::move(dialog));
         }},
        {"user-limits-page",
         [](const CIPItem& rule, RuleListEditor*& rules) {
             const CUser user = SampleAccount();
             auto page = std::make_unique<CUserLimitPage>();
             // Only the address rules come from the case; the sample account's folders and home
             // path stay.
             page->LoadFromUser(user.HomePath, {rule}, user.DirItems);
             page->resize(kPageSize);
             page->show();
             rules = page->AddressRules();
             return std::unique_ptr<QWidget>(std::move(page));
         }},
    };
    // The list draws a first-column text after the row's 16-pixel image and
    // keeps 2 pixels clear on either side of it.
    constexpr int kImageWidth = 16;
    // The margin is 2 pixels on each side of the text, so 4 in all.
    constexpr int kTextMargin = 4;
    const QString address = QStringLiteral("255.255.255.255");
    for (const AddressRulesOwner& owner : owners) {
        SCOPED_TRACE(owner.name);
        RuleListEditor* rules = nullptr;
        // The window owns the widget and is destroyed at the end of each pass, so only one window
        // is open at a time.
        const std::unique_ptr<QWidget> window =
            owner.open(Address("255.255.255.255", IP_ALLOW), rules);
        ASSERT_NE(rules, nullptr);
        tk::CFullRowListCtrl* list = rules->List();
        ASSERT_TRUE(list->isVisible());
        ASSERT_EQ(Rows(rules), 1);
        EXPECT_EQ(Cell(rules, 0, 0), address);
        // The text space is the first cell's width less the image. For example, a 120-pixel cell
        // leaves 104 pixels, and the address's advance plus 4 must fit in them.
        const int cell = list->visualRect(list->model()->index(0, 0)).width() - kImageWidth;
        // Measured here, not by the list's own shortening: the whole address
        // and its margins fit into what the image leaves of the cell.
        const QFontMetrics metrics(list->font());
        // On failure the message gives the first column's width, for resizing it.
        EXPECT_LE(metrics.horizontalAdvance(address) + kTextMargin, cell)
            << "first column " << list->columnWidth(0) << " px";
        edtest::SaveArtifact(window.get(),
                             QStringLiteral("address-rule-whole-in-%1").arg(owner.name));
    }
}

} // namespace
} // namespace bv::dlg
