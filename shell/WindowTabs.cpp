/*
 * Keeps one tab per document, storing the document pointer as an integer in the tab's data. Find
 * searches those values linearly. Add, Select and Remove block the bar's signals, so
 * DocumentChosen is emitted only when the user changes the tab.
 */
#include "shell/WindowTabs.h"

#include <QSignalBlocker>
#include <QVariant>

#include "shell/DocTemplates.h"

namespace bv {

CWindowTabBar::CWindowTabBar(QWidget* parent) : QTabBar(parent) {
    setDocumentMode(true);
    setExpanding(false);
    setElideMode(Qt::ElideRight);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // An index of -1, or a tab without a document, emits nothing.
    connect(this, &QTabBar::currentChanged, this, [this](int index) {
        if (CBVSDoc* doc = Document(index))
            emit DocumentChosen(doc);
    });
    connect(this, &QTabBar::customContextMenuRequested, this, [this](const QPoint& at) {
        if (CBVSDoc* doc = Document(tabAt(at)))
            emit MenuRequested(doc);
    });
}

void CWindowTabBar::Add(CBVSDoc* doc, const QIcon& icon) {
    // Blocking signals stops setCurrentIndex from emitting DocumentChosen.
    const QSignalBlocker quiet(this);
    const int index = addTab(icon, doc->Title());
    setTabData(index, QVariant::fromValue(reinterpret_cast<quintptr>(doc)));
    setCurrentIndex(index);
}

int CWindowTabBar::Find(const CBVSDoc* doc) const {
    for (int i = 0; i < count(); ++i)
        if (tabData(i).value<quintptr>() == reinterpret_cast<quintptr>(doc))
            return i;
    return -1;
}

CBVSDoc* CWindowTabBar::Document(int index) const {
    if (index < 0 || index >= count())
        return nullptr;
    return reinterpret_cast<CBVSDoc*>(tabData(index).value<quintptr>());
}

void CWindowTabBar::Select(const CBVSDoc* doc) {
    const int index = Find(doc);
    // If the tab is already current, nothing changes.
    if (index < 0 || index == currentIndex())
        return;
    const QSignalBlocker quiet(this);
    setCurrentIndex(index);
}

void CWindowTabBar::Remove(const CBVSDoc* doc) {
    const int index = Find(doc);
    if (index < 0)
        return;
    const QSignalBlocker quiet(this);
    // Removing the current tab moves the selection to another tab, and the blocker keeps that move
    // from emitting DocumentChosen.
    removeTab(index);
}

void CWindowTabBar::Rename(const CBVSDoc* doc, const QString& title) {
    const int index = Find(doc);
    if (index >= 0)
        setTabText(index, title);
}

} // namespace bv
