#pragma once
// The updater program: its command line, program folder and proxy values.
#include <QString>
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

// SESSION, or SESSION PROXYHOST PROXYPORT; anything else is not valid.
SCommandLine ParseUpdaterArguments(const std::vector<std::string>& arguments);

// The proxy of the desktop's settings (the http_proxy variable): host and,
// when given, port; FALSE when none is set.
bool SystemProxy(QString& host, int& port);
// The same rules applied to one setting text (for the tests).
bool SplitProxySetting(const QString& value, QString& host, int& port);

class CUpdaterApp {
public:
    CUpdaterApp();
    SProxySettings proxy;
    bool proxyFromCommandLine = false;
    QString session;
    QString programDir;
    SUpdateSource source;

    // Writes the proxy values unless they came from the command line.
    void SaveProxySettings() const;
    SJobSettings JobSettings() const;
};

} // namespace kestrin
