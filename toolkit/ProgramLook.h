#pragma once
// How the whole program looks and speaks beyond its own texts: Qt's stock
// dialogs in the program's language, and one face for Hangul and Latin.
#include <QString>

class QFileDialog;

namespace bv::tk {

// Loads Qt's own translations (qtbase_LANGUAGE.qm from Qt's translations
// folder) for `language`, a locale name such as "ko" or "ko_KR", replacing
// those loaded before. False when Qt has none for it: stock dialogs then
// stay in English.
bool InstallQtTranslations(const QString& language);

// The face every window uses where it is installed: it holds Hangul and
// Latin, so a line mixing them is drawn in one face and one size.
inline constexpr const char* kHangulFace = "Noto Sans CJK KR";

// Makes kHangulFace the application's font, at the size the platform chose.
// False (and nothing changes) when it is not installed.
bool UseHangulApplicationFont();

// Makes the detail columns of a file or folder chooser as wide as their
// headers and contents, so that no name, size, type or date is cut.
void FitFileDialogColumns(QFileDialog& dialog);

} // namespace bv::tk
