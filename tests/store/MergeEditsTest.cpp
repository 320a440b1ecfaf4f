// An editor's copy of the account or group list taken back over the live
// list, while sessions may have changed the live list meanwhile.
#include <gtest/gtest.h>

#include <functional>

#include "store/Groups.h"
#include "store/Users.h"

using namespace bv;

namespace {

// The note lets a check tell whose value won a merge, for example "b" for bob after a rename.
CUser Account(const std::string& id, const std::string& note) {
    CUser user;
    user.ID = id;
    user.HomePath = "/srv/" + id;
    user.Note = note;
    return user;
}

// Each AddUser is expected to succeed, so a refused record fails the test instead of quietly
// shortening the list.
CUserManager Accounts(std::initializer_list<CUser> users) {
    CUserManager list;
    for (const CUser& user : users)
        EXPECT_TRUE(list.AddUser(std::make_unique<CUser>(user)));
    return list;
}

// The IDs come back in list order, which each case compares with its expected order.
std::vector<std::string> IDs(const CUserManager& list) {
    std::vector<std::string> ids;
    for (int i = 0; i < list.GetCount(); ++i)
        ids.push_back(list.GetUser(i)->ID);
    return ids;
}

// What SITE CHMOD does to the live account: a rule for a folder.
void Chmod(CUserManager& live, const std::string& id) {
    CUserDirItem rule;
    rule.Path = "/srv/" + id + "/docs";
    rule.State |= DIR_CHMOD;
    // The rule goes in front of the account's folder rules. The id must name an account on the
    // live list, because FindUser's result is used without a check.
    live.FindUser(id)->DirItems.insert(live.FindUser(id)->DirItems.begin(), rule);
}

// This is false both when the rule is absent and when the account itself is gone.
bool HasChmodRule(const CUserManager& list, const std::string& id) {
    const CUser* user = list.FindUser(id);
    return user && FindDirItem(&user->DirItems, "/srv/" + id + "/docs") != nullptr;
}

// The editor step runs on a copy of the original, and the session step runs on the live list. The
// order field gives the expected IDs after the merge. The check may be null when the order alone
// is enough.
struct MergeCase {
    const char* name;
    std::function<void(CUserManager&)> editor;  // on the editor's copy
    std::function<void(CUserManager&)> session; // on the live list meanwhile
    std::vector<std::string> order;
    std::function<void(const CUserManager&)> check;
};

} // namespace

TEST(MergeEdits, EditorChangesWinOnlyWhereTheEditorChangedSomething) {
    const std::vector<MergeCase> cases = {
        {"an untouched account keeps the session's change",
         [](CUserManager& e) { e.FindUser("ann")->Note = "edited"; },
         [](CUserManager& l) { Chmod(l, "bob"); },
         {"ann", "bob", "cid"},
         [](const CUserManager& l) {
             EXPECT_EQ(l.FindUser("ann")->Note, "edited");
             EXPECT_TRUE(HasChmodRule(l, "bob"));
         }},
        {"an account the editor changed takes the editor's value",
         [](CUserManager& e) { e.FindUser("bob")->Note = "edited"; },
         [](CUserManager& l) { Chmod(l, "bob"); },
         {"ann", "bob", "cid"},
         [](const CUserManager& l) {
             EXPECT_EQ(l.FindUser("bob")->Note, "edited");
             EXPECT_FALSE(HasChmodRule(l, "bob"));
         }},
        {"an added account joins at the end, the others keep theirs",
         [](CUserManager& e) { e.AddUser(std::make_unique<CUser>(Account("dan", "new"))); },
         [](CUserManager& l) { Chmod(l, "ann"); },
         {"ann", "bob", "cid", "dan"},
         [](const CUserManager& l) {
             EXPECT_EQ(l.FindUser("dan")->Note, "new");
             EXPECT_TRUE(HasChmodRule(l, "ann"));
         }},
        {"a removed account goes, even one a session changed",
         [](CUserManager& e) { e.RemoveUser("bob"); },
         [](CUserManager& l) { Chmod(l, "bob"); },
         {"ann", "cid"},
         nullptr},
        {"a renamed account keeps its place under its new name",
         [](CUserManager& e) { e.FindUser("bob")->ID = "ben"; },
         [](CUserManager& l) { Chmod(l, "cid"); },
         {"ann", "ben", "cid"},
         [](const CUserManager& l) {
             EXPECT_EQ(l.FindUser("ben")->Note, "b");
             EXPECT_TRUE(HasChmodRule(l, "cid"));
         }},
        {"an account the list gained meanwhile stays",
         [](CUserManager&) {},
         [](CUserManager& l) { l.AddUser(std::make_unique<CUser>(Account("eve", "live"))); },
         {"ann", "bob", "cid", "eve"},
         nullptr},
        {"the editor's order counts",
         [](CUserManager& e) {
             // The editor moves ann from first place to last by removing and re-adding an
             // unchanged copy. The merge takes the editor's order, yet ann's session rule survives
             // because her record matches the original.
             CUser first = *e.GetUser(0);
             e.RemoveUser("ann");
             e.AddUser(std::make_unique<CUser>(first));
         },
         [](CUserManager& l) { Chmod(l, "ann"); },
         {"bob", "cid", "ann"},
         [](const CUserManager& l) { EXPECT_TRUE(HasChmodRule(l, "ann")); }},
        {"a new password set in the editor is taken",
         [](CUserManager& e) { e.FindUser("cid")->SetPassword("n3w"); },
         [](CUserManager& l) { Chmod(l, "cid"); },
         {"ann", "bob", "cid"},
         [](const CUserManager& l) {
             // Setting a password counts as a change to cid. The editor's whole record therefore
             // replaces the live one, and the session's folder rule is lost with it.
             EXPECT_TRUE(l.FindUser("cid")->CheckPassword("n3w"));
             EXPECT_FALSE(HasChmodRule(l, "cid"));
         }},
    };
    // Each case starts from fresh ann, bob and cid accounts. The original is kept unchanged as the
    // baseline that tells the merge which records the editor touched and which the session did.
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CUserManager live =
            Accounts({Account("ann", "a"), Account("bob", "b"), Account("cid", "c")});
        const CUserManager original(live);
        CUserManager edited(original);
        c.editor(edited);
        c.session(live);
        live.MergeEdits(original, edited);
        EXPECT_EQ(IDs(live), c.order);
        if (c.check)
            c.check(live);
    }
}

TEST(MergeEdits, AGroupTheEditorDidNotTouchKeepsItsLiveValue) {
    auto group = [](const std::string& name, int speed) {
        auto g = std::make_unique<CGroup>();
        g->GroupName = name;
        g->HomePath = "/srv/" + name;
        g->MaxSpeed = speed;
        return g;
    };
    CGroupManager live;
    live.AddGroup(group("staff", 10));
    live.AddGroup(group("guests", 20));
    const CGroupManager original(live);
    CGroupManager edited(original);
    edited.AddGroup(group("crew", 30));
    // The editor only added crew. Guests differs from the original only on the live side, so the
    // merge keeps the live value of 25.
    live.FindGroup("guests")->MaxSpeed = 25;

    live.MergeEdits(original, edited);
    ASSERT_EQ(live.GetCount(), 3);
    EXPECT_EQ(live.FindGroup("staff")->MaxSpeed, 10);
    EXPECT_EQ(live.FindGroup("guests")->MaxSpeed, 25);
    EXPECT_EQ(live.FindGroup("crew")->MaxSpeed, 30);
}
