#pragma once
// The running program on loopback with one account, "ann", held to 64 KB/s
// so that a window can watch its transfers; its home holds the test's files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "AppTestSupport.h"
#include "engine/FtpEngine.h"
#include "shell/BVSApp.h"
#include "shell/BVSMainFrame.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "store/Users.h"

namespace bv {

class LiveAppTest : public ::testing::Test {
protected:
    explicit LiveAppTest(const char* instance) : m_instance(instance) {}
    void SetUp() override {
        SetPrompter(&prompter);
        ResetSharedSettings();
        std::filesystem::create_directories(home.DataDir());
        CServerConfig config;
        config.Port = 0;
        config.ServerHomeIP = "127.0.0.1";
        config.ServerFlags |= SF_PASSIVE;
        app = StartApp(home, config, m_instance);
        ASSERT_TRUE(app);
        frame = app->MainFrame();
        ASSERT_TRUE(ProcessPostedEvents());
        files = home.Dir().file("files");
        std::filesystem::create_directories(files);
        {
            auto lock = LockSettingsForWrite();
            // The store outlives a test: an "ann" of an earlier test in the
            // same process would be found first, with a home since removed.
            while (g_UserManager.RemoveUser("ann")) {
            }
            auto user = std::make_unique<CUser>();
            user->ID = "ann";
            user->SetPassword("secret");
            user->HomePath = files;
            user->MaxSpeed = 64; // KB/s: slow enough to watch
            CUserDirItem rule;
            rule.Path = files;
            rule.State = DIR_READ | DIR_WRITE | DIR_APPEND | DIR_DELETE | DIR_LIST | DIR_MKDIR |
                         DIR_RMDIR | DIR_CHDIR;
            user->DirItems = {rule};
            g_UserManager.AddUser(std::move(user));
        }
        PublishSettings();
    }
    void TearDown() override {
        for (QProcess* p : {&download, &upload}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        StopApp(app);
        SetPrompter(nullptr);
    }
    int Port() { return app->Engine()->Listener().ListeningPort(); }
    // A client logged in with the password "secret"; nullptr when the login
    // failed.
    std::unique_ptr<LineClient> Login(const std::string& user) {
        auto client = Connect();
        if (!client)
            return nullptr;
        client->Send("USER " + user);
        if (client->ReadLine().rfind("331", 0) != 0)
            return nullptr;
        client->Send("PASS secret");
        if (!ReadUntil(*client, "230 "))
            return nullptr;
        return client;
    }
    std::unique_ptr<LineClient> Connect() {
        auto client = std::make_unique<LineClient>(Port());
        if (!client->Connected() || !ReadUntil(*client, "220 "))
            return nullptr;
        return client;
    }
    // Reads reply lines until one starts with `prefix`; FALSE at the end.
    static bool ReadUntil(LineClient& client, const std::string& prefix) {
        for (;;) {
            std::string line = client.ReadLine();
            if (line.empty())
                return false;
            if (line.rfind(prefix, 0) == 0)
                return true;
        }
    }

    static void WriteFile(const std::string& path, std::size_t size) {
        std::ofstream out(path, std::ios::binary);
        std::string block(4096, 'x');
        for (std::size_t done = 0; done < size; done += block.size())
            out.write(block.data(), std::streamsize(std::min(block.size(), size - done)));
    }

    PrivateHome home;
    ScriptedPrompter prompter;
    std::unique_ptr<CBVSApp> app;
    CBVSMainFrame* frame = nullptr;
    std::string files;
    QProcess download;
    QProcess upload;

private:
    const char* m_instance;
};

} // namespace bv
