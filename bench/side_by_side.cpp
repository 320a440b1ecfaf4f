// The program side by side with Debian's vsftpd, Pure-FTPd, ProFTPD and
// pyftpdlib on loopback: every server serves the same home to the same system
// account with the same yescrypt hash, the servers run on one set of CPUs and
// the load on another, and the scenarios run in alternation over a number of
// rounds. For each figure it prints every server's median and Brevaned's ratio
// to the best peer (above 1 = behind).
//
//   side_by_side [--peers DIR] [--rounds 3] [--clients 300] [--server-cpus 0-3]
//                [--load-cpus 4-7] [--servers brevaned,vsftpd,pure-ftpd,proftpd,pyftpdlib]
//                [--scenarios logins,memory,retr10,retr10-curl,retr10-trunc,stor10,retr1g,
//                             retr1g-curl,retr1g-trunc,stor1g,retr16k,list]
//                [--each-mib 10] [--big-mib 1024] [--big-repeats 5] [--small-kib 16]
//                [--small-files 10]
//                [--login-openers 32] [--parts 0] [--account bvbench] [--before BINARY]
//                [--perf-fifo PATH]
//
// Runs as root: it makes the system account (when missing) with its password
// hashed by chpasswd, and starts the peers from DIR (the packages unpacked by
// bench/peers.sh) or from /usr/sbin. The peers log in through that account's
// shadow entry (vsftpd through PAM's pam_unix), Brevaned and pyftpdlib check
// the same hash themselves. Brevaned is the program of this build
// (shell/Brevaned) started as the run script starts it: drawn off screen,
// on the first settings that script writes, with its language pack, its
// plug-ins, its tray and its server log window. --before BINARY runs the
// program of another build (its shell/Brevaned) beside, as "before", with its
// own ratio column.
//
// logins:  the time for --clients sessions to connect and log in, from
//          --login-openers (32) clients at a time.
// memory:  the proportional size (Pss of /proc/PID/smaps_rollup, summed over the
//          server's processes) with --clients idle sessions; Brevaned's
//          resident size per idle session too; --parts 1 prints what
//          Brevaned's proportional size is made of.
// retr10/stor10: --clients sessions each download/upload --each-mib at once.
// retr1g/stor1g: one --big-mib download/upload, --big-repeats times in each
//          round with the servers taking turns; the round's figure is the
//          median.
// Each download is also taken by `curl -s -o /dev/null` (-curl: the curl
// processes log in and fetch a small file first, held in a FIFO the benchmark
// reads only when all are in, so the time holds the downloads, not the
// logins) and by a receiver that drops the bytes in the kernel (-trunc:
// recv with MSG_TRUNC, standing for a fast network). Each prints the
// server's CPU seconds per GiB sent beside it: the usage of a control group
// of its own that the server starts in (cgroup v1 cpuacct or v2), so the
// time of session processes that end during the part counts too; where no
// such group can be made, utime + stime of each of its processes from
// /proc/PID/stat, read while they live.
// retr16k: --clients sessions each download --small-files files of --small-kib.
// list:    --clients sessions each list the folder of those files at once
//          (--clients times --small-files names).
//
// --perf-fifo PATH: "enable" and "disable" are written to that control FIFO
// of `perf record -D -1 --control=fifo:PATH` around each timed part, so a
// profile holds the transfers without the logins and the start-up before.
#include <crypt.h>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <shadow.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchFtpClient.h"
#include "BenchProgram.h"

namespace {

using namespace benchsupport;
using Client = CBenchFtpClient;
namespace fs = std::filesystem;

constexpr long long kMiB = 1 << 20;
constexpr const char* kPassword = "bench-password";
constexpr const char* kPamService = "bvbench-ftp";

std::vector<std::string> Split(const std::string& text, char mark) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string piece;
    while (std::getline(stream, piece, mark))
        if (!piece.empty())
            parts.push_back(piece);
    return parts;
}

cpu_set_t CpuSet(const std::string& text) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const std::string& range : Split(text, ',')) {
        const auto dash = range.find('-');
        const int first = std::atoi(range.c_str());
        const int last = dash == std::string::npos ? first : std::atoi(range.c_str() + dash + 1);
        for (int cpu = first; cpu <= last; ++cpu)
            CPU_SET(cpu, &set);
    }
    return set;
}

int RunCommand(const std::string& command) {
    return std::system(command.c_str());
}

// A free loopback port for a peer to listen on.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

bool WaitForGreeting(int port, int waitMs) {
    const auto start = Clock::now();
    while (SecondsSince(start) * 1000 < waitMs) {
        const int fd = ConnectTo("127.0.0.1", port);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// ---- the account and its home ------------------------------------------------

struct Account {
    std::string Name;
    std::string Hash;
    uid_t Uid = 0;
    gid_t Gid = 0;
};

bool PrepareAccount(const std::string& name, const std::string& home, Account* account) {
    if (!::getpwnam(name.c_str()) &&
        RunCommand("useradd -M -s /bin/sh -d '" + home + "' " + name) != 0)
        return false;
    if (RunCommand("usermod -d '" + home + "' " + name) != 0 ||
        RunCommand("echo '" + name + ":" + kPassword + "' | chpasswd -c YESCRYPT") != 0)
        return false;
    const passwd* entry = ::getpwnam(name.c_str());
    const spwd* shadow = ::getspnam(name.c_str());
    if (!entry || !shadow || std::string(shadow->sp_pwdp).rfind("$y$", 0) != 0)
        return false;
    account->Name = name;
    account->Hash = shadow->sp_pwdp;
    account->Uid = entry->pw_uid;
    account->Gid = entry->pw_gid;
    // vsftpd goes through PAM: only the shadow entry decides.
    const std::string pam = std::string("/etc/pam.d/") + kPamService;
    if (!fs::exists(pam))
        std::ofstream(pam) << "auth required pam_unix.so\naccount required pam_unix.so\n"
                              "session required pam_permit.so\n";
    return true;
}

std::string SmallName(long client, long file) {
    return "small/c" + std::to_string(client) + "-" + std::to_string(file) + ".bin";
}

bool MakeHome(const std::string& home, const Account& account, long long eachSize,
              long long bigSize, long clients, long smallFiles, long long smallSize) {
    fs::create_directories(home + "/small");
    fs::create_directories(home + "/up");
    if (!MakeWarmSparseFile(home + "/big.bin", bigSize) ||
        !MakeWarmSparseFile(home + "/each.bin", eachSize))
        return false;
    const std::string bytes(static_cast<std::size_t>(smallSize), 's');
    for (long c = 0; c < clients; ++c)
        for (long f = 0; f < smallFiles; ++f)
            std::ofstream(home + "/" + SmallName(c, f), std::ios::binary) << bytes;
    // Every server writes uploads as the account, or as root.
    fs::permissions(home + "/up", fs::perms::all);
    return RunCommand("chown -R " + std::to_string(account.Uid) + ":" +
                      std::to_string(account.Gid) + " '" + home + "'") == 0;
}

void ClearUploads(const std::string& home) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(home + "/up", error))
        fs::remove(entry.path(), error);
}

