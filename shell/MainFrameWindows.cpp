// The main window's registry of its windows: opening each kind of
// monitoring window once (or a session's window once per session), finding
// and activating them through their window tabs, and forgetting them when
// they close.
#include "shell/BVSMainFrame.h"

#include <QCoreApplication>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "guibase/HelpContext.h"
#include "guibase/HelpContexts.h"
#include "guibase/WindowFocus.h"
#include "resources/module/ResourceModule.h"
#include "shell/BlackList.h"
#include "shell/ConnectionBoard.h"
#include "shell/LogViews.h"
#include "shell/MainFrameParts.h"
#include "shell/SessionView.h"
#include "shell/TransferMonitor.h"
#include "shell/WindowTabs.h"

namespace bv {

using mainframe::SettledArea;

namespace {

// Paints a rounded square in the given colour with a darker border and the mark centred in bold
// white. The font is 60% of the tile for a single character and 40% for longer marks, never under
// 7 pixels: a 16-pixel tile with "U" gets 16 * 6 / 10 = 9 pixels, and its corner radius is 16 / 5
// = 3.2.
QPixmap DrawTile(const QColor& colour, const QString& mark, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(colour.darker(140));
    painter.setBrush(colour);
    qreal radius = size / 5.0;
    // The half-pixel inset puts the one-pixel antialiased border on whole pixels inside the pixmap
    // instead of half off its edge.
    painter.drawRoundedRect(QRectF(0.5, 0.5, size - 1.0, size - 1.0), radius, radius);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(std::max(7, size * (mark.size() > 1 ? 4 : 6) / 10));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, mark);
    return pixmap;
}

// Images of the window tabs by index: 0 server log, 2 black list, 3
// transfer monitor, 5 connection board; sessions and group logs use their
// frame's icon.
QIcon TabIcon(int index) {
    // Bitmap 156 holds the tab images side by side, 16 pixels each, on blue.
    return res::ResourceModule::ImageList(156, 16, QColor(0, 0, 255)).Icon(index);
}

// The fallback image for a session frame whose template has neither an icon resource nor a tab
// image.
QIcon SessionIcon() {
    return QIcon(DrawTile(QColor(0x25, 0x6E, 0xD8), QStringLiteral("U"), 16));
}

QIcon GroupIcon() {
    return QIcon(DrawTile(QColor(0x2F, 0x7D, 0x5A), QStringLiteral("G"), 16));
}

// A frame's icon is its template's icon resource.
QIcon FrameIcon(const CDocTemplate& docTemplate) {
    // Tried in order: the template's icon resource, then the green "G" tile for group logs, then
    // the tab image when TabImage is not negative, else the blue "U" tile.
    QIcon icon = res::ResourceModule::Icon(docTemplate.ResourceID);
    if (!icon.isNull())
        return icon;
    if (docTemplate.Kind == EWindowKind::GroupLog)
        return GroupIcon();
    return docTemplate.TabImage >= 0 ? TabIcon(docTemplate.TabImage) : SessionIcon();
}

// A window left larger than today's area, or beyond its edges, opens inside
// it, frame and scroll bars in view.
void KeepInsideArea(QMdiArea& mdi, QMdiSubWindow& window) {
    const QRect area = SettledArea(mdi);
    // A maximised or minimised window is placed by the area itself, so only a window in the normal
    // state is moved.
    if (area.isEmpty() || window.isMaximized() || window.isMinimized())
        return;
    QRect place = window.geometry();
    // The size shrinks first so that each clamp's upper bound, area size minus window size, is
    // never negative: in an 800-pixel area a 1000-pixel window at x = 50 becomes 800 wide and
    // clamps to [0, 0], landing at x = 0.
    place.setSize(place.size().boundedTo(area.size()));
    place.moveLeft(std::clamp(place.left(), 0, area.width() - place.width()));
    place.moveTop(std::clamp(place.top(), 0, area.height() - place.height()));
    // The geometry is set only when something changed, so a window already inside gets no move or
    // resize.
    if (place != window.geometry())
        window.setGeometry(place);
}

} // namespace

QString CBVSMainFrame::SessionTitle(DWORD sessionId) const {
    return QString::fromStdString(m_engine.SessionTitle(sessionId));
}

