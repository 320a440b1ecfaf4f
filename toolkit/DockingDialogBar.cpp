/*
 * Hosts a dialog in a main window's dock widget. While docked, a hand-drawn gripper serves as the
 * title bar; while floating, the desktop's title bar does. The bar remembers three sizes: the
 * floating size, the thickness docked across (top or bottom), and the thickness docked along (left
 * or right). resizeEvent records the user's changes into them, and the layout calls hand them
 * back. The bar also filters the frame's mouse events, so a separator drag that loses the mouse to
 * another window puts its thickness back. Create must run first, since most methods rely on the
 * m_frame and m_dialog it sets.
 */
#include "toolkit/DockingDialogBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>

#include "resources/module/ResourceModule.h"
#include "toolkit/CommandRegistry.h"

namespace bv::tk {

// The gripper strip with its close and dock-toggle buttons.
class Gripper : public QWidget {
public:
    // The gripper keeps its bar, which is also its parent, for its buttons and orientation.
    explicit Gripper(CDialogHostBar* bar) : QWidget(bar), m_bar(bar) { setMouseTracking(true); }

    bool Vertical() const {
        // A bar docked top or bottom has its gripper down its left side.
        const Qt::DockWidgetArea side = m_bar->DockSide();
        // A floating or undocked bar has DockSide NoDockWidgetArea and reads as horizontal.
        return side == Qt::TopDockWidgetArea || side == Qt::BottomDockWidgetArea;
    }
    QRect CloseRect() const {
        // Vertical: the buttons stack at the top, close at y 10 and toggle at y 23. Horizontal:
        // they sit at the right end with close outermost, so in a 200-wide gripper close starts at
        // x 179 and toggle at x 166.
        return Vertical() ? QRect(7, 10, 12, 12) : QRect(width() - 21, 7, 11, 11);
    }
    QRect ToggleRect() const {
        return Vertical() ? QRect(7, 23, 12, 12) : QRect(width() - 34, 7, 11, 11);
    }
    QSize sizeHint() const override {
        // kGripperWidth is the strip's thickness; 40 is only the length it asks for along the bar.
        return Vertical() ? QSize(CDialogHostBar::kGripperWidth, 40)
                          : QSize(40, CDialogHostBar::kGripperWidth);
    }
    // Along the bar the gripper sets no floor: the bar's own smallest size
    // (32) is the only one.
    QSize minimumSizeHint() const override {
        return Vertical() ? QSize(CDialogHostBar::kGripperWidth, 0)
                          : QSize(0, CDialogHostBar::kGripperWidth);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QPalette& pal = palette();
        p.fillRect(rect(), pal.color(QPalette::Button));
        const QColor light = pal.color(QPalette::Light), dark = pal.color(QPalette::Dark);
        auto raised = [&](const QRect& r) {
            // Each ridge is a raised bar: light top and left edges, dark bottom and right edges.
            p.fillRect(r, pal.color(QPalette::Button));
            p.setPen(light);
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(dark);
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
        };
        if (Vertical()) {
            // Two 3-pixel ridges, a pixel apart, start at 38 below the buttons and stop 10 short
            // of the end. At height 100 they run 52 pixels; at 48 or less none are drawn.
            if (height() - 10 > 38) {
                raised(QRect(10, 38, 3, height() - 48));
                raised(QRect(14, 38, 3, height() - 48));
            }
        } else if (width() - 38 > 10) {
            raised(QRect(10, 10, width() - 48, 3));
            raised(QRect(10, 14, width() - 48, 3));
        }
        DrawButton(p, CloseRect(), true);
        DrawButton(p, ToggleRect(), false);
    }

    void mousePressEvent(QMouseEvent* e) override {
        const QPoint pos = e->position().toPoint();
        // Close only hides the bar; it keeps its place and size.
        if (e->button() == Qt::LeftButton && CloseRect().contains(pos)) {
            m_bar->hide();
            e->accept();
            return;
        }
        if (e->button() == Qt::LeftButton && ToggleRect().contains(pos)) {
            m_bar->ToggleDocking();
            e->accept();
            return;
        }
        e->ignore(); // the dock window drags the bar from here
    }
    // A double click anywhere on the gripper, with any button, toggles between floating and
    // docked.
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        m_bar->ToggleDocking();
        e->accept();
    }

private:
    // Close draws an X; the toggle draws a small window outline with a title line just below its
    // top edge.
    void DrawButton(QPainter& p, const QRect& r, bool close) {
        const QPalette& pal = palette();
        p.fillRect(r, pal.color(QPalette::Button));
        p.setPen(pal.color(QPalette::Light));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(pal.color(QPalette::Shadow));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        p.setPen(QPen(pal.color(QPalette::ButtonText), 1));
        const QRect in = r.adjusted(3, 3, -3, -3);
        if (close) {
            p.drawLine(in.topLeft(), in.bottomRight());
            p.drawLine(in.topRight(), in.bottomLeft());
        } else {
            p.drawRect(in);
            p.drawLine(in.left(), in.top() + 1, in.right(), in.top() + 1);
        }
    }
    CDialogHostBar* m_bar;
};

