// Uploads end to end with a raw client: exact reply lines, the bytes on disk,
// append and restart, the quotas, the ratio, ASCII, abort and auto-run.
#include <sched.h>
#include <sys/file.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>

#include <filesystem>
#include <thread>

#include "UploadFixture.h"
#include "engine/ClientPath.h"

namespace bv::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMB = 1024 * 1024;

class StoreTest : public UploadTest {
protected:
    void AddBob(const std::function<void(CUser&)>& extra = {}) {
        AddUser("bob", "secret", [this, extra](CUser& user) {
            user.DirItems = {Rule(Home("ro"), DIR_READ | DIR_LIST | DIR_CHDIR),
                             Rule(Home("nodel"), kAllFileRights & ~DIR_DELETE),
                             Rule(Home(), kAllFileRights)};
            if (extra)
                extra(user);
        });
    }
    // Sessions of `ids` each STOR `bytes` into "<prefix>up<n>.bin", all under
    // way before any sends its bytes; how many were refused for the quota.
    int StoreAtOnce(const std::vector<std::string>& ids, const std::string& prefix,
                    const std::string& bytes) {
        std::vector<std::pair<std::string, std::string>> uploads;
        for (const auto& id : ids)
            uploads.emplace_back(id,
                                 "STOR " + prefix + "up" + std::to_string(uploads.size()) + ".bin");
        return UploadAtOnce(uploads, bytes);
    }
    // Each session (account ID, then its STOR or APPE line) sends `bytes`,
    // all under way before any sends them; how many were refused for the quota.
    int UploadAtOnce(const std::vector<std::pair<std::string, std::string>>& uploads,
                     const std::string& bytes) {
        std::vector<std::unique_ptr<RawClient>> clients;
        std::vector<DataSocket> data;
        for (const auto& [id, command] : uploads) {
            clients.push_back(LoggedIn(id));
            Ask(*clients.back(), "TYPE I");
            data.push_back(Passive(*clients.back()));
        }
        for (std::size_t i = 0; i < clients.size(); ++i) {
            const std::string& command = uploads[i].second;
            EXPECT_EQ(Ask(*clients[i], command),
                      "150 Opening BINARY mode data connection for " + command.substr(5) + ".");
        }
        std::vector<std::thread> senders;
        for (auto& socket : data)
            senders.emplace_back([&socket, &bytes] {
                socket.SendAll(bytes);
                socket.Close();
            });
        for (auto& sender : senders)
            sender.join();
        int refused = 0;
        for (auto& client : clients) {
            const std::string final = client->ReadLine().value_or("<none>");
            if (final == "552 Requested file action aborted, exceeded storage allocation.")
                ++refused;
            else
                EXPECT_EQ(final, "226 Data transfer successfully.");
        }
        return refused;
    }
    static std::uintmax_t BytesIn(const std::string& folder) {
        std::uintmax_t stored = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file())
                stored += entry.file_size();
        return stored;
    }
    void SetUp() override {
        UploadTest::SetUp();
        fs::create_directories(Home("ro"));
        fs::create_directories(Home("folder"));
        WriteFile(Home("nodel/keep.txt"), "keep");
    }
    // The detail and errno of every failed-call report of that kind.
    std::vector<std::pair<std::string, int>> Reports(int kind) const {
        std::vector<std::pair<std::string, int>> reports;
        for (const auto& record : m_sink.Records.Items())
            if (record.What == SinkRecord::Kind::OSError && record.Code == static_cast<DWORD>(kind))
                reports.emplace_back(record.Text, record.ErrorCode);
        return reports;
    }
    bool WaitFileSize(const std::string& path, std::uintmax_t size) {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        std::error_code error;
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::file_size(path, error) == size && !error)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(StoreTest, StoresReplacesAndRecordsFiles) {
    AddBob();
    StartEngine();
    auto client = LoggedIn();
    EXPECT_EQ(Ask(*client, "TYPE I"), "200 Type set to I.");
    const std::string bytes = PatternBytes(300000);
    const auto first = Upload(*client, "STOR new.bin", bytes);
    EXPECT_EQ(first.Opening, "150 Opening BINARY mode data connection for new.bin.");
    EXPECT_EQ(first.Final, "226 Data transfer successfully.");
    EXPECT_EQ(ReadFileBytes(Home("new.bin")), bytes);

    // Replacing a file cuts it to what was sent.
    EXPECT_EQ(Upload(*client, "STOR /new.bin", "short").Final, "226 Data transfer successfully.");
    EXPECT_EQ(ReadFileBytes(Home("new.bin")), "short");
    EXPECT_EQ(fs::status(Home("new.bin")).permissions() &
                  (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec),
              fs::perms::none);

    fs::create_directories(Home("dir.v2"));
    EXPECT_EQ(Upload(*client, "STOR dir.v2/report.tar.gz", "tarball").Final,
              "226 Data transfer successfully.");
    // The counters grow after the reply; the next command is served after that.
    EXPECT_EQ(Ask(*client, "NOOP"), "200 NOOP command successful.");
    const auto records = Uploads();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].RecordType(), 3);
    EXPECT_EQ(records[2].UserID, "bob");
    EXPECT_EQ(records[2].FileName, "report.tar.gz");
    EXPECT_EQ(records[2].FileExt, "gz");
    EXPECT_EQ(records[2].Size, 7u);
    EXPECT_TRUE(records[2].Success);
    EXPECT_EQ(m_engine->TotalUploads(), 3u);
    EXPECT_EQ(CountEvents(SEID_USER_UPLOAD), 3);
    EXPECT_TRUE(
        HasLogText("File= " + Home("dir.v2/report.tar.gz") + " (7 / 7 Byte - Total/Recv) - 0 Sec"));
}

TEST_F(StoreTest, CreatesFilesWithoutOpenat2Too) {
    AddBob();
    StartEngine();
    SetBeneathWalkForced(true);
    auto client = LoggedIn();
    fs::create_directories(Home("deep/er"));
    EXPECT_EQ(Upload(*client, "STOR deep/er/walked.txt", "walked").Final,
              "226 Data transfer successfully.");
    SetBeneathWalkForced(false);
    EXPECT_EQ(ReadFileBytes(Home("deep/er/walked.txt")), "walked");
    const auto perms = fs::status(Home("deep/er/walked.txt")).permissions();
    EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec),
              fs::perms::none);
}

