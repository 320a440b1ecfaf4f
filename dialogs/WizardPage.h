#pragma once
// The pages every wizard is built from: a page with its caption and help
// context that the sheet enters and leaves, and a page of text lines.
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWizardPage>

namespace bv::dlg {

// A wrapped line of a page's text.
QLabel* WizardHint(const QString& text);

// A page of a wizard sheet. Its caption is the sheet's title while it is the
// current page. The sheet calls OnSetActive each time the page becomes the
// current one, going forward or back; OnWizardNext when Next or Finish is
// pressed on it (false keeps the page); OnKillActive when Back leaves it.
class CWizardPage : public QWizardPage {
    Q_OBJECT
public:
    CWizardPage(const QString& caption, int helpContext);

    const QString& Caption() const { return m_caption; }

    // Sets the page's help context; pages that show fields move them into
    // their controls here.
    virtual void OnSetActive();
    virtual bool OnWizardNext() { return true; }
    // Pages with fields take their controls into them, so that what was
    // typed is shown again when the page comes back.
    virtual void OnKillActive() {}

    bool validatePage() override { return OnWizardNext(); }

private:
    QString m_caption;
    int m_help;
};

// A page of text only: its lines, one under the other.
class CWizardTextPage : public CWizardPage {
    Q_OBJECT
public:
    CWizardTextPage(const QString& caption, int helpContext, const QStringList& lines);
};

// The lines of the page every wizard opens with: its own two, then the line
// that sends the user on with Next.
QStringList IntroLines(const QString& about, const QString& steps);
// The lines of the page every wizard ends with.
QStringList ClosingLines();

} // namespace bv::dlg