namespace {

// Set while a bar ends the frame's separator move of a drag that lost the mouse.
bool& EndingLostDrag() {
    // One flag shared by every bar's filter on the frame, so a synthetic release sent by one bar
    // does not clear the others' saved thickness.
    static bool ending = false;
    return ending;
}

} // namespace

CDialogHostBar::CDialogHostBar(QWidget* parent) : QDockWidget(parent) {
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    setAllowedAreas(Qt::AllDockWidgetAreas);
    // The minimum is square. UpdateGripper sets it again on docking, because floating lowers it.
    setMinimumSize(kMinimumSize, kMinimumSize);
    m_gripper = new Gripper(this);
    setTitleBarWidget(m_gripper);
    // A change of dock side, or of floating, moves, turns or removes the gripper.
    connect(this, &QDockWidget::dockLocationChanged, this, &CDialogHostBar::UpdateGripper);
    connect(this, &QDockWidget::topLevelChanged, this, &CDialogHostBar::UpdateGripper);
    // With LM_MRUWIDTH, CalcDynamicLayout returns m_floatSize unchanged.
    connect(this, &QDockWidget::topLevelChanged, this, [this](bool floating) {
        // A bar that floats takes its floating size.
        if (floating)
            resize(CalcDynamicLayout(0, LM_MRUWIDTH));
    });
}

CDialogHostBar::~CDialogHostBar() {
    // The dialog is hidden and unparented, so destroying the bar does not delete it or leave it
    // showing.
    if (m_dialog) {
        m_dialog->hide();
        m_dialog->setParent(nullptr);
    }
}

bool CDialogHostBar::Create(QMainWindow* frame, QWidget* dialog, unsigned titleId,
                            Qt::DockWidgetArea area, int barId) {
    // With a null frame or dialog the bar stays unset and false is returned.
    if (!frame || !dialog)
        return false;
    m_frame = frame;
    m_barId = barId;
    // The object name carries the bar id, giving each bar a name of its own.
    setObjectName(QString("bar-%1").arg(barId));
    setWindowTitle(res::ResourceModule::Text(titleId));
    // The frame's show/hide action shows the bar's title.
    toggleViewAction()->setText(windowTitle());
    m_dialog = dialog;
    // The dialog's own size is the floating size; docked, the splitter edge
    // and border (6 + 3) are added to its thickness.
    const QSize size = dialog->testAttribute(Qt::WA_Resized) ? dialog->size() : dialog->sizeHint();
    // Example: a 200x120 dialog gives a floating size of 200x120, 200x129 across and 209x120
    // along.
    m_floatSize = m_vertSize = m_horzSize = size;
    m_horzSize.rheight() += 9;
    m_vertSize.rwidth() += 9;
    auto* client = new QWidget;
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(3, 3, 7, 7);
    layout->addWidget(dialog);
    setWidget(client);
    frame->addDockWidget(area, this);
    // The frame filter watches presses on the frame's separators; see eventFilter.
    frame->installEventFilter(this);
    UpdateGripper();
    const bool across = area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea;
    // Sets the starting thickness: the height for a top or bottom bar, the width for a left or
    // right one.
    frame->resizeDocks({this}, {across ? m_horzSize.height() : m_vertSize.width()},
                       across ? Qt::Vertical : Qt::Horizontal);
    return true;
}

QSize CDialogHostBar::CalcFixedLayout(bool stretch, bool horizontal) const {
    // A floating bar always gives its floating size, whatever is asked.
    if (isFloating())
        return m_floatSize;
    // With stretch the length is as large as possible; otherwise it is the frame's length plus 4,
    // so an 800-wide frame gives 804 across.
    const int width = stretch ? 32767 : (m_frame ? m_frame->width() : 0) + 4;
    const int height = stretch ? 32767 : (m_frame ? m_frame->height() : 0) + 4;
    return horizontal ? QSize(width, m_horzSize.height()) : QSize(m_vertSize.width(), height);
}