TEST_F(StoreTest, RefusesBadRequests) {
    // A full quota folder, and a folder in it.
    WriteFile(Home("q/full.bin"), std::string(kMB, 'f'));
    fs::create_directories(Home("q/sub"));
    AddBob([this](CUser& user) {
        user.DirItems.insert(user.DirItems.begin(), Rule(Home("q"), kAllFileRights, 1));
    });
    StartEngine();
    auto client = LoggedIn();
    struct Row {
        const char* name;
        std::string command;
        std::string reply;
        WORD event;
        const char* failedOpen; // the path a failed open reports; none without
    };
    const Row rows[] = {
        {"empty argument", "STOR", "501 Syntax error in parameters or arguments.", 0, nullptr},
        {"three dots", "STOR a...b", "501 Syntax error in parameters or arguments.", 0, nullptr},
        {"outside the home", "STOR ../../x", "501 Syntax error in parameters or arguments.", 0,
         nullptr},
        {"the root", "STOR /", "550 File not found or currently used.", 0, ""},
        {"colon in the name", "STOR x:y", "550 File not found or currently used.", 0, nullptr},
        {"pattern in the name", "STOR x*y", "550 File not found or currently used.", 0, nullptr},
        {"a folder", "STOR folder", "550 File not found or currently used.", 0, "folder"},
        {"no write right", "STOR ro/x", "550 Access denied, command failure.",
         SEID_USER_FILE_RIGHTS, nullptr},
        {"replace without delete right", "STOR nodel/keep.txt",
         "550 Access denied, command failure.", SEID_USER_FILE_RIGHTS, nullptr},
        {"append without restart to a folder", "APPE folder",
         "550 File not found or currently used.", 0, "folder"},
        // The quotas come before the open.
        {"a folder in a full quota folder", "STOR q/sub",
         "552 Requested file action aborted, exceeded storage allocation.", SEID_USER_FOLDER_QUOTA,
         nullptr},
        {"an append to a folder in a full quota folder", "APPE q/sub",
         "552 Requested file action aborted, exceeded storage allocation.", SEID_USER_FOLDER_QUOTA,
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int before = row.event ? CountEvents(row.event) : 0;
        const auto opensBefore = Reports(ECODE_CREATE_FILE).size();
        EXPECT_EQ(Ask(*client, row.command), row.reply);
        if (row.event) {
            EXPECT_TRUE(WaitEventCount(row.event, before + 1));
        }
        // A folder, the root included, cannot be opened as the file to
        // write: the failed open is reported before the refusal.
        const auto opens = Reports(ECODE_CREATE_FILE);
        if (row.failedOpen) {
            ASSERT_EQ(opens.size(), opensBefore + 1);
            EXPECT_EQ(opens.back().first, *row.failedOpen ? Home(row.failedOpen) : Home());
            EXPECT_EQ(opens.back().second, EISDIR);
        } else {
            EXPECT_EQ(opens.size(), opensBefore);
        }
    }
    EXPECT_EQ(ReadFileBytes(Home("nodel/keep.txt")), "keep");
    EXPECT_FALSE(fs::exists(Home("x:y")));
    EXPECT_FALSE(fs::exists(Home("ro/x")));

    // A refusal after PASV is the command's one reply; the prepared data
    // connection is closed without one.
    DataSocket data = Passive(*client);
    EXPECT_EQ(Ask(*client, "STOR ro/x"), "550 Access denied, command failure.");
    EXPECT_EQ(data.ReadToClose().value_or("<still open>"), "");
    ExpectInStep(*client);
}

TEST_F(StoreTest, AppendsAndRestarts) {
    AddBob();
    StartEngine();
    auto client = LoggedIn();
    Ask(*client, "TYPE I");
    WriteFile(Home("log.txt"), "abc");
    WriteFile(Home("mid.txt"), "abcdef");

    EXPECT_EQ(Upload(*client, "APPE log.txt", "def").Final, "226 Data transfer successfully.");
    EXPECT_EQ(ReadFileBytes(Home("log.txt")), "abcdef");
    // APPE alone creates a missing file.
    EXPECT_EQ(Upload(*client, "APPE fresh.txt", "xyz").Final, "226 Data transfer successfully.");
    EXPECT_EQ(ReadFileBytes(Home("fresh.txt")), "xyz");

    // REST then STOR writes from the offset into the existing file.
    EXPECT_EQ(Ask(*client, "REST 2"),
              "350 Restarting at 2 - send 'STORE','RETRIEVE' and 'APPEND' to initiate transfer.");
    const auto restarted = Upload(*client, "STOR mid.txt", "ZZ");
    EXPECT_EQ(restarted.Opening, "150 Opening BINARY mode data connection for mid.txt.");
    EXPECT_EQ(restarted.Final, "226 Data transfer successfully.");
    EXPECT_EQ(ReadFileBytes(Home("mid.txt")), "abZZef");
    EXPECT_TRUE(HasLogText("File= " + Home("mid.txt") + " (6 / 4 Byte - Total/Recv) - 0 Sec"));
    EXPECT_EQ(CountEvents(SEID_USER_APPEND), 3);

    // After REST the file must exist; three dots are no reason to refuse APPE.
    Ask(*client, "REST 2");
    EXPECT_EQ(Ask(*client, "APPE missing.txt"), "550 File not found or currently used.");
    EXPECT_FALSE(fs::exists(Home("missing.txt")));
    WriteFile(Home("a...b"), "12");
    Ask(*client, "REST 1");
    EXPECT_EQ(Upload(*client, "APPE a...b", "Q").Final, "226 Data transfer successfully.");
    EXPECT_EQ(ReadFileBytes(Home("a...b")), "1Q");
    // REST 0 clears the offset: APPE appends at the end.
    Ask(*client, "REST 0");
    EXPECT_EQ(Upload(*client, "APPE a...b", "E").Final, "226 Data transfer successfully.");
    EXPECT_EQ(ReadFileBytes(Home("a...b")), "1QE");
}

// A restart offset past what the file system can position at is refused
// with 550, for a download and for an append alike; it is the client's
// offset, no failed system call for the log and the alerts.
TEST_F(StoreTest, AnUnreachableRestartOffsetIsRefusedWithoutAReport) {
    const std::string offset = "9223372036854775807";
    WriteFile(Home("probe.bin"), "x");
    {
        const UniqueFd probe(::open(Home("probe.bin").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(probe.valid());
        if (::lseek(probe.get(), static_cast<off_t>(std::stoll(offset)), SEEK_SET) >= 0)
            GTEST_SKIP() << "this file system positions at any offset";
    }
    AddBob();
    StartEngine();
    auto client = LoggedIn();
    for (const char* command : {"RETR probe.bin", "APPE probe.bin"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(Ask(*client, "REST " + offset).substr(0, 4), "350 ");
        DataSocket data = Passive(*client);
        EXPECT_EQ(Ask(*client, command), "550 File not found or currently used.");
        EXPECT_EQ(data.ReadToClose().value_or("<still open>"), "");
    }
    ExpectInStep(*client);
    EXPECT_EQ(ReadFileBytes(Home("probe.bin")), "x");
    for (const auto& record : m_sink.Records.Items())
        EXPECT_NE(record.What, SinkRecord::Kind::OSError) << record.Text;
}

// A file without its owner's write permission is read-only to the client:
// STOR replaces it and leaves it writable, APPE writes into it and leaves it
// read-only.
TEST_F(StoreTest, ReadOnlyFilesAreReplacedAndAppendedTo) {
    struct Row {
        const char* name;
        const char* restart; // empty: none
        const char* command;
        const char* stored;
        fs::perms after;
    };
    const fs::perms readOnly =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const Row rows[] = {
        {"STOR", "", "STOR ro.txt", "new", readOnly | fs::perms::owner_write},
        {"APPE", "REST 3", "APPE ro.txt", "oldnew", readOnly},
        {"STOR after REST", "REST 3", "STOR ro.txt", "oldnew", readOnly},
    };
    AddBob();
    StartEngine();
    auto client = LoggedIn();
    Ask(*client, "TYPE I");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(Home("ro.txt"));
        WriteFile(Home("ro.txt"), "old");
        fs::permissions(Home("ro.txt"), readOnly);
        if (*row.restart) {
            EXPECT_EQ(Ask(*client, row.restart).substr(0, 4), "350 ");
        }
        EXPECT_EQ(Upload(*client, row.command, "new").Final, "226 Data transfer successfully.");
        EXPECT_EQ(ReadFileBytes(Home("ro.txt")), row.stored);
        EXPECT_EQ(fs::status(Home("ro.txt")).permissions(), row.after);
    }
}

// STOR makes a file it replaces anew: the new file has the mode of any
// upload, and another name of the old file keeps the old bytes. APPE and a
// STOR after REST write into the file itself.
TEST_F(StoreTest, StorReplacesAFileAnewWhileAppendsWriteInPlace) {
    AddBob();
    StartEngine();
    auto client = LoggedIn();
    Ask(*client, "TYPE I");
    const auto modeOf = [](const std::string& path) {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    };
    EXPECT_EQ(Upload(*client, "STOR fresh.txt", "new").Final, "226 Data transfer successfully.");
    const mode_t uploadMode = modeOf(Home("fresh.txt"));

    WriteFile(Home("run.sh"), "#!/bin/sh\necho old\n");
    ASSERT_EQ(::chmod(Home("run.sh").c_str(), 0755), 0);
    EXPECT_EQ(Upload(*client, "STOR run.sh", "client bytes").Final,
              "226 Data transfer successfully.");
    EXPECT_EQ(ReadFileBytes(Home("run.sh")), "client bytes");
    EXPECT_EQ(modeOf(Home("run.sh")), uploadMode);

    WriteFile(Home("linked.txt"), "old bytes");
    fs::create_directories(Home("elsewhere"));
    fs::create_hard_link(Home("linked.txt"), Home("elsewhere/link.txt"));
    EXPECT_EQ(Upload(*client, "STOR linked.txt", "replaced").Final,
              "226 Data transfer successfully.");
    EXPECT_EQ(ReadFileBytes(Home("linked.txt")), "replaced");
    EXPECT_EQ(ReadFileBytes(Home("elsewhere/link.txt")), "old bytes");
    EXPECT_EQ(fs::hard_link_count(Home("linked.txt")), 1u);

    // A file without any permission is replaced as well.
    WriteFile(Home("locked.txt"), "locked old bytes");
    ASSERT_EQ(::chmod(Home("locked.txt").c_str(), 0), 0);
    EXPECT_EQ(Upload(*client, "STOR locked.txt", "unlocked").Final,
              "226 Data transfer successfully.");
    EXPECT_EQ(ReadFileBytes(Home("locked.txt")), "unlocked");
    EXPECT_EQ(modeOf(Home("locked.txt")), uploadMode);

    // In a folder whose entries cannot be removed the old file is written
    // over from its start and cut to the new bytes.
    fs::create_directories(Home("kept"));
    WriteFile(Home("kept/log.txt"), "a longer old text");
    if (std::system(("chattr +a " + Home("kept") + " 2>/dev/null").c_str()) == 0) {
        EXPECT_EQ(Upload(*client, "STOR kept/log.txt", "short").Final,
                  "226 Data transfer successfully.");
        EXPECT_EQ(ReadFileBytes(Home("kept/log.txt")), "short");
        EXPECT_EQ(std::system(("chattr -a " + Home("kept")).c_str()), 0);
    }

    // Appending writes through every name of the file, and keeps its mode.
    fs::remove(Home("linked.txt"));
    fs::create_hard_link(Home("elsewhere/link.txt"), Home("linked.txt"));
    ASSERT_EQ(::chmod(Home("linked.txt").c_str(), 0750), 0);
    EXPECT_EQ(Upload(*client, "APPE linked.txt", "+A").Final, "226 Data transfer successfully.");
    EXPECT_EQ(Ask(*client, "REST 4").substr(0, 4), "350 ");
    EXPECT_EQ(Upload(*client, "STOR linked.txt", "REST").Final, "226 Data transfer successfully.");
    EXPECT_EQ(ReadFileBytes(Home("elsewhere/link.txt")), "old RESTs+A");
    EXPECT_EQ(ReadFileBytes(Home("linked.txt")), "old RESTs+A");
    EXPECT_EQ(modeOf(Home("linked.txt")), 0750u);
}

// A restart offset reaches no further than the file's end, and with the
// append right alone it must be the end: appending is all that right allows.
TEST_F(StoreTest, RestartOffsetsStayWithinWhatTheRightsAllow) {
    constexpr DWORD kAppendOnly = DIR_READ | DIR_APPEND | DIR_LIST | DIR_CHDIR; // 0x125
    AddBob([this, kAppendOnly](CUser& user) {
        user.DirItems.insert(user.DirItems.begin(), Rule(Home("drop"), kAppendOnly));
    });
    StartEngine();
    auto client = LoggedIn();
    Ask(*client, "TYPE I");
    const std::string original(39, 'o');
    struct Row {
        const char* name;
        std::string file;
        const char* rest; // empty: none
        const char* command;
        std::string reply;
        WORD event;
        std::string after;
    };
    const std::string denied = "550 Access denied, command failure.";
    const std::string unreachable = "550 File not found or currently used.";
    const Row rows[] = {
        {"append only, overwrite", "drop/f.txt", "REST 1", "STOR drop/f.txt", denied,
         SEID_USER_FILE_RIGHTS, original},
        {"append only, APPE over", "drop/f.txt", "REST 1", "APPE drop/f.txt", denied,
         SEID_USER_FILE_RIGHTS, original},
        {"append only, past the end", "drop/f.txt", "REST 40", "STOR drop/f.txt", denied,
         SEID_USER_FILE_RIGHTS, original},
        {"append only, at the end", "drop/f.txt", "REST 39", "STOR drop/f.txt", "", 0,
         original + "new"},
        {"append only, APPE", "drop/f.txt", "", "APPE drop/f.txt", "", 0, original + "new"},
        {"far past the end", "f.txt", "REST 17592186040319", "STOR f.txt", unreachable, 0,
         original},
        {"one past the end", "f.txt", "REST 40", "APPE f.txt", unreachable, 0, original},
        {"write right, overwrite", "f.txt", "REST 1", "STOR f.txt", "", 0,
         "o" + std::string("new") + original.substr(4)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFile(Home(row.file), original);
        if (*row.rest) {
            EXPECT_EQ(Ask(*client, row.rest).substr(0, 4), "350 ");
        }
        const int before = row.event ? CountEvents(row.event) : 0;
        const auto result = Upload(*client, row.command, "new");
        if (row.reply.empty()) {
            EXPECT_EQ(result.Final, "226 Data transfer successfully.");
        } else {
            EXPECT_EQ(result.Opening, row.reply);
        }
        if (row.event) {
            EXPECT_TRUE(WaitEventCount(row.event, before + 1));
        }
        // Read only at the size expected: a far offset would make it huge.
        ASSERT_EQ(fs::file_size(Home(row.file)), row.after.size());
        EXPECT_EQ(ReadFileBytes(Home(row.file)), row.after);
    }
    ExpectInStep(*client);
}

// Files far larger than any quota, as many as make the count of their MB
// pass the largest int, fill the quota: the count neither wraps nor turns
// negative.
TEST_F(StoreTest, HugeFilesFillTheQuotasWithoutWrapping) {
    constexpr off_t kHuge = off_t{15} << 40; // 15 TiB, sparse
    constexpr int kFiles = 140;              // 2,100 TiB: past 2^31 MB
    fs::create_directories(Home("q"));
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = Home("q/huge" + std::to_string(i));
        const UniqueFd file(::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(file.valid());
        if (::ftruncate(file.get(), kHuge) != 0)
            GTEST_SKIP() << "the temporary folder's file system holds no 15 TiB file";
    }
    AddUser("bob", "secret", [this](CUser& user) {
        user.DirItems = {Rule(Home("q"), kAllFileRights, 1), Rule(Home(), kAllFileRights)};
        user.MaxQuota = 2;
    });
    StartEngine();
    auto client = LoggedIn();
    EXPECT_EQ(Ask(*client, "SITE QUOTA"),
              "200 Quota(use/limit): 2147483647/2)MB,  Ratios(up/down): 0/0");
    EXPECT_EQ(Ask(*client, "STOR q/more.bin"),
              "552 Requested file action aborted, exceeded storage allocation.");
    EXPECT_TRUE(WaitEvent(SEID_USER_FOLDER_QUOTA));
    EXPECT_EQ(Ask(*client, "STOR more.bin"),
              "552 Requested file action aborted, exceeded storage allocation.");
    EXPECT_TRUE(WaitEvent(SEID_USER_ACCOUNT_QUOTA));
    EXPECT_FALSE(fs::exists(Home("q/more.bin")));
    EXPECT_FALSE(fs::exists(Home("more.bin")));
}

// An account's sessions fill one quota: four uploading at once store no more
// than the quota allows between them.
TEST_F(StoreTest, AnAccountsSessionsShareItsQuota) {
    AddUser("bob", "secret", [this](CUser& user) {
        user.DirItems = {Rule(Home(), kAllFileRights)};
        user.MaxQuota = 2;
    });
    ChangeSettings([](CSettingsSnapshot& settings) {
        settings.Server.SetServerFlag(0, SF_DELETE_FAILED_UPLOAD);
    });
    StartEngine();
    constexpr int kSessions = 4;
    EXPECT_GE(StoreAtOnce({"bob", "bob", "bob", "bob"}, "", std::string(19 * kMB / 10, 'u')),
              kSessions - 1);
    const std::uintmax_t stored = BytesIn(Home());
    EXPECT_LE(stored, 2 * kMB + kSessions) << stored << " bytes stored";
}

// A quota folder is filled by every session writing into it, whoever's rule
// gives the quota: four uploading into it at once store no more than it holds.
TEST_F(StoreTest, SessionsUploadingIntoAQuotaFolderShareItsQuota) {
    fs::create_directories(Home("q"));
    for (const char* id : {"bob", "ann"})
        AddUser(id, "secret", [this](CUser& user) {
            user.DirItems = {Rule(Home("q"), kAllFileRights, 1), Rule(Home(), kAllFileRights)};
        });
    ChangeSettings([](CSettingsSnapshot& settings) {
        settings.Server.SetServerFlag(0, SF_DELETE_FAILED_UPLOAD);
    });
    StartEngine();
    constexpr int kSessions = 4;
    EXPECT_GE(StoreAtOnce({"bob", "ann", "bob", "ann"}, "q/", std::string(9 * kMB / 10, 'u')),
              kSessions - 1);
    const std::uintmax_t stored = BytesIn(Home("q"));
    // Each refused upload may have written the one byte that told it went past.
    EXPECT_LE(stored, kMB + kSessions) << stored << " bytes stored";
    // The folder is measured again once nothing is written into it: emptied,
    // all of its room is free again.
    for (const auto& entry : fs::directory_iterator(Home("q")))
        fs::remove(entry.path());
    auto client = LoggedIn();
    Ask(*client, "TYPE I");
    EXPECT_EQ(Upload(*client, "STOR q/last.bin", std::string(kMB, 'l')).Final,
              "226 Data transfer successfully.");
}

// An append racing a store into one quota folder fills the same room: the
// two together store no more than the folder holds.
TEST_F(StoreTest, AnAppendRacingAStoreIntoAQuotaFolderSharesItsRoom) {
    WriteFile(Home("q/log.bin"), "");
    AddBob([this](CUser& user) {
        user.DirItems.insert(user.DirItems.begin(), Rule(Home("q"), kAllFileRights, 1));
    });
    ChangeSettings([](CSettingsSnapshot& settings) {
        settings.Server.SetServerFlag(0, SF_DELETE_FAILED_UPLOAD);
    });
    StartEngine();
    EXPECT_GE(UploadAtOnce({{"bob", "APPE q/log.bin"}, {"bob", "STOR q/new.bin"}},
                           std::string(9 * kMB / 10, 'u')),
              1);
    const std::uintmax_t stored = BytesIn(Home("q"));
    EXPECT_LE(stored, kMB + 2) << stored << " bytes stored";
}

// Two sessions moving files into one quota folder at once: the folder's
// shared measure holds the first file whole while it moves, so the second,
// which would pass the quota with it, is refused, whichever comes first.
TEST_F(StoreTest, MovesIntoAQuotaFolderAtOnceShareItsRoom) {
    fs::create_directories(Home("q"));
    for (const char* id : {"bob", "ann"}) {
        WriteFile(Home(std::string("pub/") + id + ".bin"), std::string(6 * kMB / 10, 'm'));
        AddUser(id, "secret", [this](CUser& user) {
            user.DirItems = {Rule(Home("q"), kAllFileRights, 1),
                             Rule(Home(), kAllFileRights | DIR_INHERIT)};
        });
    }
    StartEngine();
    std::vector<std::unique_ptr<RawClient>> clients;
    for (const std::string id : {"bob", "ann"}) {
        clients.push_back(LoggedIn(id));
        EXPECT_EQ(Ask(*clients.back(), "RNFR pub/" + id + ".bin"),
                  "350 File or directory exists, ready for destination name.");
    }
    EXPECT_EQ(RepliesToLinesAtOnce(clients, {"RNTO q/bob.bin", "RNTO q/ann.bin"}),
              kOneMovedOneOverQuota);
    EXPECT_LE(BytesIn(Home("q")), kMB);
}

// Uploads larger than what one block moves, into a new file and from a
// restart offset into an existing one: every byte in its place.
TEST_F(StoreTest, LargeUploadsArriveWholeAtTheirOffsets) {
    AddBob();
    StartEngine();
    auto client = LoggedIn();
    Ask(*client, "TYPE I");
    const std::string bytes = PatternBytes(5 * kMB + 12345);
    EXPECT_EQ(Upload(*client, "STOR big.bin", bytes).Final, "226 Data transfer successfully.");
    EXPECT_EQ(ReadFileBytes(Home("big.bin")), bytes);

    const std::string tail = PatternBytes(3 * kMB + 7).substr(3);
    Ask(*client, "REST 1000001");
    EXPECT_EQ(Upload(*client, "STOR big.bin", tail).Final, "226 Data transfer successfully.");
    const std::string expected = bytes.substr(0, 1000001) + tail +
                                 bytes.substr(std::min(bytes.size(), 1000001 + tail.size()));
    EXPECT_EQ(ReadFileBytes(Home("big.bin")), expected);
    EXPECT_EQ(Ask(*client, "NOOP"), "200 NOOP command successful.");
    const auto records = Uploads();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Size, bytes.size());
    EXPECT_EQ(records[1].Size, expected.size());
}

// With more transfers at once than the cores the server may use, unlimited
// transfers move smaller blocks; every byte still arrives in its place.
TEST_F(StoreTest, MoreTransfersThanCoresMoveEveryByte) {
    AddBob();
    const std::string bytes = PatternBytes(3 * kMB + 4321);
    WriteFile(Home("down.bin"), bytes);
    // The engine counts the cores of the thread that makes it: one.
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    StartEngine();
    ::sched_setaffinity(0, sizeof all, &all);

    constexpr int kEach = 2;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 2 * kEach; ++i) {
        clients.push_back(LoggedIn());
        Ask(*clients.back(), "TYPE I");
    }
    std::vector<Transcript> results(clients.size());
    std::vector<std::thread> transfers;
    for (std::size_t i = 0; i < clients.size(); ++i)
        transfers.emplace_back([&, i] {
            results[i] = i < kEach
                             ? RunPassive(*clients[i], "RETR down.bin")
                             : Upload(*clients[i], "STOR up" + std::to_string(i) + ".bin", bytes);
        });
    for (auto& transfer : transfers)
        transfer.join();
    for (std::size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i].Final, "226 Data transfer successfully.");
        if (i < kEach)
            EXPECT_TRUE(results[i].Data == bytes) << results[i].Data.size() << " bytes";
        else
            EXPECT_TRUE(ReadFileBytes(Home("up" + std::to_string(i) + ".bin")) == bytes);
    }
}

