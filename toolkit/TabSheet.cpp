#include "toolkit/TabSheet.h"

#include <QCoreApplication>
#include <QPainter>
#include <QResizeEvent>

namespace bv::tk {

class TabSheetBar : public QTabBar {
public:
    explicit TabSheetBar(CTabSheet* sheet) : QTabBar(sheet), m_sheet(sheet) {
        setExpanding(false);
        setUsesScrollButtons(false);
        setElideMode(Qt::ElideRight);
    }

protected:
    QSize tabSizeHint(int index) const override {
        const QSize base = QTabBar::tabSizeHint(index);
        const int n = count();
        if (n == 0)
            return base;
        return {std::max(1, (m_sheet->width() - 8) / n), base.height()};
    }
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }

public:
    // The tabs' own widths, before sharing the sheet's width.
    QSize NaturalSize() const {
        QSize size(0, 0);
        for (int i = 0; i < count(); ++i) {
            const QSize tab = QTabBar::tabSizeHint(i);
            size = QSize(size.width() + tab.width(), std::max(size.height(), tab.height()));
        }
        return size;
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        if (!m_sheet->m_ownerDrawn) {
            QTabBar::paintEvent(e);
            return;
        }
        QPainter p(this);
        for (int i = 0; i < count(); ++i)
            m_sheet->DrawItem(p, i, tabRect(i), i == currentIndex());
    }

private:
    CTabSheet* m_sheet;
};

CTabSheet::CTabSheet(QWidget* parent) : QTabWidget(parent) {
    setTabBar(new TabSheetBar(this));
    // The page of a tab the user chooses gets the focus, so the page, not
    // the tab row, is where the user is (its help context, its keys).
    connect(this, &QTabWidget::currentChanged, this, &CTabSheet::FocusPage);
}

CTabSheet::~CTabSheet() {
    // While shown in a tab a page sits in the sheet's page stack; the sheet
    // going gives it back to the sheet's parent, the dialog that made it.
    // A parent that is itself going (it no longer lists the sheet while it
    // deletes it) takes its pages with it; so does a sheet without a parent.
    QWidget* owner = parentWidget();
    if (!owner || !owner->children().contains(this))
        return;
    QList<QWidget*> pages;
    for (int i = 0; i < count(); ++i)
        pages << widget(i);
    for (QWidget* page : pages) {
        page->hide();
        page->setParent(owner);
    }
}

void CTabSheet::DrawItem(QPainter& p, int index, QRect r, bool selected) const {
    if (index < 0 || index >= count())
        return;
    // Owner-drawn labels are flat: the button face under each label, the
    // image at the label's top-left, one blank in from its edge.
    const QTabBar* bar = tabBar();
    const int edge = 2;
    r.adjust(0, edge, 0, 0);
    p.save();
    p.fillRect(r, bar->palette().color(QPalette::Button));
    const QIcon icon = bar->tabIcon(index);
    if (!icon.isNull()) {
        r.setLeft(r.left() + bar->fontMetrics().horizontalAdvance(' '));
        const QPixmap image = icon.pixmap(16, 16);
        p.drawPixmap(r.topLeft(), image);
        r.setLeft(r.left() + image.width());
    }
    r.setLeft(r.left() + 5);
    p.setFont(bar->font());
    const QString shown =
        bar->fontMetrics().elidedText(bar->tabText(index), Qt::ElideRight, r.width());
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    p.setPen(selected ? m_selectedShadow : m_normalShadow);
    p.drawText(r.translated(1, 1), flags, shown);
    p.setPen(selected ? m_selected : m_normal);
    p.drawText(r, flags, shown);
    p.restore();
}

void CTabSheet::FocusPage(int n) {
    // A sheet still being built leaves the first focus to its dialog, whose
    // first control takes it when the dialog opens.
    QWidget* page = widget(n);
    if (page && window()->isVisible())
        page->setFocus(Qt::OtherFocusReason);
}

bool CTabSheet::AddPage(QWidget* page, const QString& title, int image) {
    return InsertPage(count(), page, title, image);
}

bool CTabSheet::InsertPage(int index, QWidget* page, const QString& title, int image) {
    if (!page || indexOf(page) >= 0)
        return false;
    // A page belongs beside the sheet, made by the sheet's own parent; one
    // made without a parent is taken in.
    if (page->parentWidget() && page->parentWidget() != parentWidget())
        return false;
    const bool first = count() == 0;
    const int at = image >= 0 && image < m_images.size()
                       ? insertTab(index, page, QIcon(m_images[image]), title)
                       : insertTab(index, page, title);
    if (at < 0)
        return false;
    if (first)
        SetCurSel(0);
    LayoutPages();
    return true;
}

void CTabSheet::LayoutPages() {
    if (count() == 0)
        return;
    // The tabs take their share of the sheet's width again.
    QEvent sizes(QEvent::FontChange);
    QCoreApplication::sendEvent(tabBar(), &sizes);
    // The tab widget places its tab row and pages again for its own size.
    QResizeEvent again(size(), size());
    QTabWidget::resizeEvent(&again);
}

void CTabSheet::resizeEvent(QResizeEvent* e) {
    QTabWidget::resizeEvent(e);
    LayoutPages();
}

bool CTabSheet::RemovePage(QWidget* page) {
    const int at = indexOf(page);
    if (at < 0)
        return false;
    removeTab(at);
    // Out of the sheet the page is its dialog's again.
    if (QWidget* owner = parentWidget()) {
        page->hide();
        page->setParent(owner);
    }
    return true;
}

QWidget* CTabSheet::GetPage(int n) const {
    return n >= 0 && n < count() ? widget(n) : nullptr;
}

int CTabSheet::GetPageIndex(QWidget* page) const {
    return indexOf(page);
}

// A wide sheet must not ask to be wider still because its tabs share its
// width: the hints come from the pages and the tabs' own widths.
QSize CTabSheet::sizeHint() const {
    QSize page(0, 0);
    for (int i = 0; i < count(); ++i)
        page = page.expandedTo(widget(i)->sizeHint());
    const QSize tabs = static_cast<const TabSheetBar*>(tabBar())->NaturalSize();
    return {std::max(page.width(), tabs.width()) + 8, page.height() + tabs.height() + 4};
}

QSize CTabSheet::minimumSizeHint() const {
    QSize page(0, 0);
    for (int i = 0; i < count(); ++i)
        page = page.expandedTo(widget(i)->minimumSizeHint());
    return {page.width() + 8, page.height() + tabBar()->sizeHint().height() + 4};
}

int CTabSheet::SetCurSel(int n) {
    const int previous = currentIndex();
    if (n < 0 || n >= count())
        return previous;
    setCurrentIndex(n);
    if (QWidget* page = widget(n))
        page->show();
    // Also when n was selected already.
    FocusPage(n);
    return previous;
}

void CTabSheet::SetImageList(const res::CImageList& images) {
    m_images = images.Images();
}

void CTabSheet::SetOwnerDrawn(bool on) {
    m_ownerDrawn = on;
    tabBar()->update();
}

} // namespace bv::tk