QSize CDialogHostBar::CalcDynamicLayout(int length, int mode) {
    // Docked modes check the gripper first, since the dock side may have just changed.
    if (mode & (LM_HORZDOCK | LM_VERTDOCK)) {
        UpdateGripper();
        return CalcFixedLayout(mode & LM_STRETCH, mode & LM_HORZ);
    }
    // Checked in order: MRU width beats commit, and commit beats length-y. Commit stores the width
    // as given; length-y stores the height, at least kMinimumSize.
    if (mode & LM_MRUWIDTH)
        return m_floatSize;
    if (mode & LM_COMMIT) {
        m_floatSize.setWidth(length);
        return m_floatSize;
    }
    if (mode & LM_LENGTHY) {
        m_floatSize.setHeight(std::max(kMinimumSize, length));
        return m_floatSize;
    }
    // Any other mode only proposes a width, clamped to kMinimumSize, with the stored height, and
    // stores nothing.
    return {std::max(kMinimumSize, length), m_floatSize.height()};
}

void CDialogHostBar::OnUpdateCmdUI(const CommandRegistry* target, bool disableIfNoHandler) {
    if (!target || !m_dialog)
        return;
    // Only buttons carrying a nonzero integer kCommandProperty take part; the rest are skipped.
    for (QAbstractButton* control : m_dialog->findChildren<QAbstractButton*>()) {
        bool isNumber = false;
        const int id = control->property(kCommandProperty).toInt(&isNumber);
        if (!isNumber || id == 0)
            continue;
        const CommandState state = target->QueryState(id);
        // disableIfNoHandler adds its own check on top of whatever the registry's state says.
        control->setEnabled(state.enabled && (!disableIfNoHandler || target->HasHandler(id)));
        // The checked state goes only to buttons that are already checkable; the state's checkable
        // flag never makes them so.
        if (control->isCheckable())
            control->setChecked(state.checked);
    }
}

QSize CDialogHostBar::sizeHint() const {
    if (!m_dialog)
        return QDockWidget::sizeHint();
    if (isFloating())
        return m_floatSize;
    // Docked, the frame's layout takes the thickness from here.
    const QSize fixed = CalcFixedLayout(false, Across());
    // Docked, only the thickness is fixed here; the length comes from QDockWidget's own hint.
    return Across() ? QSize(QDockWidget::sizeHint().width(), fixed.height())
                    : QSize(fixed.width(), QDockWidget::sizeHint().height());
}

void CDialogHostBar::resizeEvent(QResizeEvent* e) {
    QDockWidget::resizeEvent(e);
    // The user's sizes stay: a floating bar's size is its floating size, a
    // docked bar's thickness its docked one.
    if (!m_dialog || !m_frame)
        return;
    // Floating, the width and then the height are recorded into m_floatSize. Docked, only the
    // thickness for the current side is kept. A bar with no dock side records nothing.
    if (isFloating()) {
        CalcDynamicLayout(width(), LM_COMMIT);
        CalcDynamicLayout(height(), LM_LENGTHY);
    } else if (Across()) {
        m_horzSize.setHeight(height());
    } else if (DockSide() != Qt::NoDockWidgetArea) {
        m_vertSize.setWidth(width());
    }
}

bool CDialogHostBar::Create(QMainWindow* frame, QWidget* dialog, unsigned titleId,
                            Qt::DockWidgetArea area) {
    // A bar made this way has id 0.
    return Create(frame, dialog, titleId, area, 0);
}

bool CDialogHostBar::OnDialog(QPoint at) const {
    // The point is in the bar's coordinates; mapping it into the dialog tests whether it falls
    // inside.
    return m_dialog && m_dialog->rect().contains(m_dialog->mapFrom(this, at));
}

void CDialogHostBar::mousePressEvent(QMouseEvent* e) {
    QWidget* grip = titleBarWidget();
    // These go to the base handler unchanged: other buttons, a floating bar, no gripper, a press
    // on the gripper itself, or a press on the dialog.
    if (e->button() != Qt::LeftButton || isFloating() || !grip ||
        grip->geometry().contains(e->position().toPoint()) || OnDialog(e->position().toPoint())) {
        QDockWidget::mousePressEvent(e);
        return;
    }
    // The dock window drags from its title: the press is handed on as made
    // on the gripper, at the same distance from the bar's corner.
    const QPoint at = grip->geometry().center();
    // The made-up press keeps the real global position, buttons and modifiers, so a drag follows
    // the mouse from where it really is.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), e->globalPosition(), e->button(),
                      e->buttons(), e->modifiers());
    // The made-up press lies inside the gripper, so if it comes back through mousePressEvent it
    // takes the pass-through branch.
    QDockWidget::event(&press);
    e->accept();
}

void CDialogHostBar::mouseDoubleClickEvent(QMouseEvent* e) {
    // Docked, a double click on the bar's frame outside the dialog toggles floating; a floating
    // bar uses the desktop's title bar instead.
    if (e->button() == Qt::LeftButton && !isFloating() && !OnDialog(e->position().toPoint())) {
        ToggleDocking();
        e->accept();
        return;
    }
    QDockWidget::mouseDoubleClickEvent(e);
}

