#include "updater/UpdaterApp.h"

#include <QStringList>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/Ports.h"
#include "updater/UpdateDlg.h"
#include "updater/core/UpdaterTexts.h"

namespace kestrin {

SCommandLine ParseUpdaterArguments(const std::vector<std::string>& arguments) {
    SCommandLine line;
    if (arguments.size() == 1) {
        line.session = QString::fromStdString(arguments[0]).trimmed();
    } else if (arguments.size() >= 3) {
        bool number = false;
        int port = QString::fromStdString(arguments[2]).toInt(&number);
        if (!number)
            return line;
        line.session = QString::fromStdString(arguments[0]).trimmed();
        line.proxyGiven = true;
        line.proxyHost = QString::fromStdString(arguments[1]);
        line.proxyPort = port;
    } else {
        return line;
    }
    // Longer names than the server ever writes are refused, not cut.
    line.valid =
        !line.session.isEmpty() && line.session.size() <= 255 && line.proxyHost.size() <= 127;
    return line;
}

bool SplitProxySetting(const QString& setting, QString& host, int& port) {
    QString taken;
    const QStringList entries = setting.split(QLatin1Char(';'));
    for (const QString& entry : entries) {
        if (entry.startsWith(QLatin1String("http="))) {
            taken = entry.mid(5);
            break;
        }
        taken = entry;
    }
    if (taken.isEmpty())
        return false;
    int colon = taken.indexOf(QLatin1Char(':'), 1);
    if (colon > 0) {
        int value = taken.mid(colon + 1).toInt();
        port = value <= 0 || value > bv::kMaxPort ? 8080 : value;
        host = taken.left(colon);
    } else {
        host = taken;
    }
    return true;
}

bool SystemProxy(QString& host, int& port) {
    const char* value = std::getenv("http_proxy");
    if (!value || !*value)
        value = std::getenv("HTTP_PROXY");
    if (!value || !*value)
        return false;
    QString text = QString::fromUtf8(value).trimmed();
    // A proxy variable is a URL: its scheme, user part and path are dropped.
    int scheme = text.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        text = text.mid(scheme + 3);
    text = text.section(QLatin1Char('/'), 0, 0);
    int at = text.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        text = text.mid(at + 1);
    return SplitProxySetting(text, host, port);
}

QString ExecutableFolder() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    const QString file = QString::fromLocal8Bit(path, static_cast<int>(length));
    const int slash = file.lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? file.left(slash) : QString();
}

CUpdaterApp::CUpdaterApp()
    : proxy(LoadProxySettings()), programDir(ExecutableFolder()), source(LoadUpdateSource()) {}

void CUpdaterApp::InitInstance(const std::vector<std::string>& arguments) {
    // Every local path of the job is built from this folder: without it
    // there is nothing the updater may write.
    if (programDir.isEmpty()) {
        Prompt(nullptr, QText(ids::kNoProgramPath), QMessageBox::Ok, QMessageBox::Critical);
        return;
    }
    // A malformed command line or no session: the program ends silently.
    const SCommandLine line = ParseUpdaterArguments(arguments);
    if (!line.valid)
        return;
    session = line.session;
    if (line.proxyGiven) {
        proxy.server = line.proxyHost;
        proxy.port = line.proxyPort;
        proxy.use = 1;
        proxyFromCommandLine = true;
    }
    CUpdateDlg dialog(*this);
    dialog.exec();
}

void CUpdaterApp::SaveProxySettings() const {
    if (!proxyFromCommandLine)
        kestrin::SaveProxySettings(proxy);
}

SJobSettings CUpdaterApp::JobSettings() const {
    SJobSettings settings;
    settings.programDir = programDir.toStdString();
    settings.session = session.toStdString();
    settings.source = source;
    settings.useProxy = proxy.use != 0 && !proxy.server.isEmpty();
    settings.proxyHost = proxy.server.toStdString();
    settings.proxyPort = proxy.port;
    settings.langId = UserLanguage();
    return settings;
}

} // namespace kestrin
