// The plug-in host with real libraries: copies of one test plug-in placed in
// a folder under BVPLUGIN_<name>.so, loaded by CPluginManager, asked through a
// real FTP session with SITE PLUGIN, and ended and unloaded at the end.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "UploadFixture.h"
#include "shell/PluginHost.h"
#include "store/StoreGlobals.h"

namespace bv::test {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary folder that holds the plug-in copies and the record file;
// BV_PLUGIN_RECORD points the plug-in's records at that file.
class PluginHostTest : public UploadTest {
protected:
    void SetUp() override {
        UploadTest::SetUp();
        // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer, and it
        // gives null when no folder could be made.
        std::string pattern = (fs::temp_directory_path() / "bvplugins-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        m_record = (m_folder / "record.txt").string();
        ::setenv("BV_PLUGIN_RECORD", m_record.c_str(), 1);
    }
    void TearDown() override {
        // Unloading comes first, while BV_PLUGIN_RECORD is still set and the library files still
        // exist, so the plug-ins' last end and unload lines are still written.
        m_host.UnloadAll();
        ::unsetenv("BV_PLUGIN_RECORD");
        fs::remove_all(m_folder);
        UploadTest::TearDown();
        // SitePluginAsksTheLoadedPlugins replaces these globals, so they are reset here for the
        // next test.
        g_UserManager = CUserManager();
        g_ServerConfig = CServerConfig();
        PublishSettings();
    }
    // The copy's name gives the plug-in its name. `mode` is set after the copy, so a test can make
    // one copy group- or world-writable.
    void Place(const std::string& name, const char* library = HOST_TEST_PLUGIN_PATH,
               mode_t mode = 0755) {
        fs::path target = m_folder / ("BVPLUGIN_" + name + ".so");
        fs::copy_file(library, target, fs::copy_options::overwrite_existing);
        ::chmod(target.c_str(), mode);
    }
    // Gives the host's count of loaded plug-ins and collects each line the host logs into m_log.
    int Load() {
        return m_host.LoadPlugins(m_folder.string(), &m_table,
                                  [this](const std::string& line) { m_log.push_back(line); });
    }
    // When the record file was never written, the stream fails and the list is empty.
    std::vector<std::string> Record() const {
        std::ifstream file(m_record);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }
    // True when a single logged line names both the file and the reason.
    bool Logged(const std::string& file, const std::string& why) const {
        for (const auto& line : m_log)
            if (line.find(file) != std::string::npos && line.find(why) != std::string::npos)
                return true;
        return false;
    }

    fs::path m_folder;
    std::string m_record;
    // All slots stay 0, including PHS_MAIN_FRAME, so the plug-in's table check returns early and
    // DoIt records only "on" or "off".
    PluginHostTable m_table{};
    CPluginManager m_host;
    std::vector<std::string> m_log;
};

// In name order the files are Alpha, Beta, Broken, Gamma. Broken takes no command id, so Gamma
// gets 40002 and not 40003.
TEST_F(PluginHostTest, LoadsInNameOrderWithDenseCommandIds) {
    Place("Gamma");
    Place("Alpha");
    Place("Broken", HOST_TEST_PLUGIN_OLD_PATH);
    Place("Beta");
    ASSERT_EQ(Load(), 3);
    const char* names[] = {"Alpha", "Beta", "Gamma"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(m_host.GetAt(i), nullptr);
        EXPECT_EQ(m_host.GetAt(i)->Name(), names[i]);
        EXPECT_EQ(m_host.GetAt(i)->CommandId(), 40000 + i);
        EXPECT_EQ(m_host.FindByCommandID(40000 + i), m_host.GetAt(i));
    }
    EXPECT_EQ(m_host.GetAt(3), nullptr);
    EXPECT_EQ(m_host.GetAt(-1), nullptr);
    // The plug-in of another interface version is never started.
    EXPECT_TRUE(Logged("BVPLUGIN_Broken.so", "incompatible plug-in interface"));
    // Loaded and let go without its Plgin_Init.
    const std::vector<std::string> started = {"init Alpha", "init Beta", "unload Broken",
                                              "init Gamma"};
    // Broken's unload falls between Beta and Gamma, so the host closes a refused library before it
    // loads the next one.
    EXPECT_EQ(Record(), started);
}

// Both 0777 and 0775 carry the group write bit; only the 0755 copy loads.
TEST_F(PluginHostTest, SkipsLibrariesOthersCouldHaveWritten) {
    Place("Open", HOST_TEST_PLUGIN_PATH, 0777);
    Place("Group", HOST_TEST_PLUGIN_PATH, 0775);
    Place("Safe");
    ASSERT_EQ(Load(), 1);
    EXPECT_EQ(m_host.GetAt(0)->Name(), "Safe");
    EXPECT_TRUE(Logged("BVPLUGIN_Open.so", "writable by group or others"));
    EXPECT_TRUE(Logged("BVPLUGIN_Group.so", "writable by group or others"));
    const std::vector<std::string> started = {"init Safe"};
    EXPECT_EQ(Record(), started);
}

// What the plug-in interface itself refuses is let go without a word: only
// this program's own safety checks give a line.
TEST_F(PluginHostTest, RefusalsOfTheInterfaceAreSilent) {
    // This is not an ELF file, so dlopen itself refuses it.
    std::ofstream(m_folder / "BVPLUGIN_Junk.so") << "not a library";
    ::chmod((m_folder / "BVPLUGIN_Junk.so").c_str(), 0755);
    Place("Safe");
    ASSERT_EQ(Load(), 1);
    EXPECT_EQ(m_host.GetAt(0)->Name(), "Safe");
    // The streamed front() runs only when the expectation fails, so it is never reached on an
    // empty log.
    EXPECT_TRUE(m_log.empty()) << m_log.front();
}

TEST_F(PluginHostTest, ThirtyOneLibrariesGiveThirtyPlugins) {
    for (int i = 0; i < 31; ++i) {
        char name[8];
        // Two digits keep name order equal to number order (P09 before P10), so P30 sorts last and
        // is the one left out.
        std::snprintf(name, sizeof name, "P%02d", i);
        Place(name);
    }
    ASSERT_EQ(Load(), 30);
    EXPECT_EQ(m_host.GetAt(29)->Name(), "P29");
    EXPECT_EQ(m_host.GetAt(29)->CommandId(), 40029);
    EXPECT_EQ(m_host.FindByName("P30"), nullptr);
}

TEST_F(PluginHostTest, EndsRunningPluginsThenUnloadsInListOrder) {
    Place("One");
    Place("Two");
    Place("Three");
    ASSERT_EQ(Load(), 3);
    // In name order One, Three, Two: One and Two run, Three is off again.
    m_host.GetAt(0)->DoIt();
    m_host.GetAt(1)->DoIt();
    m_host.GetAt(1)->DoIt();
    m_host.GetAt(2)->DoIt();
    m_host.UnloadAll();
    EXPECT_EQ(m_host.GetCount(), 0);
    const std::vector<std::string> expected = {
        "init One", "init Three", "init Two",   "on One",       "on Three", "off Three",
        "on Two",   "end One",    "unload One", "unload Three", "end Two",  "unload Two"};
    EXPECT_EQ(Record(), expected);
}

// By name the order is Other, Skin, so Skin holds command id 40001.
TEST_F(PluginHostTest, SitePluginAsksTheLoadedPlugins) {
    Place("Skin");
    Place("Other");
    ASSERT_EQ(Load(), 2);
    g_ServerConfig = CServerConfig();
    g_ServerConfig.Port = 0;
    g_ServerConfig.ServerHomeIP = "127.0.0.1";
    g_UserManager = CUserManager();
    auto user = std::make_unique<CUser>();
    user->ID = "bob";
    user->SetPassword("secret");
    user->HomePath = Home();
    ASSERT_TRUE(g_UserManager.AddUser(std::move(user)));
    PublishSettings();
    StartEngineWith([this](EngineContext& context) {
        // The engine gets this fixture's host, which SITE PLUGIN then asks.
        context.Settings = nullptr;
        context.Plugins = &m_host;
    });
    auto client = LoggedIn();
    // A plug-in that is not running answers 500 Unload.
    EXPECT_EQ(Ask(*client, "SITE PLUGIN Skin"), "500 Unload");
    m_host.FindByCommandID(40001)->DoIt(); // "Skin" is second by name
    // The plug-in's text loses its line break: one reply line.
    EXPECT_EQ(Ask(*client, "SITE PLUGIN Skin"), "200 Running  fine");
    EXPECT_EQ(Ask(*client, "SITE PLUGIN Other"), "500 Unload");
    // The lowercase name finds no plug-in, so name matching here is case-sensitive.
    EXPECT_EQ(Ask(*client, "SITE PLUGIN skin"), "500 Unload");
    m_host.FindByCommandID(40001)->DoIt();
    EXPECT_EQ(Ask(*client, "SITE PLUGIN Skin"), "500 Unload");
    // SITE PLUGIN with no name is a parse error.
    EXPECT_EQ(Ask(*client, "SITE PLUGIN"), "501 Parse error");
}

} // namespace
} // namespace bv::test
