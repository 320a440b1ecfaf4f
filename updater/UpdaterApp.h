#pragma once
// The updater program: its command line, program folder and proxy values.
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "updater/UpdateSettings.h"

namespace kestrin {

struct SCommandLine {
    bool valid = false; // FALSE: end without a window
    QString session;
    bool proxyGiven = false;
    QString proxyHost;
    int proxyPort = 0;
};

// SESSION, or SESSION PROXYHOST PROXYPORT, read as one line of fields: word,
// word, signed decimal number ("3128x" is 3128); two fields, or a third that
// is no number, is not valid.
SCommandLine ParseUpdaterArguments(const std::vector<std::string>& arguments);

// The proxy of the desktop's settings (the http_proxy variable): host and,
// when given, port; FALSE when none is set.
bool SystemProxy(QString& host, int& port);
// The same rules applied to one setting text (for the tests).
bool SplitProxySetting(const QString& value, QString& host, int& port);

// The language of Kestrin's texts for a user of `langId` (Korean for a
// Korean user, else English), and of Qt's own texts in its message boxes.
void SetUpdaterLanguage(std::uint16_t langId);

// The folder of the running executable, without a trailing "/"; empty when
// it cannot be found.
QString ExecutableFolder();

class CUpdaterApp {
public:
    CUpdaterApp();
    SProxySettings proxy;
    bool proxyFromCommandLine = false;
    QString session;
    QString programDir;
    SUpdateSource source;

    // The whole program after its settings were read: the program folder,
    // the command line and the main dialog. Returns when the dialog closes,
    // or at once when there is nothing to do.
    void InitInstance(const std::vector<std::string>& arguments);
    // Writes the proxy values unless they came from the command line.
    void SaveProxySettings() const;
    SJobSettings JobSettings() const;
};

} // namespace kestrin