bool CDialogHostBar::Across() const {
    const Qt::DockWidgetArea side = DockSide();
    return side == Qt::TopDockWidgetArea || side == Qt::BottomDockWidgetArea;
}

int CDialogHostBar::Thickness() const {
    return Across() ? height() : width();
}

bool CDialogHostBar::eventFilter(QObject* watched, QEvent* e) {
    // Only the frame's events while this bar is docked are looked at.
    if (watched != m_frame || isFloating())
        return QDockWidget::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::MouseButtonPress:
        // A press on the frame itself is on the edges between its parts.
        if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            // m_pressThickness of -1 means no press is pending; any left press on the frame saves
            // the thickness to put back.
            m_pressThickness = Thickness();
            m_pressAt = static_cast<QMouseEvent*>(e)->position().toPoint();
        }
        break;
    case QEvent::MouseButtonRelease:
        // The release that ends a lost drag keeps every bar's size to put back.
        if (!EndingLostDrag())
            m_pressThickness = -1;
        break;
    case QEvent::WindowDeactivate:
    case QEvent::UngrabMouse:
        // The mouse went to another window during the drag: no change. The
        // frame's separator move ends where it began, so no move of it still
        // waiting to be applied undoes the size put back.
        if (m_pressThickness >= 0) {
            // Cleared first, so the events sent below, which come back through this filter, cannot
            // restore a second time.
            const int thickness = m_pressThickness;
            m_pressThickness = -1;
            const QPointF at(m_pressAt);
            // A move back to the press point with the left button held, then a release there, ends
            // the frame's separator drag with no displacement.
            QMouseEvent back(QEvent::MouseMove, at, m_frame->mapToGlobal(at), Qt::NoButton,
                             Qt::LeftButton, {});
            QMouseEvent end(QEvent::MouseButtonRelease, at, m_frame->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, {});
            // Set only around the two sends, so every bar's filter keeps its saved thickness
            // through this release.
            EndingLostDrag() = true;
            QApplication::sendEvent(m_frame, &back);
            QApplication::sendEvent(m_frame, &end);
            EndingLostDrag() = false;
            // Then this bar's own thickness is put back: a bar pressed at 150 and dragged to 230
            // before the mouse was lost returns to 150.
            m_frame->resizeDocks({this}, {thickness}, Across() ? Qt::Vertical : Qt::Horizontal);
        }
        break;
    default:
        break;
    }
    // Events are always passed on, so the frame still handles them.
    return QDockWidget::eventFilter(watched, e);
}

Qt::DockWidgetArea CDialogHostBar::DockSide() const {
    if (isFloating() || !m_frame)
        return Qt::NoDockWidgetArea;
    // dockWidgetArea takes a non-const pointer, hence the cast.
    return m_frame->dockWidgetArea(const_cast<CDialogHostBar*>(this));
}

QRect CDialogHostBar::CloseButtonRect() const {
    return m_gripper->CloseRect();
}

QRect CDialogHostBar::DockToggleRect() const {
    return m_gripper->ToggleRect();
}

void CDialogHostBar::ToggleDocking() {
    setFloating(!isFloating());
}

void CDialogHostBar::UpdateGripper() {
    if (isFloating()) {
        // Floating: the desktop's own title bar, no gripper.
        if (titleBarWidget() == m_gripper) {
            setTitleBarWidget(nullptr);
            // The gripper stays a hidden child of the bar, so it can be put back on docking.
            m_gripper->setParent(this);
            m_gripper->hide();
        }
        // The vertical-title flag is dropped so the floating window's title runs normally.
        setFeatures(features() & ~QDockWidget::DockWidgetVerticalTitleBar);
        return;
    }
    if (titleBarWidget() != m_gripper) {
        setTitleBarWidget(m_gripper);
        m_gripper->show();
    }
    // Floating, the window took its title's width as its smallest; docked,
    // the bar's own smallest size holds again.
    setMinimumSize(kMinimumSize, kMinimumSize);
    const Qt::DockWidgetArea side = DockSide();
    // Top and bottom bars get a vertical title bar, which puts the gripper down the left side as
    // Gripper::Vertical expects.
    const bool vertical = side == Qt::TopDockWidgetArea || side == Qt::BottomDockWidgetArea;
    setFeatures(vertical ? features() | QDockWidget::DockWidgetVerticalTitleBar
                         : features() & ~QDockWidget::DockWidgetVerticalTitleBar);
    // The new size hint is picked up, and the ridges and buttons are repainted for the new
    // orientation.
    m_gripper->updateGeometry();
    m_gripper->update();
}

} // namespace bv::tk
