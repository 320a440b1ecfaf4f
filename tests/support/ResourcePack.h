#pragma once
// A language pack's resource tree for tests: the files written into a folder,
// compiled by Qt's rcc into the binary form a pack exports.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

// Compiles `files` (paths relative to `folder`, e.g. "menus/140.menu") with
// the rcc at `rcc`; empty, with `error` set, when that fails.
inline QByteArray BuildResourcePack(const QString& rcc, const QString& folder,
                                    const QStringList& files, QString* error) {
    QString list;
    for (const QString& file : files)
        list += QStringLiteral("<file>%1</file>").arg(file);
    {
        QFile qrc(QDir(folder).filePath(QStringLiteral("pack.qrc")));
        if (!qrc.open(QIODevice::WriteOnly)) {
            *error = qrc.errorString();
            return {};
        }
        qrc.write(
            QStringLiteral("<RCC><qresource prefix=\"/\">%1</qresource></RCC>").arg(list).toUtf8());
    }
    QProcess compiler;
    compiler.setWorkingDirectory(folder);
    compiler.start(rcc, {"--binary", "pack.qrc", "-o", "pack.rcc"});
    if (!compiler.waitForFinished(60000) || compiler.exitCode() != 0) {
        *error = QString::fromLocal8Bit(compiler.readAllStandardError());
        return {};
    }
    QFile pack(QDir(folder).filePath(QStringLiteral("pack.rcc")));
    if (!pack.open(QIODevice::ReadOnly)) {
        *error = pack.errorString();
        return {};
    }
    return pack.readAll();
}