// Builds the document (a CcInfoDoc for the connection board), its view and its frame; the frame
// takes the document's ownership and the raw pointer is returned. Black list and connection board
// frames are shown here and return early; every other kind continues to the shared top-level or
// MDI path below. The caller adds the window tab afterwards.
CBVSDoc* CBVSMainFrame::OpenDocument(const CDocTemplate& docTemplate) {
    auto doc = docTemplate.Kind == EWindowKind::ConnectionBoard
                   ? std::unique_ptr<CBVSDoc>(std::make_unique<CcInfoDoc>(docTemplate))
                   : std::make_unique<CBVSDoc>(docTemplate);
    // Taken before the document moves into a frame, after which `doc` is empty and only `raw`
    // reaches it.
    CBVSDoc* raw = doc.get();
    CMonitorView* view = nullptr;
    switch (docTemplate.Kind) {
    case EWindowKind::Session:
    case EWindowKind::SessionFrame:
        view = new CBVSView(*raw, *this);
        break;
    case EWindowKind::ServerLog:
        view = new CBVServerLogView(*raw, *this);
        break;
    case EWindowKind::GroupLog:
        view = new CBVGroupLogView(*raw, *this);
        break;
    case EWindowKind::BlackList: {
        // The frame holds the toolbar above the view.
        auto* frame = new CBlackListChildFrame(*this, std::move(doc));
        frame->SetView(new CBlackListVeiw(*raw, *this));
        ShowChildFrame(frame, docTemplate);
        return raw;
    }
    case EWindowKind::TransferMonitor:
        view = new CAccessFileView(*raw, *this);
        break;
    case EWindowKind::ConnectionBoard: {
        // The board's frame makes its own two views.
        ShowChildFrame(new CcInfoChildFrame(*this, std::move(doc)), docTemplate);
        return raw;
    }
    }
    // A top-level template gets its own CSOFrame outside the MDI area, remembered in
    // m_topLevelFrames until OnFrameDestroyed drops it; any other kind becomes an MDI child whose
    // frame class depends on the kind.
    if (docTemplate.TopLevel) {
        auto* frame = new CSOFrame(*this, std::move(doc));
        frame->layout()->addWidget(view);
        frame->setWindowIcon(FrameIcon(docTemplate));
        m_topLevelFrames.emplace_back(frame);
        frame->show();
    } else {
        CBVSChildFrame* frame = nullptr;
        switch (docTemplate.Kind) {
        case EWindowKind::TransferMonitor:
            frame = new CAccessFileChildFrame(*this, std::move(doc));
            break;
        case EWindowKind::ServerLog:
            frame = new CBVServerLogChildFrame(*this, std::move(doc));
            break;
        case EWindowKind::GroupLog:
            frame = new CBVGroupLogChildFrame(*this, std::move(doc));
            break;
        default:
            frame = new CBVSChildFrame(*this, std::move(doc));
            break;
        }
        frame->setWidget(view);
        ShowChildFrame(frame, docTemplate);
    }
    return raw;
}

void CBVSMainFrame::ShowChildFrame(CBVSChildFrame* frame, const CDocTemplate& docTemplate) {
    frame->setWindowIcon(FrameIcon(docTemplate));
    m_mdi->addSubWindow(frame);
    frame->show();
}

// The tab goes in first because adding it can narrow the MDI area, and KeepInsideArea must measure
// the narrowed area. Top-level frames fail the cast and are not adjusted.
void CBVSMainFrame::AddWindowTab(CBVSDoc* doc, const QIcon& icon) {
    m_tabs->Add(doc, icon);
    // Measured with the window's tab in place: the first tab narrows the area.
    if (auto* child = qobject_cast<QMdiSubWindow*>(doc->Frame()))
        KeepInsideArea(*m_mdi, *child);
}

