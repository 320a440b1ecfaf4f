// SITE CHMOD, QUOTA and PLUGIN end to end. The sessions read the published
// settings here, since SITE CHMOD changes the live account and publishes;
// PLUGIN asks real plug-in libraries loaded with dlopen.
#include <dlfcn.h>

#include <filesystem>

#include "UploadFixture.h"
#include "store/StoreGlobals.h"

namespace bv::test {
namespace {

namespace fs = std::filesystem;

// Every right a mode sets on a folder's rule.
constexpr DWORD kFolderModeRights =
    DIR_LIST | DIR_READ | DIR_MKDIR | DIR_RMDIR | DIR_WRITE | DIR_APPEND | DIR_DELETE | DIR_CHDIR;

// One library with the three plug-in exports.
class LoadedPlugin final : public IPlugin {
public:
    // Each export is looked up by name, and a missing one stays null. For szName the symbol's
    // address itself is read as the text, so that export must be a character array rather than a
    // pointer.
    explicit LoadedPlugin(void* handle) : m_handle(handle) {
        m_name = static_cast<const char*>(::dlsym(handle, "szName"));
        m_isRunning = reinterpret_cast<int (*)()>(::dlsym(handle, "Plgin_IsRunning"));
        m_getInfo = reinterpret_cast<const char* (*)()>(::dlsym(handle, "Plgin_GetInfo"));
    }
    // Closing the library when the last shared pointer is released leaves the stored function
    // pointers dangling, so nothing may call them after that.
    ~LoadedPlugin() override { ::dlclose(m_handle); }
    // A library without szName gets an empty name, which none of the plug-in names asked for in
    // these tests matches.
    std::string Name() const { return m_name ? m_name : ""; }
    // A missing Plgin_IsRunning reads as 0, the same as a plug-in that reports it is not running.
    int IsRunning() const override { return m_isRunning ? m_isRunning() : 0; }
    std::string GetInfo() const override {
        const char* text = m_getInfo ? m_getInfo() : nullptr;
        return text ? text : "";
    }

private:
    void* m_handle;
    const char* m_name = nullptr;
    int (*m_isRunning)() = nullptr;
    const char* (*m_getInfo)() = nullptr;
};

class LibraryPlugins final : public IPluginDirectory {
public:
    // RTLD_NOW makes unresolved symbols fail here instead of at the first call. RTLD_LOCAL keeps
    // the three libraries' identical export names apart. On failure nothing is stored and dlerror
    // still holds the reason for the caller.
    bool Load(const std::string& path) {
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return false;
        m_plugins.push_back(std::make_shared<LoadedPlugin>(handle));
        return true;
    }
    // A linear, case-sensitive exact match that returns the first loaded library with that name,
    // or null when none matches.
    std::shared_ptr<const IPlugin> FindByName(const std::string& name) const override {
        for (const auto& plugin : m_plugins)
            if (plugin->Name() == name)
                return plugin;
        return nullptr;
    }

private:
    std::vector<std::shared_ptr<LoadedPlugin>> m_plugins;
};

class SiteTest : public UploadTest {
protected:
    // The ASSERT inside the loop ends SetUp at the first library that fails to load. a.txt and the
    // docs, locked and sub folders are the targets the tests below send SITE CHMOD at.
    void SetUp() override {
        UploadTest::SetUp();
        for (const char* library :
             {TEST_PLUGIN_RUNNING_PATH, TEST_PLUGIN_IDLE_PATH, TEST_PLUGIN_QUIET_PATH})
            ASSERT_TRUE(m_plugins.Load(library)) << ::dlerror();
        WriteFile(Home("a.txt"), "a");
        fs::create_directories(Home("docs"));
        fs::create_directories(Home("locked"));
        fs::create_directories(Home("sub"));
    }
    // The globals are reset and published again after the base teardown, so the next test starts
    // from default accounts and configuration.
    void TearDown() override {
        UploadTest::TearDown();
        g_UserManager = CUserManager();
        g_ServerConfig = CServerConfig();
        PublishSettings();
    }
    // The live accounts bob (configured) and carl (without SITE CHMOD), published.
    void StartWith(const std::function<void(CUser&)>& configure) {
        // Port 0 lets the system choose the control port.
        g_ServerConfig = CServerConfig();
        g_ServerConfig.Port = 0;
        g_ServerConfig.ServerHomeIP = "127.0.0.1";
        g_ServerConfig.SetServerFlag(1, SF_PASSIVE);
        g_UserManager = CUserManager();
        for (const char* id : {"bob", "carl"}) {
            auto user = std::make_unique<CUser>();
            user->ID = id;
            user->SetPassword("secret");
            user->HomePath = Home();
            // Only bob gets the test's configuration; carl is the account without SITE CHMOD.
            if (std::string(id) == "bob")
                configure(*user);
            else
                user->SetNoSiteChmod(1);
            ASSERT_TRUE(g_UserManager.AddUser(std::move(user)));
        }
        // Publishing must happen before the engine starts, because with Settings left null the
        // sessions read the published settings.
        PublishSettings();
        StartEngineWith([this](EngineContext& context) {
            context.Settings = nullptr;
            // m_plugins is a fixture member, so the pointer handed to the engine stays valid for
            // the whole test.
            context.Plugins = &m_plugins;
        });
        m_client = LoggedIn();
    }
    std::string Ask(const std::string& command) { return UploadTest::Ask(*m_client, command); }
    // Reads the currently published copy, so it sees whatever SITE CHMOD published. An empty list
    // results both when bob is missing and when bob has no rules.
    std::vector<CUserDirItem> PublishedRules() const {
        const auto settings = CurrentSettings();
        const CUser* user = settings->Users.FindUser("bob");
        return user ? user->DirItems : std::vector<CUserDirItem>();
    }

