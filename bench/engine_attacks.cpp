// What a hostile client's input costs the server, through the real engine on
// loopback: the time of wildcard listings, the descriptors a used-space walk
// of a deep chain of folders holds, and the memory of sessions that never
// log in.
//
//   engine_attacks [--pairs N] [--name-length C] [--depth D] [--walks W]
//                  [--sessions S] [--lines L] [--bytes B]
//
// Each listing is given 60 s; one that takes longer is reported as such.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchFtpClient.h"

namespace {

using namespace bv;
using namespace benchsupport;

// Counts the entries of /proc/self/fd while the folder is open. The folder's own descriptor shows
// up there too, so three entries are taken off. If the folder cannot be opened, the result is -3.
int OpenDescriptors() {
    int count = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (::readdir(folder))
            ++count;
        ::closedir(folder);
    }
    return count - 3; // ".", ".." and the folder's own
}

// One control connection that reads reply lines.
class Control {
public:
    // The connection reads the server's greeting line at once. That way the first Ask gets the
    // reply to its own command and not the greeting.
    explicit Control(int port) : m_fd(ConnectTo("127.0.0.1", port)) { Line(); }
    ~Control() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // Succeeds only when one send call takes the whole text. MSG_NOSIGNAL makes a peer that has
    // closed give an error here instead of SIGPIPE ending the process.
    bool Send(const std::string& text) {
        return ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    }
    // The next reply line; empty when none came within `seconds`.
    std::string Line(int seconds = 60) {
        // Whole lines already buffered are returned first. Bytes after the first CRLF stay in
        // m_buffer for the next call. Each poll waits the full `seconds` again, so a reply that
        // trickles in can take longer in total. On a timeout or a closed peer, any partial line is
        // kept and an empty string is returned.
        for (;;) {
            if (const auto end = m_buffer.find("\r\n"); end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 2);
                return line;
            }
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, seconds * 1000) <= 0)
                return {};
            char chunk[4096];
            const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (got <= 0)
                return {};
            m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }
    // The result of Send is not checked. A failed send shows up as an empty reply once Line times
    // out.
    std::string Ask(const std::string& command) {
        Send(command + "\r\n");
        return Line();
    }
    // Both replies are thrown away, so a refused login is not noticed here.
    void Login(const std::string& id) {
        Ask("USER " + id);
        Ask("PASS secret");
    }
    // PASV, the listing, its data read to the end; the seconds it took, or
    // -1 when no final reply came in time.
    double List(const std::string& command) {
        // The PASV reply carries "(h1,h2,h3,h4,p1,p2)" and the port is p1*256+p2. For example,
        // (127,0,0,1,78,32) gives 78*256+32 = 20000. The four host numbers are ignored and
        // loopback is always dialled.
        const std::string reply = Ask("PASV");
        const auto open = reply.find('(');
        int parts[6] = {};
        if (open == std::string::npos ||
            std::sscanf(reply.c_str() + open, "(%d,%d,%d,%d,%d,%d)", &parts[0], &parts[1],
                        &parts[2], &parts[3], &parts[4], &parts[5]) != 6)
            return -1;
        // The data connection is made before the listing command is sent. Timing starts after the
        // connect, so it covers the command, all the data and the final reply.
        const int data = ConnectTo("127.0.0.1", parts[4] * 256 + parts[5]);
        const auto start = Clock::now();
        Send(command + "\r\n");
        // This is the preliminary reply to the listing command; it is read but not checked.
        Line();
        char chunk[4096];
        pollfd p{data, POLLIN, 0};
        // The data is drained until the server closes the connection, recv fails, or 60 s pass
        // with no data.
        while (::poll(&p, 1, 60000) > 0 && ::recv(data, chunk, sizeof chunk, 0) > 0) {
        }
        ::close(data);
        // The final reply comes only after the data connection. An empty one means nothing arrived
        // within 60 s, and the listing is reported as -1.
        const std::string final = Line();
        if (final.empty())
            return -1;
        return SecondsSince(start);
    }

private:
    int m_fd;
    std::string m_buffer;
};

// Concatenates `piece` `times` times; a count of zero or less gives an empty string.
std::string Repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

} // namespace

