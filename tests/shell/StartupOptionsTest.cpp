#include <gtest/gtest.h>
#include <sys/stat.h>

#include "FileBytes.h"
#include "TempDir.h"
#include "shell/StartupOptions.h"

using namespace bv;

TEST(CommandLine, SwitchesAndErrors) {
    auto options = ParseCommandLine({"-f", "my.ini", "-d", "/srv/bv", "-t", "-k"});
    EXPECT_EQ(options.iniFile, "my.ini");
    EXPECT_EQ(options.dataDir, "/srv/bv");
    EXPECT_TRUE(options.listenThread);
    EXPECT_TRUE(options.showPasswords);
    EXPECT_FALSE(options.iniDefault);
    EXPECT_TRUE(options.error.empty());

    EXPECT_TRUE(ParseCommandLine({"-i"}).iniDefault);
    EXPECT_TRUE(ParseCommandLine({"--help"}).help);
    EXPECT_FALSE(ParseCommandLine({"-f"}).error.empty());
    EXPECT_FALSE(ParseCommandLine({"/i"}).error.empty());
    EXPECT_FALSE(ParseCommandLine({"extra"}).error.empty());
    EXPECT_TRUE(ParseCommandLine({}).error.empty());
}

TEST(SettingsLocation, EachSwitchCombination) {
    TempDir dir;
    std::string defaults = dir.file("default");
    std::string custom = dir.file("custom");
    ::mkdir(defaults.c_str(), 0700);
    ::mkdir(custom.c_str(), 0700);
    WriteBytes(custom + "/existing.ini", "[Server.conf]\n");

    auto opts = [](std::string ini, std::string data = "", bool iniDefault = false) {
        CStartupOptions o;
        o.iniFile = std::move(ini);
        o.dataDir = std::move(data);
        o.iniDefault = iniDefault;
        return o;
    };
    struct Row {
        const char* name;
        CStartupOptions options;
        int iniMode;
        std::string dataDir;
        std::string iniPath;
        std::vector<unsigned> messages;
    } rows[] = {
        {"nothing", opts(""), 0, defaults, "", {}},
        {"i_wins", opts("x.ini", custom, true), 1, defaults, defaults + "/Brevaned.ini", {}},
        {"d_only", opts("", custom), 0, custom, "", {}},
        {"d_missing", opts("", dir.file("none")), 0, defaults, "", {kMsgCustomDataDirFailed}},
        {"f_only_created", opts("new.ini"), 1, defaults, defaults + "/new.ini", {}},
        {"f_and_d_existing", opts("existing.ini", custom), 1, custom, custom + "/existing.ini", {}},
        {"f_absolute", opts(custom + "/abs.ini", defaults), 1, defaults, custom + "/abs.ini", {}},
        {"f_cannot_be_created",
         opts("nofolder/x.ini"),
         1,
         defaults,
         defaults + "/Brevaned.ini",
         {kMsgCustomIniFailed}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CSettingsLocation location = ResolveSettingsLocation(row.options, defaults);
        EXPECT_EQ(location.iniMode, row.iniMode);
        EXPECT_EQ(location.dataDir, row.dataDir);
        EXPECT_EQ(location.iniPath, row.iniPath);
        EXPECT_EQ(location.messages, row.messages);
    }
    struct stat st {};
    ASSERT_EQ(::stat((defaults + "/new.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadBytes(custom + "/existing.ini"), "[Server.conf]\n");
}

TEST(SettingsLocation, DefaultDataDirFollowsXdg) {
    std::string saved = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(DefaultDataDir(), "/cfg/brevaned");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(DefaultDataDir(), "/home/u/.config/brevaned");
    if (saved.empty())
        ::unsetenv("XDG_CONFIG_HOME");
    else
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}
