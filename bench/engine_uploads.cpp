// Upload throughput through the real engine on loopback: one large file
// (1 GiB by default) sent with STOR in binary mode, timed from the request to
// the final reply. With --port the same upload also runs against another FTP
// server, and the two are printed side by side.
//
//   engine_uploads [--size-mib 1024] [--runs 3] [--dir DIR]
//                  [--host 127.0.0.1 --port PORT --user NAME --password TEXT]
//
// The engine's account writes into DIR (a new temporary folder by default);
// the file "upload.bin" is removed after each run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchFtpClient.h"
#include "engine/FtpEngine.h"
#include "store/Snapshot.h"

namespace {

using namespace bv;
using benchsupport::CBenchServer;
using benchsupport::MakeTempFolder;
using benchsupport::NumberOption;
using benchsupport::TextOption;
using Clock = std::chrono::steady_clock;

constexpr int kReplyWaitMs = 60000;

// The benchmark's client: the shared one with its reply wait.
class BenchClient : public benchsupport::CBenchFtpClient {
public:
    BenchClient() : CBenchFtpClient(kReplyWaitMs) {}
    void Delete(const std::string& name) { Command("DELE " + name); }
};

struct Target {
    std::string Name;
    std::string Host;
    int Port = 0;
    std::string User;
    std::string Password;
};

// The best of `runs` uploads in MiB/s; 0 when one failed.
double RunUploads(const Target& target, long long size, long runs) {
    double best = 0;
    for (long run = 0; run < runs; ++run) {
        BenchClient client;
        if (!client.Open(target.Host, target.Port, target.User, target.Password)) {
            std::fprintf(stderr, "%s: cannot log in\n", target.Name.c_str());
            return 0;
        }
        const auto start = Clock::now();
        const bool ok = client.Store("upload.bin", size);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        client.Delete("upload.bin");
        client.Quit();
        if (!ok) {
            std::fprintf(stderr, "%s: the upload failed\n", target.Name.c_str());
            return 0;
        }
        const double rate = static_cast<double>(size) / 1048576.0 / seconds;
        std::printf("%-10s run %ld: 1 file of %lld MiB: %.2f s = %.1f MiB/s\n", target.Name.c_str(),
                    run + 1, size >> 20, seconds, rate);
        best = std::max(best, rate);
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const long long size = NumberOption(argc, argv, "--size-mib", 1024) << 20;
    const long runs = std::max(1L, NumberOption(argc, argv, "--runs", 3));
    std::string dir = TextOption(argc, argv, "--dir", "");
    const bool ownDir = dir.empty();
    if (ownDir) {
        dir = MakeTempFolder();
        if (dir.empty()) {
            std::fprintf(stderr, "cannot make a temporary folder\n");
            return 1;
        }
    }
    std::printf("uploads into %s\n", dir.c_str());

    CBenchServer server(dir);
    if (!server.Listening()) {
        std::fprintf(stderr, "cannot listen on loopback\n");
        return 1;
    }
    const Target own{"Brevaned", "127.0.0.1", server.Port(), "bench", "bench-password"};
    const double ours = RunUploads(own, size, runs);
    bool ok = ours > 0;
    std::printf("%-10s best: %.1f MiB/s\n", own.Name.c_str(), ours);

    const long otherPort = NumberOption(argc, argv, "--port", 0);
    if (otherPort > 0) {
        const Target other{"other", TextOption(argc, argv, "--host", "127.0.0.1"),
                           static_cast<int>(otherPort),
                           TextOption(argc, argv, "--user", "anonymous"),
                           TextOption(argc, argv, "--password", "bench@")};
        const double theirs = RunUploads(other, size, runs);
        ok = ok && theirs > 0;
        std::printf("%-10s best: %.1f MiB/s\n", other.Name.c_str(), theirs);
        if (theirs > 0)
            std::printf("ratio Brevaned/other: %.2f\n", ours / theirs);
    }
    if (ownDir)
        std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
