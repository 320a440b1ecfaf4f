#include "shell/DocTemplates.h"

#include "shell/WindowTabs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "guibase/HelpContext.h"
#include "guibase/HelpContexts.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "shell/BVSMainFrame.h"
#include "toolkit/FullRowList.h"

namespace bv {
namespace {

constexpr int kFrameWidth = 590;
constexpr int kFrameHeight = 400;
// Monitoring lists keep this many rows, the oldest going first.
constexpr int kMaxRows = 150;

QString Text(unsigned id) {
    return QString::fromStdString(res::LoadString(id));
}

} // namespace

const std::vector<CDocTemplate>& DocTemplates() {
    static const std::vector<CDocTemplate> templates = {
        {EWindowKind::Session, 129, false, -1, help::kSessionWindow},
        {EWindowKind::SessionFrame, 166, true, -1, help::kSessionWindow},
        {EWindowKind::ServerLog, 130, false, 0, help::kServerLogWindow},
        {EWindowKind::GroupLog, 131, false, -1, help::kGroupLogWindow},
        {EWindowKind::BlackList, 132, false, 2, help::kBlackList},
        {EWindowKind::TransferMonitor, 133, false, 3, help::kTransferMonitor},
        {EWindowKind::ConnectionBoard, 134, false, 5, help::kConnectionBoard},
    };
    return templates;
}

const CDocTemplate& DocTemplate(EWindowKind kind) {
    const std::vector<CDocTemplate>& templates = DocTemplates();
    return *std::find_if(templates.begin(), templates.end(),
                         [kind](const CDocTemplate& t) { return t.Kind == kind; });
}

QString CDocTemplate::DocumentName() const {
    return Text(ResourceID).section(QLatin1Char('\n'), 1, 1);
}

void CBVSDoc::SetTitle(const QString& title) {
    if (title == m_title)
        return;
    m_title = title;
    emit titleChanged(title);
}

// ---- views -----------------------------------------------------------------

CMonitorView::CMonitorView(CBVSDoc& doc, const QString& description) : m_doc(doc) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(description, this);
    caption->setWordWrap(true);
    caption->setContentsMargins(6, 4, 6, 4);
    m_lines = new QListWidget(this);
    m_lines->setUniformItemSizes(true);
    layout->addWidget(caption);
    layout->addWidget(m_lines, 1);
    doc.SetView(this);
}

CMonitorView::CMonitorView(CBVSDoc& doc) : m_doc(doc) {
    doc.SetView(this);
}

void CMonitorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_fittedFrame)
        return;
    m_fittedFrame = true;
    // The frame opens at the size of every monitoring window; a form that
    // needs less takes it back, as a form view's first update does. Only
    // shrinks: a larger form scrolls.
    const QSize design = FormDesignSize();
    QWidget* frame = Document().Frame();
    if (!design.isValid() || !frame || frame->isMaximized())
        return;
    const QSize around = frame->size() - size();
    frame->resize(frame->size().boundedTo(design + around));
}

CMonitorView::~CMonitorView() {
    // Its widgets go next and move the focus as they go: nothing that looks
    // for the document's view meanwhile finds this half-gone one.
    if (m_doc.View() == this)
        m_doc.SetView(nullptr);
}

// ---- frames ----------------------------------------------------------------

namespace {

// Both kinds of frame show their document's title (also in the window tabs)
// and open at the first size of every monitoring window.
void AttachDocument(QWidget& frame, CBVSMainFrame& main, CBVSDoc& doc) {
    doc.SetFrame(&frame);
    frame.setWindowTitle(doc.Title());
    QObject::connect(&doc, &CBVSDoc::titleChanged, &frame,
                     [&frame, &main, &doc](const QString& title) {
                         frame.setWindowTitle(title);
                         main.WindowTabs()->Rename(&doc, title);
                     });
    frame.resize(kFrameWidth, kFrameHeight);
}

// Watches every widget of one frame: the view and its lists take the focus
// and the clicks, never the frame itself, and the window's help follows them.
class CFrameWatcher : public QObject {
public:
    CFrameWatcher(QWidget& frame, CDocFrameLink& link) : m_frame(frame), m_link(link) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((type != QEvent::MouseButtonPress && type != QEvent::FocusIn) ||
            !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget != &m_frame && !m_frame.isAncestorOf(widget))
            return false;
        if (type == QEvent::FocusIn)
            m_link.Activated();
        else
            m_link.Filter(event);
        return false;
    }

private:
    QWidget& m_frame;
    CDocFrameLink& m_link;
};

} // namespace

CDocFrameLink::CDocFrameLink(QWidget& frame, CBVSMainFrame& main, std::unique_ptr<CBVSDoc> doc)
    : m_frame(frame), m_main(main), m_doc(std::move(doc)) {
    frame.setAttribute(Qt::WA_DeleteOnClose);
    AttachDocument(frame, main, *m_doc);
    m_watcher = std::make_unique<CFrameWatcher>(frame, *this);
}

