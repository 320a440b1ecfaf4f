/*
 * Shows the help pages shipped in one folder inside a single help window, which is made on first
 * use and kept in a file-level pointer. OpenHelpWindow first checks that a page exists for the
 * context, so no window is made when nothing is shipped. It then has ShowContext load the page,
 * tie the window to any running modal dialog, place it once and bring it forward. Every link a
 * page shows comes back through FollowLink: links to pages stay in the browser, and all others go
 * to the opener set by SetHelpLinkOpener. The window title follows the title of the document
 * shown.
 */
#include "guibase/HelpWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <cerrno>
#include <utility>

#include "resources/LogCodes.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "services/OSCallError.h"

namespace bv {
namespace {

constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 480;

QString g_helpFolder;
HelpLinkOpener g_linkOpener;
// QPointer turns null once the window is deleted, by CloseHelpWindow or as a child of something
// else, so the next OpenHelpWindow makes a new window.
QPointer<CHelpWindow> g_helpWindow;

QString Text(unsigned id) {
    return QString::fromStdString(res::LoadString(id));
}

// A link the window shows itself: a page file beside the one shown (or the
// same page at an anchor). Web, mail and other addresses go outside.
bool IsPageLink(const QUrl& link) {
    return link.isRelative() || link.isLocalFile();
}

} // namespace

QString HelpPagePath(const QString& folder, int context) {
    if (folder.isEmpty())
        return {};
    // Folder "/opt/help" and context 12 give "/opt/help/context-12.html"; if that file is missing,
    // "/opt/help/index.html" is used instead.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    // Context 0 has no page of its own and goes straight to the start page.
    if (context != 0) {
        QString page = prefix + QStringLiteral("context-%1.html").arg(context);
        if (QFileInfo(page).isFile())
            return page;
    }
    QString start = prefix + QStringLiteral("index.html");
    return QFileInfo(start).isFile() ? start : QString();
}

void SetHelpFolder(const QString& folder) {
    g_helpFolder = folder;
}

QString HelpFolder() {
    return g_helpFolder;
}

void SetHelpLinkOpener(HelpLinkOpener opener) {
    g_linkOpener = std::move(opener);
}

CHelpWindow::CHelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    m_back = new QToolButton(this);
    m_back->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    m_back->setText(Text(ids::kBack));
    m_forward = new QToolButton(this);
    m_forward->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    m_forward->setText(Text(ids::kForward));
    for (QToolButton* button : {m_back, m_forward}) {
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        button->setEnabled(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    m_browser = new QTextBrowser(this);
    // Every link passes FollowLink: pages stay here, the rest goes outside.
    m_browser->setOpenLinks(false);
    layout->addWidget(m_browser, 1);
    resize(kWindowWidth, kWindowHeight);
    setWindowTitle(Text(ids::kHelpTitle));

    connect(m_back, &QToolButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_forward, &QToolButton::clicked, m_browser, &QTextBrowser::forward);
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QToolButton::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QToolButton::setEnabled);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &CHelpWindow::FollowLink);
    connect(m_browser, &QTextBrowser::sourceChanged, this, &CHelpWindow::ShowTitle);
}

bool CHelpWindow::ShowContext(int context) {
    const QString page = HelpPagePath(g_helpFolder, context);
    if (page.isEmpty())
        return false;
    const QUrl url = QUrl::fromLocalFile(page);
    // Only a different page is loaded; asking again for the page already shown leaves the browser
    // as it is.
    if (m_browser->source() != url)
        m_browser->setSource(url);
    // This runs before each showing, since a different modal dialog, or none, may be running now.
    FollowModalDialog();
    // Placing happens once only, so later openings keep the place the user moved the window to.
    if (!m_placed)
        PlaceOnScreen();
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    return true;
}

void CHelpWindow::PlaceOnScreen() {
    // The flag is set before the screen check, so a start without a screen is not tried again.
    m_placed = true;
    QWidget* active = QApplication::activeWindow();
    QScreen* screen =
        active && active != this ? active->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The caption and the borders are not known before the window manager
    // has framed the window: room for them is kept.
    const int border = style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 4;
    const QSize frame(2 * border, style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * border);
    // With a free area of 600x400, a border of 5 and a title bar of 20, the frame is 10x30 and the
    // inside is cut from 640x480 to 590x370.
    const QSize inside = QSize(kWindowWidth, kWindowHeight).boundedTo(area.size() - frame);
    resize(inside);
    const QSize whole = inside + frame;
    move(area.left() + (area.width() - whole.width()) / 2,
         area.top() + (area.height() - whole.height()) / 2);
}

void CHelpWindow::FollowLink(const QUrl& link) {
    if (IsPageLink(link)) {
        // A relative link is resolved against the page shown: "b.html#x" seen from
        // /opt/help/index.html becomes /opt/help/b.html#x.
        m_browser->setSource(m_browser->source().resolved(link));
        return;
    }
    const std::string address = link.toString().toStdString();
    // ENOENT is what gets reported when no opener is set or the opener fails without setting an
    // error.
    int error = ENOENT;
    if (!g_linkOpener || !g_linkOpener(link, &error))
        ReportOSCallError(ECODE_SHELL_EXEC, error, address);
}

QString CHelpWindow::PagePath() const {
    // Before the first page the source is an empty URL, which gives an empty path.
    return m_browser->source().toLocalFile();
}

void CHelpWindow::ShowTitle() {
    const QString page = m_browser->documentTitle();
    setWindowTitle(page.isEmpty() ? Text(ids::kHelpTitle)
                                  : Text(ids::kHelpTitle) + QStringLiteral(" - ") + page);
}

void CHelpWindow::FollowModalDialog() {
    QWidget* modal = QApplication::activeModalWidget();
    // A modal help window cannot be its own owner.
    if (modal == this)
        return;
    // The native window is created now, so that a transient parent can be set before the first
    // show.
    if (!windowHandle())
        create();
    // Qt measures the window against the dialogs again as it takes its new
    // owner.
    QWindow* owner = modal ? modal->windowHandle() : nullptr;
    if (windowHandle()->transientParent() != owner)
        windowHandle()->setTransientParent(owner);
}

CHelpWindow* HelpWindow() {
    return g_helpWindow.data();
}

bool OpenHelpWindow(int context) {
    // The check comes before creation, so no window is made when no page is shipped.
    if (HelpPagePath(g_helpFolder, context).isEmpty())
        return false;
    if (!g_helpWindow)
        g_helpWindow = new CHelpWindow;
    return g_helpWindow->ShowContext(context);
}

void CloseHelpWindow() {
    // QPointer clears itself, and deleting a window that is already gone deletes null, which does
    // nothing.
    delete g_helpWindow.data();
}

} // namespace bv