    LibraryPlugins m_plugins;
    std::unique_ptr<RawClient> m_client;
};

// On the trailing-separator check, the reply is the same for a folder and a file, and nothing is
// published.
TEST_F(SiteTest, ChmodAddsARuleWhereNoneDecides) {
    StartWith([](CUser&) {});
    // A name with a trailing separator names no entry: no rule is made.
    for (const char* command : {"SITE CHMOD 755 docs/", "SITE CHMOD 640 a.txt/"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(Ask(command), "550 File or Directory not exist or busy.");
    }
    // Neither refused command published a rule.
    EXPECT_TRUE(PublishedRules().empty());
    EXPECT_EQ(Ask("SITE CHMOD 755 docs"), "200 SITE CHMOD command successful.");
    auto rules = PublishedRules();
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].Path, Home("docs"));
    // For 755, the owner digit 7 grants every folder right and the group digit 5 grants list, read
    // and enter, shifted into the group bits. DIR_CHMOD is set on the new rule as well.
    const DWORD group = (DIR_LIST | DIR_READ | DIR_CHDIR) << DIR_GROUP_SHIFT;
    EXPECT_EQ(rules[0].State, kFolderModeRights | group | DIR_CHMOD);

    // The same rule again, by an absolute path from another folder, in any
    // case; 0755 reads as owner 0, group 7.
    EXPECT_EQ(Ask("CWD sub"), "250 Directory changed to sub");
    // The subcommand is matched in any case, and /docs is resolved from the home, not from sub.
    EXPECT_EQ(Ask("SITE chmod 0755 /docs"), "200 SITE CHMOD command successful.");
    rules = PublishedRules();
    ASSERT_EQ(rules.size(), 1u);
    // There is still one rule, because the same path replaces the rule's state rather than adding
    // a second. Owner 0 clears every owner right, and group 7 sets all of them in the group bits.
    EXPECT_EQ(rules[0].State, (kFolderModeRights << DIR_GROUP_SHIFT) | DIR_CHMOD);
}

TEST_F(SiteTest, ChmodOfAFileChangesItsFoldersRule) {
    // The owner bits include DIR_LINK and DIR_INHERIT; the group bits hold write, append, delete
    // and link.
    const DWORD start = DIR_LIST | DIR_MKDIR | DIR_CHDIR | DIR_LINK | DIR_INHERIT |
                        ((DIR_WRITE | DIR_APPEND | DIR_DELETE | DIR_LINK) << DIR_GROUP_SHIFT) |
                        DIR_CHMOD;
    StartWith([this, start](CUser& user) { user.DirItems = {Rule(Home(), start)}; });
    // Traced result for owner 6: read, write, append and delete are added, link is dropped, and
    // list, mkdir, chdir and inherit stay. Group 4 leaves only read, clearing the old group write,
    // append, delete and link. The rule that changes is the home's, the file's folder.
    EXPECT_EQ(Ask("SITE CHMOD 640 a.txt"), "200 SITE CHMOD command successful.");
    const auto rules = PublishedRules();
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].State, DIR_LIST | DIR_MKDIR | DIR_CHDIR | DIR_INHERIT | DIR_READ |
                                  DIR_WRITE | DIR_APPEND | DIR_DELETE |
                                  (DIR_READ << DIR_GROUP_SHIFT) | DIR_CHMOD);
}