// Keeps at most one window per session: an existing window is activated and nullptr is returned,
// so a view comes back only for a newly opened window. The new window becomes findable by
// SessionDocument only after AddWindowTab, since that search walks the tabs.
CBVSView* CBVSMainFrame::OpenSessionDocument(DWORD sessionId, EWindowKind kind) {
    if (CBVSDoc* found = SessionDocument(sessionId)) {
        ActivateDocument(found);
        return nullptr;
    }
    CBVSDoc* doc = OpenDocument(DocTemplate(kind));
    // The cast holds because OpenDocument gives both session kinds a CBVSView.
    auto* view = static_cast<CBVSView*>(doc->View());
    view->AttachSession(sessionId);
    // The top-level window shows its session in its caption.
    if (kind == EWindowKind::SessionFrame)
        doc->Frame()->setWindowTitle(doc->Title());
    AddWindowTab(doc, doc->Frame()->windowIcon());
    UpdateMenusForActiveChild();
    return view;
}

CBVSDoc* CBVSMainFrame::SessionDocument(DWORD sessionId) const {
    // Session id 0 is never matched.
    if (sessionId == 0)
        return nullptr;
    // The tabs list the MDI children and the top-level session windows alike.
    for (int i = 0; i < m_tabs->count(); ++i) {
        CBVSDoc* doc = m_tabs->Document(i);
        if (doc && doc->View() && doc->View()->SessionKey() == sessionId)
            return doc;
    }
    return nullptr;
}

CBVSDoc* CBVSMainFrame::DocumentTitled(const QString& title) const {
    // Only MDI children are searched, in activation-history order; when titles repeat, the first
    // in that order wins, and top-level frames are never found.
    for (QMdiSubWindow* window : m_mdi->subWindowList(QMdiArea::ActivationHistoryOrder)) {
        auto* child = qobject_cast<CBVSChildFrame*>(window);
        if (child && child->Document().Title() == title)
            return &child->Document();
    }
    return nullptr;
}

// For every kind except GroupLog the first MDI child of that kind is returned and `group` is
// ignored; group logs must also match the view's group name exactly. Top-level frames are not
// searched.
CBVSDoc* CBVSMainFrame::FindDocument(EWindowKind kind, const std::string& group) const {
    for (QMdiSubWindow* window : m_mdi->subWindowList(QMdiArea::ActivationHistoryOrder)) {
        auto* child = qobject_cast<CBVSChildFrame*>(window);
        if (!child || child->Document().Template().Kind != kind)
            continue;
        if (kind != EWindowKind::GroupLog)
            return &child->Document();
        auto* view = qobject_cast<CBVGroupLogView*>(child->Document().View());
        if (view && view->Group() == group)
            return &child->Document();
    }
    return nullptr;
}

CBVSDoc* CBVSMainFrame::OpenFixedWindow(EWindowKind kind) {
    const CDocTemplate& docTemplate = DocTemplate(kind);
    // A kind whose template has no tab image is not opened here and gives nullptr.
    if (docTemplate.TabImage < 0)
        return nullptr;
    // One window per kind: an existing one is activated and returned instead of a second being
    // made.
    if (CBVSDoc* found = FindDocument(kind)) {
        ActivateDocument(found);
        return found;
    }
    CBVSDoc* doc = OpenDocument(docTemplate);
    AddWindowTab(doc, TabIcon(docTemplate.TabImage));
    UpdateMenusForActiveChild();
    return doc;
}

CBVSDoc* CBVSMainFrame::OpenGroupLog(const std::string& group) {
    // One window per group name; the name is set after OpenDocument, and until then FindDocument
    // cannot match the new window.
    if (CBVSDoc* found = FindDocument(EWindowKind::GroupLog, group)) {
        ActivateDocument(found);
        return found;
    }
    CBVSDoc* doc = OpenDocument(DocTemplate(EWindowKind::GroupLog));
    static_cast<CBVGroupLogView*>(doc->View())->SetGroupName(group);
    AddWindowTab(doc, doc->Frame()->windowIcon());
    UpdateMenusForActiveChild();
    return doc;
}

CBVSDoc* CBVSMainFrame::OpenNewWindow() {
    const CDocTemplate& docTemplate = DocTemplate(EWindowKind::Session);
    CBVSDoc* doc = OpenDocument(docTemplate);
    // The number counts the MDI children at this point, which includes this window when it opened
    // as an MDI child: with two children already open it ends in "3".
    doc->SetTitle(docTemplate.DocumentName() + QString::number(m_mdi->subWindowList().size()));
    AddWindowTab(doc, QIcon());
    UpdateMenusForActiveChild();
    return doc;
}

