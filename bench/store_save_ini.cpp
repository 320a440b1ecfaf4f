// Time to save and to load N accounts in INI mode (one save-all, one load-all).
//
//   store_save_ini [--accounts 2000] [--runs 3] [--dir DIR]
//   store_save_ini --older-form 1 [--accounts 2000] [--dir DIR] [--sequential 1]
//
// With --older-form 1 the accounts' passwords are in the older scrambled form
// instead, and it times their upgrade: the load-all, a save-all made at once
// while the hashes are made (what an exit right after the start costs), the
// time until every hash is made, and a save-all after that. --sequential 1
// also hashes them one after another first, as the first save did before.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ScrambledAccounts.h"

#include "store/Groups.h"
#include "store/PasswordHash.h"
#include "store/PasswordUpgrade.h"
#include "store/SecureEvents.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "store/Users.h"

using namespace bv;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

int CountHashes() {
    auto lock = LockSettingsForWrite();
    int hashed = 0;
    for (int i = 0; i < g_UserManager.GetCount(); ++i)
        hashed += IsPasswordHash(g_UserManager.GetUser(i)->StoredPassword()) ? 1 : 0;
    return hashed;
}

void TimeUpgrade(int accounts, bool sequential) {
    std::ofstream(g_strIniPath) << ScrambledAccountsIni(accounts);
    std::printf("accounts %d in the older form, %zu cores, file %s\n", accounts, CoreCount(),
                g_strIniPath.c_str());

    auto start = Clock::now();
    bool loaded = LoadAllSettings();
    std::printf("load-all                         %9.3f s (%s)\n", Seconds(Clock::now() - start),
                loaded ? "ok" : "FAILED");

    if (sequential) {
        PendingPasswords work;
        for (int i = 0; i < g_UserManager.GetCount(); ++i)
            work.push_back(g_UserManager.GetUser(i)->PendingPassword());
        start = Clock::now();
        for (const auto& pending : work)
            (void)HashPassword(pending->Clear());
        std::printf("hashes one after another         %9.3f s (what the first save did before)\n",
                    Seconds(Clock::now() - start));
    }

    auto upgradeStart = Clock::now();
    StartPasswordUpgrade();
    start = Clock::now();
    bool saved = SaveAllSettings();
    std::printf("save-all during the upgrade      %9.3f s (%s)\n", Seconds(Clock::now() - start),
                saved ? "ok" : "FAILED");
    bool finished = WaitPasswordUpgrade(std::chrono::hours(24));
    std::printf("upgrade, all cores but one       %9.3f s (%s, %d hashes)\n",
                Seconds(Clock::now() - upgradeStart), finished ? "ok" : "NOT FINISHED",
                CountHashes());
    start = Clock::now();
    saved = SaveAllSettings();
    std::printf("save-all after the upgrade       %9.3f s (%s)\n", Seconds(Clock::now() - start),
                saved ? "ok" : "FAILED");
}

} // namespace

int main(int argc, char** argv) {
    int accounts = 2000;
    int runs = 3;
    bool olderForm = false;
    bool sequential = false;
    std::string folder;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--accounts"))
            accounts = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--dir"))
            folder = argv[i + 1];
        else if (!std::strcmp(argv[i], "--older-form"))
            olderForm = std::atoi(argv[i + 1]) != 0;
        else if (!std::strcmp(argv[i], "--sequential"))
            sequential = std::atoi(argv[i + 1]) != 0;
        else {
            std::fprintf(stderr,
                         "usage: %s [--accounts N] [--runs N] [--dir DIR] [--older-form 1 "
                         "[--sequential 1]]\n",
                         argv[0]);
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
    if (olderForm) {
        TimeUpgrade(accounts, sequential);
        if (ownFolder)
            std::filesystem::remove_all(folder);
        return 0;
    }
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