TEST_F(StoreTest, FolderQuotaAtTheLimitAndOneByteOver) {
    struct Row {
        const char* name;
        std::size_t size;
        bool deleteFailed;
        std::string final;
        bool kept;
    };
    const Row rows[] = {
        {"exactly the room left", kMB, true, "226 Data transfer successfully.", true},
        {"one byte over, deleted", kMB + 1, true,
         "552 Requested file action aborted, exceeded storage allocation.", false},
        {"one byte over, kept", kMB + 1, false,
         "552 Requested file action aborted, exceeded storage allocation.", true},
    };
    AddUser("bob", "secret",
            [this](CUser& user) { user.DirItems = {Rule(Home("q"), kAllFileRights, 2)}; });
    WriteFile(Home("q/filler.bin"), std::string(kMB, 'f'));
    StartEngine();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChangeSettings([&](CSettingsSnapshot& settings) {
            settings.Server.SetServerFlag(row.deleteFailed ? 1 : 0, SF_DELETE_FAILED_UPLOAD);
        });
        fs::remove(Home("q/up.bin"));
        auto client = LoggedIn();
        Ask(*client, "TYPE I");
        const int before = CountEvents(SEID_USER_ACCOUNT_QUOTA);
        const auto result = Upload(*client, "STOR q/up.bin", std::string(row.size, 'u'));
        EXPECT_EQ(result.Final, row.final);
        EXPECT_EQ(fs::exists(Home("q/up.bin")), row.kept);
        if (row.size > kMB) {
            EXPECT_TRUE(WaitEventCount(SEID_USER_ACCOUNT_QUOTA, before + 1));
        }
    }
    // With the folder full, the request itself is refused.
    WriteFile(Home("q/up.bin"), std::string(kMB, 'u'));
    auto client = LoggedIn();
    EXPECT_EQ(Ask(*client, "STOR q/other.bin"),
              "552 Requested file action aborted, exceeded storage allocation.");
    EXPECT_TRUE(WaitEvent(SEID_USER_FOLDER_QUOTA));
    EXPECT_FALSE(fs::exists(Home("q/other.bin")));
    // A file that is replaced no longer counts.
    EXPECT_EQ(Upload(*client, "STOR q/up.bin", "small").Final, "226 Data transfer successfully.");
    EXPECT_EQ(ReadFileBytes(Home("q/up.bin")), "small");
}

