// Download throughput through the real engine on loopback: one large file
// (1 GiB by default, made sparse) and many small files fetched by parallel
// sessions. With --port the same load also runs against another FTP server,
// and the two are printed side by side.
//
//   engine_transfers [--size-mib 1024] [--files 2000] [--file-kib 16]
//                    [--parallel 16] [--dir DIR]
//                    [--host 127.0.0.1 --port PORT --user NAME --password TEXT]
//
// The files are made in DIR (a new temporary folder by default): big.bin and
// small/f0000.bin ... . The other server must serve DIR as the account's root.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BenchFtpClient.h"
#include "engine/FtpEngine.h"
#include "store/Snapshot.h"

namespace {

using namespace bv;
using benchsupport::CBenchServer;
using benchsupport::MakeTempFolder;
using benchsupport::MakeWarmSparseFile;
using benchsupport::NumberOption;
using benchsupport::TextOption;
using Clock = std::chrono::steady_clock;

// Passed to every client's constructor as its reply wait.
constexpr int kReplyWaitMs = 30000;

// The benchmark's client: the shared one with its reply wait.
class BenchClient : public benchsupport::CBenchFtpClient {
public:
    BenchClient() : CBenchFtpClient(kReplyWaitMs) {}
};

struct Target {
    std::string Name;
    std::string Host;
    int Port = 0;
    std::string User;
    std::string Password;
};

// Ok turns false when login fails, big.bin arrives with the wrong size, or any small file fails.
struct LoadResult {
    double BigMiBs = 0;
    double SmallFilesPerSecond = 0;
    double SmallMiBs = 0;
    bool Ok = true;
};

// Runs two phases. First, one session downloads big.bin, timed around Retrieve alone, so login and
// QUIT are excluded. Then `parallel` sessions each log in once and fetch their stride of small
// files; that phase's clock includes the logins.
LoadResult RunLoad(const Target& target, long files, long parallel, long long bigSize) {
    LoadResult result;
    {
        BenchClient client;
        if (!client.Open(target.Host, target.Port, target.User, target.Password)) {
            std::fprintf(stderr, "%s: cannot log in\n", target.Name.c_str());
            result.Ok = false;
            return result;
        }
        const auto start = Clock::now();
        const long long got = client.Retrieve("big.bin");
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        client.Quit();
        // A wrong size marks the result failed, but the rate is still computed and printed.
        if (got != bigSize) {
            std::fprintf(stderr, "%s: big.bin came with %lld bytes\n", target.Name.c_str(), got);
            result.Ok = false;
        }
        // For example, 1073741824 bytes in 2.0 s give 512.0 MiB/s.
        result.BigMiBs = got / 1048576.0 / seconds;
        std::printf("%-10s 1 file of %lld MiB: %.2f s = %.1f MiB/s\n", target.Name.c_str(),
                    bigSize >> 20, seconds, result.BigMiBs);
    }
    std::atomic<long> done{0};
    std::atomic<long> failed{0};
    std::atomic<long long> bytes{0};
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (long t = 0; t < parallel; ++t) {
        workers.emplace_back([&, t] {
            BenchClient client;
            if (!client.Open(target.Host, target.Port, target.User, target.Password)) {
                // Counts every file this worker would have fetched, ceil((files - t) / parallel).
                // With 2000 files, 16 sessions and t = 5, that is (2000 - 5 + 15) / 16 = 125; when
                // t ≥ files it gives 0.
                failed += (files - t + parallel - 1) / parallel;
                return;
            }
            for (long i = t; i < files; i += parallel) {
                char name[64];
                // Same name pattern as MakeFiles; past 9999 the number simply grows to five digits
                // in both.
                std::snprintf(name, sizeof name, "small/f%04ld.bin", i);
                const long long got = client.Retrieve(name);
                // A failed download is counted, and the same session goes on to the next file.
                if (got < 0) {
                    ++failed;
                    continue;
                }
                bytes += got;
                ++done;
            }
            client.Quit();
        });
    }
    for (auto& worker : workers)
        worker.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.SmallFilesPerSecond = done.load() / seconds;
    result.SmallMiBs = bytes.load() / 1048576.0 / seconds;
    result.Ok = result.Ok && failed.load() == 0;
    std::printf("%-10s %ld small files over %ld sessions: %.2f s = %.0f files/s, %.1f MiB/s "
                "(%ld failed)\n",
                target.Name.c_str(), done.load(), parallel, seconds, result.SmallFilesPerSecond,
                result.SmallMiBs, failed.load());
    return result;
}

// Builds the sparse big.bin and `files` small files of fileSize bytes each. A directory error is
// ignored here because the first fopen failure returns false.
bool MakeFiles(const std::string& dir, long long bigSize, long files, long fileSize) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(dir + "/small", error);
    if (!MakeWarmSparseFile(dir + "/big.bin", bigSize))
        return false;
    std::string bytes(static_cast<std::size_t>(fileSize), 'x');
    for (long i = 0; i < files; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/small/f%04ld.bin", i);
        FILE* file = std::fopen((dir + name).c_str(), "wb");
        if (!file)
            return false;
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // MiB to bytes: 1024 << 20 = 1073741824.
    const long long bigSize = NumberOption(argc, argv, "--size-mib", 1024) << 20;
    const long files = NumberOption(argc, argv, "--files", 2000);
    // KiB to bytes: 16 << 10 = 16384.
    const long fileSize = NumberOption(argc, argv, "--file-kib", 16) << 10;
    // At least one session, because the worker stride and the failure count above divide by it.
    const long parallel = std::max(1L, NumberOption(argc, argv, "--parallel", 16));
    std::string dir = TextOption(argc, argv, "--dir", "");
    // Only a folder made here is removed at the end; a given --dir is kept.
    const bool ownDir = dir.empty();
    if (ownDir) {
        dir = MakeTempFolder();
        if (dir.empty()) {
            std::fprintf(stderr, "cannot make a temporary folder\n");
            return 1;
        }
    }
    if (!MakeFiles(dir, bigSize, files, fileSize)) {
        std::fprintf(stderr, "cannot make the files in %s\n", dir.c_str());
        return 1;
    }
    std::printf("files in %s\n", dir.c_str());

    CBenchServer server(dir);
    if (!server.Listening()) {
        std::fprintf(stderr, "cannot listen on loopback\n");
        return 1;
    }
    const Target own{"Brevaned", "127.0.0.1", server.Port(), "bench", "bench-password"};
    const LoadResult ours = RunLoad(own, files, parallel, bigSize);
    bool ok = ours.Ok;

    // The comparison runs only when --port is positive, and by default logs in anonymously.
    const long otherPort = NumberOption(argc, argv, "--port", 0);
    if (otherPort > 0) {
        const Target other{"other", TextOption(argc, argv, "--host", "127.0.0.1"),
                           static_cast<int>(otherPort),
                           TextOption(argc, argv, "--user", "anonymous"),
                           TextOption(argc, argv, "--password", "bench@")};
        const LoadResult theirs = RunLoad(other, files, parallel, bigSize);
        ok = ok && theirs.Ok;
        // Printed only when both of the other server's rates are positive, which avoids dividing
        // by zero; a ratio above 1 means the engine was faster.
        if (theirs.BigMiBs > 0 && theirs.SmallFilesPerSecond > 0)
            std::printf("ratio Brevaned/other: large file %.2f, small files %.2f\n",
                        ours.BigMiBs / theirs.BigMiBs,
                        ours.SmallFilesPerSecond / theirs.SmallFilesPerSecond);
    }
    if (ownDir)
        std::filesystem::remove_all(dir);
    // Non-zero when either load reported a failure.
    return ok ? 0 : 1;
}