TEST_F(SiteTest, ChmodRefusals) {
    StartWith([this](CUser& user) {
        // Read-only from the home down, and a folder rule of its own without the right.
        user.DirItems = {Rule(Home("locked"), DIR_READ | DIR_LIST | DIR_CHDIR),
                         Rule(Home(), DIR_READ | DIR_LIST | DIR_CHDIR | DIR_INHERIT)};
    });
    // Digits above 7 and the F in 7F7 make the mode unrecognized, yet 1F0 in a later test is
    // accepted. A path leaving the home gets 501, and so does a missing path.
    const CommandReply rows[] = {
        {"under a rule without the right", "SITE CHMOD 777 docs",
         "550 SITE CHMOD command failure, Access denied or system error."},
        {"a rule without the right", "SITE CHMOD 777 locked",
         "550 SITE CHMOD command failure, Access denied or system error."},
        {"mode 778", "SITE CHMOD 778 docs", "550 Syntax error, command unrecognized."},
        {"mode 800", "SITE CHMOD 800 docs", "550 Syntax error, command unrecognized."},
        {"mode 7F7", "SITE CHMOD 7F7 docs", "550 Syntax error, command unrecognized."},
        {"a missing path", "SITE CHMOD 755 nothing", "550 File or Directory not exist or busy."},
        {"outside the home", "SITE CHMOD 755 ../..",
         "501 Syntax error in parameters or arguments."},
        {"no path", "SITE CHMOD 755", "501 Parse error"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Ask(row.command), row.reply);
    }
    // The failed commands neither added nor replaced a rule.
    EXPECT_EQ(PublishedRules().size(), 2u);
    // The rights stay as they were.
    EXPECT_EQ(Ask("STOR docs/x"), "550 Access denied, command failure.");

    auto carl = Connect();
    Login(*carl, "carl", "secret");
    // carl is refused with the generic access reply rather than the CHMOD failure, even though the
    // path exists.
    EXPECT_EQ(UploadTest::Ask(*carl, "SITE CHMOD 755 docs"), "550 Access denied, command failure.");
}

TEST_F(SiteTest, ChmodAcceptsEveryModeUpTo777) {
    StartWith([](CUser&) {});
    EXPECT_EQ(Ask("SITE CHMOD 1F0 docs"), "200 SITE CHMOD command successful.");
    const auto rules = PublishedRules();
    ASSERT_EQ(rules.size(), 1u);
    // Owner digit 1: enter only; group digit F: every group right of the table.
    EXPECT_EQ(rules[0].State, DIR_CHDIR | (kFolderModeRights << DIR_GROUP_SHIFT) | DIR_CHMOD);
}