TEST_F(StoreTest, AccountQuotaLimitsAndRefuses) {
    AddUser("bob", "secret", [this](CUser& user) {
        user.DirItems = {Rule(Home(), kAllFileRights)};
        user.MaxQuota = 3;
    });
    WriteFile(Home("sub/filler.bin"), std::string(2 * kMB, 'f'));
    ChangeSettings([](CSettingsSnapshot& settings) {
        settings.Server.SetServerFlag(1, SF_DELETE_FAILED_UPLOAD);
    });
    StartEngine();
    {
        auto client = LoggedIn();
        Ask(*client, "TYPE I");
        EXPECT_EQ(Upload(*client, "STOR over.bin", std::string(kMB + 1, 'o')).Final,
                  "552 Requested file action aborted, exceeded storage allocation.");
        EXPECT_FALSE(fs::exists(Home("over.bin")));
    }
    ChangeSettings(
        [](CSettingsSnapshot& settings) { settings.Users.FindUser("bob")->MaxQuota = 2; });
    auto client = LoggedIn();
    EXPECT_EQ(Ask(*client, "STOR refused.bin"),
              "552 Requested file action aborted, exceeded storage allocation.");
    EXPECT_TRUE(WaitEvent(SEID_USER_ACCOUNT_QUOTA));
    EXPECT_FALSE(fs::exists(Home("refused.bin")));
    // The home is full with the file a STOR would replace still counted.
    EXPECT_EQ(Ask(*client, "STOR sub/filler.bin"),
              "552 Requested file action aborted, exceeded storage allocation.");
    EXPECT_TRUE(WaitEventCount(SEID_USER_ACCOUNT_QUOTA, 2));
    EXPECT_EQ(fs::file_size(Home("sub/filler.bin")), 2 * kMB);
}