// ---- the servers -------------------------------------------------------------

struct Server {
    std::string Name;
    pid_t Pid = -1;
    int Port = 0;
    bool IsProgram = false; // Brevaned, or the program before
    std::string CpuGroup;   // its control group counting CPU time; empty when none could be made
};

std::string FindBinary(const std::string& peers, const std::string& name) {
    for (const std::string& candidate : {peers + "/usr/sbin/" + name, "/usr/sbin/" + name})
        if (!peers.empty() || candidate.rfind("/usr", 0) == 0)
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
    return {};
}

// The peers' process groups, ended when the run is interrupted.
std::vector<pid_t> g_groups;

void EndGroups(int) {
    for (const pid_t group : g_groups)
        ::kill(-group, SIGKILL);
    ::_exit(1);
}

// A control group of its own for `name` that counts CPU time: cgroup v1's
// cpuacct hierarchy, or the unified (v2) one, mounted alone or beside v1.
// Empty when none can be written (not root, or no cgroup file system).
std::string MakeCpuGroup(const std::string& name) {
    const std::string leaf = "/side_by_side-" + std::to_string(::getpid()) + "-" + name;
    for (const std::string hierarchy :
         {"/sys/fs/cgroup/cpuacct", "/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
        const bool counts = ::access((hierarchy + "/cpuacct.usage").c_str(), R_OK) == 0 ||
                            ::access((hierarchy + "/cgroup.controllers").c_str(), R_OK) == 0;
        const std::string group = hierarchy + leaf;
        if (counts && (::mkdir(group.c_str(), 0755) == 0 || errno == EEXIST) &&
            ::access((group + "/cgroup.procs").c_str(), W_OK) == 0)
            return group;
    }
    return {};
}

// `cpuGroup`: a control group the process joins before it starts, so its
// children are counted in it too.
pid_t Spawn(const std::vector<std::string>& arguments, const cpu_set_t& cpus,
            const std::string& logPath,
            const std::vector<std::pair<std::string, std::string>>& environment = {},
            const std::string& cpuGroup = {}) {
    const int joined =
        cpuGroup.empty() ? -1 : ::open((cpuGroup + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid != 0) {
        if (joined >= 0)
            ::close(joined);
        return pid;
    }
    // "0" is the writer itself.
    if (joined >= 0 && ::write(joined, "0", 1) != 1)
        ::_exit(126);
    ::setpgid(0, 0);
    for (const auto& [name, value] : environment)
        ::setenv(name.c_str(), value.c_str(), 1);
    ::sched_setaffinity(0, sizeof cpus, &cpus);
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log >= 0) {
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
    }
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0)
        ::dup2(null, STDIN_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// The program of the build this benchmark belongs to.
std::string ProgramBeside() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return (self.parent_path().parent_path() / "shell" / "Brevaned").string();
}

// Writes the first settings of the data folder `--seed DIR` as the run script
// does (brevaned-first-settings: passive mode in --pasv-start, an idle
// time-out of 15 minutes, the server log into --log) on --port, listening on
// loopback only, and adds the group and the account of --account with the
// hash --stored-password at home in --files.
int Seed(int argc, char** argv) {
    const std::string data = TextOption(argc, argv, "--seed", "");
    const std::string logs = TextOption(argc, argv, "--log", "");
    fs::create_directories(data);
    fs::permissions(data, fs::perms::owner_all);
    fs::create_directories(logs);
    fs::permissions(logs, fs::perms::owner_all);
    bv::g_bIniMode = 0;
    bv::g_strDataDir = data;
    {
        auto lock = bv::LockSettingsForWrite();
        bv::CServerConfig& config = bv::g_ServerConfig;
        config.SetServerFlag(1, bv::SF_PASSIVE | bv::SF_PASV_PORT_RANGE);
        config.IdleTimeOut = 15;
        config.Port = static_cast<int>(NumberOption(argc, argv, "--port", 0));
        config.ServerHomeIP = "127.0.0.1";
        config.PasvPortRange.Start = static_cast<int>(NumberOption(argc, argv, "--pasv-start", 0));
        config.PasvPortRange.End = config.PasvPortRange.Start +
                                   static_cast<int>(NumberOption(argc, argv, "--pasv-ports", 0)) -
                                   1;
        config.Log.PathName = logs;
    }
    benchprogram::AddBenchAccount(TextOption(argc, argv, "--files", ""),
                                  TextOption(argc, argv, "--account", ""),
                                  TextOption(argc, argv, "--stored-password", ""));
    if (!bv::SaveAllSettings()) {
        std::fprintf(stderr, "side_by_side: cannot write the settings into %s\n", data.c_str());
        return 1;
    }
    return 0;
}

const char* kPyftpdlibScript = R"(import sys, warnings
warnings.simplefilter('ignore')
import crypt
from pyftpdlib.authorizers import DummyAuthorizer, AuthenticationFailed
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
port, home, user, hashed, low, high = sys.argv[1:7]
class Shadow(DummyAuthorizer):
    def validate_authentication(self, username, password, handler):
        if username != user or crypt.crypt(password, hashed) != hashed:
            raise AuthenticationFailed('Authentication failed.')
authorizer = Shadow()
authorizer.add_user(user, '', home, perm='elradfmwMT')
FTPHandler.authorizer = authorizer
FTPHandler.passive_ports = range(int(low), int(high) + 1)
server = FTPServer(('127.0.0.1', int(port)), FTPHandler)
server.max_cons = 4000
server.serve_forever()
)";

