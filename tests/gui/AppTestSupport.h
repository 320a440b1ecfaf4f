#pragma once
// What the program tests share: a private home for the settings, a prompter
// with scripted answers, a line client on loopback and an event-loop wait.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QSettings>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"
#include "engine/EngineServices.h"
#include "guibase/GuiEvents.h"
#include "guibase/Prompter.h"
#include "shell/BVSApp.h"
#include "store/Groups.h"
#include "store/SecureEvents.h"
#include "store/ServerConfig.h"
#include "store/Snapshot.h"
#include "store/StoreGlobals.h"
#include "store/SystemUtil.h"
#include "store/Users.h"

// Runs the event loop until `done` or a generous deadline.
// A desktop opener that only remembers what it was asked to open.
class RecordingOpener : public bv::IFileOpener {
public:
    bool Open(const std::string& path, int*) override {
        opened.push_back(path);
        return true;
    }
    std::vector<std::string> opened;
};

// A sound player that only remembers what it was asked to play: the
// resource id as text, or the file's path. Installed for its lifetime.
class RecordingSound : public bv::ISoundPlayer {
public:
    RecordingSound() { bv::SetSoundPlayer(this); }
    ~RecordingSound() override { bv::SetSoundPlayer(nullptr); }
    bool PlayWaveResource(unsigned id) override {
        played.push_back(std::to_string(id));
        return true;
    }
    bool PlayWaveFile(const std::string& path) override {
        played.push_back(path);
        return true;
    }
    std::vector<std::string> played;
};

#ifdef BV_ARTIFACT_DIR
// Writes the widget's picture to the test build's artifacts folder.
inline void SaveShot(QWidget* widget, const char* name) {
    std::filesystem::create_directories(BV_ARTIFACT_DIR);
    QString path = QStringLiteral(BV_ARTIFACT_DIR "/") + QString::fromLatin1(name);
    EXPECT_TRUE(widget->grab().save(path)) << name;
}
#endif

