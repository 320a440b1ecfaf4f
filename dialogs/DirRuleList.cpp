/*
 * Builds the rule-list editor for the folder rules of a group or of an account, over a vector the
 * caller owns. Every model callback captures that vector by reference, so the editor reads and
 * changes the caller's rules in place, and the vector must outlive the editor. Adding or editing a
 * rule opens the folder-rights dialog in the form that matches the item type. After each change of
 * the rules the editor refits its columns.
 */
#include "dialogs/DirRuleList.h"

#include <algorithm>
#include <type_traits>

#include "dialogs/DirAccessDlg.h"
#include "resources/StringIds.h"
#include "store/Records.h"
#include "toolkit/FullRowList.h"

namespace bv::dlg {

namespace {
constexpr int kQuotaWidth = 90;
constexpr int kRightsWidth = 80;
constexpr int kRightsColumn = 1;
constexpr int kPathColumn = 2;
} // namespace

void FitDirRuleColumns(RuleListEditor* editor) {
    tk::CFullRowListCtrl* list = editor->List();
    // The table view takes the header's own width into the fit.
    list->resizeColumnToContents(kPathColumn);
    // The rights keep their width where the face's letters fit it.
    list->resizeColumnToContents(kRightsColumn);
    // The contents set a width first and the rights width of 80 is the floor. Texts that need 64
    // leave the column at 80, and texts that need 95 widen it to 95.
    list->setColumnWidth(kRightsColumn, std::max(kRightsWidth, list->columnWidth(kRightsColumn)));
}

template <class Item>
RuleListEditor* MakeDirRuleEditor(std::vector<Item>& items, DirRuleListSetup setup,
                                  QWidget* parent) {
    // Chosen at compile time: CUserDirItem gets the account form with its member column, and the
    // other instantiation, CGroupDirItem, gets the group form.
    constexpr auto form =
        std::is_same_v<Item, CUserDirItem> ? CDirAccessDlg::Form::User : CDirAccessDlg::Form::Group;
    RuleListModel model;
    model.Count = [&items] { return int(items.size()); };
    model.Texts = [&items](int row) {
        const Item& item = items[std::size_t(row)];
        // The order of these texts must match the headers built below: quota, then rights, then
        // path.
        return QStringList{QString::number(item.Quota),
                           QString::fromStdString(item.GetRightsText()),
                           QString::fromStdString(item.Path)};
    };
    // A row of -1 means a new rule, which is appended on OK; any other row is edited in place.
    model.Edit = [&items, setup](QWidget* owner, int row) {
        CDirAccessDlg dlg(form, owner);
        if (row >= 0) {
            dlg.SetRule(items[std::size_t(row)]);
        } else {
            // Either hook may be left empty; then the home folder is an empty string and no preset
            // is asked for.
            const QString home = setup.HomeFolder ? setup.HomeFolder() : QString();
            dlg.SetRule(Item{});
            dlg.SetHomeFolder(home);
            // Asked only for a new rule and only after the blank rule is set, so a true answer
            // replaces the blank rule with one on the home folder and opens the rights part.
            if (setup.TakeHomePreset && setup.TakeHomePreset()) {
                Item preset;
                preset.Path = home.toStdString();
                dlg.SetRule(preset);
                dlg.SetOpenExpanded(true);
            }
        }
        // The help scope ends with this lambda, right after exec returns, so it covers exactly the
        // time the dialog is open.
        const bool accepted = [&] {
            HelpContextScope help(setup.HelpWhileOpen);
            return dlg.exec() == QDialog::Accepted;
        }();
        if (!accepted)
            return false;
        Item rule;
        // The dialog hands back a CDirItem, so it is assigned through the base part of a fresh
        // Item.
        static_cast<CDirItem&>(rule) = dlg.Rule();
        if (row >= 0)
            items[std::size_t(row)] = rule;
        else
            items.push_back(rule);
        return true;
    };
    model.DeleteQuestion = [&items](int row) {
        return Text(ids::kMsgDeleteDirRule)
            .replace("%s", QString::fromStdString(items[std::size_t(row)].Path));
    };
    model.Remove = [&items](int row) { items.erase(items.begin() + row); };
    model.Swap = [&items](int a, int b) {
        std::swap(items[std::size_t(a)], items[std::size_t(b)]);
    };
    model.IsDisabled = [&items](int row) { return items[std::size_t(row)].TestBits(DIR_DISABLED); };
    model.SetDisabled = [&items](int row, bool off) {
        items[std::size_t(row)].SetBits(off ? 1 : 0, DIR_DISABLED);
    };
    auto* editor = new RuleListEditor({{Text(ids::kColQuota), kQuotaWidth},
                                       {Text(ids::kColRights), kRightsWidth},
                                       {Text(ids::kColPath), setup.PathWidth}},
                                      std::move(model), parent);
    // Adds, edits, removals and moves all emit Changed, so the path column keeps following the
    // longest path.
    QObject::connect(editor, &RuleListEditor::Changed, editor,
                     [editor] { FitDirRuleColumns(editor); });
    return editor;
}

// The template is defined in this file, so these two explicit instantiations are the only ones
// other files can link against.
template RuleListEditor* MakeDirRuleEditor<CGroupDirItem>(std::vector<CGroupDirItem>&,
                                                          DirRuleListSetup, QWidget*);
template RuleListEditor* MakeDirRuleEditor<CUserDirItem>(std::vector<CUserDirItem>&,
                                                         DirRuleListSetup, QWidget*);

} // namespace bv::dlg
