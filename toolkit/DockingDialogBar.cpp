#include "toolkit/DockingDialogBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>

#include "resources/module/ResourceModule.h"

namespace bv::tk {

// The gripper strip with its close and dock-toggle buttons.
class Gripper : public QWidget {
public:
    explicit Gripper(CDialogHostBar* bar) : QWidget(bar), m_bar(bar) { setMouseTracking(true); }

    bool Vertical() const {
        // A bar docked top or bottom has its gripper down its left side.
        const Qt::DockWidgetArea side = m_bar->DockSide();
        return side == Qt::TopDockWidgetArea || side == Qt::BottomDockWidgetArea;
    }
    QRect CloseRect() const {
        return Vertical() ? QRect(7, 10, 12, 12) : QRect(width() - 21, 7, 11, 11);
    }
    QRect ToggleRect() const {
        return Vertical() ? QRect(7, 23, 12, 12) : QRect(width() - 34, 7, 11, 11);
    }
    QSize sizeHint() const override {
        return Vertical() ? QSize(CDialogHostBar::kGripperWidth, 40)
                          : QSize(40, CDialogHostBar::kGripperWidth);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QPalette& pal = palette();
        p.fillRect(rect(), pal.color(QPalette::Button));
        const QColor light = pal.color(QPalette::Light), dark = pal.color(QPalette::Dark);
        auto raised = [&](const QRect& r) {
            p.fillRect(r, pal.color(QPalette::Button));
            p.setPen(light);
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(dark);
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
        };
        if (Vertical()) {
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
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        m_bar->ToggleDocking();
        e->accept();
    }

private:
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

CDialogHostBar::CDialogHostBar(QWidget* parent) : QDockWidget(parent) {
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    setAllowedAreas(Qt::AllDockWidgetAreas);
    setMinimumSize(kMinimumSize, kMinimumSize);
    m_gripper = new Gripper(this);
    setTitleBarWidget(m_gripper);
    connect(this, &QDockWidget::dockLocationChanged, this, &CDialogHostBar::UpdateGripper);
    connect(this, &QDockWidget::topLevelChanged, this, &CDialogHostBar::UpdateGripper);
}

bool CDialogHostBar::Create(QMainWindow* frame, QWidget* dialog, unsigned titleId,
                            Qt::DockWidgetArea area, int barId) {
    if (!frame || !dialog)
        return false;
    m_frame = frame;
    m_barId = barId;
    setObjectName(QString("bar-%1").arg(barId));
    setWindowTitle(res::ResourceModule::Text(titleId));
    toggleViewAction()->setText(windowTitle());
    m_dialog = dialog;
    // The dialog's own size plus the splitter edge and border (6 + 3) is the
    // bar's first thickness.
    const QSize size = dialog->testAttribute(Qt::WA_Resized) ? dialog->size() : dialog->sizeHint();
    auto* client = new QWidget;
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(3, 3, 7, 7);
    layout->addWidget(dialog);
    setWidget(client);
    frame->addDockWidget(area, this);
    frame->installEventFilter(this);
    UpdateGripper();
    const bool across = area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea;
    frame->resizeDocks({this}, {(across ? size.height() : size.width()) + 9},
                       across ? Qt::Vertical : Qt::Horizontal);
    return true;
}

bool CDialogHostBar::Create(QMainWindow* frame, QWidget* dialog, unsigned titleId,
                            Qt::DockWidgetArea area) {
    return Create(frame, dialog, titleId, area, 0);
}

bool CDialogHostBar::OnDialog(QPoint at) const {
    return m_dialog && m_dialog->rect().contains(m_dialog->mapFrom(this, at));
}

void CDialogHostBar::mousePressEvent(QMouseEvent* e) {
    QWidget* grip = titleBarWidget();
    if (e->button() != Qt::LeftButton || isFloating() || !grip ||
        grip->geometry().contains(e->position().toPoint()) || OnDialog(e->position().toPoint())) {
        QDockWidget::mousePressEvent(e);
        return;
    }
    // The dock window drags from its title: the press is handed on as made
    // on the gripper, at the same distance from the bar's corner.
    const QPoint at = grip->geometry().center();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), e->globalPosition(), e->button(),
                      e->buttons(), e->modifiers());
    QDockWidget::event(&press);
    e->accept();
}

void CDialogHostBar::mouseDoubleClickEvent(QMouseEvent* e) {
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
    if (watched != m_frame || isFloating())
        return QDockWidget::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::MouseButtonPress:
        // A press on the frame itself is on the edges between its parts.
        if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
            m_pressThickness = Thickness();
        break;
    case QEvent::MouseButtonRelease:
        m_pressThickness = -1;
        break;
    case QEvent::WindowDeactivate:
    case QEvent::UngrabMouse:
        // The mouse went to another window during the drag: no change.
        if (m_pressThickness >= 0 && Thickness() != m_pressThickness)
            m_frame->resizeDocks({this}, {m_pressThickness},
                                 Across() ? Qt::Vertical : Qt::Horizontal);
        m_pressThickness = -1;
        break;
    default:
        break;
    }
    return QDockWidget::eventFilter(watched, e);
}

Qt::DockWidgetArea CDialogHostBar::DockSide() const {
    if (isFloating() || !m_frame)
        return Qt::NoDockWidgetArea;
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
            m_gripper->setParent(this);
            m_gripper->hide();
        }
        setFeatures(features() & ~QDockWidget::DockWidgetVerticalTitleBar);
        return;
    }
    if (titleBarWidget() != m_gripper) {
        setTitleBarWidget(m_gripper);
        m_gripper->show();
    }
    const Qt::DockWidgetArea side = DockSide();
    const bool vertical = side == Qt::TopDockWidgetArea || side == Qt::BottomDockWidgetArea;
    setFeatures(vertical ? features() | QDockWidget::DockWidgetVerticalTitleBar
                         : features() & ~QDockWidget::DockWidgetVerticalTitleBar);
    m_gripper->updateGeometry();
    m_gripper->update();
}

} // namespace bv::tk
