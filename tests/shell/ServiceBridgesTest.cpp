// The folders whose file systems the mail report gives a drive line.
#include <gtest/gtest.h>

#include <algorithm>

#include "SettingsGlobals.h"
#include "shell/ServiceBridges.h"

using namespace bv;

// One group and one user are set up. The expected list holds the group's home, login message, log
// folder and folder rule, then the user's in the same order. The user's VirtualDir entry
// "/mnt/virtual" is not in it.
TEST(ServiceBridges, AccountPathsNameHomesLoginMessagesLogsAndRulesOnly) {
    {
        // The settings are filled under the write lock, inside their own block, so the lock is
        // released before PublishSettings runs.
        auto lock = LockSettingsForWrite();
        auto group = std::make_unique<CGroup>();
        group->GroupName = "team";
        group->HomePath = "/srv/team";
        group->LoginMsgFile = "/etc/brevaned/team.msg";
        group->Log.PathName = "/var/log/team";
        CGroupDirItem groupRule;
        groupRule.Path = "/srv/shared";
        group->DirItems.push_back(groupRule);
        g_GroupManager.AddGroup(std::move(group));
        auto user = std::make_unique<CUser>();
        user->ID = "kim";
        user->HomePath = "/home/kim";
        user->LoginMsgFile = "/opt/messages/kim.txt";
        user->Log.PathName = "/var/log/kim";
        CUserDirItem userRule;
        userRule.Path = "/media/disk";
        user->DirItems.push_back(userRule);
        user->VirtualDir.push_back("/mnt/virtual");
        g_UserManager.AddUser(std::move(user));
    }
    PublishSettings();
    CServiceBridges bridges;
    const std::vector<std::string> expected = {
        "/srv/team", "/etc/brevaned/team.msg", "/var/log/team", "/srv/shared",
        "/home/kim", "/opt/messages/kim.txt",  "/var/log/kim",  "/media/disk"};
    // The order matters, because EXPECT_EQ compares whole vectors.
    EXPECT_EQ(bridges.GetAccountPaths(), expected);
    ForgetSettingsPlace();
}