// A null document is ignored. The tab is selected first; an MDI child is restored from the
// minimised state before it is made active, while a top-level frame goes through ShowRestored.
void CBVSMainFrame::ActivateDocument(CBVSDoc* doc) {
    if (!doc)
        return;
    m_host.SelectWindowTab(doc);
    QWidget* frame = doc->Frame();
    if (auto* child = qobject_cast<QMdiSubWindow*>(frame)) {
        if (child->isMinimized())
            child->showNormal();
        m_mdi->setActiveSubWindow(child);
    } else if (frame) {
        // A top-level window comes back from the minimised state too.
        ShowRestored(frame);
    }
}

CBVSDoc* CBVSMainFrame::ActiveDocument() const {
    if (auto* child = qobject_cast<CBVSChildFrame*>(m_mdi->activeSubWindow()))
        return &child->Document();
    return nullptr;
}

// Gives the connection board's active view or a session window's view; every other kind, and no
// active MDI child, gives nullptr.
QWidget* CBVSMainFrame::PrintableView() const {
    auto* child = qobject_cast<CBVSChildFrame*>(m_mdi->activeSubWindow());
    if (!child)
        return nullptr;
    if (auto* board = qobject_cast<CcInfoChildFrame*>(child))
        return board->ActiveView();
    const EWindowKind kind = child->Document().Template().Kind;
    if (kind == EWindowKind::Session || kind == EWindowKind::SessionFrame)
        return child->Document().View();
    return nullptr;
}

// Skipped entirely while m_bDestroying is set. Otherwise the help context is cleared, the tab
// removed and top-level frames whose QPointer has gone null are pruned.
void CBVSMainFrame::OnFrameDestroyed(CBVSDoc* doc) {
    if (m_bDestroying)
        return;
    SetHelpContext(help::kNone);
    // The view detaches itself from its session as it goes.
    m_host.RemoveWindowTab(doc);
    m_topLevelFrames.erase(std::remove_if(m_topLevelFrames.begin(), m_topLevelFrames.end(),
                                          [](const QPointer<QWidget>& frame) { return !frame; }),
                           m_topLevelFrames.end());
    // Queued with a zero timer, so the menus are updated from the event loop after this
    // destruction has finished, not in the middle of it.
    QTimer::singleShot(0, this, &CBVSMainFrame::UpdateMenusForActiveChild);
}

// Each host call below forwards to the main frame's window registry, and does nothing when
// m_windows is null, giving nullptr, -1 or no effect.
CBVSView* IMainFrameHost::ShowSessionWindow(DWORD sessionId) {
    return m_windows ? m_windows->OpenSessionDocument(sessionId, EWindowKind::Session) : nullptr;
}

CBVSView* IMainFrameHost::ShowSessionFrame(DWORD sessionId) {
    return m_windows ? m_windows->OpenSessionDocument(sessionId, EWindowKind::SessionFrame)
                     : nullptr;
}

CBVSDoc* IMainFrameHost::FindSessionWindow(DWORD sessionId) const {
    return m_windows ? m_windows->SessionDocument(sessionId) : nullptr;
}

CBVSDoc* IMainFrameHost::FindDocumentByTitle(const QString& title) const {
    return m_windows ? m_windows->DocumentTitled(title) : nullptr;
}

CBVSDoc* IMainFrameHost::OpenGroupLogWindow(const std::string& group) {
    return m_windows ? m_windows->OpenGroupLog(group) : nullptr;
}

int IMainFrameHost::FindWindowTab(const CBVSDoc* doc) const {
    return m_windows ? m_windows->m_tabs->Find(doc) : -1;
}

void IMainFrameHost::SelectWindowTab(const CBVSDoc* doc) {
    if (m_windows)
        m_windows->m_tabs->Select(doc);
}

void IMainFrameHost::RemoveWindowTab(const CBVSDoc* doc) {
    if (m_windows)
        m_windows->m_tabs->Remove(doc);
}

} // namespace bv
