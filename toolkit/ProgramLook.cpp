/*
 * Sets up Qt's own look for the program: the Qt translations for a chosen language, a Hangul
 * application font when that face is installed, and file dialog columns sized to their contents.
 */
#include "toolkit/ProgramLook.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>
#include <QTreeView>

namespace bv::tk {

bool InstallQtTranslations(const QString& language) {
    // One translator for the program's life, replaced when the language changes.
    static QPointer<QTranslator> installed;
    // The earlier translator goes before the new one loads, so a failed load leaves no Qt
    // translation installed.
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    auto* translator = new QTranslator(QCoreApplication::instance());
    // For language "ko" this loads "qtbase_ko" from Qt's translations directory.
    if (!translator->load(QStringLiteral("qtbase_") + language,
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

bool UseHangulApplicationFont() {
    const QString face = QString::fromLatin1(kHangulFace);
    // Without the face, the application font stays as it was.
    if (!QFontDatabase::families().contains(face))
        return false;
    // Starts from the current font, so its size and style stay and only the family changes.
    QFont font = QApplication::font();
    font.setFamilies({face});
    QApplication::setFont(font);
    return true;
}

void FitFileDialogColumns(QFileDialog& dialog) {
    // Qt's own chooser names its detail view "treeView".
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView")))
        details->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

} // namespace bv::tk
