// Kestrin: updates the server's files from its update host.
#include <QApplication>
#include <csignal>
#include <string>
#include <vector>

#include "platform/ThreadPriority.h"
#include "updater/UpdaterApp.h"
#include "updater/core/UpdaterTexts.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // Before the job's thread, which runs below this one, starts anything.
    bv::StartProcessPriorityRunner();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrin"));
    QApplication::setOrganizationName(QStringLiteral("NORVASK"));
    kestrin::SetUpdaterLanguage(kestrin::UserLanguage());

    kestrin::CUpdaterApp app;
    app.InitInstance(arguments);
    return 0;
}
