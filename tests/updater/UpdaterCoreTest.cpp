#include <gtest/gtest.h>

#include "UpdaterServers.h"
#include "updater/core/ProgramFinder.h"
#include "updater/core/ProgramLauncher.h"
#include "updater/core/UpdateManifest.h"
#include "updater/core/Verify.h"
#include "updater/core/Version.h"

using namespace kestrin;

TEST(Manifest, LinesKeysValuesAndComments) {
    CUpdateManifest manifest;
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
    EXPECT_EQ(manifest.GetValue("KEY"), "a=b");
    EXPECT_EQ(manifest.GetValue("TAB"), "value");
    EXPECT_EQ(manifest.GetValue("NOTE"), "value");
    EXPECT_EQ(manifest.At(3).comment, " note");
    EXPECT_EQ(manifest.GetValue("[f0001]GetURL"), "http://h/x.bin");
    EXPECT_EQ(manifest.GetValue("key"), "lower");
    EXPECT_EQ(manifest.GetValue("LONELY"), "");
    EXPECT_EQ(manifest.GetValue("LONG")->size(), 5000u);
    EXPECT_FALSE(manifest.GetValue("missing"));
    EXPECT_TRUE(manifest.At(0).isComment);

    long number = -1;
    CUpdateManifest numbers;
    numbers.LoadText("N=12abc\nZ=none\n");
    EXPECT_TRUE(numbers.GetInt("N", number));
    EXPECT_EQ(number, 12);
    EXPECT_TRUE(numbers.GetInt("Z", number));
    EXPECT_EQ(number, 0);
    number = 5;
    EXPECT_FALSE(numbers.GetInt("missing", number));
    EXPECT_EQ(number, 5);
    numbers.RemoveAt(-1);
    numbers.RemoveKey("N");
    EXPECT_FALSE(numbers.GetValue("N"));
    EXPECT_EQ(numbers.Count(), 1u);

    CUpdateManifest missing;
    EXPECT_EQ(missing.Load("/nonexistent/new_softinfo.ini"), 0u);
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
    EXPECT_FALSE(info.Load(dir.file("Brevaned")));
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
    EXPECT_TRUE(VerifySignature(data, signature, signer.PublicKey()));
    EXPECT_FALSE(VerifySignature(data + " ", signature, signer.PublicKey()));
    EXPECT_FALSE(VerifySignature(data, stranger.Sign(data), signer.PublicKey()));
    EXPECT_FALSE(VerifySignature(data, signature.substr(1), signer.PublicKey()));
    EXPECT_FALSE(VerifySignature(data, signature, "not a key"));
    EXPECT_FALSE(VerifySignature(data, signature, kDefaultUpdatePublicKey));

    TempDir dir;
    WriteBytes(dir.file("f"), "abc");
    EXPECT_EQ(Sha256OfFile(dir.file("f")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE(FileMatchesSha256(
        dir.file("f"), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
    EXPECT_FALSE(FileMatchesSha256(dir.file("f"), ""));
    EXPECT_FALSE(FileMatchesSha256(dir.file("missing"), Sha256OfFile(dir.file("f"))));
}

TEST(Verification, PlainFileNames) {
    for (const char* good : {"Brevaned", "readme.txt", "a b.exe", ".hidden"})
        EXPECT_TRUE(IsPlainFileName(good)) << good;
    for (const char* bad : {"", ".", "..", "a/b", "..\\x", "/etc/passwd", "a\nb"})
        EXPECT_FALSE(IsPlainFileName(bad)) << bad;
}

TEST(Launcher, ParsesCommandTexts) {
    std::string program, folder;
    std::vector<std::string> arguments;
    ASSERT_TRUE(CProgramLauncher::Parse("cd /work ; tool -a \"b c\"", program, arguments, folder));
    EXPECT_EQ(folder, "/work");
    EXPECT_EQ(program, "tool");
    EXPECT_EQ(arguments, (std::vector<std::string>{"-a", "b c"}));
    ASSERT_TRUE(CProgramLauncher::Parse("CD x;prog", program, arguments, folder));
    EXPECT_EQ(folder, "x");
    EXPECT_EQ(program, "prog");
    EXPECT_FALSE(CProgramLauncher::Parse("tool cd x ;", program, arguments, folder));
    EXPECT_FALSE(CProgramLauncher::Parse("cd x tool", program, arguments, folder));
    EXPECT_FALSE(CProgramLauncher::Parse("   ", program, arguments, folder));
}

TEST(Launcher, RunsWithAnArgumentListAndWaitsForTheExitCode) {
    TempDir dir;
    std::string script = dir.file("exit with.sh");
    WriteBytes(script, "#!/bin/sh\n[ \"$1\" = 'a b;c' ] && exit 3\nexit 1\n");
    ::chmod(script.c_str(), 0755);
    CProgramLauncher launcher;
    EXPECT_EQ(launcher.Execute(script, {"a b;c"}, dir.path(), true), 3);
    EXPECT_EQ(launcher.Execute("definitely-no-such-program", {}, "", true), -1);
    std::string target;
    ::symlink(script.c_str(), dir.file("link").c_str());
    EXPECT_TRUE(CProgramLauncher::ResolveShortcut(dir.file("link"), target));
    EXPECT_EQ(target, std::filesystem::canonical(script).string());
    EXPECT_FALSE(CProgramLauncher::ResolveShortcut(script, target));
}

TEST(ProgramFinder, FindsOnlyTheProgramOfTheFolderAndClosesItWithSigterm) {
    TempDir dir;
    std::string sleeper = dir.file("sleeper");
    std::filesystem::copy_file("/bin/sleep", sleeper);
    pid_t pid = Spawn({sleeper, "60"});
    pid_t other = Spawn({"/bin/sleep", "60"});
    CRunningProgramList list;
    ASSERT_TRUE(WaitUntil([&] {
        list.Build(sleeper);
        return list.Programs().size() == 1;
    }));
    EXPECT_EQ(list.Programs()[0].pid, pid);
    EXPECT_EQ(list.Programs()[0].title, "sleeper");
    EXPECT_TRUE(CloseProgram(list.Programs()[0]));
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    list.Build(sleeper);
    EXPECT_TRUE(list.Programs().empty());
    StopProcess(other);
}
