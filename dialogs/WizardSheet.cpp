#include "dialogs/WizardSheet.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/DialogKit.h"
#include "guibase/HelpContext.h"
#include "resources/StringIds.h"
#include "resources/module/ResourceModule.h"

namespace bv::dlg {

namespace {

constexpr int kMinimumWidth = 560;
constexpr int kMinimumHeight = 400;

} // namespace

// The picture over the page area: the band across the top of an inner page,
// or the watermark down the left of the first and last page.
class CWizardArt : public QWidget {
public:
    enum class Kind { Band, Watermark };

    CWizardArt(const QImage& picture, bool stretch, QWidget* parent)
        : QWidget(parent), m_picture(picture), m_stretch(stretch) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void Show(Kind kind, const QRect& area) {
        m_kind = kind;
        setGeometry(area);
        show();
        raise();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (m_kind == Kind::Band) {
            // The band has the colour of the picture's top-left pixel, so the
            // picture's top runs on to the right edge.
            p.fillRect(rect(), m_picture.pixelColor(0, 0));
            p.drawImage(QPoint(0, 0), m_picture, QRect(0, 0, m_picture.width(), height()));
        } else if (m_stretch) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(rect(), m_picture);
        } else {
            p.drawImage(QPoint(0, 0), m_picture);
        }
    }

private:
    QImage m_picture;
    bool m_stretch;
    Kind m_kind = Kind::Band;
};

QLabel* WizardHint(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

CWizardPage::CWizardPage(const QString& caption, int helpContext)
    : m_caption(caption), m_help(helpContext) {}

void CWizardPage::OnSetActive() {
    SetHelpContext(m_help);
}

CWizardTextPage::CWizardTextPage(const QString& caption, int helpContext, const QStringList& lines)
    : CWizardPage(caption, helpContext) {
    auto* layout = new QVBoxLayout(this);
    for (const QString& line : lines)
        layout->addWidget(WizardHint(line));
    layout->addStretch(1);
}

QStringList IntroLines(const QString& about, const QString& steps) {
    return {about, steps, Text(ids::kWizardNextStarts)};
}

QStringList ClosingLines() {
    return {Text(ids::kWizardFinishSaves), Text(ids::kWizardCancelOrBack)};
}

CWizardSheet::CWizardSheet(int bitmapId, Watermark watermark, QWidget* parent) : QWizard(parent) {
    // One form on every platform: a plain page area, on which the sheet
    // draws its own band and watermark.
    setWizardStyle(QWizard::ModernStyle);
    // The first page sends the user to this button for more help: it opens
    // the help page of the page shown.
    setOption(QWizard::HaveHelpButton, true);
    setButtonText(QWizard::HelpButton, Text(ids::kHelp));
    connect(this, &QWizard::helpRequested, this, [] { ShowHelp(HelpContext()); });
    setButtonText(QWizard::BackButton, Text(ids::kWizardBack));
    setButtonText(QWizard::NextButton, Text(ids::kWizardNext));
    setButtonText(QWizard::FinishButton, Text(ids::kWizardFinish));
    setButtonText(QWizard::CancelButton, Text(ids::kCancel));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    m_picture = res::ResourceModule::Bitmap(bitmapId).toImage();
    if (!m_picture.isNull())
        m_art = new CWizardArt(m_picture, watermark == Watermark::Stretched, this);
    connect(this, &QWizard::currentIdChanged, this, &CWizardSheet::PageShown);
}

CWizardPage* CWizardSheet::Page(int id) const {
    return qobject_cast<CWizardPage*>(page(id));
}

QRect CWizardSheet::ArtArea() const {
    return m_art && !m_art->isHidden() ? m_art->geometry() : QRect();
}

bool CWizardSheet::IsOuterPage(int id) const {
    const QWizardPage* shown = page(id);
    return shown && (id == startId() || shown->nextId() == -1);
}

void CWizardSheet::AddPage(int id, CWizardPage* page) {
    setPage(id, page);
    // The page's place in the sheet decides how far its content moves away
    // from the band or the watermark.
    page->installEventFilter(this);
}

void CWizardSheet::AddPages(std::initializer_list<CWizardPage*> pages) {
    int id = 0;
    for (CWizardPage* page : pages)
        AddPage(id++, page);
}

void CWizardSheet::done(int result) {
    if (result != QDialog::Accepted) {
        QWizard::done(result);
        return;
    }
    // Only Finish, never a Next on the last page, makes what the wizard
    // makes.
    if (validateCurrentPage() && OnWizardFinish())
        QDialog::done(result);
}

void CWizardSheet::cleanupPage(int id) {
    if (CWizardPage* left = Page(id))
        left->OnKillActive();
    QWizard::cleanupPage(id);
}

bool CWizardSheet::eventFilter(QObject* watched, QEvent* e) {
    if (watched == currentPage() &&
        (e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::Show))
        Place();
    return QWizard::eventFilter(watched, e);
}

void CWizardSheet::resizeEvent(QResizeEvent* e) {
    QWizard::resizeEvent(e);
    Place();
}

void CWizardSheet::showEvent(QShowEvent* e) {
    QWizard::showEvent(e);
    Place();
}

void CWizardSheet::PageShown(int id) {
    CWizardPage* shown = Page(id);
    if (!shown)
        return;
    setWindowTitle(shown->Caption());
    shown->OnSetActive();
    Place();
}

void CWizardSheet::Place() {
    CWizardPage* shown = Page(currentId());
    if (!m_art || !shown)
        return;
    const QPoint at = shown->mapTo(this, QPoint(0, 0));
    QMargins margins;
    if (IsOuterPage(currentId())) {
        // Down to the line above the buttons, where the page's frame ends.
        const QWidget* frame = shown->parentWidget();
        const int bottom = frame && frame != this
                               ? frame->mapTo(this, QPoint(0, frame->height())).y()
                               : at.y() + shown->height();
        margins.setLeft(std::max(0, m_picture.width() - at.x()));
        m_art->Show(CWizardArt::Kind::Watermark, QRect(0, 0, m_picture.width(), bottom));
    } else {
        margins.setTop(std::max(0, kHeaderHeight - at.y()));
        m_art->Show(CWizardArt::Kind::Band, QRect(0, 0, width(), kHeaderHeight));
    }
    if (shown->contentsMargins() != margins)
        shown->setContentsMargins(margins);
}

} // namespace bv::dlg