// An upload that goes past the account's quota is refused once it passes,
// and what it leaves in the file ends within one 4096-byte block of the
// limit, however large the blocks it is read in, in either type.
TEST_F(StoreTest, AnUploadPastTheQuotaEndsWithinOneBlockOfIt) {
    AddUser("bob", "secret", [this](CUser& user) {
        user.DirItems = {Rule(Home(), kAllFileRights)};
        user.MaxQuota = 1;
    });
    ChangeSettings([](CSettingsSnapshot& settings) {
        settings.Server.SetServerFlag(0, SF_DELETE_FAILED_UPLOAD);
    });
    StartEngine();
    int events = 0;
    for (const char* type : {"TYPE I", "TYPE A"}) {
        SCOPED_TRACE(type);
        fs::remove(Home("over.bin"));
        auto client = LoggedIn();
        EXPECT_EQ(Ask(*client, type).substr(0, 4), "200 ");
        EXPECT_EQ(Upload(*client, "STOR over.bin", std::string(3 * kMB, 'o')).Final,
                  "552 Requested file action aborted, exceeded storage allocation.");
        EXPECT_TRUE(WaitEventCount(SEID_USER_ACCOUNT_QUOTA, ++events));
        ASSERT_TRUE(fs::exists(Home("over.bin"))); // kept without SF_DELETE_FAILED_UPLOAD
        // The quota counts to the byte: what the home held ("keep") is not room.
        const std::uintmax_t limit = kMB - 4;
        EXPECT_GT(fs::file_size(Home("over.bin")), limit);
        EXPECT_LE(fs::file_size(Home("over.bin")), limit + 4095);
        const auto records = Uploads();
        ASSERT_FALSE(records.empty());
        EXPECT_FALSE(records.back().Success);
    }
}

