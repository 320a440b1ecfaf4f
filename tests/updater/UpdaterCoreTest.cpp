/*
 * Exercises the updater's core pieces against files and processes the tests make themselves: the
 * manifest reader, version comparison, signature and hash checks, command parsing and launching,
 * the running-program finder and the language lookup. Most tests work inside a TempDir, so nothing
 * outside it is read or changed. The launcher tests set XDG and desktop variables through
 * CScopedEnvironment, which puts them back when the test ends. Spawned processes are stopped at
 * the end of their test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "UpdaterServers.h"
#include "platform/UniqueFd.h"
#include "updater/core/ProgramFinder.h"
#include "updater/core/ProgramLauncher.h"
#include "updater/core/UpdateManifest.h"
#include "updater/core/UpdaterTexts.h"
#include "updater/core/Verify.h"
#include "updater/core/Version.h"

using namespace kestrin;

TEST(Manifest, LinesKeysValuesAndComments) {
    CUpdateManifest manifest;
    // Nine lines in all: a comment line, a repeated key, a tab separator, a padded line with a
    // trailing note and CRLF, a URL with a fragment, a lower-case key, a key with no '=', and a
    // 5000-character value.
    std::string text = "; files of the current release\n"
                       "KEY=a=b\n"
                       "TAB\tvalue\n"
                       "  NOTE = value ; note\r\n"
                       "[f0001]GetURL=http://h/x.bin#fragment\n"
                       "KEY=second\n"
                       "key=lower\n"
                       "LONELY\n"
                       "LONG=" +
                       std::string(5000, 'x') + "\n";
    EXPECT_EQ(manifest.LoadText(text), 9u);
    // KEY appears twice, and the first one wins. The split happens at the first '=', so the value
    // keeps its own "=".
    EXPECT_EQ(manifest.GetValue("KEY"), "a=b");
    EXPECT_EQ(manifest.GetValue("TAB"), "value");
    // Spaces around the key and the value are trimmed, and the text after ';' is kept apart from
    // the value.
    EXPECT_EQ(manifest.GetValue("NOTE"), "value");
    // The note keeps its leading space, but the CRLF is dropped.
    EXPECT_EQ(manifest.At(3).comment, " note");
    // Everything from '#' on is cut from the value.
    EXPECT_EQ(manifest.GetValue("[f0001]GetURL"), "http://h/x.bin");
    // Keys are case-sensitive: "key" and "KEY" are separate entries.
    EXPECT_EQ(manifest.GetValue("key"), "lower");
    // A key without '=' is still present, with an empty value, unlike a missing key.
    EXPECT_EQ(manifest.GetValue("LONELY"), "");
    // Long values are kept whole, not truncated.
    EXPECT_EQ(manifest.GetValue("LONG")->size(), 5000u);
    EXPECT_FALSE(manifest.GetValue("missing"));
    EXPECT_TRUE(manifest.At(0).isComment);

    long number = -1;
    CUpdateManifest numbers;
    numbers.LoadText("N=12abc\nZ=none\n");
    // Only the leading digits count, so "12abc" gives 12.
    EXPECT_TRUE(numbers.GetInt("N", number));
    EXPECT_EQ(number, 12);
    // Text with no leading digits still succeeds and gives 0.
    EXPECT_TRUE(numbers.GetInt("Z", number));
    EXPECT_EQ(number, 0);
    number = 5;
    // A missing key returns false and leaves the output untouched at 5.
    EXPECT_FALSE(numbers.GetInt("missing", number));
    EXPECT_EQ(number, 5);
    // An out-of-range index is ignored. Removing N leaves only Z.
    numbers.RemoveAt(-1);
    numbers.RemoveKey("N");
    EXPECT_FALSE(numbers.GetValue("N"));
    EXPECT_EQ(numbers.Count(), 1u);

    CUpdateManifest missing;
    // An unreadable file loads no lines instead of failing.
    EXPECT_EQ(missing.Load("/nonexistent/new_softinfo.ini"), 0u);

    // Lines as the file holds them, each with its line end.
    std::istringstream lines("one\r\ntwo\n" + std::string(2500, 'x'));
    // CR and LF are kept as read.
    EXPECT_EQ(CUpdateManifest::GetLine(lines), "one\r\n");
    EXPECT_EQ(CUpdateManifest::GetLine(lines), "two\n");
    // A 2500-character last line without a line end is returned whole. After it, end of input
    // gives nullopt.
    EXPECT_EQ(CUpdateManifest::GetLine(lines), std::string(2500, 'x'));
    EXPECT_EQ(CUpdateManifest::GetLine(lines), std::nullopt);
}

TEST(Versions, CompareNumericallyAndTheBuildOnlyBetweenEqualVersions) {
    struct SCase {
        const char *version, *build, *installed, *installedBuild;
        bool newer;
    } cases[] = {
        {"1.0.10", "1", "1.0.9", "1", true},     {"1.0.9", "100", "1.0.10", "1", false},
        {"2.0.1", "120", "2.0.1", "120", false}, {"2.0.1", "120", "2.0.1", "73", true},
        {"2.0.1", "73", "2.0.1", "120", false},  {"2.0", "1", "2.0.0", "1", false},
        {"2.0.0.1", "0", "2.0", "5", true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " vs " + c.installed);
        EXPECT_EQ(IsNewer(c.version, c.build, c.installed, c.installedBuild), c.newer);
    }
}

TEST(Versions, StampBesideTheProgram) {
    TempDir dir;
    CFileVersionInfo info;
    // The version is read from "<program>.version" beside the program, so with no such file Load
    // fails.
    EXPECT_FALSE(info.Load(dir.file("Brevaned")));
    // Spaces around '=' are allowed and trimmed.
    WriteBytes(dir.file("Brevaned.version"), "FileVersion = 1.0.3\nPrivateBuild=17\n");
    ASSERT_TRUE(info.Load(dir.file("Brevaned")));
    EXPECT_EQ(info.GetValue("FileVersion"), "1.0.3");
    EXPECT_EQ(info.GetValue("PrivateBuild"), "17");
}

TEST(Verification, SignaturesAndHashes) {
    CTestSigner signer;
    CTestSigner stranger;
    std::string data = "LANG_CODE[0x0409]=E\n";
    std::string signature = signer.Sign(data);
    // The signature covers the exact bytes, so one extra space makes it fail.
    EXPECT_TRUE(VerifySignature(data, signature, signer.PublicKey()));
    EXPECT_FALSE(VerifySignature(data + " ", signature, signer.PublicKey()));
    // A signature from another key, a truncated signature, an unparsable key and the default
    // update key must all be rejected.
    EXPECT_FALSE(VerifySignature(data, stranger.Sign(data), signer.PublicKey()));
    EXPECT_FALSE(VerifySignature(data, signature.substr(1), signer.PublicKey()));
    EXPECT_FALSE(VerifySignature(data, signature, "not a key"));
    EXPECT_FALSE(VerifySignature(data, signature, kDefaultUpdatePublicKey));

    TempDir dir;
    WriteBytes(dir.file("f"), "abc");
    // The digest comes back as lower-case hex.
    EXPECT_EQ(Sha256OfFile(dir.file("f")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    bv::UniqueFd file(::open(dir.file("f").c_str(), O_RDONLY | O_CLOEXEC));
    // The expected digest is matched regardless of letter case.
    EXPECT_TRUE(FileMatchesSha256(
        file.get(), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
    // An empty expected digest never matches.
    EXPECT_FALSE(FileMatchesSha256(file.get(), ""));
    bv::UniqueFd missing(::open(dir.file("missing").c_str(), O_RDONLY | O_CLOEXEC));
    // A descriptor from a failed open (-1) gives false.
    EXPECT_FALSE(FileMatchesSha256(missing.get(), Sha256OfFile(dir.file("f"))));
}

// A plain file name is a single name that stays in its folder. Spaces and a leading dot are fine.
TEST(Verification, PlainFileNames) {
    for (const char* good : {"Brevaned", "readme.txt", "a b.exe", ".hidden"})
        EXPECT_TRUE(IsPlainFileName(good)) << good;
    // The empty name, "." and "..", either slash kind and control characters like newline are all
    // refused.
    for (const char* bad : {"", ".", "..", "a/b", "..\\x", "/etc/passwd", "a\nb"})
        EXPECT_FALSE(IsPlainFileName(bad)) << bad;
}

TEST(Launcher, ParsesCommandTexts) {
    std::string program, folder;
    std::vector<std::string> arguments;
    // The optional "cd folder ;" prefix sets the working folder. Double quotes keep "b c" as one
    // argument.
    ASSERT_TRUE(CProgramLauncher::Parse("cd /work ; tool -a \"b c\"", program, arguments, folder));
    EXPECT_EQ(folder, "/work");
    EXPECT_EQ(program, "tool");
    EXPECT_EQ(arguments, (std::vector<std::string>{"-a", "b c"}));
    // "cd" matches in any case, and the spaces around ';' are optional.
    ASSERT_TRUE(CProgramLauncher::Parse("CD x;prog", program, arguments, folder));
    EXPECT_EQ(folder, "x");
    EXPECT_EQ(program, "prog");
    // "cd" only counts at the start, and it needs a ';' after the folder.
    EXPECT_FALSE(CProgramLauncher::Parse("tool cd x ;", program, arguments, folder));
    EXPECT_FALSE(CProgramLauncher::Parse("cd x tool", program, arguments, folder));
    EXPECT_FALSE(CProgramLauncher::Parse("   ", program, arguments, folder));
}

TEST(Launcher, RunsWithAnArgumentListAndWaitsForTheExitCode) {
    TempDir dir;
    std::string script = dir.file("exit with.sh");
    // The script exits 3 only if it gets "a b;c" as one argument. That holds only when no shell
    // splits it at the space or the ';'.
    WriteBytes(script, "#!/bin/sh\n[ \"$1\" = 'a b;c' ] && exit 3\nexit 1\n");
    ::chmod(script.c_str(), 0755);
    CProgramLauncher launcher;
    // The script's own path contains a space, and the call waits and returns the exit code.
    EXPECT_EQ(launcher.Execute(script, {"a b;c"}, dir.path(), true), 3);
    // A program that cannot be started gives -1.
    EXPECT_EQ(launcher.Execute("definitely-no-such-program", {}, "", true), -1);
    std::string target;
    ::symlink(script.c_str(), dir.file("link").c_str());
    // The link resolves to the canonical path of its target. A regular file is not a shortcut.
    EXPECT_TRUE(CProgramLauncher::ResolveShortcut(dir.file("link"), target));
    EXPECT_EQ(target, std::filesystem::canonical(script).string());
    EXPECT_FALSE(CProgramLauncher::ResolveShortcut(script, target));
}

namespace {

// Environment variables set for one test and put back afterwards.
class CScopedEnvironment {
public:
    // The earlier state is recorded before any change. A null value unsets the variable instead of
    // setting it.
    void Set(const char* name, const std::string* value) {
        const char* old = std::getenv(name);
        m_saved.push_back({name, old != nullptr, old ? old : ""});
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // Restores in reverse order, so a name set twice ends at its value from before the first Set.
    ~CScopedEnvironment() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->had)
                ::setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                ::unsetenv(it->name.c_str());
        }
    }

private:
    struct SSaved {
        std::string name;
        bool had;
        std::string value;
    };
    std::vector<SSaved> m_saved;
};

// A desktop of the test's own: its data and settings folders, no desktop
// session, and `program` as the default application of plain text through
// the entry "bv-textviewer.desktop" made of `entry` (its Exec line last).
class CStandInDesktop {
public:
    // The "none" folder stays empty. Pointing the system data and config search paths at it hides
    // every installed entry and association, so only this entry is found.
    CStandInDesktop(const TempDir& dir, const std::string& entry) {
        for (const char* folder : {"data/applications", "config", "none"})
            std::filesystem::create_directories(dir.file(folder));
        m_data = dir.file("data");
        m_config = dir.file("config");
        m_none = dir.file("none");
        m_environment.Set("XDG_DATA_HOME", &m_data);
        m_environment.Set("XDG_CONFIG_HOME", &m_config);
        m_environment.Set("XDG_DATA_DIRS", &m_none);
        m_environment.Set("XDG_CONFIG_DIRS", &m_none);
        // These are cleared so the launcher sees no running desktop session.
        for (const char* desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                    "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID"})
            m_environment.Set(desktop, nullptr);
        WriteBytes(dir.file("data/applications/bv-textviewer.desktop"), entry);
        WriteBytes(dir.file("config/mimeapps.list"),
                   "[Default Applications]\ntext/plain=bv-textviewer.desktop\n");
    }
    // Programs of `folder` come before the system's.
    void PutOnPath(const std::string& folder) {
        const char* path = std::getenv("PATH");
        // If PATH is unset, the system folders are written out explicitly.
        m_path = folder + ":" + (path ? path : "/usr/bin:/bin");
        m_environment.Set("PATH", &m_path);
    }

private:
    CScopedEnvironment m_environment;
    // Set only copies these strings into the environment, so destroying them before m_environment
    // restores it is harmless.
    std::string m_data, m_config, m_none, m_path;
};

// A program that writes its arguments one a line to the file "args" beside
// it and exits with 7.
std::string MakeArgumentWriter(const std::string& path) {
    // Exit code 7 tells a real run of this program apart from -1 and other failures.
    WriteBytes(path,
               "#!/bin/sh\nfor a; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"\n"
               "exit 7\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

class CRecordingLauncher : public CProgramLauncher {
public:
    // Records each report instead of the base behaviour, so tests can count them and check the
    // command.
    void ReportError(int error, const std::string& command) override {
        reports.emplace_back(error, command);
    }
    std::vector<std::pair<int, std::string>> reports;
};

} // namespace

// A document runs in the program its MIME type is associated with on this
// desktop, and the launcher waits for that program's end and exit code. The
// desktop entry's field codes become whole arguments: no name, however
// written, reaches a shell.
TEST(Launcher, ADocumentRunsInTheProgramOfItsTypeAndIsWaitedFor) {
    TempDir dir;
    const std::string viewer = MakeArgumentWriter(dir.file("text viewer"));
    // The Exec line of the Desktop Action group must be ignored; only [Desktop Entry] counts. The
    // expected arguments below trace the field codes: %c becomes the Name, %% becomes "%", the
    // quoted "a \\$b" unescapes to "a $b", %f becomes the document, %i becomes "--icon" and the
    // Icon, and %d adds nothing.
    CStandInDesktop desktop(dir, "[Desktop Action Other]\nExec=/bin/false\n"
                                 "[Desktop Entry]\nType=Application\nName=Text viewer\n"
                                 "Icon=bv-text\nMimeType=text/plain;\nExec=\"" +
                                     viewer + "\" --title %c %% \"a \\\\$b\" %f %i %d\n");
    // The ';' and "$(touch made)" in the name would create the file "made" if a shell ever saw
    // this path.
    const std::string document = dir.file("read me; $(touch made).txt");
    WriteBytes(document, "Release notes\n");

    CRecordingLauncher launcher;
    std::vector<std::string> command;
    // The first word of the found command is the viewer itself, unquoted.
    ASSERT_TRUE(CProgramLauncher::FindExecutable(document, command));
    EXPECT_EQ(command.front(), viewer);
    EXPECT_EQ(launcher.Execute(document, {}, "", true), 7);
    EXPECT_EQ(ReadBytes(dir.file("args")),
              "--title\nText viewer\n%\na $b\n" + document + "\n--icon\nbv-text\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("made")));
    EXPECT_TRUE(launcher.reports.empty());

    // A type that no program is associated with: reported, and -1.
    const std::string picture = dir.file("picture.png");
    // PNG signature bytes followed by zeros. Nothing in this desktop handles that type, so lookup
    // fails and Execute reports the document once.
    WriteBytes(picture, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\0'));
    EXPECT_FALSE(CProgramLauncher::FindExecutable(picture, command));
    EXPECT_EQ(launcher.Execute(picture, {}, "", true), -1);
    ASSERT_EQ(launcher.reports.size(), 1u);
    EXPECT_EQ(launcher.reports[0].second, picture);
}

// A program whose entry asks for a terminal runs in the desktop's terminal,
// which is what is waited for; without one it would run unseen.
TEST(Launcher, AProgramThatAsksForATerminalRunsInTheDesktopsTerminal) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("bin"));
    // The stand-in terminal records its arguments and runs what follows -e.
    WriteBytes(dir.file("bin/x-terminal-emulator"),
               "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/terminal\"\n"
               "[ \"$1\" = -e ] || exit 99\nshift\nexec \"$@\"\n");
    ::chmod(dir.file("bin/x-terminal-emulator").c_str(), 0755);
    const std::string editor = MakeArgumentWriter(dir.file("editor"));
    // Terminal=true makes the launcher wrap the command in x-terminal-emulator, found through
    // PATH.
    CStandInDesktop desktop(dir, "[Desktop Entry]\nType=Application\nName=Editor\n"
                                 "Terminal=true\nExec=" +
                                     editor + " %F\n");
    desktop.PutOnPath(dir.file("bin"));
    const std::string document = dir.file("note.txt");
    WriteBytes(document, "A note\n");

    CRecordingLauncher launcher;
    // The terminal script execs the editor, so the editor's 7 comes back as the terminal's exit
    // code.
    EXPECT_EQ(launcher.Execute(document, {}, "", true), 7);
    EXPECT_TRUE(launcher.reports.empty());
    // The terminal gets -e followed by the editor and the %F document as separate arguments.
    EXPECT_EQ(ReadBytes(dir.file("bin/terminal")), "-e\n" + editor + "\n" + document + "\n");
    EXPECT_EQ(ReadBytes(dir.file("args")), document + "\n");
}

// Copies of the checked program are found by their file name in any case,
// wherever they were started from; another program is not. Closing one
// asks it to end with SIGTERM.
TEST(ProgramFinder, FindsCopiesByNameWhereverStartedAndClosesThemWithSigterm) {
    TempDir dir;
    TempDir elsewhere;
    std::string sleeper = dir.file("sleeper");
    std::string shouting = elsewhere.file("SLEEPER");
    // Both copies are real sleep programs under new names, one of them in upper case and in a
    // second folder.
    std::filesystem::copy_file("/bin/sleep", sleeper);
    std::filesystem::copy_file("/bin/sleep", shouting);
    pid_t pid = Spawn({sleeper, "60"});
    pid_t copy = Spawn({shouting, "60"});
    // This one runs under the name "sleep", so it must not match.
    pid_t other = Spawn({"/bin/sleep", "60"});
    // Only this test's copies: another test may run its own at the same time.
    auto ours = [&](std::vector<SRunningProgram> copies) {
        copies.erase(std::remove_if(copies.begin(), copies.end(),
                                    [&](const SRunningProgram& p) {
                                        return p.path != sleeper && p.path != shouting;
                                    }),
                     copies.end());
        return copies;
    };
    std::vector<SRunningProgram> found;
    // Polled, because the spawned processes may not yet show up under their new paths.
    ASSERT_TRUE(WaitUntil([&] {
        found = ours(FindRunningCopies("/opt/program/Sleeper"));
        return found.size() == 2;
    }));
    std::sort(found.begin(), found.end(),
              [](const SRunningProgram& a, const SRunningProgram& b) { return a.path < b.path; });
    // After sorting by path, which copy comes first depends on how the two temporary folders sort.
    const bool dirFirst = dir.path() < elsewhere.path();
    const SRunningProgram& mine = found[dirFirst ? 0 : 1];
    EXPECT_EQ(mine.pid, pid);
    EXPECT_EQ(mine.title, "sleeper");
    EXPECT_EQ(found[dirFirst ? 1 : 0].pid, copy);
    // An empty path matches nothing.
    EXPECT_TRUE(FindRunningCopies("").empty());
    // The process must end by SIGTERM, as waitpid's status shows, and afterwards only the other
    // copy is found.
    EXPECT_TRUE(CloseProgram(mine));
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(ours(FindRunningCopies(sleeper)).size(), 1u);
    StopProcess(copy);
    StopProcess(other);
}

// The user's default language id is the locale's, the one the manifest's
// LANG_CODE entries name.
TEST(UpdaterTexts, TheUsersLanguageIsTheLocales) {
    // LC_ALL is saved so it can be put back after the loop.
    const char* saved = std::getenv("LC_ALL");
    const std::string before = saved ? saved : "";
    const struct {
        const char* locale;
        std::uint16_t id;
    } cases[] = {{"de_DE.UTF-8", 0x0407}, {"fr_FR.UTF-8", 0x040C}, {"ja_JP.UTF-8", 0x0411},
                 {"ko_KR.UTF-8", 0x0412}, {"en_US.UTF-8", 0x0409}, {"C", 0x0409},
                 {"en_GB.UTF-8", 0x0809}, {"nl_NL.UTF-8", 0x0413}, {"zh_TW.UTF-8", 0x0404}};
    for (const auto& c : cases) {
        ::setenv("LC_ALL", c.locale, 1);
        // The plain "C" locale gives the same id as en_US.
        EXPECT_EQ(UserLanguage(), c.id) << c.locale;
    }
    // An empty saved value is put back as unset.
    if (before.empty())
        ::unsetenv("LC_ALL");
    else
        ::setenv("LC_ALL", before.c_str(), 1);
}
