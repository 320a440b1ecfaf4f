// Time to save and to load N accounts in INI mode (one save-all, one load-all).
//
//   store_save_ini [--accounts 2000] [--runs 3] [--dir DIR]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "store/Groups.h"
#include "store/SecureEvents.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "store/Users.h"

using namespace bv;

namespace {

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    int accounts = 2000;
    int runs = 3;
    std::string folder;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--accounts"))
            accounts = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--dir"))
            folder = argv[i + 1];
        else {
            std::fprintf(stderr, "usage: %s [--accounts N] [--runs N] [--dir DIR]\n", argv[0]);
            return 2;
        }
    }
    bool ownFolder = folder.empty();
    if (ownFolder) {
        std::string pattern = (std::filesystem::temp_directory_path() / "bvbench.XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return 1;
        folder = pattern;
    }
    g_bIniMode = 1;
    g_strIniPath = folder + "/Brevaned.ini";
    {
        auto lock = LockSettingsForWrite();
        for (int i = 0; i < accounts; ++i) {
            auto user = std::make_unique<CUser>();
            user->ID = "user" + std::to_string(i);
            user->HomePath = "/srv/ftp/" + user->ID;
            user->DirItems.emplace_back();
            user->DirItems[0].Path = user->HomePath;
            // A stored hash, so the save measures the file and not the hashing.
            user->SetStoredPassword("");
            g_UserManager.AddUser(std::move(user));
        }
    }
    std::printf("accounts %d, file %s\n", accounts, g_strIniPath.c_str());
    for (int run = 0; run < runs; ++run) {
        std::filesystem::remove(g_strIniPath);
        ResetAppProfile();
        auto start = std::chrono::steady_clock::now();
        bool saved = SaveAllSettings();
        double save = Seconds(std::chrono::steady_clock::now() - start);
        auto size = std::filesystem::file_size(g_strIniPath);
        {
            // Loaders add to what the objects hold.
            auto lock = LockSettingsForWrite();
            g_ServerConfig = CServerConfig();
            g_GroupManager = CGroupManager();
            g_UserManager = CUserManager();
            g_SecureManager.DeleteAllEvents();
        }
        start = std::chrono::steady_clock::now();
        bool loaded = LoadAllSettings();
        double load = Seconds(std::chrono::steady_clock::now() - start);
        std::printf("run %d: save-all %.3f s (%s, %ju bytes), load-all %.3f s (%s, %d accounts)\n",
                    run + 1, save, saved ? "ok" : "FAILED", static_cast<std::uintmax_t>(size), load,
                    loaded ? "ok" : "FAILED", g_UserManager.GetCount());
        // A second save over the loaded file: what a clean exit does.
        start = std::chrono::steady_clock::now();
        saved = SaveAllSettings();
        std::printf("       save-all over the loaded file %.3f s (%s)\n",
                    Seconds(std::chrono::steady_clock::now() - start), saved ? "ok" : "FAILED");
    }
    if (ownFolder)
        std::filesystem::remove_all(folder);
    return 0;
}
