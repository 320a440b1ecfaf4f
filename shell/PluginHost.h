#pragma once
// The plug-in host: loads BVPLUGIN_*.so from the program's folder, hands each
// the host table and keeps them until exit. FindByName serves SITE PLUGIN on
// the client threads; everything else runs on the GUI thread.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "../addons/BrevanedPlugin.h"
#include "engine/EngineServices.h"

namespace bv {

inline constexpr int kMaxPlugins = 30;

// A line for the program's diagnostics about a library that the host's own
// safety checks refused.
using PluginLogger = std::function<void(const std::string& line)>;

class CPlugin final : public IPlugin {
public:
    CPlugin() = default;
    CPlugin(const CPlugin&) = delete;
    CPlugin& operator=(const CPlugin&) = delete;
    ~CPlugin() override; // ends a running plug-in, then unloads it

    // Loads and checks the library; TRUE when Plgin_Init accepted it. A
    // library this program's own safety checks refuse (one others could have
    // written, one of another interface version) gives FALSE with `why`;
    // every other refusal is silent, `why` left empty.
    bool Load(const std::string& path, const PluginHostTable* table, std::string& why);
    bool IsLoaded() const { return m_module != nullptr; }
    int DoIt();
    int End();
    int IsRunning() const override;
    std::string GetInfo() const override; // one line: CR and LF become blanks
    // Ends (when running) and unloads; the record calls nothing afterwards.
    void Unload();

    const std::string& Name() const { return m_name; }
    const std::string& Version() const { return m_version; }
    const std::string& Path() const { return m_path; }
    int CommandId() const { return m_commandId; }
    // The PNG data of the library's menu picture: 0 running, 1 idle; empty
    // when it carries none.
    std::string_view IconData(int index) const;
    void SetCommandId(int id) { m_commandId = id; }

private:
    void Release();

    int (*m_init)(const PluginHostTable*) = nullptr;
    int (*m_doIt)() = nullptr;
    int (*m_end)() = nullptr;
    int (*m_isRunning)() = nullptr;
    const char* (*m_getInfo)() = nullptr;
    const BvPluginImage* m_icons = nullptr;
    std::string m_version, m_name, m_copyRight;
    int m_commandId = 0;
    std::string m_path;
    void* m_module = nullptr;
};

class CPluginManager final : public IPluginDirectory {
public:
    CPluginManager() = default;
    ~CPluginManager() override;

    // Loads the folder's plug-ins in name order; returns how many are loaded.
    int LoadPlugins(const std::string& folder, const PluginHostTable* table,
                    const PluginLogger& log);
    // Ends and unloads every plug-in in list order and empties the list.
    void UnloadAll();

    int GetCount() const;
    CPlugin* GetAt(int index) const;
    CPlugin* FindByCommandID(int id) const;
    std::shared_ptr<const IPlugin> FindByName(const std::string& name) const override;

private:
    mutable std::mutex m_lock;
    std::vector<std::shared_ptr<CPlugin>> m_plugins;
};

extern CPluginManager g_PluginManager;
extern PluginHostTable g_PluginHostTable;

// Text from a plug-in made safe for one reply or log line.
std::string OneLine(const char* text);

} // namespace bv
