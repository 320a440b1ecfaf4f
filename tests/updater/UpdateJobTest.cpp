#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "UpdaterServers.h"
#include "platform/ThreadPriority.h"
#include "platform/UniqueFd.h"
#include "store/ServerConfig.h"
#include "updater/core/ProgramFinder.h"
#include "updater/core/UpdateJob.h"
#include "updater/core/UpdaterTexts.h"
#include "updater/core/Verify.h"
#include "updater/core/Version.h"

using namespace kestrin;

namespace {

// Programs are compared without gtest's diff of the two: for binaries of
// megabytes it takes minutes and gigabytes, where the sizes tell enough.
testing::AssertionResult HoldsBytes(const std::string& file, const std::string& expected) {
    const std::string held = ReadWhole(file);
    if (held == expected)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << file << " holds " << held.size() << " bytes, not the "
                                       << expected.size() << " expected";
}

struct SReport {
    int code;
    long value;
    std::string text;
};

// Stands in for the dialog: records the reports and answers Yes to every
// question about closing a running program.
class CRecordingSink : public IUpdateSink {
public:
    void Status(int code, long value, const std::string* text) override {
        std::lock_guard<std::mutex> guard(lock);
        reports.push_back({code, value, text ? *text : std::string()});
    }
    void Transfer(int, long) override {}
    int CloseRunningPrograms(const std::string& checkFilePath,
                             std::vector<SRunningProgram>& confirmed) override {
        int found = 0;
        for (const SRunningProgram& program : FindRunningCopies(checkFilePath)) {
            // Copies of other tests' program folders are none of this one's.
            if (program.path != std::filesystem::weakly_canonical(checkFilePath).string())
                continue;
            ++found;
            closed.push_back(program.pid);
            confirmed.push_back(program);
        }
        return found;
    }
    void ProgramsRunning() override {}
    void SelfExit() override { ++selfExits; }
    void LaunchFailed(const std::string& message) override { launchFailures.push_back(message); }

    const SReport& Last() const { return reports.back(); }
    bool Has(int code) const {
        for (const SReport& r : reports) {
            if (r.code == code)
                return true;
        }
        return false;
    }
    std::mutex lock;
    std::vector<SReport> reports;
    std::vector<pid_t> closed;
    std::vector<std::string> launchFailures;
    int selfExits = 0;
};

class UpdateJob : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder :
             {"program", "www/files", "www/software", "home/config", "home/run", "home/tmp"})
            std::filesystem::create_directories(scratch.file(folder));
        std::filesystem::copy_file(BREVANED_PATH, Program("Brevaned"));
        oldProgram = ReadWhole(Program("Brevaned"));
        // Data after the end of an ELF image leaves it runnable: the new
        // release is the same server with its own bytes.
        newProgram = oldProgram + "\n-- release 2.0.1 --\n";
        oldStamp = "FileVersion=1.0.3\nPrivateBuild=0\n";
        newStamp = "FileVersion=2.0.1\nPrivateBuild=120\n";
        WriteBytes(Program("Brevaned.version"), oldStamp);
        WriteBytes(Www("files/Brevaned"), newProgram);
        WriteBytes(Www("files/Brevaned.version"), newStamp);

        std::filesystem::permissions(scratch.file("home/run"), std::filesystem::perms::owner_all);
        // The server's runtime folder is this updater's too, as when the
        // server starts it.
        for (const auto& [name, folder] :
             {std::pair{"TMPDIR", "home/tmp"}, std::pair{"XDG_RUNTIME_DIR", "home/run"}}) {
            const char* value = std::getenv(name);
            saved.emplace_back(name, value ? value : "");
            ::setenv(name, scratch.file(folder).c_str(), 1);
        }
    }
    void TearDown() override {
        StopProcess(server);
        for (const auto& [name, value] : saved) {
            if (value.empty())
                ::unsetenv(name.c_str());
            else
                ::setenv(name.c_str(), value.c_str(), 1);
        }
    }

    std::string Program(const std::string& name) const { return scratch.file("program/" + name); }
    std::string Www(const std::string& name) const { return scratch.file("www/" + name); }

    // The manifest of one session of four entries: the server and its
    // version stamp, each replacing the installed file.
    std::map<std::string, std::string> Entries(const std::string& host) const {
        return {
            {"LANG_CODE[0x0409]", "E"},
            {"[E][MainInfo]MaxSession", "1"},
            {"[E][MainInfo]Session_0001", "Brevaned_Enterprise"},
            {"[UpdateSessionChkFName]Brevaned_Enterprise", "Brevaned"},
            {"[UpdateSessionVersion]Brevaned_Enterprise", "2.0.1"},
            {"[UpdateSessionBuild]Brevaned_Enterprise", "120"},
            {"[UpdateSessionCount]Brevaned_Enterprise", "4"},
            {"[UpdateSessionName]Brevaned_Enterprise", "srv"},
            {"[srv0001]GetURL", "http://" + host + "/old/Brevaned"},
            {"[srv0001]Action", "RemoveContent"},
            {"[srv0002]GetURL", "http://" + host + "/files/Brevaned"},
            {"[srv0002]Action", "MoveContent"},
            {"[srv0002]SHA256", Sha256OfFile(Www("files/Brevaned"))},
            {"[srv0002]Size", std::to_string(newProgram.size())},
            {"[srv0003]GetURL", "http://" + host + "/old/Brevaned.version"},
            {"[srv0003]Action", "RemoveContent"},
            {"[srv0004]GetURL", "http://" + host + "/files/Brevaned.version"},
            {"[srv0004]Action", "MoveContent"},
            {"[srv0004]SHA256", Sha256OfFile(Www("files/Brevaned.version"))},
            {"[srv0004]Size", std::to_string(newStamp.size())},
        };
    }
    void Publish(const std::map<std::string, std::string>& entries, const CTestSigner& by,
                 const std::string& padding = "") {
        std::string text = "; files of the current release\r\n" + padding;
        for (const auto& [key, value] : entries)
            text += key + "=" + value + "\r\n";
        WriteBytes(Www("software/new_softinfo.ini"), text);
        WriteBytes(Www("software/new_softinfo.ini.sig"), by.Sign(text));
    }
    SJobSettings Settings(const std::string& host) const {
        SJobSettings settings;
        settings.programDir = scratch.file("program");
        settings.session = "brevaned_enterprise";
        settings.source.host = host;
        settings.source.publicKey = signer.PublicKey();
        settings.langId = 0x0409;
        settings.receiveWait = 5;
        return settings;
    }
    std::shared_ptr<CHTTPWorkThread> Run(const SJobSettings& settings) {
        auto job = CHTTPWorkThread::Create(settings, sink);
        job->DoUpdate();
        return job;
    }

    void StartServer() {
        std::string home = scratch.file("home");
        ::unlink(ServerSocketPath().c_str());
        server = Spawn({Program("Brevaned")},
                       {"XDG_CONFIG_HOME=" + home + "/config", "XDG_RUNTIME_DIR=" + home + "/run",
                        "TMPDIR=" + home + "/tmp", "QT_QPA_PLATFORM=offscreen", "LANG=C"});
        ASSERT_GT(server, 0);
        ASSERT_TRUE(WaitUntil([] { return std::filesystem::exists(ServerSocketPath()); }, 60000));
    }
    // TRUE when the server ended by itself within a generous wait.
    bool ServerEnded() {
        int status = 0;
        bool ended =
            WaitUntil([&] { return ::waitpid(server, &status, WNOHANG) == server; }, 60000);
        if (ended)
            server = -1;
        return ended;
    }
    // The job ended with the message of `textId` and applied nothing.
    void ExpectEndedUnapplied(const CHTTPWorkThread& job, unsigned textId, const std::string& arg) {
        ASSERT_FALSE(sink->reports.empty());
        EXPECT_EQ(sink->Last().code, kReportEnded);
        EXPECT_EQ(sink->Last().text, Format(Text(textId), arg.c_str()));
        EXPECT_FALSE(sink->Has(kReportApplying));
        EXPECT_TRUE(job.Applied().empty());
        ExpectOldProgramInPlace();
    }
    void ExpectOldProgramInPlace() {
        EXPECT_TRUE(HoldsBytes(Program("Brevaned"), oldProgram));
        EXPECT_EQ(ReadWhole(Program("Brevaned.version")), oldStamp);
    }

    TempDir scratch;
    CTestSigner signer;
    std::shared_ptr<CRecordingSink> sink = std::make_shared<CRecordingSink>();
    std::string oldProgram, newProgram, oldStamp, newStamp;
    std::vector<std::pair<std::string, std::string>> saved;
    pid_t server = -1;
};

} // namespace

