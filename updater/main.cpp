// Kestrin: updates the server's files from its update host.
#include <QApplication>
#include <csignal>
#include <string>
#include <vector>

#include "updater/UpdateDlg.h"
#include "updater/UpdaterApp.h"
#include "updater/core/UpdaterTexts.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    kestrin::SCommandLine line = kestrin::ParseUpdaterArguments(arguments);
    // A malformed command line or no session: the program ends silently.
    if (!line.valid)
        return 0;

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrin"));
    QApplication::setOrganizationName(QStringLiteral("NORVASK"));
    kestrin::SetTextLanguage(kestrin::UserLanguage());

    kestrin::CUpdaterApp app;
    app.session = line.session;
    if (line.proxyGiven) {
        app.proxy.server = line.proxyHost;
        app.proxy.port = line.proxyPort;
        app.proxy.use = 1;
        app.proxyFromCommandLine = true;
    }
    kestrin::CUpdateDlg dialog(app);
    dialog.exec();
    return 0;
}
