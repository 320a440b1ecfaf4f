// The folder-rights dialog in its group and account forms: which boxes a
// rule ticks, what OK writes back, and the questions it asks.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "EditorTestSupport.h"
#include "dialogs/DirAccessDlg.h"
#include "resources/StringTable.h"

namespace bv::dlg {
namespace {

using edtest::ScriptedPrompter;

QString Text(unsigned id) {
    return QString::fromStdString(res::LoadString(id));
}

// Ids of the ticked boxes.
std::vector<int> Ticked(const CDirAccessDlg& dlg, CDirAccessDlg::Form form) {
    // Ids are collected in the order Boxes(form) lists them, which is the order the expected
    // vectors are written in.
    std::vector<int> ids;
    for (const RightBox& box : CDirAccessDlg::Boxes(form))
        if (dlg.Box(box.Id)->isChecked())
            ids.push_back(box.Id);
    return ids;
}

// A default group rule ticks those four boxes, leaves the quota empty and puts the full path in
// the path edit's tooltip.
TEST(DirAccessDlg, GroupDefaultRuleTicksReadWriteListEnter) {
    CGroupDirAccessDlg dlg;
    CGroupDirItem rule;
    rule.Path = "/srv/ftp/team";
    dlg.SetRule(rule);
    EXPECT_EQ(Ticked(dlg, CDirAccessDlg::Form::Group), (std::vector<int>{1094, 1035, 1080, 1083}));
    EXPECT_TRUE(dlg.QuotaEdit()->text().isEmpty());
    EXPECT_EQ(dlg.PathEdit()->toolTip(), "/srv/ftp/team");
}

TEST(DirAccessDlg, UserDefaultRuleTicksBothColumnsAndNotChmod) {
    CUserDirAccessDlg dlg;
    dlg.SetRule(CUserDirItem{});
    // A default user rule ticks eight boxes over both columns, and box 1034 stays clear.
    EXPECT_EQ(Ticked(dlg, CDirAccessDlg::Form::User),
              (std::vector<int>{1101, 1102, 1105, 1108, 1095, 1038, 1083, 1088}));
    EXPECT_FALSE(dlg.Box(1034)->isChecked());
}

// Each box against the bit OK writes, in both forms and both columns.
TEST(DirAccessDlg, EachBoxWritesItsBitOnly) {
    // Each box is ticked on its own over a rule whose exec bit is set in both halves. OK must
    // write the box's bit, shifted by DIR_GROUP_SHIFT for a member box, plus the exec bits left as
    // they were.
    for (auto form : {CDirAccessDlg::Form::Group, CDirAccessDlg::Form::User}) {
        for (const RightBox& box : CDirAccessDlg::Boxes(form)) {
            if (box.Bit == DIR_LINK)
                continue; // asked about together with write, below
            CDirAccessDlg dlg(form);
            CDirItem rule;
            rule.Path = "/srv";
            rule.State = DIR_EXEC | (DIR_EXEC << DIR_GROUP_SHIFT); // no box; must survive
            dlg.SetRule(rule);
            dlg.Box(box.Id)->setChecked(true);
            dlg.accept();
            // For example, a member box with bit b writes b << DIR_GROUP_SHIFT, and any other box
            // writes b unshifted.
            const DWORD bit = box.Member ? box.Bit << DIR_GROUP_SHIFT : box.Bit;
            EXPECT_EQ(dlg.Rule().State, bit | rule.State) << box.Id;
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
        }
    }
}

// Starting from state 0, ticking 1101, 1105 and 1095 writes 0x1021. Adding 1018 sets one more bit,
// 0x10001021 - 0x1021 = 0x10000000.
TEST(DirAccessDlg, UserStateOfOwnReadListAndMemberRead) {
    CUserDirAccessDlg dlg;
    CUserDirItem rule;
    rule.Path = "/home/ann";
    rule.State = 0;
    dlg.SetRule(rule);
    dlg.Box(1101)->setChecked(true);
    dlg.Box(1105)->setChecked(true);
    dlg.Box(1095)->setChecked(true);
    dlg.accept();
    EXPECT_EQ(dlg.Rule().State, 0x1021u);
    CUserDirAccessDlg off;
    off.SetRule(rule);
    off.Box(1101)->setChecked(true);
    off.Box(1105)->setChecked(true);
    off.Box(1095)->setChecked(true);
    off.Box(1018)->setChecked(true);
    off.accept();
    EXPECT_EQ(off.Rule().State, 0x10001021u);
}

// A rule in the default state plus DIR_CHMOD ticks 1034. Unticking it gives back exactly
// kDefaultState, so no other bit moves.
TEST(DirAccessDlg, ChmodBoxClearsOnlyItsBit) {
    CUserDirAccessDlg dlg;
    CUserDirItem rule;
    rule.Path = "/home/ann";
    rule.State |= DIR_CHMOD;
    dlg.SetRule(rule);
    EXPECT_TRUE(dlg.Box(1034)->isChecked());
    dlg.Box(1034)->setChecked(false);
    dlg.accept();
    EXPECT_EQ(dlg.Rule().State, CUserDirItem::kDefaultState);
}

TEST(DirAccessDlg, WriteWithLinkAsksAndNoKeepsTheDialogOpen) {
    struct Case {
        CDirAccessDlg::Form form;
        std::vector<int> tick;
        EPromptAnswer answer;
        bool accepted;
        DWORD state;
    };
    // Write and link together, moved into the member half.
    const DWORD memberWriteLink = (DIR_WRITE | DIR_LINK) << DIR_GROUP_SHIFT;
    const std::vector<Case> cases = {
        {CDirAccessDlg::Form::Group, {1035, 1038}, EPromptAnswer::Yes, true, DIR_WRITE | DIR_LINK},
        {CDirAccessDlg::Form::Group, {1035, 1038}, EPromptAnswer::No, false, DIR_WRITE | DIR_LINK},
        {CDirAccessDlg::Form::User, {1038, 1096}, EPromptAnswer::Yes, true, memberWriteLink},
        {CDirAccessDlg::Form::User, {1102, 1109}, EPromptAnswer::No, false, DIR_WRITE | DIR_LINK},
    };
    // Each case scripts one answer. The one question is text 1303. Yes accepts and hides the
    // dialog, No keeps it open, and in both cases Rule() already holds the ticked bits. In the
    // user form, 1102 and 1109 write the own half, while 1038 and 1096 write the member half.
    for (const Case& c : cases) {
        ScriptedPrompter prompter;
        prompter.Answers = {c.answer};
        CDirAccessDlg dlg(c.form);
        CDirItem rule;
        rule.Path = "/srv";
        dlg.SetRule(rule);
        dlg.show();
        for (int id : c.tick)
            dlg.Box(id)->setChecked(true);
        dlg.accept();
        ASSERT_EQ(prompter.Asked.size(), 1);
        EXPECT_EQ(prompter.Asked[0], Text(1303));
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(dlg.isVisible(), !c.accepted);
        EXPECT_EQ(dlg.Rule().State, c.state);
    }
}

TEST(DirAccessDlg, QuotaEditReadsLeadingNumber) {
    struct Case {
        const char* typed;
        int quota;
        const char* shown;
    };
    // TakeQuota reads the leading number. "-3" gives 0 and rewrites the edit to "0". "25MB" gives
    // 25 and "abc" gives 0, both left as typed. An empty edit stays empty and gives 0.
    for (const Case& c :
         {Case{"-3", 0, "0"}, Case{"", 0, ""}, Case{"25MB", 25, "25MB"}, Case{"abc", 0, "abc"}}) {
        CGroupDirAccessDlg dlg;
        CGroupDirItem rule;
        rule.Path = "/srv";
        rule.Quota = 7;
        dlg.SetRule(rule);
        // The rule's stored quota 7 is what the edit opens with.
        EXPECT_EQ(dlg.QuotaEdit()->text(), "7");
        dlg.QuotaEdit()->setText(c.typed);
        dlg.TakeQuota();
        EXPECT_EQ(dlg.QuotaEdit()->text(), c.shown) << c.typed;
        dlg.accept();
        EXPECT_EQ(dlg.Rule().Quota, c.quota) << c.typed;
    }
}

TEST(DirAccessDlg, BlankPathIsRefused) {
    ScriptedPrompter prompter;
    CGroupDirAccessDlg dlg;
    CGroupDirItem rule;
    rule.Path = "/srv";
    dlg.SetRule(rule);
    dlg.show();
    // A path of spaces only is refused with text 57359 and the dialog stays open. A path with
    // spaces around it is accepted with the spaces trimmed.
    dlg.PathEdit()->setText("   ");
    dlg.accept();
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_EQ(prompter.Asked[0], Text(57359));
    EXPECT_TRUE(dlg.isVisible());
    dlg.PathEdit()->setText("  /srv/x ");
    dlg.accept();
    EXPECT_EQ(dlg.Rule().Path, "/srv/x");
    EXPECT_FALSE(dlg.isVisible());
}

TEST(DirAccessDlg, OpensCollapsedUnlessAskedToExpand) {
    // A fresh dialog hides the rights part and shows ">>>". ToggleExpanded shows the part and
    // switches the button to "<<<".
    CGroupDirAccessDlg collapsed;
    collapsed.show();
    EXPECT_FALSE(collapsed.RightsPart()->isVisible());
    EXPECT_EQ(collapsed.ExpandButton()->text(), ">>>");
    edtest::SaveArtifact(&collapsed, "group-folder-rights-dialog-collapsed");
    collapsed.ToggleExpanded();
    EXPECT_TRUE(collapsed.RightsPart()->isVisible());
    EXPECT_EQ(collapsed.ExpandButton()->text(), "<<<");

    CGroupDirAccessDlg expanded;
    CGroupDirItem rule;
    rule.Path = "/srv/ftp/team";
    rule.Quota = 100;
    expanded.SetRule(rule);
    expanded.SetOpenExpanded(true);
    expanded.show();
    EXPECT_TRUE(expanded.RightsPart()->isVisible());
    edtest::SaveArtifact(&expanded, "group-folder-rights-dialog");

    CUserDirAccessDlg user;
    CUserDirItem userRule;
    userRule.Path = "/srv/ftp/ann";
    user.SetRule(userRule);
    user.SetOpenExpanded(true);
    user.show();
    edtest::SaveArtifact(&user, "user-folder-rights-dialog");
}

// What the lists show of a rule the dialog wrote.
TEST(DirAccessDlg, RightsTextsOfBothForms) {
    CGroupDirAccessDlg group;
    CGroupDirItem groupRule;
    groupRule.Path = "/srv";
    group.SetRule(groupRule);
    group.Box(1084)->setChecked(true);
    group.Box(1037)->setChecked(true);
    group.accept();
    CGroupDirItem g;
    // The written rule is copied into the base part of a CGroupDirItem, so that type's
    // GetRightsText formats it.
    static_cast<CDirItem&>(g) = group.Rule();
    EXPECT_EQ(g.GetRightsText(), "[.][I..L][.d.wr.]");

    CUserDirAccessDlg user;
    CUserDirItem userRule;
    userRule.Path = "/home/ann";
    userRule.State = 0;
    user.SetRule(userRule);
    user.Box(1101)->setChecked(true);
    user.Box(1105)->setChecked(true);
    user.Box(1095)->setChecked(true);
    user.Box(1087)->setChecked(true);
    user.accept();
    CUserDirItem u;
    static_cast<CDirItem&>(u) = user.Rule();
    // The user form's text adds a second, angle-bracketed pair after the own-half brackets.
    EXPECT_EQ(u.GetRightsText(), "[.][...L][....r.]<.R..><....r.>");
}

} // namespace
} // namespace bv::dlg
