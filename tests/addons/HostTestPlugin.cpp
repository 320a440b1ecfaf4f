// A plug-in for the host tests. It writes what happens to it ("init NAME",
// "end NAME", "unload NAME") to the file named by BV_PLUGIN_RECORD, so a test
// can check the order in which the host ends and unloads plug-ins. Its name
// is the library's file name without "BVPLUGIN_" and ".so", so one build
// copied under several names gives several plug-ins.
#include <dlfcn.h>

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
    return 1;
}

BV_PLUGIN_EXPORT int Plgin_DoIt() {
    g_running = !g_running;
    Record(g_running ? "on" : "off");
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
