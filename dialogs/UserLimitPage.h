#pragma once
// The account's limits page: its address rules and folder rules, edited on
// the page's own copies and written into the account only by SaveToUser.
#include <string>
#include <vector>

#include "dialogs/UserPage.h"
#include "store/Records.h"

namespace bv::dlg {

class CUserLimitPage : public CUserPage {
    Q_OBJECT
public:
    explicit CUserLimitPage(QWidget* parent = nullptr);

    void Reset();
    void LoadFromUser(const std::string& home, const std::vector<CIPItem>& ip,
                      const std::vector<CUserDirItem>& dirs);
    // Appends copies of the page's rules, in order.
    void SaveToUser(std::vector<CIPItem>& ip, std::vector<CUserDirItem>& dirs) const;

    // The default rule (all the usual rights) on the home folder, as the first
    // rule, without asking anything.
    void AddHomeRuleAtTop(const std::string& home);
    // The next folder rule starts on the home folder with its rights shown;
    // opens the folder-rights dialog for it now. Cancel adds nothing.
    void OpenHomeRule(const std::string& home);

    bool HomeRulePending() const { return m_homeRule; }
    const std::string& HomeFolder() const { return m_home; }
    RuleListEditor* AddressRules() const { return m_ipRules; }
    RuleListEditor* FolderRules() const { return m_dirRules; }

private:
    void FitColumns();

    bool m_homeRule = false;
    std::string m_home;
    std::vector<CIPItem> m_ip;
    std::vector<CUserDirItem> m_dirs;
    RuleListEditor* m_ipRules = nullptr;
    RuleListEditor* m_dirRules = nullptr;
};

} // namespace bv::dlg
