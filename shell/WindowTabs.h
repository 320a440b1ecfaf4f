#pragma once
// The tab bar that lists the open monitoring windows, MDI children and
// top-level session windows alike, one tab per document.
#include <QTabBar>

namespace bv {

class CBVSDoc;

class CWindowTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit CWindowTabBar(QWidget* parent = nullptr);

    // Adds the document's tab and selects it without announcing the choice:
    // the caller is already showing the window.
    void Add(CBVSDoc* doc, const QIcon& icon);
    // The tab's index, -1 when the document has none.
    int Find(const CBVSDoc* doc) const;
    CBVSDoc* Document(int index) const;
    void Select(const CBVSDoc* doc);
    void Remove(const CBVSDoc* doc);
    void Rename(const CBVSDoc* doc, const QString& title);

signals:
    // The user chose the document's tab.
    void DocumentChosen(CBVSDoc* doc);
    // The user right-clicked the document's tab.
    void MenuRequested(CBVSDoc* doc);
};

} // namespace bv
