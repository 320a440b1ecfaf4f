/*
 * Reads and writes the updater's proxy and update-source values in the user's native settings
 * store, sends every message box through one optional hook, and adapts string-table texts and
 * button widths for Qt. Load and save open the same organisation and application scope, so what
 * SaveProxySettings writes is what LoadProxySettings reads next. Prompt checks the process-wide
 * hook set by SetPromptHook before it builds a real box.
 */
#include "updater/UpdateSettings.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPushButton>
#include <QSettings>
#include <algorithm>

#include "resources/module/ResourceModule.h"
#include "updater/core/UpdaterTexts.h"

namespace kestrin {

namespace {

// The server's program icon in its resource module.
constexpr int kProgramIconId = 128;

// Empty until SetPromptHook is called, and Prompt shows a real box while it is empty; passing an
// empty function restores that.
PromptHook g_promptHook;

} // namespace

QIcon ProgramIcon() {
    return bv::res::ResourceModule::Icon(kProgramIconId);
}

SProxySettings LoadProxySettings() {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("NORVASK"),
                    QStringLiteral("Kestrin"));
    SProxySettings proxy;
    proxy.server = store.value(QStringLiteral("Proxy/Server"), QString()).toString();
    // A store with no entries gives port 8080 and use 0, the same as SProxySettings' own defaults.
    proxy.port = store.value(QStringLiteral("Proxy/Port"), 8080).toInt();
    proxy.use = store.value(QStringLiteral("Proxy/Use"), 0).toInt();
    return proxy;
}

void SaveProxySettings(const SProxySettings& proxy) {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("NORVASK"),
                    QStringLiteral("Kestrin"));
    store.setValue(QStringLiteral("Proxy/Server"), proxy.server);
    store.setValue(QStringLiteral("Proxy/Port"), proxy.port);
    store.setValue(QStringLiteral("Proxy/Use"), proxy.use);
    store.sync();
}

SUpdateSource LoadUpdateSource() {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("NORVASK"),
                    QStringLiteral("Kestrin"));
    SUpdateSource source;
    auto read = [&](const char* key, std::string& out) {
        QString value = store.value(QStringLiteral("Update/") + QLatin1String(key)).toString();
        // A missing or blank entry leaves the field at its SUpdateSource default, so a blank value
        // cannot clear a default.
        if (!value.isEmpty())
            out = value.toStdString();
    };
    read("Host", source.host);
    read("ManifestPath", source.manifestPath);
    read("PublicKey", source.publicKey);
    read("DownloadPage", source.downloadPage);
    return source;
}

void SetPromptHook(PromptHook hook) {
    g_promptHook = std::move(hook);
}

QMessageBox::StandardButton Prompt(QWidget* parent, const QString& text,
                                   QMessageBox::StandardButtons buttons, QMessageBox::Icon icon) {
    if (g_promptHook)
        return g_promptHook(parent, text, buttons);
    QMessageBox box(icon, QStringLiteral("Kestrin"), text, buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString QText(unsigned id) {
    return QString::fromUtf8(Text(id));
}

QString LabelText(unsigned id) {
    // "R&&D" becomes "R&D".
    return QText(id).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

void FitButtonToTexts(QPushButton* button, const QStringList& captions) {
    const QFontMetrics metrics(button->font());
    int widest = 0;
    for (const QString& caption : captions)
        widest = std::max(widest, metrics.horizontalAdvance(QString(caption).remove('&')));
    // Room of two average characters on each side of the text.
    const int room = 4 * metrics.averageCharWidth();
    // Never narrower than the button's own size hint: widest 60 and an average width of 6 give 60
    // + 24 = 84, but a hint of 90 keeps 90.
    button->setMinimumWidth(std::max(button->sizeHint().width(), widest + room));
}

} // namespace kestrin