TEST_F(StoreTest, RatioCountsUploadsDownAndCredits) {
    AddBob([](CUser& user) {
        user.UpRatios = 2;
        user.DownRatios = 3;
    });
    WriteFile(Home("down.bin"), "down");
    StartEngine();
    auto client = LoggedIn();
    Ask(*client, "TYPE I");
    EXPECT_EQ(RunPassive(*client, "RETR down.bin").Opening,
              "550 Sorry, insufficient credit for download - upload first.");
    ExpectInStep(*client);

    DataSocket data = Passive(*client);
    EXPECT_EQ(Ask(*client, "STOR one.bin"), "150 Opening BINARY mode data connection for one.bin.");
    data.SendAll("1");
    data.Close();
    EXPECT_EQ(ReadLines(*client, 3),
              (std::vector<std::string>{"226- Using UL/DL ratio 1/3, counting files per session",
                                        "226- Current UL/DL ratio credit 0 files.",
                                        "226 Data transfer successfully."}));
    data = Passive(*client);
    Ask(*client, "STOR two.bin");
    data.SendAll("2");
    data.Close();
    EXPECT_EQ(ReadLines(*client, 3),
              (std::vector<std::string>{"226- Using UL/DL ratio 2/3, counting files per session",
                                        "226- Current UL/DL ratio credit 3 files.",
                                        "226 Data transfer successfully."}));
    // A refused upload settles nothing; a download spends one credit.
    EXPECT_EQ(Ask(*client, "STOR ro/x"), "550 Access denied, command failure.");
    data = Passive(*client);
    EXPECT_EQ(Ask(*client, "RETR down.bin"),
              "150 Opening BINARY mode data connection for down.bin (4 bytes).");
    EXPECT_EQ(data.ReadAll(), "down");
    EXPECT_EQ(ReadLines(*client, 2)[1], "226- Current UL/DL ratio credit 2 files.");
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Data transfer successfully.");
}

TEST_F(StoreTest, AsciiUploadDropsCarriageReturns) {
    AddBob();
    StartEngine();
    auto client = LoggedIn();
    const auto result = Upload(*client, "STOR text.txt", std::string("a\r\nb\rc", 6));
    EXPECT_EQ(result.Opening, "150 Opening ASCII mode data connection for text.txt.");
    EXPECT_EQ(result.Final, "226 Data transfer successfully.");
    EXPECT_EQ(ReadFileBytes(Home("text.txt")), "a\nbc");
    EXPECT_TRUE(HasLogText("File= " + Home("text.txt") + " (4 / 4 Byte - Total/Recv) - 0 Sec"));
}

// A block that is nothing but CRs writes nothing, and the upload goes on.
TEST_F(StoreTest, AsciiBlocksOfCarriageReturnsOnlyDoNotEndTheUpload) {
    AddBob();
    StartEngine();
    auto client = LoggedIn();
    const auto result = Upload(*client, "STOR crs.txt", std::string(600000, '\r') + "end\r\n");
    EXPECT_EQ(result.Final, "226 Data transfer successfully.");
    EXPECT_EQ(ReadFileBytes(Home("crs.txt")), "end\n");
}

// What the monitoring windows read while an APPE runs: the bytes written
// so far, counted from the file's old end.
TEST_F(StoreTest, RunningAppendPublishesItsProgress) {
    AddBob();
    WriteFile(Home("log.txt"), "12345");
    StartEngine();
    auto client = LoggedIn();
    Ask(*client, "TYPE I");
    DataSocket data = Passive(*client);
    EXPECT_EQ(Ask(*client, "APPE log.txt"), "150 Opening BINARY mode data connection for log.txt.");
    data.SendAll("678");
    ASSERT_TRUE(WaitFileSize(Home("log.txt"), 8));
    const auto session = m_engine->Clients().GetClient(0);
    ASSERT_TRUE(session);
    auto snapshot = session->Transfers().Snapshot();
    for (const auto until = std::chrono::steady_clock::now() + kWait;
         snapshot && snapshot->Bytes < 8 && std::chrono::steady_clock::now() < until;
         snapshot = session->Transfers().Snapshot())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->Direction, TransferDirection::Upload);
    EXPECT_TRUE(snapshot->Append);
    EXPECT_TRUE(snapshot->Binary);
    EXPECT_EQ(snapshot->FileName, "log.txt");
    EXPECT_EQ(snapshot->Size, 0u); // unknown until the upload ends
    EXPECT_EQ(snapshot->Bytes, 8u);
    data.Close();
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Data transfer successfully.");
    EXPECT_FALSE(session->Transfers().Snapshot());
}

