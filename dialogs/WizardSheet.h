#pragma once
// The frame the three wizards share: their buttons, the help button, the
// caption of the current page as the title, and the wizard's picture as the
// header band of the inner pages and as the watermark of the first and last.
#include <QImage>
#include <QWizard>
#include <initializer_list>

#include "dialogs/WizardPage.h"

namespace bv::dlg {

class CWizardArt;

class CWizardSheet : public QWizard {
    Q_OBJECT
public:
    // The height of the header band across the top of the inner pages.
    static constexpr int kHeaderHeight = 59;

    // The watermark at its own size, or stretched to the height of the page
    // area.
    enum class Watermark { AsIs, Stretched };

    // `bitmapId` names the wizard's picture in the resource module; without
    // it the pages are shown with neither band nor watermark.
    CWizardSheet(int bitmapId, Watermark watermark, QWidget* parent = nullptr);

    const QImage& Picture() const { return m_picture; }
    // Where the picture is drawn on the current page: the band or the
    // watermark; empty without a picture.
    QRect ArtArea() const;
    CWizardPage* Page(int id) const;
    // The first and the last page show the watermark; the others the band.
    bool IsOuterPage(int id) const;

    // Finish runs the last page's check and then the wizard's own.
    void done(int result) override;

protected:
    // Adds the pages in their order, under the ids 0, 1, 2 and on (the
    // sheet's enum of its pages).
    void AddPages(std::initializer_list<CWizardPage*> pages);
    // Finish on the last page, after its own check: false keeps the wizard
    // open.
    virtual bool OnWizardFinish() { return true; }

    void cleanupPage(int id) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void AddPage(int id, CWizardPage* page);
    void PageShown(int id);
    void Place();

    QImage m_picture;
    CWizardArt* m_art = nullptr;
};

} // namespace bv::dlg
