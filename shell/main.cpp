// Brevaned: the FTP server with its management window.
#include <QApplication>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/DialogHooks.h"
#include "dialogs/EditorInstall.h"
#include "guibase/EditorHooks.h"
#include "shell/BVSApp.h"
#include "shell/OffscreenNotices.h"
#include "shell/StartupOptions.h"
#include "store/Snapshot.h"
#include "updater/UpdateCheckDlg.h"

namespace {
constexpr int kExitPauseMs = 1000;
} // namespace

int main(int argc, char** argv) {
    // A client that closes its connection must not end the server.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> arguments(argv + 1, argv + argc);
    bv::CStartupOptions options = bv::ParseCommandLine(arguments);
    if (options.help) {
        std::fputs(bv::CommandLineUsage("Brevaned").c_str(), stdout);
        return 0;
    }

    bv::ChooseOffscreenWithoutDisplay();
    bv::ChooseRuntimeFolder();
    bv::DropOffscreenSizeHintNotices();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brevaned"));
    QApplication::setOrganizationName(QStringLiteral("Norvask"));
    // Closing the main window hides it to the tray; only Exit ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    bv::CBVSApp::InstallSignalHandlers();

    // Without the updater next to the program, the update command asks the
    // same signed manifest whether a newer version exists.
    bv::EditorHooks().ShowUpdateCheck = [](QWidget* parent) {
        auto settings = bv::CurrentSettings();
        const auto& server = settings->Server;
        kestrin::ShowUpdateCheckDialog(parent, server.IsServerFlag(bv::SF_HTTP_PROXY),
                                       QString::fromStdString(server.HTTPProxy.IP),
                                       server.HTTPProxy.Port, QStringLiteral(BREVANED_VERSION));
    };

    bv::InstallDialogHooks();
    bv::dlg::InstallEditorHooks();
    bv::CBVSApp app(options);
    bv::EStartResult started = app.InitInstance();
    if (started != bv::EStartResult::Started) {
        // Started from a terminal, a second start says where its window went.
        if (started == bv::EStartResult::OtherInstance)
            std::fputs(app.OtherInstanceRaised()
                           ? "Brevaned: already running for this user; its window was raised\n"
                           : "Brevaned: already running for this user, but it did not answer\n",
                       stderr);
        app.ExitInstance();
        return started == bv::EStartResult::OtherInstance ? 0 : 1;
    }
    int result = QApplication::exec();
    app.ExitInstance();
    // The sessions closed at exit get a second for their last replies before
    // the process ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(kExitPauseMs));
    return result;
}
