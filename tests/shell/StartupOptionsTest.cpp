/*
 * Tests the start-up side of the shell: how command-line pieces become CStartupOptions, how those
 * options and a default folder resolve to an ini file and data folder, how the default data folder
 * follows XDG_CONFIG_HOME, and how a private runtime folder is picked or made. The folder tests
 * work inside TempDir folders, and the tests that change environment variables put the earlier
 * values back at the end. Most tests are tables of cases run through one loop, with SCOPED_TRACE
 * or a streamed argument naming the case that failed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "TempDir.h"
#include "resources/StringIds.h"
#include "shell/StartupOptions.h"

using namespace bv;

// Each switch letter sets one field: -f and -d take the next piece as their value, -t sets
// listenThread, -k sets showPasswords, -i sets iniDefault, and --help sets help.
TEST(CommandLine, SwitchesAndIgnoredPieces) {
    auto options = ParseCommandLine({"-f", "my.ini", "-d", "/srv/bv", "-t", "-k"});
    EXPECT_EQ(options.iniFile, "my.ini");
    EXPECT_EQ(options.dataDir, "/srv/bv");
    EXPECT_TRUE(options.listenThread);
    EXPECT_TRUE(options.showPasswords);
    // Giving -f does not set iniDefault; only -i does.
    EXPECT_FALSE(options.iniDefault);

    EXPECT_TRUE(ParseCommandLine({"-i"}).iniDefault);
    EXPECT_TRUE(ParseCommandLine({"--help"}).help);
    // Letters in either case; a file name anywhere is passed over.
    auto upper = ParseCommandLine({"notes.txt", "-F", "up.ini", "-D", "/srv/up", "-T", "-K", "/i"});
    EXPECT_EQ(upper.iniFile, "up.ini");
    EXPECT_EQ(upper.dataDir, "/srv/up");
    EXPECT_TRUE(upper.listenThread);
    EXPECT_TRUE(upper.showPasswords);
    // "/i" starts with a slash, not a dash, so it is not taken as the -i switch and iniDefault
    // stays false.
    EXPECT_FALSE(upper.iniDefault);
    EXPECT_TRUE(ParseCommandLine({"-I"}).iniDefault);

    // A piece is known by its first letter; one that no switch letter starts
    // is ignored, and so is -f or -d without its value.
    struct Case {
        std::vector<std::string> arguments;
        bool ini, listenThread, passwords, help;
    };
    // No row holds -f or -d, so each one also checks that both value fields stay empty. For
    // example, "-info" starts with i and sets iniDefault, and "-Trace" sets listenThread.
    const Case cases[] = {
        {{"-info"}, true, false, false, false},
        {{"-x", "-Trace"}, false, true, false, false},
        {{"-keys", "-h", "-x"}, false, false, true, false},
        {{"--verbose", "-Q"}, false, false, false, false},
        {{"-t", "--help"}, false, true, false, true},
    };
    for (const Case& c : cases) {
        const CStartupOptions parsed = ParseCommandLine(c.arguments);
        EXPECT_EQ(parsed.iniDefault, c.ini) << c.arguments[0];
        EXPECT_EQ(parsed.listenThread, c.listenThread) << c.arguments[0];
        EXPECT_EQ(parsed.showPasswords, c.passwords) << c.arguments[0];
        EXPECT_EQ(parsed.help, c.help) << c.arguments[0];
        EXPECT_TRUE(parsed.iniFile.empty() && parsed.dataDir.empty()) << c.arguments[0];
    }
    // A trailing -f or -d with nothing after it leaves its field empty.
    EXPECT_TRUE(ParseCommandLine({"-f"}).iniFile.empty());
    EXPECT_TRUE(ParseCommandLine({"-d"}).dataDir.empty());
    // The empty piece is taken as the -d value, so the "-t" after it is still read as a switch.
    EXPECT_EQ(ParseCommandLine({"-d", "", "-t"}).dataDir, "");
    EXPECT_TRUE(ParseCommandLine({"-d", "", "-t"}).listenThread);
}

// Each row gives options and what ResolveSettingsLocation must return with `defaults` as the
// fallback folder. With -i set, -f and -d are overridden. A -d folder that does not exist falls
// back with kMsgCustomDataDirFailed. A relative -f is placed in the data folder, while an absolute
// one is kept. An ini file that cannot be created falls back to Brevaned.ini with
// kMsgCustomIniFailed.
TEST(SettingsLocation, EachSwitchCombination) {
    TempDir dir;
    std::string defaults = dir.file("default");
    std::string custom = dir.file("custom");
    ::mkdir(defaults.c_str(), 0700);
    ::mkdir(custom.c_str(), 0700);
    // existing.ini gets content so the end of the test can show that resolution left it as it was.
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
        // In these rows iniMode is 0 when no ini file is named and -i is not given, and 1
        // otherwise.
        int iniMode;
        std::string dataDir;
        std::string iniPath;
        std::vector<unsigned> messages;
    } rows[] = {
        {"nothing", opts(""), 0, defaults, "", {}},
        {"i_wins", opts("x.ini", custom, true), 1, defaults, defaults + "/Brevaned.ini", {}},
        {"d_only", opts("", custom), 0, custom, "", {}},
        {"d_missing", opts("", dir.file("none")), 0, defaults, "", {ids::kMsgCustomDataDirFailed}},
        {"f_only_created", opts("new.ini"), 1, defaults, defaults + "/new.ini", {}},
        {"f_and_d_existing", opts("existing.ini", custom), 1, custom, custom + "/existing.ini", {}},
        {"f_absolute", opts(custom + "/abs.ini", defaults), 1, defaults, custom + "/abs.ini", {}},
        {"f_cannot_be_created",
         opts("nofolder/x.ini"),
         1,
         defaults,
         defaults + "/Brevaned.ini",
         {ids::kMsgCustomIniFailed}},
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
    // The ini file made for the f_only_created row must exist with owner-only 0600 permissions.
    ASSERT_EQ(::stat((defaults + "/new.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadBytes(custom + "/existing.ini"), "[Server.conf]\n");
}

// An absolute XDG_CONFIG_HOME gives "<value>/brevaned". A relative one is passed over in favour of
// "$HOME/.config/brevaned".
TEST(SettingsLocation, DefaultDataDirFollowsXdg) {
    std::string saved = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(DefaultDataDir(), "/cfg/brevaned");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(DefaultDataDir(), "/home/u/.config/brevaned");
    // An earlier value that was empty is treated as unset.
    if (saved.empty())
        ::unsetenv("XDG_CONFIG_HOME");
    else
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

// PickRuntimeFolder uses "<session>/<uid>" only when it is a real folder with mode 0700. Otherwise
// it uses "<temp>/runtime-<name>", making it if needed and closing it to 0700. It returns empty
// when a link or a file stands in that place, or when the uid given is not the process's effective
// uid.
TEST(RuntimeFolder, TheSessionsPrivateFolderElseOneOfItsOwnInTheTemporaryFolder) {
    const uid_t uid = ::geteuid();
    const std::string id = std::to_string(uid);
    struct Case {
        const char* what;
        std::function<void(const std::string& session, const std::string& temp)> prepare;
        uid_t uid;
        const char* userName;
        const char* chosen; // "session", "temp", or "" for none
    };
    const Case cases[] = {
        {"the session's folder", [&](auto& s, auto&) { ::mkdir((s + "/" + id).c_str(), 0700); },
         uid, "bob", "session"},
        {"no session: one is made", [](auto&, auto&) {}, uid, "bob", "temp"},
        {"a session folder open to others",
         [&](auto& s, auto&) {
             ::mkdir((s + "/" + id).c_str(), 0700);
             ::chmod((s + "/" + id).c_str(), 0755);
         },
         uid, "bob", "temp"},
        {"a session folder that is a link",
         [&](auto& s, auto& t) {
             ::mkdir((t + "/elsewhere").c_str(), 0700);
             ::symlink((t + "/elsewhere").c_str(), (s + "/" + id).c_str());
         },
         uid, "bob", "temp"},
        {"an own folder left open is closed",
         [](auto&, auto& t) {
             ::mkdir((t + "/runtime-bob").c_str(), 0700);
             ::chmod((t + "/runtime-bob").c_str(), 0777);
         },
         uid, "bob", "temp"},
        {"someone else's folder", [](auto&, auto&) {}, uid + 1, "bob", ""},
        {"a link in its place",
         [](auto&, auto& t) {
             ::mkdir((t + "/target").c_str(), 0700);
             ::symlink((t + "/target").c_str(), (t + "/runtime-bob").c_str());
         },
         uid, "bob", ""},
        {"a file in its place", [](auto&, auto& t) { WriteBytes(t + "/runtime-bob", "x"); }, uid,
         "bob", ""},
        {"no user name: the number", [](auto&, auto&) {}, uid, "", "temp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir session;
        TempDir temp;
        c.prepare(session.path(), temp.path());
        const std::string folder =
            PickRuntimeFolder(c.uid, c.userName, session.path(), temp.path());
        const std::string own =
            temp.file(std::string("runtime-") + (*c.userName ? c.userName : std::to_string(c.uid)));
        const std::string want = std::string(c.chosen) == "session" ? session.file(id)
                                 : std::string(c.chosen) == "temp"  ? own
                                                                    : "";
        EXPECT_EQ(folder, want);
        struct stat status {};
        if (!folder.empty()) {
            // lstat does not follow links, so a chosen link would not show as a 0700 folder. The
            // 07777 mask also rules out setuid, setgid and sticky bits.
            ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0700u);
        }
    }
}

// ChooseRuntimeFolder returns false and leaves XDG_RUNTIME_DIR as it is when the variable is set.
// When it is unset, it makes a folder under TMPDIR, sets the variable to it and returns true.
TEST(RuntimeFolder, ASetFolderIsKept) {
    TempDir dir;
    auto value = [](const char* name) {
        const char* set = std::getenv(name);
        return std::string(set ? set : "");
    };
    const std::string saved = value("XDG_RUNTIME_DIR");
    const std::string savedTemp = value("TMPDIR");
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    EXPECT_FALSE(ChooseRuntimeFolder());
    EXPECT_EQ(std::string(std::getenv("XDG_RUNTIME_DIR")), dir.path());
    // Unset, one is chosen and made.
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    EXPECT_TRUE(ChooseRuntimeFolder());
    const char* chosen = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(chosen, nullptr);
    struct stat status {};
    EXPECT_EQ(::lstat(chosen, &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // Both variables are put back, and an empty saved value means the variable was unset.
    for (const auto& [name, text] : {std::pair{"XDG_RUNTIME_DIR", saved}, {"TMPDIR", savedTemp}}) {
        if (text.empty())
            ::unsetenv(name);
        else
            ::setenv(name, text.c_str(), 1);
    }
}