TEST_F(UpdateJob, UpdatesAProgramFolderWithARunningServerAndStartsItAgain) {
    CNginx nginx(scratch.file("www"),
                 "  location = /moved/Brevaned.version { return 302 /files/Brevaned.version; }");
    auto entries = Entries(nginx.Host());
    // The stamp comes through a redirect.
    entries["[srv0004]GetURL"] = nginx.Url("/moved/Brevaned.version");
    Publish(entries, signer);
    // An earlier attempt was cut half-way: the download resumes.
    std::filesystem::create_directories(Program("update"));
    WriteBytes(Program("update/Brevaned"), newProgram.substr(0, newProgram.size() / 2));

    bv::CServerConfig config;
    config.Port = 0;
    std::filesystem::create_directories(scratch.file("home/config/brevaned"));
    ASSERT_TRUE(config.Save2File(scratch.file("home/config/brevaned")));
    StartServer();

    auto job = Run(Settings(nginx.Host()));
    ASSERT_EQ(sink->Last().code, kReportCompleted) << sink->Last().text;
    // The server was asked to exit over its local socket and did.
    ASSERT_EQ(sink->closed.size(), 1u);
    EXPECT_TRUE(ServerEnded());
    EXPECT_EQ(job->Applied(), (std::vector<std::string>{"Brevaned", "Brevaned", "Brevaned.version",
                                                        "Brevaned.version"}));
    EXPECT_TRUE(HoldsBytes(Program("Brevaned"), newProgram));
    EXPECT_EQ(ReadWhole(Program("Brevaned.version")), newStamp);
    struct stat info {};
    ASSERT_EQ(::stat(Program("Brevaned").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    // The last request's line shows that all lines are there.
    ASSERT_TRUE(nginx.Logged("\"GET /files/Brevaned.version HTTP/1.0\" 200"));
    std::string log = nginx.AccessLog();
    EXPECT_NE(log.find("\"GET /files/Brevaned HTTP/1.0\" 206"), std::string::npos);
    EXPECT_NE(log.find("\"GET /moved/Brevaned.version HTTP/1.0\" 302"), std::string::npos);
    EXPECT_EQ(log.find("/old/"), std::string::npos);

    // The updated server starts and takes its Exit command again; the
    // command goes to the process asked about, or to none.
    StartServer();
    EXPECT_EQ(SendServerExit(::getpid()), EServerExit::NotReached);
    EXPECT_EQ(SendServerExit(server), EServerExit::Exiting);
    EXPECT_TRUE(ServerEnded());
}

TEST_F(UpdateJob, GoesThroughTheProxy) {
    CNginx nginx(scratch.file("www"));
    TempDir empty;
    CNginx proxy(empty.path(), "  location / { proxy_pass http://127.0.0.1:" +
                                   std::to_string(nginx.Port()) + "; }");
    Publish(Entries(nginx.Host()), signer);
    SJobSettings settings = Settings(nginx.Host());
    settings.useProxy = true;
    settings.proxyHost = "127.0.0.1";
    settings.proxyPort = proxy.Port();
    Run(settings);
    ASSERT_EQ(sink->Last().code, kReportCompleted) << sink->Last().text;
    EXPECT_TRUE(HoldsBytes(Program("Brevaned"), newProgram));
    ASSERT_TRUE(proxy.Logged("/files/Brevaned.version HTTP/1.0\" 200"));
    std::string log = proxy.AccessLog();
    EXPECT_NE(log.find("GET http://" + nginx.Host() + "/software/new_softinfo.ini HTTP/1.0"),
              std::string::npos);
    EXPECT_NE(log.find("GET http://" + nginx.Host() + "/files/Brevaned HTTP/1.0"),
              std::string::npos);
}

TEST_F(UpdateJob, AnythingUnverifiedOrMissingAppliesNothing) {
    CNginx nginx(scratch.file("www"));
    CTestSigner stranger;
    struct SCase {
        const char* name;
        std::function<void(std::map<std::string, std::string>&)> change;
        std::function<void()> afterPublish;
        const CTestSigner* by;
        unsigned textId;
        std::string arg;
    };
    std::vector<SCase> cases = {
        {"tampered file", nullptr,
         [&] {
             std::string altered = newProgram;
             altered[altered.size() / 2] ^= 1;
             WriteBytes(Www("files/Brevaned"), altered);
         },
         &signer, 2013, "Brevaned"},
        {"tampered manifest", nullptr,
         [&] {
             std::string text = ReadWhole(Www("software/new_softinfo.ini"));
             text.replace(text.find("2.0.1"), 5, "9.0.1");
             WriteBytes(Www("software/new_softinfo.ini"), text);
         },
         &signer, 2012, "new_softinfo.ini"},
        {"signed by another key", nullptr, nullptr, &stranger, 2012, "new_softinfo.ini"},
        {"unsigned", nullptr, [&] { ::unlink(Www("software/new_softinfo.ini.sig").c_str()); },
         &signer, 2012, "new_softinfo.ini"},
        {"failed download", nullptr, [&] { ::unlink(Www("files/Brevaned.version").c_str()); },
         &signer, 2001, "Brevaned.version"},
        {"file name leaving the folder",
         [&](auto& e) { e["[srv0004]GetURL"] = nginx.Url("/files/.."); }, nullptr, &signer, 2014,
         nginx.Url("/files/..")},
        {"check file outside the folder",
         [](auto& e) { e["[UpdateSessionChkFName]Brevaned_Enterprise"] = "../program/Brevaned"; },
         nullptr, &signer, 2014, "../program/Brevaned"},
        {"file without its hash", [](auto& e) { e.erase("[srv0002]SHA256"); }, nullptr, &signer,
         2002, "new_softinfo.ini"},
        {"file without its size", [](auto& e) { e.erase("[srv0004]Size"); }, nullptr, &signer, 2002,
         "new_softinfo.ini"},
        // Two files fetched to one local name would overwrite each other.
        {"one name fetched twice",
         [&](auto& e) {
             e["[srv0003]GetURL"] = nginx.Url("/other/Brevaned");
             e["[srv0003]Action"] = "MoveContent";
             e["[srv0003]SHA256"] = e["[srv0002]SHA256"];
             e["[srv0003]Size"] = e["[srv0002]Size"];
         },
         nullptr, &signer, 2018, "Brevaned"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(Www("files/Brevaned"), newProgram);
        WriteBytes(Www("files/Brevaned.version"), newStamp);
        auto entries = Entries(nginx.Host());
        if (c.change)
            c.change(entries);
        Publish(entries, *c.by);
        if (c.afterPublish)
            c.afterPublish();
        sink->reports.clear();
        auto job = Run(Settings(nginx.Host()));
        ExpectEndedUnapplied(*job, c.textId, c.arg);
        if (c.textId == 2013 || c.textId == 2016) {
            // A damaged download is not kept for a resume.
            EXPECT_FALSE(std::filesystem::exists(Program("update/Brevaned")));
        }
    }
}

TEST_F(UpdateJob, AnInstalledReleaseAsNewAsTheManifestsNeedsNothing) {
    CNginx nginx(scratch.file("www"));
    auto entries = Entries(nginx.Host());
    entries["[UpdateSessionVersion]Brevaned_Enterprise"] = "1.0.3";
    entries["[UpdateSessionBuild]Brevaned_Enterprise"] = "0";
    Publish(entries, signer);
    auto job = Run(Settings(nginx.Host()));
    EXPECT_EQ(sink->Last().code, kReportCompleted);
    EXPECT_TRUE(job->Applied().empty());
    ASSERT_TRUE(nginx.Logged("/software/new_softinfo.ini.sig"));
    EXPECT_EQ(nginx.AccessLog().find("/files/"), std::string::npos);
    ExpectOldProgramInPlace();
}

// A session that lacks what its comparison needs is skipped whole: none of
// its files is fetched or applied, however well signed and hashed.
TEST_F(UpdateJob, ASessionWithoutWhatItIsComparedByIsSkipped) {
    CNginx nginx(scratch.file("www"));
    for (const char* missing :
         {"[UpdateSessionVersion]Brevaned_Enterprise", "[UpdateSessionBuild]Brevaned_Enterprise",
          "[UpdateSessionChkFName]Brevaned_Enterprise"}) {
        SCOPED_TRACE(missing);
        auto entries = Entries(nginx.Host());
        entries.erase(missing);
        Publish(entries, signer);
        sink->reports.clear();
        auto job = Run(Settings(nginx.Host()));
        EXPECT_EQ(sink->Last().code, kReportCompleted) << sink->Last().text;
        EXPECT_TRUE(job->Files().empty());
        EXPECT_TRUE(job->Applied().empty());
        ExpectOldProgramInPlace();
    }
    ASSERT_TRUE(nginx.Logged("/software/new_softinfo.ini.sig"));
    EXPECT_EQ(nginx.AccessLog().find("/files/"), std::string::npos);
}

// The language pack carries a version stamp of its own, as built: a session
// that checks it is decided by that stamp, never skipped for want of one.
TEST_F(UpdateJob, ASessionOfTheLanguagePackIsDecidedByThePacksOwnStamp) {
    const std::string pack = "GLOSSKIT_KOR.so";
    std::filesystem::copy_file(KOREAN_PACK_PATH, Program(pack));
    std::filesystem::copy_file(std::string(KOREAN_PACK_PATH) + ".version",
                               Program(pack + ".version"));
    CFileVersionInfo stamp;
    ASSERT_TRUE(stamp.Load(Program(pack)));
    const std::string oldPack = ReadWhole(Program(pack));
    const std::string newPack = oldPack + "\n-- pack of the next release --\n";
    WriteBytes(Www("files/" + pack), newPack);
    CNginx nginx(scratch.file("www"));
    const struct {
        const char* name;
        std::string build;
        bool updated;
    } cases[] = {
        {"the installed build", stamp.GetValue("PrivateBuild"), false},
        {"a later build", "9999", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Publish({{"LANG_CODE[0x0409]", "E"},
                 {"[E][MainInfo]MaxSession", "1"},
                 {"[E][MainInfo]Session_0001", "Glosskit_Kor"},
                 {"[UpdateSessionChkFName]Glosskit_Kor", pack},
                 {"[UpdateSessionVersion]Glosskit_Kor", stamp.GetValue("FileVersion")},
                 {"[UpdateSessionBuild]Glosskit_Kor", c.build},
                 {"[UpdateSessionCount]Glosskit_Kor", "2"},
                 {"[UpdateSessionName]Glosskit_Kor", "pak"},
                 {"[pak0001]GetURL", nginx.Url("/old/" + pack)},
                 {"[pak0001]Action", "RemoveContent"},
                 {"[pak0002]GetURL", nginx.Url("/files/" + pack)},
                 {"[pak0002]Action", "MoveContent"},
                 {"[pak0002]SHA256", Sha256OfFile(Www("files/" + pack))},
                 {"[pak0002]Size", std::to_string(newPack.size())}},
                signer);
        SJobSettings settings = Settings(nginx.Host());
        settings.session = "Glosskit_Kor";
        auto job = Run(settings);
        ASSERT_EQ(sink->Last().code, kReportCompleted) << sink->Last().text;
        EXPECT_EQ(job->Applied().size(), c.updated ? 2u : 0u);
        EXPECT_TRUE(HoldsBytes(Program(pack), c.updated ? newPack : oldPack));
    }
}

TEST_F(UpdateJob, WhatIsLongerThanItsBoundOrFillsTheDiskAppliesNothing) {
    CNginx nginx(scratch.file("www"));
    struct SCase {
        const char* name;
        std::function<void()> publish;
        long long diskMargin;
        unsigned textId;
        std::string arg;
        const char* removed; // the download that must not stay behind
    };
    std::vector<SCase> cases = {
        {"manifest over its bound",
         [&] {
             std::string padding;
             while (padding.size() <= static_cast<std::size_t>(kMaxManifestBytes))
                 padding += "; padding of a manifest grown past its bound\r\n";
             Publish(Entries(nginx.Host()), signer, padding);
         },
         kDefaultDiskMargin, 2016, "new_softinfo.ini", "update/new_softinfo.ini"},
        {"signature over its bound",
         [&] {
             Publish(Entries(nginx.Host()), signer);
             std::string signature = ReadWhole(Www("software/new_softinfo.ini.sig"));
             WriteBytes(Www("software/new_softinfo.ini.sig"),
                        signature + std::string(static_cast<std::size_t>(kMaxSignatureBytes), 'x'));
         },
         kDefaultDiskMargin, 2016, "new_softinfo.ini.sig", "update/new_softinfo.ini.sig"},
        {"file longer than its manifest says",
         [&] {
             Publish(Entries(nginx.Host()), signer);
             WriteBytes(Www("files/Brevaned"), newProgram + "and more");
         },
         kDefaultDiskMargin, 2016, "Brevaned", "update/Brevaned"},
        {"disk below its margin", [&] { Publish(Entries(nginx.Host()), signer); }, 1LL << 62, 2017,
         "new_softinfo.ini", "update/new_softinfo.ini"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(Www("files/Brevaned"), newProgram);
        WriteBytes(Www("files/Brevaned.version"), newStamp);
        c.publish();
        sink->reports.clear();
        SJobSettings settings = Settings(nginx.Host());
        settings.diskMargin = c.diskMargin;
        auto job = Run(settings);
        ExpectEndedUnapplied(*job, c.textId, c.arg);
        EXPECT_FALSE(std::filesystem::exists(Program(c.removed)));
    }
}

TEST_F(UpdateJob, EachActionRunsOnTheFileOfItsOwnEntry) {
    CNginx nginx(scratch.file("www"));
    auto entries = Entries(nginx.Host());
    // The first entry lacks its action and the third repeats a URL: both are
    // left out without moving the other entries' files.
    entries.erase("[srv0001]Action");
    entries["[srv0003]GetURL"] = nginx.Url("/files/Brevaned");
    Publish(entries, signer);
    auto job = Run(Settings(nginx.Host()));
    ASSERT_EQ(sink->Last().code, kReportCompleted) << sink->Last().text;
    ASSERT_EQ(job->Files().size(), 2u);
    for (const SUpdateFile& file : job->Files())
        EXPECT_EQ(file.localPath, Program("update/" + file.name));
    EXPECT_EQ(job->Applied(), (std::vector<std::string>{"Brevaned", "Brevaned.version"}));
    // Without its removal the installed server is not replaced, and the
    // stamp's move met an installed stamp too: each new file stays in the
    // update folder under its own name.
    EXPECT_TRUE(HoldsBytes(Program("Brevaned"), oldProgram));
    EXPECT_TRUE(HoldsBytes(Program("update/Brevaned"), newProgram));
    EXPECT_EQ(ReadWhole(Program("update/Brevaned.version")), newStamp);
}

// A removal and a move of one name run in their list's order. A removal the
// move then replaces leaves the old file until the new one stands in its
// place; a removal after the move deletes the file, and with it the old one
// the move did not replace. A waited script between the two records what
// the program folder holds at that moment.
TEST_F(UpdateJob, ARemovalAndAMoveOfOneNameRunInTheirOrder) {
    CNginx nginx(scratch.file("www"));
    const std::string probeLog = scratch.file("probe.log");
    const std::string probe = "#!/bin/sh\ncat '" + Program("notes.txt") + "' >> '" + probeLog +
                              "' 2>/dev/null || echo absent >> '" + probeLog + "'\n";
    WriteBytes(Www("files/probe.sh"), probe);
    WriteBytes(Www("files/notes.txt"), "new notes\n");
    const struct {
        const char* name;
        const char* first;
        const char* last;
        bool kept; // notes.txt in the program folder at the end
        const char* endsAs;
    } cases[] = {
        {"remove, then move", "RemoveContent", "MoveContent", true, "new notes\n"},
        {"move, then remove", "MoveContent", "RemoveContent", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(Program("notes.txt"), "old notes\n");
        ::unlink(probeLog.c_str());
        std::filesystem::remove_all(Program("update"));
        auto entries = Entries(nginx.Host());
        for (const char* entry : {"srv0001", "srv0002", "srv0003", "srv0004"}) {
            for (const char* field : {"]GetURL", "]Action", "]SHA256", "]Size"})
                entries.erase(std::string("[") + entry + field);
        }
        entries["[UpdateSessionCount]Brevaned_Enterprise"] = "3";
        const std::pair<std::string, const char*> steps[] = {
            {"srv0001", c.first}, {"srv0002", "ShellExecute_Wait"}, {"srv0003", c.last}};
        for (const auto& [entry, action] : steps) {
            const std::string file =
                std::string(action) == "ShellExecute_Wait" ? "probe.sh" : "notes.txt";
            const bool fetched = std::string(action) != "RemoveContent";
            entries["[" + entry + "]GetURL"] = nginx.Url((fetched ? "/files/" : "/old/") + file);
            entries["[" + entry + "]Action"] = action;
            if (fetched) {
                entries["[" + entry + "]SHA256"] = Sha256OfFile(Www("files/" + file));
                entries["[" + entry + "]Size"] =
                    std::to_string(ReadWhole(Www("files/" + file)).size());
            }
        }
        Publish(entries, signer);
        sink->reports.clear();
        auto job = Run(Settings(nginx.Host()));
        ASSERT_EQ(sink->Last().code, kReportCompleted) << sink->Last().text;
        EXPECT_EQ(job->Applied().size(), 3u);
        EXPECT_TRUE(sink->launchFailures.empty());
        // Neither order leaves the name without a file before its last entry.
        EXPECT_EQ(ReadWhole(probeLog), "old notes\n");
        EXPECT_EQ(std::filesystem::exists(Program("notes.txt")), c.kept);
        if (c.kept) {
            EXPECT_EQ(ReadWhole(Program("notes.txt")), c.endsAs);
        }
    }
}

// The job's thread runs below the rest of the updater, but what it starts
// does not: a program the update runs, the server started again among
// them, keeps the updater's own priority.
TEST_F(UpdateJob, AProgramTheJobRunsKeepsTheUpdatersPriority) {
    bv::StartProcessPriorityRunner();
    const int own = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    if (bv::BackgroundNice() == own)
        GTEST_SKIP() << "the process already runs at the lowest priority";
    CNginx nginx(scratch.file("www"));
    const std::string probeLog = scratch.file("probe.log");
    // The nice value is the 19th field of the process's stat line; the
    // shell's command name holds no blank.
    WriteBytes(Www("files/probe.sh"),
               "#!/bin/sh\ncut -d' ' -f19 /proc/$$/stat > '" + probeLog + "'\n");
    auto entries = Entries(nginx.Host());
    for (const char* entry : {"srv0001", "srv0002", "srv0003", "srv0004"}) {
        for (const char* field : {"]GetURL", "]Action", "]SHA256", "]Size"})
            entries.erase(std::string("[") + entry + field);
    }
    entries["[UpdateSessionCount]Brevaned_Enterprise"] = "1";
    entries["[srv0001]GetURL"] = nginx.Url("/files/probe.sh");
    entries["[srv0001]Action"] = "ShellExecute_Wait";
    entries["[srv0001]SHA256"] = Sha256OfFile(Www("files/probe.sh"));
    entries["[srv0001]Size"] = std::to_string(ReadWhole(Www("files/probe.sh")).size());
    Publish(entries, signer);
    // On the job's own thread, as the dialog runs it.
    auto job = CHTTPWorkThread::Create(Settings(nginx.Host()), sink);
    ASSERT_TRUE(job->Launch());
    job->StartWork();
    const bool ended = WaitUntil(
        [&] {
            std::lock_guard<std::mutex> guard(sink->lock);
            return !sink->reports.empty() && (sink->reports.back().code == kReportCompleted ||
                                              sink->reports.back().code == kReportEnded);
        },
        60000);
    job->StopWork();
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WaitUntil([&] { return job->Finished(); }, 60000));
    ASSERT_EQ(sink->Last().code, kReportCompleted) << sink->Last().text;
    EXPECT_TRUE(sink->launchFailures.empty());
    EXPECT_EQ(ReadWhole(probeLog), std::to_string(own) + "\n");
}

// A file opened with "ShellExecute_SelfExit" ends the job there: the dialog
// hears that the job ended and is told to close; no later entry runs and
// the opened file is not counted, since no completion follows.
TEST_F(UpdateJob, SelfExitEndsTheActionsAndClosesTheUpdater) {
    CNginx nginx(scratch.file("www"));
    // A file that cannot start: nothing of the test stays running.
    const std::string broken = "#!/nonexistent/interpreter\n";
    WriteBytes(Www("files/open.sh"), broken);
    auto entries = Entries(nginx.Host());
    entries["[UpdateSessionCount]Brevaned_Enterprise"] = "2";
    entries["[srv0001]GetURL"] = nginx.Url("/files/open.sh");
    entries["[srv0001]Action"] = "ShellExecute_SelfExit";
    entries["[srv0001]SHA256"] = Sha256OfFile(Www("files/open.sh"));
    entries["[srv0001]Size"] = std::to_string(broken.size());
    entries["[srv0002]GetURL"] = nginx.Url("/files/Brevaned.version");
    entries["[srv0002]Action"] = "MoveContent";
    entries["[srv0002]SHA256"] = Sha256OfFile(Www("files/Brevaned.version"));
    entries["[srv0002]Size"] = std::to_string(newStamp.size());
    Publish(entries, signer);
    auto job = Run(Settings(nginx.Host()));
    EXPECT_EQ(sink->selfExits, 1);
    EXPECT_TRUE(job->Applied().empty());
    EXPECT_FALSE(sink->Has(kReportCompleted));
    // After the file's own report: the job ended without a text, and the
    // job's last word, which a closing dialog no longer shows.
    std::vector<SReport> tail;
    for (const SReport& report : sink->reports)
        if (!tail.empty() || (report.code == kReportApplying && report.text == "open.sh"))
            tail.push_back(report);
    ASSERT_EQ(tail.size(), 3u);
    EXPECT_EQ(tail[1].code, kReportEnded);
    EXPECT_EQ(tail[1].text, "");
    EXPECT_EQ(tail[2].code, kReportEnded);
    EXPECT_EQ(tail[2].text, Format(Text(2001), "Brevaned.version"));
    EXPECT_EQ(ReadWhole(Program("Brevaned.version")), oldStamp);
    EXPECT_EQ(ReadWhole(Program("update/Brevaned.version")), newStamp);
}

// A file that is only opened and fails to start is passed over without a
// word; one the job waits for reports its failure. Both count as applied.
TEST_F(UpdateJob, AFileThatFailsToOpenIsPassedOverOnlyAWaitedOneIsReported) {
    CNginx nginx(scratch.file("www"));
    const std::string broken = "#!/nonexistent/interpreter\n";
    WriteBytes(Www("files/open.sh"), broken);
    WriteBytes(Www("files/wait.sh"), broken);
    auto entries = Entries(nginx.Host());
    entries["[UpdateSessionCount]Brevaned_Enterprise"] = "6";
    const struct {
        const char* entry;
        const char* file;
        const char* action;
    } added[] = {{"srv0005", "open.sh", "ShellExecute"},
                 {"srv0006", "wait.sh", "ShellExecute_Wait"}};
    for (const auto& a : added) {
        const std::string entry = a.entry;
        entries["[" + entry + "]GetURL"] = nginx.Url(std::string("/files/") + a.file);
        entries["[" + entry + "]Action"] = a.action;
        entries["[" + entry + "]SHA256"] = Sha256OfFile(Www(std::string("files/") + a.file));
        entries["[" + entry + "]Size"] = std::to_string(broken.size());
    }
    Publish(entries, signer);
    auto job = Run(Settings(nginx.Host()));
    ASSERT_EQ(sink->Last().code, kReportCompleted) << sink->Last().text;
    EXPECT_EQ(job->Applied().size(), 6u);
    ASSERT_EQ(sink->launchFailures.size(), 1u);
    EXPECT_NE(sink->launchFailures[0].find("wait.sh"), std::string::npos);
}

// Without its program's folder the job has nowhere to work: it writes
// nothing, least of all to "/update".
TEST_F(UpdateJob, WithoutAProgramFolderNothingIsWritten) {
    const bool existed = std::filesystem::exists("/update");
    SJobSettings settings = Settings("127.0.0.1:1");
    settings.programDir.clear();
    auto job = Run(settings);
    ASSERT_FALSE(sink->reports.empty());
    EXPECT_EQ(sink->Last().code, kReportEnded);
    EXPECT_EQ(sink->Last().text, Format(Text(2001), "/update"));
    EXPECT_EQ(std::filesystem::exists("/update"), existed);
}

// A work folder another user may have filled is not worked in: one open to
// everyone or to its group, (as root) one another user owns, and a link in
// its place even to a folder of the job's own user, each holding a planted
// copy of the new release that would pass its hash check.
TEST_F(UpdateJob, AWorkFolderOthersCanWriteIsRefused) {
    CNginx nginx(scratch.file("www"));
    Publish(Entries(nginx.Host()), signer);
    const uid_t nobody = 65534;
    const struct {
        const char* name;
        mode_t mode;
        bool otherOwner;
        bool link;
    } cases[] = {
        {"writable by everyone", 0777, false, false},
        {"writable by its group", 0770, false, false},
        {"another user's", 0755, true, false},
        {"a link to a folder of the job's own", 0700, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherOwner && ::geteuid() != 0)
            continue;
        std::filesystem::remove_all(Program("update"));
        const std::string folder = c.link ? scratch.file("elsewhere") : Program("update");
        std::filesystem::remove_all(folder);
        ASSERT_EQ(::mkdir(folder.c_str(), c.mode), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        if (c.link) {
            ASSERT_EQ(::symlink(folder.c_str(), Program("update").c_str()), 0);
        }
        WriteBytes(Program("update/Brevaned"), newProgram);
        ::chmod(Program("update/Brevaned").c_str(), 0666);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(Program("update").c_str(), nobody, nobody), 0);
            ASSERT_EQ(::chown(Program("update/Brevaned").c_str(), nobody, nobody), 0);
        }
        sink->reports.clear();
        auto job = Run(Settings(nginx.Host()));
        ExpectEndedUnapplied(*job, 2001, Program("update"));
        EXPECT_TRUE(HoldsBytes(Program("update/Brevaned"), newProgram));
    }
}

// A file another user left in the work folder, and still holds open, lends
// the download nothing of its inode: the installed program is the job's own
// file, and what the other user writes afterwards reaches none of it.
TEST_F(UpdateJob, APlantedDownloadIsReplacedByAFileOfTheJobsOwn) {
    CNginx nginx(scratch.file("www"));
    Publish(Entries(nginx.Host()), signer);
    ASSERT_EQ(::mkdir(Program("update").c_str(), 0700), 0);
    const std::string planted = Program("update/Brevaned");
    WriteBytes(planted, newProgram.substr(0, newProgram.size() / 2));
    ::chmod(planted.c_str(), 0666);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
    }
    bv::UniqueFd held(::open(planted.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    ASSERT_TRUE(held.valid());
    struct stat plantedInfo {};
    ASSERT_EQ(::fstat(held.get(), &plantedInfo), 0);

    auto job = Run(Settings(nginx.Host()));
    ASSERT_EQ(sink->Last().code, kReportCompleted) << sink->Last().text;
    const std::string appended = "appended after the check\n";
    ASSERT_EQ(::write(held.get(), appended.data(), appended.size()),
              static_cast<ssize_t>(appended.size()));
    EXPECT_TRUE(HoldsBytes(Program("Brevaned"), newProgram));
    struct stat installed {};
    ASSERT_EQ(::stat(Program("Brevaned").c_str(), &installed), 0);
    EXPECT_NE(installed.st_ino, plantedInfo.st_ino);
    EXPECT_EQ(installed.st_uid, ::geteuid());
    EXPECT_EQ(installed.st_mode & 0777, 0755u);
}

// A file put in the place of a checked download before its move is not
// installed, even with the same bytes: the move meets another inode. The
// swap is made by a script the update itself runs first.
TEST_F(UpdateJob, AFileReplacedAfterItsCheckIsNotInstalled) {
    CNginx nginx(scratch.file("www"));
    const std::string update = Program("update");
    WriteBytes(Www("files/swap.sh"), "#!/bin/sh\ncp '" + update + "/Brevaned' '" + update +
                                         "/copy' && mv '" + update + "/copy' '" + update +
                                         "/Brevaned'\n");
    auto entries = Entries(nginx.Host());
    for (const char* entry : {"srv0001", "srv0002", "srv0003", "srv0004"}) {
        for (const char* field : {"]GetURL", "]Action", "]SHA256", "]Size"})
            entries.erase(std::string("[") + entry + field);
    }
    entries["[UpdateSessionCount]Brevaned_Enterprise"] = "3";
    const struct {
        const char* entry;
        const char* path;
        const char* action;
    } steps[] = {{"srv0001", "/files/swap.sh", "ShellExecute_Wait"},
                 {"srv0002", "/old/Brevaned", "RemoveContent"},
                 {"srv0003", "/files/Brevaned", "MoveContent"}};
    for (const auto& step : steps) {
        const std::string entry = std::string("[") + step.entry + "]";
        entries[entry + "GetURL"] = nginx.Url(step.path);
        entries[entry + "Action"] = step.action;
        if (std::string(step.action) != "RemoveContent") {
            entries[entry + "SHA256"] = Sha256OfFile(Www(step.path + 1));
            entries[entry + "Size"] = std::to_string(ReadWhole(Www(step.path + 1)).size());
        }
    }
    Publish(entries, signer);
    auto job = Run(Settings(nginx.Host()));
    ASSERT_EQ(sink->Last().code, kReportCompleted) << sink->Last().text;
    EXPECT_EQ(job->Applied(), (std::vector<std::string>{"swap.sh", "Brevaned", "Brevaned"}));
    EXPECT_TRUE(sink->launchFailures.empty());
    // The swap ran: the copy stands in the update folder, the old program in
    // its place.
    EXPECT_TRUE(HoldsBytes(Program("update/Brevaned"), newProgram));
    ExpectOldProgramInPlace();
}

namespace {

// Runs scripts/sign-update.sh; its exit code and what it printed on its
// standard output.
int SignUpdate(const std::string& arguments, std::string& out) {
    out.clear();
    std::string command = std::string("bash '") + SIGN_UPDATE_SCRIPT + "' " + arguments;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    int status = ::pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST_F(UpdateJob, AReleaseSignedByTheScriptWithItsOwnKeyUpdatesARunningServer) {
    CNginx nginx(scratch.file("www"));
    std::string key = scratch.file("release.key");
    std::string publicKey;
    ASSERT_EQ(SignUpdate("keygen '" + key + "'", publicKey), 0);
    struct stat info {};
    ASSERT_EQ(::stat(key.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::string again;
    EXPECT_NE(SignUpdate("keygen '" + key + "'", again), 0) << "a key is never overwritten";

    // The release folder: the manifest as its author writes it (no hashes,
    // no sizes) beside the files it names, served at /software/.
    const std::string folder = Www("software");
    std::filesystem::copy_file(Www("files/Brevaned"), folder + "/Brevaned");
    std::filesystem::copy_file(Www("files/Brevaned.version"), folder + "/Brevaned.version");
    auto entries = Entries(nginx.Host());
    for (const char* drop :
         {"[srv0002]SHA256", "[srv0002]Size", "[srv0004]SHA256", "[srv0004]Size"})
        entries.erase(drop);
    entries["[srv0002]GetURL"] = nginx.Url("/software/Brevaned");
    entries["[srv0004]GetURL"] = nginx.Url("/software/Brevaned.version");
    std::string text;
    for (const auto& [name, value] : entries)
        text += name + "=" + value + "\n";
    const std::string manifest = folder + "/new_softinfo.ini";

    // A manifest naming a file that is not in the folder is refused whole.
    WriteBytes(manifest, text + "[srv0005]GetURL=" + nginx.Url("/software/missing.bin") +
                             "\n[srv0005]Action=ShellExecute\n");
    std::string before = ReadWhole(manifest);
    std::string printed;
    EXPECT_NE(SignUpdate("sign '" + folder + "' '" + key + "'", printed), 0);
    EXPECT_EQ(ReadWhole(manifest), before);
    EXPECT_FALSE(std::filesystem::exists(manifest + ".sig"));

    WriteBytes(manifest, text);
    ASSERT_EQ(SignUpdate("sign '" + folder + "' '" + key + "'", printed), 0);
    EXPECT_EQ(printed, publicKey);
    std::string signedText = ReadWhole(manifest);
    std::string signature = ReadWhole(manifest + ".sig");
    EXPECT_NE(signedText.find("[srv0002]SHA256=" + Sha256OfFile(folder + "/Brevaned")),
              std::string::npos);
    EXPECT_NE(signedText.find("[srv0002]Size=" + std::to_string(newProgram.size())),
              std::string::npos);
    EXPECT_NE(signedText.find("[srv0004]Size=" + std::to_string(newStamp.size())),
              std::string::npos);

    // The updater's own check takes the signature; a changed manifest or
    // file afterwards fails it.
    EXPECT_TRUE(VerifySignature(signedText, signature, publicKey));
    std::string tampered = signedText;
    tampered.replace(tampered.find("2.0.1"), 5, "9.0.1");
    EXPECT_FALSE(VerifySignature(tampered, signature, publicKey));
    CUpdateManifest parsed;
    ASSERT_GT(parsed.LoadText(signedText), 0u);
    std::string hash = parsed.GetValue("[srv0002]SHA256").value_or("");
    EXPECT_EQ(Sha256OfFile(folder + "/Brevaned"), hash);
    WriteBytes(scratch.file("altered"), newProgram + "x");
    EXPECT_NE(Sha256OfFile(scratch.file("altered")), hash);

    // And the whole update through nginx, with the server running.
    bv::CServerConfig config;
    config.Port = 0;
    std::filesystem::create_directories(scratch.file("home/config/brevaned"));
    ASSERT_TRUE(config.Save2File(scratch.file("home/config/brevaned")));
    StartServer();
    SJobSettings settings = Settings(nginx.Host());
    settings.source.publicKey = publicKey;
    auto job = Run(settings);
    ASSERT_EQ(sink->Last().code, kReportCompleted) << sink->Last().text;
    EXPECT_TRUE(ServerEnded());
    EXPECT_TRUE(HoldsBytes(Program("Brevaned"), newProgram));
    EXPECT_EQ(ReadWhole(Program("Brevaned.version")), newStamp);

    // Signed again after a file changed: the old signature no longer holds.
    WriteBytes(folder + "/Brevaned.version", "FileVersion=2.0.2\nPrivateBuild=121\n");
    ASSERT_EQ(SignUpdate("sign '" + folder + "' '" + key + "'", printed), 0);
    EXPECT_FALSE(VerifySignature(ReadWhole(manifest), signature, publicKey));
    EXPECT_TRUE(VerifySignature(ReadWhole(manifest), ReadWhole(manifest + ".sig"), publicKey));
}