// The texts of every label inside the widget.
inline QStringList LabelTexts(const QWidget& widget) {
    QStringList texts;
    for (QLabel* label : widget.findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

template <typename Pred> bool ProcessUntil(Pred done, int timeoutMs = 15000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Runs the event loop until every event posted so far has been handled, and
// the events those posted in turn (the program's start-up posts the commands
// that open its start-up windows): an event posted behind them runs last.
inline bool ProcessPostedEvents(int rounds = 2) {
    for (int round = 0; round < rounds; ++round) {
        bool reached = false;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
        if (!ProcessUntil([&] { return reached; }))
            return false;
    }
    return true;
}

// Counts the settings notices the main window receives, by code.
class NoticeCounter : public QObject {
public:
    explicit NoticeCounter(QObject* window) { window->installEventFilter(this); }
    int Count(bv::DWORD code) const {
        auto found = counts.find(code);
        return found == counts.end() ? 0 : found->second;
    }
    int Total() const {
        int total = 0;
        for (const auto& [code, count] : counts)
            total += count;
        return total;
    }
    void Clear() { counts.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == static_cast<QEvent::Type>(bv::kServerNotifyEvent)) {
            auto* notice = static_cast<bv::CServerNotifyEvent*>(event);
            if (notice->Code == bv::NOTIFY_SETTINGS_CHANGED ||
                notice->Code == bv::NOTIFY_ACCOUNTS_CHANGED)
                ++counts[notice->Code];
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::map<bv::DWORD, int> counts;
};

class ScriptedPrompter : public bv::IPrompter {
public:
    using bv::IPrompter::Ask;
    bv::EPromptAnswer Ask(const QString& text, bv::EPromptButtons, bv::EPromptKind) override {
        asked.push_back(text.toStdString());
        if (answers.empty())
            return bv::EPromptAnswer::Ok;
        bv::EPromptAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<bv::EPromptAnswer> answers;
    std::vector<std::string> asked;
};

// Puts back what one test of a process can leave to the next: the live
// account, group, security-event and server settings (a store file missing
// from the next home does not replace them), where the settings are kept,
// the prompter and the editors the dialogs module installs.
inline void ResetSharedSettings() {
    {
        auto lock = bv::LockSettingsForWrite();
        bv::g_UserManager.Copy(bv::CUserManager{});
        bv::g_GroupManager.Copy(bv::CGroupManager{});
        bv::g_SecureManager.Copy(bv::CSecureManager{});
        bv::g_ServerConfig = bv::CServerConfig{};
        bv::g_bIniMode = 0;
        bv::g_strDataDir.clear();
        bv::g_strIniPath.clear();
    }
    bv::ResetAppProfile();
    bv::PublishSettings();
}

// Points the program's settings, runtime files and first-run record at a
// private folder for the life of one test, which starts and ends on empty
// live settings: each program started in it is a first run.
class PrivateHome {
public:
    PrivateHome() {
        Save("XDG_CONFIG_HOME");
        Save("XDG_RUNTIME_DIR");
        ::setenv("XDG_CONFIG_HOME", m_dir.file("config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", m_dir.path().c_str(), 1);
        // Qt reads the settings folder from the environment once a process.
        PointSettingsAt(m_dir.file("config"));
        ResetSharedSettings();
    }
    ~PrivateHome() {
        for (auto& [name, value] : m_saved) {
            if (value.empty())
                ::unsetenv(name.c_str());
            else
                ::setenv(name.c_str(), value.c_str(), 1);
        }
        const char* config = std::getenv("XDG_CONFIG_HOME");
        const char* home = std::getenv("HOME");
        PointSettingsAt(config ? config : std::string(home ? home : "") + "/.config");
        ResetSharedSettings();
        bv::SetPrompter(nullptr);
        bv::EditorHooks() = bv::CEditorHooks{};
        ForgetExitRequest();
    }
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;
    std::string DataDir() const { return m_dir.file("config/brevaned"); }
    const TempDir& Dir() const { return m_dir; }

private:
    // The program's exit asks the application to quit, which ends every later
    // event loop of the process at once (a modal dialog's too) until the
    // application's own loop has run and returned.
    static void ForgetExitRequest() {
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
    static void PointSettingsAt(const std::string& folder) {
        const QString path = QString::fromStdString(folder);
        for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, path);
    }
    void Save(const char* name) {
        const char* value = std::getenv(name);
        m_saved.emplace_back(name, value ? value : "");
    }
    TempDir m_dir;
    std::vector<std::pair<std::string, std::string>> m_saved;
};

// The program started on `config`, saved first as the private home's server
// settings; its single-instance key is `name` and this process's id. NULL
// when the settings cannot be saved or the program does not start.
inline std::unique_ptr<bv::CBVSApp> StartApp(const PrivateHome& home, bv::CServerConfig config,
                                             const char* name) {
    std::filesystem::create_directories(home.DataDir());
    if (!config.Save2File(home.DataDir()))
        return nullptr;
    auto app = std::make_unique<bv::CBVSApp>(
        bv::CStartupOptions{}, QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(::getpid()));
    if (app->InitInstance() != bv::EStartResult::Started) {
        app->ExitInstance();
        return nullptr;
    }
    return app;
}

inline void StopApp(std::unique_ptr<bv::CBVSApp>& app) {
    if (app)
        app->ExitInstance();
    app.reset();
}

// A control-connection client that reads reply lines with a deadline.
class LineClient {
public:
    explicit LineClient(int port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~LineClient() { ::close(m_fd); }
    bool Connected() const { return m_connected; }
    void Send(const std::string& line) {
        std::string data = line + "\r\n";
        [[maybe_unused]] ssize_t sent = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
    }
    // One reply line without CR LF; "" on time-out or close. Runs the Qt
    // event loop while it waits, so the program keeps working.
    std::string ReadLine(int timeoutMs = 10000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            std::size_t end = m_buffer.find("\r\n");
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 2);
                return line;
            }
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                char chunk[512];
                ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
                if (got <= 0)
                    return {};
                m_buffer.append(chunk, static_cast<std::size_t>(got));
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return {};
    }
    // The last line of one reply: continuation lines ("123-") are skipped.
    std::string ReadReply(int timeoutMs = 10000) {
        std::string line;
        do
            line = ReadLine(timeoutMs);
        while (line.size() > 3 && line[3] == '-');
        return line;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    std::string m_buffer;
};

// The greeting and a login as `id` on a control session.
inline void LogIn(LineClient& session, const std::string& id, const std::string& password) {
    ASSERT_TRUE(session.Connected());
    EXPECT_EQ(session.ReadReply().substr(0, 3), "220");
    session.Send("USER " + id);
    EXPECT_EQ(session.ReadReply().substr(0, 3), "331");
    session.Send("PASS " + password);
    ASSERT_EQ(session.ReadReply().substr(0, 3), "230");
}

// A press on the body and a move with the button held, as the mouse would.
inline void DragBody(QWidget* body, QPoint delta) {
    const QPoint local(10, 10);
    const QPoint global = body->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(body, &press);
    QMouseEvent move(QEvent::MouseMove, local + delta, global + delta, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(body, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, local + delta, global + delta, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(body, &release);
}

// Runs `act` on the next modal dialog of type T once it is open.
template <typename T> void OnModal(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start();
}
