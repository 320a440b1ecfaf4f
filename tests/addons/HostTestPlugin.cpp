// A plug-in for the host tests. It writes what happens to it ("init NAME",
// "end NAME", "unload NAME") to the file named by BV_PLUGIN_RECORD, so a test
// can check the order in which the host ends and unloads plug-ins. Its name
// is the library's file name without "BVPLUGIN_" and ".so", so one build
// copied under several names gives several plug-ins. Each switch of a
// program's plug-in also records what it reads through the host table: the slots that are 0 and
// the values behind the bound address, the bound port, the connection count
// and the program folder.
#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "addons/BrevanedPlugin.h"

#ifndef TEST_PLUGIN_INTERFACE
#define TEST_PLUGIN_INTERFACE BV_PLUGIN_INTERFACE
#endif

extern "C" {
__attribute__((visibility("default"))) char szName[64] = "";
}

namespace {

std::string g_name = "?";
int g_running = 0;
const PluginHostTable* g_table = nullptr;

void Record(const std::string& what) {
    const char* path = std::getenv("BV_PLUGIN_RECORD");
    if (!path)
        return;
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s %s\n", what.c_str(), g_name.c_str());
        std::fclose(file);
    }
}

// The name comes from the file this code was loaded from.
__attribute__((constructor)) void TakeName() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&TakeName), &info) && info.dli_fname) {
        std::string file = info.dli_fname;
        file = file.substr(file.find_last_of('/') + 1);
        const std::string prefix = "BVPLUGIN_";
        if (file.rfind(prefix, 0) == 0)
            file = file.substr(prefix.size());
        if (file.size() > 3 && file.compare(file.size() - 3, 3, ".so") == 0)
            file.resize(file.size() - 3);
        g_name = file;
    }
    std::snprintf(szName, sizeof szName, "%s", g_name.c_str());
}

template <typename T> const T* Object(int slot) {
    return reinterpret_cast<const T*>(g_table->slot[slot]);
}

// Only a program's table (one with a main window) is recorded.
void RecordTable() {
    if (!g_table || !g_table->slot[PHS_MAIN_FRAME])
        return;
    std::string zero;
    for (int slot = 0; slot < PHS_COUNT; ++slot) {
        if (g_table->slot[slot] != 0)
            continue;
        if (!zero.empty())
            zero += ',';
        zero += std::to_string(slot);
    }
    Record("zero " + zero + " by");
    if (auto* port = Object<std::atomic<int>>(PHS_BOUND_PORT))
        Record("port " + std::to_string(port->load()) + " by");
    if (auto* home = Object<std::string>(PHS_BOUND_HOME_IP))
        Record("home [" + *home + "] by");
    if (auto* connections = Object<std::atomic<std::uint64_t>>(PHS_TOTAL_CONNECTIONS))
        Record("connections " + std::to_string(connections->load()) + " by");
    if (auto* folder = Object<std::string>(PHS_PROGRAM_DIR))
        Record("folder " + *folder + " by");
}

__attribute__((destructor)) void Unloaded() {
    Record("unload");
}

} // namespace

BV_PLUGIN_EXPORT const uint32_t dwPluginInterface = TEST_PLUGIN_INTERFACE;
BV_PLUGIN_EXPORT const uint32_t dwPluginID = 1;
BV_PLUGIN_EXPORT const char szVersion[] = "1.0";
BV_PLUGIN_EXPORT const char szCopyRight[] = "test";

BV_PLUGIN_EXPORT int Plgin_Init(const PluginHostTable* table) {
    Record(table ? "init" : "init-without-table");
    g_table = table;
    return 1;
}

BV_PLUGIN_EXPORT int Plgin_DoIt() {
    g_running = !g_running;
    Record(g_running ? "on" : "off");
    RecordTable();
    return 1;
}

BV_PLUGIN_EXPORT int Plgin_End() {
    g_running = 0;
    Record("end");
    return 1;
}

BV_PLUGIN_EXPORT int Plgin_IsRunning() {
    return g_running;
}

BV_PLUGIN_EXPORT const char* Plgin_GetInfo() {
    return "Running\r\nfine";
}
