// Every command gets exactly one final reply, whatever happened to the data
// connection the client prepared: a client reads one reply per command and
// sends the next, so a second reply would answer its next command. Checked
// with a raw client after each refusal, and with the clients people use
// (Python's ftplib, ncftpget and ncftpput, lftp) end to end.
#include <filesystem>

#include "UploadFixture.h"

namespace bv::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPython = "/usr/bin/python3";

bool HasProgram(const char* path) {
    return ::access(path, X_OK) == 0;
}

// The names and bytes of every file below `root`, paths relative to it.
std::map<std::string, std::string> TreeOf(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            tree[fs::relative(entry.path(), root).string()] = ReadFileBytes(entry.path().string());
    return tree;
}

class ReplyStepTest : public UploadTest {
protected:
    void SetUp() override {
        UploadTest::SetUp();
        WriteFile(Home("data.bin"), "data");
        WriteFile(Home("ro/keep.txt"), "keep");
        fs::create_directories(Home("folder"));
        AddUser("bob", "secret", [this](CUser& user) {
            user.DirItems.push_back(Rule(Home("ro"), DIR_READ | DIR_LIST | DIR_CHDIR));
        });
    }
    // PASV, or PORT to a listener of the test's; what the data connection
    // needs to stay open until the command is answered.
    struct Prepared {
        DataSocket Data;
        DataSocket Listener;
        int PassivePort = 0;
    };
    Prepared Prepare(RawClient& client, bool passive) {
        Prepared prepared;
        if (passive) {
            const std::string reply = Ask(client, "PASV");
            prepared.PassivePort = PassivePort(reply);
            EXPECT_GT(prepared.PassivePort, 0) << reply;
            prepared.Data = DataSocket::ConnectTo(prepared.PassivePort);
            return prepared;
        }
        int port = 0;
        prepared.Listener = DataSocket::Listen(&port);
        EXPECT_TRUE(prepared.Listener.valid());
        EXPECT_EQ(Ask(client, PortCommand(port)), "200 PORT command OK.");
        return prepared;
    }
};

TEST_F(ReplyStepTest, ARefusalAfterPasvOrPortIsTheCommandsOnlyReply) {
    StartEngine();
    auto client = LoggedIn();
    // A command refused before it reaches the data connection (no argument,
    // an unknown word) leaves the prepared connection for the next one.
    struct Row {
        const char* name;
        std::string command;
        std::string reply;
        bool keepsData = false;
    };
    const Row rows[] = {
        {"retr_missing", "RETR missing.bin", "550 File not found or currently used."},
        {"retr_folder", "RETR folder", "550 It's a directory."},
        {"retr_outside", "RETR ../x", "501 Syntax error in parameters or arguments."},
        {"retr_no_argument", "RETR", "501 Syntax error in parameters or arguments.", true},
        {"stor_without_right", "STOR ro/x", "550 Access denied, command failure."},
        {"stor_over_a_folder", "STOR folder", "550 File not found or currently used."},
        {"stor_outside", "STOR ../x", "501 Syntax error in parameters or arguments."},
        {"appe_without_right", "APPE ro/keep.txt", "550 Access denied, command failure."},
        {"list_outside", "LIST ../", "501 Syntax error in parameters or arguments."},
        {"nlst_outside", "NLST ../x", "501 Syntax error in parameters or arguments."},
        {"stou_unknown", "STOU", "500 Syntax error, command unrecognized.", true},
    };
    for (const bool passive : {true, false}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (passive ? " after PASV" : " after PORT"));
            const Prepared prepared = Prepare(*client, passive);
            EXPECT_EQ(Ask(*client, row.command), row.reply);
            ExpectInStep(*client);
            if (!passive)
                continue;
            if (row.keepsData) {
                EXPECT_EQ(Ask(*client, "RETR data.bin").substr(0, 4), "150 ");
                EXPECT_EQ(prepared.Data.ReadAll(), "data");
                EXPECT_EQ(client->ReadLine().value_or("<none>"), "226 Data transfer successfully.");
                continue;
            }
            // The refusal closed the passive listener: the connection waiting
            // there ends without data, and nobody is let in after it.
            EXPECT_EQ(prepared.Data.ReadToClose().value_or("<still open>"), "");
            const DataSocket late = DataSocket::ConnectTo(prepared.PassivePort);
            EXPECT_TRUE(!late.valid() || late.ReadToClose() == "");
        }
    }
    EXPECT_EQ(ReadFileBytes(Home("data.bin")), "data");
    // The next transfer needs a data connection of its own, and gets it.
    EXPECT_EQ(RunPassive(*client, "RETR data.bin").Data, "data");
}

// TYPE, PASV and PORT end a running download first: the download gets its
// own final reply, and the command its one reply, without ABOR's.
TEST_F(ReplyStepTest, ACommandThatEndsARunningTransferGetsOneReply) {
    WriteFile(Home("big.bin"), PatternBytes(4 * 1024 * 1024));
    StartEngine();
    auto client = LoggedIn();
    for (const char* change : {"PASV", "PORT", "TYPE A"}) {
        SCOPED_TRACE(change);
        DataSocket data = Passive(*client, 4096);
        EXPECT_EQ(Ask(*client, "RETR big.bin").substr(0, 4), "150 ");
        EXPECT_FALSE(data.ReadSome(1).empty());
        int port = 0;
        DataSocket listener;
        std::string command = change;
        if (command == "PORT") {
            listener = DataSocket::Listen(&port);
            command = PortCommand(port);
        }
        EXPECT_EQ(Ask(*client, command), "426 Transfer aborted. Data connection closed.");
        const std::string reply = client->ReadLine().value_or("<none>");
        EXPECT_EQ(reply.substr(0, 4), std::string(change) == "PASV" ? "227 " : "200 ") << reply;
        ExpectInStep(*client);
    }
}

