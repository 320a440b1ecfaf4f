/*
 * Loads shared libraries named BVPLUGIN_*.so through CTrustedLibrary, reads their exported data
 * and entry points with dlsym, and keeps the accepted ones as shared pointers in a mutex-guarded
 * list. LoadPlugins scans a folder in name order and gives each accepted plug-in a command id
 * counting up from ID_PLUGIN_FIRST. CPlugin::Load either fills every pointer or releases the
 * library; Unload ends a running plug-in before dlclose. The lookups by index, command id and name
 * take the same lock.
 */
#include "shell/PluginHost.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fnmatch.h>

#include <algorithm>
#include <cstdint>

#include "engine/TextFormat.h"
#include "platform/FileIO.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "shell/CommandIds.h"
#include "shell/TrustedLibrary.h"

namespace bv {

CPluginManager g_PluginManager;
PluginHostTable g_PluginHostTable{};

// Null gives an empty string; each CR or LF becomes one blank, so "a\r\nb" becomes "a  b".
std::string OneLine(const char* text) {
    std::string line = text ? text : "";
    for (char& c : line)
        if (c == '\r' || c == '\n')
            c = ' ';
    return line;
}

namespace {

template <typename T> T Symbol(void* module, const char* name) {
    return reinterpret_cast<T>(::dlsym(module, name));
}

// The text is read at the symbol's own address, so the export must be the characters themselves; a
// missing symbol gives an empty string.
std::string TextExport(void* module, const char* name) {
    const char* text = Symbol<const char*>(module, name);
    return OneLine(text);
}

} // namespace

CPlugin::~CPlugin() {
    Unload();
}

// Closes the library without calling Plgin_End and nulls every entry point, so later DoIt, End,
// IsRunning and GetInfo return 0 or empty.
void CPlugin::Release() {
    if (m_module)
        ::dlclose(m_module);
    m_module = nullptr;
    m_init = nullptr;
    m_doIt = m_end = m_isRunning = nullptr;
    m_getInfo = nullptr;
    m_icons = nullptr;
}

void CPlugin::Unload() {
    if (!m_module)
        return;
    // Plgin_End runs only when Plgin_IsRunning reports nonzero.
    if (IsRunning())
        End();
    Release();
}

bool CPlugin::Load(const std::string& path, const PluginHostTable* table, std::string& why) {
    // A library anyone but us (or root) could have written is never run.
    CTrustedLibrary file;
    if (!file.Open(path, why))
        return false;
    m_module = file.Load(path);
    if (!m_module)
        return false;
    m_path = path;
    auto* id = Symbol<const std::uint32_t*>(m_module, "dwPluginID");
    // The ID must exist with its lowest bit set; otherwise the library is refused with `why` left
    // untouched.
    if (!id || !(*id & 1)) {
        Release();
        return false;
    }
    auto* version = Symbol<const std::uint32_t*>(m_module, "dwPluginInterface");
    if (!version || *version != BV_PLUGIN_INTERFACE) {
        why = res::LoadString(ids::kPluginWrongInterface);
        Release();
        return false;
    }
    m_version = TextExport(m_module, "szVersion");
    m_name = TextExport(m_module, "szName");
    m_copyRight = TextExport(m_module, "szCopyRight");
    m_init = Symbol<int (*)(const PluginHostTable*)>(m_module, "Plgin_Init");
    m_doIt = Symbol<int (*)()>(m_module, "Plgin_DoIt");
    m_end = Symbol<int (*)()>(m_module, "Plgin_End");
    m_isRunning = Symbol<int (*)()>(m_module, "Plgin_IsRunning");
    m_getInfo = Symbol<const char* (*)()>(m_module, "Plgin_GetInfo");
    m_icons = Symbol<const BvPluginImage*>(m_module, "PluginIcons");
    if (m_name.empty() || !m_init || !m_doIt || !m_end || !m_isRunning || !m_getInfo) {
        Release();
        return false;
    }
    // Plgin_Init returning 0 refuses the library, which is closed without Plgin_End being called.
    if (m_init(table) == 0) {
        Release();
        return false;
    }
    return true;
}

int CPlugin::DoIt() {
    return m_doIt ? m_doIt() : 0;
}

int CPlugin::End() {
    return m_end ? m_end() : 0;
}

int CPlugin::IsRunning() const {
    return m_isRunning ? m_isRunning() : 0;
}

std::string CPlugin::GetInfo() const {
    return m_getInfo ? OneLine(m_getInfo()) : std::string();
}

std::string_view CPlugin::IconData(int index) const {
    // Only indexes 0 and 1 are served. The view points into the library's memory and becomes
    // invalid once the library is unloaded.
    if (!m_module || !m_icons || index < 0 || index > 1 || !m_icons[index].data)
        return {};
    return {reinterpret_cast<const char*>(m_icons[index].data), m_icons[index].size};
}

CPluginManager::~CPluginManager() {
    UnloadAll();
}

int CPluginManager::LoadPlugins(const std::string& folder, const PluginHostTable* table,
                                const PluginLogger& log) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (::fnmatch("BVPLUGIN_*.so", entry->d_name, 0) == 0)
                names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    // readdir returns names in no set order, so sorting fixes the load order and the command ids.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // The limit of 30 counts plug-ins already loaded by earlier calls too.
        if (GetCount() >= kMaxPlugins)
            break;
        auto plugin = std::make_shared<CPlugin>();
        std::string path = JoinPath(folder, name);
        std::string why;
        if (!plugin->Load(path, table, why)) {
            if (log && !why.empty())
                log(FormatText(res::LoadString(ids::kPluginNotLoaded).c_str(), path.c_str(),
                               why.c_str()));
            continue;
        }
        std::scoped_lock lock(m_lock);
        // The id follows the list position: with three loaded, the fourth gets ID_PLUGIN_FIRST +
        // 3.
        plugin->SetCommandId(cmd::ID_PLUGIN_FIRST + static_cast<int>(m_plugins.size()));
        m_plugins.push_back(std::move(plugin));
    }
    return GetCount();
}

void CPluginManager::UnloadAll() {
    std::vector<std::shared_ptr<CPlugin>> plugins;
    {
        std::scoped_lock lock(m_lock);
        // The list is emptied under the lock, but the plug-ins are ended and closed outside it. A
        // shared pointer held elsewhere keeps the CPlugin alive, but after Unload its calls return
        // 0 or empty.
        plugins.swap(m_plugins);
    }
    for (auto& plugin : plugins)
        plugin->Unload();
}

int CPluginManager::GetCount() const {
    std::scoped_lock lock(m_lock);
    return static_cast<int>(m_plugins.size());
}

CPlugin* CPluginManager::GetAt(int index) const {
    std::scoped_lock lock(m_lock);
    if (index < 0 || index >= static_cast<int>(m_plugins.size()))
        return nullptr;
    return m_plugins[static_cast<std::size_t>(index)].get();
}

CPlugin* CPluginManager::FindByCommandID(int id) const {
    std::scoped_lock lock(m_lock);
    for (const auto& plugin : m_plugins)
        if (plugin->CommandId() == id)
            return plugin.get();
    return nullptr;
}

// The name match is exact and case-sensitive, and the first match wins.
std::shared_ptr<const IPlugin> CPluginManager::FindByName(const std::string& name) const {
    std::scoped_lock lock(m_lock);
    for (const auto& plugin : m_plugins)
        if (plugin->Name() == name)
            return plugin;
    return nullptr;
}

} // namespace bv