// Starts one server; FALSE when it cannot be started or does not answer.
bool StartOne(Server& server, const std::string& scratch, const std::string& home,
              const std::string& peers, const Account& account, const cpu_set_t& cpus,
              int pasvStart, const std::string& before) {
    const int pasvEnd = pasvStart + 1999;
    const std::string dir = scratch + "/" + server.Name;
    fs::create_directories(dir);
    const std::string log = dir + "/log.txt";
    if (server.Name == "brevaned" || server.Name == "before") {
        server.IsProgram = true;
        fs::permissions(dir, fs::perms::owner_all);
        server.Port = FreePort();
        const std::string data = dir + "/config/brevaned";
        if (RunCommand("XDG_CONFIG_HOME='" + dir + "/config' /proc/" + std::to_string(::getpid()) +
                       "/exe --seed '" + data + "' --files '" + home + "' --account " +
                       account.Name + " --stored-password '" + account.Hash + "' --port " +
                       std::to_string(server.Port) + " --pasv-start " + std::to_string(pasvStart) +
                       " --pasv-ports 2000 --log '" + dir + "/logs'") != 0)
            return false;
        // As the run script starts it without a display: drawn off screen,
        // with the folders of the user's session (its own, so two programs
        // side by side do not take each other for a second start).
        const std::string binary = server.Name == "before" ? before : ProgramBeside();
        const std::vector<std::pair<std::string, std::string>> environment = {
            {"QT_QPA_PLATFORM", "offscreen"},     {"HOME", dir},
            {"XDG_CONFIG_HOME", dir + "/config"}, {"XDG_RUNTIME_DIR", dir},
            {"XDG_STATE_HOME", dir + "/state"},   {"TMPDIR", dir}};
        server.CpuGroup = MakeCpuGroup(server.Name);
        server.Pid = Spawn({binary}, cpus, log, environment, server.CpuGroup);
        if (server.Pid > 0)
            g_groups.push_back(server.Pid);
        return server.Pid > 0 && WaitForGreeting(server.Port, 60000);
    }
    server.Port = FreePort();
    const std::string port = std::to_string(server.Port);
    std::vector<std::string> arguments;
    if (server.Name == "vsftpd") {
        const std::string binary = FindBinary(peers, "vsftpd");
        fs::create_directories(dir + "/empty");
        const std::string conf = dir + "/vsftpd.conf";
        std::ofstream(conf) << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n"
                            << "listen_port=" << port << "\nbackground=NO\n"
                            << "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\n"
                            << "local_umask=022\npam_service_name=" << kPamService << "\n"
                            << "secure_chroot_dir=" << dir << "/empty\n"
                            << "pasv_min_port=" << pasvStart << "\npasv_max_port=" << pasvEnd
                            << "\nmax_clients=0\nmax_per_ip=0\nxferlog_enable=NO\n"
                            << "connect_from_port_20=NO\n";
        if (binary.empty())
            return false;
        arguments = {binary, conf};
    } else if (server.Name == "pure-ftpd") {
        const std::string binary = FindBinary(peers, "pure-ftpd");
        if (binary.empty())
            return false;
        arguments = {binary,
                     "-S",
                     "127.0.0.1," + port,
                     "-l",
                     "unix",
                     "-E",
                     "-H",
                     "-c",
                     "4000",
                     "-C",
                     "4000",
                     "-p",
                     std::to_string(pasvStart) + ":" + std::to_string(pasvEnd)};
    } else if (server.Name == "proftpd") {
        const std::string binary = FindBinary(peers, "proftpd");
        if (binary.empty())
            return false;
        const std::string conf = dir + "/proftpd.conf";
        std::ofstream(conf) << "ServerType standalone\nDefaultServer on\nServerName \"bench\"\n"
                            << "UseIPv6 off\nDefaultAddress 127.0.0.1\nSocketBindTight on\n"
                            << "Port " << port << "\nUser nobody\nGroup nogroup\n"
                            << "MaxInstances 4000\nPassivePorts " << pasvStart << " " << pasvEnd
                            << "\nAuthOrder mod_auth_unix.c\nRequireValidShell off\n"
                            << "WtmpLog off\nUseReverseDNS off\nAllowOverwrite on\n"
                            << "Umask 022\nTransferLog none\nDelayTable none\n"
                            << "ScoreboardFile " << dir << "/scoreboard\n"
                            << "PidFile " << dir << "/proftpd.pid\n"
                            << "SystemLog " << dir << "/system.log\n"
                            << "<IfModule mod_ident.c>\n  IdentLookups off\n</IfModule>\n"
                            << "<IfModule mod_delay.c>\n  DelayEngine off\n</IfModule>\n";
        arguments = {binary, "-n", "-c", conf};
    } else if (server.Name == "pyftpdlib") {
        arguments = {"/usr/bin/python3",
                     "-c",
                     kPyftpdlibScript,
                     port,
                     home,
                     account.Name,
                     account.Hash,
                     std::to_string(pasvStart),
                     std::to_string(pasvEnd)};
    } else {
        return false;
    }
    server.CpuGroup = MakeCpuGroup(server.Name);
    server.Pid = Spawn(arguments, cpus, log, {}, server.CpuGroup);
    if (server.Pid > 0)
        g_groups.push_back(server.Pid);
    return server.Pid > 0 && WaitForGreeting(server.Port, 10000);
}