TEST_F(StoreTest, AbortEndsAStalledUpload) {
    AddBob();
    ChangeSettings([](CSettingsSnapshot& settings) {
        settings.Server.SetServerFlag(1, SF_DELETE_FAILED_UPLOAD);
        settings.Server.IdleTimeOut = 0; // no stall limit: only ABOR ends it
    });
    StartEngine();
    auto client = LoggedIn();
    Ask(*client, "TYPE I");
    DataSocket data = Passive(*client);
    EXPECT_EQ(Ask(*client, "STOR stalled.bin"),
              "150 Opening BINARY mode data connection for stalled.bin.");
    data.SendAll(std::string(100, 's'));
    ASSERT_TRUE(WaitFileSize(Home("stalled.bin"), 100));
    EXPECT_EQ(Ask(*client, "ABOR"), "426 Transfer aborted. Data connection closed.");
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Abort successful.");
    EXPECT_FALSE(fs::exists(Home("stalled.bin")));
    EXPECT_EQ(data.ReadToClose().value_or("<still open>"), ""); // the server closed it
    const auto records = Uploads();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].Success);
    EXPECT_EQ(Ask(*client, "NOOP"), "200 NOOP command successful.");

    // ABOR and the next upload in one read: the new upload runs on its own.
    data = Passive(*client);
    EXPECT_EQ(Ask(*client, "STOR first.bin"),
              "150 Opening BINARY mode data connection for first.bin.");
    int port = 0;
    DataSocket listener = DataSocket::Listen(&port);
    ASSERT_TRUE(client->Send("ABOR\r\n" + PortCommand(port) + "\r\nSTOR second.bin\r\n"));
    EXPECT_EQ(
        ReadLines(*client, 4),
        (std::vector<std::string>{"426 Transfer aborted. Data connection closed.",
                                  "226 Abort successful.", "200 PORT command OK.",
                                  "150 Opening BINARY mode data connection for second.bin."}));
    DataSocket active = listener.Accept();
    active.SendAll("second");
    active.Close();
    EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Data transfer successfully.");
    EXPECT_EQ(ReadFileBytes(Home("second.bin")), "second");
    EXPECT_FALSE(fs::exists(Home("first.bin")));
}

TEST_F(StoreTest, FileInUseByAnotherSessionIsRefused) {
    AddBob([](CUser& user) { user.MaxSpeed = 1; });
    AddUser("carol", "pw", [this](CUser& user) { user.DirItems = {Rule(Home(), kAllFileRights)}; });
    StartEngine();
    auto holder = LoggedIn();
    auto other = LoggedIn("carol", "pw");
    Ask(*holder, "TYPE I");
    Ask(*other, "TYPE I");
    const std::string original = PatternBytes(64 * 1024);
    struct Row {
        const char* name;
        const char* held; // bob's transfer, slowed by his speed limit
        bool reading;
        std::vector<std::string> refused; // carol's, while bob's runs
    };
    const Row rows[] = {
        {"while_sent", "RETR shared.bin", true, {"STOR shared.bin", "APPE shared.bin"}},
        {"while_received",
         "STOR shared.bin",
         false,
         {"RETR shared.bin", "STOR shared.bin", "APPE shared.bin"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFile(Home("shared.bin"), original);
        DataSocket held = Passive(*holder);
        const std::string opening = Ask(*holder, row.held);
        EXPECT_EQ(opening.substr(0, 4), "150 ") << opening;
        if (row.reading) {
            ASSERT_FALSE(held.ReadSome(1).empty());
        } else {
            held.SendAll(std::string(100, 'w'));
            ASSERT_TRUE(WaitFileSize(Home("shared.bin"), 100));
        }
        const std::string before = ReadFileBytes(Home("shared.bin"));
        for (const auto& command : row.refused) {
            SCOPED_TRACE(command);
            ASSERT_GT(PassivePort(Ask(*other, "PASV")), 0);
            EXPECT_EQ(Ask(*other, command), "550 File not found or currently used.");
            ExpectInStep(*other);
        }
        EXPECT_EQ(ReadFileBytes(Home("shared.bin")), before);
        if (row.reading) {
            // Readers share the file.
            const auto shared = RunPassive(*other, "RETR shared.bin");
            EXPECT_EQ(shared.Data, original);
            EXPECT_EQ(shared.Final, "226 Data transfer successfully.");
            EXPECT_EQ(Ask(*holder, "ABOR"), "426 Transfer aborted. Data connection closed.");
            EXPECT_EQ(holder->ReadLine().value_or("<none>"), "226 Abort successful.");
        } else {
            held.Close();
            EXPECT_EQ(holder->ReadLine().value_or("<none>"), "226 Data transfer successfully.");
        }
        // Once bob's transfer has ended, the file is free again.
        for (const auto& command : row.refused) {
            SCOPED_TRACE(command);
            const auto done = command.rfind("RETR", 0) == 0 ? RunPassive(*other, command)
                                                            : Upload(*other, command, "after");
            EXPECT_EQ(done.Final, "226 Data transfer successfully.");
        }
    }
    EXPECT_EQ(ReadFileBytes(Home("shared.bin")), "afterafter");
}

// A file another process holds alone is refused as a file in use, and the
// report names the lock that failed rather than an open.
TEST_F(StoreTest, BusyFileReportsTheLockThatFailed) {
    AddBob();
    WriteFile(Home("busy.bin"), "held");
    StartEngine();
    auto client = LoggedIn();
    const int holder = ::open(Home("busy.bin").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    for (const char* command : {"STOR busy.bin", "APPE busy.bin", "RETR busy.bin"}) {
        SCOPED_TRACE(command);
        m_sink.Records.Clear();
        ASSERT_GT(PassivePort(Ask(*client, "PASV")), 0);
        EXPECT_EQ(Ask(*client, command), "550 File not found or currently used.");
        ExpectInStep(*client);
        const auto reports = Reports(ECODE_CREATE_FILE);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].first, "flock: " + Home("busy.bin"));
        EXPECT_EQ(reports[0].second, EWOULDBLOCK);
    }
    ::close(holder);
    EXPECT_EQ(ReadFileBytes(Home("busy.bin")), "held");
    EXPECT_EQ(Upload(*client, "STOR busy.bin", "free").Final, "226 Data transfer successfully.");
}

// A write the file's system refuses (here the size limit of the process)
// ends the upload with 451, and the report names the call and its errno:
// splice for a binary upload, write for an ASCII one.
TEST_F(StoreTest, FailedWriteReportsItsCallAndErrno) {
    AddBob();
    StartEngine();
    auto client = LoggedIn();
    const std::string bytes = PatternBytes(512 * 1024);
    struct Row {
        const char* type;
        const char* call;
    };
    const Row rows[] = {{"TYPE I", "splice"}, {"TYPE A", "write"}};
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        m_sink.Records.Clear();
        Ask(*client, row.type);
        DataSocket data = Passive(*client);
        EXPECT_EQ(Ask(*client, "STOR big.bin").substr(0, 4), "150 ");
        rlimit limited = previous;
        limited.rlim_cur = 64 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        data.SendAll(bytes); // the server may stop reading before the end
        data.Close();
        const std::string final = client->ReadLine().value_or("<none>");
        ::setrlimit(RLIMIT_FSIZE, &previous);
        EXPECT_EQ(final, "451 File transfer fail: Data connection closed.");
        const auto reports = Reports(ECODE_CFILE_EXCEPTION);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].first, std::string(row.call) + ": " + Home("big.bin"));
        EXPECT_EQ(reports[0].second, EFBIG);
        fs::remove(Home("big.bin"));
    }
    std::signal(SIGXFSZ, previousSignal);
}