// A client adds rules to its account up to 1,000 in all; past that a new
// rule is refused as a failed CHMOD, while the rules it has still change.
TEST_F(SiteTest, ChmodAddsNoRulePastTheCap) {
    // With 999 existing rules, the first new rule reaches the cap of 1,000.
    StartWith([](CUser& user) {
        for (int i = 0; i < 999; ++i)
            user.DirItems.push_back(Rule("/elsewhere/r" + std::to_string(i), DIR_READ | DIR_CHMOD));
    });
    EXPECT_EQ(Ask("SITE CHMOD 755 docs"), "200 SITE CHMOD command successful.");
    // sub would be the 1001st rule.
    EXPECT_EQ(Ask("SITE CHMOD 755 sub"),
              "550 SITE CHMOD command failure, Access denied or system error.");
    // The home has no rule of its own here, so changing a.txt would also need a new rule.
    EXPECT_EQ(Ask("SITE CHMOD 640 a.txt"),
              "550 SITE CHMOD command failure, Access denied or system error.");
    // Changing the existing docs rule needs no new slot, so it still succeeds.
    EXPECT_EQ(Ask("SITE CHMOD 700 docs"), "200 SITE CHMOD command successful.");
    const auto rules = PublishedRules();
    ASSERT_EQ(rules.size(), 1000u);
    // The added rule sits ahead of the 999 preconfigured ones; 700 leaves owner rights only and no
    // group rights.
    EXPECT_EQ(rules[0].Path, Home("docs"));
    EXPECT_EQ(rules[0].State, kFolderModeRights | DIR_CHMOD);
}

TEST_F(SiteTest, QuotaReportsAndReappliesTheAccount) {
    // 2 MiB plus 5 bytes is reported as 2 MB used.
    WriteFile(Home("big.bin"), std::string(2 * 1024 * 1024 + 5, 'b'));
    StartWith([](CUser& user) {
        user.MaxQuota = 100;
        user.UpRatios = 3;
        user.DownRatios = 1;
    });
    EXPECT_EQ(Ask("SITE QUOTA"), "200 Quota(use/limit): 2/100)MB,  Ratios(up/down): 3/1");
    // Words after QUOTA are ignored, and the subcommand is matched in any case.
    EXPECT_EQ(Ask("SITE quota ignored words"),
              "200 Quota(use/limit): 2/100)MB,  Ratios(up/down): 3/1");
    // The countdown restarts at UpRatios.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The passive data socket is opened before STOR so the upload has somewhere to connect.
        DataSocket data = Passive(*m_client);
        EXPECT_EQ(Ask("STOR up.bin"), "150 Opening ASCII mode data connection for up.bin.");
        data.SendAll("u");
        data.Close();
        // After one upload the session shows 2/1. The second round shows 2/1 again only because
        // SITE QUOTA set the countdown back to 3.
        EXPECT_EQ(ReadLines(*m_client, 3)[0],
                  "226- Using UL/DL ratio 2/1, counting files per session");
        EXPECT_EQ(Ask("SITE QUOTA"), "200 Quota(use/limit): 2/100)MB,  Ratios(up/down): 3/1");
    }
}

TEST_F(SiteTest, PluginAnswersForRunningPluginsOnly) {
    StartWith([](CUser&) {});
    // Names are matched exactly, blanks and case included. Idle, quiet, unknown and wrongly cased
    // plug-ins all get the same 500 Unload, and SITE with nothing usable after it gets a parse or
    // syntax error.
    const CommandReply rows[] = {
        {"name with two blanks", "SITE PLUGIN Test  Plugin", "200 Test plug-in  version 1.0"},
        {"name in other case", "SITE plugin test plugin", "500 Unload"},
        {"not running", "SITE PLUGIN Idle Plugin", "500 Unload"},
        {"no information", "SITE PLUGIN Quiet Plugin", "500 Unload"},
        {"not loaded", "SITE PLUGIN Nothing", "500 Unload"},
        {"no name", "SITE PLUGIN", "501 Parse error"},
        {"no argument", "SITE", "501 Syntax error in parameters or arguments."},
        {"blanks only", "SITE    ", "501 Parse error"},
        {"unknown subcommand", "SITE HELP", "550 Syntax error, command unrecognized."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Ask(row.command), row.reply);
    }
}

} // namespace
} // namespace bv::test