void StopOne(Server& server) {
    if (server.Pid <= 0)
        return;
    // The program ends on SIGTERM as when its window's Exit is chosen.
    ::kill(server.IsProgram ? server.Pid : -server.Pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 50 && ::waitpid(server.Pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; server.IsProgram && i < 250 && ::waitpid(server.Pid, &status, WNOHANG) == 0;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (::waitpid(server.Pid, &status, WNOHANG) == 0) {
        std::fprintf(stderr, "side_by_side: %s did not end; killing it\n", server.Name.c_str());
        ::kill(-server.Pid, SIGKILL);
        ::waitpid(server.Pid, &status, 0);
    }
    // The group goes once its last process has: a peer's sessions may end a moment later.
    for (int i = 0; !server.CpuGroup.empty() && i < 50 && ::rmdir(server.CpuGroup.c_str()) != 0;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// ---- memory ------------------------------------------------------------------

long FieldKB(const std::string& path, const std::string& field) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + field.size(), nullptr, 10);
    return 0;
}

// The fields of /proc/PID/stat from the third (the state) on, or nothing
// when the process is gone.
std::vector<std::string> StatFields(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos)
        return fields;
    std::istringstream words(line.substr(close + 2));
    for (std::string word; words >> word;)
        fields.push_back(word);
    return fields;
}

// `root` and every process below it.
std::vector<pid_t> ProcessTree(pid_t root) {
    std::map<pid_t, pid_t> parents;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            const pid_t pid = std::atoi(entry->d_name);
            if (pid <= 0)
                continue;
            const std::vector<std::string> fields = StatFields(pid);
            if (fields.size() > 1)
                parents[pid] = std::atoi(fields[1].c_str());
        }
        ::closedir(proc);
    }
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, parent] : parents)
            if (parent == tree[i])
                tree.push_back(pid);
    return tree;
}

// What the process's proportional size is made of: each library and data
// file by name, the heap, the thread stacks (anonymous 8 MiB mappings, as
// glibc makes them) and the other anonymous memory; KB by group.
std::map<std::string, long> ProportionalParts(pid_t pid) {
    std::map<std::string, long> parts;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::string line;
    std::string group;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        const auto dash = line.find('-');
        if (dash != std::string::npos && dash < 17 && line.find(' ') > dash &&
            std::isxdigit(static_cast<unsigned char>(line[0]))) {
            std::istringstream fields(line);
            std::string range, perms, offset, device, inode, path;
            fields >> range >> perms >> offset >> device >> inode;
            std::getline(fields, path);
            path.erase(0, path.find_first_not_of(' '));
            const unsigned long long start = std::strtoull(range.c_str(), nullptr, 16);
            const unsigned long long end = std::strtoull(range.c_str() + dash + 1, nullptr, 16);
            if (!path.empty())
                group = path[0] == '[' ? path : fs::path(path).filename().string();
            else
                group = end - start >= 8 * kMiB - (64 << 10) && end - start <= 8 * kMiB + (64 << 10)
                            ? "thread stacks"
                            : "anonymous";
            continue;
        }
        if (line.rfind("Pss:", 0) == 0)
            parts[group] += std::strtol(line.c_str() + 4, nullptr, 10);
    }
    return parts;
}

void PrintParts(const char* title, const std::map<std::string, long>& parts) {
    std::vector<std::pair<long, std::string>> sorted;
    long total = 0;
    for (const auto& [name, kb] : parts) {
        sorted.emplace_back(kb, name);
        total += kb;
    }
    std::sort(sorted.rbegin(), sorted.rend());
    std::printf("  brevaned %s: %ld KB proportional\n", title, total);
    for (std::size_t i = 0; i < sorted.size() && i < 14; ++i)
        std::printf("    %7ld KB  %s\n", sorted[i].first, sorted[i].second.c_str());
}

long ProportionalKB(pid_t root) {
    long total = 0;
    for (const pid_t pid : ProcessTree(root))
        total += FieldKB("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss:");
    return total;
}

// A server's CPU time over a timed part. With a control group, its usage,
// which holds every process that ran in it, also those that ended. Without,
// utime + stime of each of the server's processes, read while they live,
// the latest reading of each kept: a peer's session process is read before
// it ends, as vsftpd's are reaped without their time reaching their parent's,
// and what one used after its last reading is lost.
class CCpuMeter {
public:
    explicit CCpuMeter(const Server& server) : m_root(server.Pid), m_group(server.CpuGroup) {}
    void Start() {
        std::lock_guard lock(m_lock);
        m_start = Ticks();
        m_latest = m_start;
    }
    // Reads every process of the server there is now (the group at once).
    void Sample() {
        const std::map<pid_t, long long> now = Ticks();
        std::lock_guard lock(m_lock);
        for (const auto& [pid, ticks] : now)
            m_latest[pid] = ticks;
    }
    double PerGiB(long long bytes) const {
        static const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
        std::lock_guard lock(m_lock);
        long long used = 0;
        for (const auto& [pid, ticks] : m_latest) {
            const auto before = m_start.find(pid);
            used += ticks - (before == m_start.end() ? 0 : before->second);
        }
        const double seconds =
            m_group.empty() ? static_cast<double>(used) / tick : static_cast<double>(used) / 1e9;
        return seconds / (static_cast<double>(bytes) / (1 << 30));
    }

private:
    // The group's nanoseconds under pid 0; otherwise utime and stime, the
    // 14th and 15th fields, by process.
    std::map<pid_t, long long> Ticks() const {
        std::map<pid_t, long long> ticks;
        if (!m_group.empty()) {
            long long ns = 0;
            if (std::ifstream usage(m_group + "/cpuacct.usage"); usage) {
                usage >> ns;
            } else {
                // cgroup v2: "usage_usec N" in cpu.stat.
                std::ifstream stat(m_group + "/cpu.stat");
                for (std::string key; stat >> key >> ns && key != "usage_usec";)
                    ns = 0;
                ns *= 1000;
            }
            ticks[0] = ns;
            return ticks;
        }
        for (const pid_t pid : ProcessTree(m_root)) {
            const std::vector<std::string> fields = StatFields(pid);
            if (fields.size() > 12)
                ticks[pid] = std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str());
        }
        return ticks;
    }

    const pid_t m_root;
    const std::string m_group;
    mutable std::mutex m_lock;
    std::map<pid_t, long long> m_start;
    std::map<pid_t, long long> m_latest;
};

