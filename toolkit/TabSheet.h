#pragma once
// The tab sheet: a tab control whose tabs each own one page; only the
// selected tab's page is shown, sized to the display area. Tabs share the
// width equally ((width - 8) / number of tabs). With owner-drawn labels the
// selected tab's text is blue and the others black, each over a white shadow
// one pixel right and down, on the button face. Used by the navigation pane, the server settings
// and the user accounts dialogs.
#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <QTabBar>
#include <QTabWidget>
#include <vector>

#include "resources/module/ResourceModule.h"

namespace bv::tk {

class CTabSheet : public QTabWidget {
    Q_OBJECT
public:
    explicit CTabSheet(QWidget* parent = nullptr);
    // The pages stay: they go back to the sheet's parent, whose they are.
    ~CTabSheet() override;

    // Adds a page at the end; the first page added is selected and shown.
    // False for a null page, one already in the sheet, or one made for
    // another place: a page is made as a child of the sheet's parent (or
    // without a parent, for the sheet to take), never of the sheet itself.
    bool AddPage(QWidget* page, const QString& title, int image = -1);
    bool InsertPage(int index, QWidget* page, const QString& title, int image = -1);
    // Gives every tab (width - 8) / number of tabs and every page the
    // display area; nothing without tabs.
    void LayoutPages();
    // Takes a page out (its tab goes with it); false when it is not here.
    bool RemovePage(QWidget* page);
    QWidget* GetPage(int n) const;
    int GetPageIndex(QWidget* page) const;
    // Selects tab n, shows its page and gives it the focus (once the sheet's
    // window is shown; a tab chosen by the user does the same); returns the
    // previously selected index.
    int SetCurSel(int n);

    // The tabs' images, drawn see-through.
    void SetImageList(const res::CImageList& images);
    void SetOwnerDrawn(bool on);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // Draws owner-drawn label `index` in its tab rectangle `r`: the selected
    // tab in the selected colours.
    virtual void DrawItem(QPainter& p, int index, QRect r, bool selected) const;
    void resizeEvent(QResizeEvent* e) override;

private:
    void FocusPage(int n);
    friend class TabSheetBar;
    QList<QPixmap> m_images;
    bool m_ownerDrawn = false;
    QColor m_selected{0, 0, 255}, m_selectedShadow{255, 255, 255};
    QColor m_normal{0, 0, 0}, m_normalShadow{255, 255, 255};
};

} // namespace bv::tk