CDocFrameLink::~CDocFrameLink() = default;

void CDocFrameLink::Closed(QCloseEvent* event) {
    // The window is gone for the user now, though deleted only later.
    if (event->isAccepted())
        Destroyed();
}

void CDocFrameLink::Activated() {
    if (m_gone)
        return;
    m_main.Host().SelectWindowTab(m_doc.get());
    SetHelpContext(m_doc->Template().HelpContext);
}

void CDocFrameLink::Filter(QEvent* event) {
    if (m_gone || event->type() != QEvent::MouseButtonPress)
        return;
    const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
    if (button == Qt::LeftButton || button == Qt::RightButton)
        SetHelpContext(m_doc->Template().HelpContext);
}

void CDocFrameLink::Destroyed() {
    if (m_gone)
        return;
    m_gone = true;
    m_watcher.reset();
    m_main.OnFrameDestroyed(m_doc.get());
}

CBVSChildFrame::CBVSChildFrame(CBVSMainFrame& main, std::unique_ptr<CBVSDoc> doc)
    : m_link(*this, main, std::move(doc)) {
    // The system menu closes the window with the desktop's close keys; Ctrl+W
    // is the main window's key for a list's session window, and a window
    // holding it too would leave the key doing nothing. Ctrl+F4 stays.
    if (QMenu* menu = systemMenu())
        for (QAction* action : menu->actions()) {
            QList<QKeySequence> keys = action->shortcuts();
            if (keys.removeAll(QKeySequence(Qt::CTRL | Qt::Key_W)) > 0)
                action->setShortcuts(keys);
        }
}

CBVSChildFrame::~CBVSChildFrame() {
    m_link.Destroyed();
    // The view goes before its document.
    delete widget();
}

void CBVSChildFrame::closeEvent(QCloseEvent* event) {
    QMdiSubWindow::closeEvent(event);
    m_link.Closed(event);
}

void CBVSChildFrame::focusInEvent(QFocusEvent* event) {
    QMdiSubWindow::focusInEvent(event);
    m_link.Activated();
}

CSOFrame::CSOFrame(CBVSMainFrame& main, std::unique_ptr<CBVSDoc> doc)
    : QWidget(nullptr, Qt::Window), m_link(*this, main, std::move(doc)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

CSOFrame::~CSOFrame() {
    m_link.Destroyed();
    delete Document().View();
}

void CSOFrame::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    m_link.Closed(event);
}

void CSOFrame::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    m_link.Activated();
}

void CSOFrame::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        m_link.Activated();
}

// ---- MDI area --------------------------------------------------------------

CMDIClientWnd::CMDIClientWnd(QWidget* parent) : QMdiArea(parent), m_normal(background()) {
    // A window reaching past the area's edge (a docked pane made the area
    // shorter than the window) stays reachable: the area scrolls to it.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    PickFile = [this] {
        QFileDialog dialog(this);
        dialog.setNameFilter(Text(ids::kBitmapFilter));
        dialog.setFileMode(QFileDialog::ExistingFile);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().first()
                   : QString();
    };
}

bool CMDIClientWnd::SetBackground(const QPixmap& pixmap) {
    m_background = pixmap;
    if (m_background.isNull())
        setBackground(m_normal);
    else
        setBackground(QBrush(m_background)); // a pixmap brush tiles from the top-left corner
    viewport()->update();
    return true;
}

bool CMDIClientWnd::event(QEvent* event) {
    if (event->type() != tk::BackgroundBitmapEvent::kList)
        return QMdiArea::event(event);
    // Only a picture handed over (kind 2) is taken; the receiver owns it.
    auto* background = static_cast<tk::BackgroundBitmapEvent*>(event);
    background->result =
        background->kind == 2 && SetBackground(QPixmap::fromImage(background->image)) ? 1 : 0;
    return true;
}

void CMDIClientWnd::mousePressEvent(QMouseEvent* event) {
    const Qt::KeyboardModifiers all = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    if (event->button() == Qt::RightButton && (event->modifiers() & all) == all) {
        QString file = PickFile ? PickFile() : QString();
        if (file.isEmpty()) {
            SetBackground(QPixmap());
        } else {
            QPixmap pixmap(file);
            // A file that cannot be read leaves the old background.
            if (!pixmap.isNull())
                SetBackground(pixmap);
        }
        event->accept();
        return;
    }
    QMdiArea::mousePressEvent(event);
}

bool CMDIClientWnd::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const Qt::KeyboardModifiers all = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
        if (mouse->button() == Qt::RightButton && (mouse->modifiers() & all) == all) {
            mousePressEvent(mouse);
            return true;
        }
    }
    return QMdiArea::viewportEvent(event);
}

} // namespace bv
