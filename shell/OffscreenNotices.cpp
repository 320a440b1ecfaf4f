/*
 * Installs a Qt message handler that drops the single notice "This plugin does not support
 * propagateSizeHints()". Every other message goes to the handler it replaced; when there was none,
 * it is formatted with qFormatLogMessage and written to stderr.
 */
#include "shell/OffscreenNotices.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>

namespace bv {
namespace {

QtMessageHandler g_previous = nullptr;

void Filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message == QLatin1String("This plugin does not support propagateSizeHints()"))
        return;
    if (g_previous) {
        g_previous(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

void DropOffscreenSizeHintNotices() {
    if (!g_previous)
        g_previous = qInstallMessageHandler(Filter);
}

} // namespace bv
