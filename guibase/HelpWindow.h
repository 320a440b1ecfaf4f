#pragma once
// The program's own help window: the help pages shipped beside the program,
// shown in a text browser, so help works on every desktop and without a web
// browser. Links between the pages stay in the window, with back and
// forward; a link to anything else goes to the desktop's opener, and an
// opener that cannot start is reported as a failed shell call.
//
// One window serves the main window, its monitoring windows and every modal
// dialog: opened from a modal dialog it belongs to that dialog for as long as
// the dialog runs, so the dialog does not block it.
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

class QTextBrowser;
class QToolButton;

namespace bv {

// The page of help context `context` in `folder`: "context-N.html" when it
// exists, else the start page "index.html"; empty when there is neither.
QString HelpPagePath(const QString& folder, int context);

// The folder the help pages are read from (the program folder's help/).
void SetHelpFolder(const QString& folder);
QString HelpFolder();

// Opens a link to outside the help pages; FALSE with an errno in `error`
// when the opener cannot start. The main window sets it; without one such
// links open nothing and are reported.
using HelpLinkOpener = std::function<bool(const QUrl& url, int* error)>;
void SetHelpLinkOpener(HelpLinkOpener opener);

class CHelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit CHelpWindow(QWidget* parent = nullptr);

    // Shows the page of `context` (the start page for 0 or a context without
    // a page of its own) and brings the window forward; FALSE, and nothing
    // shown, when no page is shipped.
    bool ShowContext(int context);
    // Follows a link of a page: another page in the window, anything else
    // through the link opener.
    void FollowLink(const QUrl& link);

    QTextBrowser* Browser() const { return m_browser; }
    QToolButton* BackButton() const { return m_back; }
    QToolButton* ForwardButton() const { return m_forward; }
    // The page shown, as a local file path; empty before the first.
    QString PagePath() const;

private:
    void ShowTitle();
    // While a modal dialog runs, the window is its transient so that the
    // dialog does not block it.
    void FollowModalDialog();
    // Before its first showing: the window lies wholly on the screen of the
    // window the user works in, centred in its free area.
    void PlaceOnScreen();

    bool m_placed = false;
    QTextBrowser* m_browser = nullptr;
    QToolButton* m_back = nullptr;
    QToolButton* m_forward = nullptr;
};

// The one help window, made on first use; nullptr before that.
CHelpWindow* HelpWindow();
// Opens the help window at `context`; FALSE when no page is shipped.
bool OpenHelpWindow(int context);
// Deletes the help window (the main window does it as it goes).
void CloseHelpWindow();

} // namespace bv