// ---- the scenarios -----------------------------------------------------------

struct Options {
    long Clients = 300;
    long LoginOpeners = 32;
    bool Parts = false;
    long long EachSize = 10 * kMiB;
    long long BigSize = 1024 * kMiB;
    long BigRepeats = 5;
    long SmallFiles = 10;
    long long SmallSize = 16 << 10;
    std::string Home;
    std::string Scratch;
    std::string User;
};

std::vector<std::unique_ptr<Client>> Sessions(const Server& server, const Options& options) {
    return OpenSessions("127.0.0.1", server.Port, options.User, kPassword, options.Clients);
}

long CountOpen(const std::vector<std::unique_ptr<Client>>& clients) {
    return static_cast<long>(std::count_if(clients.begin(), clients.end(),
                                           [](const auto& client) { return client != nullptr; }));
}

// The control FIFO of a perf record that profiles only the timed parts.
std::string g_perfFifo;

void TellPerf(const char* command) {
    if (g_perfFifo.empty())
        return;
    // Without a reader the run goes on unprofiled rather than waiting.
    const int fd = ::open(g_perfFifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    const std::string line = std::string(command) + "\n";
    if (::write(fd, line.data(), line.size()) < 0)
        std::fprintf(stderr, "side_by_side: cannot tell perf to %s\n", command);
    ::close(fd);
}

// Profiled while it lives.
class CTimedPart {
public:
    CTimedPart() { TellPerf("enable"); }
    ~CTimedPart() { TellPerf("disable"); }
    CTimedPart(const CTimedPart&) = delete;
    CTimedPart& operator=(const CTimedPart&) = delete;
};

// Every session runs `work` at once; the seconds until the last is done, or
// -1 when a session is missing or a transfer failed.
double AllAtOnce(std::vector<std::unique_ptr<Client>>& clients,
                 const std::function<bool(Client&, long)>& work) {
    const long count = static_cast<long>(clients.size());
    std::latch ready(count + 1);
    std::atomic<long> failed{0};
    std::vector<std::thread> workers;
    for (long i = 0; i < count; ++i)
        workers.emplace_back([&, i] {
            ready.arrive_and_wait();
            Client* client = clients[static_cast<std::size_t>(i)].get();
            if (!client || !work(*client, i))
                ++failed;
        });
    double seconds = 0;
    {
        const CTimedPart profiled;
        const auto start = Clock::now();
        ready.arrive_and_wait();
        for (auto& worker : workers)
            worker.join();
        seconds = SecondsSince(start);
    }
    if (failed.load() > 0)
        std::fprintf(stderr, "  %ld of %ld failed\n", failed.load(), count);
    return failed.load() > 0 ? -1 : seconds;
}

// Between two timed parts: the uploads' pages are written out first, so no
// server's figure carries the kernel's writeback of the one before.
void Settle() {
    ::sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
}

// `count` curl processes download `name` into /dev/null at once, each on a
// connection logged in before the time starts: each first fetches a small
// file into a FIFO of its own, whose writes wait until every one has begun
// writing; the seconds from then until the last curl ended, or -1 when one
// failed. `meter` starts with the time.
double CurlAtOnce(const Server& server, const Options& options, long count, const std::string& name,
                  CCpuMeter& meter) {
    const std::string gates = options.Scratch + "/gates";
    fs::create_directories(gates);
    const std::string url = "ftp://" + options.User + ":" + kPassword +
                            "@127.0.0.1:" + std::to_string(server.Port) + "/";
    cpu_set_t loadCpus;
    ::sched_getaffinity(0, sizeof loadCpus, &loadCpus);
    std::vector<int> fifos;
    std::vector<pid_t> curls;
    bool failed = false;
    for (long i = 0; i < count && !failed; ++i) {
        const std::string fifo = gates + "/g" + std::to_string(i);
        ::unlink(fifo.c_str());
        // Read without waiting, so the writer's open does not wait either;
        // the smallest pipe holds the gate file's first page only.
        const int fd = ::mkfifo(fifo.c_str(), 0600) == 0
                           ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                           : -1;
        failed = fd < 0;
        if (fd < 0)
            break;
        ::fcntl(fd, F_SETPIPE_SZ, 4096);
        fifos.push_back(fd);
        // On the load's CPUs, where this benchmark runs.
        const pid_t pid =
            Spawn({"/usr/bin/curl", "-sS", "-o", fifo, url + SmallName(i % options.Clients, 0),
                   "-o", "/dev/null", url + name},
                  loadCpus, gates + "/curl.log");
        failed = pid < 0;
        if (pid > 0)
            curls.push_back(pid);
    }
    // Every curl has logged in once its FIFO holds bytes.
    std::vector<bool> waiting(fifos.size(), false);
    const auto start = Clock::now();
    for (std::size_t ready = 0; !failed && ready < fifos.size();) {
        for (std::size_t i = 0; i < fifos.size(); ++i) {
            pollfd probe{fifos[i], POLLIN, 0};
            if (!waiting[i] && ::poll(&probe, 1, 0) > 0 && (probe.revents & POLLIN)) {
                waiting[i] = true;
                ++ready;
            }
        }
        // A curl that ended at the gate failed.
        failed =
            SecondsSince(start) > 120 || std::any_of(curls.begin(), curls.end(), [](pid_t pid) {
                int status = 0;
                return ::waitpid(pid, &status, WNOHANG) != 0;
            });
        if (!failed && ready < fifos.size())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::atomic<bool> done{false};
    double seconds = -1;
    {
        const CTimedPart profiled;
        meter.Start();
        const auto begun = Clock::now();
        // The curls' sessions end with them: they are read while they last.
        std::thread sampler([&] {
            while (!done.load()) {
                meter.Sample();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        // The gates are read to their ends while the downloads run.
        std::thread drain([&] {
            std::vector<pollfd> open;
            for (const int fd : fifos)
                open.push_back({fd, POLLIN, 0});
            char chunk[65536];
            while (!open.empty() && !done.load()) {
                if (::poll(open.data(), open.size(), 50) <= 0)
                    continue;
                for (auto it = open.begin(); it != open.end();) {
                    const ssize_t got =
                        it->revents ? ::read(it->fd, chunk, sizeof chunk) : ssize_t(-1);
                    it = got == 0 ? open.erase(it) : it + 1;
                }
            }
        });
        if (failed)
            for (const pid_t pid : curls)
                ::kill(pid, SIGKILL);
        for (const pid_t pid : curls) {
            int status = 0;
            if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                failed = true;
        }
        seconds = SecondsSince(begun);
        done = true;
        drain.join();
        sampler.join();
        meter.Sample();
    }
    for (std::size_t i = 0; i < fifos.size(); ++i) {
        ::close(fifos[i]);
        ::unlink((gates + "/g" + std::to_string(i)).c_str());
    }
    if (failed)
        std::fprintf(stderr, "  a curl download from %s failed\n", server.Name.c_str());
    return failed ? -1 : seconds;
}

// One run's figure, and for a download the server's CPU seconds per GiB.
struct Figure {
    double Value = -1;
    double CpuPerGiB = -1;
};

// Each figure: its unit, whether less is better, and how one run takes it.
struct Scenario {
    std::string Id;
    std::string Title;
    bool LessIsBetter = false;
    std::function<Figure(Server&, const Options&)> Run;
    // The server's CPU per GiB is printed beside it.
    bool Cpu = false;
    // One transfer, taken --big-repeats times in each round, the servers
    // taking turns for each; the round's figure is the median.
    bool Repeated = false;
};

// Who takes a download: this benchmark's client, curl, or a receiver that
// drops the bytes in the kernel.
enum class Receiver { Own, Curl, Discard };

// `count` sessions download `name` at once, each `size` bytes, taken by
// `receiver`: MiB/s and the server's CPU per GiB.
Figure Downloads(Server& server, const Options& options, long count, const std::string& name,
                 long long size, Receiver receiver) {
    CCpuMeter meter(server);
    double seconds = -1;
    if (receiver == Receiver::Curl) {
        seconds = CurlAtOnce(server, options, count, name, meter);
    } else {
        auto clients = OpenSessions("127.0.0.1", server.Port, options.User, kPassword, count);
        meter.Start();
        seconds = AllAtOnce(clients, [&](Client& client, long) {
            return client.Retrieve(name, receiver == Receiver::Discard) == size;
        });
        meter.Sample();
        for (auto& client : clients)
            if (client)
                client->Quit();
    }
    Figure figure;
    if (seconds > 0) {
        figure.Value = double(size) * count / kMiB / seconds;
        figure.CpuPerGiB = meter.PerGiB(size * count);
    }
    return figure;
}

double Median(std::vector<double> values) {
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }),
                 values.end());
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    // A failed round leaves an even count: the middle two are averaged, so
    // neither the better nor the worse of them stands for the server.
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::vector<Scenario> AllScenarios() {
    std::vector<Scenario> list;
    list.push_back(
        {"logins", "logins, s", true, [](Server& server, const Options& options) {
             // The logins come from --login-openers clients at a
             // time: a burst of all of them at once overflows the
             // short listen queues of some peers, whose dropped
             // connections would then be timed instead.
             std::atomic<long> next{0};
             std::atomic<long> failed{0};
             std::vector<std::thread> openers;
             std::optional<CTimedPart> profiled(std::in_place);
             const auto start = Clock::now();
             for (long t = 0; t < options.LoginOpeners; ++t)
                 openers.emplace_back([&] {
                     for (long i = next++; i < options.Clients; i = next++) {
                         Client client;
                         if (!client.Open("127.0.0.1", server.Port, options.User, kPassword))
                             ++failed;
                         client.Quit();
                     }
                 });
             for (auto& opener : openers)
                 opener.join();
             const double seconds = SecondsSince(start);
             profiled.reset();
             if (failed.load() > 0)
                 std::fprintf(stderr, "  %ld of %ld logins failed\n", failed.load(),
                              options.Clients);
             return Figure{failed.load() > 0 ? -1 : seconds};
         }});
    list.push_back({"memory", "proportional memory, idle sessions, MiB", true,
                    [](Server& server, const Options& options) {
                        Settle();
                        const long rssBefore = ResidentKB(server.Pid);
                        if (server.IsProgram && options.Parts)
                            PrintParts("at the start", ProportionalParts(server.Pid));
                        auto clients = Sessions(server, options);
                        Settle();
                        if (server.IsProgram && options.Parts)
                            PrintParts("with the idle sessions", ProportionalParts(server.Pid));
                        const long pss = ProportionalKB(server.Pid);
                        const long open = CountOpen(clients);
                        if (server.IsProgram && open > 0)
                            std::printf("  brevaned: %ld idle sessions, resident %ld -> %ld KB "
                                        "(%.1f KiB each), proportional %ld KB\n",
                                        open, rssBefore, ResidentKB(server.Pid),
                                        double(ResidentKB(server.Pid) - rssBefore) / open, pss);
                        for (auto& client : clients)
                            if (client)
                                client->Quit();
                        return Figure{open == options.Clients ? pss / 1024.0 : -1};
                    }});
    const auto download = [](bool big, Receiver receiver) {
        return [big, receiver](Server& server, const Options& options) {
            return big ? Downloads(server, options, 1, "big.bin", options.BigSize, receiver)
                       : Downloads(server, options, options.Clients, "each.bin", options.EachSize,
                                   receiver);
        };
    };
    const auto downloads = [&](const std::string& id, const std::string& title, bool big) {
        list.push_back({id, title + ", MiB/s", false, download(big, Receiver::Own), true, big});
        list.push_back({id + "-curl", title + " (curl), MiB/s", false,
                        download(big, Receiver::Curl), true, big});
        list.push_back({id + "-trunc", title + " (MSG_TRUNC), MiB/s", false,
                        download(big, Receiver::Discard), true, big});
    };
    downloads("retr10", "parallel RETR", false);
    list.push_back(
        {"stor10", "parallel STOR, MiB/s", false, [](Server& server, const Options& options) {
             auto clients = Sessions(server, options);
             const double seconds = AllAtOnce(clients, [&](Client& client, long i) {
                 return client.Store("up/p" + std::to_string(i) + ".bin", options.EachSize);
             });
             for (auto& client : clients)
                 if (client)
                     client->Quit();
             ClearUploads(options.Home);
             return Figure{
                 seconds <= 0 ? -1 : double(options.EachSize) * options.Clients / kMiB / seconds};
         }});
    downloads("retr1g", "one large RETR", true);
    list.push_back({"stor1g", "one large STOR, MiB/s", false,
                    [](Server& server, const Options& options) {
                        Client client;
                        if (!client.Open("127.0.0.1", server.Port, options.User, kPassword))
                            return Figure{};
                        std::optional<CTimedPart> profiled(std::in_place);
                        const auto start = Clock::now();
                        const bool done = client.Store("up/big.bin", options.BigSize);
                        const double seconds = SecondsSince(start);
                        profiled.reset();
                        client.Quit();
                        ClearUploads(options.Home);
                        return Figure{done ? double(options.BigSize) / kMiB / seconds : -1};
                    },
                    false, true});
    list.push_back(
        {"retr16k", "parallel small RETR, s", true, [](Server& server, const Options& options) {
             auto clients = Sessions(server, options);
             const double seconds = AllAtOnce(clients, [&](Client& client, long i) {
                 for (long f = 0; f < options.SmallFiles; ++f)
                     if (client.Retrieve(SmallName(i, f)) != options.SmallSize)
                         return false;
                 return true;
             });
             for (auto& client : clients)
                 if (client)
                     client->Quit();
             return Figure{seconds};
         }});
    list.push_back({"list", "parallel LIST of the small files' folder, s", true,
                    [](Server& server, const Options& options) {
                        auto clients = Sessions(server, options);
                        const double seconds = AllAtOnce(
                            clients, [](Client& client, long) { return client.List("small") > 0; });
                        for (auto& client : clients)
                            if (client)
                                client->Quit();
                        return Figure{seconds};
                    }});
    return list;
}

// The small files take a tenth of a second: two decimals would round them
// to steps of a tenth of their value.
int Decimals(double value) {
    return value > -10 && value < 10 ? 3 : 2;
}

// What the command line asks for.
struct Plan {
    long Rounds = 3;
    std::string Peers;
    cpu_set_t ServerCpus{};
    cpu_set_t LoadCpus{};
    // The servers, in the order they start; the program's "before" second.
    std::vector<std::string> Names;
    std::string Before;
    std::vector<std::string> Scenarios;
    Options Run;
};

Plan ReadPlan(int argc, char** argv) {
    Plan plan;
    plan.Rounds = NumberOption(argc, argv, "--rounds", 3);
    plan.Peers = TextOption(argc, argv, "--peers", "");
    plan.ServerCpus = CpuSet(TextOption(argc, argv, "--server-cpus", "0-3"));
    plan.LoadCpus = CpuSet(TextOption(argc, argv, "--load-cpus", "4-7"));
    plan.Names = Split(
        TextOption(argc, argv, "--servers", "brevaned,vsftpd,pure-ftpd,proftpd,pyftpdlib"), ',');
    // The program of another build runs beside as "before".
    plan.Before = TextOption(argc, argv, "--before", "");
    if (!plan.Before.empty())
        plan.Names.insert(plan.Names.begin() + 1, "before");
    plan.Scenarios =
        Split(TextOption(argc, argv, "--scenarios",
                         "logins,memory,retr10,retr10-curl,retr10-trunc,stor10,retr1g,retr1g-curl,"
                         "retr1g-trunc,stor1g,retr16k,list"),
              ',');
    Options& options = plan.Run;
    options.Clients = NumberOption(argc, argv, "--clients", 300);
    options.Parts = NumberOption(argc, argv, "--parts", 0) != 0;
    g_perfFifo = TextOption(argc, argv, "--perf-fifo", "");
    options.LoginOpeners = std::max(1L, NumberOption(argc, argv, "--login-openers", 32));
    options.EachSize = NumberOption(argc, argv, "--each-mib", 10) * kMiB;
    options.BigSize = NumberOption(argc, argv, "--big-mib", 1024) * kMiB;
    options.BigRepeats = std::max(1L, NumberOption(argc, argv, "--big-repeats", 5));
    options.SmallFiles = NumberOption(argc, argv, "--small-files", 10);
    options.SmallSize = NumberOption(argc, argv, "--small-kib", 16) << 10;
    options.User = TextOption(argc, argv, "--account", "bvbench");
    return plan;
}

// The servers that started, each on passive ports of its own; one that did
// not start is left out.
std::vector<std::unique_ptr<Server>> StartServers(const Plan& plan, const std::string& scratch,
                                                  const Account& account) {
    std::vector<std::unique_ptr<Server>> servers;
    int pasvStart = 20000;
    for (const std::string& name : plan.Names) {
        auto server = std::make_unique<Server>();
        server->Name = name;
        if (!StartOne(*server, scratch, plan.Run.Home, plan.Peers, account, plan.ServerCpus,
                      pasvStart, plan.Before)) {
            std::fprintf(stderr, "side_by_side: %s did not start (see %s/%s/log.txt)\n",
                         name.c_str(), scratch.c_str(), name.c_str());
            StopOne(*server);
            continue;
        }
        std::printf("%-10s pid %d on port %d\n", name.c_str(), server->Pid, server->Port);
        servers.push_back(std::move(server));
        pasvStart += 2000;
    }
    std::fflush(stdout);
    return servers;
}

// figures[scenario][server] = one value per round
using Figures = std::map<std::string, std::map<std::string, std::vector<double>>>;

// One round of one scenario on every server: its figures go into `figures`
// and onto the output.
void RunRound(long round, const Scenario& scenario,
              const std::vector<std::unique_ptr<Server>>& servers, const Options& options,
              Figures& figures) {
    // A single large transfer lasts a fraction of a second, short enough for a
    // moment's noise on a shared machine to decide it, and this machine's
    // speed changes from one minute to the next: the servers take turns for
    // each repeat, so each meets the same moments, and the round keeps each
    // one's median.
    const long repeats = scenario.Repeated ? options.BigRepeats : 1;
    std::map<std::string, std::vector<Figure>> taken;
    for (long repeat = 0; repeat < repeats; ++repeat)
        for (std::size_t k = 0; k < servers.size(); ++k) {
            // Each round and repeat starts the alternation with another server.
            Server& server =
                *servers[(k + static_cast<std::size_t>(round + repeat)) % servers.size()];
            taken[server.Name].push_back(scenario.Run(server, options));
            Settle();
        }
    for (const auto& serverPointer : servers) {
        const Server& server = *serverPointer;
        std::vector<double> values;
        std::vector<double> cpu;
        for (const Figure& figure : taken[server.Name]) {
            values.push_back(figure.Value);
            cpu.push_back(figure.CpuPerGiB);
        }
        // A failed repeat fails the round: a median of the rest would hide it.
        const bool failed =
            std::any_of(values.begin(), values.end(), [](double v) { return v < 0; });
        const double value = failed ? -1 : Median(values);
        figures[scenario.Id][server.Name].push_back(value);
        if (scenario.Cpu)
            figures[scenario.Id + " cpu"][server.Name].push_back(failed ? -1 : Median(cpu));
        std::printf("round %ld %-12s %-10s %.*f", round + 1, scenario.Id.c_str(),
                    server.Name.c_str(), Decimals(value), value);
        if (scenario.Cpu)
            std::printf("  (CPU %.3f s/GiB)", figures[scenario.Id + " cpu"][server.Name].back());
        if (repeats > 1) {
            std::printf("  [");
            for (std::size_t i = 0; i < values.size(); ++i)
                std::printf("%s%.*f", i ? " " : "", Decimals(values[i]), values[i]);
            std::printf("]");
        }
        std::printf("\n");
    }
    std::fflush(stdout);
}

// The table of every figure's median over the rounds, the best peer and the
// program's ratio to it.
void PrintSummary(const std::vector<std::unique_ptr<Server>>& servers,
                  const std::vector<Scenario>& scenarios, Figures& figures) {
    std::printf("\n%-40s", "figure (median of rounds)");
    for (const auto& server : servers)
        std::printf(" %10s", server->Name.c_str());
    std::printf(" %10s", "best peer");
    for (const auto& server : servers)
        if (server->IsProgram)
            std::printf(" %8s", server->Name == "before" ? "ratio b." : "ratio");
    std::printf("\n");
    const auto row = [&](const std::string& title, const std::string& key, bool lessIsBetter) {
        std::printf("%-40s", title.c_str());
        double best = -1;
        std::string bestName;
        for (const auto& server : servers) {
            const double value = Median(figures[key][server->Name]);
            std::printf(" %10.*f", Decimals(value), value);
            if (!server->IsProgram && value > 0 &&
                (best < 0 || (lessIsBetter ? value < best : value > best))) {
                best = value;
                bestName = server->Name;
            }
        }
        std::printf(" %10s", bestName.c_str());
        // Above 1: the program is behind the best peer.
        for (const auto& server : servers) {
            if (!server->IsProgram)
                continue;
            const double own = Median(figures[key][server->Name]);
            const double ratio = own <= 0 || best <= 0 ? -1
                                 : lessIsBetter        ? own / best
                                                       : best / own;
            std::printf(" %8.2f", ratio);
        }
        std::printf("\n");
    };
    for (const Scenario& scenario : scenarios) {
        row(scenario.Title, scenario.Id, scenario.LessIsBetter);
        if (scenario.Cpu)
            row("  server CPU, s/GiB", scenario.Id + " cpu", true);
    }
}

} // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    if (argc > 1 && std::string(argv[1]) == "--seed")
        return Seed(argc, argv);
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (::geteuid() != 0) {
        std::fprintf(stderr, "side_by_side: run as root (it makes the system account)\n");
        return 1;
    }
    Plan plan = ReadPlan(argc, argv);
    Options& options = plan.Run;

    std::string scratch = MakeTempFolder();
    if (scratch.empty())
        return 1;
    fs::permissions(scratch, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    options.Home = scratch + "/home";
    options.Scratch = scratch;
    Account account;
    if (!PrepareAccount(options.User, options.Home, &account) ||
        !MakeHome(options.Home, account, options.EachSize, options.BigSize, options.Clients,
                  options.SmallFiles, options.SmallSize)) {
        std::fprintf(stderr, "side_by_side: cannot prepare the account %s and its home\n",
                     options.User.c_str());
        return 1;
    }
    ::sched_setaffinity(0, sizeof plan.LoadCpus, &plan.LoadCpus);
    ::signal(SIGINT, EndGroups);
    ::signal(SIGTERM, EndGroups);

    std::vector<std::unique_ptr<Server>> servers = StartServers(plan, scratch, account);
    std::vector<Scenario> scenarios;
    for (const Scenario& scenario : AllScenarios())
        if (std::find(plan.Scenarios.begin(), plan.Scenarios.end(), scenario.Id) !=
            plan.Scenarios.end())
            scenarios.push_back(scenario);
    Figures figures;
    for (long round = 0; round < plan.Rounds; ++round)
        for (const Scenario& scenario : scenarios)
            RunRound(round, scenario, servers, options, figures);

    PrintSummary(servers, scenarios, figures);
    for (auto& server : servers)
        StopOne(*server);
    fs::remove_all(scratch);
    return 0;
}