int main(int argc, char** argv) {
    // The listing loop below starts at seven pairs, so a --pairs value under 7 skips those
    // listings.
    const int pairs = static_cast<int>(NumberOption(argc, argv, "--pairs", 10));
    const int depth = static_cast<int>(NumberOption(argc, argv, "--depth", 1500));
    const int walks = static_cast<int>(NumberOption(argc, argv, "--walks", 20));
    const int sessions = static_cast<int>(NumberOption(argc, argv, "--sessions", 1000));
    const int lines = static_cast<int>(NumberOption(argc, argv, "--lines", 128));
    const int bytes = static_cast<int>(NumberOption(argc, argv, "--bytes", 4000));
    const int nameLength = static_cast<int>(NumberOption(argc, argv, "--name-length", 200));

    // Raises the soft descriptor limit to the hard one, because the sessions opened below all live
    // in this one process. If the call fails, the run goes on under the old limit.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    char pattern[] = "/tmp/bvattack.XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const std::string home = pattern;
    // Makes one file named with `nameLength` 'a's and one named with 43 'b's plus a 'c' (44
    // characters). These are the names the wildcard listings are matched against.
    std::ofstream(home + "/" + std::string(static_cast<std::size_t>(nameLength), 'a')) << "x";
    std::ofstream(home + "/" + std::string(43, 'b') + "c") << "x";
    const std::string deep = home + "/deep";
    std::filesystem::create_directory(deep);
    {
        // Each level is made and opened relative to the folder before it, so every call takes only
        // the name "d". The full path grows by two characters a level and is never passed whole.
        // At most two descriptors are open at a time: the outer one is closed once the inner one
        // is open.
        int folder = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY);
        for (int level = 0; level < depth; ++level) {
            ::mkdirat(folder, "d", 0755);
            const int inner = ::openat(folder, "d", O_RDONLY | O_DIRECTORY);
            ::close(folder);
            folder = inner;
        }
        ::close(folder);
    }

    auto settings = std::make_shared<CSettingsSnapshot>();
    // Port 0 lets the listener pick a free port, which ListeningPort reads back.
    settings->Server.Port = 0;
    settings->Server.ServerHomeIP = "127.0.0.1";
    settings->Server.SetServerFlag(1, SF_PASSIVE);
    for (const char* id : {"lister", "walker"}) {
        auto user = std::make_unique<CUser>();
        user->ID = id;
        // Only "walker" has its home at the top of the deep chain and a nonzero MaxQuota; the SITE
        // QUOTA walks below run as that account.
        user->HomePath = std::string(id) == "walker" ? deep : home;
        user->MaxQuota = std::string(id) == "walker" ? 100 : 0;
        user->SetPassword("secret");
        settings->Users.AddUser(std::move(user));
    }
    DiscardLog log;
    EngineContext context;
    context.Log = &log;
    // Every call hands out the same snapshot, as a pointer to const.
    context.Settings = [settings] { return std::shared_ptr<const CSettingsSnapshot>(settings); };
    context.LocalIPs = {"127.0.0.1"};
    auto engine = std::make_unique<CFtpEngine>(std::move(context));
    if (!engine->Listener().StartListen())
        return 1;
    const int port = engine->Listener().ListeningPort();

    // Used-space walks of a deep chain: the most descriptors held meanwhile.
    {
        // The engine runs in this process, so the counts cover the engine's descriptors and this
        // client's socket together. The idle figure is taken before the sampler or the connection
        // exists.
        const int idle = OpenDescriptors();
        std::atomic<bool> sampling{true};
        std::atomic<int> most{idle};
        std::thread sampler([&] {
            while (sampling.load()) {
                // Only the sampler thread writes `most`, so this separate load and store loses no
                // update.
                most.store(std::max(most.load(), OpenDescriptors()));
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        Control walker(port);
        const auto start = Clock::now();
        walker.Login("walker");
        std::string last;
        for (int round = 0; round < walks; ++round)
            last = walker.Ask("SITE QUOTA");
        last = walker.Ask("SITE QUOTA");
        // The time includes the login as well as the SITE QUOTA round trips.
        const double seconds = SecondsSince(start);
        // The sampler is stopped and joined before `most` is read, so its last value is final.
        sampling.store(false);
        sampler.join();
        std::printf("chain of %d folders: %d walks in %.2f s, descriptors %d idle, %d at most\n",
                    depth, walks + 2, seconds, idle, most.load());
    }

    // Sessions that never log in, each sending lines of `bytes` bytes.
    {
        // This is the resident size of this process, which holds both the engine and these
        // clients.
        const long before = ResidentKB(::getpid());
        // "NOOP " is five characters, so each line is exactly `bytes` long before its CRLF. With
        // the defaults, each session sends 128 × 4002 = 512,256 bytes.
        const std::string line = "NOOP " + std::string(static_cast<std::size_t>(bytes - 5), 'x');
        std::string flood;
        for (int i = 0; i < lines; ++i)
            flood += line + "\r\n";
        std::vector<std::unique_ptr<Control>> open;
        for (int i = 0; i < sessions; ++i) {
            // Each session sends its whole flood, then reads one reply per line before the next
            // session opens. The sessions stay open in `open`, so the second reading is taken with
            // all of them connected.
            open.push_back(std::make_unique<Control>(port));
            open.back()->Send(flood);
            for (int j = 0; j < lines; ++j)
                open.back()->Line();
        }
        const long after = ResidentKB(::getpid());
        std::printf("%d sessions x %d lines of %d bytes before login: RSS %ld MB -> %ld MB\n",
                    sessions, lines, bytes, before / 1024, after / 1024);
    }
    // Wildcard listings against one name of `nameLength` characters and one
    // of 44.
    {
        Control lister(port);
        lister.Login("lister");
        // Prints the timing or a timeout, and returns whether a final reply came.
        auto report = [&lister](const char* name, const std::string& command) {
            const double seconds = lister.List(command);
            if (seconds < 0)
                std::printf("%-28s no answer within 60 s\n", name);
            else
                std::printf("%-28s %.3f s\n", name, seconds);
            return seconds >= 0;
        };
        bool answered = true;
        // The pairs grow from seven to `pairs`, and the loop stops at the first listing that gets
        // no answer. The trailing "#" occurs in no name made here, so no name matches.
        for (int n = 7; n <= pairs && answered; ++n)
            answered = report(("NLST (*?)x" + std::to_string(n) + "#").c_str(),
                              "NLST " + Repeated("*?", n) + "#");
        if (answered)
            answered = report("NLST (*?)x2000", "NLST " + Repeated("*?", 2000));
        if (answered)
            answered = report("NLST (*a)x5 *b", "NLST " + Repeated("*a", 5) + "*b");
        if (answered)
            report("NLST (*a)x100 *b", "NLST " + Repeated("*a", 100) + "*b");
        // Some listing may still be running inside the engine. _Exit ends the process without
        // running the engine's destructor, so stdout is flushed and the folder removed by hand
        // first.
        if (!answered) {
            std::printf("a listing still runs: the engine is left behind unstopped\n");
            std::fflush(stdout);
            std::filesystem::remove_all(home);
            std::_Exit(0);
        }
    }

    // The engine is destroyed before its home folders are deleted.
    engine.reset();
    std::filesystem::remove_all(home);
    return 0;
}
