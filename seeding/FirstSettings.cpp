// brevaned-first-settings: writes the first "Server.conf" of a data folder the
// way an installer sets the server up before its first start. The program's
// built-in defaults keep passive mode off and sessions without an idle limit;
// a server meant to be reached by ordinary clients wants both. The server log
// is on by default; --log gives it the folder its file goes to.
//
//   brevaned-first-settings DATA_DIR [--port N] [--passive START-END] [--idle MINUTES]
//                           [--log FOLDER]
//
// An existing Server.conf is never replaced (exit status 3).
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/FileIO.h"
#include "store/ServerConfig.h"

namespace {

constexpr int kUsage = 2;
constexpr int kExists = 3;
constexpr int kFailed = 1;

bool ReadNumber(std::string_view text, int low, int high, int& value) {
    int read = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
    if (error != std::errc() || end != text.data() + text.size() || read < low || read > high)
        return false;
    value = read;
    return true;
}

int Usage() {
    std::fprintf(stderr, "usage: brevaned-first-settings DATA_DIR [--port N] "
                         "[--passive START-END] [--idle MINUTES] [--log FOLDER]\n");
    return kUsage;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    std::string folder = argv[1];
    bv::CServerConfig config;
    config.SetServerFlag(1, bv::SF_PASSIVE | bv::SF_PASV_PORT_RANGE);
    config.IdleTimeOut = 15;
    for (int i = 2; i < argc; ++i) {
        std::string_view option = argv[i];
        if (i + 1 >= argc)
            return Usage();
        std::string_view value = argv[++i];
        if (option == "--port") {
            if (!ReadNumber(value, 0, bv::kMaxPort, config.Port))
                return Usage();
        } else if (option == "--idle") {
            if (!ReadNumber(value, 0, bv::kMaxRate, config.IdleTimeOut))
                return Usage();
        } else if (option == "--log") {
            if (value.empty() || value.front() != '/')
                return Usage();
            config.Log.PathName = std::string(value);
        } else if (option == "--passive") {
            std::size_t dash = value.find('-');
            if (dash == std::string_view::npos ||
                !ReadNumber(value.substr(0, dash), 1, bv::kMaxPort, config.PasvPortRange.Start) ||
                !ReadNumber(value.substr(dash + 1), 1, bv::kMaxPort, config.PasvPortRange.End) ||
                config.PasvPortRange.End <= config.PasvPortRange.Start)
                return Usage();
        } else {
            return Usage();
        }
    }
    struct stat st {};
    std::string path = bv::JoinPath(folder, bv::CServerConfig::kFileName);
    if (::lstat(path.c_str(), &st) == 0) {
        std::fprintf(stderr, "brevaned-first-settings: '%s' exists; it is left as it is\n",
                     path.c_str());
        return kExists;
    }
    if (!config.Save2File(folder)) {
        std::fprintf(stderr, "brevaned-first-settings: %s\n", config.LastError.c_str());
        return kFailed;
    }
    return 0;
}
