#include "updater/UpdaterApp.h"

#include <QStringList>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "platform/Ports.h"
#include "resources/LanguageIds.h"
#include "toolkit/ProgramLook.h"
#include "updater/UpdateDlg.h"
#include "updater/core/UpdateManifest.h"
#include "updater/core/UpdaterTexts.h"

namespace kestrin {

namespace {

// The leading signed decimal number of `text` after its blanks, as a "%d"
// field reads it; FALSE when it starts with no number or the number does not
// fit.
bool LeadingInteger(std::string_view text, int& value) {
    const std::size_t start = text.find_first_not_of(" \t\r\n\v\f");
    if (start == std::string_view::npos)
        return false;
    text.remove_prefix(start);
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text[0] == '-')
            return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end != text.data();
}

} // namespace

SCommandLine ParseUpdaterArguments(const std::vector<std::string>& arguments) {
    // The arguments are read as one line of blank-separated fields: word,
    // word, signed decimal number; what follows the number is not read.
    std::string text;
    for (const std::string& argument : arguments)
        text += (text.empty() ? "" : " ") + argument;
    std::vector<std::string> words;
    std::size_t at = 0;
    const char* blanks = " \t\r\n\v\f";
    while (words.size() < 2 && (at = text.find_first_not_of(blanks, at)) != std::string::npos) {
        const std::size_t end = text.find_first_of(blanks, at);
        words.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        at = end;
    }
    int port = 0;
    const bool number =
        words.size() == 2 && at != std::string::npos && LeadingInteger(text.substr(at), port);
    SCommandLine line;
    if (words.size() == 1) {
        line.session = QString::fromStdString(words[0]);
    } else if (number) {
        line.session = QString::fromStdString(words[0]);
        line.proxyGiven = true;
        line.proxyHost = QString::fromStdString(words[1]);
        line.proxyPort = port;
    } else {
        // Two fields, or a third that is no number: end without a window.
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
        // The port text's leading decimal number, as "3128x" reads 3128.
        const long value = LeadingNumber(taken.mid(colon + 1).toStdString());
        port = value <= 0 || value > bv::kMaxPort ? 8080 : static_cast<int>(value);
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

void SetUpdaterLanguage(std::uint16_t langId) {
    SetTextLanguage(langId);
    // The buttons of the message boxes are Qt's: they speak the language of
    // the boxes' own texts.
    bv::tk::InstallQtTranslations(QString::fromStdString(bv::res::LanguageCode(TextLanguage())));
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
