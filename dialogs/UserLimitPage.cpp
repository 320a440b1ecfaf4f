#include "dialogs/UserLimitPage.h"

#include <QGroupBox>
#include <QVBoxLayout>
#include <utility>

#include "dialogs/DirRuleList.h"
#include "guibase/HelpContexts.h"
#include "resources/StringIds.h"
#include "toolkit/FullRowList.h"

namespace bv::dlg {

namespace {
constexpr int kPathWidth = 190;
} // namespace

CUserLimitPage::CUserLimitPage(QWidget* parent) : CUserPage(help::kUserLimitPage, parent) {
    auto* layout = new QVBoxLayout(this);

    auto* ipBox = new QGroupBox(Text(ids::kIPLimits));
    auto* ipLayout = new QVBoxLayout(ipBox);
    m_ipRules = MakeIPRuleEditor(m_ip, help::kUserIPRule);
    ipLayout->addWidget(m_ipRules);

    auto* dirBox = new QGroupBox(Text(ids::kFolderLimitsLabel));
    auto* dirLayout = new QVBoxLayout(dirBox);
    DirRuleListSetup dirs;
    dirs.HomeFolder = [this] { return QString::fromStdString(m_home); };
    dirs.TakeHomePreset = [this] { return std::exchange(m_homeRule, false); };
    dirs.HelpWhileOpen = help::kUserFolderRule;
    dirs.PathWidth = kPathWidth;
    m_dirRules = MakeDirRuleEditor(m_dirs, std::move(dirs));
    dirLayout->addWidget(m_dirRules);

    layout->addWidget(ipBox, 1);
    layout->addWidget(dirBox, 1);

    connect(m_ipRules, &RuleListEditor::Changed, this, [this] { MarkModified(); });
    connect(m_dirRules, &RuleListEditor::Changed, this, [this] { MarkModified(); });
    Reset();
}

void CUserLimitPage::Reset() {
    // The home-rule flag belongs to the accounts dialog's question and
    // outlives a reset.
    m_home.clear();
    m_ip.clear();
    m_dirs.clear();
    m_ipRules->Refresh();
    m_dirRules->Refresh();
    ClearModified();
}

void CUserLimitPage::LoadFromUser(const std::string& home, const std::vector<CIPItem>& ip,
                                  const std::vector<CUserDirItem>& dirs) {
    Reset();
    m_home = home;
    m_ip = ip;
    m_dirs = dirs;
    m_ipRules->Refresh();
    m_dirRules->Refresh();
    FitColumns();
    ClearModified();
}

void CUserLimitPage::SaveToUser(std::vector<CIPItem>& ip, std::vector<CUserDirItem>& dirs) const {
    ip.insert(ip.end(), m_ip.begin(), m_ip.end());
    dirs.insert(dirs.end(), m_dirs.begin(), m_dirs.end());
}

// The page's home folder stays the account's: only the rights dialog's
// preset puts the chosen folder there.
void CUserLimitPage::AddHomeRuleAtTop(const std::string& home) {
    CUserDirItem rule;
    rule.Path = home;
    m_dirs.insert(m_dirs.begin(), rule);
    m_dirRules->Refresh();
    FitColumns();
    MarkModified();
}

void CUserLimitPage::OpenHomeRule(const std::string& home) {
    m_home = home;
    m_homeRule = true;
    m_dirRules->AddRule();
    // A cancelled dialog leaves the flag cleared as well: the preset is for
    // the one addition the question asked for.
    m_homeRule = false;
}

void CUserLimitPage::FitColumns() {
    FitDirRuleColumns(m_dirRules);
}

} // namespace bv::dlg
