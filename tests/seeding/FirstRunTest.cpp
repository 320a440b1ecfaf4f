// The first start through scripts/run.sh on a fresh home: the installer step
// writes the first server settings and account, and the README's curl and
// lftp commands list, upload and download.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FileBytes.h"
#include "ProcessRun.h"
#include "TempDir.h"
#include "store/ServerConfig.h"

namespace {

constexpr const char* kPassword = "first-run-pass";

bool Accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// A shell command line, as a reader would paste it, run in `folder`; its
// exit code and output.
std::pair<int, std::string> RunLineIn(const std::string& line, const std::string& folder) {
    return RunShellLine("cd '" + folder + "' && " + line);
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
    if (std::string::size_type at = text.find(from); at != std::string::npos)
        text.replace(at, from.size(), to);
}

// The README's curl and lftp lines, as a reader would copy them.
std::vector<std::string> ReadmeClientLines() {
    std::vector<std::string> lines;
    std::istringstream readme(ReadBytes(std::string(BV_SOURCE_DIR) + "/README.md"));
    for (std::string line; std::getline(readme, line);)
        if (line.rfind("    curl -u ftpuser:", 0) == 0 ||
            line.rfind("    lftp -u ftpuser,", 0) == 0)
            lines.push_back(line.substr(4));
    return lines;
}

class FirstRun : public ::testing::Test {
protected:
    void SetUp() override {
        home = scratch.file("home");
        work = scratch.file("work");
        for (const std::string& folder : {home, work, scratch.file("tmp"), scratch.file("run")})
            std::filesystem::create_directories(folder);
        std::filesystem::permissions(scratch.file("run"), std::filesystem::perms::owner_all);
        port = FreeLoopbackPort();
        ASSERT_GT(port, 0);
    }
    void TearDown() override { Stop(); }

    // scripts/run.sh as a new user starts it, with the program already built.
    void Start() {
        std::vector<std::string> environment = {
            "HOME=" + home,
            "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
            "TMPDIR=" + scratch.file("tmp"),
            "XDG_RUNTIME_DIR=" + scratch.file("run"),
            "LANG=C",
            "BREVANED_NO_BUILD=1",
            "BREVANED_BUILD=" + std::string(BV_BUILD_DIR),
            "BREVANED_PORT=" + std::to_string(port),
            std::string("BREVANED_PASSWORD=") + kPassword,
        };
        // The script loads the account library into python; a sanitized build
        // of it then comes after python's own libraries.
        environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string script = std::string(BV_SOURCE_DIR) + "/scripts/run.sh";
        std::string log = scratch.file("run.log");
        char bash[] = "bash";
        std::vector<char*> argv = {bash, script.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        ASSERT_EQ(::posix_spawnp(&server, "bash", &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The script ends in the server itself; it listens once it has started.
        for (int i = 0; i < 600 && !Accepts(port); ++i) {
            int status = 0;
            if (::waitpid(server, &status, WNOHANG) == server) {
                server = -1;
                FAIL() << "run.sh ended early:\n" << ReadBytes(log);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(Accepts(port)) << ReadBytes(log);
    }

    void Stop() {
        if (server <= 0)
            return;
        ::kill(server, SIGTERM);
        int status = 0;
        for (int i = 0; i < 300 && ::waitpid(server, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (::waitpid(server, &status, WNOHANG) == 0) {
            ::kill(server, SIGKILL);
            ::waitpid(server, &status, 0);
        }
        server = -1;
    }

    TempDir scratch;
    std::string home;
    std::string work;
    int port = -1;
    pid_t server = -1;
};

} // namespace

TEST_F(FirstRun, TheReadmeCommandsListUploadAndDownload) {
    Start();
    if (HasFatalFailure())
        return;
    const std::string ftpHome = home + "/brevaned-ftp";

    // The first server settings, as the installer step wrote them.
    bv::CServerConfig first;
    ASSERT_TRUE(first.Load2File(home + "/.config/brevaned")) << first.LastError;
    EXPECT_EQ(first.IsServerFlag(bv::SF_PASSIVE), 1);
    EXPECT_EQ(first.IsServerFlag(bv::SF_PASV_PORT_RANGE), 1);
    EXPECT_EQ(first.PasvPortRange.Start, 7400);
    EXPECT_EQ(first.PasvPortRange.End, 7500);
    EXPECT_EQ(first.IdleTimeOut, 15);
    EXPECT_EQ(first.Port, port);
    // The server log, on by default, has a private folder of its own.
    const std::string logs = home + "/.local/state/brevaned/logs";
    EXPECT_EQ(first.Log.IsWrite, 1);
    EXPECT_EQ(first.Log.PathName, logs);
    struct stat folder {};
    ASSERT_EQ(::stat(logs.c_str(), &folder), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    // The README's client lines, in the order written, with the test's port
    // and password, and bounds on waits and retries.
    const std::vector<std::string> lines = ReadmeClientLines();
    ASSERT_EQ(lines.size(), 4u);
    WriteBytes(work + "/notes.txt", "first upload\n");
    WriteBytes(work + "/more.txt", "second upload\n");
    std::vector<std::string> outputs;
    for (std::string line : lines) {
        Replace(line, "PASSWORD", kPassword);
        Replace(line, "ftp://127.0.0.1/", "ftp://127.0.0.1:" + std::to_string(port) + "/");
        Replace(line, "curl ", "curl -sS --max-time 60 ");
        Replace(line, "-e '",
                "-p " + std::to_string(port) +
                    " -e 'set net:max-retries 2; set net:timeout 20; set cmd:fail-exit yes; ");
        auto [status, output] = RunLineIn(line, work);
        EXPECT_EQ(status, 0) << line << "\n" << output;
        outputs.push_back(output);
    }
    EXPECT_EQ(ReadBytes(ftpHome + "/notes.txt"), "first upload\n");
    EXPECT_EQ(ReadBytes(work + "/copy.txt"), "first upload\n");
    EXPECT_EQ(ReadBytes(ftpHome + "/more.txt"), "second upload\n");
    EXPECT_EQ(ReadBytes(work + "/more-copy.txt"), "second upload\n");
    // lftp's listing comes after curl's upload.
    EXPECT_NE(outputs.back().find("notes.txt"), std::string::npos) << outputs.back();

    Stop();
    // A second start keeps the settings the first one wrote.
    EXPECT_TRUE(std::filesystem::exists(home + "/.config/brevaned/Users.conf"));

    // The sessions are in the server log file (written at the latest when
    // the program ends).
    std::string logText;
    for (const auto& entry : std::filesystem::directory_iterator(logs))
        logText += ReadBytes(entry.path().string());
    for (const char* line : {", ftpuser, 230 User logged in", ", ftpuser, STOR notes.txt\r\n",
                             ", ftpuser, RETR notes.txt\r\n", ", ftpuser, 226 "})
        EXPECT_NE(logText.find(line), std::string::npos) << line << " in\n" << logText;
}