TEST_F(StoreTest, ResetDataConnectionFailsTheUpload) {
    AddBob();
    StartEngine();
    auto client = LoggedIn();
    Ask(*client, "TYPE I");
    DataSocket data = Passive(*client);
    Ask(*client, "STOR reset.bin");
    data.SendAll(std::string(10, 'r'));
    ASSERT_TRUE(WaitFileSize(Home("reset.bin"), 10));
    const linger abortive{1, 0};
    ::setsockopt(data.fd(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    data.Close(); // a reset, not an end of file
    EXPECT_EQ(client->ReadLine().value_or("<none>"),
              "426 File transfer fail: Data connection closed.");
    EXPECT_TRUE(fs::exists(Home("reset.bin"))); // kept without SF_DELETE_FAILED_UPLOAD
}

// An upload's client that pauses longer than the idle time-out, counted in
// seconds here, fails the upload; 0 waits for the client without a deadline.
TEST_F(StoreTest, PauseLongerThanTheIdleTimeOutFailsAnUpload) {
    struct Row {
        const char* name;
        int idleTimeOut;
        std::chrono::seconds pause;
        const char* final;
        const char* stored;
    };
    const Row rows[] = {
        {"pause past the limit", 2, std::chrono::seconds(3),
         "426 File transfer fail: Data connection closed.", "idle"},
        {"pause within the limit", 2, std::chrono::seconds(1), "226 Data transfer successfully.",
         "idlemore"},
        {"no limit", 0, std::chrono::seconds(3), "226 Data transfer successfully.", "idlemore"},
    };
    AddBob();
    StartEngine();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChangeSettings(
            [&](CSettingsSnapshot& settings) { settings.Server.IdleTimeOut = row.idleTimeOut; });
        auto client = LoggedIn();
        Ask(*client, "TYPE I");
        DataSocket data = Passive(*client);
        EXPECT_EQ(Ask(*client, "STOR idle.bin"),
                  "150 Opening BINARY mode data connection for idle.bin.");
        data.SendAll("idle");
        ASSERT_TRUE(WaitFileSize(Home("idle.bin"), 4));
        std::this_thread::sleep_for(row.pause);
        data.SendAll("more"); // refused once the server has given up
        data.Close();
        EXPECT_EQ(client->ReadLine().value_or("<none>"), row.final);
        EXPECT_EQ(Ask(*client, "NOOP"), "200 NOOP command successful.");
        EXPECT_EQ(ReadFileBytes(Home("idle.bin")), row.stored);
    }
}

TEST_F(StoreTest, SpeedLimitedUploadArrivesWhole) {
    AddBob([](CUser& user) { user.MaxSpeed = 1; });
    StartEngine();
    auto client = LoggedIn();
    Ask(*client, "TYPE I");
    const std::string bytes = PatternBytes(2500);
    EXPECT_EQ(Upload(*client, "STOR slow.bin", bytes).Final, "226 Data transfer successfully.");
    EXPECT_EQ(ReadFileBytes(Home("slow.bin")), bytes);
}

TEST_F(StoreTest, QuitOrAKickEndsAStalledUpload) {
    AddBob();
    StartEngine();
    for (const bool kick : {false, true}) {
        SCOPED_TRACE(kick ? "kick" : "QUIT");
        m_stats.Transfers.Clear();
        auto client = LoggedIn();
        Ask(*client, "TYPE I");
        DataSocket data = Passive(*client);
        Ask(*client, "STOR stalled.bin");
        data.SendAll(std::string(10, 's'));
        ASSERT_TRUE(WaitFileSize(Home("stalled.bin"), 10));
        if (kick) {
            for (const auto& session : m_engine->Clients().GetClients())
                session->Close();
        } else {
            EXPECT_EQ(Ask(*client, "QUIT").substr(0, 4), "221 ");
        }
        EXPECT_TRUE(client->WaitClosed());
        ASSERT_TRUE(m_stats.Transfers.WaitFor(
            [](const std::vector<FileTransferRecord>& records) { return !records.empty(); },
            kWait));
        EXPECT_FALSE(Uploads().at(0).Success);
    }
}

TEST_F(StoreTest, UploadEndedByTheSessionsEndFails) {
    AddBob();
    StartEngine();
    auto client = LoggedIn();
    Ask(*client, "TYPE I");
    DataSocket data = Passive(*client);
    Ask(*client, "STOR cut.bin");
    data.SendAll(std::string(100, 'c'));
    ASSERT_TRUE(WaitFileSize(Home("cut.bin"), 100));
    client->Disconnect();
    ASSERT_TRUE(m_stats.Transfers.WaitFor(
        [](const std::vector<FileTransferRecord>& records) { return !records.empty(); }, kWait));
    EXPECT_FALSE(Uploads().at(0).Success);
    EXPECT_EQ(m_engine->TotalUploads(), 0u);
}

TEST_F(StoreTest, OpensListedUploadsOnly) {
    AddBob([](CUser& user) {
        user.SetAutoRun(1);
        user.MMAutoRunExt = ".TXT; .log,.sh,txt";
    });
    StartWithOpener();
    auto client = LoggedIn();
    for (const char* name : {"a.txt", "b.LOG", "c.doc", "d.sh", "txt"})
        EXPECT_EQ(Upload(*client, std::string("STOR ") + name, "x").Final,
                  "226 Data transfer successfully.")
            << name;
    // A failed upload opens nothing.
    DataSocket data = Passive(*client);
    Ask(*client, "STOR e.txt");
    EXPECT_EQ(Ask(*client, "ABOR"), "426 Transfer aborted. Data connection closed.");
    client->ReadLine();
    // The opener runs before the next command is served.
    EXPECT_EQ(Ask(*client, "NOOP"), "200 NOOP command successful.");
    EXPECT_EQ(m_opener.Opened.Items(), (std::vector<std::string>{Home("a.txt"), Home("b.LOG")}));
}

} // namespace
} // namespace bv::test
