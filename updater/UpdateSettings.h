#pragma once
// The updater's stored settings (~/.config/NORVASK/Kestrin.conf), the
// message boxes of its dialogs and the sizing of their buttons.
#include <QIcon>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>

class QPushButton;

#include "updater/core/UpdateJob.h"

namespace kestrin {

struct SProxySettings {
    QString server;
    int port = 8080;
    int use = 0;
};

SProxySettings LoadProxySettings();
void SaveProxySettings(const SProxySettings& proxy);

// Section "Update": "Host", "ManifestPath", "PublicKey", "DownloadPage".
SUpdateSource LoadUpdateSource();

// Every message box of the updater goes through here, so the tests can
// answer them. Returns the button pressed.
using PromptHook = std::function<QMessageBox::StandardButton(QWidget* parent, const QString& text,
                                                             QMessageBox::StandardButtons buttons)>;
void SetPromptHook(PromptHook hook);
QMessageBox::StandardButton Prompt(QWidget* parent, const QString& text,
                                   QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                   QMessageBox::Icon icon = QMessageBox::Information);

// A string-table text for a Qt label: "&&" stands for one "&".
// The icon of the updater's windows: the program icon of the server it
// updates, so the user sees which program is being updated.
QIcon ProgramIcon();

QString LabelText(unsigned id);
QString QText(unsigned id);

// Makes `button` wide enough for the longest of `captions` with room on both
// sides, so its caption never touches its edges and the button keeps its
// width (and its neighbours their places) when the caption changes.
void FitButtonToTexts(QPushButton* button, const QStringList& captions);

} // namespace kestrin