// lftp asks for FEAT before it logs in: that is answered as unknown, with
// none of the alarms a command before login raises, and the login goes on.
TEST_F(ReplyStepTest, FeatBeforeLoginRaisesNoAlarm) {
    StartEngine();
    auto client = Connect();
    EXPECT_EQ(Ask(*client, "FEAT"), "500 Syntax error, command unrecognized.");
    EXPECT_EQ(Ask(*client, "feat"), "500 Syntax error, command unrecognized.");
    EXPECT_EQ(Ask(*client, "AUTH TLS"), "500 Syntax error, command unrecognized.");
    // Another command before login still raises it. A command's event follows
    // its reply, in the order of the commands: once this one is there, the
    // probes' would be too.
    EXPECT_EQ(Ask(*client, "LIST"), "530 Not logged in.");
    EXPECT_TRUE(WaitEvent(SEID_SERVER_NO_ACCOUNT));
    EXPECT_EQ(CountEvents(SEID_SERVER_NO_ACCOUNT), 1);
    EXPECT_EQ(CountEvents(SEID_SERVER_UNKNOWN_COMMAND), 0);
    Login(*client, "bob", "secret");
    ExpectInStep(*client);

    const auto [code, output] = LftpAsBob(m_port, "cls -1");
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("data.bin"), std::string::npos) << output;
    EXPECT_TRUE(HasLogText("FEAT ")) << "lftp did not ask for the features";
    EXPECT_EQ(CountEvents(SEID_SERVER_NO_ACCOUNT), 1);
}

// A script that downloads every name NLST gives goes on past the names that
// are no files and is still in step at its end.
TEST_F(ReplyStepTest, PythonFtplibDownloadsEveryListedNameAndStaysInStep) {
    if (!HasProgram(kPython))
        GTEST_SKIP() << kPython << " is missing (scripts/deps.sh installs it)";
    WriteFile(Home("b.txt"), "bee");
    WriteFile(Home("with space.txt"), "spaced");
    WriteFile(Home("한글.txt"), "hangul");
    StartEngine();
    const std::string script = R"(
import ftplib, sys
ftp = ftplib.FTP()
ftp.encoding = "utf-8"
ftp.connect("127.0.0.1", int(sys.argv[1]), timeout=30)
ftp.login("bob", "secret")
names = ftp.nlst()
print("names", names)
for name in names + ["folder"]:
    got = bytearray()
    try:
        ftp.retrbinary("RETR " + name, got.extend)
        print("got", name, bytes(got).decode())
    except ftplib.error_perm as refusal:
        print("refused", name, refusal)
print("size", ftp.size("b.txt"))
print("pwd", ftp.pwd())
print("names again", ftp.nlst() == names)
print("quit", ftp.quit())
)";
    TempDir scripts;
    const std::string file = scripts.file("steps.py");
    WriteFile(file, script);
    const auto [code, output] = RunTool({kPython, file, std::to_string(m_port)});
    EXPECT_EQ(code, 0) << output;
    const std::string expected =
        "names ['.', '..', 'b.txt', 'data.bin', 'with space.txt', '한글.txt']\n"
        "refused . 550 It's a directory.\n"
        "refused .. 501 Syntax error in parameters or arguments.\n"
        "got b.txt bee\n"
        "got data.bin data\n"
        "got with space.txt spaced\n"
        "got 한글.txt hangul\n"
        "refused folder 550 It's a directory.\n"
        "size 3\n"
        "pwd /\n"
        "names again True\n"
        "quit 221 Connection Closed. Bye.\n";
    EXPECT_EQ(output, expected);
}

// ncftpget -R asks for "folder.tar" first and takes the refusal as its cue to
// copy the files one by one; ncftpput -R makes the folders it needs.
TEST_F(ReplyStepTest, NcftpCopiesTreesBothWays) {
    if (!HasProgram("/usr/bin/ncftpget") || !HasProgram("/usr/bin/ncftpput"))
        GTEST_SKIP() << "ncftp is missing (scripts/deps.sh installs it)";
    const std::map<std::string, std::string> tree = {
        {"top.txt", "top"},
        {"with space/inner file.txt", "inner"},
        {"with space/깊은 폴더/노트.txt", "hangul"},
        {"with space/깊은 폴더/empty.bin", ""},
    };
    for (const auto& [path, bytes] : tree)
        WriteFile(Home("tree/" + path), bytes);
    StartEngine();
    const std::vector<std::string> login = {
        "-u", "bob", "-p", "secret", "-P", std::to_string(m_port), "-t", "30"};
    TempDir local;
    std::vector<std::string> get = {"ncftpget", "-R"};
    get.insert(get.end(), login.begin(), login.end());
    get.insert(get.end(), {"127.0.0.1", local.path(), "/tree"});
    const auto [getCode, getOutput] = RunTool(get);
    EXPECT_EQ(getCode, 0) << getOutput;
    EXPECT_EQ(TreeOf(local.file("tree")), tree) << getOutput;
    EXPECT_TRUE(HasLogText("RETR /tree.tar")) << "ncftpget did not try the folder as an archive";

    std::vector<std::string> put = {"ncftpput", "-R"};
    put.insert(put.end(), login.begin(), login.end());
    put.insert(put.end(), {"127.0.0.1", "/copy", local.file("tree")});
    fs::create_directories(Home("copy"));
    const auto [putCode, putOutput] = RunTool(put);
    EXPECT_EQ(putCode, 0) << putOutput;
    EXPECT_EQ(TreeOf(Home("copy/tree")), tree) << putOutput;
}

} // namespace
} // namespace bv::test
